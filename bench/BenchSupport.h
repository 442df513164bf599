// Helpers shared by the benchmark programs: the source tree's root, the
// shared sample documents, and wall-clock plus thread CPU timing. Temporary
// folders and outside programs come from the tests' framework-free headers
// (tests/TempFiles.h, tests/ChildProcess.h).
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace vrel::bench {

inline std::filesystem::path BenchSourceDir() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

// The bytes of the first sample document whose name starts with `prefix`;
// empty when the shared folder is absent, so that a benchmark can report
// the absence instead of failing.
inline std::string ReadSample(std::string_view prefix) {
    const std::filesystem::path dir = std::filesystem::path(VREL_SHARED_DIR) / "samples";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    return {};
}

inline double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock and CPU seconds of the measuring thread.
struct Timing {
    double wall = 0;
    double cpu = 0;
    Timing& operator+=(const Timing& o) {
        wall += o.wall;
        cpu += o.cpu;
        return *this;
    }
};

class Stopwatch {
public:
    Timing Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                ThreadCpuSeconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = ThreadCpuSeconds();
};

}  // namespace vrel::bench
