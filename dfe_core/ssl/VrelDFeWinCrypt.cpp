// The store-based certificate back-end over the certificate store and OpenSSL.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "dfe_core/ssl/VrelDFeWinCrypt.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "dfe_core/ssl/VrelDFeNCrypt.h"
#include "dfe_core/ssl/VrelDFeOpenSSL.h"  // Asn1TimeToLocalDateTime
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "dfe_core/ssl/VrelSessaoPKCS11.h"
#include "foundation/Quibcode.h"
#include "net/Quibprovedores.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Digerir reads this many bytes at a time, so a large stream is not held in memory whole.
constexpr std::size_t kBlockSize = 32768;

// Always eight digits: 5 gives "00000005". The mask matters where unsigned long has 64 bits, since
// a larger value would print more digits.
std::string Hex8(unsigned long codigo) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%08lX", codigo & 0xFFFFFFFFUL);
    return texto;
}

// Two digits for each byte, high half first, with leading zeros kept: the bytes 0A FF give "0AFF".
std::string HexUpper(const unsigned char* data, std::size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 0x0F];
    }
    return out;
}

// The legacy provider (legacy PFX files use RC2 and 3DES, the MD4 digest is
// its), held while one call works with it.
struct TProvedorDaChamada {
    const TProvedorLegado provedor{&FuncaoOpenSSLLigada};
};

// OpenSSL's name for each digest. dgstSHA and dgstSHA1 are the same algorithm here; a null marks a
// digest this back-end refuses, which DigestDe turns into an exception.
const char* NomeDigest(TSSLDgst digest) {
    switch (digest) {
        case dgstMD2: return "md2";
        case dgstMD4: return "md4";
        case dgstMD5: return "md5";
        case dgstSHA:
        case dgstSHA1: return "sha1";
        case dgstSHA256: return "sha256";
        case dgstSHA512: return "sha512";
        case dgstRMD160: return nullptr;
    }
    return nullptr;
}

const char* NomeEnumDigest(TSSLDgst digest) {
    switch (digest) {
        case dgstMD2: return "dgstMD2";
        case dgstMD4: return "dgstMD4";
        case dgstMD5: return "dgstMD5";
        case dgstRMD160: return "dgstRMD160";
        case dgstSHA: return "dgstSHA";
        case dgstSHA1: return "dgstSHA1";
        case dgstSHA256: return "dgstSHA256";
        case dgstSHA512: return "dgstSHA512";
    }
    return "?";
}

// The short names of X.500 attribute types in the store's name texts.
std::string NomeAtributo(const ASN1_OBJECT* obj) {
    switch (OBJ_obj2nid(obj)) {
        case NID_commonName: return "CN";
        case NID_localityName: return "L";
        case NID_organizationName: return "O";
        case NID_organizationalUnitName: return "OU";
        case NID_pkcs9_emailAddress: return "E";
        case NID_countryName: return "C";
        case NID_stateOrProvinceName: return "S";
        case NID_streetAddress: return "STREET";
        case NID_title: return "T";
        case NID_givenName: return "G";
        case NID_initials: return "I";
        case NID_surname: return "SN";
        case NID_domainComponent: return "DC";
        case NID_serialNumber: return "SERIALNUMBER";
        case NID_postalCode: return "PostalCode";
        case NID_description: return "Description";
        default: break;
    }
    // A type with no short name is written by number; the last argument asks for the dotted form
    // even when OpenSSL knows a name, as in "OID.2.5.4.97".
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, obj, 1);
    return std::string("OID.") + oid;
}

// Quotes a value that would be ambiguous in a name text, and doubles the quotes inside it: A, B
// becomes "A, B" and a"b becomes "a""b". An empty value becomes a pair of quotes.
std::string ValorComAspas(const std::string& valor) {
    const bool aspas = valor.empty() || valor.find_first_of(",+=\"\r\n<>#;") != std::string::npos ||
                       valor.front() == ' ' || valor.back() == ' ';
    if (!aspas) return valor;
    std::string out = "\"";
    for (char c : valor) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Writes the entries from last to first, the reverse of their order in the certificate: C=BR, O=X,
// CN=Y comes out as "CN=Y, O=X, C=BR".
std::string TextoX500(const X509_NAME* nome) {
    if (!nome) return {};
    std::string out;
    const int n = X509_NAME_entry_count(nome);
    int conjuntoAnterior = -1;
    for (int i = n - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entrada = X509_NAME_get_entry(nome, i);
        // Entries of one multi-valued component share a set number and are joined by " + " instead
        // of a comma. The starting -1 equals no set number.
        const int conjunto = X509_NAME_ENTRY_set(entrada);
        if (!out.empty()) out += conjunto == conjuntoAnterior ? " + " : ", ";
        conjuntoAnterior = conjunto;
        unsigned char* utf8 = nullptr;
        // A failed conversion gives a negative length and leaves utf8 null, which OPENSSL_free
        // accepts; the attribute is then written with an empty quoted value.
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entrada));
        const std::string valor = len > 0 ? std::string(reinterpret_cast<char*>(utf8), len) : std::string();
        OPENSSL_free(utf8);
        out += NomeAtributo(X509_NAME_ENTRY_get_object(entrada)) + "=" + ValorComAspas(valor);
    }
    return out;
}

// The bytes of the other-name value of that OID in the alternative names.
std::string OtherNameValue(X509* cert, const char* oidTexto) {
    // The decoded list is a copy owned here and must be freed with GENERAL_NAMES_free. It is null
    // when the certificate has no such extension or it cannot be decoded.
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes) return {};
    std::string result;
    ASN1_OBJECT* alvo = OBJ_txt2obj(oidTexto, 1);
    for (int i = 0; alvo && i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* nome = sk_GENERAL_NAME_value(nomes, i);
        if (nome->type != GEN_OTHERNAME || OBJ_cmp(nome->d.otherName->type_id, alvo) != 0) continue;
        const ASN1_TYPE* valor = nome->d.otherName->value;
        // ASN1_TYPE is a union: for these three types it holds no string, so reading asn1_string
        // would take other data for a pointer. The first entry with the OID decides, even when its
        // value is unusable.
        if (valor && valor->type != V_ASN1_BOOLEAN && valor->type != V_ASN1_NULL && valor->type != V_ASN1_OBJECT &&
            valor->value.asn1_string) {
            const ASN1_STRING* s = valor->value.asn1_string;
            result.assign(reinterpret_cast<const char*>(s->data), static_cast<std::size_t>(s->length));
        }
        break;
    }
    ASN1_OBJECT_free(alvo);
    GENERAL_NAMES_free(nomes);
    return result;
}

// The text up to the first zero byte.
std::string AteZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Digests the whole stream from position 0 in blocks.
void Digerir(EVP_MD_CTX* ctx, TStream& AStream) {
    AStream.SetPosition(0);
    std::vector<unsigned char> buffer(kBlockSize);
    const std::int64_t size = AStream.Size();
    std::int64_t lido = 0;
    while (lido < size) {
        const std::int64_t n = AStream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        // A stream that gives no more bytes before its stated size ends the loop, which would
        // otherwise never finish.
        if (n <= 0) break;
        if (EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) != 1)
            throw EVrelDFeException("CryptHashData");
        lido += n;
    }
}

// Owns one digest context and frees it on every way out, exceptions included. Copying is barred
// because two owners would free it twice. The allocation can fail, so users test ctx before the
// first call.
struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    MdCtx() = default;
    MdCtx(const MdCtx&) = delete;
    MdCtx& operator=(const MdCtx&) = delete;
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

// The digest of the enumeration; raises the unsupported-digest text. The
// caller holds the legacy provider while it digests.
const EVP_MD* DigestDe(TSSLDgst digest, const std::string& classe) {
    // Two different refusals: a digest with no name here is not supported by the class, while one
    // with a name that OpenSSL does not find, such as MD2 in a build without it, is blamed on the
    // provider.
    const char* nome = NomeDigest(digest);
    if (!nome)
        throw EVrelDFeException(std::string("Digest ") + NomeEnumDigest(digest) + " não suportado em " + classe);
    const EVP_MD* md = EVP_get_digestbyname(nome);
    if (!md)
        throw EVrelDFeException(std::string("O Provedor de Criptografia não suporta o algoritmo: ") +
                                NomeEnumDigest(digest));
    return md;
}

}  // namespace

// ---- Unit functions ----------------------------------------------------------------------

std::string ProviderErrorMessage(std::uint32_t codigo) {
    // Within this unit the code passed is 0x80090016, used for a missing context and for a key
    // that is still not open after the PIN was handled.
    switch (codigo) {
        case 0x80090019: return "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado";
        case 0x80090016: return "O recipiente da chave não pôde ser aberto";
        case 0x8009001A: return "Estrutura de Chave obtida no Provedor de Criptografia está corrompida";
        default: return "Falha em obter Provedor de Criptografia do Certificado. Erro: " + Hex8(codigo);
    }
}

// The serial's bytes in hex with the leading zero digit kept, so serial 10 is "0A". The PIN list
// is keyed by this same text, so changing its form would break those lookups. No certificate gives
// an empty text.
std::string GetSerialNumber(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) return {};
    const ASN1_INTEGER* serial = X509_get0_serialNumber(ctx->Certificado());
    return HexUpper(serial->data, static_cast<std::size_t>(serial->length));
}

// SHA-1 over the whole encoded certificate, 40 hex digits. Unlike GetSerialNumber, it raises when
// there is no certificate.
std::string GetHashSHA1(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) throw EVrelDFeException("GetHashSHA1: Erro obtendo \"CERT_HASH_PROP_ID\"");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(ctx->Certificado(), EVP_sha1(), md, &len) != 1)
        throw EVrelDFeException("GetHashSHA1: Erro obtendo \"CERT_HASH_PROP_ID\"");
    return HexUpper(md, len);
}

std::string GetSubjectName(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado())
        throw EVrelDFeException("Falha ao executar \"CertNameToStr\" em \"GetSubjectName\". Erro:" + Hex8(0));
    return TextoX500(X509_get_subject_name(ctx->Certificado()));
}

std::string GetIssuerName(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado())
        throw EVrelDFeException("Falha ao executar \"CertNameToStr\" em \"GetIssuerName\". Erro:" + Hex8(0));
    return TextoX500(X509_get_issuer_name(ctx->Certificado()));
}

// Zero stands for "no certificate"; otherwise the date is in local time, not the UTC of the
// certificate.
TDateTime GetNotBefore(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) return 0;
    return Asn1TimeToLocalDateTime(reinterpret_cast<const Asn1String*>(X509_get0_notBefore(ctx->Certificado())));
}

TDateTime GetNotAfter(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) return 0;
    return Asn1TimeToLocalDateTime(reinterpret_cast<const Asn1String*>(X509_get0_notAfter(ctx->Certificado())));
}

bool IsHardwareCertificate(const TCertContext* ctx) {
    if (!ctx) throw EVrelDFeException(ProviderErrorMessage(0x80090016));
    return ctx->Hardware;
}

// Bit 0 of the property tells hardware: 1 and 3 give true, 2 gives false. A failed query counts as
// a key in a file and is reported if there is a receiver.
bool IsCNGHardware(std::uintptr_t chave, const std::function<void(const std::string&)>& aviso) {
    std::uint32_t tipo = 0;
    std::uint32_t lidos = 0;
    const std::uint32_t status =
        CallNCryptGetProperty(chave, u"Impl Type", reinterpret_cast<unsigned char*>(&tipo), sizeof tipo, &lidos, 0);
    if (status != 0) {
        if (aviso)
            aviso("GetCNGProviderParamDWord. Erro: " + Hex8(status) +
                  " (tipo da chave desconhecido; tratada como chave em arquivo)");
        return false;
    }
    return (tipo & 1) != 0;
}

// Drops an OCTET STRING tag (04) and its length, read as a single byte: 04 03 'A' 'B' 'C' gives
// "ABC". The size test covers the read of bytes[1]; a length beyond the end is cut by substr.
// Other bytes pass unchanged.
std::string StripOctetStringHeader(const std::string& bytes) {
    if (bytes.size() > 1 && bytes[0] == '\x04')
        return bytes.substr(2, static_cast<unsigned char>(bytes[1]));
    return bytes;
}

// The two OIDs are ICP-Brasil's: the first holds a company's CNPJ (14 digits), the second the data
// of a person. The company's number wins when both are present.
std::string CNPJFromAltName(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) return {};
    const std::string cnpj = Trim(StripOctetStringHeader(AteZero(OtherNameValue(ctx->Certificado(), "2.16.76.1.3.3"))));
    if (!cnpj.empty()) return cnpj.substr(0, 14);
    const std::string pessoa = Trim(StripOctetStringHeader(AteZero(OtherNameValue(ctx->Certificado(), "2.16.76.1.3.1"))));
    // A person's value starts with the 8 digits of the birth date, followed by the 11 of the CPF:
    // "0101198012345678901" gives "12345678901". The size test keeps substr from raising on a
    // shorter value.
    return pessoa.size() > 8 ? pessoa.substr(8, 11) : std::string();
}

std::string GetDERBase64(const TCertContext* ctx) {
    if (!ctx || !ctx->Certificado()) return {};
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself, so it has to be released with
    // OPENSSL_free.
    const int len = i2d_X509(ctx->Certificado(), &der);
    if (len <= 0) return {};
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return Base64Encode(bytes);
}

// Opens a PFX held in memory and gives back a context with the certificate, its key and the chain,
// or raises a text for each way it can fail. origem is passed on to the opening routine.
TCertContextPtr PFXDataToCertContextWinApi(const std::string& dadosPFX, const std::string& senha,
                                           const std::string& origem) {
    const TProvedorDaChamada provedor;
    // An empty password may have been written as no password at all (both
    // are tried); the key derivations are bounded before any runs.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const TAberturaPKCS12 abertura = AbrirPKCS12Ligado(dadosPFX, origem, {senha}, &key, &cert, &ca);
    switch (abertura.resultado) {
        case TResultadoPKCS12::Aberto: break;
        case TResultadoPKCS12::NaoEPKCS12:
            ERR_clear_error();
            throw EVrelDFeException("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
        case TResultadoPKCS12::Recusado:
        case TResultadoPKCS12::Danificado: throw EVrelDFeException(abertura.mensagem);
        case TResultadoPKCS12::SenhaErrada:
            ERR_clear_error();
            throw EVrelDFeException("PFXDataToCertContextWinApi: Senha informada está errada");
        case TResultadoPKCS12::Falhou: {
            // The code is taken before the queue is emptied; the other way round the message would
            // show zero.
            const unsigned long erro = ERR_get_error();
            ERR_clear_error();
            throw EVrelDFeException("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " +
                                    Hex8(erro));
        }
    }
    TCertContextPtr ctx;
    // Both key and certificate are required, while the chain may be absent. A PFX holding just one
    // of the two leaves ctx null and is refused below, after the releases, so that nothing leaks.
    if (key && cert) {
        ctx = std::make_unique<TCertContext>();
        ctx->DefinirCertificado(cert);
        ctx->DefinirChave(key);
        ctx->Origem = TOrigemCertificado::Memoria;
        for (int i = 0; ca && i < sk_X509_num(ca); ++i) ctx->AdicionarCadeia(sk_X509_value(ca, i));
    }
    // These references belong to this function. The context goes on being used after they are
    // freed, so DefinirCertificado, DefinirChave and AdicionarCadeia must each hold one of their
    // own.
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(ca, X509_free);
    ERR_clear_error();
    if (!ctx) throw EVrelDFeException("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
    return ctx;
}

// A token's key cannot be written to a file, so a hardware context is refused at once, like one
// with no key. The file is protected with senha.
std::string ExportCertStoreToPFXData(const TCertContext* ctx, const std::string& senha) {
    if (!ctx || !ctx->Certificado() || !ctx->Chave() || ctx->Hardware)
        throw EVrelDFeExceptionNoPrivateKey("Certificado não permite Exportar Chave Privada.");
    const TProvedorDaChamada provedor;
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    if (!cadeia) throw EVrelDFeException("ExportCertStoreToPFXData: Falha Criando Store. Erro: " + Hex8(ERR_get_error()));
    // The stack borrows the pointers without adding references, which is why it is released with
    // sk_X509_free and not with sk_X509_pop_free.
    for (X509* c : ctx->Cadeia()) sk_X509_push(cadeia, c);
    // The five zeros leave the encryption algorithms, the iteration counts and the key type at
    // OpenSSL's defaults.
    PKCS12* p12 = PKCS12_create(senha.c_str(), nullptr, ctx->Chave(), ctx->Certificado(), cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);  // the certificates stay the context's
    if (!p12) {
        const unsigned long erro = ERR_get_error();
        ERR_clear_error();
        throw EVrelDFeException("ExportCertStoreToPFXData: Falha em \"PFXExportCertStoreEx\" Erro: " + Hex8(erro));
    }
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    if (len <= 0) {
        ERR_clear_error();
        throw EVrelDFeException("ExportCertStoreToPFXData: Falha em calcular tamanho do buffer. Erro: " +
                                Hex8(ERR_get_error()));
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return bytes;
}

// Turns a PIN outcome into an exception. levantar matters only for Falha: a wrong, withheld or
// blocked PIN raises either way, while a general failure with levantar false returns quietly and
// leaves the key closed.
void CheckPINResult(TResultadoPIN status, const std::string& erro, bool levantar) {
    switch (status) {
        case TResultadoPIN::Ok: return;
        case TResultadoPIN::PINErrado:
            throw EVrelDFeExceptionPIN("O cartão não pode ser acessado porque o PIN errado foi apresentado." +
                                       (erro.empty() ? std::string() : " " + erro));
        case TResultadoPIN::PINRetido:
            throw EVrelDFeExceptionPIN("O cartão não pode ser acessado: o PIN não foi apresentado ao token." +
                                       (erro.empty() ? std::string() : " " + erro));
        case TResultadoPIN::PINBloqueado:
            throw EVrelDFeExceptionPIN(
                std::string("O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN "
                            "foi atingido") +
                (erro.empty() ? std::string() : ". " + erro));
        case TResultadoPIN::Falha:
            if (levantar) throw EVrelDFeExceptionPIN("Falha ao Definir PIN do Certificado. Erro: " + erro);
            return;
    }
}

// ---- The back-end ------------------------------------------------------------------------

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {}

// An exception that left a destructor would end the program, so a failure while unloading is
// swallowed.
TDFeWinCrypt::~TDFeWinCrypt() {
    try {
        TDFeWinCrypt::DescarregarCertificado();
    } catch (...) {
    }
}

// A token's key is opened on the first request for the context, so this call can raise a PIN
// exception. The pointer belongs to FContexto and does not keep the context alive; a holder that
// must outlast an unload takes CertContextCompartilhado.
const TCertContext* TDFeWinCrypt::GetCertContextWinApi() {
    if (FContexto && FContexto->Hardware && !FContexto->Chave()) EntregarPIN(true);
    return FContexto.get();
}

// Goes through GetCertContextWinApi first so that a token's key is open before the context is
// shared, for instance with a send thread.
std::shared_ptr<const TCertContext> TDFeWinCrypt::CertContextCompartilhado() {
    GetCertContextWinApi();
    return FContexto;
}

std::string TDFeWinCrypt::Versao() {
    // The platform library's file version has no counterpart here: the
    // answer of a missing library (an empty version).
    return "crypt32.dll ";
}

// The store is opened once and kept until the certificate is unloaded. A missing folder is
// accepted when a PKCS#11 module is configured, since the certificates can then come from a token.
void TDFeWinCrypt::AbrirStore() {
    if (FStore) return;
    auto store = std::make_unique<TCertStore>(FpDFeSSL.PastaStoreCertificados(), FpDFeSSL.ModuloPKCS11());
    const bool temPasta = !store->Pasta().empty() && std::filesystem::is_directory(store->Pasta());
    if (!temPasta && store->ModuloPKCS11().empty())
        throw EVrelDFeException("TDFeWinCrypt. Erro ao abrir StoreName: " + FpDFeSSL.StoreName() +
                                " Location: " + std::to_string(static_cast<int>(FpDFeSSL.StoreLocation())));
    if (temPasta) store->VerificarPasta();
    // A damaged refused-PIN record is reported in the component's log.
    store->OnAviso = [this](const std::string& aviso) {
        // The receiver is looked up at each warning, so one set on the facade after the store was
        // opened is heard too.
        if (FpDFeSSL.OnAviso) FpDFeSSL.OnAviso(aviso);
    };
    // Stored last: if a check above raises, FStore stays null and the next call tries again.
    FStore = std::move(store);
}

void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
    FContexto = PFXDataToCertContextWinApi(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha(), OrigemPFX());
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
    AbrirStore();
    const std::string serie = FpDFeSSL.NumeroSerie();
    FContexto = FStore->Localizar(serie, FpDFeSSL.Senha());
    if (!FContexto) {
        // The files left out may hold it: why each was is told.
        std::string motivo = FStore->MotivoSemTokens();
        for (const std::string& ignorado : FStore->ArquivosIgnorados())
            motivo += (motivo.empty() ? "" : "\r\n") + ignorado;
        throw EVrelDFeException("Certificado Série: \"" + serie + "\", não encontrado!" +
                                (motivo.empty() ? std::string() : " " + motivo));
    }
}

// Refills the record from the certificate. With detectarTipo false, as for the list and for a
// public certificate, the type stays as Clear() left it.
void TDFeWinCrypt::PreencherDadosCertificado(TDadosCertificado& dados, const TCertContext& ctx, bool detectarTipo) {
    dados.Clear();
    if (detectarTipo) {
        try {
            dados.SetTipo(IsHardwareCertificate(&ctx) ? tpcA3 : tpcA1);
        } catch (const EVrelDFeException&) {
            dados.SetTipo(tpcDesconhecido);
        }
    }
    dados.SetNumeroSerie(GetSerialNumber(&ctx));
    dados.SetThumbPrint(GetHashSHA1(&ctx));
    dados.SetSubjectName(GetSubjectName(&ctx));
    // Must come after SetSubjectName: the record was cleared above, so a CNPJ present here came
    // from the setters already called, and it takes precedence over the alternative names.
    if (dados.CNPJ().empty()) dados.SetCNPJ(CNPJFromAltName(&ctx));
    dados.SetDataVenc(GetNotAfter(&ctx));
    dados.SetDataInicioValidade(GetNotBefore(&ctx));
    dados.SetIssuerName(GetIssuerName(&ctx));
    dados.SetDERBase64(GetDERBase64(&ctx));
}

// Opens the key of a token's certificate with the facade's password. It does nothing for a
// certificate that is not on hardware or whose key is already open, so repeated calls do not
// present the PIN again.
void TDFeWinCrypt::EntregarPIN(bool levantar) {
    if (!FContexto || !FContexto->Hardware || FContexto->Chave()) return;
    if (!FStore) AbrirStore();
    std::string erro;
    const TResultadoPIN status = FStore->AbrirChaveToken(*FContexto, FpDFeSSL.Senha(), erro);
    CheckPINResult(status, erro, levantar);
    // Only an accepted PIN puts the serial in the list, which LerInformacoesCertificado consults
    // when no password is set.
    if (status == TResultadoPIN::Ok) TListaPIN::Adicionar(GetSerialNumber(FContexto.get()));
}

void TDFeWinCrypt::LerInformacoesCertificado() {
    if (!FContexto) throw EVrelDFeException("Certificado Digital não Carregado!");
    // Filled before the tests below, which read the type and the serial back from the record.
    PreencherDadosCertificado(*FpDadosCertificado, *FContexto, true);
    FpCertificadoLido = true;
    if (FpDadosCertificado->Tipo() != tpcA3) return;
    const bool temPIN = !FpDFeSSL.Senha().empty();
    // With no password and no PIN accepted earlier for this serial, opening the key is put off
    // until GetCertContextWinApi or ChaveParaAssinar needs it; reading the certificate's data does
    // not.
    if (!temPIN && !TListaPIN::Contem(FpDadosCertificado->NumeroSerie())) return;
    try {
        EntregarPIN(true);
    } catch (...) {
        // The password is kept (it may be right next time the card is read);
        // the certificate is not left half-loaded.
        DescarregarCertificado();
        throw;
    }
}

// Takes the first source that has bytes: the facade's PFX, the cached export, the PFX again once
// the certificate is loaded, and last a new export. A token's certificate ends in the export's
// refusal. Unloading empties the cache.
std::string TDFeWinCrypt::GetCertPFXData() {
    if (!FpDFeSSL.DadosPFX().empty()) return FpDFeSSL.DadosPFX();
    if (!FPFXCache.empty()) return FPFXCache;
    CarregarCertificadoSeNecessario();
    if (!FpDFeSSL.DadosPFX().empty()) return FpDFeSSL.DadosPFX();
    FPFXCache = ExportCertStoreToPFXData(FContexto.get(), FpDFeSSL.Senha());
    return FPFXCache;
}

bool TDFeWinCrypt::CertificadoPerdido() const { return FContexto && FContexto->SessaoPerdida(); }

// Asks the token by signing a few bytes and throwing the signature away. Only a context with a
// session and an open key is tested; others answer false without any signing.
bool TDFeWinCrypt::TokenDeixouDeResponder() {
    if (!FContexto || !FContexto->Sessao || !FContexto->Chave()) return false;
    if (CertificadoPerdido()) return true;
    MdCtx ctx;
    unsigned char assinatura[1024];
    // 1024 bytes hold an RSA signature of up to 8192 bits; a larger key fails the size test before
    // anything is written.
    std::size_t tamanho = sizeof assinatura;
    static constexpr unsigned char kDados[] = "vrel";
    const bool assinou =
        ctx.ctx && EVP_DigestSignInit(ctx.ctx, nullptr, EVP_sha256(), nullptr, FContexto->Chave()) == 1 &&
        EVP_PKEY_get_size(FContexto->Chave()) <= static_cast<int>(sizeof assinatura) &&
        EVP_DigestSign(ctx.ctx, assinatura, &tamanho, kDados, sizeof kDados - 1) == 1;
    // A failed signature is not an answer by itself: its errors are noted in the context, and the
    // result is true only if that marks the session as lost.
    if (!assinou) FContexto->NotarErros(ErrosOpenSSL());
    ERR_clear_error();
    return CertificadoPerdido();
}

// Gives the key ready for use, loading the certificate if there is none or its session was lost,
// and opening a token's key if needed. The key belongs to FContexto, so a pointer from before a
// reload must not be used after it.
EVP_PKEY* TDFeWinCrypt::ChaveParaAssinar() {
    if (!FContexto || CertificadoPerdido()) CarregarCertificado();
    if (!FContexto) throw EVrelDFeException("Certificado não pode ser carregado po MS CryptoAPI");
    if (!FContexto->Chave()) EntregarPIN(true);
    EVP_PKEY* chave = FContexto->Chave();
    if (!chave) throw EVrelDFeException(ProviderErrorMessage(0x80090016));
    return chave;
}

// Digests the stream and returns raw bytes, not hex: the digest itself, or with Assina its
// signature by the loaded key.
std::string TDFeWinCrypt::CalcHash(TStream& AStream, TSSLDgst Digest, bool Assina) {
    const TProvedorDaChamada provedor;
    const EVP_MD* md = DigestDe(Digest, ClassName());
    // Fetched before the stream is read, so a certificate or PIN problem shows up before any
    // digesting.
    EVP_PKEY* chave = Assina ? ChaveParaAssinar() : nullptr;
    MdCtx ctx;
    if (!ctx.ctx || EVP_DigestInit_ex(ctx.ctx, md, nullptr) != 1)
        throw EVrelDFeException("CryptCreateHash , erro: $" + Hex8(ERR_get_error()));
    Digerir(ctx.ctx, AStream);
    if (Assina) {
        // A copy of the digest, for a second signature after the token's
        // session was opened anew.
        MdCtx copia;
        if (!copia.ctx || EVP_MD_CTX_copy_ex(copia.ctx, ctx.ctx) != 1)
            throw EVrelDFeException("CryptCreateHash , erro: $" + Hex8(ERR_get_error()));
        // The buffer has the key's size and every byte of the signature is
        // kept (it may legitimately end in zero bytes).
        std::vector<unsigned char> assinatura;
        unsigned int len = 0;
        // Holds chave by reference, so after a reload the second try uses the new key, and the
        // buffer is sized again for it. The floor of 1 keeps the buffer from being empty when the
        // key's size comes back as zero or less.
        const auto assinar = [&](EVP_MD_CTX* digerido) {
            assinatura.assign(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(chave), 1)), 0);
            return EVP_SignFinal(digerido, assinatura.data(), &len, chave) == 1;
        };
        bool assinou = assinar(ctx.ctx);
        std::vector<unsigned long> erros;
        if (!assinou) {
            erros = ErrosOpenSSL();
            // A token that stopped answering its session (pulled out and put
            // back): the session is let go and opened anew, once.
            FContexto->NotarErros(erros);
            // Only a lost session earns a second try; any other failure goes straight to the error
            // below with the codes already gathered.
            if (CertificadoPerdido()) {
                try {
                    chave = ChaveParaAssinar();
                } catch (const EVrelDFeException& e) {
                    throw EVrelDFeException(
                        "CryptSignHash: o token não responde mais à sessão em que o certificado foi carregado "
                        "(retirado ou reiniciado), e ao abri-la de novo: " +
                        std::string(e.what()));
                }
                // Signs from the copied digest, so the stream is not read a second time.
                assinou = assinar(copia.ctx);
                if (!assinou) erros = ErrosOpenSSL();
            }
        }
        if (!assinou) {
            // Errors of the second try are noted as well, so that a session lost again is known to
            // the next call.
            if (FContexto) FContexto->NotarErros(erros);
            throw EVrelDFeException("CryptSignHash , erro: $" + Hex8(erros.empty() ? 0 : erros.front()));
        }
        return std::string(reinterpret_cast<const char*>(assinatura.data()), len);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.ctx, digest, &len) != 1)
        throw EVrelDFeException("CryptGetHashParam , erro: $" + Hex8(ERR_get_error()));
    return std::string(reinterpret_cast<const char*>(digest), len);
}

// Checks raw bytes in Hash against the stream: a signature when Assinado is set, a plain digest
// otherwise. Verifying uses the certificate's public key, so no PIN is asked for on its account.
bool TDFeWinCrypt::ValidarHash(TStream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    const TProvedorDaChamada provedor;
    const EVP_MD* md = DigestDe(Digest, ClassName());
    if (Assinado && !FContexto) CarregarCertificado();
    MdCtx ctx;
    if (!ctx.ctx || EVP_DigestInit_ex(ctx.ctx, md, nullptr) != 1)
        throw EVrelDFeException("CryptCreateHash , erro: $" + Hex8(ERR_get_error()));
    Digerir(ctx.ctx, AStream);
    if (Assinado) {
        EVP_PKEY* publica = X509_get0_pubkey(FContexto->Certificado());
        if (!publica) throw EVrelDFeException("CryptImportPublicKeyInfo , erro: $" + Hex8(ERR_get_error()));
        // The verdict is 1 for a match, 0 for a mismatch and negative for an error; all but 1
        // count as not valid. The queue is emptied afterwards because a mismatch may leave errors
        // that a later call would report as its own.
        const int veredito = EVP_VerifyFinal(ctx.ctx, reinterpret_cast<const unsigned char*>(Hash.data()),
                                             static_cast<unsigned int>(Hash.size()), publica);
        ERR_clear_error();
        return veredito == 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.ctx, digest, &len) != 1)
        throw EVrelDFeException("CryptGetHashParam , erro: $" + Hex8(ERR_get_error()));
    // Equality: a right digest with extra bytes around it does not pass.
    return Hash == std::string_view(reinterpret_cast<const char*>(digest), len);
}

void TDFeWinCrypt::DescarregarCertificado() {
    // The serial and the hardware flag are read before the resets below, which take away the
    // record and the context they come from.
    const std::string serie = FpDadosCertificado->NumeroSerie();
    const bool token = FContexto && FContexto->Hardware;
    // The token is logged out only when nothing else uses it: another
    // certificate of this process, a connection holding its key or a send
    // thread presenting this one (the login counts them).
    const std::weak_ptr<TLoginToken> login = FContexto ? FContexto->Login : nullptr;
    // Drops only this object's reference; a send thread that shares the context keeps it, and with
    // it the token's login.
    FContexto.reset();
    FStore.reset();
    FPFXCache.clear();
    TDFeSSLCryptClass::DescarregarCertificado();
    // An expired login means its last holder is gone, so the PIN no longer counts as accepted.
    // While a send thread still holds the context, the login lives on and the serial stays in the
    // list.
    if (token && !serie.empty() && login.expired()) TListaPIN::Remover(serie);
}

// Lists the store, lets the host's callback pick and loads the choice. A cancelled pick returns an
// empty text with nothing loaded, since the former certificate was unloaded at the start.
std::string TDFeWinCrypt::SelecionarCertificado() {
    DescarregarCertificado();
    if (!FpDFeSSL.OnSelecionarCertificado)
        throw EVrelDFeException("Nenhuma janela de seleção de certificados disponível em: " + ClassName());
    LerCertificadosStore();
    const std::string escolhido = FpDFeSSL.OnSelecionarCertificado(
        "Selecione um Certificado", "Selecione o Certificado que deseja utilizar:", *FpListaCertificados);
    DescarregarCertificado();
    if (escolhido.empty()) return {};
    FpDFeSSL.SetNumeroSerie(escolhido);
    CarregarCertificado();
    // Read back from the loaded record, so it is the serial actually found and not the text the
    // callback gave.
    return FpDadosCertificado->NumeroSerie();
}

// Refills the list from the store. A store opened just for this is closed again, also when listing
// raises; one that was already open stays, since the loaded certificate came with it.
void TDFeWinCrypt::LerCertificadosStore() {
    FpListaCertificados->Clear();
    const bool jaAberta = FStore != nullptr;
    AbrirStore();
    try {
        for (const auto& ctx : FStore->Listar(FpDFeSSL.Senha()))
            PreencherDadosCertificado(*FpListaCertificados->New(), *ctx, false);
    } catch (...) {
        if (!jaAberta) FStore.reset();
        throw;
    }
    if (!jaAberta) FStore.reset();
}

// Loads a certificate without a key, for reading its data or verifying signatures. Whatever was
// loaded before is gone even when the result is false.
bool TDFeWinCrypt::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    // Decoded first: the text may be the record's own, which unloading empties.
    const std::string der = Base64Decode(DadosX509Base64);
    DescarregarCertificado();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 moves the pointer it is given, hence the separate p. Bytes that are no certificate
    // give null, reported as false and not as an exception.
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) {
        ERR_clear_error();
        return false;
    }
    FContexto = std::make_shared<TCertContext>();
    FContexto->DefinirCertificado(cert);
    // Releases the reference d2i_X509 gave; the context goes on with its own.
    X509_free(cert);
    PreencherDadosCertificado(*FpDadosCertificado, *FContexto, false);
    return !FpDadosCertificado->SubjectName().empty();
}

}  // namespace vrel
