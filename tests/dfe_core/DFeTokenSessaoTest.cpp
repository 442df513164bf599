// The module session of a PKCS#11 token (SoftHSM2 made for the run, behind
// OpenSC's pkcs11-spy) shared by facades: facades made, used and destroyed
// on threads of their own; the token's login ending with its last holder;
// a session that lost its token, opened anew once nobody holds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CertStoreMaterial.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "TokenTestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::AssinaturaConfere;
using test::CertStoreMaterial;
using test::ErrorTextOf;

class TokenSessao : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_TOKEN(material);
        store = material;
        spy = test::ModuloSpy();
        if (spy.empty()) GTEST_SKIP() << "skipped: OpenSC's pkcs11-spy module is not installed";
        // Read when the spy loads; every test of this process logs to one file.
        spyModulo = std::make_unique<test::ScopedEnv>("PKCS11SPY", CertStoreMaterial::kSoftHsmModule);
        spyLog = std::make_unique<test::ScopedEnv>("PKCS11SPY_OUTPUT", test::LogSpy().string());
        chamadasAntes = test::ChamadasDoSpy(test::LogSpy()).size();
        loja = store->NewStore({}).string();
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove(test::LogSpy(), ec);
    }

    // The module calls of this test through the spy.
    std::vector<std::string> Chamadas() const {
        auto todas = test::ChamadasDoSpy(test::LogSpy());
        todas.erase(todas.begin(), todas.begin() + static_cast<std::ptrdiff_t>(std::min(chamadasAntes, todas.size())));
        return todas;
    }

    std::unique_ptr<TDFeSSL> NovaFacade(const std::string& pin) const {
        auto ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(cryWinCrypt);
        ssl->SetPastaStoreCertificados(loja);
        ssl->SetModuloPKCS11(spy);
        ssl->SetNumeroSerie(test::kTokenSerial);
        ssl->SetSenha(pin);
        return ssl;
    }

    std::string Assinar(TDFeSSL& ssl, const std::string& texto) const {
        return ErrorTextOf<EVrelDFeException>([&] {
            if (!AssinaturaConfere(*store, texto, ssl.CalcHash(texto, dgstSHA256, outBinary, true)))
                throw EVrelDFeException("a assinatura não confere");
        });
    }

    const CertStoreMaterial* store = nullptr;
    std::string spy;
    test::TempDir pasta;
    std::string loja;
    std::unique_ptr<test::ScopedEnv> spyModulo, spyLog;
    std::size_t chamadasAntes = 0;
};

// Facades of one token, each made, loaded, signing and destroyed on its own
// thread, over and over: every signature is made and verifies, and the
// module is never initialised while a context of it is open (C_Initialize
// and C_Finalize alternate in the module's log).
TEST_F(TokenSessao, FacadesMadeUsedAndDestroyedOnTheirOwnThreads) {
    constexpr int kThreads = 2, kRodadas = 8, kFacadesPorThread = 3;
    std::atomic<int> assinadas{0};
    std::mutex travaErro;
    std::string erro;
    for (int rodada = 0; rodada < kRodadas; ++rodada) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int f = 0; f < kFacadesPorThread; ++f) {
                    auto ssl = NovaFacade(test::kTokenPin);
                    const std::string texto = "thread " + std::to_string(t) + " facade " + std::to_string(f);
                    const std::string e = ErrorTextOf<EVrelDFeException>([&] {
                        ssl->CarregarCertificado();
                        const std::string assinatura = ssl->CalcHash(texto, dgstSHA256, outBinary, true);
                        if (!ssl->ValidarHash(texto, dgstSHA256, assinatura, true))
                            throw EVrelDFeException("a assinatura não confere");
                    });
                    ssl.reset();
                    if (e == "<no exception>") {
                        ++assinadas;
                    } else {
                        const std::lock_guard<std::mutex> lock(travaErro);
                        if (erro.empty()) erro = e;
                    }
                }
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(assinadas, kThreads * kRodadas * kFacadesPorThread) << erro;

    int abertos = 0, inicios = 0;
    for (const std::string& chamada : Chamadas()) {
        if (chamada == "C_Initialize") {
            ++inicios;
            EXPECT_EQ(++abertos, 1) << "a second context of the module was opened";
        } else if (chamada == "C_Finalize") {
            EXPECT_EQ(--abertos, 0);
        }
    }
    EXPECT_GE(inicios, 1);
    EXPECT_EQ(abertos, 0);
}

// The token's login ends with the last certificate that holds it: a facade
// loaded without the PIN (its key not opened) cannot sign once the facade
// that logged in is gone, until it is given the PIN.
TEST_F(TokenSessao, TheLastHolderLettingGoLogsTheTokenOut) {
    auto semPIN = NovaFacade("");
    semPIN->CarregarCertificado();
    EXPECT_EQ(semPIN->CertTipo(), tpcA3);
    auto comPIN = NovaFacade(test::kTokenPin);
    EXPECT_EQ(Assinar(*comPIN, "com PIN"), "<no exception>");
    comPIN.reset();

    EXPECT_NE(Assinar(*semPIN, "sem PIN"), "<no exception>");
    semPIN->SetSenha(test::kTokenPin);
    EXPECT_EQ(Assinar(*semPIN, "PIN dado"), "<no exception>");
}

// The token pulled out while two facades hold its session: the session is
// lost for both; the first facade to sign cannot open it anew while the
// other still holds it (a second context of the module is never opened),
// and says so; once the other lets go, both sign again.
TEST_F(TokenSessao, ALostSessionIsOpenedAnewOnceNobodyHoldsIt) {
    auto a = NovaFacade(test::kTokenPin);
    auto b = NovaFacade(test::kTokenPin);
    EXPECT_EQ(Assinar(*a, "a"), "<no exception>");
    EXPECT_EQ(Assinar(*b, "b"), "<no exception>");

    test::TokenRetirado retirado(*store);
    EXPECT_NE(Assinar(*a, "fora"), "<no exception>");
    retirado.Recolocar();

    const std::string emUso = Assinar(*a, "b ainda segura a sessão");
    EXPECT_NE(emUso.find("ainda é usada por outro certificado"), std::string::npos) << emUso;
    EXPECT_EQ(Assinar(*b, "b de volta"), "<no exception>");
    EXPECT_EQ(Assinar(*a, "a de volta"), "<no exception>");
}

}  // namespace
}  // namespace vrel
