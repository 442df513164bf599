// A token whose user PIN blocks after three wrong tries (the tests' own
// PKCS#11 module, ModuloPKCS11Teste.c, with SoftHSM2 behind it), seen from
// its side: which PINs reach C_Login across restarts of the program, and
// after the token blocked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "TokenQueBloqueiaFixture.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"

namespace vrel {
namespace {

using test::CarregarEAssinar;
using test::CertStoreMaterial;
using test::kAssinou;
using test::kBloqueado;
using test::kBloqueadoRv;
using test::kIncorreto;
using test::kOk;
using test::kPinErrado;
using test::kVarLoja;
using test::kVarPIN;
using test::Login;
using test::NovaFacade;
using test::TokenQueBloqueia;

// One start of the program, run by the test below in a process of its own
// (the record of refused PINs and the token outlive it). Does nothing when
// run without the test's variables.
TEST(TokenPartida, DISABLED_CarregaEAssina) {
    const char* pin = std::getenv(kVarPIN);
    const char* loja = std::getenv(kVarLoja);
    if (!pin || !loja) GTEST_SKIP() << "a start of the program run by TokenQueBloqueia";
    const char* crypt = std::getenv(test::kVarCrypt);
    auto ssl = NovaFacade(loja, pin, crypt && std::string(crypt) == "capicom" ? cryCapicom : cryWinCrypt);
    std::printf("RESULTADO %s\n", CarregarEAssinar(*ssl).c_str());
}

// A wrong PIN in the settings of a program restarted again and again is
// presented to the token once: three starts do not block a token of three
// tries, and the right PIN set afterwards is presented at once and signs.
TEST_F(TokenQueBloqueia, AWrongPinIsPresentedOnceWhateverTheRestarts) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        const std::string resultado = Partida("31415");
        EXPECT_NE(resultado.find(kPinErrado), std::string::npos) << resultado;
        EXPECT_NE(resultado.find("não será apresentado de novo"), std::string::npos) << resultado;
    }
    auto logins = Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].pin, "31415");
    EXPECT_EQ(logins[0].resultado, kIncorreto);

    EXPECT_EQ(Partida(test::kTokenPin), kAssinou);
    logins = Logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].pin, test::kTokenPin);
    EXPECT_EQ(logins[1].resultado, kOk);
}

// A blocked token refuses the right PIN too. That PIN is not recorded as
// wrong: a token that shows no PIN flags is asked again at each operation
// (its refusal costs no try), and the same PIN is presented and works once
// the security officer unblocked it, so that nothing in its state tells the
// unblocking. A token that says it is blocked is presented no PIN at all,
// nor is one that says its last try is left (it may be blocked, it may
// not): the PIN never logged in to it nor was typed by the user.
TEST_F(TokenQueBloqueia, TheRightPinIsPresentedAgainOnceTheTokenIsUnblocked) {
    struct Caso {
        const char* nome;
        bool informa, semFlags;
    };
    for (const Caso caso : {Caso{"the token says it is blocked", true, false},
                            Caso{"the token does not say it is blocked", false, false},
                            Caso{"the token shows no PIN flags", false, true}}) {
        SCOPED_TRACE(caso.nome);
        const test::ScopedEnv varInforma("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", caso.informa ? "1" : "0");
        const test::ScopedEnv varSemFlags("VREL_TESTE_PKCS11_SEM_FLAGS", caso.semFlags ? "1" : "0");
        // A record of its own: the PIN that logged in at the case before
        // would be vouched for.
        const test::ScopedEnv config("XDG_CONFIG_HOME", (pasta / caso.nome).string());
        test::WriteFile(pasta / "erradas", "3\n");
        std::filesystem::remove(pasta / "logins");

        const bool ultima = !caso.informa && !caso.semFlags;
        for (int tentativa = 0; tentativa < 3; ++tentativa) {
            auto ssl = NovaFacade(loja, test::kTokenPin);
            const std::string erro = CarregarEAssinar(*ssl);
            if (ultima) {
                EXPECT_NE(erro.find("o PIN não foi apresentado ao token"), std::string::npos) << erro;
                EXPECT_NE(erro.find("resta uma única tentativa"), std::string::npos) << erro;
            } else {
                EXPECT_NE(erro.find(kBloqueado), std::string::npos) << erro;
            }
            if (caso.semFlags) {
                EXPECT_NE(erro.find("apresentado de novo na próxima operação"), std::string::npos) << erro;
            }
        }
        const auto logins = Logins();
        ASSERT_EQ(logins.size(), caso.semFlags ? 3u : 0u);
        for (const Login& login : logins) EXPECT_EQ(login.resultado, kBloqueadoRv);

        Desbloquear();
        auto ssl = NovaFacade(loja, test::kTokenPin);
        EXPECT_EQ(CarregarEAssinar(*ssl), kAssinou);
        ASSERT_FALSE(Logins().empty());
        EXPECT_EQ(Logins().back().pin, test::kTokenPin);
        EXPECT_EQ(Logins().back().resultado, kOk);
    }
}

// A token that shows no PIN flags: nothing in its state tells that the
// refused PIN became its PIN, nor how many tries are left, so after a
// refusal only a PIN the user typed (or one that logged in since) is
// presented. The refusal is forgotten when another PIN logs in to the
// token, and when the user types the PIN into the settings again; until
// then the refused PIN is held back.
TEST_F(TokenQueBloqueia, WithoutPinFlagsARefusalEndsWhenAnotherPinLogsInOrThePinIsSavedAgain) {
    const test::ScopedEnv varSemFlags("VREL_TESTE_PKCS11_SEM_FLAGS", "1");
    const std::string errado = "86420";
    const auto tornarCerto = [](const std::string& de, const std::string& para) {
        const auto r = test::RunCommand(std::string("pkcs11-tool --module ") + CertStoreMaterial::kSoftHsmModule +
                                        " --change-pin --pin " + de + " --new-pin " + para + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };
    const auto assinarCom = [&](const std::string& pin) {
        auto ssl = NovaFacade(loja, pin);
        return CarregarEAssinar(*ssl);
    };
    {
        SCOPED_TRACE("another PIN logs in");
        std::filesystem::remove(pasta / "logins");
        EXPECT_NE(assinarCom(errado).find(kPinErrado), std::string::npos);
        EXPECT_NE(assinarCom(errado).find(kPinErrado), std::string::npos);
        const std::string naoDigitado = assinarCom(test::kTokenPin);
        EXPECT_NE(naoDigitado.find("o PIN não foi apresentado ao token"), std::string::npos) << naoDigitado;
        TPINsRecusados::PINDigitado(test::kTokenPin, {});
        EXPECT_EQ(assinarCom(test::kTokenPin), kAssinou);
        tornarCerto(test::kTokenPin, errado);
        EXPECT_EQ(assinarCom(errado), kAssinou);
        tornarCerto(errado, test::kTokenPin);
        const auto logins = Logins();
        ASSERT_EQ(logins.size(), 3u);
        EXPECT_EQ(logins[0].resultado, kIncorreto);
        EXPECT_EQ(logins[1].pin, test::kTokenPin);
        EXPECT_EQ(logins[2].pin, errado);
        EXPECT_EQ(logins[2].resultado, kOk);
    }
    {
        SCOPED_TRACE("the PIN saved again");
        std::filesystem::remove(pasta / "logins");
        EXPECT_NE(assinarCom(errado).find(kPinErrado), std::string::npos);
        tornarCerto(test::kTokenPin, errado);
        const std::string retido = assinarCom(errado);
        EXPECT_NE(retido.find(kPinErrado), std::string::npos) << retido;
        EXPECT_NE(retido.find("digite-o de novo no campo Senha da página Certificado das configurações"), std::string::npos) << retido;
        TPINsRecusados::PINDigitado(errado, {});
        EXPECT_EQ(assinarCom(errado), kAssinou);
        tornarCerto(errado, test::kTokenPin);
        const auto logins = Logins();
        ASSERT_EQ(logins.size(), 2u);
        EXPECT_EQ(logins[0].resultado, kIncorreto);
        EXPECT_EQ(logins[1].resultado, kOk);
    }
}

// A wrong PIN in the settings (the user changed the PIN in the token's own
// tool) and one typo in another program: the token's flags move from "count
// low" to "final try", a move toward the lock that no PIN change makes. The
// refused PIN is not presented at the next starts, so the token is never
// blocked, whether or not it would say it is; the text says what the token
// reports. Once another program logs in (the count cleared) the refused PIN
// is still not presented (a count that went down is no reason to forget),
// and the right PIN, on flags seen telling the other program's typo, is
// presented and signs.
TEST_F(TokenQueBloqueia, AnotherProgramsTypoNeverMakesTheProgramBlockTheToken) {
    const std::string errado = "86420";
    for (const bool informa : {true, false}) {
        SCOPED_TRACE(informa ? "the token says when it is blocked" : "the token never says it is blocked");
        const test::ScopedEnv varInforma("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", informa ? "1" : "0");
        test::WriteFile(pasta / "erradas", "0\n");
        std::filesystem::remove(pasta / "logins");
        TPINsRecusados::EsquecerPIN(errado, {});

        EXPECT_NE(Partida(errado).find(kPinErrado), std::string::npos);
        OutroPrograma("0000");
        ASSERT_EQ(Erradas(), 2);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("start " + std::to_string(i));
            const std::string retido = Partida(errado);
            EXPECT_NE(retido.find(kPinErrado), std::string::npos) << retido;
            EXPECT_NE(retido.find("resta uma única tentativa"), std::string::npos) << retido;
            EXPECT_EQ(Erradas(), 2) << retido;
        }
        auto logins = Logins();
        ASSERT_EQ(logins.size(), 2u);
        EXPECT_EQ(logins[0].pin, errado);
        EXPECT_EQ(logins[1].pin, "0000");

        // The count cleared by a login elsewhere.
        OutroPrograma(test::kTokenPin);
        const std::string ainda = Partida(errado);
        EXPECT_NE(ainda.find("não será apresentado de novo"), std::string::npos) << ainda;
        EXPECT_EQ(Erradas(), 0);
        EXPECT_EQ(Partida(test::kTokenPin), kAssinou);
        logins = Logins();
        for (const Login& login : logins) EXPECT_NE(login.resultado, kBloqueadoRv) << login.pin;
        EXPECT_EQ(std::count_if(logins.begin(), logins.end(), [&](const Login& l) { return l.pin == errado; }), 1);
    }
}

// The same inside one running program: a facade whose first operation was
// refused does not present the PIN at its next one after another program's
// typo, and the text after a refusal is judged from the flags after the
// program's own try: a token whose last try a new wrong PIN (typed by the
// user) or a typo on the PIN pad spent is said to be blocked, never to have
// one try left, also when its flags do not say it is blocked, at that
// operation and at the next ones.
TEST_F(TokenQueBloqueia, ATokenThatSaidItsLastTryIsToldBlockedAfterIt) {
    {
        SCOPED_TRACE("one running program");
        auto ssl = NovaFacade(loja, "97531");
        EXPECT_NE(CarregarEAssinar(*ssl).find(kPinErrado), std::string::npos);
        OutroPrograma("0000");
        const std::string retido = CarregarEAssinar(*ssl);
        EXPECT_NE(retido.find("resta uma única tentativa"), std::string::npos) << retido;
        EXPECT_EQ(Erradas(), 2);
        ASSERT_EQ(Logins().size(), 2u);
    }
    int caso = 0;
    for (const bool informa : {true, false})
        for (const bool teclado : {false, true}) {
            SCOPED_TRACE(std::string(informa ? "the token says when it is blocked" : "its flags do not say it") +
                         (teclado ? ", a typo on the PIN pad" : ", a new wrong PIN"));
            const test::ScopedEnv varInforma("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", informa ? "1" : "0");
            const test::ScopedEnv varTeclado("VREL_TESTE_PKCS11_TECLADO",
                                             teclado ? (pasta / "teclado").string() : std::string());
            const test::ScopedEnv config("XDG_CONFIG_HOME", (pasta / ("config" + std::to_string(++caso))).string());
            test::WriteFile(pasta / "teclado", "0000\n");
            test::WriteFile(pasta / "erradas", "2\n");
            // A PIN not refused before, typed by the user (only such a PIN
            // is presented at a last try), or one typed on the PIN pad.
            const std::string pin = teclado ? "" : "7531" + std::to_string(caso);
            if (!teclado) TPINsRecusados::PINDigitado(pin, {});
            auto ssl = NovaFacade(loja, pin);
            const std::string erro = CarregarEAssinar(*ssl);
            EXPECT_NE(erro.find(kBloqueado), std::string::npos) << erro;
            EXPECT_EQ(erro.find("única tentativa"), std::string::npos) << erro;
            EXPECT_EQ(Erradas(), 3);
            // The next operation of this start says the same: the try it
            // spent, and what the token reports now; no PIN is presented.
            if (!teclado) {
                const std::size_t logins = Logins().size();
                const std::string depois = CarregarEAssinar(*NovaFacade(loja, pin));
                EXPECT_NE(depois.find(kBloqueado), std::string::npos) << depois;
                EXPECT_EQ(depois.find("resta uma única tentativa"), std::string::npos) << depois;
                if (!informa) {
                    EXPECT_NE(depois.find("embora o token ainda informe que resta uma tentativa"), std::string::npos)
                        << depois;
                }
                EXPECT_EQ(Logins().size(), logins);
            }
            Desbloquear();
        }
}

}  // namespace
}  // namespace vrel
