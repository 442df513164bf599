// Loop-back throughput of the blocking TCP socket: bulk receive compared with
// a bare recv loop fed by the same sender, and line reads per second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "foundation/Quibblock.h"

namespace {

using namespace vrel;

constexpr std::size_t kBulkBytes = 256u << 20;  // per transfer

// A connected loop-back pair: `sender` and `receiver` descriptors.
struct Pair {
    int sender = -1;
    int receiver = -1;

    Pair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(listener, 1) != 0)
            throw std::runtime_error("listen failed");
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
        receiver = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~Pair() {
        if (sender >= 0) ::close(sender);
        if (receiver >= 0) ::close(receiver);
    }
};

// Sends `total` bytes from a repeated block, then half-closes.
std::thread StartSender(int fd, const std::string& block, std::size_t total) {
    return std::thread([fd, &block, total] {
        std::size_t sent = 0;
        while (sent < total) {
            const std::size_t n = std::min(block.size(), total - sent);
            const ssize_t r = ::send(fd, block.data(), n, MSG_NOSIGNAL);
            if (r <= 0) break;
            sent += static_cast<std::size_t>(r);
        }
        ::shutdown(fd, SHUT_WR);
    });
}

using vrel::bench::Stopwatch;
using vrel::bench::Timing;

const std::string& BulkBlock() {
    static const std::string block(1 << 20, 'b');
    return block;
}

Timing BareReceive() {
    Pair p;
    std::thread sender = StartSender(p.sender, BulkBlock(), kBulkBytes);
    static char buffer[65536];
    const Stopwatch watch;
    std::size_t total = 0;
    for (;;) {
        const ssize_t r = ::recv(p.receiver, buffer, sizeof buffer, 0);
        if (r <= 0) break;
        total += static_cast<std::size_t>(r);
    }
    const Timing t = watch.Elapsed();
    sender.join();
    if (total != kBulkBytes) throw std::runtime_error("bare receive lost data");
    return t;
}

Timing SocketReceive() {
    Pair p;
    TTCPBlockSocket s;
    s.SetSocket(p.receiver);
    p.receiver = -1;  // owned by the socket now
    std::thread sender = StartSender(p.sender, BulkBlock(), kBulkBytes);
    static char buffer[65536];
    const Stopwatch watch;
    std::size_t total = 0;
    while (total < kBulkBytes) {
        const int n = s.RecvBufferEx(buffer, sizeof buffer, 5000);
        total += static_cast<std::size_t>(n);
        if (s.LastError() != 0) break;
    }
    const Timing t = watch.Elapsed();
    sender.join();
    if (total != kBulkBytes) throw std::runtime_error("socket receive lost data");
    return t;
}

void BM_BulkRecv_Bare(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(BareReceive().wall);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(BM_BulkRecv_Bare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_BulkRecv_TTCPBlockSocket(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(SocketReceive().wall);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}
BENCHMARK(BM_BulkRecv_TTCPBlockSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Both receivers in turn within each iteration (the order alternates);
// "ratio" is the socket's throughput as a fraction of the bare loop's (1.0 =
// as fast), "cpu_ratio" the same for the receiving thread's CPU time per
// byte, which counts only the thread's own work (the wall clock also counts
// its waits for a CPU).
void BM_BulkRecv_Ratio(benchmark::State& state) {
    Timing bare, socket;
    bool bareFirst = true;
    for (auto _ : state) {
        if (bareFirst) {
            bare += BareReceive();
            socket += SocketReceive();
        } else {
            socket += SocketReceive();
            bare += BareReceive();
        }
        bareFirst = !bareFirst;
    }
    state.counters["ratio"] = bare.wall / socket.wall;
    state.counters["cpu_ratio"] = bare.cpu / socket.cpu;
}
BENCHMARK(BM_BulkRecv_Ratio)->Unit(benchmark::kMillisecond)->Iterations(16);

// Lines of 32 bytes read with RecvString.
void BM_RecvString(benchmark::State& state) {
    constexpr std::size_t kLines = 2'000'000;
    std::string block;
    for (int i = 0; i < 4096; ++i) {
        std::string line = "250-line " + std::to_string(100000 + i) + " of the reply text";
        line.resize(30, '.');
        block += line + "\r\n";
    }
    const std::size_t lineLength = 32;
    std::size_t lines = 0;
    for (auto _ : state) {
        Pair p;
        TTCPBlockSocket s;
        s.SetSocket(p.receiver);
        p.receiver = -1;
        std::thread sender = StartSender(p.sender, block, kLines * lineLength);
        std::size_t got = 0;
        for (;;) {
            const RawByteString line = s.RecvString(5000);
            if (s.LastError() != 0) break;
            benchmark::DoNotOptimize(line.data());
            ++got;
        }
        sender.join();
        if (got != kLines) throw std::runtime_error("lines lost");
        lines += got;
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecvString)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
