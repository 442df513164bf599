/*
 * Moves bytes between callers, memory and files. The base class builds exact transfers and copying
 * on the virtual Read, Write and Seek, which may stop short; the memory stream serves them from a
 * string, the file stream from a descriptor with an optional lock taken at opening. Whole files
 * are saved in two ways: SaveFileBytes truncates and writes in place, while ReplaceFileBytes fills
 * a temporary file and renames it over the target. RemoveLeftoverReplacements finds what an
 * interrupted replacement left by the naming pattern the two share.
 */
#include "platform/Streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"

namespace vrel {

// ---- TStream ---------------------------------------------------------------

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count <= 0) return;
    // A short count and the -1 of a failed read raise the same error; by then the bytes that did
    // arrive are in the buffer and the position has moved.
    if (Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count <= 0) return;
    if (Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count <= 0) {
        // Rewinding first means that a source already read to its end is still copied in full.
        source.SetPosition(0);
        count = source.Size();
    }
    // Blocks bound the memory used: 150000 bytes go through as 65536, 65536 and 18928. A source
    // that ends early raises in ReadBuffer, with the earlier blocks already written.
    constexpr std::int64_t kBlock = 64 * 1024;
    std::string buffer(static_cast<std::size_t>(std::min(count, kBlock)), '\0');
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min(left, kBlock);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::string TStream::ReadString(std::int64_t count) {
    if (count <= 0) return {};
    std::string out(static_cast<std::size_t>(count), '\0');
    const std::int64_t n = Read(out.data(), count);
    // A failed read returns -1, which counts as nothing read, so the caller gets an empty string
    // and no exception.
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    return out;
}

// ---- TMemoryStream ---------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // A position moved before the start (Seek accepts any value) reads nothing.
    if (count <= 0 || position_ < 0 || position_ >= Size()) return 0;
    const std::int64_t n = std::min(count, Size() - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const std::int64_t end = position_ + count;
    // With 3 bytes held and the position at 5, writing 2 bytes resizes to 7 and leaves bytes 3 and
    // 4 zero. A write inside the content overwrites without changing the size.
    if (end > Size()) data_.resize(static_cast<std::size_t>(end), '\0');
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning: position_ = offset; break;
        case soCurrent: position_ += offset; break;
        case soEnd: position_ = Size() + offset; break;
    }
    return position_;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0) newSize = 0;
    data_.resize(static_cast<std::size_t>(newSize), '\0');
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone may keep the buffer allocated, so this asks for the memory to be given back.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // Filled aside, so a source that fails midway leaves the old content in place.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    source.ReadBuffer(bytes.data(), size);
    data_ = std::move(bytes);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    data_ = LoadFileBytes(fileName);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const { target.WriteString(data_); }

void TMemoryStream::SaveToFile(const std::string& fileName) const { SaveFileBytes(fileName, data_); }

TStringStream::TStringStream(std::string_view bytes) { data_.assign(bytes); }

// ---- TFileStream -----------------------------------------------------------

namespace {

std::string FileErrorMessage(const char* what, const std::string& fileName, int err) {
    return std::string(what) + " \"" + fileName + "\". " + std::strerror(err);
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName) {
    // The whole fmCreate pattern must be present. The access bits are then ignored, because a
    // created file is opened for reading and writing.
    const bool create = (mode & fmCreate) == fmCreate;
    int flags = O_CLOEXEC;
    bool writes = true;
    if (create) {
        flags |= O_RDWR | O_CREAT;
    } else {
        switch (mode & 0x3) {
            case fmOpenWrite: flags |= O_WRONLY; break;
            case fmOpenReadWrite: flags |= O_RDWR; break;
            default: flags |= O_RDONLY; writes = false; break;
        }
    }
    fd_ = ::open(fileName.c_str(), flags, 0666);
    if (fd_ < 0) {
        const int err = errno;
        if (create) throw EFCreateError(FileErrorMessage("Cannot create file", fileName, err));
        throw EFOpenError(FileErrorMessage("Cannot open file", fileName, err));
    }
    // Share flags as advisory locks, taken without waiting.
    int lock = 0;
    switch (mode & 0x70) {
        case fmShareExclusive:
        case fmShareDenyRead: lock = LOCK_EX; break;
        // A reader only needs writers kept out, so a shared lock lets other such readers in.
        case fmShareDenyWrite: lock = writes ? LOCK_EX : LOCK_SH; break;
        default: break;
    }
    if (lock != 0 && ::flock(fd_, lock | LOCK_NB) != 0) {
        // errno is saved before close can change it. The destructor does not run when a
        // constructor throws, so the descriptor has to be closed here.
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        if (create) throw EFCreateError(FileErrorMessage("Cannot create file", fileName, err));
        throw EFOpenError(FileErrorMessage("Cannot open file", fileName, err));
    }
    // Truncate only once the lock is ours, so a refused open leaves the file intact.
    if (create && ::ftruncate(fd_, 0) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw EFCreateError(FileErrorMessage("Cannot create file", fileName, err));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Loops because one read call may return fewer bytes than asked for. A call interrupted by a
// signal is repeated; an error after some bytes returns the count so far, and -1 is kept for an
// error before the first byte.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Continues partial writes in the same way as Read; a short count is what makes WriteBuffer raise.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    std::int64_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(fd_, offset, whence);
}

std::int64_t TFileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t newSize) {
    // ftruncate does not move the file offset, so a position past the new end is brought back
    // separately, as the memory stream does.
    const std::int64_t position = Position();
    if (::ftruncate(fd_, newSize) != 0) throw EWriteError("Stream write error");
    if (position > newSize) Seek(newSize, soBeginning);
}

std::int64_t TFileStream::Position() const { return ::lseek(fd_, 0, SEEK_CUR); }

// ---- Whole files -----------------------------------------------------------

std::string LoadFileBytes(const std::string& fileName) {
    // No lock: a file that another writer holds open can still be read.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    std::string bytes;
    // Read straight into the string, sized for the whole file at once; a
    // file that grows while it is read gets more room, one that shrinks
    // leaves the bytes read.
    const std::int64_t size = file.Size();
    std::size_t used = 0;
    // The spare byte lets the end of the file show without growing: a 100-byte file gets 101
    // bytes, the first Read returns 100 and the second 0. When the size is 0 or unknown, 64 KB is
    // the starting room.
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) + 1 : 64 * 1024);
    while (true) {
        // There must be room before each Read: asking for 0 bytes would return 0 and be taken for
        // the end of the file.
        if (used == bytes.size()) bytes.resize(2 * bytes.size());
        const std::int64_t n = file.Read(bytes.data() + used, static_cast<std::int64_t>(bytes.size() - used));
        if (n < 0) throw EReadError("Stream read error");
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

void SaveFileBytes(const std::string& fileName, std::string_view bytes) {
    TFileStream file(fileName, fmCreate);
    file.WriteString(bytes);
}

namespace {

// Closes and, unless kept, removes the temporary file on every way out.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string pattern) : name_(std::move(pattern)) {
        // mkstemp writes the characters it chose over the X's in name_, so Name gives the real
        // path from here on.
        fd_ = ::mkstemp(name_.data());
    }
    ~TemporaryFile() {
        Close();
        if (!kept_) ::unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    // Returns close's result because a delayed write error may first show there. Clearing fd_
    // keeps the destructor from closing the same number again.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void Keep() { kept_ = true; }

private:
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

// err is copied at the call, before unwinding destroys the TemporaryFile, whose close and unlink
// could change errno.
[[noreturn]] void CreateFailed(const std::string& fileName, int err) {
    throw EFCreateError(FileErrorMessage("Cannot create file", fileName, err));
}

}  // namespace

namespace {

// The file a replacement writes: a symbolic link's target, so that the
// link keeps pointing at the file replaced.
std::string ReplacedTarget(const std::string& fileName) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (::lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(fileName.c_str(), resolved))
        return resolved;
    return fileName;
}

// Used both to name temporary files and to recognise leftovers, so the two functions stay in step
// when it changes.
constexpr std::string_view kReplacementSuffix = ".tmp-";
constexpr std::size_t kReplacementRandom = 6;  // mkstemp's "XXXXXX"

}  // namespace

void ReplaceFileBytes(const std::string& fileName, std::string_view bytes) {
    const std::string target = ReplacedTarget(fileName);
    struct stat info {};
    const bool hasMode = ::stat(target.c_str(), &info) == 0;
    // A file the process may not write stays protected, as with writing in place.
    if (hasMode && ::access(target.c_str(), W_OK) != 0) CreateFailed(fileName, errno);

    // Created beside the target because rename cannot cross file systems.
    TemporaryFile temp(target + std::string(kReplacementSuffix) + std::string(kReplacementRandom, 'X'));
    if (temp.Fd() < 0) CreateFailed(fileName, errno);
    // mkstemp makes the file private; a replaced file keeps its own mode and
    // a new one gets the usual mode under the process's umask.
    mode_t mode = 0;
    if (hasMode) {
        mode = info.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once; for that moment it
        // is 0 for the whole process. A mask of 022 gives a new file mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(temp.Fd(), mode) != 0) CreateFailed(fileName, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp.Fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) CreateFailed(fileName, n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename does, or a crash could leave the target's
    // name on incomplete content.
    if (::fsync(temp.Fd()) != 0) CreateFailed(fileName, errno);
    if (temp.Close() != 0) CreateFailed(fileName, errno);
    if (::rename(temp.Name().c_str(), target.c_str()) != 0) CreateFailed(fileName, errno);
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    temp.Keep();
    // Make the rename itself durable.
    const std::size_t slash = target.rfind('/');
    // "notes.txt" gives ".", "/notes.txt" gives "/" and "/data/notes.txt" gives "/data".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // The new content is already in place, so a folder that cannot be opened or flushed raises no
    // error.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

int RemoveLeftoverReplacements(const std::string& fileName) {
    const std::string target = ReplacedTarget(fileName);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // For "/data/list.txt" the prefix is "list.txt.tmp-", 13 characters long, so only names of
    // exactly 19 characters go on to the next test.
    const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kReplacementSuffix);
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as having nothing to remove.
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kReplacementRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
        // mkstemp's letters and digits only: anything else is not ours.
        const std::string_view random = name.substr(prefix.size());
        if (!std::all_of(random.begin(), random.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
            continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        // A regular file only: a link or a folder by that name was not
        // made by a replacement.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Counts only files really removed; one that cannot be unlinked is passed over without an
        // error.
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace vrel
