// A PIN the token refused is held back only while it is known to be wrong:
// once it has become the token's right PIN it is presented at the next
// send or signature, on every HTTP back-end. SoftHSM2 behind pkcs11-spy
// (whose log tells each C_Login the program made) shows the token's state
// in its flags; the PIN-pad reader is the tests' own module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TokenHttpsFixture.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::Login;

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
constexpr const char* kNaoApresentado = "não será apresentado de novo";
constexpr const char* kOk = "<no exception>";

class TokenPINCorrigido : public test::TokenHttps {
protected:
    // pkcs11-tool on SoftHSM2 itself (another program using the token: its
    // logins are not in the spy's log).
    static void Ferramenta(const std::string& argumentos) {
        const auto r = test::RunCommand(std::string("pkcs11-tool --module ") + CertStoreMaterial::kSoftHsmModule +
                                        " " + argumentos + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << argumentos << "\n" << r.output;
    }
    static std::string TrocarPIN(const std::string& de, const std::string& para) {
        return "--change-pin --pin " + de + " --new-pin " + para;
    }
    static std::string AdministradorDefine(const std::string& pin) {
        return "--login --login-type so --so-pin 5678 --init-pin --new-pin " + pin;
    }
};

// The refused PIN becomes the token's PIN in each way a user meets: set in
// the settings before it was set on the token, an administrator's reset to
// a PIN the user once mistyped, a PIN changed back to an earlier one. The
// token's state changes with it (SoftHSM2 clears its count of failures at
// the login that changes or resets the PIN), so the next send presents it
// and the key signs; the refusal before it is presented once.
TEST_P(TokenPINCorrigido, ARefusedPinThatBecameRightIsPresentedAtTheNextOperation) {
    const std::string p = std::to_string(GetParam());
    struct Caso {
        const char* nome;
        std::string pin;  // what the facade holds
        std::string antes, torna, depois;
    };
    const std::vector<Caso> casos = {
        {"set in the settings before on the token", "2468" + p, "", TrocarPIN(test::kTokenPin, "2468" + p),
         TrocarPIN("2468" + p, test::kTokenPin)},
        {"reset by the administrator to a mistyped PIN", "1324" + p, "", AdministradorDefine("1324" + p),
         AdministradorDefine(test::kTokenPin)},
        {"changed back to an earlier one", test::kTokenPin, TrocarPIN(test::kTokenPin, "7777" + p),
         TrocarPIN("7777" + p, test::kTokenPin), ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        if (!caso.antes.empty()) Ferramenta(caso.antes);
        const std::size_t antes = Logins().size();
        {
            auto ssl = NovaFacade(caso.pin);
            const std::string recusa = Enviar(*ssl, "recusado");
            EXPECT_NE(recusa.find(kPinErrado), std::string::npos) << recusa;
            const std::string retido = Assinar(*ssl, "retido");
            EXPECT_NE(retido.find(kPinErrado), std::string::npos) << retido;
            EXPECT_NE(retido.find(kNaoApresentado), std::string::npos) << retido;
            EXPECT_EQ(Logins().size(), antes + 1) << "the refused PIN is held back while nothing changed";

            Ferramenta(caso.torna);
            EXPECT_EQ(Enviar(*ssl, "certo"), kOk);
            EXPECT_EQ(ssl->HTTPResultCode(), 200);
            EXPECT_EQ(Assinar(*ssl, "certo"), kOk);
        }
        // The token's PIN back to the material's before anything may stop the test.
        if (!caso.depois.empty()) Ferramenta(caso.depois);
        const auto logins = Logins();
        ASSERT_EQ(logins.size(), antes + 2);
        EXPECT_EQ(logins[antes].pin, caso.pin);
        EXPECT_EQ(logins[antes].resultado, "CKR_PIN_INCORRECT");
        EXPECT_EQ(logins[antes + 1].pin, caso.pin);
        EXPECT_EQ(logins[antes + 1].resultado, "CKR_OK");
    }
}

// A PIN-pad reader (the tests' module: the PIN is typed on the pad, the
// program hands over none). A typo on the pad is refused and said so; the
// next send offers the pad again, and the PIN typed right logs in. The
// program passes no PIN at all (NULL) to the pad's login.
TEST_P(TokenPINCorrigido, APinPadIsOfferedAgainAfterATypo) {
    if (!std::filesystem::exists(VREL_MODULO_PKCS11_TESTE))
        GTEST_SKIP() << "skipped: the tests' PKCS#11 module was not built";
    const test::ScopedEnv teclado("VREL_TESTE_PKCS11_TECLADO", (pasta / "teclado").string());
    test::WriteFile(pasta / "teclado", std::string("0000\n") + test::kTokenPin + "\n");
    auto ssl = NovaFacade("", cryWinCrypt, VREL_MODULO_PKCS11_TESTE);

    const std::string recusa = Enviar(*ssl, "erro de digitação");
    EXPECT_NE(recusa.find(kPinErrado), std::string::npos) << recusa;
    EXPECT_NE(recusa.find("teclado do leitor"), std::string::npos) << recusa;
    EXPECT_EQ(Enviar(*ssl, "digitado certo"), kOk);
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(Assinar(*ssl, "depois"), kOk);

    const auto logins = LoginsDoModulo();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].pin, "teclado:0000");
    EXPECT_EQ(logins[0].resultado, "000000A0");
    EXPECT_EQ(logins[1].pin, std::string("teclado:") + test::kTokenPin);
    EXPECT_EQ(logins[1].resultado, "00000000");
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, TokenPINCorrigido, ::testing::ValuesIn(test::kHttpLibs),
                         [](const auto& info) { return std::string(test::NomeHttp(info.param)); });

}  // namespace
}  // namespace vrel
