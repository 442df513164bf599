// One service-status call through TDFeWebService::Executar (services-table
// free descendant, SOAP envelope, OpenSSL back-end with the client
// certificate, server checked, connection kept between calls) to a loop-back
// HTTPS server that requires the client certificate, beside `curl --cert`
// posting the same envelope to the same server: the cost of a request added
// to a run of curl over one kept connection, as ours keeps its own (one curl
// process per call paid a process start, certificate loading and a TLS
// handshake each time, which ours does not; a run's start-up is in the
// counters start_ms and start_cpu_ms). Both report wall time per call and
// CPU per call in cpu_ms: ours the process's, curl's its own processes'.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "dfe_core/VrelDFeWebService.h"
#include "tests/ChildProcess.h"
#include "tests/TempFiles.h"

namespace {

using namespace vrel;

struct Ambiente {
    test::TempDir dir;
    std::unique_ptr<test::ChildProcess> servidor;
    int porta = 0;
    bool ok = false;

    std::string P(const std::string& nome) const { return (dir / nome).string(); }

    Ambiente() {
        const std::string d = "'" + dir.path().string() + "'";
        test::WriteFile(dir / "server.ext", "subjectAltName=IP:127.0.0.1\n");
        const std::string q = " >/dev/null 2>&1";
        const std::string script =
            "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
            " -subj '/CN=Bench CA'" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" + q +
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2"
            " -extfile server.ext -out server.pem" + q +
            " && openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj '/CN=client'" + q +
            " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 -out client.pem" + q +
            " && openssl pkcs12 -export -in client.pem -inkey client.key -passout pass:x -out client.pfx" + q +
            " && mkdir CA && cp ca.pem CA/";
        if (std::system(script.c_str()) != 0) return;
        const auto argvFor = [&](int p) {
            return std::vector<std::string>{"/usr/bin/python3", std::string(VREL_SOURCE_DIR) + "/tests/net/https_peer.py",
                                            std::to_string(p), P("requests.log"), P("server.pem"), P("server.key"),
                                            P("ca.pem"), "reply"};
        };
        servidor = test::StartOnFreePort(porta, argvFor, dir / "stdout", dir / "stderr", "READY", 10000, ok);
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(porta) + "/ws/NFeStatusServico4.asmx"; }
};

Ambiente& Amb() {
    static Ambiente a;
    return a;
}

class TStatusBench : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    std::string Endereco;

protected:
    void DefinirURL() override {
        FPURL = Endereco;
        FPVersaoServico = "4.00";
    }
    void DefinirServicoEAction() override {
        FPServico = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";
        FPSoapAction = FPServico + "/nfeStatusServicoNF";
    }
    void DefinirDadosMsg() override {
        FPDadosMsg = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                     "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
    }
    std::string GerarVersaoDadosSoap() override { return {}; }
    bool TratarResposta() override {
        FPRetWS = FPRetornoWS;
        VerificarSemResposta();
        return true;
    }
};

void BM_Executar_StatusServico(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok) {
        state.SkipWithError("openssl or python3 missing");
        return;
    }
    auto dfe = TVrelDFe::Criar();
    TConfiguracoes& conf = dfe->Configuracoes();
    conf.Geral().SetSSLLib(libOpenSSL);
    conf.Geral().SetSalvar(false);
    conf.WebServices().SetSalvar(false);
    conf.Certificados().SetArquivoPFX(a.P("client.pfx"));
    conf.Certificados().SetSenha("x");
    dfe->SSL()->SetPastaCertificadosCA(a.P("CA"));
    TStatusBench ws(dfe.get());
    ws.Endereco = a.Url();
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = bench::ProcessCpuSeconds();
        if (!ws.Executar()) state.SkipWithError("call failed");
        cpu += bench::ProcessCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Executar_StatusServico)->Unit(benchmark::kMillisecond);

void BM_Curl_StatusServico(benchmark::State& state) {
    Ambiente& a = Amb();
    if (!a.ok || std::system("command -v curl >/dev/null 2>&1") != 0) {
        state.SkipWithError("curl, openssl or python3 missing");
        return;
    }
    // The envelope Executar sends.
    auto dfe = TVrelDFe::Criar();
    TStatusBench ws(dfe.get());
    std::string envelope;
    dfe->OnTransmit = [&](const std::string& dados, const std::string&, const std::string&, const std::string&,
                          std::string& resposta, int&, int&) {
        envelope = dados;
        resposta = "<ok/>";
    };
    ws.Endereco = a.Url();
    ws.Executar();
    test::WriteFile(a.dir / "envelope.xml", envelope);
    constexpr int kPorExecucao = 100;
    const std::string comando =
        "curl -s -f --cert '" + a.P("client.pem") + "' --key '" + a.P("client.key") + "' --cacert '" + a.P("ca.pem") +
        "' -H 'Content-Type: application/soap+xml; charset=utf-8' -H 'SOAPAction: \"" + ws.SoapAction() +
        "\"' --data-binary @'" + a.P("envelope.xml") + "' -o /dev/null";
    // With several URLs only the first reply goes to -o; the rest to standard output.
    bench::TimeRequestsOfCommand(
        state,
        [&](int n) {
            std::string urls;
            for (int i = 0; i < n; ++i) urls += " '" + a.Url() + "'";
            return comando + urls + " >/dev/null";
        },
        kPorExecucao);
}
BENCHMARK(BM_Curl_StatusServico)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
