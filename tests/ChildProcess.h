// Outside programs of the tests and of the benchmarks (which cannot use the
// test framework): a free loop-back port for a peer, a child process with its
// output in files, stopped by its guard, and a bounded wait for a text in
// such a file.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempFiles.h"

extern char** environ;

namespace vrel::test {

// A TCP socket bound to the port on 127.0.0.1 (0: one the kernel chooses);
// -1 when the port is taken.
inline int BindLoopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    ::close(s);
    return -1;
}

// Whether a listening socket could be bound to the port on 127.0.0.1 now.
inline bool LoopbackPortBindable(int port) {
    const int s = BindLoopback(port);
    if (s >= 0) ::close(s);
    return s >= 0;
}

// The first port of the system's ephemeral range (the ports the kernel hands
// to outgoing connections and to binds on port 0).
inline int FirstEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low ? low : 32768;
}

// A TCP port on 127.0.0.1 that nobody listens on right now. It is drawn at
// random below the ephemeral range: a port the kernel handed out could be
// given again, between this choice and the peer's bind, to one of the many
// client connections of the tests running beside this one, and the peer would
// then fail to start. Falls back to a kernel-chosen port when that range is
// too narrow or taken.
inline int FreeLoopbackPort() {
    constexpr int kFirst = 20000;
    const int end = FirstEphemeralPort();
    if (end - kFirst >= 1000) {
        thread_local std::mt19937 draw{std::random_device{}()};
        std::uniform_int_distribution<int> pick(kFirst, end - 1);
        for (int attempt = 0; attempt < 64; ++attempt) {
            const int port = pick(draw);
            if (LoopbackPortBindable(port)) return port;
        }
    }
    const int s = BindLoopback(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const bool named = s >= 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (s >= 0) ::close(s);
    if (!named) throw std::runtime_error("no free loop-back port");
    return ntohs(addr.sin_port);
}

// A child process (argv[0] looked up in PATH when it has no slash) with
// standard input from a file (or /dev/null) and its output in files; stopped
// (TERM, then KILL) when the guard goes. Raises when it cannot be started.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stdoutFile,
                 const std::filesystem::path& stderrFile, const std::string& stdinFile = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to timeoutMs for the child to end; its exit code, or -1 when
    // it is still running (or ended by a signal).
    int Wait(int timeoutMs) {
        if (pid_ <= 0) return exitCode_;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exitCode_;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            // short steps: the benchmarks time a child's whole run by this wait
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (Wait(3000) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait(3000);
        }
    }

    bool Running() const { return pid_ > 0; }
    // Sends the signal while the child runs.
    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

// Waits up to timeoutMs for a text to appear in a file. When the child that
// writes it is given, the wait ends with the child: false as soon as it has
// ended without writing the text (a server that could not listen, for one).
inline bool WaitForText(const std::filesystem::path& file, const std::string& text, int timeoutMs,
                        ChildProcess* writer = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(file).find(text) != std::string::npos) return true;
        if (writer != nullptr) {
            writer->Wait(0);
            if (!writer->Running()) return ReadFile(file).find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Starts a server child on a free loop-back port until it prints its ready
// text. A child that ends before it is ready (another process took the port
// between the choice and its bind) is started again on another port, three
// times at most. `makeArgv` gives the command line for a port; `port` is the
// port of the last attempt. The child of the last attempt is returned, ready
// or not, so its output can be shown.
template <class MakeArgv>
std::unique_ptr<ChildProcess> StartOnFreePort(int& port, const MakeArgv& makeArgv, const std::filesystem::path& out,
                                              const std::filesystem::path& err, const std::string& readyText,
                                              int timeoutMs, bool& ready) {
    std::unique_ptr<ChildProcess> child;
    ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        port = FreeLoopbackPort();
        child = std::make_unique<ChildProcess>(makeArgv(port), out, err);
        ready = WaitForText(out, readyText, timeoutMs, child.get());
        if (!ready && child->Running()) break;  // alive but silent: a new port would not help
    }
    return child;
}

}  // namespace vrel::test
