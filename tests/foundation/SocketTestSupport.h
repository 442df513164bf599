// Peers for the socket tests: free loop-back ports, a scripted server on a
// thread, and external programs (proxies, python scripts) that are always
// stopped. Every wait here is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

extern char** environ;

namespace vrel::test {

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// True once something accepts connections on 127.0.0.1:port.
inline bool WaitForTcpPort(int port, int timeoutMs = 5000) {
    const auto start = std::chrono::steady_clock::now();
    while (ElapsedMs(start) < timeoutMs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        SleepMs(20);
    }
    return false;
}

// ---- Raw descriptor helpers for the scripted peers ---------------------------

inline bool SendAllFd(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads until count bytes arrived, the peer closed or the time ran out.
inline std::string RecvFd(int fd, std::size_t count, int timeoutMs = 5000) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    while (out.size() < count) {
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[65536];
        const std::size_t want = std::min(sizeof buf, count - out.size());
        const ssize_t r = ::recv(fd, buf, want, 0);
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// Reads until the peer closes (or the time runs out).
inline std::string RecvUntilClosedFd(int fd, int timeoutMs = 5000) {
    return RecvFd(fd, static_cast<std::size_t>(-1), timeoutMs);
}

// Closes with a reset (RST) instead of an orderly end.
inline void ResetFd(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// ---- Scripted server on a thread -------------------------------------------

// Listens on a loop-back port and runs the handler for each accepted
// connection (up to `connections`), on its own thread; the connection is
// closed when the handler returns. The destructor stops accepting and joins.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler, int connections = 1, bool ipv6 = false)
        : handler_(std::move(handler)), connections_(connections) {
        listenFd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bool ok;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            socklen_t len = sizeof a;
            ok = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            ok = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
            port_ = ntohs(a.sin_port);
        }
        if (!ok || ::listen(listenFd_, 16) != 0) {
            ::close(listenFd_);
            throw std::runtime_error("cannot listen on loop-back");
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listenFd_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        int served = 0;
        while (!stop_ && served < connections_ && ElapsedMs(start) < 30000) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++served;
            handler_(fd);
            ::close(fd);
        }
    }

    Handler handler_;
    int connections_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An echo peer: returns every byte until the client closes.
inline LoopbackServer::Handler EchoHandler(int timeoutMs = 10000) {
    return [timeoutMs](int fd) {
        const auto start = std::chrono::steady_clock::now();
        char buf[65536];
        while (ElapsedMs(start) < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) return;
            if (!SendAllFd(fd, std::string(buf, static_cast<std::size_t>(r)))) return;
        }
    };
}

// A peer that takes one connection, reads nothing and holds it until the
// test releases it, at the latest after kHoldMs. A test bounds the client's
// give-up time by kGiveUpBoundMs, far below the time the peer would leave,
// so that "gave up at its time-out" and "blocked until the peer left" are
// told apart on however busy a machine; released at once, the peer costs
// the test no time.
class HoldingPeer {
public:
    static constexpr int kHoldMs = 60000;
    static constexpr int kGiveUpBoundMs = 20000;

    HoldingPeer() = default;
    ~HoldingPeer() { Release(); }  // before the server joins its handler
    HoldingPeer(const HoldingPeer&) = delete;
    HoldingPeer& operator=(const HoldingPeer&) = delete;

    void Release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        released.notify_all();
    }
    // The waiting, for a handler of another kind of server.
    void Hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        released.wait_for(lock, std::chrono::milliseconds(kHoldMs), [this] { return released_; });
    }
    int Port() const { return server_.Port(); }
    std::string PortText() const { return server_.PortText(); }

private:
    std::mutex mutex_;
    std::condition_variable released;
    bool released_ = false;
    LoopbackServer server_{[this](int) { Hold(); }};  // last: it waits on the members above
};

// ---- External programs -----------------------------------------------------

// Starts a program (output discarded) and stops it on destruction: SIGTERM,
// then SIGKILL when it has not ended within two seconds.
class ProcessGuard {
public:
    explicit ProcessGuard(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ProcessGuard() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            SleepMs(20);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace vrel::test
