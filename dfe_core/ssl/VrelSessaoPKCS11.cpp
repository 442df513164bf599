// PKCS#11 module sessions, token logins, token identity and flags, and the
// PKCS#11 codes inside OpenSSL errors.
#include "dfe_core/ssl/VrelSessaoPKCS11.h"

#include <dlfcn.h>
#include <openssl/err.h>
#include <p11-kit/pkcs11.h>

#include <algorithm>

namespace vrel {

// ---- Module session -------------------------------------------------------------------

struct TSessaoPKCS11::TRegistro {
    std::mutex trava;
    struct TEntrada {
        TSessaoPKCS11* sessao = nullptr;
        std::size_t detentores = 0;
    };
    std::map<std::string, TEntrada> modulos;
};

TSessaoPKCS11::TRegistro& TSessaoPKCS11::Registro() {
    // Never destroyed: a holder in static storage may still let go while the
    // program ends.
    static TRegistro* registro = new TRegistro;
    return *registro;
}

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
    ERR_clear_error();
}

std::shared_ptr<TLoginToken> TSessaoPKCS11::LoginAtivo(PKCS11_SLOT* slot) {
    const auto it = FLogins.find(slot);
    return it == FLogins.end() ? nullptr : it->second.lock();
}

bool TSessaoPKCS11::TemLoginAtivo(PKCS11_SLOT* slot) const {
    const auto it = FLogins.find(slot);
    return it != FLogins.end() && !it->second.expired();
}

void TSessaoPKCS11::GuardarLogin(PKCS11_SLOT* slot, const std::shared_ptr<TLoginToken>& login) {
    FLogins[slot] = login;
}

std::shared_ptr<TSessaoPKCS11> TSessaoPKCS11::Obter(const std::string& modulo, std::string& motivo) {
    TRegistro& r = Registro();
    const std::lock_guard<std::mutex> lock(r.trava);
    auto it = r.modulos.find(modulo);
    if (it != r.modulos.end() && it->second.sessao->Perdida()) {
        motivo = "A sessão do módulo PKCS#11 " + modulo +
                 " perdeu o token (retirado ou reiniciado) e ainda é usada por outro certificado carregado neste "
                 "processo: ela só é aberta de novo depois que todos os certificados do token forem descarregados.";
        return nullptr;
    }
    if (it == r.modulos.end()) {
        auto* nova = new TSessaoPKCS11(modulo);
        if (!nova->Carregada()) {
            delete nova;
            motivo = "O módulo PKCS#11 " + modulo + " não pôde ser carregado.";
            return nullptr;
        }
        it = r.modulos.emplace(modulo, TRegistro::TEntrada{nova, 0}).first;
    }
    ++it->second.detentores;
    return std::shared_ptr<TSessaoPKCS11>(it->second.sessao, &TSessaoPKCS11::Soltar);
}

void TSessaoPKCS11::Soltar(TSessaoPKCS11* sessao) {
    TRegistro& r = Registro();
    // The module is finalised under the registry's lock, so that nobody
    // loads it again before it is.
    const std::lock_guard<std::mutex> lock(r.trava);
    const auto it = r.modulos.find(sessao->Modulo());
    if (it == r.modulos.end() || it->second.sessao != sessao || --it->second.detentores > 0) return;
    r.modulos.erase(it);
    delete sessao;
}

// ---- Login ----------------------------------------------------------------------------

TLoginToken::TLoginToken(std::shared_ptr<TSessaoPKCS11> sessao, PKCS11_SLOT* slot)
    : FSessao(std::move(sessao)), FSlot(slot) {}

TLoginToken::~TLoginToken() {
    // Nobody uses the token's keys any more. A token that went away makes
    // the logout fail: nothing is left to end then.
    const std::lock_guard<std::mutex> lock(FSessao->Trava());
    // While this login waited for the lock, a certificate may have found
    // the token still logged in and taken the login over as a new one: the
    // token's login is that one's now.
    if (FSessao->TemLoginAtivo(FSlot)) return;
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

std::string IdentidadeDaInformacao(const CK_TOKEN_INFO& info) {
    return Identidade(Campo(info.manufacturerID, sizeof info.manufacturerID), Campo(info.model, sizeof info.model),
                      Campo(info.serialNumber, sizeof info.serialNumber), Campo(info.label, sizeof info.label));
}

}  // namespace

std::string IdentidadeToken(const PKCS11_TOKEN& token) {
    return Identidade(Texto(token.manufacturer), Texto(token.model), Texto(token.serialnr), Texto(token.label));
}

TTokenDaSessao DescreverToken(const TSessaoPKCS11& sessao, const PKCS11_SLOT& slot) {
    TTokenDaSessao t;
    t.identidade = IdentidadeToken(*slot.token);
    t.slotId = PKCS11_get_slotid_from_slot(const_cast<PKCS11_SLOT*>(&slot));
    unsigned iguais = 0;
    for (unsigned i = 0; i < sessao.NumSlots(); ++i) {
        const PKCS11_SLOT* outro = sessao.Slot(i);
        if (!outro || !outro->token || IdentidadeToken(*outro->token) != t.identidade) continue;
        if (outro == &slot) t.ordem = iguais;
        ++iguais;
    }
    t.temIgual = iguais > 1;
    t.nome = t.temIgual ? t.identidade + "\x1F#" + std::to_string(t.ordem) : t.identidade;
    return t;
}

std::optional<unsigned long> LerFlagsToken(const std::string& modulo, const TTokenDaSessao& token) {
    // The module libp11 loaded, not a second copy of it.
    void* biblioteca = ::dlopen(modulo.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!biblioteca) return std::nullopt;
    struct TFechar {
        void* h;
        ~TFechar() { ::dlclose(h); }
    } fechar{biblioteca};
    auto obterLista = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(biblioteca, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!obterLista || obterLista(&f) != CKR_OK || !f) return std::nullopt;

    // The module libp11 initialised: its slot numbers are libp11's, and the
    // slot the login goes to is read.
    CK_ULONG n = 0;
    CK_RV rv = f->C_GetSlotList(CK_TRUE, nullptr, &n);
    if (rv == CKR_OK) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(token.slotId, &info) == CKR_OK && IdentidadeDaInformacao(info) == token.identidade)
            return info.flags;
    }
    // A module that gives each caller an instance of its own (the p11-kit
    // proxy) is initialised for this reading only; slot numbers may then
    // differ from libp11's, so the token is found by its identity and its
    // place among the tokens alike, in the module's order.
    bool inicializado = false;
    if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) {
        if (f->C_Initialize(nullptr) != CKR_OK) return std::nullopt;
        inicializado = true;
        rv = f->C_GetSlotList(CK_TRUE, nullptr, &n);
    }
    std::optional<unsigned long> flags;
    std::vector<CK_SLOT_ID> slots(n);
    if (rv == CKR_OK && n > 0 && f->C_GetSlotList(CK_TRUE, slots.data(), &n) == CKR_OK) {
        unsigned iguais = 0;
        for (CK_ULONG i = 0; i < n && !flags; ++i) {
            CK_TOKEN_INFO info{};
            if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK || IdentidadeDaInformacao(info) != token.identidade)
                continue;
            if (iguais++ == token.ordem) flags = info.flags;
        }
    }
    if (inicializado) f->C_Finalize(nullptr);
    return flags;
}

// ---- Errors ---------------------------------------------------------------------------

unsigned long CodigoPKCS11DoErro(unsigned long erroOpenSSL) {
    return static_cast<int>(ERR_GET_LIB(erroOpenSSL)) == ERR_get_CKR_code() ? ERR_GET_REASON(erroOpenSSL) : 0;
}

std::vector<unsigned long> ErrosOpenSSL() {
    std::vector<unsigned long> erros;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) erros.push_back(e);
    return erros;
}

bool CodigoDeSessaoPerdida(unsigned long codigoPKCS11) {
    switch (codigoPKCS11) {
        case CKR_DEVICE_ERROR:
        case CKR_DEVICE_REMOVED:
        case CKR_KEY_HANDLE_INVALID:
        case CKR_OBJECT_HANDLE_INVALID:
        case CKR_SESSION_CLOSED:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_TOKEN_NOT_RECOGNIZED:
        case CKR_USER_NOT_LOGGED_IN:
        case CKR_CRYPTOKI_NOT_INITIALIZED: return true;
        default: return false;
    }
}

bool ErrosDeSessaoPerdida(const std::vector<unsigned long>& errosOpenSSL) {
    return std::any_of(errosOpenSSL.begin(), errosOpenSSL.end(),
                       [](unsigned long e) { return CodigoDeSessaoPerdida(CodigoPKCS11DoErro(e)); });
}

}  // namespace vrel
