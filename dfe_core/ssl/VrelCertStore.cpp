// The Linux certificate store: folder files and PKCS#11 tokens.
//
// This unit calls OpenSSL and libp11 directly (the certificate back-ends'
// own OpenSSL binding is not included here: its names clash with
// OpenSSL's headers).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "dfe_core/ssl/VrelCertStore.h"

#include <libp11.h>
#include <p11-kit/pkcs11.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "dfe_core/ssl/VrelApresentarPIN.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "dfe_core/ssl/VrelSessaoPKCS11.h"
#include "net/Quibpkcs12.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"

namespace vrel {

namespace fs = std::filesystem;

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

std::shared_ptr<const void> TCertContext::Dono() const {
    if (Login) return Login;
    return Sessao;
}

bool TCertContext::SessaoPerdida() const { return Sessao && Sessao->Perdida(); }

void TCertContext::NotarErros(const std::vector<unsigned long>& errosOpenSSL) const {
    if (Sessao && ErrosDeSessaoPerdida(errosOpenSSL)) Sessao->MarcarPerdida();
}

// ---- PIN texts ------------------------------------------------------------------------

std::string AvisoTentativasPIN(unsigned long flagsToken) {
    if (flagsToken & CKF_USER_PIN_FINAL_TRY)
        return "O token informa que resta uma única tentativa antes de bloquear o PIN.";
    if (flagsToken & CKF_USER_PIN_COUNT_LOW)
        return "O token informa que já houve tentativas erradas e restam poucas antes de bloquear o PIN.";
    return {};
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

// The largest store file read: a PFX or a PEM file of a certificate with its
// key and chain takes a few kilobytes, a bundle of every authority's
// certificate less than one megabyte, a PFX padded with extra bags a few. A
// larger file is no certificate of the user's, and reading and decoding it
// would hold every look-up.
constexpr std::int64_t kMaxBytesArquivoStore = std::int64_t{16} << 20;

// What the look-up of the folder may spend on key derivations, for every
// PKCS#12 file it reads together (in the reader's cost, hundredths of the
// unit): twice what one file may ask for, so that the user's file, however
// dear within the file bound, opens beside what the folder holds.
constexpr std::int64_t kMaxCustoBuscaPasta = 2 * kMaxCustoPKCS12 * kCustoPorRodada;

constexpr const char* kPrefixoIgnorado = "Arquivo ignorado no repositório de certificados: ";

enum class TLeituraArquivo { Lido, Grande, Falhou };

// The file's bytes, up to kMaxBytesArquivoStore (Grande past it).
TLeituraArquivo LerArquivo(const std::string& caminho, std::string& dados) {
    dados.clear();
    std::ifstream in(caminho, std::ios::binary);
    if (!in) return TLeituraArquivo::Falhou;
    std::string bloco(64 * 1024, '\0');
    while (in) {
        in.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
        dados.append(bloco.data(), static_cast<std::size_t>(in.gcount()));
        if (static_cast<std::int64_t>(dados.size()) > kMaxBytesArquivoStore) return TLeituraArquivo::Grande;
    }
    return in.bad() ? TLeituraArquivo::Falhou : TLeituraArquivo::Lido;
}

std::string TextoGrande(const std::string& caminho, std::int64_t tamanho) {
    return kPrefixoIgnorado + caminho + ": tem " + std::to_string(tamanho) +
           " bytes, mais do que um arquivo de certificado ocupa (até " + std::to_string(kMaxBytesArquivoStore) +
           " bytes), e não foi lido; se não é um certificado seu, retire-o da pasta";
}

// An entry of the folder whose file cannot be looked at (`erro`: errno of
// its stat): what happened, and what the user does.
std::string TextoNaoConsultado(const std::string& caminho, int erro) {
    struct stat entrada {};
    const bool link = ::lstat(caminho.c_str(), &entrada) == 0 && S_ISLNK(entrada.st_mode);
    std::string motivo;
    switch (erro) {
        case ENOENT:
            motivo = link ? "é um link para um arquivo que não existe mais" : "o arquivo não existe mais";
            break;
        case ELOOP: motivo = "é um link que leva a si mesmo (um ciclo de links) e não chega a nenhum arquivo"; break;
        case EACCES:
        case EPERM:
            motivo = std::string(link ? "é um link para um arquivo" : "é um arquivo") +
                     " numa pasta que este usuário não pode abrir";
            break;
        case ENOTDIR:
            motivo = std::string(link ? "é um link cujo destino" : "o caminho") +
                     " passa por algo que não é uma pasta";
            break;
        case ENAMETOOLONG: motivo = "o caminho do destino é longo demais"; break;
        default: motivo = "não foi possível consultar o arquivo (erro " + std::to_string(erro) + " do sistema)"; break;
    }
    return kPrefixoIgnorado + caminho + ": " + motivo + "; o certificado não pôde ser lido: " +
           (link ? "corrija o link ou retire-o da pasta" : "verifique o arquivo ou retire-o da pasta");
}

// Owner-only: the user's own, nothing for group and others.
void VerificarPermissao(const std::string& caminho, const struct stat& info, bool pasta) {
    static const uid_t usuario = ::geteuid();  // the process's identity does not change
    if (info.st_uid != usuario)
        throw EVrelDFeException("Repositório de certificados recusado: " + caminho +
                                " pertence a outro usuário");
    if ((info.st_mode & 077) != 0)
        throw EVrelDFeException("Repositório de certificados recusado: " + caminho +
                                " tem permissões abertas a outros usuários (use chmod " +
                                (pasta ? "700" : "600") + ")");
}

void VerificarPermissao(const std::string& caminho, bool pasta) {
    struct stat info {};
    if (::stat(caminho.c_str(), &info) != 0)
        throw EVrelDFeException(std::string(pasta ? "Pasta" : "Arquivo") + " do repositório de certificados " +
                                "não encontrado(a): " + caminho);
    VerificarPermissao(caminho, info, pasta);
}

std::string Resumo(const std::string& dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(md), n);
}

long long Nanos(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

long long Agora() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return Nanos(t);
}

// File times may lag the real clock by the file system's granularity (a
// kernel tick; whole seconds on some file systems): a file changed within
// this margin of its reading may change again with the same times.
constexpr long long kMargemRelogio = 2'000'000'000LL;

// Why the store leaves a PKCS#12 file out; empty when it opened.
std::string AvisoPFX(const TAberturaPKCS12& abertura, const std::string& caminho) {
    std::string motivo;
    switch (abertura.resultado) {
        case TResultadoPKCS12::Aberto: return {};
        case TResultadoPKCS12::Recusado:
            if (abertura.semOrcamento)
                return kPrefixoIgnorado + caminho +
                       ": não foi aberto nesta busca, porque abrir os outros arquivos PKCS#12 da pasta já custou o "
                       "trabalho que uma busca pode fazer; retire da pasta os arquivos que não são certificados seus "
                       "(ou que a senha informada não abre)";
            motivo = abertura.mensagem;
            break;
        case TResultadoPKCS12::Danificado: motivo = abertura.mensagem; break;
        case TResultadoPKCS12::NaoEPKCS12:
            motivo = caminho + ": o conteúdo não é o de um arquivo PKCS#12 (PFX): o arquivo está incompleto, "
                               "danificado ou é de outro tipo; exporte o certificado de novo com a chave privada, ou "
                               "retire esse arquivo da pasta";
            break;
        case TResultadoPKCS12::SenhaErrada:
            motivo = caminho + ": nem a senha informada nem a senha vazia abrem o arquivo (é de outro certificado "
                               "ou tem outra senha)";
            break;
        case TResultadoPKCS12::Falhou:
            motivo = caminho +
                     ": a senha confere com o código de integridade (MAC), mas o conteúdo não pôde ser decifrado com ela";
            break;
    }
    return kPrefixoIgnorado + motivo;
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

// What was read of one store file: its certificates, the key of one of
// them, and the stat and digest of the bytes they came from.
struct TCertStore::TArquivoLido {
    std::string caminho;
    struct stat info {};
    long long lidoEm = 0;  // real time before the bytes were read
    std::string resumo;
    bool pfx = false;
    bool temMarcaChave = false;  // PEM: the text holds a private key
    bool chaveLida = false;      // PEM: the key was looked for
    std::string resumoSenha;     // PKCS#12 opened with a password: that password's digest
    std::string aviso;           // why the file gives nothing (it is left out, not the folder refused)
    bool novo = false;           // read by this look-up (its warning is told)
    bool grande = false;         // larger than a certificate file: not read
    bool chaveCifrada = false;   // PEM: the key in the text is encrypted, and was not read
    std::vector<X509*> certs;
    EVP_PKEY* chave = nullptr;
    int indiceChave = -1;  // the certificate of the key

    TArquivoLido() = default;
    TArquivoLido(const TArquivoLido&) = delete;
    TArquivoLido& operator=(const TArquivoLido&) = delete;
    ~TArquivoLido() {
        EVP_PKEY_free(chave);
        for (X509* c : certs) X509_free(c);
    }

    bool TemSerie(const std::string& serie) const {
        return std::any_of(certs.begin(), certs.end(), [&](X509* c) { return SerialHex(c) == serie; });
    }
    bool MesmoArquivo(const struct stat& st) const {
        return st.st_dev == info.st_dev && st.st_ino == info.st_ino && st.st_size == info.st_size &&
               Nanos(st.st_mtim) == Nanos(info.st_mtim) && Nanos(st.st_ctim) == Nanos(info.st_ctim);
    }
    // Its times are too close to its reading to vouch for the bytes.
    bool Recente() const {
        return std::max(Nanos(info.st_mtim), Nanos(info.st_ctim)) >= lidoEm - kMargemRelogio;
    }
    // What was read answers this call (same password, the key when needed).
    bool Serve(const std::string& resumoSenhaAtual, const std::string* serie) const {
        if (pfx) return resumoSenha.empty() || resumoSenha == resumoSenhaAtual;
        return chaveLida || !temMarcaChave || (serie && !TemSerie(*serie));
    }
};

struct TCertStore::TCache {
    std::map<std::string, std::unique_ptr<TArquivoLido>> arquivos;
    // The folder as it was when its listing was read: while its stat is the
    // same (and not recent), no file was added, removed or renamed.
    struct stat pasta {};
    long long listadaEm = 0;
    std::vector<std::string> caminhos;
    // The entries of the listing whose file could not be looked at, and why
    // (path, text); the listing is read again at every look-up while any is.
    std::vector<std::pair<std::string, std::string>> naoConsultados;
};

TCertStore::~TCertStore() = default;

std::unique_ptr<TCertStore::TArquivoLido> TCertStore::LerArquivoStore(const std::string& caminho,
                                                                     const std::string& dados,
                                                                     const std::string& senha,
                                                                     const std::string& resumoSenha,
                                                                     const std::string* serieProcurada,
                                                                     std::int64_t& orcamento) {
    auto arquivo = std::make_unique<TArquivoLido>();
    arquivo->novo = true;
    arquivo->caminho = caminho;
    arquivo->resumo = Resumo(dados);
    if (TemExtensao(caminho, {".pfx", ".p12"})) {
        arquivo->pfx = true;
        // Opened with the call's password or an empty one; its key
        // derivations are bounded before any runs. The call's is tried
        // first: it is the one that usually opens the file, and each form
        // tried costs the MAC's derivation.
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        std::vector<std::string> senhas;
        if (!senha.empty()) senhas.push_back(senha);
        senhas.emplace_back();
        const int vazia = static_cast<int>(senhas.size()) - 1;
        const TAberturaPKCS12 abertura = AbrirPKCS12Ligado(dados, caminho, senhas, &key, &cert, &ca, &orcamento);
        ERR_clear_error();
        // A file the store cannot open is left out and named: another
        // person's certificate, or one under another password, beside the
        // user's own is no reason to refuse the folder.
        arquivo->aviso = AvisoPFX(abertura, caminho);
        if (abertura.resultado == TResultadoPKCS12::NaoEPKCS12) return arquivo;
        // What the file gives depends on the password of the call unless the
        // empty password opened it, or nothing in it is protected by one.
        const bool semProtecao = abertura.trabalho.derivacoes == 0;
        if (abertura.resultado != TResultadoPKCS12::Aberto || (abertura.senha != vazia && !semProtecao))
            arquivo->resumoSenha = resumoSenha;
        if (abertura.resultado != TResultadoPKCS12::Aberto) return arquivo;
        if (cert) {
            arquivo->certs.push_back(cert);
            if (key) {
                arquivo->chave = key;
                arquivo->indiceChave = 0;
                key = nullptr;
            }
        }
        for (int i = 0; ca && i < sk_X509_num(ca); ++i) {
            X509* outro = sk_X509_value(ca, i);
            X509_up_ref(outro);
            arquivo->certs.push_back(outro);
        }
        EVP_PKEY_free(key);
        sk_X509_pop_free(ca, X509_free);
        return arquivo;
    }
    // PEM: the certificates of the file; a key in the file belongs to the
    // first certificate whose public key it matches.
    BIO* bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
    while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) arquivo->certs.push_back(c);
    BIO_free(bio);
    ERR_clear_error();
    arquivo->temMarcaChave = dados.find("PRIVATE KEY-----") != std::string::npos;
    const bool marcaCifrada = dados.find("ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
                              dados.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
    // Reading a key is the slow part: only when the file may hold the
    // certificate looked for.
    arquivo->chaveLida = !serieProcurada || arquivo->TemSerie(*serieProcurada);
    if (arquivo->chaveLida && arquivo->temMarcaChave) {
        bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
        BIO_free(bio);
        arquivo->chaveCifrada = !key && marcaCifrada;
        for (std::size_t i = 0; key && i < arquivo->certs.size(); ++i)
            if (X509_check_private_key(arquivo->certs[i], key) == 1) {
                arquivo->chave = key;
                arquivo->indiceChave = static_cast<int>(i);
                key = nullptr;
                break;
            }
        EVP_PKEY_free(key);
    }
    ERR_clear_error();
    return arquivo;
}

std::vector<const TCertStore::TArquivoLido*> TCertStore::LerArquivos(const std::string& senha,
                                                                    const std::string* serieProcurada,
                                                                    std::vector<std::string>& avisos) {
    FIgnorados.clear();
    if (!FCache) FCache = std::make_unique<TCache>();
    if (FPasta.empty() || !fs::is_directory(FPasta)) {
        FCache = std::make_unique<TCache>();
        return {};
    }
    struct stat infoPasta {};
    if (::stat(FPasta.c_str(), &infoPasta) != 0)
        throw EVrelDFeException("Pasta do repositório de certificados não encontrado(a): " + FPasta);
    VerificarPermissao(FPasta, infoPasta, true);
    const TCache& c = *FCache;
    const bool mesmaPasta = c.listadaEm != 0 && infoPasta.st_dev == c.pasta.st_dev &&
                            infoPasta.st_ino == c.pasta.st_ino &&
                            Nanos(infoPasta.st_mtim) == Nanos(c.pasta.st_mtim) &&
                            Nanos(infoPasta.st_ctim) == Nanos(c.pasta.st_ctim) &&
                            std::max(Nanos(infoPasta.st_mtim), Nanos(infoPasta.st_ctim)) < c.listadaEm - kMargemRelogio;
    // The entries that could not be looked at in the last listing: told
    // again only when new.
    std::vector<std::pair<std::string, std::string>> naoConsultadosAntes = FCache->naoConsultados;
    if (!mesmaPasta) {
        const long long antes = Agora();
        // Compared as text: comparing paths element by element costs more
        // than the rest of a cached look-up. An entry whose file cannot be
        // looked at (a link in a loop, to nothing, through a folder this
        // user cannot enter) is left out and named, never a reason to
        // refuse the folder.
        std::vector<std::string> caminhos;
        std::vector<std::pair<std::string, std::string>> naoConsultados;
        std::error_code ec;
        for (fs::directory_iterator it(FPasta, ec), fim; !ec && it != fim; it.increment(ec)) {
            const std::string caminho = it->path().string();
            if (!TemExtensao(it->path(), {".pfx", ".p12", ".pem", ".crt", ".cer", ".key"})) continue;
            struct stat info {};
            if (::stat(caminho.c_str(), &info) != 0) {
                naoConsultados.emplace_back(caminho, TextoNaoConsultado(caminho, errno));
                continue;
            }
            if (S_ISREG(info.st_mode)) caminhos.push_back(caminho);
        }
        if (ec)
            throw EVrelDFeException("A pasta do repositório de certificados não pôde ser lida: " + FPasta +
                                    " (erro " + std::to_string(ec.value()) +
                                    " do sistema); verifique se ela pode ser aberta por este usuário");
        std::sort(caminhos.begin(), caminhos.end());
        FCache->caminhos = std::move(caminhos);
        FCache->pasta = infoPasta;
        // While an entry cannot be looked at, its target may come back
        // without the folder changing: the listing is read again.
        FCache->listadaEm = naoConsultados.empty() ? antes : 0;
        FCache->naoConsultados = std::move(naoConsultados);
    }
    const std::vector<std::string>& caminhos = FCache->caminhos;
    const std::string resumoSenha = Resumo(senha);

    // Files no longer listed drop out with the old map.
    std::map<std::string, std::unique_ptr<TArquivoLido>> anteriores;
    anteriores.swap(FCache->arquivos);
    std::map<std::string, std::unique_ptr<TArquivoLido>> prontos;
    std::map<std::string, std::string> naoConsultados(FCache->naoConsultados.begin(), FCache->naoConsultados.end());
    // The files to read anew, with their bytes and the cost of their key
    // derivations readable without the password.
    struct TPendente {
        std::string caminho;
        struct stat info;
        long long antes;
        std::string dados;
        std::int64_t custo;
    };
    std::vector<TPendente> pendentes;
    // The times of the bytes just read (a change during the read shows in
    // them, and they are compared at the next call).
    const auto fixarEstado = [](TArquivoLido& arquivo, const struct stat& info) {
        arquivo.info = info;
        struct stat depois {};
        if (::stat(arquivo.caminho.c_str(), &depois) == 0 && !arquivo.MesmoArquivo(depois)) arquivo.info.st_size = -1;
    };
    for (const std::string& caminho : caminhos) {
        struct stat info {};
        if (::stat(caminho.c_str(), &info) != 0) {
            // Gone or changed since the listing: named, and the listing read
            // again next time.
            naoConsultados[caminho] = TextoNaoConsultado(caminho, errno);
            FCache->listadaEm = 0;
            continue;
        }
        VerificarPermissao(caminho, info, false);
        std::unique_ptr<TArquivoLido> arquivo;
        if (auto it = anteriores.find(caminho); it != anteriores.end()) arquivo = std::move(it->second);
        const bool mesmo = arquivo && arquivo->MesmoArquivo(info);
        if (mesmo) arquivo->novo = false;
        // A file larger than any certificate's is not read at all.
        if (info.st_size > kMaxBytesArquivoStore) {
            if (!(mesmo && arquivo->grande)) {
                arquivo = std::make_unique<TArquivoLido>();
                arquivo->caminho = caminho;
                arquivo->grande = arquivo->novo = true;
                arquivo->aviso = TextoGrande(caminho, static_cast<std::int64_t>(info.st_size));
                arquivo->info = info;
            }
            prontos[caminho] = std::move(arquivo);
            continue;
        }
        if (mesmo && !arquivo->Recente() && arquivo->Serve(resumoSenha, serieProcurada)) {
            prontos[caminho] = std::move(arquivo);
            continue;
        }
        const long long antes = Agora();
        std::string dados;
        const TLeituraArquivo lido = LerArquivo(caminho, dados);
        if (lido != TLeituraArquivo::Lido) {
            arquivo = std::make_unique<TArquivoLido>();
            arquivo->caminho = caminho;
            arquivo->novo = true;
            arquivo->grande = lido == TLeituraArquivo::Grande;
            arquivo->aviso = arquivo->grande ? TextoGrande(caminho, static_cast<std::int64_t>(dados.size()))
                                             : kPrefixoIgnorado + caminho +
                                                   ": o arquivo não pôde ser lido; verifique se ele pode ser aberto "
                                                   "por este usuário";
            arquivo->lidoEm = antes;
            fixarEstado(*arquivo, info);
            prontos[caminho] = std::move(arquivo);
            continue;
        }
        // Unchanged bytes of a recent file: what was read still holds.
        if (mesmo && arquivo->Serve(resumoSenha, serieProcurada) && Resumo(dados) == arquivo->resumo) {
            arquivo->lidoEm = antes;
            fixarEstado(*arquivo, info);
            prontos[caminho] = std::move(arquivo);
            continue;
        }
        const std::int64_t custo = TemExtensao(caminho, {".pfx", ".p12"})
                                       ? IteracoesPKCS12(&FuncaoOpenSSLLigada, dados).custo
                                       : 0;
        pendentes.push_back({caminho, info, antes, std::move(dados), custo});
    }
    // The files are opened cheapest first (in file-name order among equals),
    // all within one allowance of key derivations: what lies beside the
    // user's file (another person's certificate, one under another
    // password) costs the look-up at most the allowance, and the user's
    // usual file is opened before the dear ones. A file the allowance no
    // longer covers is named, and kept so while it and the password stay.
    std::stable_sort(pendentes.begin(), pendentes.end(),
                     [](const TPendente& a, const TPendente& b) { return a.custo < b.custo; });
    std::int64_t orcamento = kMaxCustoBuscaPasta;
    for (TPendente& p : pendentes) {
        auto arquivo = LerArquivoStore(p.caminho, p.dados, senha, resumoSenha, serieProcurada, orcamento);
        arquivo->lidoEm = p.antes;
        fixarEstado(*arquivo, p.info);
        prontos[p.caminho] = std::move(arquivo);
    }
    ERR_clear_error();

    // In file-name order: what each file gives, and why those left out were.
    std::vector<const TArquivoLido*> lidos;
    std::vector<std::string> todos = caminhos;
    for (const auto& [caminho, texto] : naoConsultados) todos.push_back(caminho);
    std::sort(todos.begin(), todos.end());
    todos.erase(std::unique(todos.begin(), todos.end()), todos.end());
    for (const std::string& caminho : todos) {
        if (auto it = naoConsultados.find(caminho); it != naoConsultados.end()) {
            FIgnorados.push_back(it->second);
            const std::pair<std::string, std::string> entrada(it->first, it->second);
            if (std::find(naoConsultadosAntes.begin(), naoConsultadosAntes.end(), entrada) == naoConsultadosAntes.end())
                avisos.push_back(it->second);
            continue;
        }
        auto it = prontos.find(caminho);
        if (it == prontos.end()) continue;
        std::unique_ptr<TArquivoLido>& arquivo = it->second;
        if (!arquivo->aviso.empty()) {
            FIgnorados.push_back(arquivo->aviso);
            if (arquivo->novo) avisos.push_back(arquivo->aviso);
        }
        lidos.push_back(arquivo.get());
        FCache->arquivos[caminho] = std::move(arquivo);
    }
    return lidos;
}

void TCertStore::LerTokens(std::vector<TCertContextPtr>& certificados) {
    FMotivoSemTokens.clear();
    if (FModulo.empty() || FModulo == "none") return;
    auto sessao = TSessaoPKCS11::Obter(FModulo, FMotivoSemTokens);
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
            // The certificate list belongs to libp11, which frees it at a
            // logout: the context keeps the certificate and finds its key
            // again by it.
            ctx->Sessao = sessao;
            ctx->SlotToken = slot;
            certificados.push_back(std::move(ctx));
        }
    }
    ERR_clear_error();
}

void TCertStore::CompletarCadeia(TCertContext& ctx, const std::vector<x509_st*>& candidatos) {
    X509* atual = ctx.Certificado();
    // Bounded: a chain never repeats a certificate, so it ends within the candidates.
    for (std::size_t passo = 0; passo <= candidatos.size(); ++passo) {
        if (X509_check_issued(atual, atual) == X509_V_OK) return;  // self-signed: the root
        X509* emissor = nullptr;
        for (X509* c : candidatos)
            if (X509_check_issued(c, atual) == X509_V_OK && X509_cmp(c, atual) != 0) {
                emissor = c;
                break;
            }
        if (!emissor) return;
        for (X509* ja : ctx.Cadeia())
            if (X509_cmp(ja, emissor) == 0) return;
        ctx.AdicionarCadeia(emissor);
        atual = emissor;
    }
}

std::vector<X509*> TCertStore::CertificadosSemChave(const std::vector<const TArquivoLido*>& arquivos) {
    std::vector<X509*> semChave;
    for (const TArquivoLido* a : arquivos)
        for (std::size_t i = 0; i < a->certs.size(); ++i)
            if (static_cast<int>(i) != a->indiceChave || !a->chave) semChave.push_back(a->certs[i]);
    return semChave;
}

TCertContextPtr TCertStore::ContextoDoArquivo(const TArquivoLido& arquivo) {
    auto ctx = std::make_unique<TCertContext>();
    ctx->DefinirCertificado(arquivo.certs[static_cast<std::size_t>(arquivo.indiceChave)]);
    ctx->DefinirChave(arquivo.chave);
    ctx->Origem = TOrigemCertificado::Arquivo;
    ctx->Local = arquivo.caminho;
    return ctx;
}

std::vector<std::string> TCertStore::ArquivosIgnorados() const {
    const std::lock_guard<std::mutex> lock(FTravaCache);
    return FIgnorados;
}

void TCertStore::Avisar(const std::vector<std::string>& avisos) const {
    if (OnAviso)
        for (const std::string& aviso : avisos) OnAviso(aviso);
}

std::vector<TCertContextPtr> TCertStore::Listar(const std::string& senha) {
    std::vector<TCertContextPtr> comChave;
    std::vector<std::string> avisos;
    {
        const std::lock_guard<std::mutex> lock(FTravaCache);
        const auto arquivos = LerArquivos(senha, nullptr, avisos);
        const std::vector<X509*> semChave = CertificadosSemChave(arquivos);
        for (const TArquivoLido* a : arquivos) {
            if (!a->chave) continue;
            auto ctx = ContextoDoArquivo(*a);
            CompletarCadeia(*ctx, semChave);
            comChave.push_back(std::move(ctx));
        }
    }
    Avisar(avisos);
    LerTokens(comChave);
    return comChave;
}

std::string TCertStore::TextoSemChave(const TArquivoLido& arquivo, const std::string& numeroSerie) {
    const std::string inicio = kPrefixoIgnorado + arquivo.caminho + ": o certificado de número de série " +
                               numeroSerie + " está neste arquivo";
    if (arquivo.pfx)
        return inicio + ", mas o PFX não traz a chave privada dele; exporte de novo o certificado com a chave privada";
    if (arquivo.chaveCifrada)
        return inicio + ", mas a chave privada ao lado dele está cifrada (protegida por senha), e o repositório só "
                        "lê chaves sem cifra; grave a chave sem senha no mesmo arquivo (openssl pkey), com permissão "
                        "600, ou exporte certificado e chave num PFX";
    return inicio + " sem a chave privada dele; o repositório só usa a chave que está no mesmo arquivo PEM do "
                    "certificado (uma chave num arquivo .key à parte não é usada): junte certificado e chave num só "
                    "arquivo .pem, com permissão 600, ou exporte-os num PFX";
}

TCertContextPtr TCertStore::Localizar(const std::string& numeroSerie, const std::string& senha) {
    TCertContextPtr doArquivo;
    std::vector<std::string> avisos;
    {
        const std::lock_guard<std::mutex> lock(FTravaCache);
        const auto arquivos = LerArquivos(senha, &numeroSerie, avisos);
        for (const TArquivoLido* a : arquivos) {
            if (!a->chave || SerialHex(a->certs[static_cast<std::size_t>(a->indiceChave)]) != numeroSerie) continue;
            doArquivo = ContextoDoArquivo(*a);
            CompletarCadeia(*doArquivo, CertificadosSemChave(arquivos));
            break;
        }
        // The certificate is there, but not with its key: said of each file
        // that holds it, so that "not found" is not the whole answer.
        if (!doArquivo)
            for (const TArquivoLido* a : arquivos)
                if (a->TemSerie(numeroSerie)) FIgnorados.push_back(TextoSemChave(*a, numeroSerie));
    }
    Avisar(avisos);
    if (doArquivo) return doArquivo;
    // The tokens only when no file holds it: a module load costs more.
    std::vector<TCertContextPtr> tokens;
    LerTokens(tokens);
    for (auto& ctx : tokens)
        if (SerialHex(ctx->Certificado()) == numeroSerie) return std::move(ctx);
    return nullptr;
}

namespace {

// The key of the certificate among the token's objects, found again in the
// listing libp11 keeps now (a logout freed the one of the last opening).
// Called with the session's lock held.
PKCS11_KEY* ChaveDoCertificado(PKCS11_SLOT& slot, X509* certificado) {
    PKCS11_CERT* certs = nullptr;
    unsigned int n = 0;
    if (!slot.token || !certificado || PKCS11_enumerate_certs(slot.token, &certs, &n) != 0) return nullptr;
    for (unsigned i = 0; i < n; ++i)
        if (certs[i].x509 && X509_cmp(certs[i].x509, certificado) == 0) return PKCS11_find_key(&certs[i]);
    return nullptr;
}

}  // namespace

TResultadoPIN TCertStore::AbrirChaveToken(TCertContext& ctx, const std::string& pin, std::string& erro) {
    if (!ctx.Sessao || !ctx.SlotToken) {
        erro = "certificado não é de um token";
        return TResultadoPIN::Falha;
    }
    if (ctx.SessaoPerdida()) {
        erro = "a sessão do token foi perdida (token retirado ou reiniciado): o certificado deve ser carregado de "
               "novo";
        return TResultadoPIN::Falha;
    }
    // Declared before the lock: a login dropped here may be the last one,
    // and its logout takes the lock.
    std::shared_ptr<TLoginToken> login = ctx.Login;
    const std::lock_guard<std::mutex> lock(ctx.Sessao->Trava());
    auto* slot = static_cast<PKCS11_SLOT*>(ctx.SlotToken);
    // A login someone holds is taken as it is: no PIN is presented.
    if (!login) login = ctx.Sessao->LoginAtivo(slot);
    if (!login) {
        int logado = 0;
        if (PKCS11_is_logged_in(slot, 0, &logado) != 0) logado = 0;
        if (!logado) {
            const TResultadoPIN status = ApresentarPIN(*ctx.Sessao, *slot, pin, OnAviso, erro);
            if (status != TResultadoPIN::Ok) return status;
        }
        login = std::make_shared<TLoginToken>(ctx.Sessao, slot);
        ctx.Sessao->GuardarLogin(slot, login);
    }
    PKCS11_KEY* chave = ChaveDoCertificado(*slot, ctx.Certificado());
    EVP_PKEY* pkey = chave ? PKCS11_get_private_key(chave) : nullptr;
    const auto erros = ErrosOpenSSL();
    if (!pkey) {
        ctx.NotarErros(erros);
        erro = ctx.SessaoPerdida() ? "a sessão do token foi perdida (token retirado ou reiniciado)"
                                   : "chave privada do certificado não encontrada no token";
        return TResultadoPIN::Falha;
    }
    ctx.DefinirChave(pkey);
    EVP_PKEY_free(pkey);
    ctx.Login = login;
    return TResultadoPIN::Ok;
}

}  // namespace vrel
