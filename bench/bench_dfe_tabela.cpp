// The services table: loading the compiled-in table (read, parse, index),
// and one full lookup (URL, namespace, action and version, with one "Usar"
// hop) beside a std::unordered_map lookup in a table flattened beforehand.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "dfe_core/VrelDFe.h"

namespace {

using vrel::TVrelDFe;

std::unique_ptr<TVrelDFe> Componente() {
    auto dfe = TVrelDFe::Criar();
    dfe->Configuracoes().WebServices().SetResourceName("VrelNFeServicos");
    // The path is meant to match no file, so the table comes from the compiled-in resource named
    // above and not from an ini on the machine.
    dfe->Configuracoes().Arquivos().SetIniServicos("/nonexistent/VrelNFeServicos.ini");
    return dfe;
}

void BM_Tabela_Carregar(benchmark::State& state) {
    auto dfe = Componente();
    for (auto _ : state) {
        // Emptied on each pass so that every load starts from no entries; the clearing is part of
        // the measured time.
        dfe->Configuracoes().WebServices().Params().Clear();
        dfe->CarregarTabelaServicos(false);
    }
}
BENCHMARK(BM_Tabela_Carregar)->Unit(benchmark::kMicrosecond);

void BM_Tabela_Consulta(benchmark::State& state) {
    auto dfe = Componente();
    // Loaded before the loop, which keeps reading and parsing out of the lookup time.
    dfe->CarregarTabelaServicos();
    for (auto _ : state) {
        // Set again on each pass, so whatever the lookup leaves in it cannot become the next
        // pass's request.
        double versao = 4.0;
        std::string url, servico, acao;
        dfe->LerServicoDeParams("NFe", "AC", vrel::taProducao, "NfeStatusServico", versao, url, servico, acao);
        benchmark::DoNotOptimize(url);
        benchmark::DoNotOptimize(versao);
    }
}
BENCHMARK(BM_Tabela_Consulta);

struct TEntrada {
    std::string URL, Servico, SoapAction;
    double Versao;
};

void BM_Tabela_MapaPlano(benchmark::State& state) {
    auto dfe = Componente();
    std::unordered_map<std::string, TEntrada> mapa;
    // The answers flattened by section, service and version.
    for (const char* uf : {"AC", "AL", "SP", "BA", "MG", "PR", "RS", "SVRS", "SVAN"})
        for (const char* servico : {"NfeStatusServico", "NfeAutorizacao", "NfeRetAutorizacao", "RecepcaoEvento"}) {
            TEntrada e;
            e.Versao = 4.0;
            dfe->LerServicoDeParams("NFe", uf, vrel::taProducao, servico, e.Versao, e.URL, e.Servico, e.SoapAction);
            // The key holds the version asked for as fixed text, whatever e.Versao is after the
            // call: "NFe_SP_P|NfeAutorizacao|4.00". Nine sections by four services give 36
            // distinct keys.
            mapa.emplace(std::string("NFe_") + uf + "_P|" + servico + "|4.00", e);
        }
    for (auto _ : state) {
        // Joined inside the loop, so building the key counts in the time.
        const std::string chave = std::string("NFe_") + "AC" + "_P|" + "NfeStatusServico" + "|4.00";
        const auto it = mapa.find(chave);
        // No check against end(): this key must stay among those inserted above.
        std::string url = it->second.URL, servico = it->second.Servico, acao = it->second.SoapAction;
        double versao = it->second.Versao;
        benchmark::DoNotOptimize(url);
        benchmark::DoNotOptimize(versao);
    }
}
BENCHMARK(BM_Tabela_MapaPlano);

}  // namespace

BENCHMARK_MAIN();
