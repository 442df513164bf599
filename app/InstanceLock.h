// One running copy of the program per settings file: an advisory lock
// (flock) on "<settings file>.lock" beside the settings file, taken at
// start and held for the life of the process. The kernel releases it when
// the process ends, however it ends (kill -9 included), so a stale lock
// file never keeps the next start out.
#pragma once

#include <optional>
#include <string>

namespace vrel {

class TInstanceLock {
public:
    explicit TInstanceLock(const std::string& settingsFile);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    bool Acquired() const { return fd_ != -1; }
    const std::string& LockFile() const { return lockFile_; }
    // Why the lock was not taken (empty when it was): another copy runs
    // with this settings file, or the lock file cannot be opened.
    const std::string& Refusal() const { return refusal_; }

    // Writes the holder's process id and this start's value into the lock
    // file, and returns what the file said of the start that held it
    // before: its value (16 hexadecimal digits), empty when the file names
    // none (new, or written by a version whose claims carry the name
    // alone), or nullopt without the lock.
    std::optional<std::string> RecordStart(const std::string& start);

private:
    std::string lockFile_;
    std::string refusal_;
    int fd_ = -1;
};

}  // namespace vrel
