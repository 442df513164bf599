// Service status against the fake tax authority on loopback: the request
// over TLS with the client certificate, each SOAP strictness the fake
// emulates, reply envelopes with other prefixes and ignored headers, the
// paused statuses, the tMed adjustment, and the hostile replies.
#include <gtest/gtest.h>

#include <chrono>

#include "WebServicesSupport.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ComFakeAuthority;

using WebServicesStatus = ComFakeAuthority;

// The error text of a status call expected to fail (empty when it did not
// raise) and how many whole seconds the call took.
std::string ErroDoStatus(TVrelNFe& nfe, long long& segundos) {
    const auto inicio = std::chrono::steady_clock::now();
    std::string erro;
    try {
        nfe.WebServices().StatusServico().Executar();
    } catch (const EVrelDFeException& e) {
        erro = e.what();
    }
    segundos = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
    return erro;
}

TEST_F(WebServicesStatus, OperatingServiceAnswers107InEveryDialectAndEnvelope) {
    struct Caso {
        const char* autoridade;  // path prefix: its strictness (aspnet, axis, lenient)
        const char* comportamento;
    };
    const Caso casos[] = {
        {"SP", "{}"},
        {"PE", "{}"},
        {"SVRS", "{}"},
        {"MG", R"({"prefix": "soapenv", "header": true})"},
        {"GO", R"({"prefix": "env"})"},
        {"MS", R"({"prefix": "S", "header": true})"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.autoridade);
        autoridade->ConfigurarComponente(*c.nfe, "SP", taProducao, caso.autoridade);
        autoridade->DefinirComportamento(caso.comportamento);
        const std::size_t antes = autoridade->Requisicoes("status").size();
        TNFeStatusServico& status = c.nfe->WebServices().StatusServico();
        EXPECT_TRUE(status.Executar()) << status.Msg();
        EXPECT_EQ(status.cStat(), 107);
        EXPECT_EQ(status.xMotivo(), "Servico em Operacao");
        EXPECT_EQ(status.cUF(), 35);
        EXPECT_EQ(status.TMed(), 1);
        EXPECT_NE(status.dhRecbto(), 0);
        EXPECT_EQ(c.nfe->Status(), stIdle);
        const auto pedidos = autoridade->Requisicoes("status");
        ASSERT_EQ(pedidos.size(), antes + 1);
        EXPECT_EQ(test::ErroDaRequisicao(pedidos.back(), "consStatServ", "consStatServ_v4.00.xsd"), "");
        // Layout 4.00: no SOAP header in the request.
        EXPECT_EQ(test::ReadFile(pedidos.back()).find("Header"), std::string::npos);
    }
}

TEST_F(WebServicesStatus, PausedServiceIsAResultNotAnErrorAndTMedAdjustsTheWait) {
    c.nfe->Configuracoes().WebServices().SetAjustaAguardaConsultaRet(true);
    autoridade->DefinirComportamento(R"({"status": {"cStat": 108, "tMed": 3}})");
    TNFeStatusServico& status = c.nfe->WebServices().StatusServico();
    EXPECT_FALSE(status.Executar());
    EXPECT_EQ(status.cStat(), 108);
    EXPECT_EQ(status.xMotivo(), "Servico Paralisado Momentaneamente");
    EXPECT_EQ(status.Msg().rfind("Servico Paralisado Momentaneamente", 0), 0u);
    EXPECT_EQ(c.nfe->Configuracoes().WebServices().AguardarConsultaRet(), 3000u);
}

TEST_F(WebServicesStatus, HostileRepliesEndInAClearErrorWithinTheTimeOut) {
    c.nfe->Configuracoes().WebServices().SetTimeOut(1500);
    struct Caso {
        const char* comportamento;
        const char* trecho;  // part of the error text
    };
    const Caso casos[] = {
        {R"({"hostile": {"status": {"mode": "empty200"}}})", "Erro ao obter resposta do webservice."},
        {R"({"hostile": {"status": {"mode": "http400"}}})", "400"},
        {R"({"hostile": {"status": {"mode": "delay", "delay_s": 4}}})", ""},
        {R"({"hostile": {"status": {"mode": "close"}}})", ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.comportamento);
        autoridade->DefinirComportamento(caso.comportamento);
        long long segundos = 0;
        const std::string erro = ErroDoStatus(*c.nfe, segundos);
        EXPECT_FALSE(erro.empty());
        EXPECT_NE(erro.find("WebService Consulta Status serviço:"), std::string::npos) << erro;
        EXPECT_NE(erro.find(caso.trecho), std::string::npos) << erro;
        EXPECT_LT(segundos, 4);
        EXPECT_EQ(c.nfe->WebServices().StatusServico().cStat(), 0);
        EXPECT_EQ(c.nfe->Status(), stIdle);
    }
}

// An authority whose server offers only DHE over a 1024-bit group: the
// client keeps its security level and refuses the handshake with a clear
// error at once (no retry, no hang), whatever back-end carries the call; the
// same component works again as soon as the server offers a sound handshake.
TEST_F(WebServicesStatus, WeakDiffieHellmanHandshakeIsRefusedWithAClearError) {
    if (!test::HasProgram("openssl")) GTEST_SKIP() << "skipped: openssl is not installed";
    c.nfe->Configuracoes().WebServices().SetTimeOut(3000);
    const TSSLHttpLib bibliotecas[] = {httpOpenSSL, httpWinHttp, httpWinINet, httpIndy};
    for (const TSSLHttpLib biblioteca : bibliotecas) {
        SCOPED_TRACE(static_cast<int>(biblioteca));
        c.nfe->Configuracoes().Geral().SetSSLHttpLib(biblioteca);
        autoridade->DefinirComportamento(R"({"weak_dh": true})");
        const std::size_t antes = autoridade->Requisicoes("status").size();
        long long segundos = 0;
        const std::string erro = ErroDoStatus(*c.nfe, segundos);
        EXPECT_NE(erro.find("WebService Consulta Status serviço:"), std::string::npos) << erro;
        EXPECT_NE(erro.find("dh key too small"), std::string::npos) << erro;
        EXPECT_LT(segundos, 3);
        EXPECT_EQ(c.nfe->WebServices().StatusServico().cStat(), 0);
        EXPECT_EQ(c.nfe->Status(), stIdle);
        // Nothing reached the service.
        EXPECT_EQ(autoridade->Requisicoes("status").size(), antes);

        autoridade->DefinirComportamento("{}");
        EXPECT_TRUE(c.nfe->WebServices().StatusServico().Executar());
        EXPECT_EQ(c.nfe->WebServices().StatusServico().cStat(), 107);
    }
}

TEST_F(WebServicesStatus, SoapFaultOfAStrictAuthorityIsAnError) {
    // An action naming another operation: the ASP.NET-style authority answers a fault (HTTP 500).
    TNFeEnvioWebService& envio = c.nfe->WebServices().EnvioWebService();
    envio.URLEnvio = autoridade->Url("/SP/NFeStatusServico4");
    envio.SoapActionEnvio = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/outraOperacao";
    envio.XMLEnvio = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
                     "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
    try {
        envio.Executar();
        ADD_FAILURE() << "no error";
    } catch (const EVrelDFeException& e) {
        EXPECT_NE(std::string(e.what()).find("500"), std::string::npos) << e.what();
    }
    // The same message with the right action: the raw envelope returns the SOAP body.
    envio.SoapActionEnvio = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF";
    EXPECT_TRUE(envio.Executar());
    EXPECT_EQ(envio.Versao(), "4.00");
    EXPECT_NE(envio.RetWS().find("<cStat>107</cStat>"), std::string::npos) << envio.RetWS();
}

}  // namespace
}  // namespace vrel
