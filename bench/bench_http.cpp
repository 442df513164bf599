// HTTP requests per second on one kept-alive loop-back connection to nginx
// serving a small file: THTTPSend, side by side with curl fetching the same
// URL over its own kept-alive connection. Both report items_per_second
// (requests per second) and the CPU per request in cpu_ms (ours the
// process's, curl's its own processes'). curl's figures are those of a
// request added to a run (a run of one request and a run of 1,000 in each
// iteration, the difference per added request), as our requests go over a
// connection opened before in a warm process; a run's start-up (about a
// tenth of a second, as long as its 1,000 requests) is in start_ms and
// start_cpu_ms.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/Quibhttp.h"
#include "tests/ChildProcess.h"
#include "tests/TempFiles.h"

extern char** environ;

namespace {

using namespace vrel;

constexpr int kRequestsPerBatch = 1000;
const std::string kSmallFile(128, 's');

pid_t Spawn(const std::vector<std::string>& argv, const std::string& out) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}


bool PortOpen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// nginx (one process, no daemon, no access log) serving small.txt; stopped
// when the program ends.
class Nginx {
public:
    Nginx() : port_(vrel::test::FreeLoopbackPort()) {
        std::filesystem::create_directories(dir_ / "www");
        std::filesystem::create_directories(dir_ / "tmp");
        std::ofstream(dir_ / "www" / "small.txt", std::ios::binary) << kSmallFile;
        const std::string d = dir_.path().string();
        std::ofstream(dir_ / "nginx.conf")
            << "worker_processes 1;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log warn;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << d << "/tmp/body; proxy_temp_path " << d << "/tmp/proxy;\n"
            << "  fastcgi_temp_path " << d << "/tmp/fcgi; uwsgi_temp_path " << d << "/tmp/uwsgi; scgi_temp_path "
            << d << "/tmp/scgi;\n  types { text/plain txt; }\n  keepalive_timeout 60;\n"
            << "  keepalive_requests 100000000;\n  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << d
            << "/www;\n  }\n}\n";
        pid_ = Spawn({"nginx", "-c", d + "/nginx.conf", "-p", d, "-g", "daemon off;"}, "/dev/null");
        for (int i = 0; i < 250 && pid_ > 0 && !PortOpen(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ready_ = pid_ > 0 && PortOpen(port_);
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 150 && ::waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool Ready() const { return ready_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/small.txt"; }
    const std::filesystem::path& Dir() const { return dir_.path(); }

private:
    vrel::test::TempDir dir_;
    int port_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

Nginx& Server() {
    static Nginx nginx;
    return nginx;
}

void BM_Http_THTTPSend_KeepAlive(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    THTTPSend http;
    http.Protocol = "1.1";
    http.Timeout = 10000;
    const std::string url = Server().Url();
    const double cpu0 = bench::ProcessCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < kRequestsPerBatch; ++i) {
            http.Clear();
            if (!http.HTTPMethod("GET", url) || http.ResultCode() != 200 ||
                http.Document().Bytes() != kSmallFile) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
    const double requests = static_cast<double>(state.iterations()) * kRequestsPerBatch;
    state.counters["cpu_ms"] = (bench::ProcessCpuSeconds() - cpu0) * 1000 / requests;
    state.SetItemsProcessed(state.iterations() * kRequestsPerBatch);
}
BENCHMARK(BM_Http_THTTPSend_KeepAlive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Http_Curl_KeepAlive(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
        state.SkipWithError("curl not found");
        return;
    }
    // One invocation, the URL n times, each body discarded; curl keeps one
    // connection for all of them and prints each transfer's new connections.
    const std::filesystem::path report = Server().Dir() / "curl.out";
    std::filesystem::remove(report);
    const auto command = [&](int n) {
        const std::filesystem::path config = Server().Dir() / ("curl-" + std::to_string(n) + ".conf");
        std::ofstream out(config);
        for (int i = 0; i < n; ++i) out << "url = \"" << Server().Url() << "\"\noutput = \"/dev/null\"\n";
        return "curl -s -f -w '%{num_connects}\\n' --config " + bench::ShellWord(config.string()) + " >> " +
               bench::ShellWord(report.string());
    };
    bench::TimeRequestsOfCommand(state, command, kRequestsPerBatch);
    // New connections per run: one.
    std::ifstream in(report);
    int connects = 0;
    for (int n; in >> n;) connects += n;
    state.counters["connections"] = state.iterations() ? connects / (2.0 * state.iterations()) : 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Http_Curl_KeepAlive)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
