// What tokens said of the PINs presented to them, kept so that no PIN is
// presented twice in vain.
//
// Tokens block their user PIN after a few wrong tries, and unblocking needs
// the administrator's PIN that many users do not have. A PIN a token refused
// as wrong (CKR_PIN_INCORRECT) is recorded (TPINsRecusados) and never
// presented to that token again, in this process or in the next start of
// the program: a program that a service manager restarts with a wrong PIN in
// its settings would otherwise present it once per start. The record is a
// small file in the user's settings folder holding, per token, salted
// digests of the refused PINs (never a PIN itself), written to a temporary
// name and renamed; a damaged file is not used, and is reported.
//
// A token that refuses a PIN because its PIN is blocked (CKR_PIN_LOCKED)
// refuses every PIN, the right one included, so that PIN is not recorded:
// the token is (TTokensBloqueados), for this process and only while its
// flags stay as they were at the refusal, so that the PIN is presented again
// once an administrator has unblocked it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vrel {

// Receives a warning about the record (a damaged file, one that cannot be
// written), for the component's log.
using TAvisoPIN = std::function<void(const std::string&)>;

class TPINsRecusados {
public:
    // The record's file: "pins-recusados" in the folder "vrel" of the user's
    // settings ($XDG_CONFIG_HOME, else $HOME/.config). Empty when neither is
    // known: refusals then last for this process only.
    static std::string Arquivo();

    // What was said when the token (by its identity) refused this PIN (the
    // tries left, not presented again); nothing when it never refused it. A
    // damaged record is reported and not used.
    static std::optional<std::string> Procurar(const std::string& token, const std::string& pin,
                                               const TAvisoPIN& aviso);
    // Records that the token refused this PIN as wrong, with what was said
    // then. A record that cannot be written keeps the refusal for this
    // process and says so.
    static void Registrar(const std::string& token, const std::string& pin, const std::string& detalhe,
                          const TAvisoPIN& aviso);
};

// Tokens that refused a PIN as blocked without their flags saying so,
// remembered for this process with the flags they reported then (nothing:
// the module could not say).
class TTokensBloqueados {
public:
    // The text of the refusal while the token's flags are those it had then;
    // a token whose flags changed is forgotten, and nothing is returned.
    static std::optional<std::string> Procurar(const std::string& token, std::optional<unsigned long> flags);
    static void Registrar(const std::string& token, std::optional<unsigned long> flags, const std::string& detalhe);
    // The token took a PIN: it is not blocked.
    static void Esquecer(const std::string& token);
};

}  // namespace vrel
