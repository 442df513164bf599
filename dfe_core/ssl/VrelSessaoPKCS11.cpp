// PKCS#11 module sessions, token logins and the record of refused PINs.
#include "dfe_core/ssl/VrelSessaoPKCS11.h"

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <p11-kit/pkcs11.h>

#include <random>
#include <vector>

namespace vrel {

// ---- Module session -------------------------------------------------------------------

TSessaoPKCS11::TSessaoPKCS11(std::string modulo) : FModulo(std::move(modulo)) {
    FCtx = PKCS11_CTX_new();
    if (!FCtx) return;
    if (PKCS11_CTX_load(FCtx, FModulo.c_str()) != 0) {
        PKCS11_CTX_free(FCtx);
        FCtx = nullptr;
        return;
    }
    if (PKCS11_enumerate_slots(FCtx, &FSlots, &FNumSlots) != 0) {
        FSlots = nullptr;
        FNumSlots = 0;
    }
}

TSessaoPKCS11::~TSessaoPKCS11() {
    if (!FCtx) return;
    if (FSlots) PKCS11_release_all_slots(FCtx, FSlots, FNumSlots);
    PKCS11_CTX_unload(FCtx);
    PKCS11_CTX_free(FCtx);
}

std::shared_ptr<TLoginToken> TSessaoPKCS11::LoginAtivo(PKCS11_SLOT* slot) {
    const auto it = FLogins.find(slot);
    return it == FLogins.end() ? nullptr : it->second.lock();
}

void TSessaoPKCS11::GuardarLogin(PKCS11_SLOT* slot, const std::shared_ptr<TLoginToken>& login) {
    FLogins[slot] = login;
}

std::shared_ptr<TSessaoPKCS11> TSessaoPKCS11::Obter(const std::string& modulo) {
    static std::mutex trava;
    static std::map<std::string, std::weak_ptr<TSessaoPKCS11>> sessoes;
    const std::lock_guard<std::mutex> lock(trava);
    if (auto viva = sessoes[modulo].lock()) return viva;
    auto nova = std::make_shared<TSessaoPKCS11>(modulo);
    if (!nova->Carregada()) return nullptr;
    sessoes[modulo] = nova;
    return nova;
}

// ---- Login ----------------------------------------------------------------------------

TLoginToken::TLoginToken(std::shared_ptr<TSessaoPKCS11> sessao, PKCS11_SLOT* slot)
    : FSessao(std::move(sessao)), FSlot(slot) {}

TLoginToken::~TLoginToken() {
    // Nobody uses the token's keys any more. A token that went away makes
    // the logout fail: nothing is left to end then.
    const std::lock_guard<std::mutex> lock(FSessao->Trava());
    PKCS11_logout(FSlot);
    ERR_clear_error();
}

// ---- Token identity and flags ---------------------------------------------------------

namespace {

// A blank-padded field of the token information, as libp11 keeps it (the
// trailing blanks dropped).
std::string Campo(const unsigned char* campo, std::size_t tamanho) {
    std::string texto(reinterpret_cast<const char*>(campo), tamanho);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\0')) texto.pop_back();
    return texto;
}

std::string Texto(const char* campo) { return campo ? std::string(campo) : std::string(); }

std::string Identidade(const std::string& fabricante, const std::string& modelo, const std::string& serie,
                       const std::string& rotulo) {
    std::string id = fabricante;
    for (const std::string* parte : {&modelo, &serie, &rotulo}) id += '\x1F' + *parte;
    return id;
}

}  // namespace

std::string IdentidadeToken(const PKCS11_TOKEN& token) {
    return Identidade(Texto(token.manufacturer), Texto(token.model), Texto(token.serialnr), Texto(token.label));
}

bool LerFlagsToken(const std::string& modulo, const PKCS11_TOKEN& token, unsigned long& flags) {
    // The module libp11 loaded, not a second copy of it.
    void* biblioteca = ::dlopen(modulo.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!biblioteca) return false;
    struct TFechar {
        void* h;
        ~TFechar() { ::dlclose(h); }
    } fechar{biblioteca};
    auto obterLista = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(biblioteca, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!obterLista || obterLista(&f) != CKR_OK || !f) return false;

    // A module that gives each caller an instance of its own (the p11-kit
    // proxy) is initialised for this reading only; slot numbers may then
    // differ from libp11's, so the token is found by its identity.
    CK_ULONG n = 0;
    CK_RV rv = f->C_GetSlotList(CK_TRUE, nullptr, &n);
    bool inicializado = false;
    if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) {
        if (f->C_Initialize(nullptr) != CKR_OK) return false;
        inicializado = true;
        rv = f->C_GetSlotList(CK_TRUE, nullptr, &n);
    }
    const std::string procurado = IdentidadeToken(token);
    bool achou = false;
    std::vector<CK_SLOT_ID> slots(n);
    if (rv == CKR_OK && n > 0 && f->C_GetSlotList(CK_TRUE, slots.data(), &n) == CKR_OK) {
        for (CK_ULONG i = 0; i < n && !achou; ++i) {
            CK_TOKEN_INFO info{};
            if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
            if (Identidade(Campo(info.manufacturerID, sizeof info.manufacturerID), Campo(info.model, sizeof info.model),
                           Campo(info.serialNumber, sizeof info.serialNumber),
                           Campo(info.label, sizeof info.label)) != procurado)
                continue;
            flags = info.flags;
            achou = true;
        }
    }
    if (inicializado) f->C_Finalize(nullptr);
    return achou;
}

// ---- Refused PINs ---------------------------------------------------------------------

namespace {

struct TRegistroRecusas {
    TRegistroRecusas() {
        unsigned char aleatorios[32];
        if (RAND_bytes(aleatorios, sizeof aleatorios) != 1) {
            std::random_device outro;
            for (unsigned char& b : aleatorios) b = static_cast<unsigned char>(outro());
        }
        ERR_clear_error();
        sal.assign(reinterpret_cast<const char*>(aleatorios), sizeof aleatorios);
    }
    std::mutex trava;
    std::string sal;
    std::map<std::string, TPINsRecusados::TRecusa> recusas;  // by digest of token and PIN
};

TRegistroRecusas& Registro() {
    static TRegistroRecusas registro;
    return registro;
}

}  // namespace

std::string TPINsRecusados::Resumo(const std::string& token, const std::string& pin) {
    const std::string dados = Registro().sal + token + '\0' + pin;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr) != 1) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(md), n);
}

std::optional<TPINsRecusados::TRecusa> TPINsRecusados::Procurar(const std::string& token, const std::string& pin) {
    const std::string chave = Resumo(token, pin);
    if (chave.empty()) return std::nullopt;
    TRegistroRecusas& r = Registro();
    const std::lock_guard<std::mutex> lock(r.trava);
    const auto it = r.recusas.find(chave);
    if (it == r.recusas.end()) return std::nullopt;
    return it->second;
}

void TPINsRecusados::Registrar(const std::string& token, const std::string& pin, const TRecusa& recusa) {
    const std::string chave = Resumo(token, pin);
    if (chave.empty()) return;  // no digest: nothing is kept of the PIN
    TRegistroRecusas& r = Registro();
    const std::lock_guard<std::mutex> lock(r.trava);
    r.recusas[chave] = recusa;
}

}  // namespace vrel
