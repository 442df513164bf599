// A PIN handed to a token's login: whether it may be presented at all, the
// login, what the record of refused PINs keeps of the result, and the texts
// the user reads when the card does not take it.
//
// The program never spends a token's last try on a PIN it cannot vouch for,
// never presents a refused PIN to that token again until the user types a
// PIN, and never withholds a PIN when the next try cannot be the last one.
#pragma once

#include <libp11.h>

#include <optional>
#include <string>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "dfe_core/ssl/VrelSessaoPKCS11.h"

namespace vrel {

// Why the next try at the token may be its last one, as one sentence of
// the text read when no PIN is presented; nothing when it cannot be. Only
// what the program can see counts: the flags the token shows now
// (`flags`; nothing: unreadable) and what the record kept of the token.
struct TUltimaPossivel {
    // The flags show a failure now: a PIN remembered from its last login is
    // vouched for only while no failure shows since (a login clears the
    // count, so any failure shown came after it).
    bool falhaMostrada = false;
    std::string porque;
};
std::optional<TUltimaPossivel> UltimaTentativaPossivel(const TTokenDaSessao& token,
                                                       const std::optional<unsigned long>& flags,
                                                       const TAvisoPIN& aviso);

// Logs the process in to the slot's token with the PIN, or says why not.
// Called with the session's lock held.
TResultadoPIN ApresentarPIN(TSessaoPKCS11& sessao, PKCS11_SLOT& slot, const std::string& pin, const TAvisoPIN& aviso,
                            std::string& erro);

}  // namespace vrel
