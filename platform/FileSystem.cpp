/*
 * Wraps POSIX file calls and does string work on "/"-separated paths. Questions about a file go
 * through stat, so a symbolic link is judged by its target; failure comes back as false, -1 or an
 * empty result, and the one explicit throw is in ForceDirectories, for an empty path. FindFiles
 * splits its mask with the path helpers, lists the folder and filters the names through
 * MatchesMask. No state is kept here between calls, but SetCurrentDir moves the folder that
 * relative names start from for the whole process.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// A moment of the system clock as a local date-time.
TDateTime LocalDateTimeOf(const struct timespec& ts) {
    // A TDateTime counts days, so the nanoseconds become seconds and then a fraction of a day:
    // 500000000 ns is 0.5 s, or 0.5 / kSecsPerDay.
    const TDateTime utc = UnixToDateTime(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 / kSecsPerDay;
    return UtcToLocal(utc);
}

// stat follows links, so a link whose target is gone counts as absent.
bool StatPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

}  // namespace

bool FileExists(const std::string& fileName) {
    struct stat st {};
    // Whatever exists and is not a folder passes, so devices and pipes count as files too.
    return StatPath(fileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dir) {
    struct stat st {};
    return StatPath(dir, st) && S_ISDIR(st.st_mode);
}

// The process umask still narrows the 0777 mode. An existing folder gives false, which is why
// ForceDirectories checks again after a failed call.
bool CreateDir(const std::string& dir) { return !dir.empty() && ::mkdir(dir.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& dir) { return !dir.empty() && ::rmdir(dir.c_str()) == 0; }

// Works from the deepest folder upwards by recursion, then creates on the way back: for "/a/b/" it
// strips the "/", asks for "/a" first, then makes "/a/b". A parent that cannot be made ends the
// chain with false.
bool ForceDirectories(const std::string& dir) {
    const std::string path = ExcludeTrailingPathDelimiter(dir);
    if (path.empty()) throw EInOutError("Unable to create directory");
    if (DirectoryExists(path)) return true;
    const std::string parent = ExtractFileDir(path);
    // An empty parent means a relative name with no folder part, and "/" is its own parent; both
    // tests keep the recursion from throwing or running on.
    if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
    return CreateDir(path) || DirectoryExists(path);  // another process may have made it meanwhile
}

// A link to a folder is refused as a folder is, while for a link to a file unlink removes the link
// and leaves its target.
bool DeleteFile(const std::string& fileName) {
    if (DirectoryExists(fileName)) return false;
    return !fileName.empty() && ::unlink(fileName.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
    // Renaming never replaces an existing file (as on the system the callers come from).
    struct stat st {};
    // lstat looks at the name itself, so even a dangling link at newName counts as taken and
    // blocks the rename.
    if (oldName.empty() || newName.empty() || ::lstat(newName.c_str(), &st) == 0) return false;
    return std::rename(oldName.c_str(), newName.c_str()) == 0;
}

// fileDateTime is written on success alone; folders are refused like absent files.
bool FileAge(const std::string& fileName, TDateTime& fileDateTime) {
    struct stat st {};
    if (!StatPath(fileName, st) || S_ISDIR(st.st_mode)) return false;
    fileDateTime = LocalDateTimeOf(st.st_mtim);
    return true;
}

TDateTime FileAge(const std::string& fileName) {
    TDateTime result = -1;
    return FileAge(fileName, result) ? result : -1;
}

std::int64_t FileSize(const std::string& fileName) {
    struct stat st {};
    // -1 keeps a missing file or a folder apart from an empty file, whose size is 0.
    if (!StatPath(fileName, st) || S_ISDIR(st.st_mode)) return -1;
    return st.st_size;
}

// Unlike FileSize and FileAge this accepts folders as well. identity stays untouched on failure.
bool GetFileIdentity(const std::string& fileName, TFileIdentity& identity) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

// ---- Masks -----------------------------------------------------------------

namespace {

char32_t FoldCase(char32_t c) { return AnsiUpperChar(c); }

// n and m are the starting positions in name and mask. Remembering the last "*" is enough, since
// giving an earlier one more characters could not help the rest. With "abcbc" and "*bc", the first
// "bc" matches too early, the star grows over "abc", and the second "bc" ends both texts.
bool MatchFrom(const std::u32string& name, std::size_t n, const std::u32string& mask, std::size_t m) {
    // Iterative wildcard match with one back-tracking point for the last "*".
    std::size_t starMask = std::u32string::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || (mask[m] != U'*' && FoldCase(mask[m]) == FoldCase(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            // The star starts by covering nothing; its place and the name position are kept for a
            // retry.
            starMask = m++;
            starName = n;
        } else if (starMask != std::u32string::npos) {
            // On a mismatch the last star swallows one more character and the mask resumes just
            // behind it.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    // The name is used up, so what is left of the mask may consist of stars alone.
    return m == mask.size();
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*") mask = "*";
    // Comparing in UTF-32 lets "?" stand for one code point, not for one byte of a UTF-8 sequence.
    return MatchFrom(ToUtf32(name), 0, ToUtf32(mask), 0);
}

// Wildcards work in the last part alone; the folder part is opened as written. A mask ending in
// "/" has no last part and finds nothing.
std::vector<TFileEntry> FindFiles(const std::string& mask) {
    std::vector<TFileEntry> entries;
    std::string folder = ExtractFilePath(mask);
    const std::string pattern = ExtractFileName(mask);
    if (pattern.empty()) return entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, pattern)) continue;
        TFileEntry entry;
        entry.Name = name;
        struct stat st {};
        // folder is empty or ends in "/", so plain joining gives a usable path.
        if (::stat((folder + name).c_str(), &st) == 0) {
            entry.IsDirectory = S_ISDIR(st.st_mode);
            entry.Size = entry.IsDirectory ? 0 : st.st_size;
            entry.Modified = LocalDateTimeOf(st.st_mtim);
        } else {
            // Size and Modified keep their zero defaults here.
            entry.IsDirectory = e->d_type == DT_DIR;  // a dangling link: keep the name
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// ---- Path texts --------------------------------------------------------------

std::string ExtractFilePath(std::string_view fileName) {
    const std::size_t p = fileName.rfind(PathDelim);
    return p == std::string_view::npos ? std::string() : std::string(fileName.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view fileName) {
    const std::size_t p = fileName.rfind(PathDelim);
    if (p == std::string_view::npos) return {};
    // Cutting before the "/" would turn "/a" into an empty text, so the root is returned instead.
    if (p == 0) return "/";
    return std::string(fileName.substr(0, p));
}

std::string ExtractFileName(std::string_view fileName) {
    const std::size_t p = fileName.rfind(PathDelim);
    return std::string(p == std::string_view::npos ? fileName : fileName.substr(p + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
    // Searching for either character stops at the nearer one: "a.b/c" hits the "/" first and has
    // no extension, while ".profile" is extension as a whole.
    const std::size_t p = fileName.find_last_of("./");
    if (p == std::string_view::npos || fileName[p] != '.') return {};
    return std::string(fileName.substr(p));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
    const std::size_t p = fileName.find_last_of("./");
    // stem is the length kept: 1 for "a.txt", the full size without an extension. An empty
    // extension argument therefore just strips the old one.
    const std::size_t stem = (p == std::string_view::npos || fileName[p] != '.') ? fileName.size() : p;
    return std::string(fileName.substr(0, stem)) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != PathDelim) out += PathDelim;
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    // One delimiter is removed at most, and the size test keeps the root "/" whole.
    if (out.size() > 1 && out.back() == PathDelim) out.pop_back();
    return out;
}

std::string GetCurrentDir() {
    std::string buffer(PATH_MAX, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it doubles and tries again; other errors give
        // an empty text.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

// Splits the path and rebuilds it from a stack of parts: "/a/./b/../c/" keeps a, drops b again,
// and gives "/a/c/". The disk is not consulted, so ".." after a link drops the link's name, not
// its target's folder.
std::string ExpandFileName(std::string_view fileName) {
    if (fileName.empty()) return {};
    std::string full = fileName.front() == PathDelim ? std::string(fileName)
                                                     : IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(fileName);
    std::vector<std::string> parts;
    for (const std::string& part : SplitString(full, "/")) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root has nothing to drop and is ignored.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    if (out.empty()) out = "/";
    // Keep a final separator the caller wrote (a folder path stays a folder path).
    if (full.back() == PathDelim && out.back() != PathDelim) out += PathDelim;
    return out;
}

std::string ApplicationExeName() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    // readlink writes no terminating zero, so its return value sets the length.
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string ApplicationPath() { return ExtractFilePath(ApplicationExeName()); }

}  // namespace vrel
