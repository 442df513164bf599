// The httpIndy back-end (TDFeHttpIndy over THTTPReqResp) against loop-back
// peers (what every back-end does: DFeHttpWinApiTest.cpp): the time-out,
// Abortar from another thread with the transport replaced afterwards, and
// the before-post handler's refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeHttpIndy.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::ErrorTextOf;

// Fixture for the Indy back-end. A machine without openssl or python3 skips before the material is
// checked or the facade prepared, so missing tools never show as a failure.
class DFeHttpIndy : public test::ComMaterialTls<> {
protected:
    void SetUp() override {
        if (!test::HasProgram("openssl") || !test::HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        test::PrepararFacadeHttps(ssl, httpIndy, *m, pastaCA);
    }
    // The cast to a reference throws std::bad_cast when the facade holds another back-end, so a
    // wrong set-up cannot pass unnoticed.
    TDFeHttpIndy& Indy() { return dynamic_cast<TDFeHttpIndy&>(*ssl.SSLHttpClass()); }

    static long long Ms(std::chrono::steady_clock::time_point desde) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - desde)
            .count();
    }

    test::TempDir pastaCA;
    TDFeSSL ssl;
};

TEST_F(DFeHttpIndy, TimeOutAndAbortarReplaceTheTransportAfterTheTransfer) {
    auto mudo = test::NovoHttpsPeer(*m, "server", "", "silent");
    ASSERT_TRUE(mudo->Ready()) << mudo->Errors();
    std::string xml = "<a/>";
    ssl.SetTimeOut(1000);
    auto inicio = std::chrono::steady_clock::now();
    const std::string erro =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*mudo, "/"), "urn:a"); });
    EXPECT_NE(erro.find("Erro: 12002 - TimeOut de Requisição"), std::string::npos) << erro;
    // The limit is 1000 ms; the ceiling of 6000 leaves five seconds for the handshake and a slow
    // machine.
    EXPECT_LT(Ms(inicio), 6000);

    // With the time-out at 30000 ms, a return in under 10000 ms can only come from the abort sent
    // after about 500 ms.
    ssl.SetTimeOut(30000);
    // Kept only to compare addresses after the abort; the old transport is not used through it
    // again.
    THTTPReqResp* antes = &Indy().Transporte();
    inicio = std::chrono::steady_clock::now();
    std::thread abortar([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ssl.SSLHttpClass()->Abortar();
    });
    const std::string abortado =
        ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, test::HttpsUrl(*mudo, "/"), "urn:a"); });
    // Joined before the checks and before the scope ends, since destroying a thread that is still
    // joinable terminates the program.
    abortar.join();
    EXPECT_NE(abortado.find("12017 - A operação foi cancelada"), std::string::npos) << abortado;
    EXPECT_LT(Ms(inicio), 10000);
    EXPECT_NE(&Indy().Transporte(), antes);

    // The fresh transport carries the next request.
    auto peer = test::NovoHttpsPeer(*m, "server", "ca.pem");
    ASSERT_TRUE(peer->Ready()) << peer->Errors();
    EXPECT_NE(ssl.Enviar(xml, test::HttpsUrl(*peer, "/"), "urn:a").find("<retorno>ok</retorno>"), std::string::npos);
}

TEST_F(DFeHttpIndy, BeforePostRefusalsNameTheOption) {
    struct Caso {
        bool certificado;
        const char* usuarioProxy;
        const char* texto;
    };
    // One refusal per row. The second row turns the certificate off and sets a proxy user, so the
    // proxy option is the one named.
    const Caso casos[] = {
        {true, "", "Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: 12017"},
        {false, "usuario", "Erro ao ajustar INTERNET_OPTION_PROXY_USERNAME: 12017"},
    };
    for (const Caso& caso : casos) {
        ssl.SetUseCertificateHTTP(caso.certificado);
        // Looks at the first character: an empty user gives no proxy host, "usuario" gives
        // 127.0.0.1.
        ssl.SetProxyHost(*caso.usuarioProxy ? "127.0.0.1" : "");
        ssl.SetProxyUser(caso.usuarioProxy);
        TDFeHttpIndy& indy = Indy();
        indy.SetURL("https://127.0.0.1:9/");
        // The connection is configured first and cancelled after, so Execute runs with the row's
        // settings in place and is refused.
        indy.ConfigurarConexao();
        // A transport cancelled before its post refuses every option.
        indy.Transporte().Cancelar();
        TMemoryStream pedido, resposta;
        // Execute is called on the transport itself, and the whole text must match, not just a
        // part of it.
        EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { indy.Transporte().Execute(pedido, resposta); }), caso.texto);
    }
}

}  // namespace
}  // namespace vrel
