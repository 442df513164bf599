// The fixture of the tests of a token whose user PIN blocks after three
// wrong tries (the tests' own PKCS#11 module, ModuloPKCS11Teste.c, with
// SoftHSM2 behind it): facades on it, starts of the program in processes
// of their own, another program's logins, the security officer's
// unblocking, and the module's log of every C_Login. Each test has a
// settings folder of its own, so the record of refused PINs starts empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "TokenTestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel::test {

inline constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
inline constexpr const char* kBloqueado = "número máximo de tentativas de entrada de PIN foi atingido";
inline constexpr const char* kAssinou = "assinado com o token";
// C_Login results in the module's log.
inline constexpr const char* kOk = "00000000";
inline constexpr const char* kIncorreto = "000000A0";
inline constexpr const char* kBloqueadoRv = "000000A4";

// The variables that hand one start of the program its PIN and folder.
inline constexpr const char* kVarPIN = "VREL_TESTE_PARTIDA_PIN";
inline constexpr const char* kVarLoja = "VREL_TESTE_PARTIDA_LOJA";
// "capicom": the start uses cryCapicom (else cryWinCrypt).
inline constexpr const char* kVarCrypt = "VREL_TESTE_PARTIDA_CRYPT";

// A facade on the token through the tests' module.
inline std::unique_ptr<TDFeSSL> NovaFacade(const std::string& loja, const std::string& pin,
                                           TSSLCryptLib crypt = cryWinCrypt) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(crypt);
    ssl->SetPastaStoreCertificados(loja);
    ssl->SetModuloPKCS11(VREL_MODULO_PKCS11_TESTE);
    ssl->SetNumeroSerie(kTokenSerial);
    ssl->SetSenha(pin);
    return ssl;
}

// Loads the certificate and signs: kAssinou, or the error's text.
inline std::string CarregarEAssinar(TDFeSSL& ssl) {
    std::string resultado = kAssinou;
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] {
        ssl.CarregarCertificado();
        if (ssl.CalcHash("x", dgstSHA256, outBinary, true).empty()) resultado = "assinatura vazia";
    });
    return erro == "<no exception>" ? resultado : erro;
}

class TokenQueBloqueia : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_TOKEN(material);
        if (!std::filesystem::exists(VREL_MODULO_PKCS11_TESTE))
            GTEST_SKIP() << "skipped: the tests' PKCS#11 module was not built";
        store = material;
        loja = store->NewStore({}).string();
        estado = std::make_unique<ScopedEnv>("VREL_TESTE_PKCS11_ESTADO", (pasta / "erradas").string());
        log = std::make_unique<ScopedEnv>("VREL_TESTE_PKCS11_LOG", (pasta / "logins").string());
        config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (pasta / "config").string());
    }

    std::vector<Login> Logins() const { return LoginsDoModuloTeste(pasta / "logins"); }

    // One start of the program in a process of its own (TokenPartida): the
    // result of loading the certificate and signing with the PIN.
    std::string Partida(const std::string& pin, const std::string& crypt = "") const {
        const ScopedEnv varPin(kVarPIN, pin), varLoja(kVarLoja, loja), varCrypt(kVarCrypt, crypt);
        return PartidaEmOutroProcesso("TokenPartida.DISABLED_CarregaEAssina");
    }

    // Two starts of the program at one moment with the PIN, on a card that
    // takes a second to answer a login (so that they overlap): their
    // results.
    std::vector<std::string> PartidasJuntas(const std::string& pin) const {
        const ScopedEnv varPin(kVarPIN, pin), varLoja(kVarLoja, loja), varCrypt(kVarCrypt, ""),
            lento("VREL_TESTE_PKCS11_ESPERA_LOGIN", "1000");
        auto outra = std::async(std::launch::async,
                                [] { return PartidaEmOutroProcesso("TokenPartida.DISABLED_CarregaEAssina"); });
        std::vector<std::string> resultados{PartidaEmOutroProcesso("TokenPartida.DISABLED_CarregaEAssina")};
        resultados.push_back(outra.get());
        return resultados;
    }

    // Another program logs in to the token with the PIN (through the
    // tests' module, which counts its wrong tries as the token's).
    static void OutroPrograma(const std::string& pin) {
        RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE + " --login --pin " + pin +
                   " --list-objects 2>&1");
    }

    // The wrong tries the token counts now.
    int Erradas() const {
        const std::string texto = ReadFile(pasta / "erradas");
        return texto.empty() ? 0 : std::stoi(texto);
    }

    // The security officer unblocks the token, setting the user PIN again.
    void Desbloquear() const {
        const auto r = RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE +
                                  " --login --login-type so --so-pin 5678 --init-pin --new-pin " + kTokenPin +
                                  " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    const CertStoreMaterial* store = nullptr;
    TempDir pasta;
    std::string loja;
    std::unique_ptr<ScopedEnv> estado, log, config;
};

}  // namespace vrel::test
