// Business rules and the invoice INI form on sample 01 (41 items): the
// rule check of the invoice, the same check on an invoice of 990 items
// (which should grow linearly: at most 30 times the 41-item time), and the
// INI form written and read beside the XML writer and reader on the same
// invoice. After the benchmarks the program prints, from the medians of the
// repetitions, the check's time (target < 100 us), the 990-item ratio and
// the INI over XML ratios (target <= 3 each).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeIni.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "nfe_component/VrelNFeRegrasNegocio.h"
#include "nfe_model/vogNFe.h"
#include "platform/DateTime.h"

namespace {

using namespace vrel;

struct TMedidas {
    bench::Repetitions regras41, regras990, gerarXml, gerarIni, lerXml, lerIni, lerArqIni;
} gMedidas;

// A component holding sample 01, its key made of its fields and its IE
// valid, so that the check runs every rule with nothing failing.
struct Amostra {
    std::unique_ptr<TVrelNFe> nfe = TVrelDFe::Criar<TVrelNFe>();
    NotaFiscal* nota = nullptr;
    std::string xml;

    explicit Amostra(int itens = 41) {
        const std::string bytes = bench::ReadSample("01_");
        if (bytes.empty()) return;
        nfe->NotasFiscais().LoadFromString(bytes, false);
        nota = nfe->NotasFiscais().Items(0);
        TNFe& n = nota->NFe();
        nfe->Configuracoes().WebServices().SetAmbiente(n.Ide.tpAmb);
        nfe->Configuracoes().WebServices().SetUF("SP");
        n.Emit.IE = "803879214167";
        n.Transp.Transporta.IE = "803879214167";
        for (int i = n.Det.Count(); i < itens; ++i) {
            TDetCollectionItem& det = *n.Det.New();
            det.Assign(n.Det[i % 41]);
            det.Prod.nItem = i + 1;
            det.Prod.IndTot = itNaoSomaTotalNFe;
        }
        xml = nota->GerarXML();
    }
};

void Medir(benchmark::State& state, bench::Repetitions& destino, const std::function<void()>& passo) {
    const bench::Stopwatch relogio;
    for (auto _ : state) passo();
    destino.Add(relogio.Elapsed().wall / static_cast<double>(state.iterations()), state.iterations());
}

void Regras(benchmark::State& state, int itens, bench::Repetitions& destino) {
    Amostra a(itens);
    if (!a.nota) {
        state.SkipWithError("shared sample 01 absent");
        return;
    }
    const TClockOverride relogio(a.nota->NFe().Ide.dEmi + 1.0 / 24);
    Medir(state, destino, [&] { benchmark::DoNotOptimize(a.nota->ValidarRegrasdeNegocios()); });
    if (!a.nota->ErroRegrasdeNegocios().empty()) state.SkipWithError(a.nota->ErroRegrasdeNegocios().c_str());
}

void BM_ValidarRegrasdeNegocios_41itens(benchmark::State& state) { Regras(state, 41, gMedidas.regras41); }
BENCHMARK(BM_ValidarRegrasdeNegocios_41itens)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ValidarRegrasdeNegocios_990itens(benchmark::State& state) { Regras(state, 990, gMedidas.regras990); }
BENCHMARK(BM_ValidarRegrasdeNegocios_990itens)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_GerarXML(benchmark::State& state) {
    Amostra a;
    if (!a.nota) return state.SkipWithError("shared sample 01 absent");
    Medir(state, gMedidas.gerarXml, [&] { benchmark::DoNotOptimize(a.nota->GerarXML()); });
}
BENCHMARK(BM_GerarXML)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_GerarNFeIni(benchmark::State& state) {
    Amostra a;
    if (!a.nota) return state.SkipWithError("shared sample 01 absent");
    Medir(state, gMedidas.gerarIni, [&] { benchmark::DoNotOptimize(a.nota->GerarNFeIni()); });
}
BENCHMARK(BM_GerarNFeIni)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The XML reader into a fresh model.
void BM_LerXML(benchmark::State& state) {
    Amostra a;
    if (!a.nota) return state.SkipWithError("shared sample 01 absent");
    Medir(state, gMedidas.lerXml, [&] {
        TNFe nfe;
        nfe.SetXMLString(a.xml);
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    });
}
BENCHMARK(BM_LerXML)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The INI form read into a fresh model (what LerArqIni does before it
// generates the XML).
void BM_LerIni(benchmark::State& state) {
    Amostra a;
    if (!a.nota) return state.SkipWithError("shared sample 01 absent");
    const std::string ini = a.nota->GerarNFeIni();
    Medir(state, gMedidas.lerIni, [&] {
        const TIniNFeLeitura leitura(ini);
        TNFe nfe;
        std::string alertas;
        const TLeituraIniNFe l{leitura, nfe, alertas};
        LerIniCabecalho(l, "4.00", "1", "1");
        LerIniItens(l);
        LerIniTotaisEFechamento(l);
        benchmark::DoNotOptimize(nfe.Total.ICMSTot.vNF);
    });
}
BENCHMARK(BM_LerIni)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The whole load of the collection: read, then the XML generated.
void BM_LoadFromIni(benchmark::State& state) {
    Amostra a;
    if (!a.nota) return state.SkipWithError("shared sample 01 absent");
    const std::string ini = a.nota->GerarNFeIni();
    auto outro = TVrelDFe::Criar<TVrelNFe>();
    Medir(state, gMedidas.lerArqIni, [&] {
        outro->NotasFiscais().Clear();
        benchmark::DoNotOptimize(outro->NotasFiscais().LoadFromIni(ini));
    });
}
BENCHMARK(BM_LoadFromIni)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const TMedidas& m = gMedidas;
    const auto us = [](const bench::Repetitions& r) { return r.Median() * 1e6; };
    if (!m.regras41.Empty())
        std::printf("ValidarRegrasdeNegocios, 41 items: %.1f us (%s; target < 100 us)\n", us(m.regras41),
                    m.regras41.Describe().c_str());
    if (!m.regras41.Empty() && !m.regras990.Empty())
        std::printf("ValidarRegrasdeNegocios, 990 items: %.1f us = %.1f x the 41-item time (target <= 30)\n",
                    us(m.regras990), m.regras990.Median() / m.regras41.Median());
    if (!m.gerarXml.Empty() && !m.gerarIni.Empty())
        std::printf("GerarNFeIni %.1f us = %.2f x GerarXML %.1f us (target <= 3)\n", us(m.gerarIni),
                    m.gerarIni.Median() / m.gerarXml.Median(), us(m.gerarXml));
    if (!m.lerXml.Empty() && !m.lerIni.Empty())
        std::printf("INI read %.1f us = %.2f x XML read %.1f us (target <= 3); LoadFromIni with the XML "
                    "generated %.1f us\n",
                    us(m.lerIni), m.lerIni.Median() / m.lerXml.Median(), us(m.lerXml), us(m.lerArqIni));
    return 0;
}
