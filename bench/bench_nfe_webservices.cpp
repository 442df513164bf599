// The NF-e web services against the tests' fake tax authority on loopback
// (TLS with the client certificate, server checked, connection kept between
// calls): one service-status call, one synchronous send of sample 01's
// 41-item invoice (sign, validate, envelope, TLS, reply, nfeProc built and
// saved; reading the invoice's text before each send is left out of the
// timing) and one correction letter, beside the fake's own round trip for the
// same status envelope and for the same invoice envelope measured with
// `curl --cert` (the cost of a request added to a run of curl over one kept
// connection, wall time and curl's CPU, the run's start-up apart). The status call and the send
// report the process's CPU per call beside it (cpu_ms). BM_EnvioSincronoECurlAlternados
// runs the send and curl posting its envelope in turn within each iteration
// and prints the client CPU a send adds over curl's exchange. A last program
// runs 1,000 status calls and reports the growth of resident memory and of
// open descriptors.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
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

// The `curl --cert` command posting the same envelope to the same address,
// given the address n times (n requests over one kept connection); empty
// when the component sent nothing.
std::function<std::string(int)> ComandoCurl(Ambiente& a, const Envio& envio, const std::string& arquivo) {
    if (envio.envelope.empty()) return {};
    test::WriteFile(a.pasta / arquivo, envio.envelope);
    const std::string comando = "curl -s -f --cert " + test::ShellQuote(a.autoridade.Path("client.pem")) + " --key " +
                                test::ShellQuote(a.autoridade.Path("client.key")) + " --cacert " +
                                test::ShellQuote(a.autoridade.Path("ca.pem")) +
                                " -H 'Content-Type: application/soap+xml; charset=utf-8'" + " -H " +
                                test::ShellQuote("SOAPAction: \"" + envio.soapAction + "\"") + " --data-binary @" +
                                test::ShellQuote((a.pasta / arquivo).string()) + " -o /dev/null";
    // With several URLs only the first reply goes to -o; the rest to standard output.
    return [comando, url = envio.url](int n) {
        std::string urls;
        for (int i = 0; i < n; ++i) urls += " " + test::ShellQuote(url);
        return comando + urls + " >/dev/null";
    };
}

constexpr int kCurlPorExecucao = 100;

// `curl --cert` posting the same envelope to the same address: the cost of
// a request added to a run over one kept connection (TimeRequestsOfCommand:
// wall time per request, curl's CPU per request in cpu_ms, a run's start-up
// apart), as the component's calls go over its kept connection.
void CurlPorRequisicao(benchmark::State& state, Ambiente& a, const Envio& envio, const std::string& arquivo) {
    const auto comando = ComandoCurl(a, envio, arquivo);
    if (!comando) return state.SkipWithError("the component sent nothing");
    bench::TimeRequestsOfCommand(state, comando, kCurlPorExecucao);
}

// The synchronous send's envelope of sample 01, as the component posts it.
Envio EnvelopeDoEnvio41Itens(Ambiente& a) {
    Envio envio = Capturar(a, [&] {
        a.nfe->NotasFiscais().Clear();
        a.nfe->NotasFiscais().LoadFromString(a.nfe01, false);
        a.nfe->Enviar(1, false, true, false);
    });
    a.nfe->NotasFiscais().Clear();
    return envio;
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
    CurlPorRequisicao(state, a, EnvelopeDoEnvio41Itens(a), "envio.xml");
}
BENCHMARK(BM_CurlEnvio41ItensPorRequisicao)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// One timed send, a function of its own so that a profile can be limited
// to the timed sends (valgrind --tool=callgrind
// --toggle-collect='*EnvioMedido*').
[[gnu::noinline]] bool EnvioMedido(TVrelNFe& nfe) { return nfe.Enviar(1, false, true, false); }

// Medians of the alternated entry's iterations, for the summary: [0] with
// the invoice files in the temporary folder, [1] on tmpfs.
struct Alternados {
    bench::Repetitions nosso, usuario, sistema, faltas, curl, acrescimo;
} gAlternados[2];

// Where the component writes the invoice's files, for a while.
class PastasDosArquivos {
public:
    PastasDosArquivos(TConfiguracoesNFe& conf, const std::filesystem::path& pasta)
        : FConf(conf), FSalvar(conf.Arquivos().PathSalvar()), FNFe(conf.Arquivos().PathNFe),
          FEvento(conf.Arquivos().PathEvento) {
        Usar((pasta / "salvar").string(), (pasta / "nfe").string(), (pasta / "evento").string());
    }
    ~PastasDosArquivos() { Usar(FSalvar, FNFe, FEvento); }
    PastasDosArquivos(const PastasDosArquivos&) = delete;
    PastasDosArquivos& operator=(const PastasDosArquivos&) = delete;

private:
    void Usar(const std::string& salvar, const std::string& nfe, const std::string& evento) {
        FConf.Arquivos().SetPathSalvar(salvar);
        FConf.Arquivos().PathNFe = nfe;
        FConf.Arquivos().PathEvento = evento;
    }
    TConfiguracoesNFe& FConf;
    std::string FSalvar, FNFe, FEvento;
};

// The synchronous send and curl posting its envelope in turn, in one run:
// each iteration makes kEnviosPorVez sends (the process's CPU per send, user
// and system apart, and its page faults; loading the invoice's text is left
// out) and a run of curl making one request and one making kCurlPorExecucao
// (curl's CPU per added request), the side that goes first changing every
// iteration. `added_ms` is the median of the iterations' differences: the
// client CPU a send costs over the same exchange by curl. With tmpfs:1 the
// signed invoice and the nfeProc are written to a folder on tmpfs (the
// software's own cost); with tmpfs:0 to the temporary folder, on the disk
// (what writing them there, synced, adds).
void BM_EnvioSincronoECurlAlternados(benchmark::State& state) {
    constexpr int kEnviosPorVez = 10;
    Ambiente& a = Amb();
    if (!a.ok || !test::HasProgram("curl")) return state.SkipWithError("curl or the fake authority missing");
    const bool emMemoria = state.range(0) == 1;
    if (emMemoria && !std::filesystem::is_directory("/dev/shm")) return state.SkipWithError("no /dev/shm");
    std::optional<test::TempDir> memoria;
    if (emMemoria) memoria.emplace("/dev/shm");
    const PastasDosArquivos pastas(a.nfe->Configuracoes(), memoria ? memoria->path() : a.pasta.path());
    const auto comando = ComandoCurl(a, EnvelopeDoEnvio41Itens(a), "envio.xml");
    if (!comando) return state.SkipWithError("the component sent nothing");
    const std::string curlUm = comando(1), curlVarios = comando(kCurlPorExecucao);
    a.nfe->Configuracoes().Arquivos().SetSalvar(true);
    const auto carregar = [&a] {
        a.nfe->NotasFiscais().Clear();
        a.nfe->NotasFiscais().LoadFromString(a.nfe01, false);
    };
    // A warm-up of both sides (the first send connects and loads the schemas).
    carregar();
    const bool aquecido = a.nfe->Enviar(1, false, true, false) && bench::TimeAddedRequests(curlUm, curlVarios,
                                                                                            kCurlPorExecucao).ok;
    if (!aquecido) return state.SkipWithError("the warm-up send or curl failed");
    struct Nosso {
        bool ok = true;
        double usuario = 0, sistema = 0, faltas = 0;
    };
    const auto nossos = [&] {
        Nosso n;
        for (int i = 0; i < kEnviosPorVez && n.ok; ++i) {
            carregar();
            const long f0 = bench::ProcessMinorFaults();
            const auto [u0, s0] = bench::ProcessUserSystemSeconds();
            n.ok = EnvioMedido(*a.nfe);
            const auto [u1, s1] = bench::ProcessUserSystemSeconds();
            n.faltas += static_cast<double>(bench::ProcessMinorFaults() - f0) / kEnviosPorVez;
            n.usuario += (u1 - u0) / kEnviosPorVez;
            n.sistema += (s1 - s0) / kEnviosPorVez;
        }
        return n;
    };
    Alternados& m = gAlternados[emMemoria ? 1 : 0];
    bool nossoPrimeiro = true;
    for (auto _ : state) {
        const auto [nosso, curl] = bench::InTurn(
            nossoPrimeiro, nossos, [&] { return bench::TimeAddedRequests(curlUm, curlVarios, kCurlPorExecucao); });
        if (!nosso.ok || !curl.ok) {
            state.SkipWithError("a send or curl failed");
            break;
        }
        const double cpu = nosso.usuario + nosso.sistema;
        m.nosso.Add(cpu);
        m.usuario.Add(nosso.usuario);
        m.sistema.Add(nosso.sistema);
        m.faltas.Add(nosso.faltas);
        m.curl.Add(curl.cpu);
        m.acrescimo.Add(cpu - curl.cpu);
    }
    a.nfe->NotasFiscais().Clear();
    state.counters["cpu_ms"] = m.nosso.Median() * 1000;
    state.counters["user_ms"] = m.usuario.Median() * 1000;
    state.counters["sys_ms"] = m.sistema.Median() * 1000;
    state.counters["page_faults"] = m.faltas.Median();
    state.counters["curl_cpu_ms"] = m.curl.Median() * 1000;
    state.counters["added_ms"] = m.acrescimo.Median() * 1000;
}
BENCHMARK(BM_EnvioSincronoECurlAlternados)->ArgName("tmpfs")->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const int emMemoria : {0, 1}) {
        const Alternados& m = gAlternados[emMemoria];
        if (m.nosso.Empty()) continue;
        std::printf("synchronous send of sample 01 (41 items), files %s, beside curl posting its envelope, "
                    "alternated (%s; load %s): ours %.2f ms CPU per send (user %.2f, system %.2f; %.0f page "
                    "faults), curl %.3f ms per request, added %.2f ms\n",
                    emMemoria ? "on tmpfs" : "in the temporary folder", m.acrescimo.Describe("iteration").c_str(),
                    bench::LoadAverage().c_str(), m.nosso.Median() * 1000, m.usuario.Median() * 1000,
                    m.sistema.Median() * 1000, m.faltas.Median(), m.curl.Median() * 1000, m.acrescimo.Median() * 1000);
    }
    return 0;
}
