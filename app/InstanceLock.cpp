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
    // The holder's process id, for a person looking at the file.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
}

TInstanceLock::~TInstanceLock() {
    // Closing releases the lock; the file stays (removing it would race
    // with a copy that is opening it).
    if (fd_ != -1) ::close(fd_);
}

}  // namespace vrel
