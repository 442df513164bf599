// PKCS#11 module sessions and token logins of the certificate store (used by
// VrelCertStore.cpp and the PIN record).
//
// A module is loaded once in the process (TSessaoPKCS11): one module context
// and one slot listing per module, shared by counted holders (every
// certificate taken from it, every login, every TLS context presenting a key
// of it) and freed, under the registry's lock, only when the last holder lets
// go. Two contexts of one module are never open at once: a module initialised
// twice is finalised for both by the first that goes.
//
// libp11 keeps each token's certificate and key lists inside the slot
// listing and frees them at a logout: nothing here keeps a pointer into
// those lists once the session's lock is released; a certificate is found
// again by its X509 each time its key is opened.
//
// A user login belongs to the token, not to one certificate: in PKCS#11 it
// is the process's login on every session of the token, and logging out
// ends it for everybody. TLoginToken is that login, shared by every
// certificate context that opened a key of the token and by every TLS
// context presenting such a key; the token is logged out when the last of
// them lets go.
//
// A token pulled out and put back leaves its module session dead (its
// object and session handles are gone; SoftHSM2, for one, sees the token
// again only after the module is initialised anew). Whoever meets such an
// error marks the session lost; its holders let it go at their next use, and
// once the last one has, the module is loaded anew.
#pragma once

#include <libp11.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vrel {

class TLoginToken;

// One loaded module with its slot listing.
class TSessaoPKCS11 {
public:
    TSessaoPKCS11(const TSessaoPKCS11&) = delete;
    TSessaoPKCS11& operator=(const TSessaoPKCS11&) = delete;

    PKCS11_SLOT* Slot(unsigned i) const { return FSlots ? &FSlots[i] : nullptr; }
    unsigned NumSlots() const { return FNumSlots; }
    const std::string& Modulo() const { return FModulo; }
    // Guards the module's listing, its logins and the login records.
    std::mutex& Trava() { return FTrava; }

    // The login of the slot's token that someone still holds; nil when
    // none. Called with Trava() held.
    std::shared_ptr<TLoginToken> LoginAtivo(PKCS11_SLOT* slot);
    // Whether someone still holds a login of the slot's token (without
    // taking it: a reference taken here could be the last one, whose logout
    // needs the lock). Called with Trava() held.
    bool TemLoginAtivo(PKCS11_SLOT* slot) const;
    // Records the slot's login. Called with Trava() held.
    void GuardarLogin(PKCS11_SLOT* slot, const std::shared_ptr<TLoginToken>& login);

    // A token of this session stopped answering it (pulled out, reset):
    // nobody takes the session any more, and the module is loaded anew once
    // its holders have let it go.
    void MarcarPerdida() { FPerdida = true; }
    bool Perdida() const { return FPerdida; }

    // The module's session, shared while anyone holds it; the last holder
    // letting go finalises the module. Nil, with the reason in motivo, when
    // the module cannot be loaded or its lost session is still held.
    static std::shared_ptr<TSessaoPKCS11> Obter(const std::string& modulo, std::string& motivo);

private:
    explicit TSessaoPKCS11(std::string modulo);
    ~TSessaoPKCS11();
    bool Carregada() const { return FCtx != nullptr; }
    // The registry's deleter: counts the holder out, frees at the last one.
    static void Soltar(TSessaoPKCS11* sessao);
    // The process's modules and their holder counts, under one lock.
    struct TRegistro;
    static TRegistro& Registro();

    std::string FModulo;
    PKCS11_CTX* FCtx = nullptr;
    PKCS11_SLOT* FSlots = nullptr;
    unsigned int FNumSlots = 0;
    std::mutex FTrava;
    std::map<PKCS11_SLOT*, std::weak_ptr<TLoginToken>> FLogins;
    std::atomic<bool> FPerdida{false};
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

// A token of a module session as the PIN record and the flags reading name
// it. Tokens alike (cloned software tokens show the same manufacturer,
// model, serial number and label) are told apart by their place among the
// module's tokens of that identity.
struct TTokenDaSessao {
    std::string identidade;
    // The identity, and, when another token of the module looks alike, its
    // place among them.
    std::string nome;
    bool temIgual = false;
    unsigned ordem = 0;        // its place among the module's tokens of that identity (0: the first)
    unsigned long slotId = 0;  // the slot libp11 logs in to
};
// Called with the session's lock held; the slot holds a token.
TTokenDaSessao DescreverToken(const TSessaoPKCS11& sessao, const PKCS11_SLOT& slot);

// The token's flags as the module reports them now, read from the slot the
// login goes to (C_GetTokenInfo; the flags libp11 keeps date from the
// listing). Nothing when the module cannot say.
std::optional<unsigned long> LerFlagsToken(const std::string& modulo, const TTokenDaSessao& token);

// The PKCS#11 code of an OpenSSL error that libp11 raised (0 for any other
// error).
unsigned long CodigoPKCS11DoErro(unsigned long erroOpenSSL);
// The OpenSSL errors of the calling thread, oldest first; the queue is
// emptied.
std::vector<unsigned long> ErrosOpenSSL();
// Whether a PKCS#11 code says the module session no longer reaches the
// token (device removed, token absent, session or object handles gone, the
// token's login lost).
bool CodigoDeSessaoPerdida(unsigned long codigoPKCS11);
// The same for any of the OpenSSL errors of one failure.
bool ErrosDeSessaoPerdida(const std::vector<unsigned long>& errosOpenSSL);

}  // namespace vrel
