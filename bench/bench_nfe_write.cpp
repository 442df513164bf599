// Writing an NF-e from the in-memory model, and the read-write round trip.
//
// Documents: sample 01 of the shared folder (41 lines, about 100 KB) read
// into the model, and an invoice of 990 lines made from it by repeating its
// lines in the model with renumbered nItem. Each write starts from a fresh
// copy of the model (copied outside the timing), as a document is written
// the first time. The TXT form is measured on 41 and 200 lines. After the
// benchmarks the program prints documents per second and the time of the
// larger document over the 41-line one: the XML write and the round trip
// must grow linearly (990 lines at most 30 times 41 lines); the TXT ratio
// shows how the TXT form grows (linear growth gives about 5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/BenchSupport.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"

namespace {


// Sample 01 in the model, its lines repeated up to `lines` and renumbered.
std::unique_ptr<vrel::TNFe> Model(int lines) {
    auto nfe = std::make_unique<vrel::TNFe>();
    const std::string text = vrel::bench::ReadSample("01_");
    if (text.empty()) return nullptr;
    nfe->SetXMLString(text);
    const int original = nfe->Det.Count();
    for (int n = original; n < lines; ++n) nfe->Det.New()->Assign(*nfe->Det.Items(n % original));
    for (int n = 0; n < nfe->Det.Count(); ++n) nfe->Det.Items(n)->Prod.nItem = n + 1;
    return nfe;
}

// The document the round trip reads: the model of `lines` lines written once.
const std::string& Written(int lines) {
    static std::string texts[2];
    std::string& text = texts[lines == 41 ? 0 : 1];
    if (text.empty()) {
        auto nfe = Model(lines);
        if (!nfe) return text;
        vrel::TNFeW writer(nfe.get());
        writer.GerarXml();
        text = writer.Gerador().ArquivoFormatoXML;
    }
    return text;
}

// Mean seconds per document of each repetition; the summary uses the medians.
vrel::bench::Repetitions gWriteSeconds[2];
vrel::bench::Repetitions gRoundTripSeconds[2];
vrel::bench::Repetitions gTxtSeconds[2];

int Slot(int lines) { return lines == 41 ? 0 : 1; }

void UseFixedZone() {
    vrel::SharedTimeZoneConf().SetModoDeteccao(vrel::tzManual);
    vrel::SharedTimeZoneConf().SetTimeZoneStr("-03:00");
}

// Writes a fresh copy of the model of `lines` lines per iteration (the copy
// is not timed); txt asks for the TXT form beside the XML.
void WriteFromModel(benchmark::State& state, bool txt, vrel::bench::Repetitions* seconds) {
    const int lines = static_cast<int>(state.range(0));
    UseFixedZone();
    auto model = Model(lines);
    if (!model) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    std::size_t bytes = 0;
    double elapsed = 0;
    std::unique_ptr<vrel::TNFe> nfe;
    for (auto _ : state) {
        state.PauseTiming();
        nfe = std::make_unique<vrel::TNFe>();  // the previous copy is freed here, untimed
        nfe->Assign(*model);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        {
            vrel::TNFeW writer(nfe.get());
            writer.Opcoes().GerarTXTSimultaneamente = txt;
            writer.GerarXml();
            bytes = writer.Gerador().ArquivoFormatoXML.size();
            if (txt && writer.Gerador().ArquivoFormatoTXT.empty()) state.SkipWithError("no TXT written");
            benchmark::DoNotOptimize(bytes);
        }
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    seconds[Slot(lines)].Add(elapsed / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WriteNFe(benchmark::State& state) { WriteFromModel(state, false, gWriteSeconds); }
BENCHMARK(BM_WriteNFe)->Arg(41)->Arg(990)->Unit(benchmark::kMicrosecond);

void BM_WriteNFeWithTxt(benchmark::State& state) { WriteFromModel(state, true, gTxtSeconds); }
BENCHMARK(BM_WriteNFeWithTxt)->Arg(41)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ReadWriteNFe(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    UseFixedZone();
    const std::string& text = Written(lines);
    if (text.empty()) {
        state.SkipWithError("sample 01 is absent from the shared folder");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vrel::TNFe nfe;
        nfe.SetXMLString(text);
        vrel::TNFeW writer(&nfe);
        writer.GerarXml();
        if (nfe.Det.Count() != lines) state.SkipWithError("wrong number of lines");
        benchmark::DoNotOptimize(writer.Gerador().ArquivoFormatoXML.size());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    gRoundTripSeconds[Slot(lines)].Add(elapsed.count() / static_cast<double>(state.iterations()), state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadWriteNFe)->Arg(41)->Arg(990)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double write[2], roundTrip[2], txt[2];
    for (int slot = 0; slot < 2; ++slot) {
        write[slot] = gWriteSeconds[slot].Median();
        roundTrip[slot] = gRoundTripSeconds[slot].Median();
        txt[slot] = gTxtSeconds[slot].Median();
    }
    const std::string runs = gWriteSeconds[0].Describe();
    for (int slot = 0; slot < 2; ++slot) {
        const int lines = slot == 0 ? 41 : 990;
        if (write[slot] > 0)
            std::printf("%d lines: write %.1f us (%.0f documents/s; %s)\n", lines, write[slot] * 1e6,
                        1.0 / write[slot], gWriteSeconds[slot].Describe().c_str());
        if (roundTrip[slot] > 0)
            std::printf("%d lines: read and write %.1f us (%.0f documents/s; %s)\n", lines, roundTrip[slot] * 1e6,
                        1.0 / roundTrip[slot], gRoundTripSeconds[slot].Describe().c_str());
    }
    for (int slot = 0; slot < 2; ++slot)
        if (txt[slot] > 0)
            std::printf("%d lines: write with the TXT form %.1f ms (%s)\n", slot == 0 ? 41 : 200, txt[slot] * 1e3,
                        gTxtSeconds[slot].Describe().c_str());
    if (write[0] > 0 && write[1] > 0)
        std::printf("scaling: 990-line write / 41-line write = %.1f (target <= 30; %s)\n", write[1] / write[0],
                    runs.c_str());
    if (roundTrip[0] > 0 && roundTrip[1] > 0)
        std::printf("scaling: 990-line read and write / 41-line read and write = %.1f (target <= 30; %s)\n",
                    roundTrip[1] / roundTrip[0], gRoundTripSeconds[0].Describe().c_str());
    if (txt[0] > 0 && txt[1] > 0)
        std::printf("scaling: 200-line write with TXT / 41-line write with TXT = %.1f (linear: about 5; %s)\n",
                    txt[1] / txt[0], gTxtSeconds[0].Describe().c_str());
    return 0;
}
