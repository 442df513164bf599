// The Linux certificate store: folder files and PKCS#11 tokens.
//
// This unit calls OpenSSL and libp11 directly (the certificate back-ends'
// own OpenSSL binding is not included here: its names clash with
// OpenSSL's headers).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "dfe_core/ssl/VrelCertStore.h"

#include <libp11.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"

namespace vrel {

namespace fs = std::filesystem;

// ---- PKCS#11 session ------------------------------------------------------------------

// One loaded module with its slot listing, shared by every certificate taken
// from it; the module is finalised when the last one lets go.
class TSessaoPKCS11 {
public:
    explicit TSessaoPKCS11(const std::string& modulo) {
        FCtx = PKCS11_CTX_new();
        if (!FCtx) return;
        if (PKCS11_CTX_load(FCtx, modulo.c_str()) != 0) {
            PKCS11_CTX_free(FCtx);
            FCtx = nullptr;
            return;
        }
        if (PKCS11_enumerate_slots(FCtx, &FSlots, &FNumSlots) != 0) {
            FSlots = nullptr;
            FNumSlots = 0;
        }
    }
    ~TSessaoPKCS11() {
        if (!FCtx) return;
        if (FSlots) PKCS11_release_all_slots(FCtx, FSlots, FNumSlots);
        PKCS11_CTX_unload(FCtx);
        PKCS11_CTX_free(FCtx);
    }
    TSessaoPKCS11(const TSessaoPKCS11&) = delete;
    TSessaoPKCS11& operator=(const TSessaoPKCS11&) = delete;

    bool Carregada() const { return FCtx != nullptr; }
    PKCS11_SLOT* Slot(unsigned i) const { return FSlots ? &FSlots[i] : nullptr; }
    unsigned NumSlots() const { return FNumSlots; }
    std::mutex& Trava() { return FTrava; }

    // The session of the module, shared while anyone holds it.
    static std::shared_ptr<TSessaoPKCS11> Obter(const std::string& modulo) {
        static std::mutex trava;
        static std::map<std::string, std::weak_ptr<TSessaoPKCS11>> sessoes;
        const std::lock_guard<std::mutex> lock(trava);
        if (auto viva = sessoes[modulo].lock()) return viva;
        auto nova = std::make_shared<TSessaoPKCS11>(modulo);
        if (!nova->Carregada()) return nullptr;
        sessoes[modulo] = nova;
        return nova;
    }

private:
    PKCS11_CTX* FCtx = nullptr;
    PKCS11_SLOT* FSlots = nullptr;
    unsigned int FNumSlots = 0;
    std::mutex FTrava;
};

// ---- Context --------------------------------------------------------------------------

TCertContext::~TCertContext() {
    EVP_PKEY_free(FKey);
    X509_free(FCert);
    for (X509* c : FCadeia) X509_free(c);
}

void TCertContext::DefinirCertificado(x509_st* cert) {
    if (cert) X509_up_ref(cert);
    X509_free(FCert);
    FCert = cert;
}

void TCertContext::DefinirChave(evp_pkey_st* key) {
    if (key) EVP_PKEY_up_ref(key);
    EVP_PKEY_free(FKey);
    FKey = key;
}

void TCertContext::AdicionarCadeia(x509_st* cert) {
    if (!cert) return;
    X509_up_ref(cert);
    FCadeia.push_back(cert);
}

// ---- PIN list -------------------------------------------------------------------------

std::mutex& TListaPIN::Trava() {
    static std::mutex trava;
    return trava;
}

std::vector<std::string>& TListaPIN::Lista() {
    static std::vector<std::string> lista;
    return lista;
}

bool TListaPIN::Contem(const std::string& numeroSerie) {
    const std::lock_guard<std::mutex> lock(Trava());
    return std::find(Lista().begin(), Lista().end(), numeroSerie) != Lista().end();
}

void TListaPIN::Adicionar(const std::string& numeroSerie) {
    const std::lock_guard<std::mutex> lock(Trava());
    if (std::find(Lista().begin(), Lista().end(), numeroSerie) == Lista().end()) Lista().push_back(numeroSerie);
}

void TListaPIN::Remover(const std::string& numeroSerie) {
    const std::lock_guard<std::mutex> lock(Trava());
    std::erase(Lista(), numeroSerie);
}

// ---- Store ----------------------------------------------------------------------------

namespace {

std::string SerialHex(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < serial->length; ++i) {
        out += kHex[serial->data[i] >> 4];
        out += kHex[serial->data[i] & 0x0F];
    }
    return out;
}

std::string LerArquivo(const fs::path& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owner-only: the user's own, nothing for group and others.
void VerificarPermissao(const std::string& caminho, bool pasta) {
    struct stat info {};
    if (::stat(caminho.c_str(), &info) != 0)
        throw EVrelDFeException(std::string(pasta ? "Pasta" : "Arquivo") + " do repositório de certificados " +
                                "não encontrado(a): " + caminho);
    if (info.st_uid != ::geteuid())
        throw EVrelDFeException("Repositório de certificados recusado: " + caminho +
                                " pertence a outro usuário");
    if ((info.st_mode & 077) != 0)
        throw EVrelDFeException("Repositório de certificados recusado: " + caminho +
                                " tem permissões abertas a outros usuários (use chmod " +
                                (pasta ? "700" : "600") + ")");
}

bool TemExtensao(const fs::path& p, std::initializer_list<const char*> exts) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(exts.begin(), exts.end(), [&](const char* e) { return ext == e; });
}

}  // namespace

TCertStore::TCertStore(std::string pasta, std::string moduloPKCS11)
    : FPasta(std::move(pasta)), FModulo(std::move(moduloPKCS11)) {}

std::string TCertStore::PastaPadrao() {
    if (const char* env = std::getenv("VREL_CERT_STORE"); env && *env) return env;
    return ApplicationPath() + "certificados/";
}

std::string TCertStore::ModuloPKCS11Padrao() {
    if (const char* env = std::getenv("VREL_PKCS11_MODULE"); env) return env;
    for (const char* candidato :
         {"/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so", "/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so",
          "/usr/lib/p11-kit-proxy.so"})
        if (fs::exists(candidato)) return candidato;
    return {};
}

void TCertStore::VerificarPasta() const {
    VerificarPermissao(FPasta, true);
}

void TCertStore::LerArquivos(const std::string& senha, std::vector<TCertContextPtr>& comChave,
                             std::vector<TCertContextPtr>& semChave, const std::string* serieProcurada) {
    if (FPasta.empty() || !fs::is_directory(FPasta)) return;
    VerificarPasta();
    std::vector<fs::path> arquivos;
    std::error_code ec;
    for (const auto& entrada : fs::directory_iterator(FPasta, ec))
        if (entrada.is_regular_file() && TemExtensao(entrada.path(), {".pfx", ".p12", ".pem", ".crt", ".cer", ".key"}))
            arquivos.push_back(entrada.path());
    std::sort(arquivos.begin(), arquivos.end());
    for (const auto& caminho : arquivos) {
        VerificarPermissao(caminho.string(), false);
        const std::string dados = LerArquivo(caminho);
        if (TemExtensao(caminho, {".pfx", ".p12"})) {
            BIO* bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
            PKCS12* p12 = d2i_PKCS12_bio(bio, nullptr);
            BIO_free(bio);
            if (!p12) continue;
            EVP_PKEY* key = nullptr;
            X509* cert = nullptr;
            STACK_OF(X509)* ca = nullptr;
            bool lido = PKCS12_parse(p12, "", &key, &cert, &ca) == 1;
            if (!lido && !senha.empty()) lido = PKCS12_parse(p12, senha.c_str(), &key, &cert, &ca) == 1;
            PKCS12_free(p12);
            ERR_clear_error();
            if (!lido) continue;  // a password the store does not know: not listed
            if (cert) {
                auto ctx = std::make_unique<TCertContext>();
                ctx->DefinirCertificado(cert);
                ctx->DefinirChave(key);
                ctx->Origem = TOrigemCertificado::Arquivo;
                ctx->Local = caminho.string();
                (key ? comChave : semChave).push_back(std::move(ctx));
            }
            for (int i = 0; ca && i < sk_X509_num(ca); ++i) {
                auto outro = std::make_unique<TCertContext>();
                outro->DefinirCertificado(sk_X509_value(ca, i));
                outro->Origem = TOrigemCertificado::Arquivo;
                outro->Local = caminho.string();
                semChave.push_back(std::move(outro));
            }
            EVP_PKEY_free(key);
            X509_free(cert);
            sk_X509_pop_free(ca, X509_free);
            continue;
        }
        // PEM: the certificates of the file; a key in the file belongs to the
        // first certificate whose public key it matches.
        std::vector<X509*> certs;
        BIO* bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
        while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(c);
        BIO_free(bio);
        ERR_clear_error();
        // Reading a key is the slow part: only when the file may hold the
        // certificate looked for.
        const bool procurada =
            !serieProcurada ||
            std::any_of(certs.begin(), certs.end(), [&](X509* c) { return SerialHex(c) == *serieProcurada; });
        EVP_PKEY* key = nullptr;
        if (procurada && dados.find("PRIVATE KEY-----") != std::string::npos) {
            bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
            key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
            BIO_free(bio);
        }
        ERR_clear_error();
        bool chaveUsada = false;
        for (X509* c : certs) {
            auto ctx = std::make_unique<TCertContext>();
            ctx->DefinirCertificado(c);
            ctx->Origem = TOrigemCertificado::Arquivo;
            ctx->Local = caminho.string();
            if (key && !chaveUsada && X509_check_private_key(c, key) == 1) {
                ctx->DefinirChave(key);
                chaveUsada = true;
                comChave.push_back(std::move(ctx));
            } else {
                semChave.push_back(std::move(ctx));
            }
            X509_free(c);
        }
        ERR_clear_error();
        EVP_PKEY_free(key);
    }
}

void TCertStore::LerTokens(std::vector<TCertContextPtr>& certificados) {
    if (FModulo.empty() || FModulo == "none") return;
    auto sessao = TSessaoPKCS11::Obter(FModulo);
    if (!sessao) return;
    const std::lock_guard<std::mutex> lock(sessao->Trava());
    for (unsigned i = 0; i < sessao->NumSlots(); ++i) {
        PKCS11_SLOT* slot = sessao->Slot(i);
        if (!slot || !slot->token || !slot->token->initialized) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) continue;
        for (unsigned j = 0; j < n; ++j) {
            if (!certs[j].x509) continue;
            auto ctx = std::make_unique<TCertContext>();
            ctx->DefinirCertificado(certs[j].x509);
            ctx->Origem = TOrigemCertificado::Token;
            ctx->Hardware = true;
            ctx->Local = std::string("pkcs11:") + (slot->token->label ? slot->token->label : "") + "/" +
                         (slot->token->serialnr ? slot->token->serialnr : "");
            ctx->Sessao = sessao;
            ctx->CertificadoToken = &certs[j];
            ctx->SlotToken = slot;
            certificados.push_back(std::move(ctx));
        }
    }
    ERR_clear_error();
}

void TCertStore::CompletarCadeia(TCertContext& ctx, const std::vector<TCertContextPtr>& candidatos) const {
    X509* atual = ctx.Certificado();
    // Bounded: a chain never repeats a certificate, so it ends within the candidates.
    for (std::size_t passo = 0; passo <= candidatos.size(); ++passo) {
        if (X509_check_issued(atual, atual) == X509_V_OK) return;  // self-signed: the root
        X509* emissor = nullptr;
        for (const auto& c : candidatos)
            if (X509_check_issued(c->Certificado(), atual) == X509_V_OK && X509_cmp(c->Certificado(), atual) != 0) {
                emissor = c->Certificado();
                break;
            }
        if (!emissor) return;
        for (X509* ja : ctx.Cadeia())
            if (X509_cmp(ja, emissor) == 0) return;
        ctx.AdicionarCadeia(emissor);
        atual = emissor;
    }
}

std::vector<TCertContextPtr> TCertStore::Listar(const std::string& senha) {
    std::vector<TCertContextPtr> comChave, semChave;
    LerArquivos(senha, comChave, semChave);
    for (auto& ctx : comChave) CompletarCadeia(*ctx, semChave);
    LerTokens(comChave);
    return comChave;
}

TCertContextPtr TCertStore::Localizar(const std::string& numeroSerie, const std::string& senha) {
    std::vector<TCertContextPtr> comChave, semChave;
    LerArquivos(senha, comChave, semChave, &numeroSerie);
    for (auto& ctx : comChave)
        if (SerialHex(ctx->Certificado()) == numeroSerie) {
            CompletarCadeia(*ctx, semChave);
            return std::move(ctx);
        }
    // The tokens only when no file holds it: a module load costs more.
    std::vector<TCertContextPtr> tokens;
    LerTokens(tokens);
    for (auto& ctx : tokens)
        if (SerialHex(ctx->Certificado()) == numeroSerie) return std::move(ctx);
    return nullptr;
}

TResultadoPIN TCertStore::AbrirChaveToken(TCertContext& ctx, const std::string& pin, std::string& erro) {
    if (!ctx.Sessao || !ctx.SlotToken || !ctx.CertificadoToken) {
        erro = "certificado não é de um token";
        return TResultadoPIN::Falha;
    }
    const std::lock_guard<std::mutex> lock(ctx.Sessao->Trava());
    auto* slot = static_cast<PKCS11_SLOT*>(ctx.SlotToken);
    int logado = 0;
    if (PKCS11_is_logged_in(slot, 0, &logado) != 0) logado = 0;
    if (!logado) {
        ERR_clear_error();
        if (PKCS11_login(slot, 0, pin.c_str()) != 0) {
            unsigned long codigo = 0;
            for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
                if (static_cast<int>(ERR_GET_LIB(e)) == ERR_get_CKR_code()) codigo = ERR_GET_REASON(e);
            // CKR_PIN_INCORRECT, CKR_PIN_LEN_RANGE; CKR_PIN_LOCKED.
            if (codigo == 0xA0 || codigo == 0xA2) return TResultadoPIN::PINErrado;
            if (codigo == 0xA4) return TResultadoPIN::PINBloqueado;
            if (slot->token && slot->token->userPinLocked) return TResultadoPIN::PINBloqueado;
            char texto[32];
            std::snprintf(texto, sizeof texto, "%08lX", codigo);
            erro = texto;
            return TResultadoPIN::Falha;
        }
    }
    PKCS11_KEY* chave = PKCS11_find_key(static_cast<PKCS11_CERT*>(ctx.CertificadoToken));
    EVP_PKEY* pkey = chave ? PKCS11_get_private_key(chave) : nullptr;
    ERR_clear_error();
    if (!pkey) {
        erro = "chave privada do certificado não encontrada no token";
        return TResultadoPIN::Falha;
    }
    ctx.DefinirChave(pkey);
    EVP_PKEY_free(pkey);
    return TResultadoPIN::Ok;
}

void TCertStore::FecharSessaoToken(TCertContext& ctx) {
    if (!ctx.Sessao || !ctx.SlotToken) return;
    const std::lock_guard<std::mutex> lock(ctx.Sessao->Trava());
    PKCS11_logout(static_cast<PKCS11_SLOT*>(ctx.SlotToken));
    ERR_clear_error();
}

}  // namespace vrel
