// The program never spends a token's last try on a PIN it cannot vouch
// for, never presents a refused PIN to that token twice, and never
// withholds a PIN when the next try cannot be the last. One table of what
// happens to a token (the program's tries in this process, in starts of
// their own on either crypt back-end and in two starts at one moment,
// another program's tries and logins, the PIN changed elsewhere, the
// security officer setting it, pulled out and put back, the PIN typed by
// the user, the record deleted, its key deleted, a byte of it changed) on
// the tests' module with honest flags, with none and with flags kept per
// module load; each row asserts every C_Login the program made, the texts
// the user read, and that the token was never blocked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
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
constexpr const char* kFalhasDepois = "houve tentativas erradas depois que este PIN entrou";
constexpr const char* kMenosFalhas = "informa menos tentativas erradas";
constexpr const char* kRegistroPerdido = "foi apagado ou danificado";
constexpr const char* kBloqueadoPIN = "número máximo de tentativas";

// A row is named by its name in test output.
void PrintTo(const TLinha& linha, std::ostream* os) { *os << linha.nome; }

class TokenUltimaTentativa : public test::TokenQueBloqueia, public ::testing::WithParamInterface<TLinha> {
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
            if (acao == "op" || acao == "op-capicom") {
                operacao(
                    [&] {
                        auto ssl = test::NovaFacade(loja, pin, acao == "op" ? cryWinCrypt : cryCapicom);
                        return test::CarregarEAssinar(*ssl);
                    },
                    passo);
            } else if (acao == "partida" || acao == "partida-capicom") {
                operacao([&] { return Partida(pin, acao == "partida" ? "" : "capicom"); }, passo);
            } else if (acao == "juntas") {
                // Two starts at one moment: one of them shows the text.
                operacao(
                    [&] {
                        const auto textos = PartidasJuntas(pin);
                        for (const std::string& t : textos)
                            if (t.find(passo.texto) != std::string::npos) return t;
                        return textos[0] + " | " + textos[1];
                    },
                    passo);
            } else if (acao == "outro") {
                OutroPrograma(pin);
            } else if (acao == "so") {
                // The security officer sets the user PIN (the tests' PIN
                // when none is given).
                const std::string novo = pin.empty() ? test::kTokenPin : pin;
                const auto r = test::RunCommand(std::string("pkcs11-tool --module ") + VREL_MODULO_PKCS11_TESTE +
                                                " --login --login-type so --so-pin 5678 --init-pin --new-pin " + novo +
                                                " 2>&1");
                EXPECT_EQ(r.exitCode, 0) << r.output;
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
        {"RefusedPinWithheldAtTheLastTry",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"op", "5678", kUltima}, {"op", "5678", kRetido}},
         {"5678 000000A0"}},
        // A login clears the count: a final try shown since tells of wrong
        // tries after it, perhaps of a PIN changed elsewhere.
        {"LoggedInPinWithheldAfterTyposElsewhere",
         TFlags::Honestas,
         {{"op", "1234", kAssinou},
          {"outro", "0000", ""},
          {"outro", "0000", ""},
          {"op", "1234", kFalhasDepois},
          {"partida", "1234", kFalhasDepois},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"1234 00000000", "1234 00000000"}},
        {"PinChangedElsewhereThenTwoTyposThere",
         TFlags::Honestas,
         {{"op", "1234", kAssinou},
          {"troca", "9999", ""},
          {"outro", "0000", ""},
          {"outro", "0000", ""},
          {"partida", "1234", kFalhasDepois},
          {"partida-capicom", "1234", kFalhasDepois},
          {"op", "1234", kDigite}},
         {"1234 00000000"}},
        {"PinChangedElsewhereThenTheOldPinTypedThereFromHabit",
         TFlags::Honestas,
         {{"op", "1234", kAssinou},
          {"troca", "9999", ""},
          {"outro", "1234", ""},
          {"outro", "1234", ""},
          {"op", "1234", kFalhasDepois},
          {"digita", "9999", ""},
          {"op", "9999", kAssinou}},
         {"1234 00000000", "9999 00000000"}},
        {"SecurityOfficerSetsANewPinThenTyposElsewhere",
         TFlags::Honestas,
         {{"op", "1234", kAssinou},
          {"so", "9999", ""},
          {"outro", "0000", ""},
          {"outro", "0000", ""},
          {"op", "1234", kFalhasDepois}},
         {"1234 00000000"}},
        // One typo elsewhere after a PIN change: the old PIN's try cannot be
        // the last, and its refusal is then kept.
        {"PinChangedElsewhereThenOneTypoThere",
         TFlags::Honestas,
         {{"op", "1234", kAssinou},
          {"troca", "9999", ""},
          {"outro", "0000", ""},
          {"op", "1234", kPinErrado},
          {"op", "1234", kRetido},
          {"partida", "1234", kRetido}},
         {"1234 00000000", "1234 000000A0"}},
        {"NeverSeenPinWaitsToBeTyped",
         TFlags::Honestas,
         {{"outro", "0000", ""},
          {"outro", "0000", ""},
          {"op", "1234", kNaoApresentado},
          {"partida", "1234", kUltima},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"1234 00000000"}},
        {"PinTypedBeforeARefusalIsNotVouchedForAfterIt",
         TFlags::Honestas,
         {{"digita", "5678", ""},
          {"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"partida", "5678", kUltima},
          {"op", "1234", kNaoApresentado}},
         {"5678 000000A0"}},
        {"RestartsWithholdARefusedPinAndANewOne",
         TFlags::Honestas,
         {{"partida", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"partida", "5678", kRetido},
          {"partida", "4321", kNaoApresentado},
          {"partida", "4321", kDigite}},
         {"5678 000000A0"}},
        // The count back to zero, with no login of this program: an
        // unblocking, or a module's new load. The refused PIN is never
        // presented again; a new one waits to be typed, the text saying so.
        {"UnblockedBySecurityOfficerRefusedPinStaysWithheld",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"so", "", ""},
          {"op", "5678", kRetido},
          {"op", "1234", kMenosFalhas},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        // Flags once seen telling another program's typo live on the token:
        // after the unblocking its next try cannot be the last.
        {"UnblockedHonestTokenTakesTheNewPin",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"op", "5678", kRetido},
          {"so", "", ""},
          {"op", "5678", kRetido},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"PinChangedElsewhereAfterARefusalAndATypoThere",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"troca", "5678", ""},
          {"outro", "0000", ""},
          {"op", "5678", kDigite},
          {"digita", "5678", ""},
          {"op", "5678", kAssinou}},
         {"5678 000000A0", "5678 00000000"}},
        {"PulledOutAtTheLastTryAndPutBack",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"retira", "", ""},
          {"op", "5678", ""},
          {"recoloca", "", ""},
          {"op", "5678", kUltima}},
         {"5678 000000A0"}},
        {"TwoStartsAtOneMomentPresentAWrongPinOnce",
         TFlags::Honestas,
         {{"outro", "0000", ""}, {"juntas", "5678", kPinErrado}, {"partida", "5678", kRetido}},
         {"5678 000000A0"}},
        {"RecordDeletedAtTheLastTry",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"apaga", "registro", ""},
          {"op", "5678", kNaoApresentado}, {"partida", "5678", kUltima}},
         {"5678 000000A0"}},
        {"RecordKeyDeletedAtTheLastTry",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"apaga", "chave", ""}, {"op", "5678", kNaoApresentado}},
         {"5678 000000A0"}},
        {"RecordDamagedAtTheLastTryThenTheRightPinTyped",
         TFlags::Honestas,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"danifica", "", ""},
          {"op", "5678", kNaoApresentado},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"RecordDeletedAfterALogin",
         TFlags::Honestas,
         {{"op", "1234", kAssinou}, {"outro", "0000", ""}, {"outro", "0000", ""}, {"apaga", "registro", ""},
          {"op", "1234", kNaoApresentado}},
         {"1234 00000000"}},
        // ---- No PIN flags: a refusal that moved nothing makes them untrusted.
        {"NoFlagsOnlyATypedPinAfterARefusal",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado},
          {"op", "4321", kSemConfianca},
          {"op", "8888", kNaoApresentado},
          {"partida", "1234", kSemConfianca},
          {"digita", "1234", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"NoFlagsRestartsPresentAWrongPinOnce",
         TFlags::Nenhuma,
         {{"partida", "5678", kPinErrado}, {"partida", "4321", kNaoApresentado}, {"partida", "8888", kNaoApresentado}},
         {"5678 000000A0"}},
        // With no record and no flags, only a PIN typed or accepted since.
        {"NoFlagsRecordDeleted",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado}, {"apaga", "registro", ""}, {"op", "5678", kRegistroPerdido},
          {"partida", "5678", kRegistroPerdido}, {"digita", "1234", ""}, {"op", "5678", kRegistroPerdido},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "1234 00000000"}},
        {"NoFlagsRecordKeyDeleted",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado}, {"apaga", "chave", ""}, {"partida", "5678", kRegistroPerdido},
          {"op", "5678", kRegistroPerdido}},
         {"5678 000000A0"}},
        {"NoFlagsRecordDamaged",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado}, {"danifica", "", ""}, {"op", "5678", kRegistroPerdido},
          {"partida", "5678", kRegistroPerdido}},
         {"5678 000000A0"}},
        // A PIN answered CKR_PIN_LOCKED was not refused; after a lock this
        // program saw, the next try cannot be the last: the PIN the security
        // officer set is presented, typed or not.
        {"NoFlagsRightPinPresentedAfterALockAndAnUnblocking",
         TFlags::Nenhuma,
         {{"op", "5678", kPinErrado},
          {"outro", "0000", ""},
          {"outro", "0000", ""},
          {"digita", "4321", ""},
          {"op", "4321", kBloqueadoPIN},
          {"so", "", ""},
          {"op", "1234", kAssinou}},
         {"5678 000000A0", "4321 000000A4", "1234 00000000"}},
        // ---- Flags kept per module load: each operation loads the module anew.
        {"PerLoadRefusedPinNotPresentedAtTheNextLoad",
         TFlags::PorCarga,
         {{"op", "5678", kPinErrado}, {"op", "5678", kRetido}, {"op", "5678", kRetido}, {"op", "4321", kMenosFalhas}},
         {"5678 000000A0"}},
        {"PerLoadTypoElsewhereThenTheSendAndTheSignature",
         TFlags::PorCarga,
         {{"op", "5678", kPinErrado}, {"outro", "0000", ""}, {"op", "5678", kRetido}, {"op-capicom", "5678", kRetido}},
         {"5678 000000A0"}},
        {"PerLoadRestartsOnBothCryptBackEnds",
         TFlags::PorCarga,
         {{"partida", "5678", kPinErrado}, {"outro", "0000", ""}, {"partida-capicom", "5678", kRetido},
          {"partida", "5678", kRetido}},
         {"5678 000000A0"}},
        {"PerLoadLoggedInPinPresentedAfterTyposUnseen",
         TFlags::PorCarga,
         {{"op", "1234", kAssinou}, {"outro", "0000", ""}, {"outro", "0000", ""}, {"op", "1234", kAssinou}},
         {"1234 00000000", "1234 00000000"}},
    };
    return linhas;
}

// Each row on a token of its own count and a record of its own; none
// leaves the token blocked by the program's try, and no PIN reaches the
// token twice with the same refusal.
TEST_P(TokenUltimaTentativa, NoLastTryIsSpentOnAPinTheProgramCannotVouchFor) {
    const TLinha& linha = GetParam();
    const test::ScopedEnv semFlags("VREL_TESTE_PKCS11_SEM_FLAGS", linha.flags == TFlags::Nenhuma ? "1" : "0");
    const test::ScopedEnv porCarga("VREL_TESTE_PKCS11_FLAGS_POR_CARGA", linha.flags == TFlags::PorCarga ? "1" : "0");
    const test::ScopedEnv informa("VREL_TESTE_PKCS11_INFORMA_BLOQUEIO", "0");
    test::WriteFile(pasta / "erradas", "0\n");
    Executar(linha);
    EXPECT_EQ(doPrograma, linha.logins);
    EXPECT_LT(Erradas(), 3) << "the token was blocked";
    for (std::size_t i = 0; i < doPrograma.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(doPrograma[i] == doPrograma[j] && doPrograma[i].ends_with(kIncorreto))
                << "presented again after its refusal: " << doPrograma[i];
    Desbloquear();
}

INSTANTIATE_TEST_SUITE_P(Linhas, TokenUltimaTentativa, ::testing::ValuesIn(Linhas()),
                         [](const ::testing::TestParamInfo<TLinha>& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace vrel
