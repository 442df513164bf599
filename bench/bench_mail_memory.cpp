// Peak memory of composing one e-mail with a 20 MB attachment through the
// mail component (AddAttachment from a file, then BuildMimeMess), side by
// side with the size of the encoded message it produces. Each run happens in
// a child process, whose peak resident size (getrusage) is read before and
// after composing, so earlier allocations of the benchmark do not hide the
// peak. Target: the peak growth stays within 3x the encoded message size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "net/VrelMail.h"

namespace {

using namespace vrel;

constexpr std::size_t kAttachmentSize = 20 * 1000 * 1000;

// Peak resident size of this process so far, in bytes.
std::int64_t PeakRss() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// A 20 MB file of pseudo-random bytes (a scanned PDF compresses no further),
// written once per run of the program.
const std::filesystem::path& AttachmentFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::temp_directory_path() / ("bench_mail_memory_" + std::to_string(::getpid()) + ".pdf");
        std::mt19937_64 gen(11);
        std::string bytes(kAttachmentSize, '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t v = gen();
            for (int k = 0; k < 8; ++k) bytes[i + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
        }
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }();
    return path;
}

struct Figures {
    std::int64_t peakGrowth = 0;  // bytes above the resident size before composing
    std::int64_t encoded = 0;     // bytes of the encoded message
};

// Composes the message in a child process and returns its figures.
Figures ComposeInChild(const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Figures f;
        {
            TVrelMail mail;
            mail.From = "nfe@empresa.test";
            mail.FromName = "Empresa";
            mail.Subject = "NF-e 1234";
            mail.AltBody().Add("Segue a NF-e em anexo.");
            mail.AddAddress("cliente@cliente.test");
            const std::int64_t before = PeakRss();
            mail.AddAttachment(file, "", adAttachment);
            mail.BuildMimeMess();
            f.peakGrowth = PeakRss() - before;
            f.encoded = mail.EncodedMessage().Size();
        }
        const bool ok = ::write(fds[1], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    Figures f;
    if (pid > 0 && ::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return f;
}

void BM_ComposeWith20MBAttachment(benchmark::State& state) {
    const std::string file = AttachmentFile().string();
    Figures worst;
    for (auto _ : state) {
        const Figures f = ComposeInChild(file);
        if (f.encoded == 0) {
            state.SkipWithError("the composing child failed");
            break;
        }
        if (f.peakGrowth > worst.peakGrowth) worst = f;
    }
    constexpr double kMB = 1024.0 * 1024.0;
    state.counters["attachment_MB"] = static_cast<double>(kAttachmentSize) / kMB;
    state.counters["encoded_MB"] = static_cast<double>(worst.encoded) / kMB;
    state.counters["peak_growth_MB"] = static_cast<double>(worst.peakGrowth) / kMB;
    state.counters["peak_over_encoded"] =
        worst.encoded > 0 ? static_cast<double>(worst.peakGrowth) / static_cast<double>(worst.encoded) : 0.0;
}
BENCHMARK(BM_ComposeWith20MBAttachment)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(AttachmentFile(), ignored);
    return 0;
}
