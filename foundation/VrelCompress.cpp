#include "foundation/VrelCompress.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/VrelZLibEx.h"
#include "foundation/VrelZLibExGZ.h"

namespace vrel {

namespace {

constexpr std::int64_t kReadBlock = 32768;
constexpr std::size_t kOutputBlock = 65535;

// Reads a zlib-format stream (zlib header, deflate data, Adler-32) from the
// source's position and writes the data to the destination in blocks of
// 65,535 bytes. A source that ends inside the stream is a data error; an
// empty source gives no data.
void InflateZLibFormat(TStream& source, TStream& destination, std::int64_t maxOutput) {
    z_stream z{};
    std::int64_t written = 0;
    DecompressCheck(inflateInit2(&z, 15));
    std::vector<unsigned char> in(kReadBlock);
    std::vector<unsigned char> out(kOutputBlock);
    bool sawInput = false;
    try {
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const std::int64_t got = source.Read(in.data(), kReadBlock);
                if (got <= 0) {
                    if (sawInput) throw EZDecompressionError(zeDataError);
                    break;
                }
                sawInput = true;
                z.next_in = in.data();
                z.avail_in = static_cast<uInt>(got);
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = DecompressCheck(inflate(&z, Z_NO_FLUSH), false);
            if (result == Z_NEED_DICT) throw EZDecompressionError(Z_NEED_DICT);
            const auto produced = static_cast<std::int64_t>(out.size() - z.avail_out);
            if (produced > maxOutput - written) throw EZOutputLimitError(maxOutput);
            written += produced;
            if (produced > 0) destination.WriteBuffer(out.data(), produced);
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

// The byte-string routines read their input in place and collect their
// result in chunks, instead of copying both through growing memory streams:
// for documents of megabytes that avoids moving the data again and again.

// A read-only stream over bytes the caller keeps alive.
class ByteViewStream : public TStream {
public:
    explicit ByteViewStream(std::string_view bytes) : bytes_(bytes) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (count <= 0 || position_ >= Size()) return 0;
        const std::int64_t n = count < Size() - position_ ? count : Size() - position_;
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
        position_ = base + offset < 0 ? 0 : base + offset;
        return position_;
    }
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void SetSize(std::int64_t) override {}
    std::int64_t Position() const override { return position_; }

private:
    std::string_view bytes_;
    std::int64_t position_ = 0;
};

// A growable stream kept in fixed chunks and joined once, at its exact size,
// when the result is taken: the data is never moved while it grows, and the
// result is allocated once.
class ByteSinkStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (count <= 0 || position_ >= size_) return 0;
        const std::int64_t n = count < size_ - position_ ? count : size_ - position_;
        Transfer(static_cast<char*>(buffer), n, false);
        return n;
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        if (count <= 0) return 0;
        Grow(position_ + count);
        Transfer(static_cast<char*>(const_cast<void*>(buffer)), count, true);
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
        position_ = base + offset < 0 ? 0 : base + offset;
        return position_;
    }
    std::int64_t Size() const override { return size_; }
    void SetSize(std::int64_t size) override {
        Grow(size < 0 ? 0 : size);
        size_ = size < 0 ? 0 : size;
        if (position_ > size_) position_ = size_;
    }
    std::int64_t Position() const override { return position_; }

    RawByteString Take() {
        RawByteString out;
        out.reserve(static_cast<std::size_t>(size_));
        std::int64_t left = size_;
        for (const auto& chunk : chunks_) {
            if (left <= 0) break;
            const std::int64_t n = left < kChunk ? left : kChunk;
            out.append(chunk.get(), static_cast<std::size_t>(n));
            left -= n;
        }
        return out;
    }

private:
    static constexpr std::int64_t kChunk = 65536;

    // Makes room for `size` bytes; new room reads as zeros.
    void Grow(std::int64_t size) {
        while (static_cast<std::int64_t>(chunks_.size()) * kChunk < size) {
            chunks_.push_back(std::make_unique<char[]>(kChunk));
        }
        if (size > size_) size_ = size;
    }

    // Copies `count` bytes between the buffer and the chunks at the position.
    void Transfer(char* buffer, std::int64_t count, bool toChunks) {
        while (count > 0) {
            char* chunk = chunks_[static_cast<std::size_t>(position_ / kChunk)].get() + position_ % kChunk;
            const std::int64_t room = kChunk - position_ % kChunk;
            const auto n = static_cast<std::size_t>(count < room ? count : room);
            if (toChunks) std::memcpy(chunk, buffer, n);
            else std::memcpy(buffer, chunk, n);
            buffer += n;
            position_ += static_cast<std::int64_t>(n);
            count -= static_cast<std::int64_t>(n);
        }
    }

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace

RawByteString GzipBytes(std::string_view bytes) {
    ByteViewStream input(bytes);
    ByteSinkStream output;
    GzipStream(input, output);
    return output.Take();
}

RawByteString UnzipBytes(std::string_view bytes, std::int64_t maxOutput) {
    ByteViewStream input(bytes);
    ByteSinkStream output;
    DecompressStream(input, output, maxOutput);
    return output.Take();
}

RawByteString UnzipStreamBytes(TStream& stream, std::int64_t maxOutput) {
    ByteSinkStream output;
    DecompressStream(stream, output, maxOutput);
    return output.Take();
}

TCompressionFormat DetectCompression(TStream& stream) {
    const std::int64_t saved = stream.Position();
    stream.SetPosition(0);
    unsigned char head[4] = {};
    std::int64_t got = 0;
    while (got < 4) {
        const std::int64_t n = stream.Read(head + got, 4 - got);
        if (n <= 0) break;
        got += n;
    }
    stream.SetPosition(saved);
    // A body shorter than a signature cannot carry it.
    if (got >= 3 && head[0] == 0x1F && head[1] == 0x8B && head[2] == 0x08) return cfGZip;
    if (got >= 2 && head[0] == 0x78 && head[1] == 0x9C) return cfZLib;
    if (got >= 4 && head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04) return cfZipArchive;
    return cfUnknown;
}

bool DecompressStream(TStream& source, TStream& destination, std::int64_t maxOutput) {
    const bool gzip = DetectCompression(source) == cfGZip;
    source.SetPosition(0);
    if (gzip) {
        std::string name, comment;
        TDateTime time = 0;
        GzipDecompressStream(source, destination, name, comment, time, maxOutput);
    } else {
        InflateZLibFormat(source, destination, maxOutput);
    }
    return true;
}

}  // namespace vrel
