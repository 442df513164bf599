// Peers for the SMTP and mail tests: the aiosmtpd server of smtp_server.py
// (run with /usr/bin/python3) on a free loop-back port, a self-signed
// certificate for its TLS modes, a scripted SMTP peer for reply formats that
// a real server does not produce, and the message checker mail_check.py
// (Python's email package) whose report is read back as key=value lines.
#pragma once

#include "TestSupport.h"
#include "foundation/SocketTestSupport.h"
#include "net/TlsPeers.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrel::test {

inline const char* kSystemPython = "/usr/bin/python3";

inline std::filesystem::path NetTestScript(const std::string& name) {
    return std::filesystem::path(VREL_SOURCE_DIR) / "tests" / "net" / name;
}

// True when /usr/bin/python3 can import aiosmtpd.
inline bool HasAiosmtpd() {
    static const bool has = RunCommand(std::string(kSystemPython) + " -c 'import aiosmtpd' 2>/dev/null").exitCode == 0;
    return has;
}

#define VREL_REQUIRE_AIOSMTPD()                                                                  \
    do {                                                                                         \
        if (!::vrel::test::HasAiosmtpd())                                                        \
            GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd (python3-aiosmtpd) needed"; \
    } while (0)

// A self-signed certificate for 127.0.0.1, made with `openssl req`.
struct SelfSignedCert {
    TempDir dir;
    bool ok = false;
    SelfSignedCert() {
        ok = RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                        ShellQuote((dir / "key.pem").string()) + " -out " + ShellQuote((dir / "cert.pem").string()) +
                        " 2>/dev/null")
                 .exitCode == 0;
    }
    std::string Cert() const { return (dir / "cert.pem").string(); }
    std::string Key() const { return (dir / "key.pem").string(); }
};

// The certificate shared by every TLS test of the run.
inline const SelfSignedCert& TestCert() {
    static const SelfSignedCert cert;
    return cert;
}

// One message as the server received it.
struct ReceivedMessage {
    std::filesystem::path eml;
    std::filesystem::path json;
    std::string Bytes() const { return ReadFile(eml); }
    std::string Envelope() const { return ReadFile(json); }
};

// The aiosmtpd server; stopped (and its files removed) when the object goes.
class SmtpServer {
public:
    enum Tls { Plain, StartTls, Implicit };

    explicit SmtpServer(Tls tls = Plain, const std::vector<std::string>& extraArgs = {}) {
        const auto argvFor = [&](int port) {
            std::vector<std::string> argv{kSystemPython, NetTestScript("smtp_server.py").string(),
                                          "--dir", (dir_ / "out").string(), "--port", std::to_string(port)};
            if (tls != Plain) {
                argv.insert(argv.end(), {"--tls", tls == StartTls ? "starttls" : "implicit", "--cert",
                                         TestCert().Cert(), "--key", TestCert().Key()});
            }
            argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
            return argv;
        };
        process_ = StartOnFreePort(port_, argvFor, dir_ / "server.out", dir_ / "server.err", "READY", 15000, ready_);
    }
    ~SmtpServer() { process_->Stop(); }

    bool Ready() const { return ready_; }
    std::string Port() const { return std::to_string(port_); }
    std::string Log() const { return ReadFile(dir_ / "server.err"); }
    std::string Commands() const { return ReadFile(dir_ / "out" / "commands.log"); }
    // The lines of the command log that contain the text.
    int CountCommands(const std::string& text) const {
        int count = 0;
        std::size_t at = 0;
        const std::string log = Commands();
        while ((at = log.find(text, at)) != std::string::npos) {
            ++count;
            at += text.size();
        }
        return count;
    }

    std::vector<ReceivedMessage> Messages() const {
        std::vector<ReceivedMessage> list;
        for (int n = 1;; ++n) {
            char base[32];
            std::snprintf(base, sizeof base, "msg-%03d", n);
            const auto json = dir_ / "out" / (std::string(base) + ".json");
            if (!std::filesystem::exists(json)) break;
            list.push_back({dir_ / "out" / (std::string(base) + ".eml"), json});
        }
        return list;
    }
    // Waits (bounded) until at least count messages are stored.
    std::vector<ReceivedMessage> WaitForMessages(std::size_t count, int timeoutMs = 10000) const {
        const auto start = std::chrono::steady_clock::now();
        auto list = Messages();
        while (list.size() < count && ElapsedMs(start) < timeoutMs) {
            SleepMs(20);
            list = Messages();
        }
        return list;
    }

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A misbehaving SMTP server of smtp_hostile.py in one mode ("huge-greeting",
// "drip", "ehlo-stall", "stop-reading"); stopped when the object goes.
class HostileSmtpPeer {
public:
    explicit HostileSmtpPeer(const std::string& mode, const std::vector<std::string>& extraArgs = {}) {
        const auto argvFor = [&](int port) {
            std::vector<std::string> argv{kSystemPython, NetTestScript("smtp_hostile.py").string(), "--port",
                                          std::to_string(port), "--log", (dir_ / "peer.log").string(), "--mode", mode};
            argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
            return argv;
        };
        WriteFile(dir_ / "peer.log", "");
        process_ = StartOnFreePort(port_, argvFor, dir_ / "peer.out", dir_ / "peer.err", "READY", 10000, ready_);
    }
    ~HostileSmtpPeer() { process_->Stop(); }

    bool Ready() const { return ready_; }
    std::string Port() const { return std::to_string(port_); }
    std::string Log() const { return ReadFile(dir_ / "peer.log"); }
    std::string Errors() const { return ReadFile(dir_ / "peer.err"); }
    // Waits (bounded) until the log holds the text.
    bool WaitForLog(const std::string& text, int timeoutMs = 10000) const {
        return WaitForText(dir_ / "peer.log", text, timeoutMs);
    }
    // The bytes the peer wrote on a connection before it stopped ("sent="
    // in the log); -1 when not logged.
    long long SentOn(int connection) const {
        const std::string key = "conn=" + std::to_string(connection) + " sent=";
        const std::string log = Log();
        const std::size_t at = log.find(key);
        return at == std::string::npos ? -1 : std::stoll(log.substr(at + key.size()));
    }

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// The report of mail_check.py on a message: key=value lines (values with
// "\n" for line breaks); payloads of the leaf parts are written to files
// part-N.bin in `partsDir`.
inline std::map<std::string, std::string> CheckMessage(const std::filesystem::path& eml,
                                                       const std::filesystem::path& envelope,
                                                       const std::filesystem::path& partsDir) {
    std::map<std::string, std::string> report;
    const CommandResult r = RunCommand(std::string(kSystemPython) + " " +
                                       ShellQuote(NetTestScript("mail_check.py").string()) + " " +
                                       ShellQuote(eml.string()) + " " + ShellQuote(envelope.string()) + " " +
                                       ShellQuote(partsDir.string()) + " 2>&1");
    report["exit"] = std::to_string(r.exitCode);
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return report;
}

// A scripted SMTP peer on a thread: answers each command line with the next
// reply of its script and records every byte it received. A reply of "" means
// "read one more line without answering"; "<data>" reads the message body up
// to the lone "." line, and the reply after it answers that body.
class ScriptedSmtpPeer {
public:
    ScriptedSmtpPeer(std::string greeting, std::vector<std::string> replies)
        : server_([this, greeting = std::move(greeting), replies = std::move(replies)](int fd) {
              SendAllFd(fd, greeting);
              std::string pending;
              bool afterData = false;
              for (const std::string& reply : replies) {
                  if (reply == "<data>") {
                      if (!ReadUntil(fd, pending, "\r\n.\r\n")) return;
                      afterData = true;
                      continue;
                  }
                  if (!afterData && !ReadUntil(fd, pending, "\r\n")) return;
                  afterData = false;
                  if (!reply.empty() && !SendAllFd(fd, reply)) return;
              }
              // Wait for the client to finish (bounded).
              ReadUntil(fd, pending, "\x01never\x01", 1000);
          }) {}

    std::string Port() const { return server_.PortText(); }
    std::string Received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    bool ReadUntil(int fd, std::string& pending, const std::string& terminator, int timeoutMs = 10000) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const std::size_t at = pending.find(terminator);
            if (at != std::string::npos) {
                pending.erase(0, at + terminator.size());
                return true;
            }
            const long long left = timeoutMs - ElapsedMs(start);
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            const std::string chunk(buf, static_cast<std::size_t>(n));
            pending += chunk;
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += chunk;
        }
    }

    mutable std::mutex mutex_;
    std::string received_;
    LoopbackServer server_;
};

}  // namespace vrel::test
