// Bulk TLS receive: the TCP socket with the OpenSSL plug-in next to a bare
// SSL_read loop over the same library, both reading from one in-process
// server thread that streams application data on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "net/Quibssl.h"

namespace {

constexpr int kChunk = 64 * 1024;

using vrel::bench::Stopwatch;
using vrel::bench::Timing;
constexpr std::int64_t kBytesPerIteration = 8 * 1024 * 1024;

// Streams pseudo-random bytes over TLS to every client until it goes away.
class StreamingServer {
public:
    StreamingServer() {
        ::signal(SIGPIPE, SIG_IGN);
        // Key pair from the plug-in's own generator, used through the linked library.
        vrel::TTCPBlockSocket keySource(&vrel::SSLClassOf<vrel::TSSLOpenSSL>);
        if (!keySource.SSL()->MakeSelfSignedCertificate("bench.test"))
            throw std::runtime_error("key generation failed");
        ctx_ = SSL_CTX_new(TLS_server_method());
        const std::string& cert = keySource.SSL()->Certificate;
        const std::string& key = keySource.SSL()->PrivateKey;
        if (SSL_CTX_use_certificate_ASN1(ctx_, static_cast<int>(cert.size()),
                                         reinterpret_cast<const unsigned char*>(cert.data())) != 1 ||
            SSL_CTX_use_PrivateKey_ASN1(EVP_PKEY_RSA, ctx_, reinterpret_cast<const unsigned char*>(key.data()),
                                        static_cast<long>(key.size())) != 1)
            throw std::runtime_error("server key set-up failed");

        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listen failed");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }

    ~StreamingServer() {
        stop_ = true;
        thread_.join();
        for (std::thread& t : streams_) t.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }

    std::string Port() const { return std::to_string(port_); }

private:
    // Accepts clients; each one is served by a thread of its own, so that
    // several connections can be open side by side.
    void Run() {
        while (!stop_) {
            pollfd pfd{listener_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            streams_.emplace_back([this, fd] { Stream(fd); });
        }
    }

    void Stream(int fd) {
        std::vector<unsigned char> data(kChunk);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // Stream until the client closes (anything readable from it is
            // its close notification or end of stream).
            for (;;) {
                pollfd in{fd, POLLIN, 0};
                if (stop_ || ::poll(&in, 1, 0) > 0) break;
                if (SSL_write(ssl, data.data(), kChunk) <= 0) break;
            }
        }
        SSL_free(ssl);
        ::close(fd);
        ERR_clear_error();
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> streams_;  // touched by the accepting thread only
};

StreamingServer& Server() {
    static StreamingServer server;
    return server;
}

// The socket with the plug-in, reading with RecvBuffer (one TLS read per call).
void BM_TlsReceive_SocketRecvBuffer(benchmark::State& state) {
    vrel::RegisterOpenSSLPlugin();
    vrel::TTCPBlockSocket sock;
    sock.ConnectionTimeout = 10000;
    sock.Connect("127.0.0.1", Server().Port());
    sock.SSLDoConnect();
    if (sock.LastError() != 0) {
        state.SkipWithError(("connect failed: " + sock.LastErrorDesc()).c_str());
        return;
    }
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        std::int64_t got = 0;
        while (got < kBytesPerIteration) {
            const int n = sock.RecvBuffer(buffer.data(), kChunk);
            if (n > 0) {
                got += n;
            } else if (sock.LastError() != 0 || !sock.CanRead(10000)) {
                // Nothing without an error: no whole record yet, wait for more.
                state.SkipWithError("receive failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}
BENCHMARK(BM_TlsReceive_SocketRecvBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The socket with the plug-in, reading exact byte counts (RecvBufferEx,
// which takes what is waiting packet by packet, as the protocol clients do).
void BM_TlsReceive_SocketRecvBufferEx(benchmark::State& state) {
    vrel::RegisterOpenSSLPlugin();
    vrel::TTCPBlockSocket sock;
    sock.ConnectionTimeout = 10000;
    sock.Connect("127.0.0.1", Server().Port());
    sock.SSLDoConnect();
    if (sock.LastError() != 0) {
        state.SkipWithError(("connect failed: " + sock.LastErrorDesc()).c_str());
        return;
    }
    std::vector<char> buffer(kBytesPerIteration);
    for (auto _ : state) {
        const int n = sock.RecvBufferEx(buffer.data(), static_cast<int>(kBytesPerIteration), 10000);
        if (n != kBytesPerIteration) {
            state.SkipWithError("short receive");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
}
BENCHMARK(BM_TlsReceive_SocketRecvBufferEx)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: a plain socket and SSL_read of the linked library.
void BM_TlsReceive_BareSslRead(benchmark::State& state) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(Server().Port())));
    SSL* ssl = SSL_new(ctx);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !SSL_set_fd(ssl, fd) ||
        SSL_connect(ssl) != 1) {
        state.SkipWithError("connect failed");
    } else {
        std::vector<char> buffer(kChunk);
        for (auto _ : state) {
            std::int64_t got = 0;
            while (got < kBytesPerIteration) {
                const int n = SSL_read(ssl, buffer.data(), kChunk);
                if (n <= 0) {
                    state.SkipWithError("receive failed");
                    break;
                }
                got += n;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
        state.SetBytesProcessed(state.iterations() * kBytesPerIteration);
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TlsReceive_BareSslRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three readers side by side in one run: each iteration reads the same
// amount through a bare SSL_read loop, the socket's RecvBuffer and the
// socket's RecvBufferEx, each on a connection of its own. The counters are
// the socket's throughput as a fraction of the bare loop's (1.0 = as fast).
class BareTlsReader {
public:
    BareTlsReader() : ctx_(SSL_CTX_new(TLS_client_method())), fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(Server().Port())));
        ssl_ = SSL_new(ctx_);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SSL_set_fd(ssl_, fd_) == 1 &&
              SSL_connect(ssl_) == 1;
    }
    ~BareTlsReader() {
        SSL_free(ssl_);
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    bool Ok() const { return ok_; }
    // Time taken to read `bytes`; wall < 0 on failure.
    Timing Read(std::int64_t bytes, std::vector<char>& buffer) {
        const Stopwatch watch;
        std::int64_t got = 0;
        while (got < bytes) {
            const int n = SSL_read(ssl_, buffer.data(), kChunk);
            if (n <= 0) return {-1, 0};
            got += n;
        }
        return watch.Elapsed();
    }

private:
    SSL_CTX* ctx_;
    int fd_;
    SSL* ssl_ = nullptr;
    bool ok_ = false;
};

class SocketTlsReader {
public:
    SocketTlsReader() {
        sock_.ConnectionTimeout = 10000;
        sock_.Connect("127.0.0.1", Server().Port());
        sock_.SSLDoConnect();
    }
    bool Ok() const { return sock_.LastError() == 0; }
    Timing ReadWithRecvBuffer(std::int64_t bytes, std::vector<char>& buffer) {
        const Stopwatch watch;
        std::int64_t got = 0;
        while (got < bytes) {
            const int n = sock_.RecvBuffer(buffer.data(), kChunk);
            if (n > 0)
                got += n;
            else if (sock_.LastError() != 0 || !sock_.CanRead(10000))
                return {-1, 0};
        }
        return watch.Elapsed();
    }
    Timing ReadWithRecvBufferEx(std::int64_t bytes, std::vector<char>& buffer) {
        const Stopwatch watch;
        std::int64_t got = 0;
        while (got < bytes) {
            const int n = sock_.RecvBufferEx(buffer.data(), kChunk, 10000);
            if (sock_.LastError() != 0) return {-1, 0};
            got += n;
        }
        return watch.Elapsed();
    }

private:
    vrel::TTCPBlockSocket sock_{&vrel::SSLClassOf<vrel::TSSLOpenSSL>};
};

void BM_TlsReceive_Ratio(benchmark::State& state) {
    constexpr std::int64_t kBytes = 32 * 1024 * 1024;
    BareTlsReader bare;
    SocketTlsReader plain;
    SocketTlsReader exact;
    if (!bare.Ok() || !plain.Ok() || !exact.Ok()) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<char> buffer(kChunk);
    Timing sum[3] = {{0, 0}, {0, 0}, {0, 0}};  // bare, RecvBuffer, RecvBufferEx
    int turn = 0;
    for (auto _ : state) {
        // The order rotates, so that no reader always comes first.
        for (int k = 0; k < 3; ++k) {
            const int reader = (turn + k) % 3;
            const Timing t = reader == 0   ? bare.Read(kBytes, buffer)
                             : reader == 1 ? plain.ReadWithRecvBuffer(kBytes, buffer)
                                           : exact.ReadWithRecvBufferEx(kBytes, buffer);
            if (t.wall < 0) {
                state.SkipWithError("receive failed");
                return;
            }
            sum[reader].wall += t.wall;
            sum[reader].cpu += t.cpu;
        }
        ++turn;
    }
    state.counters["ratio_RecvBuffer"] = sum[0].wall / sum[1].wall;
    state.counters["ratio_RecvBufferEx"] = sum[0].wall / sum[2].wall;
    state.counters["cpu_ratio_RecvBuffer"] = sum[0].cpu / sum[1].cpu;
    state.counters["cpu_ratio_RecvBufferEx"] = sum[0].cpu / sum[2].cpu;
}
BENCHMARK(BM_TlsReceive_Ratio)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
