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

#include "CertStoreMaterial.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "TokenTestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;
using test::Login;

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
constexpr const char* kBloqueado = "número máximo de tentativas de entrada de PIN foi atingido";
constexpr const char* kAssinou = "assinado com o token";
// C_Login results in the module's log.
constexpr const char* kOk = "00000000";
constexpr const char* kIncorreto = "000000A0";
constexpr const char* kBloqueadoRv = "000000A4";

// The variables that hand one start of the program its PIN and folder.
constexpr const char* kVarPIN = "VREL_TESTE_PARTIDA_PIN";
constexpr const char* kVarLoja = "VREL_TESTE_PARTIDA_LOJA";

// A facade on the token through the tests' module.
std::unique_ptr<TDFeSSL> NovaFacade(const std::string& loja, const std::string& pin) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryWinCrypt);
    ssl->SetPastaStoreCertificados(loja);
    ssl->SetModuloPKCS11(VREL_MODULO_PKCS11_TESTE);
    ssl->SetNumeroSerie(test::kTokenSerial);
    ssl->SetSenha(pin);
    return ssl;
}

// Loads the certificate and signs: kAssinou, or the error's text.
std::string CarregarEAssinar(TDFeSSL& ssl) {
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
        estado = std::make_unique<test::ScopedEnv>("VREL_TESTE_PKCS11_ESTADO", (pasta / "erradas").string());
        log = std::make_unique<test::ScopedEnv>("VREL_TESTE_PKCS11_LOG", (pasta / "logins").string());
    }

    std::vector<Login> Logins() const { return test::LoginsDoModuloTeste(pasta / "logins"); }

    // One start of the program in a process of its own (TokenPartida): the
    // result of loading the certificate and signing with the PIN.
    std::string Partida(const std::string& pin) const {
        const test::ScopedEnv varPin(kVarPIN, pin), varLoja(kVarLoja, loja);
        return test::PartidaEmOutroProcesso("TokenPartida.DISABLED_CarregaEAssina");
    }

    // Another program logs in to the token with the PIN (through the
    // tests' module, which counts its wrong tries as the token's).
    static void OutroPrograma(const std::string& pin) {
        test::RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE + " --login --pin " + pin +
                         " --list-objects 2>&1");
    }

    // The wrong tries the token counts now.
    int Erradas() const {
        const std::string texto = test::ReadFile(pasta / "erradas");
        return texto.empty() ? 0 : std::stoi(texto);
    }

    // The security officer unblocks the token, setting the user PIN again.
    void Desbloquear() const {
        const auto r = test::RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE +
                                        " --login --login-type so --so-pin 5678 --init-pin --new-pin " +
                                        test::kTokenPin + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    const CertStoreMaterial* store = nullptr;
    test::TempDir pasta;
    std::string loja;
    std::unique_ptr<test::ScopedEnv> estado, log;
};

// One start of the program, run by the test below in a process of its own
// (the record of refused PINs and the token outlive it). Does nothing when
// run without the test's variables.
TEST(TokenPartida, DISABLED_CarregaEAssina) {
    const char* pin = std::getenv(kVarPIN);
    const char* loja = std::getenv(kVarLoja);
    if (!pin || !loja) GTEST_SKIP() << "a start of the program run by TokenQueBloqueia";
    auto ssl = NovaFacade(loja, pin);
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
// wrong: a token that does not say it is blocked is asked again at each
// operation (its refusal costs no try), and the same PIN is presented and
// works once the security officer unblocked it, also when the token shows
// no PIN flags at all, so that nothing in its state tells the unblocking.
// A token that says it is blocked is presented no PIN at all.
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
        test::WriteFile(pasta / "erradas", "3\n");
        std::filesystem::remove(pasta / "logins");

        for (int tentativa = 0; tentativa < 3; ++tentativa) {
            auto ssl = NovaFacade(loja, test::kTokenPin);
            const std::string erro = CarregarEAssinar(*ssl);
            EXPECT_NE(erro.find(kBloqueado), std::string::npos) << erro;
            if (!caso.informa) {
                EXPECT_NE(erro.find("apresentado de novo na próxima operação"), std::string::npos) << erro;
            }
        }
        const auto logins = Logins();
        ASSERT_EQ(logins.size(), caso.informa ? 0u : 3u);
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
// refused PIN became its PIN. The refusal is forgotten when another PIN
// logs in to the token, and when the user saves the PIN in the settings
// again; until then the refused PIN is held back.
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
        EXPECT_NE(retido.find("salve-o de novo nas configurações"), std::string::npos) << retido;
        TPINsRecusados::EsquecerPIN(errado, {});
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
// reports. Once another program logs in (the count cleared) the PIN is
// presented again, and the right PIN signs.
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

        // The count cleared by a login elsewhere: the PIN may have changed.
        OutroPrograma(test::kTokenPin);
        EXPECT_NE(Partida(errado).find(kPinErrado), std::string::npos);
        EXPECT_EQ(Erradas(), 1);
        EXPECT_EQ(Partida(test::kTokenPin), kAssinou);
        logins = Logins();
        for (const Login& login : logins) EXPECT_NE(login.resultado, kBloqueadoRv) << login.pin;
        EXPECT_EQ(std::count_if(logins.begin(), logins.end(), [&](const Login& l) { return l.pin == errado; }), 2);
    }
}

// The same inside one running program: a facade whose first operation was
// refused does not present the PIN at its next one after another program's
// typo, and the text after a refusal is judged from the flags after the
// program's own try: a token whose last try a new wrong PIN (or a typo on
// the PIN pad) spent is said to be blocked, never to have one try left, also
// when its flags do not say it is blocked.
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
            test::WriteFile(pasta / "teclado", "0000\n");
            test::WriteFile(pasta / "erradas", "2\n");
            // A PIN not refused before (the refusal holds at a final try).
            auto ssl = NovaFacade(loja, teclado ? "" : "7531" + std::to_string(++caso));
            const std::string erro = CarregarEAssinar(*ssl);
            EXPECT_NE(erro.find(kBloqueado), std::string::npos) << erro;
            EXPECT_EQ(erro.find("única tentativa"), std::string::npos) << erro;
            EXPECT_EQ(Erradas(), 3);
            Desbloquear();
        }
}

}  // namespace
}  // namespace vrel
