// Real TLS peers for the plug-in tests: child processes of the openssl tool
// (s_server, s_client) on loop-back ports, and key material generated with
// the same tool into a temporary folder. Every wait is bounded; every child
// is stopped by its guard.
#pragma once

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vrel::test {

// A TCP port on 127.0.0.1 that nobody listens on right now.
inline int FreeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(s);
        throw std::runtime_error("bind failed");
    }
    ::close(s);
    return ntohs(addr.sin_port);
}

// A child process with standard input from a file (or /dev/null) and its
// output in files; stopped (TERM, then KILL) when the guard goes.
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
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

// Waits up to timeoutMs for a text to appear in a file.
inline bool WaitForText(const std::filesystem::path& file, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// `openssl s_server` on 127.0.0.1 and a free port, reversing each line it
// receives (-rev) unless other mode arguments are given.
class OpenSSLServer {
public:
    OpenSSLServer(const std::filesystem::path& logDir, const std::vector<std::string>& extraArgs,
                  bool reverseLines = true)
        : port_(FreeLoopbackPort()), out_(logDir / ("s_server." + std::to_string(port_) + ".out")),
          err_(logDir / ("s_server." + std::to_string(port_) + ".err")) {
        std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_)};
        if (reverseLines) argv.push_back("-rev");
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        process_ = std::make_unique<ChildProcess>(argv, out_, err_);
        listening_ = WaitForText(out_, "ACCEPT", 10000);
    }

    bool Listening() const { return listening_; }
    std::string Port() const { return std::to_string(port_); }
    // What the server printed so far (its standard output and error).
    std::string Log() const { return ReadFile(out_) + ReadFile(err_); }
    void Stop() { process_->Stop(); }

private:
    int port_;
    std::filesystem::path out_;
    std::filesystem::path err_;
    std::unique_ptr<ChildProcess> process_;
    bool listening_ = false;
};

// Key material for the TLS tests, generated with the openssl tool:
//  ca.pem/ca.key       a private CA ("Vrel Test CA")
//  server.pem/.key     CN good.test, SAN DNS:good.test and IP:127.0.0.1, signed by the CA
//  noip.pem/.key       CN good.test, SAN DNS:good.test only, signed by the CA
//  sni.pem/.key        self-signed, CN sni.test
//  client.pem/.key     CN client.test, signed by the CA (serial 4660)
//  client.der          the client certificate in DER
//  client.key.der      the client key in DER (PKCS#1)
//  client-enc.key      the client key encrypted with "keypass"
//  client.pfx          client key, certificate and CA, password "pfxpass"
struct TlsMaterial {
    TempDir dir;
    bool ok = false;

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    TlsMaterial() {
        const std::string d = ShellQuote(dir.path().string());
        WriteFile(dir / "server.ext", "subjectAltName=DNS:good.test,IP:127.0.0.1\n");
        WriteFile(dir / "noip.ext", "subjectAltName=DNS:good.test\n");
        const std::string q = " 2>/dev/null";
        const std::string script =
            "cd " + d +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
            " -subj '/O=Vrel/CN=Vrel Test CA'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
            " -subj '/O=Vrel/CN=good.test'" + q +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1001 -days 2"
            " -extfile server.ext -out server.pem" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout noip.key -out noip.csr"
            " -subj '/O=Vrel/CN=good.test'" + q +
            " && openssl x509 -req -in noip.csr -CA ca.pem -CAkey ca.key -set_serial 1002 -days 2"
            " -extfile noip.ext -out noip.pem" + q +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout sni.key -out sni.pem -days 2"
            " -subj '/CN=sni.test'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr"
            " -subj '/C=BR/O=Vrel/CN=client.test'" + q +
            " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 4660 -days 2"
            " -out client.pem" + q +
            " && openssl x509 -in client.pem -outform DER -out client.der" +
            " && openssl rsa -in client.key -traditional -outform DER -out client.key.der" + q +
            " && openssl rsa -in client.key -aes256 -passout pass:keypass -out client-enc.key" + q +
            " && openssl pkcs12 -export -in client.pem -inkey client.key -certfile ca.pem"
            " -passout pass:pfxpass -out client.pfx";
        ok = RunCommand(script).exitCode == 0;
    }
};

}  // namespace vrel::test
