// File-system queries and path text helpers. Paths use "/" as separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

using TDateTime = double;

constexpr char PathDelim = '/';
constexpr char DriveDelim = '\0';  // no drive letters on this platform

bool FileExists(const std::string& fileName);  // a regular file (or a link to one)
bool DirectoryExists(const std::string& dir);
// Creates the folder with every missing parent; True when it exists afterwards.
// An empty path raises EInOutError "Unable to create directory".
bool ForceDirectories(const std::string& dir);
bool CreateDir(const std::string& dir);
bool RemoveDir(const std::string& dir);
bool DeleteFile(const std::string& fileName);
bool RenameFile(const std::string& oldName, const std::string& newName);
// Last modification time as a local date-time; -1 when the file is absent.
TDateTime FileAge(const std::string& fileName);
bool FileAge(const std::string& fileName, TDateTime& fileDateTime);
// Size in bytes; -1 when absent.
std::int64_t FileSize(const std::string& fileName);
// Which file a name stands for (device and inode, a link followed): a file
// removed and created anew at the same name is another file.
struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// False when the name stands for nothing.
bool GetFileIdentity(const std::string& fileName, TFileIdentity& identity);

// One entry found by FindFiles.
struct TFileEntry {
    std::string Name;          // name without folder
    bool IsDirectory = false;
    std::int64_t Size = 0;
    TDateTime Modified = 0;    // local date-time
};

// True when the name matches the mask: "*" any run of characters, "?" one
// character, letter case ignored as on the system the masks come from;
// "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);
// Entries of the mask's folder (the current folder when it has none) whose
// names match the mask's last part, "." and ".." excluded, in the order the
// file system gives them. A missing folder gives an empty result.
std::vector<TFileEntry> FindFiles(const std::string& mask);

// ---- Path texts ----------------------------------------------------------
// Folder part including the final "/" ("" when none).
std::string ExtractFilePath(std::string_view fileName);
// Folder part without the final "/" (kept for the root "/").
std::string ExtractFileDir(std::string_view fileName);
std::string ExtractFileName(std::string_view fileName);
// Final extension with its dot ("" when none; a dot inside a folder name does not count).
std::string ExtractFileExt(std::string_view fileName);
// Replaces the final extension (appends when there is none); ext includes the dot.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Absolute, normalised path ("." and ".." resolved textually) from the current folder.
std::string ExpandFileName(std::string_view fileName);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);

// Full path of the running executable (from /proc/self/exe).
std::string ApplicationExeName();
// Folder of the running executable with a trailing "/".
std::string ApplicationPath();

}  // namespace vrel
