// The aiosmtpd server of the mail tests for the mail benchmarks: started on
// a free loop-back port, counting the messages it receives or storing each
// one, with a 100 KB XML and a 300 KB binary attachment in its folder;
// stopped, and its folder removed, with the object.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProcess.h"
#include "bench/BenchSupport.h"

namespace vrel::bench {

inline const char* kSystemPython = "/usr/bin/python3";

// What the server does with each message.
enum class SmtpBenchMessages {
    Count,  // only counts it: Received() tells how many came
    Store,  // saves it as msg-NNN.eml (the bytes received) with its envelope in msg-NNN.json, in Folder()
};

class SmtpBenchServer {
public:
    explicit SmtpBenchServer(SmtpBenchMessages messages = SmtpBenchMessages::Count) : port_(FreeLoopbackPort()) {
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

        std::vector<std::string> argv{kSystemPython, (BenchSourceDir() / "tests/net/smtp_server.py").string(), "--dir",
                                      Folder().string(), "--port", std::to_string(port_)};
        if (messages == SmtpBenchMessages::Count) argv.push_back("--discard");
        const std::filesystem::path out = dir_ / "server.out";
        pid_ = StartProcess(argv, out, dir_ / "server.err");
        if (pid_ <= 0) {
            RemoveFolder();
            throw std::runtime_error("cannot start the SMTP server");
        }
        for (int i = 0; i < 750 && ReadAll(out).find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ReadAll(out).find("READY") == std::string::npos) {
            StopProcess(pid_);
            RemoveFolder();
            throw std::runtime_error("SMTP server not ready");
        }
    }

    ~SmtpBenchServer() {
        StopProcess(pid_);
        RemoveFolder();
    }
    SmtpBenchServer(const SmtpBenchServer&) = delete;
    SmtpBenchServer& operator=(const SmtpBenchServer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    std::filesystem::path Xml() const { return dir_ / "nota.xml"; }
    std::filesystem::path Binary() const { return dir_ / "danfe.pdf"; }
    // The server's message folder.
    std::filesystem::path Folder() const { return dir_ / "out"; }
    // Messages counted so far (counting server).
    int Received() const { return std::atoi(ReadAll(Folder() / "count").c_str()); }
    // Messages stored so far (storing server; the envelope files are written last).
    int Stored() const {
        int n = 0;
        char name[32];
        for (;; ++n) {
            std::snprintf(name, sizeof name, "msg-%03d.json", n + 1);
            if (!std::filesystem::exists(Folder() / name)) return n;
        }
    }

private:
    void RemoveFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    int port_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

}  // namespace vrel::bench
