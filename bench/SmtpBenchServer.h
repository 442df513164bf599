// The aiosmtpd server of the mail tests for the mail benchmarks: started on
// a free loop-back port, counting the messages it receives or storing each
// one, with a 100 KB XML and a 300 KB binary attachment in its folder;
// stopped, and its folder removed, with the object. Beside it, the timed
// run of Python's smtplib that the mail benchmarks compare with.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/ChildProcess.h"
#include "tests/TempFiles.h"

namespace vrel::bench {

inline const char* kSystemPython = "/usr/bin/python3";

// What the server does with each message.
enum class SmtpBenchMessages {
    Count,  // only counts it: Received() tells how many came
    Store,  // saves it as msg-NNN.eml (the bytes received) with its envelope in msg-NNN.json, in Folder()
};

class SmtpBenchServer {
public:
    explicit SmtpBenchServer(SmtpBenchMessages messages = SmtpBenchMessages::Count) {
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

        const auto argvFor = [&](int port) {
            std::vector<std::string> argv{kSystemPython, (BenchSourceDir() / "tests/net/smtp_server.py").string(),
                                          "--dir", Folder().string(), "--port", std::to_string(port)};
            if (messages == SmtpBenchMessages::Count) argv.push_back("--discard");
            return argv;
        };
        bool ready = false;
        process_ = test::StartOnFreePort(port_, argvFor, dir_ / "server.out", dir_ / "server.err", "READY", 15000, ready);
        if (!ready) throw std::runtime_error("SMTP server not ready");
    }

    std::string Port() const { return std::to_string(port_); }
    std::filesystem::path Xml() const { return dir_ / "nota.xml"; }
    std::filesystem::path Binary() const { return dir_ / "danfe.pdf"; }
    // The server's message folder.
    std::filesystem::path Folder() const { return dir_ / "out"; }
    // Messages counted so far (counting server).
    int Received() const { return std::atoi(test::ReadFile(Folder() / "count").c_str()); }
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
    test::TempDir dir_;
    int port_ = 0;
    std::unique_ptr<test::ChildProcess> process_;
};

// The wall-clock and CPU seconds bench/smtplib_send.py reports for a batch
// it sends with the arguments (given as shell words): its sending loop's, in
// its own process; zero when it fails.
inline Timing SmtplibTiming(const std::string& args) {
    const std::string line = FirstLineOf(std::string(kSystemPython) + " " +
                                         ShellWord((BenchSourceDir() / "bench" / "smtplib_send.py").string()) + " " +
                                         args);
    Timing timing;
    if (std::sscanf(line.c_str(), "%lf %lf", &timing.wall, &timing.cpu) != 2) return {};
    return timing;
}

// The wall-clock seconds of SmtplibTiming; 0 when it fails.
inline double SmtplibSeconds(const std::string& args) { return SmtplibTiming(args).wall; }

}  // namespace vrel::bench
