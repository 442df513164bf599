// Taking an operation's reply element out of the authority's raw answer
// (ElementoDaResposta: the size bound, the well-formedness check, the walk
// to the SOAP body and the copy of the element with its namespaces), for
// answers of 1 to 8 MiB (the bound): a receipt answer of the plain shape,
// with thousands of protocols, beside an answer of the same size whose SOAP
// header holds the same long stretch as its result element (a broken proxy
// echoing it). Both grow linearly with the answer. The anchor beside them
// is the search for the result element's content in the answer again,
// which found where it stood before: over the echoing answer it compares the
// stretch at every element of the header, and grows with the square of the
// answer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nfe_component/VrelNFeWebServicesComum.h"

namespace {

using namespace vrel;

constexpr const char* kNFe = "http://www.portalfiscal.inf.br/nfe";
const std::vector<std::string> kResultados = {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                              "nfeResultMsg"};

std::string Envelope(const std::string& cabecalho, const std::string& resultado) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">" +
           (cabecalho.empty() ? std::string() : "<soap:Header>" + cabecalho + "</soap:Header>") +
           "<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRetAutorizacao4\">" +
           resultado + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// A receipt answer of about `bytes` bytes: its protocols.
std::string RespostaSimples(std::size_t bytes) {
    std::string ret = "<retConsReciNFe versao=\"4.00\" xmlns=\"" + std::string(kNFe) +
                      "\"><tpAmb>1</tpAmb><verAplic>SP</verAplic><nRec>351000000000001</nRec><cStat>104</cStat>"
                      "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>";
    for (long i = 0; ret.size() < bytes; ++i) {
        const std::string n = std::to_string(135180000000000 + i);
        ret += "<protNFe versao=\"4.00\"><infProt Id=\"ID" + n + "\"><tpAmb>1</tpAmb><chNFe>3518083412874500015255001" +
               std::to_string(1000000000000000000LL + i) + "</chNFe><dhRecbto>2018-08-20T10:00:00-03:00</dhRecbto>"
               "<nProt>" + n + "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
               "</protNFe>";
    }
    return Envelope("", ret + "</retConsReciNFe>");
}

// An answer of about `bytes` bytes whose header holds the stretch of short
// elements its result element holds, all but the last (a copy cut short).
std::string RespostaComEco(std::size_t bytes) {
    std::string trecho;
    while (trecho.size() < bytes / 2) trecho += "<cStat>1</cStat>";
    return Envelope("<eco>" + trecho + "</eco>", trecho + "<cStat>2</cStat>");
}

void Ler(benchmark::State& state, const std::string& resposta, bool aceita) {
    for (auto _ : state) {
        bool lida = false;
        try {
            lida = !ElementoDaResposta(kResultados, "retConsReciNFe", resposta, kNFe).empty();
        } catch (const std::exception&) {
        }
        if (lida != aceita) return state.SkipWithError("unexpected outcome");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(resposta.size()));
    state.counters["MiB"] = static_cast<double>(resposta.size()) / (1024.0 * 1024.0);
}

// The plain shape, read.
void BM_ElementoDaResposta_Simples(benchmark::State& state) {
    Ler(state, RespostaSimples(static_cast<std::size_t>(state.range(0)) * 1024 * 1024 - 4096), true);
}
BENCHMARK(BM_ElementoDaResposta_Simples)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The echoing header: the result element holds a stretch of elements, so
// the answer is refused as ambiguous; the header is never searched.
void BM_ElementoDaResposta_CabecalhoComEco(benchmark::State& state) {
    Ler(state, RespostaComEco(static_cast<std::size_t>(state.range(0)) * 1024 * 1024 - 4096), false);
}
BENCHMARK(BM_ElementoDaResposta_CabecalhoComEco)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The anchor: the result element's content searched for in the answer.
void BM_ConteudoProcuradoNaResposta(benchmark::State& state) {
    const std::string resposta = RespostaComEco(static_cast<std::size_t>(state.range(0)) * 1024);
    const std::size_t inicio = resposta.find('>', resposta.find("<nfeResultMsg")) + 1;
    const std::string conteudo = resposta.substr(inicio, resposta.find("</nfeResultMsg>") - inicio);
    for (auto _ : state) {
        const std::size_t onde = resposta.find(conteudo);
        if (onde != inicio) return state.SkipWithError("content not found where it stands");
        benchmark::DoNotOptimize(onde);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(resposta.size()));
}
BENCHMARK(BM_ConteudoProcuradoNaResposta)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
