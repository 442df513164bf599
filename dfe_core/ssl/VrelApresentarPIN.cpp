// A PIN handed to a token's login (see VrelApresentarPIN.h).
#include "dfe_core/ssl/VrelApresentarPIN.h"

#include <openssl/err.h>
#include <p11-kit/pkcs11.h>

#include <cstdio>

#include "dfe_core/ssl/VrelPINsRecusadosConteudo.h"

namespace vrel {

namespace {

constexpr const char* kBloqueado =
    "Nenhum PIN é apresentado a um token bloqueado: só o PIN do administrador (SO PIN ou PUK) o desbloqueia.";
constexpr const char* kBloqueadoSemAviso =
    "O token recusou o PIN por estar bloqueado (CKR_PIN_LOCKED), sem que suas informações o digam: só o PIN do "
    "administrador (SO PIN ou PUK) o desbloqueia. O PIN não foi registrado como errado e será apresentado de novo "
    "na próxima operação.";
constexpr const char* kBloqueadoNaUltima =
    "O token informava, antes desta tentativa, que ela era a última antes de bloquear o PIN: o PIN está bloqueado "
    "agora, e só o PIN do administrador (SO PIN ou PUK) o desbloqueia.";
constexpr const char* kBloqueadoPorEstePrograma =
    "Este programa já apresentou um PIN quando o token informava que restava uma única tentativa, e o token o "
    "recusou: o PIN está bloqueado, embora o token ainda informe que resta uma tentativa. Nenhum PIN é apresentado; "
    "só o PIN do administrador (SO PIN ou PUK) o desbloqueia.";
constexpr const char* kTamanhoRecusado = "O token não aceita um PIN deste tamanho (CKR_PIN_LEN_RANGE).";
constexpr const char* kTecladoRecusado =
    "O PIN digitado no teclado do leitor foi recusado; o teclado será oferecido de novo na próxima operação.";
constexpr const char* kOutroProcesso =
    "Outro processo deste programa apresenta um PIN a um token há mais de 20 segundos, e este esperou por ele para "
    "não apresentar ao mesmo tempo um PIN que o outro pode ver recusado. Repita a operação; se isto se repetir, "
    "veja se outra instância do programa está parada e encerre-a.";

// Why the next try may be the token's last one.
constexpr const char* kPorqueUltima = "O token informa que resta uma única tentativa antes de bloquear o PIN";
constexpr const char* kPorqueIlegivel =
    "As informações do token não puderam ser lidas, e não se sabe quantas tentativas restam antes de bloquear o PIN";
constexpr const char* kPorqueNaoMostrou =
    "O token não informa com segurança quantas tentativas restam: uma tentativa errada deste programa não apareceu "
    "em suas informações";
constexpr const char* kPorqueCaiu =
    "O token informa menos tentativas erradas do que depois da última recusa que este programa viu, sem que um PIN "
    "tenha entrado nele por este programa (o administrador pode tê-lo desbloqueado, outro programa pode ter entrado "
    "com o PIN certo, ou o módulo pode contar só as tentativas desde que foi carregado), e não se sabe quantas "
    "tentativas restam antes de bloquear o PIN";
constexpr const char* kPorquePerdido =
    "O registro de PINs recusados deste programa foi apagado ou danificado, e não se sabe o que este token recusou "
    "antes nem quantas tentativas restam antes de bloquear o PIN";

// The PKCS#11 code of the last libp11 failure in the error queue (0: none);
// the queue is emptied.
unsigned long CodigoPKCS11() {
    unsigned long codigo = 0;
    for (const unsigned long e : ErrosOpenSSL())
        if (const unsigned long c = CodigoPKCS11DoErro(e); c != 0) codigo = c;
    return codigo;
}

bool FlagsBloqueado(const std::optional<unsigned long>& flags) { return flags && (*flags & CKF_USER_PIN_LOCKED); }

// What the token says of the tries left now, followed by the rest of the
// text.
std::string ComTentativas(const std::optional<unsigned long>& flags, const std::string& resto) {
    const std::string tentativas = flags ? AvisoTentativasPIN(*flags) : std::string();
    return tentativas.empty() ? resto : tentativas + " " + resto;
}

// The text of a PIN refused as wrong and held back: what the token says of
// the tries left, when the PIN is presented again and what the user can do,
// and where the refusals are kept.
std::string DetalheRecusa(const std::optional<unsigned long>& flags) {
    const std::string arquivo = TPINsRecusados::Arquivo();
    return ComTentativas(
        flags, "Este PIN não será apresentado de novo ao token enquanto se souber que está errado: se ele passou a "
               "ser o PIN do token (trocado em outro programa ou pelo administrador, por exemplo), digite-o de novo "
               "no campo Senha da página Certificado das configurações e salve; salvar sem digitá-lo não basta. Ele "
               "também volta a ser apresentado depois que outro PIN entrar neste token por este programa." +
                   (arquivo.empty() ? std::string() : " Registro das recusas: " + arquivo + "."));
}

// The text of a PIN not presented because the next try may be the token's
// last one and the PIN is not vouched for: why that try may be the last,
// why the PIN is not vouched for, and what the user does.
std::string DetalheNaoAbonado(const std::string& porque, bool lembradoComFalhas) {
    return porque +
           (lembradoComFalhas
                ? ", e houve tentativas erradas depois que este PIN entrou no token pela última vez (em outro "
                  "programa, talvez depois de o PIN ser trocado lá)"
                : ", e este PIN não foi digitado nas configurações nem é um que este programa viu entrar neste token "
                  "sem tentativa errada depois") +
           ": ele não foi apresentado, pois, se estiver errado, pode bloquear o token. Se ele é o PIN do token, "
           "digite-o no campo Senha da página Certificado das configurações e salve: ele será apresentado na "
           "próxima operação.";
}

// What the record says of the token that its flags do not: a try of this
// program, made when the token said it was the last, was refused (the
// token is blocked, whatever its flags say now while they still say the
// last try).
bool BloqueadoPorEstePrograma(const TTokenDaSessao& token, const std::optional<unsigned long>& flags,
                              const TAvisoPIN& aviso) {
    if (!flags || !(*flags & CKF_USER_PIN_FINAL_TRY)) return false;
    const auto registrado = TPINsRecusados::EstadoAposRecusa(token.nome, aviso);
    return registrado && (*registrado & CKF_USER_PIN_LOCKED);
}

// Whether another token alike in the session shows a failure in its flags.
bool OutroIgualMostraFalha(TSessaoPKCS11& sessao, const PKCS11_SLOT& slot, const TTokenDaSessao& token) {
    for (unsigned i = 0; i < sessao.NumSlots(); ++i) {
        const PKCS11_SLOT* outro = sessao.Slot(i);
        if (!outro || outro == &slot || !outro->token || IdentidadeToken(*outro->token) != token.identidade) continue;
        const auto flags = LerFlagsToken(sessao.Modulo(), DescreverToken(sessao, *outro));
        if (flags && NivelFlags(*flags) > 0) return true;
    }
    return false;
}

// Whether the token refused the PIN and the refusal holds (see
// VrelPINsRecusados.h). A token that has a token alike is named by its
// place among them; what was recorded under the identity they share (a
// refusal by either of them, whatever their places) holds for it too,
// unless its own slot shows no failure on flags that are trusted while
// another token alike shows one: the refusal is that one's.
bool PINRecusado(TSessaoPKCS11& sessao, const PKCS11_SLOT& slot, const TTokenDaSessao& token, const std::string& pin,
                 const std::optional<unsigned long>& flags, const TAvisoPIN& aviso) {
    if (TPINsRecusados::Recusado(token.nome, pin, flags, aviso)) return true;
    if (!token.temIgual || !TPINsRecusados::RecusadoEmQualquerEstado(token.identidade, pin, aviso)) return false;
    const bool semFalha = flags && NivelFlags(*flags) == 0 && !TPINsRecusados::Desconfiado(token.nome, aviso) &&
                          !TPINsRecusados::Desconfiado(token.identidade, aviso);
    return !(semFalha && OutroIgualMostraFalha(sessao, slot, token));
}

// Whether the PIN may be presented only when vouched for, and why: see
// UltimaTentativaPossivel.
std::optional<std::string> PorqueUltimaPossivel(const TTokenDaSessao& token, const std::optional<unsigned long>& flags,
                                                const TAvisoPIN& aviso) {
    // A lock this program saw, and no try since: a token still blocked
    // counts no try, and an unblocking starts its count again.
    const auto registrado = TPINsRecusados::EstadoAposRecusa(token.nome, aviso);
    if (registrado && (*registrado & CKF_USER_PIN_LOCKED)) return std::nullopt;
    if (flags && (*flags & CKF_USER_PIN_FINAL_TRY)) return kPorqueUltima;
    if (TPINsRecusados::RegistroPerdido(token.nome, aviso)) return kPorquePerdido;
    if (!flags) return kPorqueIlegivel;
    if (TPINsRecusados::Desconfiado(token.nome, aviso) ||
        (token.temIgual && TPINsRecusados::Desconfiado(token.identidade, aviso)))
        return kPorqueNaoMostrou;
    // A count lower than after the last refusal, with no login of this
    // program since: an unblocking or a login elsewhere on flags that live
    // on the token, or a module's new load on flags that do not.
    if (registrado && NivelFlags(*flags) < NivelFlags(*registrado) && !TPINsRecusados::Fiel(token.nome, aviso))
        return kPorqueCaiu;
    return std::nullopt;
}

}  // namespace

std::optional<TUltimaPossivel> UltimaTentativaPossivel(const TTokenDaSessao& token,
                                                       const std::optional<unsigned long>& flags,
                                                       const TAvisoPIN& aviso) {
    const auto porque = PorqueUltimaPossivel(token, flags, aviso);
    if (!porque) return std::nullopt;
    return TUltimaPossivel{flags && NivelFlags(*flags) > 0, *porque};
}

// Logs the process in to the slot's token with the PIN, unless:
//  - the token's flags say its PIN is blocked, or the record says this
//    program's try at its last one was refused;
//  - the token refused that PIN (see VrelPINsRecusados.h): a refused PIN is
//    not presented to that token again until a PIN logs in to it or the
//    user types that PIN, whatever its flags show;
//  - the next try may be the token's last one (its flags show the final
//    try, cannot be read or trusted, show fewer failures than its last
//    refusal left with no login since, or the record lost what it knew)
//    and the PIN is neither typed by the user since nor the one that last
//    logged in to the token with no failure shown since.
// A PIN typed now and a PIN-pad login (an empty PIN on a token with a pad:
// the user types it there) are presented; a PIN refused on the pad is not
// recorded (the next operation offers the pad again). After a lock this
// program saw, the next try cannot be the last one, and a PIN not refused
// is presented. Only a PIN refused as wrong (CKR_PIN_INCORRECT) is
// recorded; a lock is recorded as the token's state. The check, the login
// and the recording of its result hold the lock among processes beside
// the record. The flags are those of the slot the login goes to; what is
// said after a refusal is judged from the flags before the try and after
// it. A refusal by a token that has a token alike is recorded under the
// identity they share as well.
TResultadoPIN ApresentarPIN(TSessaoPKCS11& sessao, PKCS11_SLOT& slot, const std::string& pin, const TAvisoPIN& aviso,
                            std::string& erro) {
    if (!slot.token) {
        erro = "token ausente";
        return TResultadoPIN::Falha;
    }
    const TTokenDaSessao token = DescreverToken(sessao, slot);
    const bool teclado = slot.token->secureLogin && pin.empty();
    // The user types on the pad for as long as it takes: a pad login
    // checks nothing in the record and holds no other process waiting.
    std::optional<TTravaLoginPINs> trava;
    if (!teclado) {
        trava.emplace();
        if (!trava->Obtida()) {
            erro = kOutroProcesso;
            return TResultadoPIN::PINRetido;
        }
    }
    const auto flags = LerFlagsToken(sessao.Modulo(), token);
    if (FlagsBloqueado(flags)) {
        TPINsRecusados::RegistrarBloqueio(token.nome, flags, aviso);
        erro = kBloqueado;
        return TResultadoPIN::PINBloqueado;
    }
    if (BloqueadoPorEstePrograma(token, flags, aviso)) {
        erro = kBloqueadoPorEstePrograma;
        return TResultadoPIN::PINBloqueado;
    }
    if (!teclado && PINRecusado(sessao, slot, token, pin, flags, aviso)) {
        erro = DetalheRecusa(flags);
        return TResultadoPIN::PINErrado;
    }
    if (!teclado && !TPINsRecusados::Digitado(pin, aviso)) {
        if (const auto ultima = UltimaTentativaPossivel(token, flags, aviso)) {
            // The PIN that last logged in to the token (never kept for a
            // token alike) is vouched for while no failure shows since.
            const bool lembrado = !token.temIgual && TPINsRecusados::Lembrado(token.nome, pin, aviso);
            if (!lembrado || ultima->falhaMostrada) {
                erro = DetalheNaoAbonado(ultima->porque, lembrado);
                return TResultadoPIN::PINRetido;
            }
        }
    }
    ERR_clear_error();
    if (PKCS11_login(&slot, 0, teclado ? nullptr : pin.c_str()) == 0) {
        TPINsRecusados::RegistrarLogin(token.nome, pin, !teclado && !token.temIgual, aviso);
        // The PIN is right for one of the tokens alike: its refusal under
        // the identity they share no longer holds for the others (the one
        // that refused it keeps it under its place, and its flags).
        if (token.temIgual && !teclado) TPINsRecusados::EsquecerPINDoToken(token.identidade, pin, aviso);
        return TResultadoPIN::Ok;
    }
    const unsigned long codigo = CodigoPKCS11();
    // libp11 keeps the flags of the listing: the module says what they are now.
    const auto depois = LerFlagsToken(sessao.Modulo(), token);
    // The token said a wrong PIN would block it: it is blocked now, whether
    // or not its flags say so.
    const bool ultima = codigo == CKR_PIN_INCORRECT && flags && (*flags & CKF_USER_PIN_FINAL_TRY);
    if (codigo == CKR_PIN_INCORRECT && !teclado) {
        const auto registrado = ultima && depois ? std::optional<unsigned long>(*depois | CKF_USER_PIN_LOCKED) : depois;
        TPINsRecusados::RegistrarRecusa(token.nome, pin, flags, registrado, aviso);
        if (token.temIgual) TPINsRecusados::RegistrarRecusa(token.identidade, pin, flags, registrado, aviso);
    }
    if (ultima || FlagsBloqueado(depois) || codigo == CKR_PIN_LOCKED)
        TPINsRecusados::RegistrarBloqueio(token.nome, depois, aviso);
    // That was the last try, or some modules report a blocked PIN with a
    // code of their own.
    if (FlagsBloqueado(depois)) {
        erro = kBloqueado;
        return TResultadoPIN::PINBloqueado;
    }
    if (ultima) {
        erro = kBloqueadoNaUltima;
        return TResultadoPIN::PINBloqueado;
    }
    if (codigo == CKR_PIN_INCORRECT) {
        erro = teclado ? ComTentativas(depois, kTecladoRecusado) : DetalheRecusa(depois);
        return TResultadoPIN::PINErrado;
    }
    if (codigo == CKR_PIN_LEN_RANGE) {
        erro = kTamanhoRecusado;
        return TResultadoPIN::PINErrado;
    }
    if (codigo == CKR_PIN_LOCKED) {
        erro = kBloqueadoSemAviso;
        return TResultadoPIN::PINBloqueado;
    }
    char texto[32];
    std::snprintf(texto, sizeof texto, "%08lX", codigo);
    erro = texto;
    return TResultadoPIN::Falha;
}

}  // namespace vrel
