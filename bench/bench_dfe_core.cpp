// Fiscal component core: writing a document with Gravar beside writing the
// same bytes with a plain std::ofstream, and the schema lookup (first,
// listing lookup; cached lookups) beside one std::filesystem::exists.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "dfe_core/VrelDFe.h"
#include "tests/TempFiles.h"

namespace {

using vrel::TVrelDFe;

// ---- Writing a document -----------------------------------------------------------------

// Sample 01 with a UTF-8 declaration in front (the form the component writes).
std::string Amostra() {
    const std::string xml = vrel::bench::ReadSample("01_");
    return xml.empty() ? xml : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml;
}

void BM_Gravar(benchmark::State& state) {
    const std::string xml = Amostra();
    if (xml.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const vrel::test::TempDir pasta;
    auto dfe = TVrelDFe::Criar();
    for (auto _ : state) benchmark::DoNotOptimize(dfe->Gravar("nota-nfe.xml", xml, pasta.path().string()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_Gravar);

void BM_Gravar_ofstream(benchmark::State& state) {
    const std::string xml = Amostra();
    if (xml.empty()) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const vrel::test::TempDir pasta;
    const auto arquivo = pasta / "nota-nfe.xml";
    for (auto _ : state) {
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_Gravar_ofstream);

// ---- Schema lookup ------------------------------------------------------------------------

std::filesystem::path PastaSchemas() {
    return std::filesystem::path(VREL_SHARED_DIR) / "schemas" / "PL_009_V4";
}

// Every iteration changes PathSchemas (two spellings of the same folder),
// so every lookup lists and sorts the folder.
void BM_Schema_PrimeiraBusca(benchmark::State& state) {
    if (!std::filesystem::exists(PastaSchemas())) {
        state.SkipWithError("shared schemas absent");
        return;
    }
    auto dfe = TVrelDFe::Criar();
    const std::string a = PastaSchemas().string();
    const std::string b = (PastaSchemas() / ".." / "PL_009_V4").string();
    bool alterna = false;
    for (auto _ : state) {
        dfe->Configuracoes().Arquivos().SetPathSchemas((alterna = !alterna) ? a : b);
        double versao = 4;
        benchmark::DoNotOptimize(dfe->LocalizarArquivoSchema("nfe", versao));
    }
}
BENCHMARK(BM_Schema_PrimeiraBusca);

void BM_Schema_Cacheada(benchmark::State& state) {
    if (!std::filesystem::exists(PastaSchemas())) {
        state.SkipWithError("shared schemas absent");
        return;
    }
    auto dfe = TVrelDFe::Criar();
    dfe->Configuracoes().Arquivos().SetPathSchemas(PastaSchemas().string());
    const char* nome = state.range(0) == 2 ? "naoExiste" : "nfe";
    const double pedida = state.range(0) == 1 ? 5.0 : 4.0;
    double versao = pedida;
    dfe->LocalizarArquivoSchema(nome, versao);  // lists the folder once
    for (auto _ : state) {
        versao = pedida;
        benchmark::DoNotOptimize(dfe->LocalizarArquivoSchema(nome, versao));
    }
    state.SetLabel(state.range(0) == 0 ? "exact" : state.range(0) == 1 ? "capped by version" : "missing");
}
BENCHMARK(BM_Schema_Cacheada)->Arg(0)->Arg(1)->Arg(2);

void BM_Schema_FilesystemExists(benchmark::State& state) {
    const auto arquivo = PastaSchemas() / "nfe_v4.00.xsd";
    for (auto _ : state) benchmark::DoNotOptimize(std::filesystem::exists(arquivo));
}
BENCHMARK(BM_Schema_FilesystemExists);

}  // namespace

BENCHMARK_MAIN();
