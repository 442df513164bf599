// Little-endian fields of the page stream and the storage files, with every
// length and count checked against what the stream still holds: a damaged
// file raises the engine's "file is corrupted" error instead of making a
// reader allocate or read past its data.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/Streams.h"
#include "report/RLConsts.h"
#include "report/RLMetaFile.h"

namespace vrel {

[[noreturn]] inline void RaiseFileCorrupted() { throw ERLFileCorrupted(ActiveLocaleStrings().LS_FileCorrupted); }

// Fills a run of bytes reserved in one step, for fields of known total size:
// no room check per field. It holds the field encoders; the stream writer
// writes its fields through it.
class TRLBlockWriter {
public:
    explicit TRLBlockWriter(char* p) : p_(p) {}
    void Byte(std::uint8_t v) { *p_++ = static_cast<char>(v); }
    void Int16(std::uint16_t v) {
        p_[0] = static_cast<char>(v & 0xFF);
        p_[1] = static_cast<char>(v >> 8);
        p_ += 2;
    }
    void Int32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        p_[0] = static_cast<char>(u & 0xFF);
        p_[1] = static_cast<char>((u >> 8) & 0xFF);
        p_[2] = static_cast<char>((u >> 16) & 0xFF);
        p_[3] = static_cast<char>(u >> 24);
        p_ += 4;
    }
    void Bytes(std::string_view bytes) {
        if (!bytes.empty()) std::memcpy(p_, bytes.data(), bytes.size());
        p_ += bytes.size();
    }

private:
    char* p_;
};

// Appends little-endian fields to a byte string. The string grows in large
// steps while the writer works; Finish (or the destructor) cuts it to what
// was written, so call Finish before handing the string on.
class TRLWriter {
public:
    explicit TRLWriter(std::string& out) : out_(out), size_(out.size()) {}
    // Writes from `at` on, using the bytes already in the string as room: a
    // buffer reused for one page after another is not cleared and grown again.
    TRLWriter(std::string& out, std::size_t at) : out_(out), size_(std::min(at, out.size())) {}
    ~TRLWriter() { Finish(); }
    TRLWriter(const TRLWriter&) = delete;
    TRLWriter& operator=(const TRLWriter&) = delete;

    void Byte(std::uint8_t v) { Block(1).Byte(v); }
    void Int16(std::uint16_t v) { Block(2).Int16(v); }
    void Int32(std::int32_t v) { Block(4).Int32(v); }
    // Overwrites four bytes already written at `at`.
    void PatchInt32(std::size_t at, std::int32_t v) { TRLBlockWriter(out_.data() + at).Int32(v); }
    void Int64(std::int64_t v) {
        Int32(static_cast<std::int32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu));
        Int32(static_cast<std::int32_t>(static_cast<std::uint64_t>(v) >> 32));
    }
    void Bytes(std::string_view bytes) { Block(bytes.size()).Bytes(bytes); }
    // int32 length and the bytes.
    void String(std::string_view bytes) {
        Int32(static_cast<std::int32_t>(bytes.size()));
        Bytes(bytes);
    }
    // The next n bytes, to be filled completely through the block writer.
    TRLBlockWriter Block(std::size_t n) { return TRLBlockWriter(Room(n)); }
    std::size_t Size() const { return size_; }
    void Finish() { out_.resize(size_); }

private:
    // The common case (room left) stays inline; growing is out of line so
    // that every field write is a compare and a store.
    char* Room(std::size_t n) {
        if (n > out_.size() - size_) [[unlikely]]
            Grow(n);
        char* p = out_.data() + size_;
        size_ += n;
        return p;
    }
    [[gnu::noinline]] void Grow(std::size_t n) {
        out_.resize(std::max({out_.capacity(), out_.size() * 2, size_ + n + 256}));
    }
    std::string& out_;
    std::size_t size_;
};

// Reads fields from a run of bytes whose length was checked in one step. It
// holds the field decoders; the stream reader reads its fields through it.
class TRLBlockReader {
public:
    explicit TRLBlockReader(const char* p) : p_(p) {}
    std::uint8_t Byte() { return static_cast<std::uint8_t>(*p_++); }
    std::uint16_t Int16() { return Load<std::uint16_t>(); }
    std::int32_t Int32() { return static_cast<std::int32_t>(Load<std::uint32_t>()); }
    std::int64_t Int64() { return static_cast<std::int64_t>(Load<std::uint64_t>()); }

private:
    // One load of an unaligned little-endian value.
    template <typename U>
    U Load() {
        U u = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&u, p_, sizeof u);
        } else {
            for (std::size_t i = 0; i < sizeof u; ++i) u |= static_cast<U>(static_cast<std::uint8_t>(p_[i])) << (8 * i);
        }
        p_ += sizeof u;
        return u;
    }
    const char* p_;
};

// Reads from a byte view; every read beyond its end raises ERLFileCorrupted.
class TRLReader {
public:
    explicit TRLReader(std::string_view data) : data_(data) {}
    std::size_t Remaining() const { return data_.size() - pos_; }
    std::size_t Position() const { return pos_; }
    void Seek(std::size_t pos) {
        if (pos > data_.size()) RaiseFileCorrupted();
        pos_ = pos;
    }
    void Need(std::uint64_t n) const {
        if (n > Remaining()) RaiseFileCorrupted();
    }
    std::uint8_t Byte() { return Block(1).Byte(); }
    std::uint16_t Int16() { return Block(2).Int16(); }
    std::int32_t Int32() { return Block(4).Int32(); }
    std::int64_t Int64() { return Block(8).Int64(); }
    // A count or length that must be non-negative and fit `unit` bytes per
    // item into what remains.
    std::size_t Count(std::size_t unit) {
        const std::int32_t n = Int32();
        if (n < 0 || static_cast<std::uint64_t>(n) * unit > Remaining()) RaiseFileCorrupted();
        return static_cast<std::size_t>(n);
    }
    std::string_view Bytes(std::size_t n) { return std::string_view(Take(n), n); }
    std::string String() { return std::string(Bytes(Count(1))); }
    // The next n bytes, checked once, to be read through the block reader.
    TRLBlockReader Block(std::size_t n) { return TRLBlockReader(Take(n)); }
    // Signature bytes: one at a time, at most 20, stopping after byte 26.
    std::string Signature() {
        std::string sig;
        while (sig.size() < 20 && Remaining() > 0) {
            const char c = static_cast<char>(Byte());
            sig.push_back(c);
            if (c == 26) break;
        }
        return sig;
    }

private:
    // The next n bytes, after checking that they are there.
    const char* Take(std::size_t n) {
        Need(n);
        const char* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    std::string_view data_;
    std::size_t pos_ = 0;
};

// The page stream of one surface, and its reading from bytes. With a
// picture table, image records hold their picture's number in the table
// instead of its bytes (the page storage's private form).
std::string SurfaceToBytes(const TRLGraphicSurface& surface);
void WriteSurface(TRLWriter& writer, const TRLGraphicSurface& surface, TRLPictureTable* pictures = nullptr);
void SurfaceFromReader(TRLGraphicSurface& surface, TRLReader& reader, const TRLPictureTable* pictures = nullptr);

}  // namespace vrel
