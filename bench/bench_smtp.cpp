// Sending mail over loop-back: the mail component next to Python's smtplib,
// both sending the same 200 messages (a 100 KB NF-e XML and a 300 KB binary
// attachment each, one connection per message) to the same aiosmtpd server
// in the same run. Each benchmark iteration is the whole batch; the ratio
// smtplib / component is printed at the end (above 1: the component is faster).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/VrelMail.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 200;
const char* kPython = "/usr/bin/python3";

fs::path SourceDir() { return fs::path(__FILE__).parent_path().parent_path(); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}


// The aiosmtpd server of the tests, counting messages instead of storing
// them, plus the attachment files; everything goes with the object.
class Fixture {
public:
    Fixture() : port_(vrel::bench::FreeLoopbackPort()) {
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

        const std::vector<std::string> argv{kPython, (SourceDir() / "tests/net/smtp_server.py").string(), "--dir",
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
        const int rc = ::posix_spawn(&pid_, kPython, &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the SMTP server");
        for (int i = 0; i < 750 && ReadAll(out).find("READY") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ReadAll(out).find("READY") == std::string::npos) throw std::runtime_error("SMTP server not ready");
    }

    ~Fixture() {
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
        fs::remove_all(dir_, ec);
    }

    std::string Port() const { return std::to_string(port_); }
    fs::path Xml() const { return dir_ / "nota.xml"; }
    fs::path Binary() const { return dir_ / "danfe.pdf"; }
    int Received() const { return std::atoi(ReadAll(dir_ / "out" / "count").c_str()); }

private:
    int port_;
    fs::path dir_;
    pid_t pid_ = -1;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double g_componentSeconds = 0;
double g_smtplibSeconds = 0;

void BM_VrelMail_200Messages(benchmark::State& state) {
    Fixture& f = Shared();
    vrel::TVrelMail mail;
    for (auto _ : state) {
        const int before = f.Received();
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kMessages; ++n) {
            // The application's way of filling the component.
            mail.Clear();
            mail.Subject = "NF-e " + std::to_string(n) + " \xE2\x80\x93 Cer\xC3\xA2mica";
            mail.AltBody().Add("Segue a NF-e em anexo.");
            mail.AddAttachment(f.Xml().string(), "", vrel::adAttachment);
            mail.AddAttachment(f.Binary().string(), "", vrel::adAttachment);
            mail.SetHost("127.0.0.1");
            mail.AddAddress("cliente@x.test", "");
            mail.AddBCC("cliente@x.test");
            mail.SetPort(f.Port());
            mail.From = "nfe@empresa.test";
            mail.FromName = "Empresa";
            mail.SetAttempts(10);
            mail.TimeOut = 30000;
            mail.Send(false);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_componentSeconds = seconds;
        if (f.Received() - before != kMessages) state.SkipWithError("the server did not receive every message");
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Smtplib_200Messages(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string command = std::string(kPython) + " " + (SourceDir() / "bench/smtplib_send.py").string() + " " +
                                f.Port() + " " + std::to_string(kMessages) + " " + f.Xml().string() + " " +
                                f.Binary().string();
    for (auto _ : state) {
        const int before = f.Received();
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[128] = {};
        const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        if (pipe) ::pclose(pipe);
        const double seconds = read ? std::atof(buffer) : 0;
        if (seconds <= 0 || f.Received() - before != kMessages) {
            state.SkipWithError("smtplib run failed");
            break;
        }
        state.SetIterationTime(seconds);
        g_smtplibSeconds = seconds;
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_VrelMail_200Messages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smtplib_200Messages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (g_componentSeconds > 0 && g_smtplibSeconds > 0)
        std::printf("smtplib / TVrelMail time ratio (last batch of %d messages): %.2f\n", kMessages,
                    g_smtplibSeconds / g_componentSeconds);
    benchmark::Shutdown();
    return 0;
}
