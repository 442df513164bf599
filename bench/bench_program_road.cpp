// The e-mail program as shipped, against an out-of-process mail server:
// tools/run-demo-program.sh makes a demo folder in a temporary folder (the
// program ZorvNFeEmail of this build beside its settings file, with the audit
// copy on, and the demo business database of COUNT ordinary invoices plus
// one of each special case, written by this build's make-demo-invoices, a
// DANFE printed for each) and runs the program against the mail tests'
// aiosmtpd server, which stores every message. Nothing is configured or
// built there, so the benchmark runs from any build, a read-only one
// included. The program's rate is taken from the
// server's side: the messages stored, and the invoices booked as sent, over
// the time from the first stored message to the last (the program's start
// and its wait for the first work tick are left out; the first message's own
// work is too, which favours neither side much at 200 invoices).
//
// The program's CPU time (user and system, read by the script before it
// stops the program; its start-up and idle ticks included, which counts
// against it) is given per message stored.
//
// Beside it, Python's smtplib sends the same stored messages, bytes and
// envelopes unchanged, to a fresh aiosmtpd server that stores every message
// as the program's does (a server that only counted would do less work for
// smtplib than for the program), over the connections the program opened (an invoice's customer and audit copies over one, as the
// program sends them; bench/smtplib_send.py --stored). Every iteration runs both, the order
// alternating; the summary gives the medians of both rates and their ratio.
//
//   bench_program_road [--benchmark_...]   VREL_DEMO_COUNT sets COUNT (200)
//
// The demo folder lives in the system's temporary folder (TMPDIR moves it):
// on a RAM file system the program's file syncs would cost nothing, so put
// it on the disk the program would use.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/SmtpBenchServer.h"
#include "tests/TempFiles.h"

namespace {

namespace fs = std::filesystem;

int DemoCount() {
    const char* text = std::getenv("VREL_DEMO_COUNT");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 200;
}

// The demo folder, in a temporary folder of its own for the whole run.
const fs::path& DemoFolder() {
    static const vrel::test::TempDir scratch;
    static const fs::path demo = scratch / "demo";
    return demo;
}

// A file's modification time in seconds, with its nanoseconds.
double ModifiedAt(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

struct ProgramRun {
    int messages = 0;
    int invoicesSent = 0;
    double seconds = 0;  // first stored message to the last
    double cpuSeconds = 0;  // the program's, start to stop
    std::string error;
};

// One run of the demo; what the server stored and the database booked.
ProgramRun RunProgram() {
    ProgramRun run;
    const fs::path log = DemoFolder().parent_path() / "run-demo-program.log";
    const std::string command =
        "bash " + vrel::bench::ShellWord((vrel::bench::BenchSourceDir() / "tools/run-demo-program.sh").string()) +
        " " + vrel::bench::ShellWord(ZORVNFEEMAIL_PATH) + " " + vrel::bench::ShellWord(VREL_DEMO_INVOICES_TOOL) +
        " " + vrel::bench::ShellWord(DemoFolder().string()) + " " + std::to_string(DemoCount()) + " >" +
        vrel::bench::ShellWord(log.string()) + " 2>&1 </dev/null";
    if (std::system(command.c_str()) != 0) {
        run.error = "tools/run-demo-program.sh failed: " + vrel::test::ReadFile(log);
        return run;
    }
    std::vector<double> stored;
    for (const auto& entry : fs::directory_iterator(DemoFolder() / "mail"))
        if (entry.path().extension() == ".json") stored.push_back(ModifiedAt(entry.path()));
    std::sort(stored.begin(), stored.end());
    run.messages = static_cast<int>(stored.size());
    if (run.messages < 2) {
        run.error = "the server stored fewer than two messages";
        return run;
    }
    run.seconds = stored.back() - stored.front();
    run.cpuSeconds = std::atof(vrel::test::ReadFile(DemoFolder() / "program-cpu.txt").c_str());
    run.invoicesSent = std::atoi(
        vrel::bench::FirstLineOf(std::string(vrel::bench::kSystemPython) +
                  " -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute(\"select count(*) from "
                  "dadosnotanfe where femail = 2\").fetchone()[0])' " +
                  vrel::bench::ShellWord((DemoFolder() / "negocio.db").string()))
            .c_str());
    return run;
}

// The time smtplib takes to send the demo's stored messages again to a
// fresh server storing them; zero when it failed or the server missed one.
vrel::bench::Timing RunSmtplib(int messages) {
    const vrel::bench::SmtpBenchServer server(vrel::bench::SmtpBenchMessages::Store);
    const vrel::bench::Timing timing =
        vrel::bench::SmtplibTiming("--stored " + server.Port() + " " + std::to_string(messages) + " " +
                                   vrel::bench::ShellWord((DemoFolder() / "mail").string()));
    return timing.wall > 0 && server.Stored() == messages ? timing : vrel::bench::Timing{};
}

vrel::bench::Repetitions g_programMessagesPerSecond;
vrel::bench::Repetitions g_programInvoicesPerSecond;
vrel::bench::Repetitions g_smtplibMessagesPerSecond;
vrel::bench::Repetitions g_programCpuMsPerMessage;
vrel::bench::Repetitions g_smtplibCpuMsPerMessage;

// The demo's messages are stored by the program's run, so smtplib's first
// turn needs one program run before it; after that the order alternates.
void BM_ProgramAndSmtplib_Alternating(benchmark::State& state) {
    ProgramRun last = RunProgram();
    if (!last.error.empty()) return state.SkipWithError(last.error.c_str());
    bool programFirst = false;
    for (auto _ : state) {
        const auto [program, smtplib] = vrel::bench::InTurn(
            programFirst, [] { return RunProgram(); }, [&] { return RunSmtplib(last.messages); });
        if (!program.error.empty()) {
            state.SkipWithError(program.error.c_str());
            break;
        }
        if (smtplib.wall <= 0) {
            state.SkipWithError("smtplib run failed or the server missed a message");
            break;
        }
        g_programMessagesPerSecond.Add((program.messages - 1) / program.seconds);
        g_programInvoicesPerSecond.Add(program.invoicesSent / program.seconds);
        g_smtplibMessagesPerSecond.Add(last.messages / smtplib.wall);
        if (program.cpuSeconds > 0) g_programCpuMsPerMessage.Add(program.cpuSeconds * 1000 / program.messages);
        g_smtplibCpuMsPerMessage.Add(smtplib.cpu * 1000 / last.messages);
        state.SetIterationTime(program.seconds + smtplib.wall);
        last = program;
    }
    state.counters["program_msgs/s"] = g_programMessagesPerSecond.Median();
    state.counters["program_invoices/s"] = g_programInvoicesPerSecond.Median();
    state.counters["smtplib_msgs/s"] = g_smtplibMessagesPerSecond.Median();
}
BENCHMARK(BM_ProgramAndSmtplib_Alternating)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (!g_programMessagesPerSecond.Empty() && !g_smtplibMessagesPerSecond.Empty())
        std::printf(
            "program: %.1f invoices/s, %.1f messages/s, %.2f ms CPU per message; smtplib: %.1f messages/s, %.2f ms "
            "CPU per message; smtplib / program messages per second: %.2f (%s, %d invoices, load %s)\n",
            g_programInvoicesPerSecond.Median(), g_programMessagesPerSecond.Median(),
            g_programCpuMsPerMessage.Median(), g_smtplibMessagesPerSecond.Median(),
            g_smtplibCpuMsPerMessage.Median(),
            g_smtplibMessagesPerSecond.Median() / g_programMessagesPerSecond.Median(),
            g_programMessagesPerSecond.Describe("run").c_str(), DemoCount(), vrel::bench::LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
