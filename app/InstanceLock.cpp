#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrel {

TInstanceLock::TInstanceLock(const std::string& settingsFile) : lockFile_(settingsFile + ".lock") {
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd == -1) {
        refusal_ = "não foi possível abrir o arquivo de trava " + lockFile_ + ": " + std::strerror(errno);
        return;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
        const int error = errno;
        ::close(fd);
        refusal_ = error == EWOULDBLOCK
                       ? "outra cópia do programa já está em execução com o arquivo de configurações " + settingsFile
                       : "não foi possível travar o arquivo " + lockFile_ + ": " + std::strerror(error);
        return;
    }
    fd_ = fd;
}

std::optional<std::string> TInstanceLock::RecordStart(const std::string& start) {
    if (fd_ == -1) return std::nullopt;
    // "<pid>\n<start>\n": a few bytes; anything longer is no file of ours.
    char text[64];
    const ssize_t got = ::pread(fd_, text, sizeof text, 0);
    std::string earlier;
    if (got > 0 && static_cast<std::size_t>(got) < sizeof text) {
        const std::string content(text, static_cast<std::size_t>(got));
        const auto newline = content.find('\n');
        if (newline != std::string::npos) {
            std::string value = content.substr(newline + 1);
            if (!value.empty() && value.back() == '\n') value.pop_back();
            if (value.size() == 16 &&
                value.find_first_not_of("0123456789abcdef") == std::string::npos)
                earlier = value;
        }
    }
    // The holder's process id, for a person looking at the file, and this
    // start, for the next one.
    const std::string content = std::to_string(::getpid()) + "\n" + start + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd_, content.data(), content.size(), 0);
    }
    return earlier;
}

TInstanceLock::~TInstanceLock() {
    // Closing releases the lock; the file stays (removing it would race
    // with a copy that is opening it).
    if (fd_ != -1) ::close(fd_);
}

}  // namespace vrel
