// Helpers shared by the benchmark programs: the source tree's root, the
// shared sample documents, wall-clock plus thread CPU timing, and the values
// of each repetition kept for the summaries' medians. Temporary
// folders and outside programs come from the tests' framework-free headers
// (tests/TempFiles.h, tests/ChildProcess.h).
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrel::bench {

inline std::filesystem::path BenchSourceDir() { return VREL_SOURCE_DIR; }

// A word for the shell, in single quotes.
inline std::string ShellWord(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The first line a shell command prints; empty when it prints none.
inline std::string FirstLineOf(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256] = {};
    const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (pipe) ::pclose(pipe);
    return read ? buffer : "";
}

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

// CPU seconds of the whole process (every thread of it).
inline double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User and system CPU seconds of this process (every thread of it), apart:
// the system part is the kernel's work for it (files written, page faults).
inline std::pair<double, double> ProcessUserSystemSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6,
            static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6};
}

// Minor page faults of this process so far (pages the kernel supplied or
// unshared on first touch).
inline long ProcessMinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The peak resident memory of the program this process runs, in kilobytes
// (VmHWM of /proc/self/status; 0 when it cannot be read). getrusage's
// ru_maxrss of a child started by fork and exec is at least what its parent
// held at the fork: it is the larger of the two images' peaks.
inline long PeakResidentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// User and system CPU seconds of the children that have ended and were
// waited for (std::system waits for its shell and what it ran).
inline double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Wall-clock seconds of a shell command and the CPU seconds of the
// processes it ran; a negative wall time when it failed.
inline std::pair<double, double> TimeCommand(const std::string& command) {
    const double cpu0 = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = std::system(command.c_str()) == 0;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {ok ? wall.count() : -1, ChildrenCpuSeconds() - cpu0};
}

// What a request added to a run of an outside client costs: the
// wall-clock and CPU seconds per added request, and the run's start-up
// (process start, libraries, certificates, the connection and its
// handshake) apart.
struct AddedRequestCost {
    bool ok = false;
    double wall = 0, cpu = 0;            // per added request
    double startWall = 0, startCpu = 0;  // a run of one request
};

// Runs `one` (a client making one request) and `many` (the same client
// making `requests` over one kept connection) and takes the difference per
// added request.
inline AddedRequestCost TimeAddedRequests(const std::string& one, const std::string& many, int requests) {
    const auto [wall1, cpu1] = TimeCommand(one);
    const auto [wallN, cpuN] = TimeCommand(many);
    AddedRequestCost cost;
    if (wall1 < 0 || wallN < 0) return cost;
    cost.ok = true;
    cost.wall = std::max(0.0, wallN - wall1) / (requests - 1);
    cost.cpu = (cpuN - cpu1) / (requests - 1);
    cost.startWall = wall1;
    cost.startCpu = cpu1;
    return cost;
}

// An outside client's cost per request, like for like with our calls in a
// warm process over a kept connection: each iteration runs the client
// making one request and making `requests` over one kept connection
// (`command(n)` makes n, e.g. curl given the URL n times), and takes the
// difference per added request: the wall-clock time as the manual time (the
// entry uses UseManualTime), the CPU of its processes in the counter cpu_ms.
// What a run costs besides (process start, libraries, certificates, the
// connection and its handshake) is in start_ms and start_cpu_ms.
template <typename Command>
void TimeRequestsOfCommand(benchmark::State& state, const Command& command, int requests) {
    const std::string one = command(1), many = command(requests);
    double cpu = 0, start = 0, startCpu = 0;
    for (auto _ : state) {
        const AddedRequestCost cost = TimeAddedRequests(one, many, requests);
        if (!cost.ok) {
            state.SkipWithError("the outside client failed");
            break;
        }
        state.SetIterationTime(cost.wall);
        cpu += cost.cpu;
        start += cost.startWall;
        startCpu += cost.startCpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["start_ms"] = benchmark::Counter(start * 1000, benchmark::Counter::kAvgIterations);
    state.counters["start_cpu_ms"] = benchmark::Counter(startCpu * 1000, benchmark::Counter::kAvgIterations);
}

// The 1-minute load average ("?" when unknown), printed beside a summary's
// figures: wall-clock figures include the time spent waiting for a CPU.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

// A console reporter that hands every measured repetition (runs with an
// error and the aggregates left out) to Measured, for a summary that the
// subclass prints in Finalize.
class RepetitionReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) Measured(r);
    }

protected:
    virtual void Measured(const Run& run) = 0;
};

// Runs the benchmarks the command line selects, reported on the console by
// `Reporter` (a ConsoleReporter that adds its summary in Finalize).
template <typename Reporter>
int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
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

// Whose CPU time a Stopwatch counts: the measuring thread's, or the whole
// process's (to set beside another program's process CPU).
enum class CpuOf { Thread, Process };

class Stopwatch {
public:
    explicit Stopwatch(CpuOf of = CpuOf::Thread) : of_(of), cpu_(Cpu()) {}
    Timing Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), Cpu() - cpu_};
    }

private:
    double Cpu() const { return of_ == CpuOf::Process ? ProcessCpuSeconds() : ThreadCpuSeconds(); }

    CpuOf of_;
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_;
};

// One measured value per repetition of a benchmark entry (the library runs
// every repetition of an entry before the next entry), so that summary
// lines and ratio counters use the median rather than the last repetition.
class Repetitions {
public:
    // A value measured over `iterations` iterations. The library also calls
    // an entry with fewer iterations while it finds how many to run; the
    // runs it keeps (every repetition) have the largest count, so values of
    // smaller counts are dropped. Values of entries with a fixed count, or
    // per batch, pass no count and are all kept.
    void Add(double value, std::int64_t iterations = 0) {
        if (iterations > iterations_) {
            values_.clear();
            iterations_ = iterations;
        }
        if (iterations == iterations_) values_.push_back(value);
    }
    // The median (the mean of the middle two for an even count); 0 when
    // nothing was recorded.
    double Median() const {
        if (values_.empty()) return 0;
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    std::size_t Count() const { return values_.size(); }
    bool Empty() const { return values_.empty(); }
    // "median of N repetitions" (or of the values named so), for the
    // summary lines.
    std::string Describe(std::string_view what = "repetition") const {
        const bool es = what.ends_with("ch") || what.ends_with("s");
        return "median of " + std::to_string(values_.size()) + " " + std::string(what) +
               (values_.size() == 1 ? "" : es ? "es" : "s");
    }

private:
    std::vector<double> values_;
    std::int64_t iterations_ = 0;
};

// Runs `a` and `b` once each, `a` first when `aFirst` is set, and flips it,
// so that a loop of calls alternates which side runs on the warmer machine.
// Returns the results of a and b, in that order.
template <typename A, typename B>
auto InTurn(bool& aFirst, A&& a, B&& b) {
    using Result = std::pair<decltype(a()), decltype(b())>;
    Result result;
    if (aFirst) {
        result.first = a();
        result.second = b();
    } else {
        result.second = b();
        result.first = a();
    }
    aFirst = !aFirst;
    return result;
}

// Wall-clock and CPU values per repetition.
struct TimingRepetitions {
    Repetitions wall, cpu;
    void Add(const Timing& t, std::int64_t iterations = 0) {
        wall.Add(t.wall, iterations);
        cpu.Add(t.cpu, iterations);
    }
    Timing Median() const { return {wall.Median(), cpu.Median()}; }
    bool Empty() const { return wall.Empty(); }
};

// The real time per iteration of each entry as a reporter receives its runs:
// the median of its repetitions, or the library's own median of them when
// only aggregates are reported (--benchmark_report_aggregates_only).
class RunTimes {
public:
    using Run = benchmark::BenchmarkReporter::Run;
    // `name`: the entry's name as the summary looks it up.
    void Add(const Run& run, const std::string& name) {
        if (run.error_occurred) return;
        if (run.run_type == Run::RT_Iteration) {
            repetitions_[name].Add(run.GetAdjustedRealTime());
        } else if (run.aggregate_name == "median") {
            library_[name] = {run.GetAdjustedRealTime(), static_cast<std::size_t>(run.repetitions)};
        }
    }
    // The median time, and how many repetitions it is the median of (0 when
    // the entry did not run).
    std::pair<double, std::size_t> Median(const std::string& name) const {
        if (const auto it = repetitions_.find(name); it != repetitions_.end())
            return {it->second.Median(), it->second.Count()};
        if (const auto it = library_.find(name); it != library_.end()) return it->second;
        return {0, 0};
    }

private:
    std::map<std::string, Repetitions> repetitions_;
    std::map<std::string, std::pair<double, std::size_t>> library_;
};

}  // namespace vrel::bench
