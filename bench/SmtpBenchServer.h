// The aiosmtpd server of the mail tests for the mail benchmarks: started on
// a free loop-back port, counting messages instead of storing them, with a
// 100 KB XML and a 300 KB binary attachment in its folder; everything goes
// with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace vrel::bench {

inline const char* kSystemPython = "/usr/bin/python3";

inline std::filesystem::path BenchSourceDir() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class SmtpBenchServer {
public:
    SmtpBenchServer() : port_(FreeLoopbackPort()) {
        char tmpl[] = "/tmp/vrel-bench-smtp-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::mt19937 gen(7);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"4.00\">\n";
        while (xml.size() < 100 * 1024)
            xml += "  <det nItem=\"" + std::to_string(gen() % 990) + "\"><xProd>Cer\xC3\xA2mica " +
                   std::to_string(gen()) + "</xProd></det>\n";
        xml += "</nfeProc>\n";
        std::string binary(300 * 1024, '\0');
        for (char& c : binary) c = static_cast<char>(gen() & 0xFF);
        std::ofstream(dir_ / "nota.xml", std::ios::binary) << xml;
        std::ofstream(dir_ / "danfe.pdf", std::ios::binary) << binary;

        const std::vector<std::string> argv{kSystemPython, (BenchSourceDir() / "tests/net/smtp_server.py").string(), "--dir",
                                            (dir_ / "out").string(), "--port", std::to_string(port_), "--discard"};
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (dir_ / "server.out").string();
        const std::string err = (dir_ / "server.err").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = ::posix_spawn(&pid_, kSystemPython, &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the SMTP server");
        for (int i = 0; i < 750 && ReadAll(out).find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ReadAll(out).find("READY") == std::string::npos) throw std::runtime_error("SMTP server not ready");
    }

    ~SmtpBenchServer() {
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Port() const { return std::to_string(port_); }
    std::filesystem::path Xml() const { return dir_ / "nota.xml"; }
    std::filesystem::path Binary() const { return dir_ / "danfe.pdf"; }
    int Received() const { return std::atoi(ReadAll(dir_ / "out" / "count").c_str()); }

private:
    int port_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

}  // namespace vrel::bench
