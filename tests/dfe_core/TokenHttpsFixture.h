// The fixture of the token tests that send: a PKCS#11 token (SoftHSM2 made
// for the run) reached through OpenSC's pkcs11-spy, which logs every C_Login
// with its PIN and result, or through the tests' own module
// (ModuloPKCS11Teste.c: a PIN that blocks, a token without PIN flags, a
// PIN-pad reader), and a loop-back HTTPS peer that requires the token's
// certificate. Parameterised by the facade's HTTP back-end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "TokenTestSupport.h"
#include "dfe_core/DFeHttpsPeers.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel::test {

class TokenHttps : public ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>> {
protected:
    void SetUp() override {
        if (!HasProgram("openssl") || !HasProgram("/usr/bin/python3"))
            GTEST_SKIP() << "skipped: openssl and /usr/bin/python3 needed";
        ASSERT_TRUE(m->ok);
        VREL_REQUIRE_TOKEN(material);
        store = material;
        spy = ModuloSpy();
        if (spy.empty()) GTEST_SKIP() << "skipped: OpenSC's pkcs11-spy module is not installed";
        // Read when the spy loads; every test of this process logs to one file.
        logSpy = LogSpy();
        ::setenv("PKCS11SPY", CertStoreMaterial::kSoftHsmModule, 1);
        ::setenv("PKCS11SPY_OUTPUT", logSpy.c_str(), 1);
        loginsAntes = LoginsDoSpy(logSpy).size();
        ::unsetenv("https_proxy");
        ::unsetenv("HTTPS_PROXY");
        WriteFile(pasta / "emissores.pem", ReadFile(store->File("token.pem")));
        WriteFile(pastaCA / "autoridade.pem", ReadFile(m->Path("ca.pem")));
        peer = NovoHttpsPeerExigeCliente(*m, pasta / "emissores.pem");
        ASSERT_TRUE(peer->Ready()) << peer->Errors();
        url = HttpsUrl(*peer, "/ws/NFeAutorizacao4.asmx");
        // The tests' own module keeps its count and log in this test's folder.
        estadoModulo = std::make_unique<ScopedEnv>("VREL_TESTE_PKCS11_ESTADO", (pasta / "erradas").string());
        logModulo = std::make_unique<ScopedEnv>("VREL_TESTE_PKCS11_LOG", (pasta / "logins").string());
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove(LogSpy(), ec);
        ComMaterialTls<::testing::TestWithParam<TSSLHttpLib>>::TearDownTestSuite();
    }

    // A facade with the token's certificate through the module (the spy
    // when none is named).
    std::unique_ptr<TDFeSSL> NovaFacade(const std::string& pin, TSSLCryptLib crypt = cryWinCrypt,
                                        const std::string& modulo = {}) {
        auto ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(crypt);
        ssl->SetSSLHttpLib(GetParam());
        ssl->SetTimeOut(8000);
        ssl->SetPastaCertificadosCA(pastaCA.path().string());
        ssl->SetPastaStoreCertificados(store->NewStore({}).string());
        ssl->SetModuloPKCS11(modulo.empty() ? spy : modulo);
        ssl->SetNumeroSerie(kTokenSerial);
        ssl->SetSenha(pin);
        return ssl;
    }

    // The C_Login calls of this test through the spy.
    std::vector<Login> Logins() const {
        auto todos = LoginsDoSpy(logSpy);
        todos.erase(todos.begin(), todos.begin() + static_cast<std::ptrdiff_t>(std::min(loginsAntes, todos.size())));
        return todos;
    }

    // The C_Login calls of the user through the tests' own module.
    std::vector<Login> LoginsDoModulo() const { return LoginsDoModuloTeste(pasta / "logins"); }

    std::string Enviar(TDFeSSL& ssl, const std::string& corpo) {
        std::string xml = "<envi>" + corpo + "</envi>";
        return ErrorTextOf<EVrelDFeException>([&] { ssl.Enviar(xml, url, "urn:autorizacao"); });
    }

    // "<no exception>" when the facade signs and openssl verifies the
    // signature with the token's public key; the error's text otherwise.
    std::string Assinar(TDFeSSL& ssl, const std::string& texto) {
        std::string assinatura;
        const std::string erro =
            ErrorTextOf<EVrelDFeException>([&] { assinatura = ssl.CalcHash(texto, dgstSHA256, outBinary, true); });
        if (erro != "<no exception>") return erro;
        return AssinaturaConfere(*store, texto, assinatura) ? erro : "a assinatura não confere";
    }

    const CertStoreMaterial* store = nullptr;
    std::string spy;
    std::filesystem::path logSpy;
    std::size_t loginsAntes = 0;
    TempDir pasta;
    TempDir pastaCA;
    std::unique_ptr<PythonPeer> peer;
    std::string url;
    std::unique_ptr<ScopedEnv> estadoModulo, logModulo;
};

}  // namespace vrel::test
