// Two tokens alike: cloned software tokens show the same manufacturer,
// model, serial number and label. Two SoftHSM2 tokens of their own (each
// with its certificate, key and PIN) behind the tests' module, which shows
// one serial number for both and counts each token's wrong tries apart, as
// two cards of three tries. Two installations of the program, each with the
// certificate of one token, start again and again; the module's log tells
// every C_Login and the slot it went to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "TokenTestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kAssinou = "assinado com o token";
constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
constexpr const char* kRetido = "não será apresentado de novo";

// One start of an installation, run by the test in a process of its own.
TEST(TokensIguaisPartida, DISABLED_CarregaEAssina) {
    const char* serie = std::getenv("VREL_TESTE_IGUAIS_SERIE");
    const char* pin = std::getenv("VREL_TESTE_IGUAIS_PIN");
    const char* loja = std::getenv("VREL_TESTE_IGUAIS_LOJA");
    if (!serie || !pin || !loja) GTEST_SKIP() << "a start run by TokensIguais";
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetPastaStoreCertificados(loja);
    ssl.SetModuloPKCS11(VREL_MODULO_PKCS11_TESTE);
    ssl.SetNumeroSerie(serie);
    ssl.SetSenha(pin);
    std::string resultado = kAssinou;
    const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] {
        ssl.CarregarCertificado();
        if (ssl.CalcHash("x", dgstSHA256, outBinary, true).empty()) resultado = "assinatura vazia";
    });
    std::printf("RESULTADO %s\n", (erro == "<no exception>" ? resultado : erro).c_str());
}

class TokensIguais : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* programa : {"openssl", "softhsm2-util", "pkcs11-tool"})
            if (!test::HasProgram(programa)) GTEST_SKIP() << "skipped: " << programa << " is not installed";
        if (!fs::exists(kSoftHsm) || !fs::exists(VREL_MODULO_PKCS11_TESTE))
            GTEST_SKIP() << "skipped: SoftHSM2 or the tests' PKCS#11 module is missing";
        fs::create_directories(pasta / "tokens");
        fs::create_directories(pasta / "config");
        fs::create_directories(pasta / "loja");
        fs::permissions(pasta / "loja", fs::perms::owner_all, fs::perm_options::replace);
        test::WriteFile(pasta / "softhsm2.conf", "directories.tokendir = " + (pasta / "tokens").string() +
                                                     "\nobjectstore.backend = file\nlog.level = ERROR\n");
        const std::string p = pasta.path().string();
        for (const auto& [nome, valor] : std::vector<std::pair<std::string, std::string>>{
                 {"SOFTHSM2_CONF", p + "/softhsm2.conf"},
                 {"XDG_CONFIG_HOME", p + "/config"},
                 {"VREL_TESTE_PKCS11_SERIE", "IGUAL0001"},
                 {"VREL_TESTE_PKCS11_ESTADO", p + "/erradas"},
                 {"VREL_TESTE_PKCS11_LOG", p + "/logins"},
                 {"VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", "1"}})
            ambiente.push_back(std::make_unique<test::ScopedEnv>(nome, valor));
        slotA = NovoToken("7E57A1", "1234");
        for (const auto& d : fs::directory_iterator(pasta / "tokens")) pastaA = d.path();
        slotB = NovoToken("7E57B2", "4321");
    }

    // A token labelled "vrel" with a key and a certificate of that serial
    // number; its slot.
    std::string NovoToken(const std::string& serie, const std::string& pin) {
        auto r = test::RunCommand("softhsm2-util --init-token --free --label vrel --pin " + pin +
                                  " --so-pin 5678 2>&1");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.output, m, std::regex("reassigned to slot (\\d+)"))) << r.output;
        const std::string slot = m.size() > 1 ? m[1].str() : "";
        const std::string d = test::ShellQuote(pasta.path().string());
        r = test::RunCommand(
            "cd " + d + " && openssl genrsa -out " + serie + ".key 2048 2>&1 && openssl pkcs8 -topk8 -nocrypt -in " +
            serie + ".key -out " + serie + ".p8 && openssl req -new -x509 -key " + serie +
            ".key -subj '/C=BR/CN=TOKEN IGUAL " + serie + "' -set_serial 0x" + serie + " -days 30 -outform DER -out " +
            serie + ".der 2>&1 && softhsm2-util --import " + serie + ".p8 --slot " + slot +
            " --label chave --id 01 --pin " + pin + " 2>&1 && pkcs11-tool --module " + kSoftHsm + " --slot " + slot +
            " --login --pin " + pin + " --write-object " + serie + ".der --type cert --id 01 --label certificado 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return slot;
    }

    // One start of the installation of that certificate with the PIN.
    std::string Partida(const std::string& serie, const std::string& pin) const {
        const test::ScopedEnv varSerie("VREL_TESTE_IGUAIS_SERIE", serie), varPin("VREL_TESTE_IGUAIS_PIN", pin),
            varLoja("VREL_TESTE_IGUAIS_LOJA", (pasta / "loja").string());
        return test::PartidaEmOutroProcesso("TokensIguaisPartida.DISABLED_CarregaEAssina");
    }

    // The C_Login calls of that PIN on that slot.
    std::size_t Logins(const std::string& slot, const std::string& pin) const {
        const auto logins = test::LoginsDoModuloTeste(pasta / "logins");
        return static_cast<std::size_t>(std::count_if(logins.begin(), logins.end(), [&](const test::Login& l) {
            return l.pin == "s" + slot + ":" + pin;
        }));
    }

    test::TempDir pasta;
    std::vector<std::unique_ptr<test::ScopedEnv>> ambiente;
    std::string slotA, slotB;
    fs::path pastaA;  // SoftHSM2's folder of the first token
};

// A wrong PIN in the settings of the second token's installation is
// presented once: the first one's logins (its own token) do not forget it,
// so the second token is never blocked, however the two start; what the
// refusal says of the tries left is the second token's. A PIN the first
// token refused is not withheld from the second, whose PIN it is.
TEST_F(TokensIguais, ARefusalBelongsToTheTokenThatMadeIt) {
    ASSERT_FALSE(slotA.empty() || slotB.empty());
    const std::string primeira = Partida("7E57B2", "86420");
    EXPECT_NE(primeira.find(kPinErrado), std::string::npos) << primeira;
    EXPECT_NE(primeira.find("restam poucas"), std::string::npos) << primeira;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 2));
        EXPECT_EQ(Partida("7E57A1", "1234"), kAssinou);
        const std::string retido = Partida("7E57B2", "86420");
        EXPECT_NE(retido.find(kRetido), std::string::npos) << retido;
    }
    EXPECT_EQ(Logins(slotB, "86420"), 1u);
    EXPECT_EQ(Logins(slotA, "1234"), 3u);
    EXPECT_EQ(test::ReadFile(pasta / ("erradas-" + slotB)), "1\n");

    // Refused by one of them while both show a failure, the PIN is withheld
    // from both (either may be the one that refused it) until the user
    // types it.
    EXPECT_NE(Partida("7E57A1", "4321").find(kPinErrado), std::string::npos);
    const std::string deUmDeles = Partida("7E57B2", "4321");
    EXPECT_NE(deUmDeles.find(kRetido), std::string::npos) << deUmDeles;
    TPINsRecusados::PINDigitado("4321", {});
    EXPECT_EQ(Partida("7E57B2", "4321"), kAssinou);
    EXPECT_EQ(Logins(slotA, "4321"), 1u);
    EXPECT_EQ(Logins(slotB, "4321"), 1u);
}

// A PIN one token alike refused is presented to the other, whose slot
// shows no failure while the one that refused it shows one: it is that
// one's PIN, and it signs. That login forgets the PIN's refusal under the
// identity they share, so once the refusing token's count is cleared
// elsewhere (neither shows a failure, and either could have refused it),
// the token that took it is still handed it.
TEST_F(TokensIguais, APinRefusedByOneTokenAlikeIsTheOthersToTake) {
    ASSERT_FALSE(slotA.empty() || slotB.empty());
    EXPECT_NE(Partida("7E57B2", "1234").find(kPinErrado), std::string::npos);
    EXPECT_EQ(Partida("7E57A1", "1234"), kAssinou);
    test::WriteFile(pasta / ("erradas-" + slotB), "0\n");
    EXPECT_EQ(Partida("7E57A1", "1234"), kAssinou);
    const std::string retido = Partida("7E57B2", "1234");
    EXPECT_NE(retido.find(kRetido), std::string::npos) << retido;
    EXPECT_EQ(Logins(slotB, "1234"), 1u);
    EXPECT_EQ(Logins(slotA, "1234"), 2u);
}

// A refusal by one of two tokens alike holds for every token it may be: put
// back in the other order, or alone with the other pulled out, the token
// that refused a PIN is not handed it again. Its flags are those of the
// slot the login goes to: the other token at its last try does not hold
// back its own right PIN.
TEST_F(TokensIguais, ARefusalHoldsForEveryTokenItMayBe) {
    ASSERT_FALSE(slotA.empty() || slotB.empty() || pastaA.empty());
    // Either token at its last try: the other one's right PIN is presented.
    test::WriteFile(pasta / ("erradas-" + slotA), "2\n");
    EXPECT_EQ(Partida("7E57B2", "4321"), kAssinou) << "the flags of the other token's slot were read";
    test::WriteFile(pasta / ("erradas-" + slotA), "0\n");
    test::WriteFile(pasta / ("erradas-" + slotB), "2\n");
    EXPECT_EQ(Partida("7E57A1", "1234"), kAssinou) << "the flags of the other token's slot were read";
    test::WriteFile(pasta / ("erradas-" + slotB), "0\n");

    EXPECT_NE(Partida("7E57B2", "86420").find(kPinErrado), std::string::npos);
    {
        SCOPED_TRACE("put back in the other order");
        const test::ScopedEnv invertidos("VREL_TESTE_PKCS11_SLOTS_INVERTIDOS", "1");
        const std::string retido = Partida("7E57B2", "86420");
        EXPECT_NE(retido.find(kRetido), std::string::npos) << retido;
    }
    {
        SCOPED_TRACE("the other one pulled out");
        fs::rename(pastaA, pasta / "fora");
        const std::string retido = Partida("7E57B2", "86420");
        fs::rename(pasta / "fora", pastaA);
        EXPECT_NE(retido.find(kRetido), std::string::npos) << retido;
    }
    EXPECT_EQ(Logins(slotB, "86420"), 1u);
    EXPECT_EQ(test::ReadFile(pasta / ("erradas-" + slotB)), "1\n");
    EXPECT_EQ(Logins(slotB, "4321"), 1u);
    EXPECT_EQ(Logins(slotA, "1234"), 1u);
}

}  // namespace
}  // namespace vrel
