// Throughput of our codecs, digests and compression next to the reference
// routines of OpenSSL and zlib, on the same input in the same run. Each pair
// is named "<topic>/vrel/<size>" and "<topic>/<reference>/<size>"; after the
// runs a summary prints, for each pair, our speed divided by the reference's
// (above 1: ours is faster).
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() and SHA1() are the reference here

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelCompress.h"

namespace {

std::string RandomBytes(std::size_t n) {
    std::mt19937_64 gen(12345);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Invoice-like XML text, which compresses about as well as real documents.
std::string XmlText(std::size_t n) {
    std::mt19937 gen(7);
    std::string s;
    while (s.size() < n) {
        s += "<det nItem=\"" + std::to_string(gen() % 990 + 1) + "\"><prod><cProd>" + std::to_string(gen()) +
             "</cProd><xProd>PRODUTO " + std::to_string(gen() % 5000) + "</xProd><NCM>84713012</NCM><CFOP>5102"
             "</CFOP><vUnCom>" + std::to_string(gen() % 100000) + ".00</vUnCom></prod></det>\n";
    }
    s.resize(n);
    return s;
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A benchmark body: runs the operation once on its prepared input.
using Body = std::function<void()>;

void Run(benchmark::State& state, const Body& body, std::size_t bytes) {
    for (auto _ : state) body();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

struct Pair {
    std::string topic;
    std::string reference;
    std::size_t size;
};

std::vector<Pair>& Pairs() {
    static std::vector<Pair> pairs;
    return pairs;
}

void Register(const std::string& topic, const std::string& reference, std::size_t size, Body ours, Body theirs) {
    const std::string suffix = "/" + std::to_string(size);
    benchmark::RegisterBenchmark((topic + "/vrel" + suffix).c_str(),
                                 [ours, size](benchmark::State& s) { Run(s, ours, size); });
    benchmark::RegisterBenchmark((topic + "/" + reference + suffix).c_str(),
                                 [theirs, size](benchmark::State& s) { Run(s, theirs, size); });
    Pairs().push_back({topic, reference, size});
}

void RegisterAll() {
    for (std::size_t size : {std::size_t{4096}, std::size_t{1} << 20}) {
        auto data = std::make_shared<std::string>(RandomBytes(size));

        // Base64 encoding: our byte-string function against EVP_EncodeBlock
        // into a buffer allocated once.
        auto encodeBuffer = std::make_shared<std::vector<unsigned char>>((size + 2) / 3 * 4 + 1);
        Register(
            "base64_encode", "openssl_EVP_EncodeBlock", size,
            [data] { benchmark::DoNotOptimize(vrel::Base64Encode(*data)); },
            [data, encodeBuffer] {
                benchmark::DoNotOptimize(
                    EVP_EncodeBlock(encodeBuffer->data(), U(*data), static_cast<int>(data->size())));
                benchmark::ClobberMemory();
            });

        auto encoded = std::make_shared<std::string>(vrel::Base64Encode(*data));
        auto decodeBuffer = std::make_shared<std::vector<unsigned char>>(encoded->size() / 4 * 3 + 3);
        Register(
            "base64_decode", "openssl_EVP_DecodeBlock", encoded->size(),
            [encoded] { benchmark::DoNotOptimize(vrel::Base64Decode(*encoded)); },
            [encoded, decodeBuffer] {
                benchmark::DoNotOptimize(
                    EVP_DecodeBlock(decodeBuffer->data(), U(*encoded), static_cast<int>(encoded->size())));
                benchmark::ClobberMemory();
            });

        Register(
            "md5", "openssl_MD5", size, [data] { benchmark::DoNotOptimize(vrel::MD5Digest(*data)); },
            [data] {
                unsigned char digest[MD5_DIGEST_LENGTH];
                MD5(U(*data), data->size(), digest);
                benchmark::DoNotOptimize(digest);
                benchmark::ClobberMemory();
            });

        Register(
            "sha1", "openssl_SHA1", size, [data] { benchmark::DoNotOptimize(vrel::SHA1Digest(*data)); },
            [data] {
                unsigned char digest[SHA_DIGEST_LENGTH];
                SHA1(U(*data), data->size(), digest);
                benchmark::DoNotOptimize(digest);
                benchmark::ClobberMemory();
            });

        // The portable SHA-1, which machines without SHA instructions run.
        // Fair only against OpenSSL without them too: run with
        // OPENSSL_ia32cap=":~0x20000000" to switch off its SHA road.
        Register(
            "sha1_portable", "openssl_SHA1", size,
            [data] { benchmark::DoNotOptimize(vrel::detail::SHA1DigestPortable(*data)); },
            [data] {
                unsigned char digest[SHA_DIGEST_LENGTH];
                SHA1(U(*data), data->size(), digest);
                benchmark::DoNotOptimize(digest);
                benchmark::ClobberMemory();
            });
    }

    for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
        auto xml = std::make_shared<std::string>(XmlText(size));
        // Deflate: a gzip member through our stream loops against zlib's
        // one-shot compress2 at the same (default) level.
        auto zbuffer = std::make_shared<std::vector<Bytef>>(compressBound(static_cast<uLong>(size)));
        Register(
            "deflate", "zlib_compress2", size, [xml] { benchmark::DoNotOptimize(vrel::GzipBytes(*xml)); },
            [xml, zbuffer] {
                uLongf len = static_cast<uLongf>(zbuffer->size());
                compress2(zbuffer->data(), &len, U(*xml), static_cast<uLong>(xml->size()), Z_DEFAULT_COMPRESSION);
                benchmark::DoNotOptimize(len);
                benchmark::ClobberMemory();
            });

        // Inflate: gzip and zlib-format data through our loops against
        // zlib's one-shot uncompress of the same data in zlib format.
        auto gz = std::make_shared<std::string>(vrel::GzipBytes(*xml));
        uLongf zlen = static_cast<uLongf>(zbuffer->size());
        compress2(zbuffer->data(), &zlen, U(*xml), static_cast<uLong>(xml->size()), Z_DEFAULT_COMPRESSION);
        auto zdata = std::make_shared<std::string>(reinterpret_cast<const char*>(zbuffer->data()), zlen);
        auto plain = std::make_shared<std::vector<Bytef>>(size);
        auto uncompressRef = [zdata, plain] {
            uLongf len = static_cast<uLongf>(plain->size());
            uncompress(plain->data(), &len, U(*zdata), static_cast<uLong>(zdata->size()));
            benchmark::DoNotOptimize(len);
            benchmark::ClobberMemory();
        };
        Register(
            "inflate_gzip", "zlib_uncompress", size, [gz] { benchmark::DoNotOptimize(vrel::UnzipBytes(*gz)); },
            uncompressRef);
        Register(
            "inflate_zlib", "zlib_uncompress", size, [zdata] { benchmark::DoNotOptimize(vrel::UnzipBytes(*zdata)); },
            uncompressRef);
    }
}

// Console output as usual, and the real time per iteration of every run kept
// for the summary: the medians of the repetitions, also when only the
// aggregates are reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) times_.Add(run, run.run_name.str());
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::printf("\nSpeed of ours relative to the reference (above 1.00: ours is faster; medians)\n");
        for (const auto& pair : Pairs()) {
            const std::string suffix = "/" + std::to_string(pair.size);
            const auto [ours, runs] = times_.Median(pair.topic + "/vrel" + suffix);
            const auto [theirs, theirRuns] = times_.Median(pair.topic + "/" + pair.reference + suffix);
            if (ours <= 0 || theirs <= 0) continue;
            std::printf("ratio %-14s %-26s %8zu bytes: %5.2fx (median of %zu repetitions)\n", pair.topic.c_str(),
                        pair.reference.c_str(), pair.size, theirs / ours, runs);
        }
    }

private:
    vrel::bench::RunTimes times_;
};

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
