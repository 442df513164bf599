// The OpenSSL HTTP back-end against real loop-back peers: the exact request
// a python HTTPS server receives, the protocol check, the time-out and the
// abort (the client certificate, the server checks and the proxy of every
// back-end: DFeHttpWinApiTest.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeHttpOpenSSL.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// Fixture for the OpenSSL back-end. GoogleTest builds a new object for each test, so the TLS
// material, the CA folder, the facade and the collected warnings are not shared, and settings
// changed by one test do not reach the next.
class DFeHttpOpenSSL : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m.ok);
        test::PrepararFacadeHttps(ssl, httpOpenSSL, m, pastaCA);
        // Warnings are collected rather than printed, so a test can require that a send raised
        // none.
        ssl.OnAviso = [this](const std::string& a) { avisos.push_back(a); };
    }

    static long long Ms(std::chrono::steady_clock::time_point desde) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - desde)
            .count();
    }

    // Members are destroyed in reverse order, so ssl goes before the folder and the material it
    // was set up with.
    test::TlsMaterial m;
    test::TempDir pastaCA;
    TDFeSSL ssl;
    std::vector<std::string> avisos;
};

TEST_F(DFeHttpOpenSSL, PostsTheEnvelopeWithItsHeadersAndTheClientCertificate) {
    auto peer = test::NovoHttpsPeer(m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    ASSERT_EQ(ssl.SSLHttpClass()->ClassName(), "TDFeHttpOpenSSL");
    std::string envelope = "<soap12:Envelope><soap12:Body><a>ção</a></soap12:Body></soap12:Envelope>";
    const std::string resposta =
        ssl.Enviar(envelope, test::HttpsUrl(*peer, "/ws/NfeStatusServico4.asmx"), "urn:teste/acao \"x\"", "", "Basic eA==");
    EXPECT_NE(resposta.find("<retorno>ok</retorno>"), std::string::npos) << resposta;
    EXPECT_EQ(ssl.HTTPResultCode(), 200);
    EXPECT_EQ(ssl.InternalErrorCode(), 0);
    EXPECT_EQ(ssl.SSLHttpClass()->HeaderResp().GetHeaderValue("Content-Type"),
              "application/soap+xml; charset=utf-8");

    const auto pedidos = peer->Requests();
    // Stops the test here when the count is wrong, so that pedidos[0] below exists, and shows that
    // one Enviar made exactly one request.
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string& p = pedidos[0];
    // Each piece is looked for on its own in the logged request, so the order of the headers does
    // not matter. The raw strings hold the log's escapes as written: a quote inside a value
    // appears there as \".
    for (const std::string& esperado : {
             std::string(R"("method": "POST")"),
             std::string(R"("path": "/ws/NfeStatusServico4.asmx")"),
             std::string(R"(["Host", "127.0.0.1"])"),  // no port number
             std::string(R"(["Content-Type", "application/soap+xml; charset=utf-8"])"),
             std::string(R"(["User-Agent", "Quib OpenSSL Vrel/1.0"])"),
             // The action quoted, inner quotes as they are.
             std::string(R"(["SOAPAction", "\"urn:teste/acao \"x\"\""])"),
             std::string(R"(["Authorization", "Basic eA=="])"),
             // The body's UTF-8 bytes, logged one character per byte.
             std::string(R"("body": "<soap12:Envelope><soap12:Body><a>\u00c3\u00a7\u00c3\u00a3o</a></soap12:Body></soap12:Envelope>")"),
             std::string(R"("client": "countryName=BR,organizationName=Vrel,commonName=client.test")"),
         })
        EXPECT_NE(p.find(esperado), std::string::npos) << esperado << "\n" << p;
    EXPECT_TRUE(avisos.empty());

    // A status outside 200..202 is the facade's failure, with the reply in its text.
    std::string outro = "<a/>";
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(outro, test::HttpsUrl(*peer, "/status/500"), "urn:a"); });
    EXPECT_NE(erro.find("Erro HTTP: 500"), std::string::npos) << erro;
    EXPECT_NE(erro.find("<retorno>ok</retorno>"), std::string::npos) << erro;
}

TEST_F(DFeHttpOpenSSL, AProtocolTheLibraryLacksIsRefusedBeforeConnecting) {
    // Set on the facade before the send. A plain connection failure would not carry the text
    // checked below, so passing proves that the refusal came from the protocol choice.
    ssl.SetSSLType(LT_SSLv2);
    std::string xml = "<a/>";
    // Nothing listens there: the refusal comes before any connection.
    const std::string url = "https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/";
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:a"); });
    EXPECT_NE(erro.find(", não suporta LT_SSLv2"), std::string::npos) << erro;
    EXPECT_NE(erro.find("OpenSSL"), std::string::npos) << erro;
}

TEST_F(DFeHttpOpenSSL, AKeptConnectionServesOnlyTheTlsSettingsItWasOpenedWith) {
    // Company A's certificate, then company B's, on the same server (which
    // keeps connections open): B's request goes out authenticated as B.
    auto peer = test::NovoHttpsPeer(m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    // The second company's PFX is packed from the server's own certificate and key, which gives it
    // a subject, good.test, that the peer's log can tell apart from client.test.
    const std::string pfxB = (pastaCA / "empresa-b.pfx").string();
    ASSERT_EQ(test::RunCommand("openssl pkcs12 -export -in " + test::ShellQuote(m.Path("server.pem")) + " -inkey " +
                               test::ShellQuote(m.Path("server.key")) + " -passout pass:senhab -out " +
                               test::ShellQuote(pfxB))
                  .exitCode,
              0);
    std::string xml = "<a/>";
    // The order A, B, B, A covers a change of certificate, a repeat with the same one and a return
    // to the first, whose earlier connection may still be open.
    const struct {
        std::string arquivo, senha, titular;
    } empresas[] = {
        {ssl.ArquivoPFX(), "pfxpass", "countryName=BR,organizationName=Vrel,commonName=client.test"},
        {pfxB, "senhab", "organizationName=Vrel,commonName=good.test"},
        {pfxB, "senhab", "organizationName=Vrel,commonName=good.test"},
        {ssl.ArquivoPFX(), "pfxpass", "countryName=BR,organizationName=Vrel,commonName=client.test"},
    };
    // All sends go through the same ssl object; a new facade for each row would have no kept
    // connection to misuse.
    for (const auto& empresa : empresas) {
        ssl.SetArquivoPFX(empresa.arquivo);
        ssl.SetSenha(empresa.senha);
        ssl.Enviar(xml, test::HttpsUrl(*peer, "/ws"), "urn:a");
        // Guards back() below, which is undefined on an empty list.
        ASSERT_FALSE(peer->Requests().empty());
        EXPECT_NE(peer->Requests().back().find(R"("client": ")" + empresa.titular + "\""),
                  std::string::npos)
            << empresa.titular << "\n" << peer->Requests().back();
    }
    // Four rows, four requests: no send was lost or repeated when the settings changed.
    EXPECT_EQ(peer->Requests().size(), std::size(empresas));

    // The server check switched back on: the connection opened unchecked is
    // not used, and the self-signed server is refused.
    auto autoassinado = test::NovoHttpsPeer(m, "sni", "");
    ASSERT_TRUE(autoassinado->Ready()) << autoassinado->Errors();
    // The unchecked send must come first, because it leaves behind the connection that the checked
    // one could wrongly reuse. Reuse would skip the handshake, and with it the certificate check,
    // and the second send would succeed.
    ssl.SetVerificarCertificadoServidor(false);
    ssl.Enviar(xml, test::HttpsUrl(*autoassinado, "/ws"), "urn:a");
    ssl.SetVerificarCertificadoServidor(true);
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*autoassinado, "/ws"), "urn:a"); });
    EXPECT_NE(erro.find("recusado: certificado autoassinado"), std::string::npos) << erro;
    // Only the unchecked send reached the server; the refused one delivered nothing.
    EXPECT_EQ(autoassinado->Requests().size(), 1u);
}

TEST_F(DFeHttpOpenSSL, ASilentServerEndsInTheTimeOutAndAbortarEndsTheWait) {
    auto mudo = test::NovoHttpsPeer(m, "server", "", "silent");
    ASSERT_TRUE(mudo->Ready()) << mudo->Errors();
    std::string xml = "<a/>";
    ssl.SetTimeOut(1000);
    auto inicio = std::chrono::steady_clock::now();
    // ErrorTextOf gives "<no exception>" when nothing was thrown, so this asks only that the send
    // fail, whatever the text.
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*mudo, "/"), "urn:a"); }), "<no exception>");
    EXPECT_LT(Ms(inicio), 6000);

    // Raised well above the 10000 ms ceiling below, so the time-out cannot be what ends the second
    // wait.
    ssl.SetTimeOut(30000);
    inicio = std::chrono::steady_clock::now();
    std::thread abortar([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ssl.SSLHttpClass()->Abortar();
    });
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*mudo, "/"), "urn:a"); }), "<no exception>");
    // The thread uses ssl by reference, so it has to finish before the test body returns and the
    // fixture is destroyed.
    abortar.join();
    EXPECT_LT(Ms(inicio), 10000);
}

// No status line came back (nothing listens, the server says nothing): no
// HTTP status is reported, and the text still names an HTTP failure.
TEST_F(DFeHttpOpenSSL, ATransferWithoutAnswerReportsNoHttpStatus) {
    auto mudo = test::NovoHttpsPeer(m, "server", "", "silent");
    ASSERT_TRUE(mudo->Ready()) << mudo->Errors();
    ssl.SetTimeOut(1000);
    // Two ways to get no answer: a port where nothing listens, which fails at the connection, and
    // a peer that accepts but stays silent, which fails after the 1000 ms limit.
    const std::string urls[] = {"https://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/",
                                test::HttpsUrl(*mudo, "/")};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        std::string xml = "<a/>";
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:a"); });
        // The match includes the line breaks and the URL, so it fixes the layout of the message as
        // well as its words.
        EXPECT_NE(erro.find("\r\nErro HTTP: sem resposta do servidor\r\nURL: " + url), std::string::npos) << erro;
        EXPECT_EQ(erro.find("Erro HTTP: 500"), std::string::npos) << erro;
        // Zero stands for no status received. Both rounds use the same ssl, so the value must hold
        // after each failure.
        EXPECT_EQ(ssl.HTTPResultCode(), 0);
    }
}

}  // namespace
}  // namespace vrel
