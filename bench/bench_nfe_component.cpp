// Invoice collection: loading sample 01 (41 items) from a file into a
// cleared collection beside TNFe::SetXMLString of the same bytes and
// libxml2's xmlReadMemory of them, and a file of 50 processed invoices
// (sample 01 repeated) beside one invoice, which shows whether splitting
// grows with the text left to split. After the benchmarks the program prints
// the file load over SetXMLString, from the medians of the repetitions
// (target <= 1.5). The allocator is set as the program sets it at start-up
// (KeepFreedMemoryForReuse): with the C library's defaults each load paid
// page faults on memory the heap had handed back after the one before, and
// the ratio measured that more than the load.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "app/MemoryTuning.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_model/vogNFe.h"

namespace {

using vrel::TVrelDFe;
using vrel::TVrelNFe;

struct ArquivoTemporario {
    std::string nome;
    explicit ArquivoTemporario(const std::string& bytes) {
        nome = (std::filesystem::temp_directory_path() /
                ("vrel-bench-nfe-" + std::to_string(::getpid()) + "-" + std::to_string(bytes.size()) + ".xml"))
                   .string();
        std::ofstream(nome, std::ios::binary) << bytes;
    }
    ~ArquivoTemporario() { std::remove(nome.c_str()); }
};

// Iterations and time per iteration of each run of the two compared
// benchmarks: the runs with the most iterations are the repetitions (the
// others are the library's trial runs), whose median the summary prints.
struct TRun {
    std::int64_t iterations;
    double seconds;
};
std::vector<TRun> gLoadSeconds;
std::vector<TRun> gSetXmlSeconds;

std::vector<double> Repetitions(const std::vector<TRun>& runs) {
    std::int64_t most = 0;
    for (const TRun& run : runs) most = std::max(most, run.iterations);
    std::vector<double> values;
    for (const TRun& run : runs)
        if (run.iterations == most) values.push_back(run.seconds);
    return values;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Carregar(benchmark::State& state, const std::string& bytes, int esperadas,
              std::vector<TRun>* tempos = nullptr) {
    if (bytes.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const ArquivoTemporario arquivo(bytes);
    auto nfe = TVrelDFe::Criar<TVrelNFe>();
    const auto inicio = std::chrono::steady_clock::now();
    for (auto _ : state) {
        nfe->NotasFiscais().Clear();
        benchmark::DoNotOptimize(nfe->NotasFiscais().LoadFromFile(arquivo.nome, false));
    }
    const std::chrono::duration<double> decorrido = std::chrono::steady_clock::now() - inicio;
    if (tempos != nullptr)
        tempos->push_back({state.iterations(), decorrido.count() / static_cast<double>(state.iterations())});
    if (nfe->NotasFiscais().Count() != esperadas) state.SkipWithError("unexpected number of invoices");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadFromFile_Amostra01(benchmark::State& state) {
    Carregar(state, vrel::bench::ReadSample("01_"), 1, &gLoadSeconds);
}
BENCHMARK(BM_LoadFromFile_Amostra01)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

// The same bytes read into a model directly, with the well-formedness check.
void BM_SetXMLString_Amostra01(benchmark::State& state) {
    const std::string bytes = vrel::bench::ReadSample("01_");
    if (bytes.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const auto inicio = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vrel::TNFe nfe;
        nfe.SetXMLString(bytes);
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    }
    const std::chrono::duration<double> decorrido = std::chrono::steady_clock::now() - inicio;
    gSetXmlSeconds.push_back({state.iterations(), decorrido.count() / static_cast<double>(state.iterations())});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SetXMLString_Amostra01)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);

void BM_xmlReadMemory_Amostra01(benchmark::State& state) {
    const std::string bytes = vrel::bench::ReadSample("01_");
    if (bytes.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "amostra.xml", nullptr,
                                      XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_xmlReadMemory_Amostra01)->Unit(benchmark::kMicrosecond);

void BM_LoadFromFile_50nfeProc(benchmark::State& state) {
    const std::string uma = vrel::bench::ReadSample("01_");
    std::string varias;
    for (int i = 0; i < 50 && !uma.empty(); ++i) varias += uma + "\n";
    Carregar(state, varias, 50);
}
BENCHMARK(BM_LoadFromFile_50nfeProc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::vector<double> cargas = Repetitions(gLoadSeconds);
    const std::vector<double> diretas = Repetitions(gSetXmlSeconds);
    const double carga = Median(cargas);
    const double direta = Median(diretas);
    if (carga > 0 && direta > 0)
        std::printf("sample 01: LoadFromFile %.1f us = %.2f SetXMLString (%.1f us), medians of %zu runs "
                    "(target <= 1.5)\n",
                    carga * 1e6, carga / direta, direta * 1e6, std::min(cargas.size(), diretas.size()));
    return 0;
}
