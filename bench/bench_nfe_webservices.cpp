// The NF-e web services against the tests' fake tax authority on loopback
// (TLS with the client certificate, server checked, connection kept between
// calls): one service-status call, one synchronous send of sample 01's
// 41-item invoice (sign, validate, envelope, TLS, reply, nfeProc built and
// saved; reading the invoice's text before each send is left out of the
// timing) and one correction letter, beside the fake's own round trip for the
// same status envelope and for the same invoice envelope measured with
// `curl --cert` (the cost of a request added to a run of curl over one kept
// connection, wall time and curl's CPU, the run's start-up apart). The status call and the send
// report the process's CPU per call beside it (cpu_ms). A last program runs 1,000
// status calls and reports the growth of resident memory and of open
// descriptors.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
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
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = bench::ProcessCpuSeconds();
        if (!a.nfe->WebServices().StatusServico().Executar()) state.SkipWithError("status failed");
        cpu += bench::ProcessCpuSeconds() - cpu0;
    }
    // The process's CPU per call, beside curl's cpu_ms for the same envelope.
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatusServico)->Unit(benchmark::kMillisecond);

void BM_EnvioSincrono41Itens(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) return state.SkipWithError("fake authority, openssl or the shared samples missing");
    a.nfe->Configuracoes().Arquivos().SetSalvar(true);
    double cpu = 0;
    for (auto _ : state) {
        // Reading the invoice's text is not part of sending it.
        state.PauseTiming();
        a.nfe->NotasFiscais().Clear();
        a.nfe->NotasFiscais().LoadFromString(a.nfe01, false);
        state.ResumeTiming();
        const double cpu0 = bench::ProcessCpuSeconds();
        if (!a.nfe->Enviar(1, false, true, false)) state.SkipWithError("send failed");
        cpu += bench::ProcessCpuSeconds() - cpu0;
    }
    // CPU of every thread of the process per send, the measure to set beside
    // curl's cpu_ms for the same envelope.
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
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

// The envelope, address and SOAP action the component sends for what
// `chamar` does, caught before the transport (the call itself then fails,
// which does not matter here).
struct Envio {
    std::string envelope, url, soapAction;
};
Envio Capturar(Ambiente& a, const std::function<void()>& chamar) {
    Envio envio;
    a.nfe->OnTransmit = [&](const std::string& dados, const std::string& url, const std::string& soapAction,
                            const std::string&, std::string& resposta, int&, int&) {
        envio = {dados, url, soapAction};
        resposta = "<nfeResultMsg/>";
    };
    try {
        chamar();
    } catch (const std::exception&) {
        // The made-up reply is refused; only the request was wanted.
    }
    a.nfe->OnTransmit = nullptr;
    return envio;
}

// `curl --cert` posting the same envelope to the same address: the cost of
// a request added to a run over one kept connection (TimeRequestsOfCommand:
// wall time per request, curl's CPU per request in cpu_ms, a run's start-up
// apart), as the component's calls go over its kept connection.
void CurlPorRequisicao(benchmark::State& state, Ambiente& a, const Envio& envio, const std::string& arquivo) {
    constexpr int kPorExecucao = 100;
    if (envio.envelope.empty()) return state.SkipWithError("the component sent nothing");
    test::WriteFile(a.pasta / arquivo, envio.envelope);
    const std::string comando = "curl -s -f --cert " + test::ShellQuote(a.autoridade.Path("client.pem")) + " --key " +
                                test::ShellQuote(a.autoridade.Path("client.key")) + " --cacert " +
                                test::ShellQuote(a.autoridade.Path("ca.pem")) +
                                " -H 'Content-Type: application/soap+xml; charset=utf-8'" + " -H " +
                                test::ShellQuote("SOAPAction: \"" + envio.soapAction + "\"") + " --data-binary @" +
                                test::ShellQuote((a.pasta / arquivo).string()) + " -o /dev/null";
    // With several URLs only the first reply goes to -o; the rest to standard output.
    bench::TimeRequestsOfCommand(
        state,
        [&](int n) {
            std::string urls;
            for (int i = 0; i < n; ++i) urls += " " + test::ShellQuote(envio.url);
            return comando + urls + " >/dev/null";
        },
        kPorExecucao);
}

void BM_CurlStatusPorRequisicao(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok || !test::HasProgram("curl")) return state.SkipWithError("curl or the fake authority missing");
    const Envio envio = Capturar(a, [&] { a.nfe->WebServices().StatusServico().Executar(); });
    CurlPorRequisicao(state, a, envio, "status.xml");
}
BENCHMARK(BM_CurlStatusPorRequisicao)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The synchronous send's envelope of sample 01 (41 items), as the component
// posts it in BM_EnvioSincrono41Itens: the like-for-like anchor of that entry.
void BM_CurlEnvio41ItensPorRequisicao(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok || !test::HasProgram("curl")) return state.SkipWithError("curl or the fake authority missing");
    const Envio envio = Capturar(a, [&] {
        a.nfe->NotasFiscais().Clear();
        a.nfe->NotasFiscais().LoadFromString(a.nfe01, false);
        a.nfe->Enviar(1, false, true, false);
    });
    a.nfe->NotasFiscais().Clear();
    CurlPorRequisicao(state, a, envio, "envio.xml");
}
BENCHMARK(BM_CurlEnvio41ItensPorRequisicao)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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
