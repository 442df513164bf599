// Real HTTP peers for the HTTP client, component and municipality lookup
// tests: nginx with a configuration generated into a temporary folder, the
// scripted python servers of this folder, and tinyproxy. Every peer listens
// on 127.0.0.1 and a free port, every wait is bounded, and every process is
// stopped by its guard.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "TlsPeers.h"
#include "foundation/SocketTestSupport.h"

namespace vrel::test {

inline std::string TestScript(const std::string& name) {
    return (std::filesystem::path(VREL_SOURCE_DIR) / "tests" / "net" / name).string();
}

// One of the python peers of this folder: `script PORT LOGFILE [args]`.
class PythonPeer {
public:
    PythonPeer(const std::string& script, const std::vector<std::string>& extraArgs = {}) : log_(dir_ / "requests.log") {
        const auto argvFor = [&](int port) {
            std::vector<std::string> argv{"/usr/bin/python3", TestScript(script), std::to_string(port), log_.string()};
            argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
            return argv;
        };
        WriteFile(log_, "");
        process_ = StartOnFreePort(port_, argvFor, dir_ / "stdout", dir_ / "stderr", "READY", 10000, ready_);
        ready_ = ready_ && WaitForTcpPort(port_, 5000);
    }

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + PortText() + path; }
    // The request log: one JSON object per line.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    std::string Errors() const { return ReadFile(dir_ / "stderr"); }

private:
    TempDir dir_;
    int port_ = 0;
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A self-signed certificate for 127.0.0.1 and localhost.
struct SelfSignedCertificate {
    TempDir dir;
    bool ok = false;
    std::string Cert() const { return (dir / "cert.pem").string(); }
    std::string Key() const { return (dir / "key.pem").string(); }

    SelfSignedCertificate() {
        const std::string d = ShellQuote(dir.path().string());
        ok = RunCommand("cd " + d +
                        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                        " -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'"
                        " >/dev/null 2>&1")
                 .exitCode == 0;
    }
};

// nginx serving the files of Root() (single process, no daemon), with an
// access log that names the connection of every request, gzip for text,
// a basic-authentication area and, optionally, TLS.
class NginxServer {
public:
    explicit NginxServer(const SelfSignedCertificate* tls = nullptr, const std::string& extraServerConfig = "")
        : port_(FreeLoopbackPort()) {
        std::filesystem::create_directories(dir_ / "www" / "private");
        std::filesystem::create_directories(dir_ / "tmp");
        WriteFile(dir_ / "htpasswd", "user:{PLAIN}secret\n");
        const std::string d = dir_.path().string();
        std::string listen = "listen 127.0.0.1:" + std::to_string(port_);
        std::string tlsConfig;
        if (tls) {
            listen += " ssl";
            tlsConfig = "ssl_certificate " + tls->Cert() + "; ssl_certificate_key " + tls->Key() + ";\n";
        }
        const std::string conf =
            "worker_processes 1;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
            "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n"
            "  log_format conn '$connection $connection_requests $request_method $request_uri $status "
            "\"$http_range\" \"$http_user_agent\"';\n"
            "  access_log " + d + "/access.log conn;\n"
            "  client_body_temp_path " + d + "/tmp/body; proxy_temp_path " + d + "/tmp/proxy;\n"
            "  fastcgi_temp_path " + d + "/tmp/fcgi; uwsgi_temp_path " + d + "/tmp/uwsgi; scgi_temp_path " + d +
            "/tmp/scgi;\n"
            "  types { text/html html; text/plain txt; application/json json; }\n"
            "  default_type application/octet-stream;\n"
            "  keepalive_timeout 30;\n  keepalive_requests 100000;\n"
            "  server {\n    " + listen + ";\n    " + tlsConfig + "    root " + d + "/www;\n"
            "    location /gz/ { gzip on; gzip_types text/plain; gzip_min_length 0; }\n"
            "    location /private/ { auth_basic \"vrel\"; auth_basic_user_file " + d + "/htpasswd; }\n" +
            extraServerConfig + "  }\n}\n";
        WriteFile(dir_ / "nginx.conf", conf);
    }

    // Starts the server once the files are in place.
    bool Start() {
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"nginx", "-c", (dir_ / "nginx.conf").string(), "-p", dir_.path().string(),
                                     "-g", "daemon off;"},
            dir_ / "stdout", dir_ / "stderr");
        return WaitForTcpPort(port_, 5000);
    }

    std::filesystem::path Root() const { return dir_ / "www"; }
    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    // The access log: "connection requests-on-it method uri status range
    // agent". nginx writes a line after it sent the response, so this waits
    // (up to five seconds) until at least `atLeast` lines are there.
    std::vector<std::string> AccessLog(std::size_t atLeast = 0) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> lines = ReadAccessLog();
        while (lines.size() < atLeast && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = ReadAccessLog();
        }
        return lines;
    }
    std::string ErrorLog() const { return ReadFile(dir_ / "error.log") + ReadFile(dir_ / "stderr"); }

private:
    std::vector<std::string> ReadAccessLog() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(dir_ / "access.log"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    TempDir dir_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

// tinyproxy on a free port: plain proxying, and CONNECT to the given port.
class TinyproxyServer {
public:
    TinyproxyServer(int connectPort, const std::string& basicAuth = "") : port_(FreeLoopbackPort()) {
        std::string conf = "Port " + std::to_string(port_) +
                           "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 10\nLogLevel Info\n"
                           "LogFile \"" + (dir_ / "tinyproxy.log").string() + "\"\n"
                           "ConnectPort " + std::to_string(connectPort) + "\n";
        if (!basicAuth.empty()) conf += "BasicAuth " + basicAuth + "\n";
        WriteFile(dir_ / "tinyproxy.conf", conf);
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()}, dir_ / "stdout",
            dir_ / "stderr");
        ready_ = WaitForTcpPort(port_, 5000);
    }

    bool Ready() const { return ready_; }
    std::string PortText() const { return std::to_string(port_); }
    std::string Log() const { return ReadFile(dir_ / "tinyproxy.log"); }

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Counts how often a text occurs in the lines.
inline int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace vrel::test
