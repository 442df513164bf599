// The NF-e web services against the tests' fake tax authority on loopback
// (TLS with the client certificate, server checked, connection kept between
// calls): one service-status call, one synchronous send of sample 01's
// 41-item invoice (sign, validate, envelope, TLS, reply, nfeProc built and
// saved; reading the invoice's text before each send is left out of the
// timing) and one correction letter, beside the fake's own round trip for the
// same status envelope measured with `curl --cert` (20 requests on one kept
// connection per iteration, time per request). A last program runs 1,000
// status calls and reports the growth of resident memory and of open
// descriptors.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/DateTime.h"
#include "tests/authority/FakeAuthority.h"

namespace {

using namespace vrel;

constexpr const char* kAmostra01 = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
// A valid key for the events (sample 01's key has an anonymised state code).
constexpr const char* kChaveEvento = "35180890954334000197550010000699161000436199";

struct Ambiente {
    test::AutoridadeFalsa autoridade{"90954334000197"};
    test::TempDir pasta;
    std::unique_ptr<TVrelNFe> nfe = TVrelDFe::Criar<TVrelNFe>();
    std::string nfe01;
    bool ok = false;

    Ambiente() {
        if (!autoridade.Ok()) return;
        autoridade.DefinirComportamento(R"({"no_duplicity": true, "sign_protocols": false})");
        autoridade.ConfigurarComponente(*nfe);
        TConfiguracoesNFe& conf = nfe->Configuracoes();
        conf.Arquivos().SetPathSalvar((pasta / "salvar").string());
        conf.Arquivos().PathNFe = (pasta / "nfe").string();
        conf.Arquivos().PathEvento = (pasta / "evento").string();
        conf.Arquivos().SetPathSchemas((test::SchemasDir() / "PL_009_V4").string() + "/");
        conf.Geral().SetSalvar(false);
        conf.WebServices().SetSalvar(false);
        const std::filesystem::path amostra = test::SamplesDir() / kAmostra01;
        if (!std::filesystem::exists(amostra)) return;
        const std::string texto = test::ReadFile(amostra);
        nfe01 = texto.substr(texto.find("<NFe"), texto.find("</NFe>") + 6 - texto.find("<NFe"));
        ok = true;
    }
};

Ambiente& Amb() {
    static Ambiente a;
    return a;
}

void BM_StatusServico(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) return state.SkipWithError("fake authority, openssl or the shared samples missing");
    for (auto _ : state)
        if (!a.nfe->WebServices().StatusServico().Executar()) state.SkipWithError("status failed");
}
BENCHMARK(BM_StatusServico)->Unit(benchmark::kMillisecond);

void BM_EnvioSincrono41Itens(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) return state.SkipWithError("fake authority, openssl or the shared samples missing");
    a.nfe->Configuracoes().Arquivos().SetSalvar(true);
    for (auto _ : state) {
        // Reading the invoice's text is not part of sending it.
        state.PauseTiming();
        a.nfe->NotasFiscais().Clear();
        a.nfe->NotasFiscais().LoadFromString(a.nfe01, false);
        state.ResumeTiming();
        if (!a.nfe->Enviar(1, false, true, false)) state.SkipWithError("send failed");
    }
}
BENCHMARK(BM_EnvioSincrono41Itens)->Unit(benchmark::kMillisecond);

void BM_CartaCorrecao(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) return state.SkipWithError("fake authority, openssl or the shared samples missing");
    a.nfe->NotasFiscais().Clear();
    for (auto _ : state) {
        a.nfe->EventoNFe().Evento.Clear();
        TInfEvento& e = a.nfe->EventoNFe().Evento.New()->InfEvento;
        e.chNFe = kChaveEvento;
        e.CNPJ = "90954334000197";
        e.dhEvento = Now();
        e.tpEvento = teCCe;
        e.nSeqEvento = 1;
        e.detEvento.xCorrecao = "Endereco de entrega: Rua das Flores, numero 10";
        if (!a.nfe->EnviarEvento(1)) state.SkipWithError("event failed");
    }
}
BENCHMARK(BM_CartaCorrecao)->Unit(benchmark::kMillisecond);

void BM_CurlStatusPorRequisicao(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok || !test::HasProgram("curl")) return state.SkipWithError("curl or the fake authority missing");
    // The envelope the component sends.
    std::string envelope;
    a.nfe->OnTransmit = [&](const std::string& dados, const std::string&, const std::string&, const std::string&,
                            std::string& resposta, int&, int&) {
        envelope = dados;
        resposta = "<nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>"
                   "</nfeResultMsg>";
    };
    a.nfe->WebServices().StatusServico().Executar();
    a.nfe->OnTransmit = nullptr;
    test::WriteFile(a.pasta / "envelope.xml", envelope);
    constexpr int kPorExecucao = 20;
    std::string comando = "curl -s -f --cert " + test::ShellQuote(a.autoridade.Path("client.pem")) + " --key " +
                          test::ShellQuote(a.autoridade.Path("client.key")) + " --cacert " +
                          test::ShellQuote(a.autoridade.Path("ca.pem")) +
                          " -H 'Content-Type: application/soap+xml; charset=utf-8'" + " -H " +
                          test::ShellQuote("SOAPAction: \"" + a.nfe->WebServices().StatusServico().SoapAction() +
                                           "\"") +
                          " --data-binary @" + test::ShellQuote((a.pasta / "envelope.xml").string()) +
                          " -o /dev/null";
    // With several URLs only the first reply goes to -o; the rest to standard output.
    for (int i = 0; i < kPorExecucao; ++i) comando += " " + test::ShellQuote(a.autoridade.Url("/SP/NFeStatusServico4"));
    comando += " >/dev/null";
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        if (std::system(comando.c_str()) != 0) state.SkipWithError("curl failed");
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - inicio;
        state.SetIterationTime(t.count() / kPorExecucao);
    }
}
BENCHMARK(BM_CurlStatusPorRequisicao)->UseManualTime()->Unit(benchmark::kMillisecond);

long RssKb() {
    std::ifstream f("/proc/self/status");
    for (std::string linha; std::getline(f, linha);)
        if (linha.rfind("VmRSS:", 0) == 0) return std::stol(linha.substr(6));
    return 0;
}

long Descritores() {
    long n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

void BM_MilStatusSemCrescimento(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) return state.SkipWithError("fake authority, openssl or the shared samples missing");
    TNFeStatusServico& status = a.nfe->WebServices().StatusServico();
    for (int i = 0; i < 20; ++i) status.Executar();  // warm-up
    const long rss0 = RssKb();
    const long fd0 = Descritores();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            if (!status.Executar()) state.SkipWithError("status failed");
    state.counters["rss_growth_kB"] = static_cast<double>(RssKb() - rss0);
    state.counters["fd_growth"] = static_cast<double>(Descritores() - fd0);
}
BENCHMARK(BM_MilStatusSemCrescimento)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
