// Sending mail over loop-back: the mail component next to Python's smtplib,
// both sending the same 200 messages (a 100 KB NF-e XML and a 300 KB binary
// attachment each, one connection per message) to the same aiosmtpd server
// in the same run. Each benchmark iteration is the whole batch. The compared
// entry runs both batches in every iteration, the order alternating; the
// ratio smtplib / component of its batches is printed at the end (above 1:
// the component is faster), for the wall clock and for the CPU each side
// spends in its own process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/SmtpBenchServer.h"
#include "net/VrelMail.h"

namespace {

constexpr int kMessages = 200;

using Fixture = vrel::bench::SmtpBenchServer;

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Wall and CPU seconds of every batch of the compared entry: the summary uses the medians.
vrel::bench::TimingRepetitions g_componentSeconds;
vrel::bench::TimingRepetitions g_smtplibSeconds;

// One batch of the component; zero when the server did not receive every message.
vrel::bench::Timing ComponentBatch(vrel::TVrelMail& mail) {
    Fixture& f = Shared();
    const int before = f.Received();
    const vrel::bench::Stopwatch watch(vrel::bench::CpuOf::Process);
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
    const vrel::bench::Timing timing = watch.Elapsed();
    return f.Received() - before == kMessages ? timing : vrel::bench::Timing{};
}

// One batch of smtplib; zero when it failed or the server missed a message.
vrel::bench::Timing SmtplibBatch() {
    Fixture& f = Shared();
    const int before = f.Received();
    const vrel::bench::Timing timing = vrel::bench::SmtplibTiming(f.Port() + " " + std::to_string(kMessages) + " " +
                                                                  f.Xml().string() + " " + f.Binary().string());
    return timing.wall > 0 && f.Received() - before == kMessages ? timing : vrel::bench::Timing{};
}

void BM_VrelMail_200Messages(benchmark::State& state) {
    vrel::TVrelMail mail;
    for (auto _ : state) {
        const double seconds = ComponentBatch(mail).wall;
        if (seconds <= 0) {
            state.SkipWithError("the server did not receive every message");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Smtplib_200Messages(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = SmtplibBatch().wall;
        if (seconds <= 0) {
            state.SkipWithError("smtplib run failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

// Both batches in every iteration, the component first in odd iterations and
// smtplib first in even ones; the time reported is the pair's.
void BM_Compared_Alternating(benchmark::State& state) {
    vrel::TVrelMail mail;
    bool componentFirst = true;
    for (auto _ : state) {
        const auto [component, smtplib] = vrel::bench::InTurn(
            componentFirst, [&] { return ComponentBatch(mail); }, SmtplibBatch);
        if (component.wall <= 0 || smtplib.wall <= 0) {
            state.SkipWithError("a batch failed or the server missed a message");
            break;
        }
        g_componentSeconds.Add(component);
        g_smtplibSeconds.Add(smtplib);
        state.SetIterationTime(component.wall + smtplib.wall);
    }
}

BENCHMARK(BM_VrelMail_200Messages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smtplib_200Messages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compared_Alternating)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const vrel::bench::Timing component = g_componentSeconds.Median(), smtplib = g_smtplibSeconds.Median();
    if (component.wall > 0 && smtplib.wall > 0 && component.cpu > 0)
        std::printf(
            "smtplib / TVrelMail ratio (batches of %d messages, alternating, %s): wall %.2f, CPU %.2f "
            "(%.2f against %.2f ms CPU per message; load %s)\n",
            kMessages, g_componentSeconds.wall.Describe("batch").c_str(), smtplib.wall / component.wall,
            smtplib.cpu / component.cpu, component.cpu * 1000 / kMessages, smtplib.cpu * 1000 / kMessages,
            vrel::bench::LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
