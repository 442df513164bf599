// The DANFE PDF of sample 01 (41 items): from the loaded invoice model, and
// from the XML text, to the renamed file on disk; the same invoice with 990
// items and with a 5,000-character complementary text full of ";".
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"

namespace {

std::unique_ptr<vrel::TNFe> Ler(const std::string& xml) {
    auto nfe = std::make_unique<vrel::TNFe>();
    vrel::TNFeR reader(nfe.get());
    reader.Leitor().SetArquivo(xml);
    reader.LerXml();
    return nfe;
}

struct Impressora {
    Impressora() {
        pasta = std::filesystem::temp_directory_path() / "bench-danfe";
        std::filesystem::create_directories(pasta);
        danfe.SetMargemSuperior(7);
        danfe.SetMargemInferior(7);
        danfe.SetMargemEsquerda(5);
        danfe.SetMargemDireita(5);
        danfe.MostraPreview = false;
        danfe.MostraStatus = false;
        danfe.SetPathPDF(pasta.string());
    }
    ~Impressora() { std::filesystem::remove_all(pasta); }
    std::filesystem::path pasta;
    vrel::TVrelNFeDANFeRL danfe;
};

void Exportar(benchmark::State& state, vrel::TNFe& nfe) {
    Impressora p;
    for (auto _ : state) p.danfe.ImprimirDANFEPDF(&nfe);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(p.danfe.ArquivoPDF()));
}

void BM_Danfe_Sample01_FromModel(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    Exportar(state, *nfe);
}

void BM_Danfe_Sample01_FromXml(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    Impressora p;
    for (auto _ : state) {
        auto nfe = Ler(xml);
        p.danfe.ImprimirDANFEPDF(nfe.get());
    }
}

void BM_Danfe_Sample01_Items(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto base = Ler(xml);
    auto nfe = Ler(xml);
    nfe->Det.Clear();
    for (int i = 0; i < state.range(0); ++i) {
        vrel::TDetCollectionItem* d = nfe->Det.New();
        d->Assign(base->Det[i % base->Det.Count()]);
        d->Prod.cProd = "C" + std::to_string(10000 + i);
    }
    Exportar(state, *nfe);
}

void BM_Danfe_Sample01_LongInfCpl(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    std::string texto;
    for (int i = 0; texto.size() < 5000; ++i) texto += "observacao" + std::to_string(i) + (i % 6 == 5 ? ";" : " ");
    nfe->InfAdic.infCpl = texto;
    Exportar(state, *nfe);
}

}  // namespace

BENCHMARK(BM_Danfe_Sample01_FromModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_FromXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_Items)->Arg(41)->Arg(990)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_LongInfCpl)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
