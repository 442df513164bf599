// PKCS#11 module sessions and token logins of the certificate store (used by
// VrelCertStore.cpp only).
//
// A module is loaded once (TSessaoPKCS11) and shared by every certificate
// taken from it; it is finalised when the last one lets go.
//
// A user login belongs to the token, not to one certificate: in PKCS#11 it
// is the process's login on every session of the token, and logging out
// ends it for everybody. TLoginToken is that login, shared by every
// certificate context that opened a key of the token and by every TLS
// context presenting such a key; the token is logged out when the last of
// them lets go.
//
// Tokens block their user PIN after a few wrong tries, and unblocking needs
// the administrator's PIN that many users do not have: a PIN a token refused
// is recorded (TPINsRecusados) and never presented to that token again in
// this process; a blocked token is presented no PIN at all.
#pragma once

#include <libp11.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dfe_core/ssl/VrelCertStore.h"

namespace vrel {

class TLoginToken;

// One loaded module with its slot listing.
class TSessaoPKCS11 {
public:
    explicit TSessaoPKCS11(std::string modulo);
    ~TSessaoPKCS11();
    TSessaoPKCS11(const TSessaoPKCS11&) = delete;
    TSessaoPKCS11& operator=(const TSessaoPKCS11&) = delete;

    bool Carregada() const { return FCtx != nullptr; }
    PKCS11_SLOT* Slot(unsigned i) const { return FSlots ? &FSlots[i] : nullptr; }
    unsigned NumSlots() const { return FNumSlots; }
    const std::string& Modulo() const { return FModulo; }
    // Guards the module's listing, its logins and the login records.
    std::mutex& Trava() { return FTrava; }

    // The login of the slot's token that someone still holds; nil when
    // none. Called with Trava() held.
    std::shared_ptr<TLoginToken> LoginAtivo(PKCS11_SLOT* slot);
    // Records the slot's login. Called with Trava() held.
    void GuardarLogin(PKCS11_SLOT* slot, const std::shared_ptr<TLoginToken>& login);

    // The session of the module, shared while anyone holds it.
    static std::shared_ptr<TSessaoPKCS11> Obter(const std::string& modulo);

private:
    std::string FModulo;
    PKCS11_CTX* FCtx = nullptr;
    PKCS11_SLOT* FSlots = nullptr;
    unsigned int FNumSlots = 0;
    std::mutex FTrava;
    std::map<PKCS11_SLOT*, std::weak_ptr<TLoginToken>> FLogins;
};

// The user login of one token; logs the token out when destroyed (the last
// holder let go). Holds the module session, which outlives it.
class TLoginToken {
public:
    TLoginToken(std::shared_ptr<TSessaoPKCS11> sessao, PKCS11_SLOT* slot);
    ~TLoginToken();
    TLoginToken(const TLoginToken&) = delete;
    TLoginToken& operator=(const TLoginToken&) = delete;

private:
    std::shared_ptr<TSessaoPKCS11> FSessao;
    PKCS11_SLOT* FSlot;
};

// What identifies a token whatever module or slot reaches it: manufacturer,
// model, serial number and label.
std::string IdentidadeToken(const PKCS11_TOKEN& token);

// The token's flags as the module reports them now (C_GetTokenInfo of the
// slot that holds this token; the flags libp11 keeps date from the
// listing). False when the module cannot say.
bool LerFlagsToken(const std::string& modulo, const PKCS11_TOKEN& token, unsigned long& flags);

// PINs each token refused in this process, kept as salted digests (the salt
// is random per process), with the outcome and the detail text given then.
class TPINsRecusados {
public:
    struct TRecusa {
        TResultadoPIN Status = TResultadoPIN::PINErrado;
        std::string Detalhe;
    };
    static std::optional<TRecusa> Procurar(const std::string& token, const std::string& pin);
    static void Registrar(const std::string& token, const std::string& pin, const TRecusa& recusa);

private:
    static std::string Resumo(const std::string& token, const std::string& pin);
};

}  // namespace vrel
