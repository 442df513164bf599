// The program's send routine over loop-back: SendMailMessage of one invoice
// (sample 03's XML, no PDF: the component builds and sends the message; the
// collection keeps the invoice loaded from that file, as the e-mail command
// leaves it) 200 times to the mail tests' aiosmtpd server, a process of its
// own that counts and discards each message; next to Python's smtplib
// sending the same XML to the same server, one connection per message. The
// compared entry runs both batches in every iteration, the order alternating,
// so that neither side always runs on a warmer machine; the ratio smtplib /
// SendMailMessage of those batches is printed at the end (above 1: the
// routine is faster), for the wall clock and for the CPU each side spends in
// its own process (smtplib's loop only).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/SendMailMessage.h"
#include "bench/BenchSupport.h"
#include "bench/SmtpBenchServer.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace {

constexpr int kMessages = 200;

vrel::bench::SmtpBenchServer& Server() {
    static vrel::bench::SmtpBenchServer server;
    return server;
}

std::string InvoiceFile() {
    return std::string(VREL_SHARED_DIR) + "/samples/03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
}

// Wall and CPU seconds of every batch of the compared entry: the summary uses the medians.
vrel::bench::TimingRepetitions g_routineSeconds;
vrel::bench::TimingRepetitions g_smtplibSeconds;

// One batch of the routine; zero when the server did not receive every message.
// `parseEach` empties the collection before each send, so each message
// includes the one parse of its invoice (the e-mail command's share).
vrel::bench::Timing RoutineBatch(vrel::TVrelNFe& nfe, vrel::TVrelMail& mail, bool parseEach) {
    auto& server = Server();
    static const vrel::TStringList body{"Prezado cliente,", "segue a NF-e em anexo."};
    const vrel::TSmtpAccount account{.server = "127.0.0.1", .port = server.Port(), .sender = "nfe@empresa.test"};
    const int before = server.Received();
    const vrel::bench::Stopwatch watch(vrel::bench::CpuOf::Process);
    for (int n = 0; n < kMessages; ++n) {
        if (parseEach) nfe.NotasFiscais().Clear();
        vrel::SendMailMessage(nfe, mail, account, "cliente@x.test", "NF-e " + std::to_string(n), InvoiceFile(), "", "",
                              &body);
    }
    const vrel::bench::Timing timing = watch.Elapsed();
    return server.Received() - before == kMessages ? timing : vrel::bench::Timing{};
}

// One batch of smtplib; zero when it failed or the server missed a message.
vrel::bench::Timing SmtplibBatch() {
    auto& server = Server();
    const int before = server.Received();
    const vrel::bench::Timing timing =
        vrel::bench::SmtplibTiming(server.Port() + " " + std::to_string(kMessages) + " " + InvoiceFile());
    return timing.wall > 0 && server.Received() - before == kMessages ? timing : vrel::bench::Timing{};
}

void BM_SendMailMessage_200Invoices(benchmark::State& state) {
    if (!std::filesystem::exists(InvoiceFile())) {
        state.SkipWithError("the shared samples folder is absent");
        return;
    }
    const auto nfe = vrel::TVrelDFe::Criar<vrel::TVrelNFe>();
    vrel::TVrelMail mail;
    for (auto _ : state) {
        const double seconds = RoutineBatch(*nfe, mail, state.range(0) == 1).wall;
        if (seconds <= 0) {
            state.SkipWithError("the server did not receive every message");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Smtplib_200Invoices(benchmark::State& state) {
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

// Both batches in every iteration, the routine first in odd iterations and
// smtplib first in even ones; the time reported is the pair's.
void BM_Compared_Alternating(benchmark::State& state) {
    if (!std::filesystem::exists(InvoiceFile())) {
        state.SkipWithError("the shared samples folder is absent");
        return;
    }
    const auto nfe = vrel::TVrelDFe::Criar<vrel::TVrelNFe>();
    vrel::TVrelMail mail;
    bool routineFirst = true;
    for (auto _ : state) {
        const auto [routine, smtplib] = vrel::bench::InTurn(
            routineFirst, [&] { return RoutineBatch(*nfe, mail, false); }, SmtplibBatch);
        if (routine.wall <= 0 || smtplib.wall <= 0) {
            state.SkipWithError("a batch failed or the server missed a message");
            break;
        }
        g_routineSeconds.Add(routine);
        g_smtplibSeconds.Add(smtplib);
        state.SetIterationTime(routine.wall + smtplib.wall);
    }
}

BENCHMARK(BM_SendMailMessage_200Invoices)
    ->ArgName("parse")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smtplib_200Invoices)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compared_Alternating)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const vrel::bench::Timing routine = g_routineSeconds.Median(), smtplib = g_smtplibSeconds.Median();
    if (routine.wall > 0 && smtplib.wall > 0 && routine.cpu > 0)
        std::printf(
            "smtplib / SendMailMessage ratio (batches of %d messages, alternating, %s): wall %.2f, CPU %.2f "
            "(%.2f against %.2f ms CPU per message; load %s)\n",
            kMessages, g_routineSeconds.wall.Describe("batch").c_str(), smtplib.wall / routine.wall,
            smtplib.cpu / routine.cpu, routine.cpu * 1000 / kMessages, smtplib.cpu * 1000 / kMessages,
            vrel::bench::LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
