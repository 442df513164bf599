// A PIN the token refused is held back until the user types it, whatever
// the token shows since: once it has become the token's right PIN and the
// user typed it, it is presented at the next send or signature, on every
// HTTP back-end. SoftHSM2 behind pkcs11-spy
// (whose log tells each C_Login the program made) shows the token's state
// in its flags; the PIN-pad reader is the tests' own module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TokenHttpsFixture.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"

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
// token's count of failures goes back to zero with it (SoftHSM2 clears it
// at the login that changes or resets the PIN), which a module's new load
// shows as well: the PIN stays held back until the user types it; then the
// next send presents it and the key signs. It reaches the token twice: the
// refusal, and the login after it was typed.
TEST_P(TokenPINCorrigido, ARefusedPinThatBecameRightIsPresentedOnceTyped) {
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
            const std::string ainda = Enviar(*ssl, "ainda retido");
            EXPECT_NE(ainda.find(kNaoApresentado), std::string::npos) << ainda;
            EXPECT_EQ(Logins().size(), antes + 1) << "no state the token shows forgets the refusal";
            TPINsRecusados::PINDigitado(caso.pin, {});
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

// A PIN refused in one operation of a running program, and one typo in
// another program (the token now at its final try): the next send and
// signature hold the PIN back instead of spending the token's last try. The
// right PIN typed by the user afterwards is presented and works. The token is the tests'
// own module, which counts wrong tries as a token of three tries does.
TEST_P(TokenPINCorrigido, AnotherProgramsTypoDoesNotBringARefusedPinBack) {
    if (!std::filesystem::exists(VREL_MODULO_PKCS11_TESTE))
        GTEST_SKIP() << "skipped: the tests' PKCS#11 module was not built";
    const std::string errado = "8642" + std::to_string(GetParam());
    auto ssl = NovaFacade(errado, cryWinCrypt, VREL_MODULO_PKCS11_TESTE);
    EXPECT_NE(Enviar(*ssl, "recusado").find(kPinErrado), std::string::npos);
    test::RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE + " --login --pin 0000 --list-objects 2>&1");
    for (const std::string& retido : {Enviar(*ssl, "retido"), Assinar(*ssl, "retido")}) {
        EXPECT_NE(retido.find(kNaoApresentado), std::string::npos) << retido;
        EXPECT_NE(retido.find("resta uma única tentativa"), std::string::npos) << retido;
    }
    EXPECT_TRUE(peer->Requests().empty());
    // The right PIN set by a caller is not presented at the token's last
    // try; typed by the user, it is.
    ssl->SetSenha(test::kTokenPin);
    const std::string naoDigitado = Enviar(*ssl, "certo");
    EXPECT_NE(naoDigitado.find("o PIN não foi apresentado ao token"), std::string::npos) << naoDigitado;
    TPINsRecusados::PINDigitado(test::kTokenPin, {});
    EXPECT_EQ(Enviar(*ssl, "certo"), kOk);
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(Assinar(*ssl, "certo"), kOk);

    const auto logins = LoginsDoModulo();
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[0].pin, errado);
    EXPECT_EQ(logins[1].pin, "0000");
    EXPECT_EQ(logins[2].pin, test::kTokenPin);
    EXPECT_EQ(logins[2].resultado, "00000000");
}

// A card that does not take the PIN stops a send before any request: a typo
// on the PIN pad, a PIN held back as refused on the back-end that opens the
// key only when it is used, a send on the send thread. The text is the
// card's, and says the send stopped there, not that the server did not
// answer; the server got nothing.
TEST_P(TokenPINCorrigido, ACardThatRefusesThePinStopsTheSendBeforeAnyRequest) {
    if (!std::filesystem::exists(VREL_MODULO_PKCS11_TESTE))
        GTEST_SKIP() << "skipped: the tests' PKCS#11 module was not built";
    const test::ScopedEnv teclado("VREL_TESTE_PKCS11_TECLADO", (pasta / "teclado").string());
    const std::string errado = "9753" + std::to_string(GetParam());
    struct Caso {
        const char* nome;
        std::string pin;  // empty: typed on the pad
        TSSLCryptLib crypt;
        bool porThread;
    };
    const Caso casos[] = {
        {"a PIN refused before, the key opened at its first use", errado, cryCapicom, false},
        {"a PIN refused before, loaded with the certificate, on the send thread", errado, cryWinCrypt, true},
        {"a typo on the PIN pad", "", cryWinCrypt, false},
        {"a typo on the PIN pad, on the send thread", "", cryWinCrypt, true},
    };
    // The wrong PIN refused once, by a signature.
    auto antes = NovaFacade(errado, cryCapicom, VREL_MODULO_PKCS11_TESTE);
    EXPECT_NE(Assinar(*antes, "antes").find(kPinErrado), std::string::npos);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        test::WriteFile(pasta / "teclado", "0000\n");
        // The pad's typos are not let add up to a blocked token.
        if (caso.pin.empty()) test::WriteFile(pasta / "erradas", "0\n");
        auto ssl = NovaFacade(caso.pin, caso.crypt, VREL_MODULO_PKCS11_TESTE);
        ssl->SetTimeOutPorThread(caso.porThread);
        const std::string erro = Enviar(*ssl, "parado no cartão");
        EXPECT_EQ(erro.rfind(kPinErrado, 0), 0u) << erro;
        EXPECT_NE(erro.find("O envio parou no cartão: nenhum pedido foi feito ao servidor (" + url + ")."),
                  std::string::npos)
            << erro;
        for (const char* servidor : {"Erro Interno", "Erro HTTP", "sem resposta do servidor"})
            EXPECT_EQ(erro.find(servidor), std::string::npos) << erro;
        if (!caso.pin.empty()) {
            EXPECT_NE(erro.find(kNaoApresentado), std::string::npos) << erro;
        }
    }
    EXPECT_TRUE(peer->Requests().empty());
    EXPECT_EQ(LoginsDoModulo().size(), 3u) << "the wrong PIN once, the pad twice";
}

INSTANTIATE_TEST_SUITE_P(Bibliotecas, TokenPINCorrigido, ::testing::ValuesIn(test::kHttpLibs),
                         [](const auto& info) { return std::string(test::NomeHttp(info.param)); });

}  // namespace
}  // namespace vrel
