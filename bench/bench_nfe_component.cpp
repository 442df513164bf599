// Invoice collection: loading sample 01 (41 items) from a file into a
// cleared collection beside libxml2's xmlReadMemory of the same bytes, and
// a file of 50 processed invoices (sample 01 repeated) beside one invoice,
// which shows whether splitting grows with the text left to split.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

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

void Carregar(benchmark::State& state, const std::string& bytes, int esperadas) {
    if (bytes.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const ArquivoTemporario arquivo(bytes);
    auto nfe = TVrelDFe::Criar<TVrelNFe>();
    for (auto _ : state) {
        nfe->NotasFiscais().Clear();
        benchmark::DoNotOptimize(nfe->NotasFiscais().LoadFromFile(arquivo.nome, false));
    }
    if (nfe->NotasFiscais().Count() != esperadas) state.SkipWithError("unexpected number of invoices");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadFromFile_Amostra01(benchmark::State& state) { Carregar(state, vrel::bench::ReadSample("01_"), 1); }
BENCHMARK(BM_LoadFromFile_Amostra01)->Unit(benchmark::kMicrosecond);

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

BENCHMARK_MAIN();
