// The certificate store of the store-based back-ends on Linux.
//
// Two sources make up the store:
//  - a store folder of PKCS#12 (.pfx/.p12) and PEM (.pem/.crt/.cer/.key)
//    files. The folder and every file in it must be the user's own and
//    closed to group and others (a key file anyone else can read is
//    refused, naming the file). A PKCS#12 file is opened with an empty
//    password or the password given to the call; one that neither opens,
//    that is damaged, or whose key derivations pass the reader's bounds is
//    left out and named in a warning (OnAviso), and the other files are
//    read. So is an entry whose file cannot be looked at (a link in a loop,
//    to nothing, or through a folder this user cannot enter), a file larger
//    than a certificate file is (16 MiB: not read at all), and a PKCS#12 file
//    the look-up's allowance of key derivations no longer covers (the files
//    are opened cheapest first, all of them within twice one file's cost
//    bound; one left out stays so while it and the password stay). A PEM
//    file holds a certificate and, beside it in the same file, its
//    unencrypted key.
//    Certificates without their key serve as chain certificates only; a
//    look-up by serial number that finds the certificate only so says why
//    (its key in another file, or encrypted) among the files left out.
//  - the PKCS#11 tokens of a module (the p11-kit proxy by default, which
//    carries every module the system registers): their certificates are
//    listed without logging in; the key is reached after a PIN login and
//    signs on the device (it never leaves it).
//
// TCertContext is what the back-ends hold for a loaded certificate: the
// certificate, its key (a file key or a token key handle), the chain, where
// it came from and whether the key is on hardware.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct x509_st;
struct evp_pkey_st;

namespace vrel {

class TSessaoPKCS11;
class TLoginToken;

enum class TOrigemCertificado { Arquivo, Token, Memoria };

class TCertContext {
public:
    TCertContext() = default;
    ~TCertContext();
    TCertContext(const TCertContext&) = delete;
    TCertContext& operator=(const TCertContext&) = delete;

    // Takes a reference of each object (the caller keeps its own).
    void DefinirCertificado(x509_st* cert);
    void DefinirChave(evp_pkey_st* key);
    void AdicionarCadeia(x509_st* cert);

    x509_st* Certificado() const { return FCert; }
    // The private key; nil while a token key was not opened, or for a
    // certificate without key.
    evp_pkey_st* Chave() const { return FKey; }
    const std::vector<x509_st*>& Cadeia() const { return FCadeia; }

    TOrigemCertificado Origem = TOrigemCertificado::Memoria;
    // The file it came from, or "pkcs11:" + token label + "/" + token serial.
    std::string Local;
    // The key lives on a token or smart card.
    bool Hardware = false;
    // The module session the token's certificate was listed in (token
    // certificates only).
    std::shared_ptr<TSessaoPKCS11> Sessao;
    // The token's login, held while the key is open (token certificates only).
    std::shared_ptr<TLoginToken> Login;
    void* SlotToken = nullptr;  // PKCS11_SLOT* of the session's listing

    // The token no longer answers the session this context holds (pulled out
    // and put back, reset): the context must be let go and loaded anew.
    bool SessaoPerdida() const;
    // Looks at the library errors of a failed use of the key: one that says
    // the token no longer answers marks the session lost.
    void NotarErros(const std::vector<unsigned long>& errosOpenSSL) const;

    // What the key needs to stay usable after this context is gone (a TLS
    // context keeps it while it holds the key): the token's login, which
    // holds its module session; nil for a file key.
    std::shared_ptr<const void> Dono() const;

private:
    x509_st* FCert = nullptr;
    evp_pkey_st* FKey = nullptr;
    std::vector<x509_st*> FCadeia;
};

using TCertContextPtr = std::unique_ptr<TCertContext>;

// The outcome of a token PIN login.
// PINRetido: no PIN was presented: the next try may be the token's last one
// and the PIN is not vouched for, or another process kept presenting one
// (see VrelApresentarPIN.h).
enum class TResultadoPIN { Ok, PINErrado, PINBloqueado, PINRetido, Falha };

class TCertStore {
public:
    // Folder of the store files (no folder: no files) and the PKCS#11 module
    // (empty or "none": no tokens).
    TCertStore(std::string pasta, std::string moduloPKCS11);
    ~TCertStore();
    TCertStore(const TCertStore&) = delete;
    TCertStore& operator=(const TCertStore&) = delete;

    // The store folder the program uses when none is set: the environment
    // variable VREL_CERT_STORE, else "certificados/" beside the program.
    static std::string PastaPadrao();
    // The PKCS#11 module when none is set: the environment variable
    // VREL_PKCS11_MODULE, else the p11-kit proxy module when installed.
    static std::string ModuloPKCS11Padrao();

    // Every certificate of the store that has its private key (token
    // certificates count: their key stays on the device), files first, in
    // file-name order. A loose permission raises EVrelDFeException; a file
    // that cannot be read is left out, and OnAviso hears why when it is read.
    std::vector<TCertContextPtr> Listar(const std::string& senha);
    // The first certificate of that serial number (upper-case hexadecimal,
    // as X509 serial bytes), with its chain; nil when none.
    TCertContextPtr Localizar(const std::string& numeroSerie, const std::string& senha);
    // Opens the key of a token certificate. The token's login in this
    // process is shared (no PIN is presented while someone holds it);
    // otherwise pin is presented, unless this token refused it and the
    // refusal still holds (see VrelPINsRecusados.h) or the token's flags say
    // its PIN is blocked. An empty pin on a token with a PIN pad hands over
    // no PIN: the user types it on the pad. A refusal fills erro with what
    // the token says of the tries left and when the PIN is presented again;
    // another failure fills erro with its code.
    TResultadoPIN AbrirChaveToken(TCertContext& ctx, const std::string& pin, std::string& erro);

    // Why the last listing found no token certificates although tokens are
    // on (the module could not be loaded, its lost session is still held);
    // empty otherwise.
    const std::string& MotivoSemTokens() const { return FMotivoSemTokens; }

    // Why the store files of the last Listar or Localizar that were left out
    // give nothing (one text per file or entry, each naming it, in file-name
    // order), and, after a Localizar that found the certificate only without
    // its key, why each file holding it does not give it; empty when none.
    std::vector<std::string> ArquivosIgnorados() const;

    // Receives the warnings of the store folder (a file left out, told once
    // per reading of it) and of the refused-PIN record (a file that cannot
    // be used, one that cannot be written).
    std::function<void(const std::string&)> OnAviso;

    const std::string& Pasta() const { return FPasta; }
    const std::string& ModuloPKCS11() const { return FModulo; }

    // Checks the store folder: it exists, is the user's own and closed to
    // group and others; raises EVrelDFeException naming the problem.
    void VerificarPasta() const;

private:
    struct TArquivoLido;
    struct TCache;
    // Brings the cache of the folder files up to date and returns its files
    // in file-name order. A file is read again when its stat (device,
    // inode, size, modification and change times) differs from the cached
    // one, or when it changed so recently that the file system's clock may
    // not show a later change (then its bytes are compared with the cached
    // digest); removed files leave the cache. With a serial number, the key
    // of a PEM file is read only when the file holds that certificate.
    // Called with FTravaCache held.
    // The warnings of the files read anew go to `avisos`.
    std::vector<const TArquivoLido*> LerArquivos(const std::string& senha, const std::string* serieProcurada,
                                                 std::vector<std::string>& avisos);
    // Hands the warnings to OnAviso (called without FTravaCache held).
    void Avisar(const std::vector<std::string>& avisos) const;
    // Reads the certificates (and the key) of one store file's bytes.
    // `orcamento`: what the look-up may still spend on PKCS#12 key
    // derivations (the reader's cost), taken from as they run.
    static std::unique_ptr<TArquivoLido> LerArquivoStore(const std::string& caminho, const std::string& dados,
                                                         const std::string& senha, const std::string& resumoSenha,
                                                         const std::string* serieProcurada, std::int64_t& orcamento);
    // The certificates of the files that serve as chain certificates only.
    static std::vector<x509_st*> CertificadosSemChave(const std::vector<const TArquivoLido*>& arquivos);
    // Why the file that holds the certificate of that serial number does not
    // give it: its key is not in the file, or is encrypted.
    static std::string TextoSemChave(const TArquivoLido& arquivo, const std::string& numeroSerie);
    // A context of the file's certificate with its key.
    static TCertContextPtr ContextoDoArquivo(const TArquivoLido& arquivo);
    void LerTokens(std::vector<TCertContextPtr>& certificados);
    static void CompletarCadeia(TCertContext& ctx, const std::vector<x509_st*>& candidatos);

    std::string FPasta, FModulo;
    std::string FMotivoSemTokens;
    std::vector<std::string> FIgnorados;  // guarded by FTravaCache
    // What was read of each folder file, kept between calls of this store.
    std::unique_ptr<TCache> FCache;
    mutable std::mutex FTravaCache;
};

// What the PKCS#11 token flags say of the user PIN's tries left
// (CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_COUNT_LOW), as a sentence; empty
// when they say nothing.
std::string AvisoTentativasPIN(unsigned long flagsToken);

// Serial numbers whose token PIN was handed over in this process, while the
// token's login lasts (whole serial numbers, compared exactly). Guarded by
// its own lock.
class TListaPIN {
public:
    static bool Contem(const std::string& numeroSerie);
    static void Adicionar(const std::string& numeroSerie);
    static void Remover(const std::string& numeroSerie);

private:
    static std::mutex& Trava();
    static std::vector<std::string>& Lista();
};

}  // namespace vrel
