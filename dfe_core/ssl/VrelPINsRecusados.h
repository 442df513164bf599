// What tokens said of the PINs presented to them, kept so that no PIN is
// presented twice in vain while it is known to be wrong.
//
// Tokens block their user PIN after a few wrong tries, and unblocking needs
// the administrator's PIN that many users do not have. A PIN a token refused
// as wrong (CKR_PIN_INCORRECT) is recorded (TPINsRecusados) and not
// presented to that token again, in this process or in the next start of
// the program (a program that a service manager restarts with a wrong PIN
// in its settings would otherwise present it once per start), for as long
// as the refusal is known to hold:
//  - the token's PIN state (its user PIN flags: the count of failures, the
//    last try, blocked, to be changed, initialised) has not changed since
//    the refusal in a way that no wrong try can change it. A wrong try,
//    here or in another program, only moves a token toward its lock (count
//    low, final try, blocked): such a move keeps every refusal. A PIN
//    changed or unblocked clears the count, and the refusals of the token
//    are forgotten. A token whose flags say its next wrong try blocks it
//    forgets nothing: a refused PIN presented there would block it. A
//    module that cannot tell the state changes nothing;
//  - no PIN logged in to the token since (EsquecerToken);
//  - the user did not save that PIN in the settings again (EsquecerPIN).
// A token is named by the caller: what identifies it, and what tells it
// apart from a token alike.
//
// The record is a small file in the user's settings folder holding, per
// token, keyed digests of its refused PINs and of the state after the last
// refusal; the key is a file of its own beside it, so the record alone
// tells nothing of a PIN, of the tries left or of the token. Both are
// written to a temporary name and renamed; a file that cannot be used (its
// bytes, its key, a link, not readable) is not used, and is reported. The
// earlier version's record is written again in this form, its refusals
// kept: a PIN is checked against them before it is presented.
//
// A token that refuses a PIN because its PIN is blocked (CKR_PIN_LOCKED)
// refuses every PIN, the right one included: nothing is recorded, and the
// token is asked again at the next operation (a blocked token counts no
// try).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vrel {

// Receives a warning about the record (a file that cannot be used, one that
// cannot be written), for the component's log.
using TAvisoPIN = std::function<void(const std::string&)>;

class TPINsRecusados {
public:
    // The record's file: "pins-recusados" in the folder "vrel" of the user's
    // settings ($XDG_CONFIG_HOME, else $HOME/.config). Empty when neither is
    // known: refusals then last for this process only.
    static std::string Arquivo();
    // The file of the record's key, beside it.
    static std::string ArquivoChave();

    // Whether the token refused this PIN and the refusal still holds, the
    // token's user PIN flags being `flags` now (nothing: the module cannot
    // tell). Refusals that no longer hold are forgotten. A record that
    // cannot be used is reported and not used.
    static bool Recusado(const std::string& token, const std::string& pin, std::optional<unsigned long> flags,
                         const TAvisoPIN& aviso);
    // Whether the token refused this PIN, whatever its state now; nothing
    // is forgotten. For refusals kept under a name that a token alike now
    // shares: they may be either token's.
    static bool RecusadoEmQualquerEstado(const std::string& token, const std::string& pin, const TAvisoPIN& aviso);
    // Records that the token refused this PIN as wrong, its flags being
    // `flags` after the refusal (the token's other refusals now hold under
    // them). A record that cannot be written keeps the refusal for this
    // process and says so.
    static void Registrar(const std::string& token, const std::string& pin, std::optional<unsigned long> flags,
                          const TAvisoPIN& aviso);
    // The token refused this PIN at this program's try, its flags being
    // `antes` before the try and `depois` after it: recorded as Registrar
    // does, and the token loses the PIN it last logged in with, the PIN is
    // no longer one the user typed, and a token whose flags did not move
    // toward the lock is kept as one whose flags cannot be trusted.
    static void RegistrarRecusa(const std::string& token, const std::string& pin, std::optional<unsigned long> antes,
                                std::optional<unsigned long> depois, const TAvisoPIN& aviso);
    // The PIN logged in to the token: its refusals are forgotten, its flags
    // trusted again, and the PIN is kept as the one it last logged in with
    // (when `guardar`: not for a token that has a token alike, which a
    // later load may hand the other's place).
    static void RegistrarLogin(const std::string& token, const std::string& pin, bool guardar,
                               const TAvisoPIN& aviso);
    // The user typed this PIN into the settings: as EsquecerPIN, and the
    // PIN is vouched for until a token refuses it or it logs in.
    static void PINDigitado(const std::string& pin, const TAvisoPIN& aviso);
    // Whether the PIN may be presented to a token at its last try or whose
    // flags cannot be trusted: the PIN last logged in to that token (no
    // refusal since), or one the user typed and no token refused since (the
    // latter only, for an empty token name).
    static bool Abonado(const std::string& token, const std::string& pin, const TAvisoPIN& aviso);
    // The token's flags after its last refusal as recorded (with
    // CKF_USER_PIN_LOCKED when this program's try at its last one was
    // refused); nothing when none is recorded or it was not known.
    static std::optional<unsigned long> EstadoAposRecusa(const std::string& token, const TAvisoPIN& aviso);
    // The token's refusal of this PIN is forgotten (its other refusals kept).
    static void EsquecerPINDoToken(const std::string& token, const std::string& pin, const TAvisoPIN& aviso);
    // Whether the token's flags cannot be trusted (see RegistrarRecusa).
    static bool Desconfiado(const std::string& token, const TAvisoPIN& aviso);
    // A PIN logged in to the token: its refusals are forgotten.
    static void EsquecerToken(const std::string& token, const TAvisoPIN& aviso);
    // The user saved this PIN in the settings again: its refusals, on every
    // token, are forgotten, and so is every refusal of the earlier version's
    // record (it cannot tell which are of this PIN without their token).
    static void EsquecerPIN(const std::string& pin, const TAvisoPIN& aviso);
};

}  // namespace vrel
