// The HTTP back-ends through the facade against loop-back peers. All of
// them (OpenSSL, the request objects of the WinINet and WinHTTP kinds, the
// SOAP transport of httpIndy): the request with its media type once and the
// reply's real status, the client certificate against
// `openssl s_server -Verify 1`, the server checks with the CA folder, a
// proxy with Basic authentication. The request-object back-end: the
// "localhost" bypass of the WinHTTP kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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

// Drives the facade's HTTP back-ends over real TLS connections on the loop-back address. The
// fixture prepares one facade for the library given as test parameter, while the key material is
// made once per suite and shared. A test starts its own peer, sends through Enviar, and then
// judges both ends: the reply or error text on the client side, and the requests the peer logged
// on the other. The derived DFeHttpBackEnds fixture adds no code; it exists so that its tests can
// be instantiated with four libraries while the localhost test keeps to two.
class DFeHttpWinApi : public test::ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>> {
protected:
    // A skip or a failed assertion in here keeps googletest from running the test body, so the
    // bodies may use the material and the prepared facade without checking them again.
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        // Has to follow the checks above: it runs the openssl program to build the client PFX and
        // copies the CA out of the material. Both files land in pastaCA.
        test::PrepararFacadeHttps(ssl, GetParam(), *m, pastaCA);
        ssl.OnAviso = [this](const std::string& a) { avisos.push_back(a); };
    }

    // Declared before the facade and therefore destroyed after it, so the folder with the PFX and
    // the CA outlives the object that was given its path.
    test::TempDir pastaCA;
    TDFeSSL ssl;
    std::vector<std::string> avisos;
};

TEST_P(DFeHttpWinApi, OnlyTheWinHttpKindReachesLocalhostWithoutTheProxy) {
    auto peer = test::NovoHttpsPeer(*m, "server", "");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    // A proxy nobody listens on: only a direct connection can succeed. The
    // certificate names 127.0.0.1, not "localhost".
    ssl.SetProxyHost("127.0.0.1");
    ssl.SetProxyPort(std::to_string(test::FreeLoopbackPort()));
    ssl.SetVerificarCertificadoServidor(false);
    std::string xml = "<a/>";
    // ErrorTextOf turns the outcome into text, with "<no exception>" for a call that returned, so
    // one variable serves both branches below.
    const std::string erro = ErrorTextOf<EVrelDFeException>(
        [&] { ssl.Enviar(xml, "https://localhost:" + peer->PortText() + "/ws", "urn:a"); });
    // The two kinds must differ here. One goes straight to the peer, which logs a single request;
    // the other obeys the proxy setting, meets the dead port and fails with 12029, and the peer
    // sees nothing.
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

TEST_P(DFeHttpBackEnds, PostsTheEnvelopeWithTheMediaTypeOnceAndReportsTheRealStatus) {
    // Naming a CA file makes the peer ask for a client certificate, which is what fills the
    // "client" entry checked below.
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    std::string envelope = "<soap12:Envelope><soap12:Body><a>1</a></soap12:Body></soap12:Envelope>";
    const std::string resposta = ssl.Enviar(envelope, test::HttpsUrl(*peer, "/ws/x.asmx"), "urn:a");
    EXPECT_NE(resposta.find("<retorno>ok</retorno>"), std::string::npos) << resposta;
    EXPECT_EQ(ssl.HTTPResultCode(), 200);
    const auto pedidos = peer->Requests();
    ASSERT_EQ(pedidos.size(), 1u);
    // Each fragment is searched for on its own, so the order of the entries in the logged request
    // does not matter. The body fragment is built from the envelope, which shows that it arrived
    // unaltered.
    for (const std::string& esperado : {
             std::string(R"("method": "POST")"),
             std::string(R"("path": "/ws/x.asmx")"),
             std::string(R"(["SOAPAction", "\"urn:a\""])"),
             std::string(R"(["Content-Type", "application/soap+xml; charset=utf-8"])"),
             std::string(R"("body": ")" + envelope + "\""),
             std::string(R"("client": "countryName=BR,organizationName=Vrel,commonName=client.test")"),
         })
        EXPECT_NE(pedidos[0].find(esperado), std::string::npos) << esperado << "\n" << pedidos[0];
    EXPECT_EQ(test::CountContaining({pedidos[0]}, "Content-Type"), 1);

    // A SOAP fault with its body: the server's status, and the facade's failure.
    std::string outro = "<a/>";
    // Enviar throws for the 500, yet the status stays readable afterwards, and the message carries
    // both the code and the body the server sent.
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(outro, test::HttpsUrl(*peer, "/status/500"), "urn:a"); });
    EXPECT_EQ(ssl.HTTPResultCode(), 500);
    EXPECT_NE(erro.find("Erro HTTP: 500"), std::string::npos) << erro;
    EXPECT_NE(erro.find("<retorno>ok</retorno>"), std::string::npos) << erro;
    // A 202 counts as success: an exception here would escape and fail the test. The status also
    // has to replace the 500 left by the previous call.
    ssl.Enviar(outro, test::HttpsUrl(*peer, "/status/202"), "urn:a");
    EXPECT_EQ(ssl.HTTPResultCode(), 202);
}

TEST_P(DFeHttpBackEnds, ClientCertificateIsPresentedOnlyWhenAsked) {
    // `openssl s_server -www` answers GET only; the SOAP transport of
    // httpIndy always posts, so it meets the python server asking for a
    // client certificate instead.
    std::unique_ptr<test::OpenSSLServer> servidor;
    std::unique_ptr<test::PythonPeer> peer;
    std::string url, esperado;
    if (GetParam() == httpIndy) {
        peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
        ASSERT_TRUE(peer->Ready()) << peer->Errors();
        url = test::HttpsUrl(*peer, "/");
        esperado = "<retorno>ok</retorno>";
    } else {
        // The capital -Verify makes the certificate mandatory, whereas -verify would only request
        // one. The -CAfile is what s_server checks the client's certificate against.
        servidor = std::make_unique<test::OpenSSLServer>(
            pastaCA.path(),
            std::vector<std::string>{"-cert", m->Path("server.pem"), "-key", m->Path("server.key"), "-CAfile",
                                     m->Path("ca.pem"), "-Verify", "1", "-www"},
            false);
        ASSERT_TRUE(servidor->Listening()) << servidor->Log();
        url = "https://127.0.0.1:" + servidor->Port() + "/";
        // The status page of -www repeats the server's command line, so this word proves that the
        // page came from s_server.
        esperado = "s_server";
    }
    std::string vazio;
    const std::string pagina = ssl.Enviar(vazio, url, "");
    EXPECT_NE(pagina.find(esperado), std::string::npos) << pagina;

    // The same server and facade are used again with only this switch changed, so the failure can
    // come from nothing but the absent client certificate.
    ssl.SetUseCertificateHTTP(false);
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(vazio, url, ""); });
    EXPECT_NE(erro.find("Erro Interno:"), std::string::npos) << erro;
    EXPECT_NE(erro.find("URL: " + url), std::string::npos) << erro;
    // Only the httpIndy branch has a peer with a request log. The count of 1 is the first,
    // accepted call; the second never became a request.
    if (peer) {
        EXPECT_EQ(peer->Requests().size(), 1u);
    }
}

TEST_P(DFeHttpBackEnds, ServerCertificateIsCheckedUnlessSwitchedOff) {
    struct Caso {
        const char* certificado;
        bool confiarNaCA;
        bool verificar;
        const char* motivo;  // empty: accepted
    };
    // Rows 1 and 2 use the same certificate and differ only in whether the CA is in the folder.
    // Rows 3 and 5 use the same self-signed one and differ only in the check, so each pair
    // isolates one setting.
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
        // A new folder for each case, because the fixture's pastaCA already holds the CA file.
        // With that folder the second row would find the authority and be accepted.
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
            // The refusal has to name the host and the reason, and the next check wants the CA
            // folder in it too, so that a user knows where an authority is looked for.
            EXPECT_NE(erro.find("Certificado do servidor 127.0.0.1 recusado: " + std::string(caso.motivo)),
                      std::string::npos)
                << erro;
            EXPECT_NE(erro.find(pasta.path().string()), std::string::npos) << erro;
            // The refusal comes during the handshake, before the request is sent, so the document
            // never reaches a server that failed the check.
            EXPECT_TRUE(peer->Requests().empty());
        }
        // Switching the check off must not be silent: exactly one warning naming the host is
        // expected, and none when the check is on.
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
    // The single request above shows that the peer was reached; CONNECT in the proxy's log shows
    // that it was reached through the tunnel and not directly.
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();

    // The wrong password: the proxy refuses the tunnel and nothing reaches the server.
    TDFeSSL outra;
    // Passing false only skips writing the CA file again. SetUp has put it in this same folder, so
    // the server is still trusted and the wrong password is the one thing left to fail.
    test::PrepararFacadeHttps(outra, GetParam(), *m, pastaCA, false);
    outra.SetProxyHost("127.0.0.1");
    outra.SetProxyPort(proxy.PortText());
    outra.SetProxyUser("usuario");
    outra.SetProxyPass("errada");
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { outra.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a"); }),
              "<no exception>");
    // Still the one request of the first facade.
    EXPECT_EQ(peer->Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, DFeHttpBackEnds,
                         ::testing::Values(httpOpenSSL, httpWinINet, httpWinHttp, httpIndy), [](const auto& info) {
                             // The names become part of the test names, where googletest accepts
                             // only letters, digits and underscores and refuses duplicates. A
                             // library added to the list without a case of its own would also be
                             // called "Indy" and collide.
                             switch (info.param) {
                                 case httpOpenSSL: return "OpenSSL";
                                 case httpWinINet: return "WinINet";
                                 case httpWinHttp: return "WinHTTP";
                                 default: return "Indy";
                             }
                         });

INSTANTIATE_TEST_SUITE_P(Bibliotecas, DFeHttpWinApi, ::testing::Values(httpWinINet, httpWinHttp),
                         [](const auto& info) { return info.param == httpWinINet ? "WinINet" : "WinHTTP"; });

}  // namespace
}  // namespace vrel
