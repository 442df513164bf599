// Byte streams of the Pascal class library: the abstract stream with
// position and size, an in-memory stream, a file stream with open and share
// modes, and a string stream over raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() const = 0;
    virtual void SetSize(std::int64_t newSize) = 0;
    virtual std::int64_t Position() const = 0;
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

    // Read/Write of exactly count bytes: EReadError "Stream read error" /
    // EWriteError "Stream write error" when fewer are transferred.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies count bytes from source's position; count <= 0 copies the whole
    // source from its beginning. Returns the number of bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // Byte-string conveniences: up to count bytes from the position, and the
    // whole of a byte string.
    std::string ReadString(std::int64_t count);
    void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
};

// A growable block of memory; the position may move past the end, and a
// write there fills the gap with zero bytes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t newSize) override;
    std::int64_t Position() const override { return position_; }

    char* Memory() { return data_.data(); }
    const char* Memory() const { return data_.data(); }
    // The whole content as bytes.
    const std::string& Bytes() const { return data_; }
    void Clear();

    // Replaces the content with the whole source (read from its beginning);
    // the position goes to 0.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content (whatever the position).
    void SaveToStream(TStream& target) const;
    void SaveToFile(const std::string& fileName) const;

protected:
    std::string data_;
    std::int64_t position_ = 0;
};

// A memory stream made from, and read back as, a byte string.
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(std::string_view bytes);
    const std::string& DataString() const { return data_; }
};

// Open modes and share flags (values of the Pascal run-time).
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareCompat = 0x0000;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmShareDenyRead = 0x0030;
constexpr std::uint16_t fmShareDenyNone = 0x0040;
constexpr std::uint16_t fmCreate = 0xFF00;

// A file opened with a mode. fmCreate creates or truncates the file for
// reading and writing. Share flags become advisory locks (flock) taken
// without waiting: exclusive, deny-read and a writing deny-write take an
// exclusive lock, a reading deny-write a shared one; compat and deny-none
// take none. Failures raise EFCreateError "Cannot create file "%s". %s" or
// EFOpenError "Cannot open file "%s". %s" with the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, std::uint16_t mode);
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t Position() const override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

// Whole-file helpers used by the stream and list loaders; they raise the
// file errors above.
std::string LoadFileBytes(const std::string& fileName);
void SaveFileBytes(const std::string& fileName, std::string_view bytes);
// Writes the bytes to a new file in the same folder, flushes it to disk and
// renames it over `fileName`, so the file holds either its old or its new
// content even when the program dies or the disk fills up mid-write. An
// existing file keeps its permissions (and one the process may not write is
// refused); a symbolic link keeps pointing at the file it names, which is the
// one replaced. Failures remove the new file and raise EFCreateError
// "Cannot create file "%s". %s" with the system's reason.
void ReplaceFileBytes(const std::string& fileName, std::string_view bytes);
// Removes the new files a replacement of `fileName` left behind when the
// process was killed between creating and renaming them ("<name>.tmp-" and
// mkstemp's six letters or digits, regular files only, beside the file or
// its link's target); returns how many. Only for a caller that is sure no
// other process is replacing that file now (it holds the file's owner's
// lock): it would remove a replacement in progress.
int RemoveLeftoverReplacements(const std::string& fileName);

}  // namespace vrel
