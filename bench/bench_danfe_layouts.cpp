// The other document layouts against the portrait DANFE in the same run:
// the landscape DANFE of sample 01 (cpu_x_portrait: its CPU time over the
// portrait's) and of 990 items (cpu_x_41_items over the landscape's 41), the
// simplified DANFE of a 41-item invoice, and the event (the correction
// letter of sample 12) and number-voiding documents. PDFs go to tmpfs. The
// process runs with the program's allocator setting (KeepFreedMemoryForReuse).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/MemoryTuning.h"
#include "bench/BenchSupport.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "danfe/frlDANFeEventoRL.h"
#include "danfe/frmNFeDAInutRL.h"
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "tests/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using vrel::bench::Timing;

// Filled by the portrait benchmark and read by the landscape one, so the ratio compares runs of
// one process. It stays empty when a filter leaves the portrait benchmark out, and the counter is
// then omitted.
vrel::bench::TimingRepetitions g_retrato;
vrel::bench::TimingRepetitions g_paisagem41;

// The error_code overload makes a failed check of /dev/shm count as "not a directory" instead of
// throwing, so such systems fall back to the ordinary temporary folder.
fs::path MemoryFolder() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// With itens at 0 the document keeps the items it was read with. A positive count rebuilds the
// list by cycling through the original items: with 41 originals and itens = 990, i = 41 copies
// item 0 again and i = 989 copies item 5 (989 % 41).
std::unique_ptr<vrel::TNFe> Ler(const std::string& xml, int itens = 0) {
    auto nfe = std::make_unique<vrel::TNFe>();
    vrel::TNFeR reader(nfe.get());
    reader.Leitor().SetArquivo(xml);
    reader.LerXml();
    if (itens > 0) {
        // The copy has to be taken before Det.Clear(), since the loop below reads its source items
        // from it.
        auto base = std::make_unique<vrel::TNFe>();
        base->Assign(*nfe);
        nfe->Det.Clear();
        for (int i = 0; i < itens; ++i) {
            vrel::TDetCollectionItem* d = nfe->Det.New();
            d->Assign(base->Det[i % base->Det.Count()]);
            // Gives repeated items distinct codes of equal length, from C10000 up to C10989 for
            // 990 items.
            d->Prod.cProd = "C" + std::to_string(10000 + i);
        }
    }
    return nfe;
}

// Pairs the component with its own output folder. pasta is declared before danfe, so it is built
// first and outlives the component that writes into it.
struct Impressora {
    explicit Impressora(vrel::TvogTipoImpressao tipo) : pasta(MemoryFolder()) {
        danfe.SetMargemSuperior(7);
        danfe.SetMargemInferior(7);
        danfe.SetMargemEsquerda(5);
        danfe.SetMargemDireita(5);
        danfe.MostraPreview = false;
        danfe.MostraStatus = false;
        danfe.SetPathPDF(pasta.path().string());
        danfe.SetTipoDANFE(tipo);
    }
    vrel::test::TempDir pasta;
    vrel::TVrelNFeDANFeRL danfe;
};

// Times the whole loop with one stopwatch and returns the mean per iteration, scaled by 1000: a
// total of 0.5 over 10 iterations gives 50. The caller's set-up is finished before this is called,
// so it is not counted.
Timing Medir(benchmark::State& state, const std::function<void()>& uma) {
    const vrel::bench::Stopwatch watch;
    for (auto _ : state) uma();
    const Timing total = watch.Elapsed();
    // The lower bound of 1 keeps the divisions below defined if no iteration ran.
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    return {total.wall * 1000 / n, total.cpu * 1000 / n};
}

void BM_Retrato_Sample01(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    Impressora p(vrel::tiRetrato);
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so each timing is added together with the iterations behind it.
    g_retrato.Add(Medir(state, [&] { p.danfe.ImprimirDANFEPDF(nfe.get()); }), state.iterations());
}

void BM_Paisagem_Sample01_Items(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    const int itens = static_cast<int>(state.range(0));
    // For 41 the sample's own items are used as read; only the larger count goes through the
    // rebuilding in Ler.
    auto nfe = Ler(xml, itens == 41 ? 0 : itens);
    Impressora p(vrel::tiPaisagem);
    const Timing ms = Medir(state, [&] { p.danfe.ImprimirDANFEPDF(nfe.get()); });
    // The 41-item run is both a result and the base for the larger one. For example, 12 ms of CPU
    // against a portrait median of 10 gives cpu_x_portrait = 1.2.
    if (itens == 41) {
        g_paisagem41.Add(ms, state.iterations());
        if (!g_retrato.Empty()) state.counters["cpu_x_portrait"] = ms.cpu / g_retrato.Median().cpu;
    } else if (!g_paisagem41.Empty()) {
        state.counters["cpu_x_41_items"] = ms.cpu / g_paisagem41.Median().cpu;
    }
}

void BM_Simplificado_41Items(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    Impressora p(vrel::tiSimplificado);
    Medir(state, [&] { p.danfe.ImprimirDANFEPDF(nfe.get()); });
}

void BM_Evento_CCe(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("12_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    vrel::TEventoNFe eventos;
    eventos.LerXMLFromString(xml);
    // Evento[0] is used below, so an empty list must end the benchmark here.
    if (eventos.Evento.Count() == 0) return state.SkipWithError("event sample not read");
    Impressora p(vrel::tiRetrato);
    const std::string arquivo = (p.pasta.path() / "evento.pdf").string();
    Medir(state, [&] { vrel::TfrlDANFeEventoRLRetrato::SalvarPDF(p.danfe, eventos.Evento[0], arquivo, nullptr); });
}

void BM_Inutilizacao(benchmark::State& state) {
    vrel::TinutNFe inut;
    inut.RetInutNFe.cUF = 35;
    inut.RetInutNFe.ano = 25;
    inut.RetInutNFe.Modelo = 55;
    inut.RetInutNFe.Serie = 1;
    inut.RetInutNFe.nNFIni = 5;
    inut.RetInutNFe.nNFFin = 9;
    inut.RetInutNFe.cStat = 102;
    inut.RetInutNFe.xMotivo = "Inutilizacao de numero homologado";
    inut.RetInutNFe.xJust = "Numeracao pulada por falha no sistema emissor";
    inut.RetInutNFe.nProt = "135250000987654";
    Impressora p(vrel::tiRetrato);
    const std::string arquivo = (p.pasta.path() / "inut.pdf").string();
    Medir(state, [&] { vrel::TfrmNFeDAInutRLRetrato::SalvarPDF(p.danfe, inut, arquivo, nullptr); });
}

}  // namespace

BENCHMARK(BM_Retrato_Sample01)->Unit(benchmark::kMillisecond);
// Order matters: the portrait benchmark is registered above and 41 comes before 990, so each base
// is already recorded when its ratio is computed.
BENCHMARK(BM_Paisagem_Sample01_Items)->Arg(41)->Arg(990)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplificado_41Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Evento_CCe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inutilizacao)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    // Must come before the benchmarks run, so that all of them are measured under the same
    // allocator setting.
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
