// The HTTP back-ends through the facade against loop-back peers. All three
// (OpenSSL, and the request objects of the WinINet and WinHTTP kinds): the
// client certificate against `openssl s_server -Verify 1`, the server checks
// with the CA folder, a proxy with Basic authentication. The request-object
// back-end: the media type's charset sent once, the status, and the
// "localhost" bypass of the WinHTTP kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeHttpWinApi.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

class DFeHttpWinApi : public ::testing::TestWithParam<TSSLHttpLib> {
protected:
    static void SetUpTestSuite() { m = new test::TlsMaterial(); }
    static void TearDownTestSuite() {
        delete m;
        m = nullptr;
    }
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        test::PrepararFacadeHttps(ssl, GetParam(), *m, pastaCA);
        ssl.OnAviso = [this](const std::string& a) { avisos.push_back(a); };
    }

    static test::TlsMaterial* m;
    test::TempDir pastaCA;
    TDFeSSL ssl;
    std::vector<std::string> avisos;
};

test::TlsMaterial* DFeHttpWinApi::m = nullptr;

TEST_P(DFeHttpWinApi, PostsTheEnvelopeWithTheCharsetOnceAndReportsTheStatus) {
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    ASSERT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeHttpWinHttp");
    std::string envelope = "<soap12:Envelope><soap12:Body><a>1</a></soap12:Body></soap12:Envelope>";
    const std::string resposta = ssl.Enviar(envelope, test::HttpsUrl(*peer, "/ws/x.asmx"), "urn:a");
    EXPECT_NE(resposta.find("<retorno>ok</retorno>"), std::string::npos) << resposta;
    EXPECT_EQ(ssl.HTTPResultCode(), 200);
    const auto pedidos = peer->Requests();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_NE(pedidos[0].find(R"(["Content-Type", "application/soap+xml; charset=utf-8"])"), std::string::npos)
        << pedidos[0];
    EXPECT_NE(pedidos[0].find("client.test"), std::string::npos) << pedidos[0];

    std::string outro = "<a/>";
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(outro, test::HttpsUrl(*peer, "/status/500"), "urn:a"); });
    EXPECT_NE(erro.find("Erro HTTP: 500"), std::string::npos) << erro;
}

TEST_P(DFeHttpWinApi, OnlyTheWinHttpKindReachesLocalhostWithoutTheProxy) {
    auto peer = test::NovoHttpsPeer(*m, "server", "");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    // A proxy nobody listens on: only a direct connection can succeed. The
    // certificate names 127.0.0.1, not "localhost".
    ssl.SetProxyHost("127.0.0.1");
    ssl.SetProxyPort(std::to_string(test::FreeLoopbackPort()));
    ssl.SetVerificarCertificadoServidor(false);
    std::string xml = "<a/>";
    const std::string erro = ErrorTextOf<EVrelDFeException>(
        [&] { ssl.Enviar(xml, "https://localhost:" + peer->PortText() + "/ws", "urn:a"); });
    if (GetParam() == httpWinHttp) {
        EXPECT_EQ(erro, "<no exception>");
        EXPECT_EQ(peer->Requests().size(), 1u);
    } else {
        EXPECT_NE(erro.find("Erro: 12029 - Conexão com o Servidor falhou"), std::string::npos) << erro;
        EXPECT_TRUE(peer->Requests().empty());
    }
}

// The same behaviour from each of the three back-ends.
class DFeHttpBackEnds : public DFeHttpWinApi {};

TEST_P(DFeHttpBackEnds, ClientCertificateIsPresentedOnlyWhenAsked) {
    test::OpenSSLServer servidor(pastaCA.path(),
                                 {"-cert", m->Path("server.pem"), "-key", m->Path("server.key"), "-CAfile",
                                  m->Path("ca.pem"), "-Verify", "1", "-www"},
                                 false);
    ASSERT_TRUE(servidor.Listening()) << servidor.Log();
    const std::string url = "https://127.0.0.1:" + servidor.Port() + "/";
    std::string vazio;
    const std::string pagina = ssl.Enviar(vazio, url, "");
    EXPECT_NE(pagina.find("s_server"), std::string::npos) << pagina;

    ssl.SetUseCertificateHTTP(false);
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(vazio, url, ""); });
    EXPECT_NE(erro.find("Erro Interno:"), std::string::npos) << erro;
    EXPECT_NE(erro.find("URL: " + url), std::string::npos) << erro;
}

TEST_P(DFeHttpBackEnds, ServerCertificateIsCheckedUnlessSwitchedOff) {
    struct Caso {
        const char* certificado;
        bool confiarNaCA;
        bool verificar;
        const char* motivo;  // empty: accepted
    };
    const Caso casos[] = {
        {"server", true, true, ""},
        {"server", false, true, "autoridade certificadora desconhecida"},
        {"sni", true, true, "certificado autoassinado"},
        {"noip", true, true, "certificado emitido para outro endereço IP"},
        {"sni", true, false, ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.certificado) + (caso.confiarNaCA ? " trusted CA" : "") +
                     (caso.verificar ? "" : " unchecked"));
        test::TempDir pasta;
        TDFeSSL facade;
        test::PrepararFacadeHttps(facade, GetParam(), *m, pasta, caso.confiarNaCA);
        facade.SetVerificarCertificadoServidor(caso.verificar);
        std::vector<std::string> avisosCaso;
        facade.OnAviso = [&](const std::string& a) { avisosCaso.push_back(a); };
        auto peer = test::NovoHttpsPeer(*m, caso.certificado, "");
        ASSERT_TRUE(peer->Ready()) << peer->Errors();
        std::string xml = "<a/>";
        const std::string erro =
            ErrorTextOf<EVrelDFeException>([&] { facade.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a"); });
        if (*caso.motivo == '\0') {
            EXPECT_EQ(erro, "<no exception>");
            EXPECT_EQ(peer->Requests().size(), 1u);
        } else {
            EXPECT_NE(erro.find("Certificado do servidor 127.0.0.1 recusado: " + std::string(caso.motivo)),
                      std::string::npos)
                << erro;
            EXPECT_NE(erro.find(pasta.path().string()), std::string::npos) << erro;
            EXPECT_TRUE(peer->Requests().empty());
        }
        if (caso.verificar) {
            EXPECT_TRUE(avisosCaso.empty());
        } else {
            ASSERT_EQ(avisosCaso.size(), 1u);
            EXPECT_NE(avisosCaso[0].find("127.0.0.1 não verificado"), std::string::npos) << avisosCaso[0];
        }
    }
}

TEST_P(DFeHttpBackEnds, CrossesAProxyWithBasicAuthentication) {
    if (!test::HasProgram("tinyproxy")) GTEST_SKIP() << "skipped: tinyproxy needed";
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    test::TinyproxyServer proxy(peer->Port(), "usuario segredo");
    ASSERT_TRUE(proxy.Ready());
    ssl.SetProxyHost("127.0.0.1");
    ssl.SetProxyPort(proxy.PortText());
    ssl.SetProxyUser("usuario");
    ssl.SetProxyPass("segredo");
    std::string xml = "<a/>";
    const std::string resposta = ssl.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a");
    EXPECT_NE(resposta.find("<retorno>ok</retorno>"), std::string::npos) << resposta;
    EXPECT_EQ(peer->Requests().size(), 1u);
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();

    // The wrong password: the proxy refuses the tunnel and nothing reaches the server.
    TDFeSSL outra;
    test::PrepararFacadeHttps(outra, GetParam(), *m, pastaCA, false);
    outra.SetProxyHost("127.0.0.1");
    outra.SetProxyPort(proxy.PortText());
    outra.SetProxyUser("usuario");
    outra.SetProxyPass("errada");
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { outra.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a"); }),
              "<no exception>");
    EXPECT_EQ(peer->Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, DFeHttpBackEnds, ::testing::Values(httpOpenSSL, httpWinINet, httpWinHttp),
                         [](const auto& info) {
                             return info.param == httpOpenSSL ? "OpenSSL" : info.param == httpWinINet ? "WinINet" : "WinHTTP";
                         });

INSTANTIATE_TEST_SUITE_P(Bibliotecas, DFeHttpWinApi, ::testing::Values(httpWinINet, httpWinHttp),
                         [](const auto& info) { return info.param == httpWinINet ? "WinINet" : "WinHTTP"; });

}  // namespace
}  // namespace vrel
