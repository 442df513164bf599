// What tokens said of the PINs presented to them, kept so that no PIN is
// presented twice in vain while it is known to be wrong.
//
// Tokens block their user PIN after a few wrong tries, and unblocking needs
// the administrator's PIN that many users do not have. A PIN a token refused
// as wrong (CKR_PIN_INCORRECT) is recorded (TPINsRecusados) and not
// presented to that token again, in this process or in the next start of
// the program (a program that a service manager restarts with a wrong PIN
// in its settings would otherwise present it once per start), for as long
// as the refusal is known to hold: until a PIN logs in to the token
// (EsquecerToken) or the user saves that PIN in the settings again
// (EsquecerPIN). Nothing the token's flags show forgets a refusal: a count
// that went down may be an unblocking, or a module that counts only the
// tries since it was loaded.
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
// refuses every PIN, the right one included: no PIN is recorded, the lock
// is (RegistrarBloqueio), and the token is asked again at the next
// operation (a blocked token counts no try).
//
// The check of the record, the login and the recording of its result are
// one step among processes (TTravaLoginPINs): two starts of the program at
// one moment never both present a PIN the record would hold back after the
// first one's refusal.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vrel {

// Receives a warning about the record (a file that cannot be used, one that
// cannot be written), for the component's log.
using TAvisoPIN = std::function<void(const std::string&)>;

// The lock among processes of a PIN's presentation (a file beside the
// record, "pins-recusados.login"), held from the record's check to the
// recording of the login's result. Waited for at most `espera`; Obtida()
// false when another process still holds it then (or the folder cannot
// hold the file): the caller presents no PIN. Without a record (no
// settings folder known) there is nothing to hold, and it counts as taken.
class TTravaLoginPINs {
public:
    explicit TTravaLoginPINs(std::chrono::milliseconds espera = std::chrono::seconds(20));
    ~TTravaLoginPINs();
    TTravaLoginPINs(const TTravaLoginPINs&) = delete;
    TTravaLoginPINs& operator=(const TTravaLoginPINs&) = delete;
    bool Obtida() const { return FObtida; }

private:
    int FFd = -1;
    bool FObtida = false;
};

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
    // tell): a level nearer the lock than after its last refusal keeps the
    // token as one whose flags tell others' tries. A record that cannot be
    // used is reported and not used.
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
    // Whether the PIN is one the user typed into the settings that no token
    // refused since and that has not logged in yet.
    static bool Digitado(const std::string& pin, const TAvisoPIN& aviso);
    // Whether the PIN is the one that last logged in to the token, with no
    // refusal or lock of the token seen since (never for an empty name).
    static bool Lembrado(const std::string& token, const std::string& pin, const TAvisoPIN& aviso);
    // Whether the token's flags were seen telling tries this program did not
    // make: they live on the token, not in a module's load.
    static bool Fiel(const std::string& token, const TAvisoPIN& aviso);
    // Whether what the record knew of the token is lost: the record cannot
    // be used (damaged, its key missing), its key is there without it (it
    // was deleted), or it was written anew over such a one and has not seen
    // the token since.
    static bool RegistroPerdido(const std::string& token, const TAvisoPIN& aviso);
    // This program saw the token's PIN blocked (its flags `flags`, or
    // CKR_PIN_LOCKED): the state after its last refusal carries
    // CKF_USER_PIN_LOCKED (its refusals kept), so that the next try is known
    // not to be the last one (a blocked token counts no try; an unblocking
    // starts the count again), and the PIN it last logged in with is no
    // longer vouched for.
    static void RegistrarBloqueio(const std::string& token, std::optional<unsigned long> flags,
                                  const TAvisoPIN& aviso);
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
