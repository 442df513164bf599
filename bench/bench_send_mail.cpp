// The program's send routine over loop-back: SendMailMessage of one invoice
// (sample 03's XML, no PDF: the component builds and sends the message; the
// collection keeps the invoice loaded from that file, as the e-mail command
// leaves it) 200 times to the benchmarks' SMTP sink, a thread that answers
// at once and discards the message, so that the server is not what is
// measured; next to Python's smtplib sending the same XML to the same sink,
// one connection per message, in the same run. The ratio smtplib /
// SendMailMessage is printed at the end (above 1: the routine is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/SendMailMessage.h"
#include "bench/BenchSupport.h"
#include "bench/SmtpBenchServer.h"
#include "bench/SmtpSinkServer.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace {

constexpr int kMessages = 200;

vrel::bench::SmtpSinkServer& Server() {
    static vrel::bench::SmtpSinkServer server;
    return server;
}

std::string InvoiceFile() {
    return std::string(VREL_SHARED_DIR) + "/samples/03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml";
}

// Seconds of every batch, of every repetition: the summary uses the medians.
vrel::bench::Repetitions g_routineSeconds;
vrel::bench::Repetitions g_smtplibSeconds;

void BM_SendMailMessage_200Invoices(benchmark::State& state) {
    if (!std::filesystem::exists(InvoiceFile())) {
        state.SkipWithError("the shared samples folder is absent");
        return;
    }
    auto& server = Server();
    // parse:1 empties the collection before each send, so each message
    // includes the one parse of its invoice (the e-mail command's share).
    const bool parseEach = state.range(0) == 1;
    const auto nfe = vrel::TVrelDFe::Criar<vrel::TVrelNFe>();
    vrel::TVrelMail mail;
    const vrel::TStringList body{"Prezado cliente,", "segue a NF-e em anexo."};
    const vrel::TSmtpAccount account{.server = "127.0.0.1", .port = server.Port(), .sender = "nfe@empresa.test"};
    for (auto _ : state) {
        const int before = server.Received();
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kMessages; ++n) {
            if (parseEach) nfe->NotasFiscais().Clear();
            vrel::SendMailMessage(*nfe, mail, account, "cliente@x.test", "NF-e " + std::to_string(n), InvoiceFile(),
                                  "", "", &body);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!parseEach) g_routineSeconds.Add(seconds);
        if (server.Received() - before != kMessages) state.SkipWithError("the server did not receive every message");
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Smtplib_200Invoices(benchmark::State& state) {
    auto& server = Server();
    const std::string args = server.Port() + " " + std::to_string(kMessages) + " " + InvoiceFile();
    for (auto _ : state) {
        const int before = server.Received();
        const double seconds = vrel::bench::SmtplibSeconds(args);
        if (seconds <= 0 || server.Received() - before != kMessages) {
            state.SkipWithError("smtplib run failed");
            break;
        }
        state.SetIterationTime(seconds);
        g_smtplibSeconds.Add(seconds);
    }
    state.counters["messages/s"] = benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SendMailMessage_200Invoices)
    ->ArgName("parse")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smtplib_200Invoices)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (g_routineSeconds.Median() > 0 && g_smtplibSeconds.Median() > 0)
        std::printf("smtplib / SendMailMessage time ratio (batches of %d messages, %s): %.2f\n", kMessages,
                    g_routineSeconds.Describe("batch").c_str(), g_smtplibSeconds.Median() / g_routineSeconds.Median());
    benchmark::Shutdown();
    return 0;
}
