// How much memory a piece of work takes at its peak, measured in a process
// of its own so that whatever the test program did before does not hide it.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace vrel::test {

// Resident memory of this process now, in KiB (VmRSS).
inline long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// How far the peak resident memory of a child process rises, while it does
// `work`, above what it held when it started (KiB); -1 when the child did
// not get through (the work may end it with ::_exit(non-zero) to say that
// it went wrong).
inline long PeakGrowthKiBInChild(const std::function<void()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (child == 0) {
        ::close(fds[0]);
        const long before = ResidentKiB();
        work();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long growth = usage.ru_maxrss - before;
        ::_exit(::write(fds[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth) ? 0 : 1);
    }
    ::close(fds[1]);
    long growth = -1;
    const bool read = ::read(fds[0], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
    ::close(fds[0]);
    int status = 0;
    const bool ended = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return read && ended ? growth : -1;
}

}  // namespace vrel::test
