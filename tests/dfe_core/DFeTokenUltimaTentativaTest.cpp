// The program never spends a token's last try on its own: to a token that
// reports its final try, or whose flags it cannot trust, it presents only a
// PIN that logged in to that token since its last refusal or one the user
// typed. One table of what happens to the token (the program's own tries in
// this process and in starts of their own, another program's tries, the
// security officer's unblocking, a PIN changed elsewhere, the token pulled
// out and put back, the PIN typed by the user, the record deleted, its key
// deleted, a byte of it changed) on the tests' module with honest flags,
// with no PIN flags and with flags kept per module load; each row asserts
// every C_Login the program made, the texts the user read, and that the
// token was never blocked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TokenQueBloqueiaFixture.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"

namespace vrel {
namespace {

using test::kAssinou;
using test::kIncorreto;
using test::kOk;

// How the module shows the token's user PIN flags.
enum class TFlags { Honestas, Nenhuma, PorCarga };

// One step of a row: what happens, with which PIN, and a part of the text
// the program's operation gave (kAssinou: it signed).
struct TPasso {
    const char* acao;
    const char* pin;
    const char* texto;
};

struct TLinha {
    const char* nome;
    TFlags flags;
    std::vector<TPasso> passos;
    // The program's C_Login calls, "<PIN> <result>".
    std::vector<std::string> logins;
};

constexpr const char* kRetido = "não será apresentado de novo";
constexpr const char* kNaoApresentado = "o PIN não foi apresentado ao token";
constexpr const char* kUltima = "resta uma única tentativa";
constexpr const char* kSemConfianca = "não informa com segurança";
constexpr const char* kDigite = "digite-o";
constexpr const char* kPinErrado = "PIN errado foi apresentado";

class TokenUltimaTentativa : public test::TokenQueBloqueia {
protected:
    // Runs the row's steps, keeping the program's C_Login calls.
    void Executar(const TLinha& linha) {
        doPrograma.clear();
        const auto operacao = [&](const std::function<std::string()>& rodar, const TPasso& passo) {
            const std::size_t antes = Logins().size();
            const std::string texto = rodar();
            const auto logins = Logins();
            for (std::size_t i = antes; i < logins.size(); ++i)
                doPrograma.push_back(logins[i].pin + " " + logins[i].resultado);
            if (std::string(passo.texto) == kAssinou)
                EXPECT_EQ(texto, kAssinou) << passo.acao << " " << passo.pin;
            else
                EXPECT_NE(texto.find(passo.texto), std::string::npos) << passo.acao << " " << passo.pin << ": " << texto;
        };
        std::unique_ptr<test::TokenRetirado> retirado;
        for (const TPasso& passo : linha.passos) {
            const std::string acao = passo.acao, pin = passo.pin;
            SCOPED_TRACE(acao + " " + pin);
            if (acao == "op") {
                operacao(
                    [&] {
                        auto ssl = test::NovaFacade(loja, pin);
                        return test::CarregarEAssinar(*ssl);
                    },
                    passo);
            } else if (acao == "partida") {
                operacao([&] { return Partida(pin); }, passo);
            } else if (acao == "outro") {
                OutroPrograma(pin);
            } else if (acao == "so") {
                Desbloquear();
            } else if (acao == "troca") {
                const auto r = test::RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE +
                                                " --login --pin " + test::kTokenPin + " --change-pin --new-pin " +
                                                pin + " 2>&1");
                EXPECT_EQ(r.exitCode, 0) << r.output;
            } else if (acao == "digita") {
                TPINsRecusados::PINDigitado(pin, {});
            } else if (acao == "retira") {
                retirado = std::make_unique<test::TokenRetirado>(*store);
            } else if (acao == "recoloca") {
                retirado.reset();
            } else if (acao == "apaga") {
                std::filesystem::remove(pin == std::string("chave") ? TPINsRecusados::ArquivoChave()
                                                                     : TPINsRecusados::Arquivo());
            } else if (acao == "danifica") {
                std::string bytes = test::ReadFile(TPINsRecusados::Arquivo());
                ASSERT_FALSE(bytes.empty()) << "no record to damage";
                bytes[bytes.size() / 2] ^= 1;
                test::WriteFile(TPINsRecusados::Arquivo(), bytes);
            } else {
                ADD_FAILURE() << "unknown step " << acao;
            }
        }
    }

    std::vector<std::string> doPrograma;
};

const std::vector<TLinha>& Linhas() {
    static const std::vector<TLinha> linhas = {
        // ---- Honest flags.
        {"a refused PIN, another program's typo: the refused PIN is withheld at the last try",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"op", "5678", kUltima}, {"op", "5678", kRetido}},
         {"5678 000000A0"}},
        {"a PIN that logged in is presented at the last try",
         TFlags::Honestas,
         {{"op", "1234", kAssinou}, {"outro", "0000", ""}, {"outro", "0000", ""}, {"op", "1234", kAssinou}},
         {"1234 00000000", "1234 00000000"}},
        {"a PIN never seen is not presented at the last try until the user types it",
         TFlags::Honestas,
         {{"outro", "0000", ""},
          {"outro", "0000", ""},
          {"op", "1234", kNaoApresentado},
          {"partida", "1234", kUltima},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"1234 00000000"}},
        {"a PIN typed by the user before a refusal is not vouched for after it",
         TFlags::Honestas,
         {{"digita", "5678", ""},
          {"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"partida", "5678", kUltima},
          {"op", "1234", kNaoApresentado}},
         {"5678 000000A0"}},
        {"restarts: a refused PIN and a new one are withheld at the last try",
         TFlags::Honestas,
         {{"partida", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"partida", "5678", kRetido},
          {"partida", "4321", kNaoApresentado},
          {"partida", "4321", kDigite}},
         {"5678 000000A0"}},
        // The count back to zero is what a module that keeps its flags per
        // load shows at each load: the refused PIN is tried once more, and
        // then the flags, back where they were, are not trusted.
        {"the security officer's unblocking lets the refused PIN be tried again, then flags are not trusted",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"so", "", ""},
          {"op", "5678", kPinErrado},
          {"op", "1234", kSemConfianca},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "5678 000000A0", "1234 00000000"}},
        {"the PIN changed elsewhere and a typo there: withheld until typed, then presented",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"troca", "5678", ""},
          {"outro", "0000", ""},
          {"op", "5678", kDigite},
          {"digita", "5678", ""},
          {"op", "5678", kAssinou}},
         {"5678 000000A0", "5678 00000000"}},
        {"pulled out at the last try and put back: the refused PIN stays withheld",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"retira", "", ""},
          {"op", "5678", ""},
          {"recoloca", "", ""},
          {"op", "5678", kUltima}},
         {"5678 000000A0"}},
        {"the record deleted at the last try: the refused PIN is not presented",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"apaga", "registro", ""},
          {"op", "5678", kNaoApresentado}, {"partida", "5678", kUltima}},
         {"5678 000000A0"}},
        {"the record's key deleted at the last try",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"apaga", "chave", ""}, {"op", "5678", kNaoApresentado}},
         {"5678 000000A0"}},
        {"a byte of the record changed at the last try; then the user types the right PIN",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"danifica", "", ""},
          {"op", "5678", kNaoApresentado},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"the record deleted after a login: the PIN is no longer vouched for at the last try",
         TFlags::Honestas,
         {{"op", "1234", kAssinou}, {"outro", "0000", ""}, {"outro", "0000", ""}, {"apaga", "registro", ""},
          {"op", "1234", kNaoApresentado}},
         {"1234 00000000"}},
        // ---- No PIN flags: a refusal that moved nothing makes them untrusted.
        {"no flags: after a refusal only a typed PIN is presented",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado},
          {"op", "4321", kSemConfianca},
          {"op", "8888", kNaoApresentado},
          {"partida", "1234", kSemConfianca},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"no flags: restarts present a wrong PIN once",
         TFlags::Nenhuma,
         {{"partida", "5678", kPinErrado}, {"partida", "4321", kNaoApresentado}, {"partida", "8888", kNaoApresentado}},
         {"5678 000000A0"}},
        // ---- Flags kept per module load: each operation loads the module anew.
        {"flags per load: the refused PIN is not presented at every load",
         TFlags::PorCarga,
         {{"op", "5678", kPinErrado}, {"op", "5678", kPinErrado}, {"op", "5678", kRetido}, {"op", "5678", kRetido},
          {"op", "4321", kNaoApresentado}},
         {"5678 000000A0", "5678 000000A0"}},
        {"flags per load: restarts",
         TFlags::PorCarga,
         {{"partida", "5678", kPinErrado}, {"partida", "5678", kPinErrado}, {"partida", "5678", kRetido},
          {"partida", "5678", kRetido}},
         {"5678 000000A0", "5678 000000A0"}},
        {"flags per load: a PIN that logged in is presented after another program's typos",
         TFlags::PorCarga,
         {{"op", "1234", kAssinou}, {"outro", "0000", ""}, {"outro", "0000", ""}, {"op", "1234", kAssinou}},
         {"1234 00000000", "1234 00000000"}},
    };
    return linhas;
}

// Every row on a token of its own count and a record of its own; none
// leaves the token blocked by the program's try.
TEST_F(TokenUltimaTentativa, NoLastTryIsSpentOnAPinTheProgramCannotVouchFor) {
    int numero = 0;
    for (const TLinha& linha : Linhas()) {
        SCOPED_TRACE(linha.nome);
        const test::ScopedEnv config("XDG_CONFIG_HOME", (pasta / ("config" + std::to_string(++numero))).string());
        const test::ScopedEnv semFlags("VREL_TESTE_PKCS11_SEM_FLAGS", linha.flags == TFlags::Nenhuma ? "1" : "0");
        const test::ScopedEnv porCarga("VREL_TESTE_PKCS11_FLAGS_POR_CARGA",
                                       linha.flags == TFlags::PorCarga ? "1" : "0");
        const test::ScopedEnv informa("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", "0");
        test::WriteFile(pasta / "erradas", "0\n");
        Executar(linha);
        EXPECT_EQ(doPrograma, linha.logins);
        EXPECT_LT(Erradas(), 3) << "the token was blocked";
        Desbloquear();
    }
}

}  // namespace
}  // namespace vrel
