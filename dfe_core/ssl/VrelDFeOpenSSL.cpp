// Certificate and hashing back-end over the run-time OpenSSL binding.
#include "dfe_core/ssl/VrelDFeOpenSSL.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dfe_core/bindings/OpenSSLExt.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_model/VrelDFeException.h"
#include "net/Quibpkcs12.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace ox = OpenSSLExt;

namespace {

constexpr unsigned long kNameFlags = 0x20000;  // ", " between entries, " + " inside
// Bytes taken from the stream per read in Digerir; the digest does not depend on it.
constexpr std::size_t kBlockSize = 32768;
constexpr const char* kLibraryError = "Erro ao carregar bibliotecas do OpenSSL";

// The name under which the library looks the digest up; a value outside the enumeration falls back
// to SHA-1.
const char* DigestName(TSSLDgst digest) {
    switch (digest) {
        case dgstMD2: return "md2";
        case dgstMD4: return "md4";
        case dgstMD5: return "md5";
        case dgstRMD160: return "rmd160";
        case dgstSHA: return "sha";
        case dgstSHA1: return "sha1";
        case dgstSHA256: return "sha256";
        case dgstSHA512: return "sha512";
    }
    return "sha1";
}

// What a PFX that opened lacks for a certificate to be loaded from it: the
// key, a certificate, or the certificate of its key among the others.
std::string FaltaNoPFX(const std::string& origem, bool temChave, bool temCertificados) {
    // The tests run from the emptiest file to the fullest, so the last text is left for a file
    // that has both a key and certificates, none of them the key's own.
    if (!temChave && !temCertificados) return origem + ": o PFX não contém certificado nem chave privada";
    if (!temChave) return origem + ": o PFX não contém a chave privada do certificado";
    if (!temCertificados) return origem + ": o PFX contém só a chave privada, sem o certificado dela";
    return origem + ": o PFX contém uma chave privada, mas nenhum dos seus certificados é o dessa chave";
}

// Copies the content bytes, without tag or length; a missing or empty value gives an empty string,
// which the readers below pass on as "nothing there".
std::string Asn1Bytes(const Asn1String* value) {
    const unsigned char* data = ox::Asn1StringData(value);
    const int length = ox::Asn1StringLength(value);
    if (!data || length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// A memory BIO released on scope exit.
struct MemBio {
    // The BIO belongs to this object alone. Copying is disabled because two owners would free it
    // twice.
    Bio* bio = ox::BIO_new(ox::BIO_s_mem());
    MemBio() = default;
    MemBio(const MemBio&) = delete;
    MemBio& operator=(const MemBio&) = delete;
    ~MemBio() { ox::BIO_free_all(bio); }
};

// A digest context: the library's own from 1.1 on; before 1.1 the library
// has no constructor for it, and a zeroed block of the old structure's size
// serves (EVP_DigestInit initialises it).
class DigestContext {
public:
    // owned_ stays null for the inline block, so the destructor never hands the address of a
    // member to the library's free function.
    explicit DigestContext(bool oldLibrary) {
        if (oldLibrary)
            ctx_ = reinterpret_cast<EvpMdCtx*>(inline_);
        else
            ctx_ = owned_ = ox::EVP_MD_CTX_new();
    }
    // ctx_ may point into this object's own inline_, so a copy would keep using the block of the
    // original.
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    ~DigestContext() { ox::EVP_MD_CTX_free(owned_); }
    EvpMdCtx* get() const { return ctx_; }

private:
    // Aligned to 16 because the old library treats these raw bytes as its own structure.
    alignas(16) unsigned char inline_[128] = {};
    EvpMdCtx* ctx_ = nullptr;
    EvpMdCtx* owned_ = nullptr;
};

}  // namespace

// ---- X.509 reading -------------------------------------------------------------------

std::string BioReadAll(Bio* bio) {
    std::string result;
    char block[1024];
    for (;;) {
        // Reading consumes the BIO, and zero or a negative count ends the loop. 2500 bytes come as
        // 1024, 1024 and 452, and the fourth read finds nothing.
        const int n = ox::BIO_read(bio, block, sizeof block);
        if (n <= 0) break;
        result.append(block, static_cast<std::size_t>(n));
    }
    return result;
}

// Two digits per content byte, so leading zeros inside a byte stay: 0A 1F becomes "0A1F".
std::string X509SerialNumber(X509Cert* cert) { return BytesToUpperHex(Asn1Bytes(ox::X509_get_serialNumber(cert))); }

std::string X509ThumbPrint(X509Cert* cert) {
    // Room for the longest digest OpenSSL produces; SHA-1 fills 20 bytes, which become 40
    // characters. When the digest fails the thumbprint is empty.
    unsigned char digest[64];
    unsigned int length = 0;
    if (ox::X509_digest(cert, ox::EVP_get_digestbyname("sha1"), digest, &length) <= 0) return {};
    return BytesToUpperHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string X509NameText(X509Name* name) {
    if (!name) return {};
    MemBio mem;
    ox::X509_NAME_print_ex(mem.bio, name, 0, kNameFlags);
    return Cp1252ToUtf8(BioReadAll(mem.bio));
}

std::string X509SubjectName(X509Cert* cert) { return X509NameText(ox::X509_get_subject_name(cert)); }

std::string X509IssuerName(X509Cert* cert) { return X509NameText(ox::X509_get_issuer_name(cert)); }

// Keeps only the digits, completes the year and reads the result as UTC. "260315143000Z" becomes
// 20260315143000, that is 14:30 UTC; with an offset of -180 minutes, -180/1440 = -0.125 of a day
// is added and the result is 11:30 local time.
TDateTime Asn1TimeToLocalDateTime(const Asn1String* time) {
    std::string digits;
    for (char c : Asn1Bytes(time))
        if (c >= '0' && c <= '9') digits += c;
    if (ox::Asn1StringType(time) == ox::V_ASN1_UTCTIME_TYPE) {
        if (digits.size() < 2) return 0;
        // RFC 5280: two-digit years 50-99 are 19xx, 00-49 are 20xx.
        digits.insert(0, digits.compare(0, 2, "50") >= 0 ? "19" : "20");
    }
    // Fourteen digits are year to second. The check keeps substr and stoi below from throwing on a
    // short text, such as a UTCTime without seconds (10 digits, 12 with the century).
    if (digits.size() < 14) return 0;
    auto number = [&](std::size_t at, std::size_t count) { return std::stoi(digits.substr(at, count)); };
    TDateTime utc = 0;
    if (!TryEncodeDateTime(number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2), number(12, 2), 0,
                           utc))
        return 0;
    // A TDateTime counts days, hence minutes over 1440. The offset is asked for the instant itself
    // and not for today, so a date in another daylight-saving period converts correctly.
    return utc + UtcOffsetMinutesAtUtc(utc) / 1440.0;
}

TDateTime X509NotBefore(X509Cert* cert) { return Asn1TimeToLocalDateTime(ox::X509_get0_notBefore(cert)); }

TDateTime X509NotAfter(X509Cert* cert) { return Asn1TimeToLocalDateTime(ox::X509_get0_notAfter(cert)); }

std::string X509DERBase64(X509Cert* cert) {
    MemBio mem;
    ox::i2d_X509_bio(mem.bio, cert);
    return Base64Encode(BioReadAll(mem.bio));
}

std::string X509FindExtensionValue(X509Cert* cert, std::string_view marker) {
    // The loop needs no count: X509_get_ext answers null past the last extension, which ends the
    // search with an empty result.
    for (int i = 0;; ++i) {
        X509Extension* ext = ox::X509_get_ext(cert, i);
        if (!ext) return {};
        const std::string data = Asn1Bytes(ox::X509_EXTENSION_get_data(ext));
        const auto at = data.find(marker);
        if (at == std::string::npos) continue;
        std::size_t pos = at + marker.size();
        // A marker at the very end of the data has no length byte after it; the search stops here
        // and does not go on to later extensions.
        if (pos >= data.size()) return {};
        // One byte is read as the length, so a value has at most 255 bytes. The cast keeps lengths
        // from 128 up from turning negative.
        const std::size_t length = static_cast<unsigned char>(data[pos]);
        std::string value = data.substr(pos + 1, length);  // cut at the end of the data
        // An OCTET STRING header is tag 04 and a length byte. With length 16 and the bytes 04 0E
        // followed by 14 characters, inner is 14 and just those characters remain.
        if (value.size() > 1 && value[0] == '\x04') {
            const std::size_t inner = static_cast<unsigned char>(value[1]);
            value = value.substr(2, inner);
        }
        return value;
    }
}

std::string X509CNPJ(X509Cert* cert) {
    // The marker is the last three arcs of the other-name identifier and the tag byte that follows
    // them. The explicit length 4 fixes its size independently of any terminator. A company number
    // wins over a personal one.
    const std::string company = Trim(X509FindExtensionValue(cert, std::string_view("\x01\x03\x03\xA0", 4)));
    if (!company.empty()) return company.substr(0, 14);
    const std::string person = Trim(X509FindExtensionValue(cert, std::string_view("\x01\x03\x01\xA0", 4)));
    // The first eight characters are skipped and the next eleven taken. The size test covers an
    // empty or short value, for which substr could throw.
    return person.size() > 8 ? person.substr(8, 11) : std::string();
}

// ---- The back-end ----------------------------------------------------------------------

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) { Clear(); }

// The key, the certificate and the chain are raw library objects, so they are released by hand;
// FCertContext lets go of its own share.
TDFeOpenSSL::~TDFeOpenSSL() {
    LiberarChavePrivada();
    LiberarCertificado();
}

const TCertContext* TDFeOpenSSL::GetCertContextWinApi() {
    // A certificate loaded by CarregarCertificadoPublico has no key, so it gives no context
    // either.
    if (!FPrivKey) return nullptr;
    if (FCertContext) return FCertContext.get();
    // The same function at the same address on both sides means one loaded copy of the library.
    // Only then are the pointer casts below valid, since another copy may lay its objects out
    // differently.
    if (ox::OpenSSLInterfaceCryptoFunction("X509_free") == FuncaoOpenSSLLigada("X509_free")) {
        // The binding's library is the one the context's users link: the
        // objects the load read serve as they are.
        auto contexto = std::make_shared<TCertContext>();
        contexto->DefinirCertificado(reinterpret_cast<x509_st*>(FCert));
        contexto->DefinirChave(reinterpret_cast<evp_pkey_st*>(FPrivKey));
        for (X509Cert* c : FCadeia) contexto->AdicionarCadeia(reinterpret_cast<x509_st*>(c));
        contexto->Origem = TOrigemCertificado::Memoria;
        FCertContext = std::move(contexto);
    } else {
        // Objects of another library cannot cross over: the linked one
        // reads the same bytes.
        FCertContext = PFXDataToCertContextWinApi(GetCertPFXData(), FpDFeSSL.Senha(), OrigemPFX());
    }
    return FCertContext.get();
}

// Calls the getter first so that the context exists, then returns a counted reference: a holder
// keeps the context alive after this object has reset its own.
std::shared_ptr<const TCertContext> TDFeOpenSSL::CertContextCompartilhado() {
    return GetCertContextWinApi() ? FCertContext : nullptr;
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
    if (!ox::LoadOpenSSLInterface()) throw EVrelDFeException(kLibraryError);
    // LerPFX answers false only for bytes that are no PFX or for a wrong password; its other
    // failures raise their own text and do not reach this message.
    if (!LerPFX(FpDFeSSL.DadosPFX()))
        throw EVrelDFeException("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n" +
                                ox::LastOpenSSLErrorText());
}

// The constructor calls this too. Emptying the version text makes OpenSSLOldVersion compute text
// and flag again on its next call.
void TDFeOpenSSL::Clear() {
    TDFeSSLCryptClass::Clear();
    FVersion.clear();
    FOldVersion = false;
}

std::string TDFeOpenSSL::OpenSSLVersion() {
    // Called for its effect of filling FVersion and FOldVersion; the answer is not needed here.
    OpenSSLOldVersion();
    return ox::OpenSSL_version(OPENSSL_VERSION_TYPE_TEXT);
}

// An empty FVersion means "not computed yet". "1.0.2" compares below "1.1.0" and sets the flag;
// "1.1.0" itself does not.
bool TDFeOpenSSL::OpenSSLOldVersion() {
    if (FVersion.empty()) {
        FVersion = ox::OpenSSLVersionText();
        FOldVersion = CompareVersionText(FVersion, "1.1.0", '.') < 0;
    }
    return FOldVersion;
}

std::string TDFeOpenSSL::Versao() {
    // A library that cannot be loaded is reported in the returned text, without an exception.
    if (!ox::LoadOpenSSLInterface()) return kLibraryError;
    return OpenSSLVersion();
}

// Replaces whatever was loaded. The old context, certificate, chain and key go first, because the
// pointers are about to be overwritten and nothing else would release them.
bool TDFeOpenSSL::LerPFX(const std::string& DadosPFX) {
    FCertContext.reset();
    LiberarCertificado();
    LiberarChavePrivada();
    // Its key derivations are bounded before the library spends its time on
    // them, and each runs once; a file without a MAC and an older library's
    // password form open. The chain is kept for the certificate context.
    OsslStack* cadeia = nullptr;
    const std::string origem = OrigemPFX();
    const TAberturaPKCS12 abertura = AbrirPKCS12(&ox::OpenSSLInterfaceCryptoFunction, DadosPFX, origem,
                                                 {FpDFeSSL.Senha()}, &FPrivKey, &FCert, &cadeia);
    // Done before the result is looked at, so the chain already sits in a member that the release
    // functions cover when a case below raises.
    FCadeia = TomarCadeiaPKCS12(&ox::OpenSSLInterfaceCryptoFunction, cadeia);
    switch (abertura.resultado) {
        case TResultadoPKCS12::Aberto: break;
        // Not a PFX, or a wrong password: the caller's "Provavelmente a senha
        // está errada".
        case TResultadoPKCS12::NaoEPKCS12:
        case TResultadoPKCS12::SenhaErrada: return false;
        case TResultadoPKCS12::Recusado:
        // Here the reader's own message says what is wrong, so no hint about the password is
        // added.
        case TResultadoPKCS12::Danificado: throw EVrelDFeException(abertura.mensagem);
        case TResultadoPKCS12::Falhou:
            throw EVrelDFeException("Erro ao ler informações do Certificado.\r\n" + origem +
                                    ": a senha confere com o código de integridade (MAC), mas o conteúdo não pôde ser "
                                    "decifrado com ela\r\n" +
                                    ox::LastOpenSSLErrorText());
    }
    // An opened file can still leave the certificate null, for example when it holds a key and
    // certificates that do not match it.
    if (!FCert) {
        // The password opened it, but it does not hold a certificate with
        // its key.
        const std::string falta = FaltaNoPFX(origem, FPrivKey != nullptr, !FCadeia.empty());
        LiberarChavePrivada();
        LiberarCertificado();
        throw EVrelDFeException("Erro ao ler informações do Certificado.\r\n" + falta);
    }
    PreencherDadosCertificado(FCert);
    return true;
}

// Rewrites the whole record from one certificate, for both the PFX and the public certificate
// path.
void TDFeOpenSSL::PreencherDadosCertificado(X509Cert* cert) {
    TDadosCertificado& dados = *FpDadosCertificado;
    dados.Clear();
    dados.SetNumeroSerie(X509SerialNumber(cert));
    dados.SetThumbPrint(X509ThumbPrint(cert));
    dados.SetSubjectName(X509SubjectName(cert));
    // The extension is consulted only when the record has no CNPJ after the subject name was set,
    // so this test must stay after SetSubjectName.
    if (dados.CNPJ().empty()) dados.SetCNPJ(X509CNPJ(cert));
    dados.SetDataVenc(X509NotAfter(cert));
    dados.SetDataInicioValidade(X509NotBefore(cert));
    dados.SetIssuerName(X509IssuerName(cert));
    dados.SetDERBase64(X509DERBase64(cert));
    // Both loading paths of this class mark the certificate tpcA1; the facade's Enviar opens the
    // key ahead of a send only for tpcA3.
    dados.SetTipo(tpcA1);
}

// Unloads first, so a text that does not decode to a certificate leaves none loaded. Only FCert is
// set: such a certificate can verify signatures but has no key to sign with.
bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
    DescarregarCertificado();
    const std::string der = Base64Decode(DadosX509Base64);
    MemBio mem;
    ox::BIO_write(mem.bio, der.data(), static_cast<int>(der.size()));
    FCert = ox::d2i_X509_bio(mem.bio, nullptr);
    if (!FCert) return false;
    PreencherDadosCertificado(FCert);
    return true;
}

// The common part of CalcHash and ValidarHash: finish receives the context after the last block
// and decides what comes out. The return type is deduced from it, so this definition must stay
// above both callers.
template <class Finish>
auto TDFeOpenSSL::Digerir(TStream& AStream, TSSLDgst Digest, Finish finish) {
    const char* name = DigestName(Digest);
    // The caller's position is not kept: digesting starts at 0 and leaves the stream where the
    // last read ended.
    AStream.SetPosition(0);
    std::vector<unsigned char> buffer(kBlockSize);
    const EvpMd* md = ox::EVP_get_digestbyname(name);
    if (!md)
        throw EVrelDFeException(std::string("Erro ao carregar Digest: ") + name + "\r\n" + ox::LastOpenSSLErrorText());
    DigestContext ctx(OpenSSLOldVersion());
    ox::EVP_DigestInit(ctx.get(), md);
    const std::int64_t size = AStream.Size();
    std::int64_t read = 0;
    while (read < size) {
        const std::int64_t n = AStream.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        // Ends the loop when the stream gives less than its Size announced; without it, read would
        // never reach size.
        if (n <= 0) break;
        ox::EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
        read += n;
    }
    return finish(ctx.get());
}

// Returns raw bytes, the digest or its signature. EVP_SignFinal continues from an ordinary digest
// context, which is why Digerir serves both.
std::string TDFeOpenSSL::CalcHash(TStream& AStream, TSSLDgst Digest, bool Assina) {
    // Signing needs the key, so it loads the configured certificate when there is none; a plain
    // digest needs no certificate.
    if (Assina && !FPrivKey) CarregarCertificado();
    return Digerir(AStream, Digest, [&](EvpMdCtx* ctx) {
        unsigned int length = 0;
        if (Assina) {
            // The signature is as long as the key's modulus: size it from the key.
            std::vector<unsigned char> signature(static_cast<std::size_t>(std::max(ox::EVP_PKEY_size(FPrivKey), 1)));
            if (ox::EVP_SignFinal(ctx, signature.data(), &length, FPrivKey) != 1)
                throw EVrelDFeException("Erro ao assinar: " + ox::LastOpenSSLErrorText());
            return std::string(reinterpret_cast<const char*>(signature.data()), length);
        }
        unsigned char digest[64];
        if (ox::EVP_DigestFinal(ctx, digest, &length) != 1)
            throw EVrelDFeException("Erro ao calcular Digest: " + ox::LastOpenSSLErrorText());
        return std::string(reinterpret_cast<const char*>(digest), length);
    });
}

// Hash is compared as raw bytes, as CalcHash returns them. A mismatch or a failed verification
// gives false.
bool TDFeOpenSSL::ValidarHash(TStream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) {
    if (Assinado && !FCert) CarregarCertificado();
    return Digerir(AStream, Digest, [&](EvpMdCtx* ctx) {
        if (Assinado) {
            // X509_get_pubkey hands out a reference of its own, released right after the check
            // whatever the verdict.
            EvpPkey* publicKey = ox::X509_get_pubkey(FCert);
            const int verdict = ox::EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char*>(Hash.data()),
                                                    static_cast<unsigned int>(Hash.size()), publicKey);
            ox::EVP_PKEY_free(publicKey);
            // OpenSSL answers 1 for a match, 0 for a mismatch and a negative number for an error;
            // a plain truth test would take the error for a match.
            return verdict == 1;
        }
        unsigned char digest[64];
        unsigned int length = 0;
        if (ox::EVP_DigestFinal(ctx, digest, &length) != 1) return false;
        // A digest check is equality: extra bytes around a right digest do not pass.
        return Hash == std::string_view(reinterpret_cast<const char*>(digest), length);
    });
}

// Setting the pointer to null lets the unload, the reload and the destructor call this in turn
// without freeing twice.
void TDFeOpenSSL::LiberarChavePrivada() {
    if (FPrivKey) ox::EVP_PKEY_free(FPrivKey);
    FPrivKey = nullptr;
}

// The chain is released with the certificate, since FCadeia owns each of its entries.
void TDFeOpenSSL::LiberarCertificado() {
    if (FCert) ox::X509_free(FCert);
    FCert = nullptr;
    for (X509Cert* c : FCadeia) ox::X509_free(c);
    FCadeia.clear();
}

void TDFeOpenSSL::DescarregarCertificado() {
    // Drops only this object's share; a send that still holds the context from
    // CertContextCompartilhado keeps it.
    FCertContext.reset();
    LiberarChavePrivada();
    LiberarCertificado();
    TDFeSSLCryptClass::DescarregarCertificado();
}

}  // namespace vrel
