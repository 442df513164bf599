// Certificate and hashing back-end over the run-time OpenSSL binding
// (cryOpenSSL): reads the company certificate from PFX bytes, fills the
// certificate data record, loads public certificates, and hashes, signs and
// verifies streams with OpenSSL digests. Windows certificate stores are not
// reachable from here: loading by serial number, the picker and the store
// listing keep the base class's refusals.
//
// The X.509 reading functions of the unit are declared below; they take
// OpenSSL objects of the binding (dfe_core/bindings/OpenSSLExt.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"

namespace vrel {

struct X509Cert;
struct X509Name;
struct EvpPkey;
struct Bio;
struct Asn1String;

// ---- X.509 reading -------------------------------------------------------------------

// The serial number's content bytes in upper-case hexadecimal.
std::string X509SerialNumber(X509Cert* cert);
// The SHA-1 of the certificate in upper-case hexadecimal.
std::string X509ThumbPrint(X509Cert* cert);
// X509NameText of the subject (issuer); empty when there is none.
std::string X509SubjectName(X509Cert* cert);
std::string X509IssuerName(X509Cert* cert);
// The name with ", " between entries and " + " inside multi-valued ones.
// OpenSSL writes characters below 256 as single bytes; they are read as code
// page 1252, so the text is UTF-8.
std::string X509NameText(X509Name* name);
// The validity start (end) as a local date-time, converted with the zone
// rules in force at that instant; 0 when missing or unreadable.
TDateTime X509NotBefore(X509Cert* cert);
TDateTime X509NotAfter(X509Cert* cert);
// An ASN.1 UTCTime or GeneralizedTime as a local date-time (UTCTime years
// 50-99 are 19xx, 00-49 20xx); 0 when unreadable.
TDateTime Asn1TimeToLocalDateTime(const Asn1String* time);
// The DER bytes of the certificate in base64.
std::string X509DERBase64(X509Cert* cert);
// The holder's CNPJ (other-name 2.16.76.1.3.3) or, failing that, the CPF of
// a personal certificate (other-name 2.16.76.1.3.1, characters 9 to 19).
std::string X509CNPJ(X509Cert* cert);
// The value after the first occurrence of marker in the certificate's
// extensions: a length byte, then that many bytes; an OCTET STRING header in
// front of the value is stripped. Empty when no extension holds the marker.
std::string X509FindExtensionValue(X509Cert* cert, std::string_view marker);
// Everything readable from the BIO.
std::string BioReadAll(Bio* bio);

// ---- The back-end ----------------------------------------------------------------------

class TDFeOpenSSL : public TDFeSSLCryptClass {
public:
    explicit TDFeOpenSSL(TDFeSSL& ADFeSSL);
    ~TDFeOpenSSL() override;

    std::string ClassName() const override { return "TDFeOpenSSL"; }

    // The context of the loaded PFX: its certificate, key and chain as the
    // load read them (the PFX is not read again), made when first asked for
    // and kept until the certificate is unloaded; nil when no certificate
    // with its key is loaded.
    const TCertContext* GetCertContextWinApi() override;
    std::shared_ptr<const TCertContext> CertContextCompartilhado() override;
    void CarregarCertificadoDeDadosPFX() override;
    void Clear() override;
    // OpenSSLVersion when the library loads, else its error text.
    std::string Versao() override;
    std::string CalcHash(TStream& AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(TStream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;

    // The library's full version text (computes the old-version flag).
    std::string OpenSSLVersion();
    // True for a library older than 1.1.0.
    bool OpenSSLOldVersion();

    // Reads PFX bytes with the facade's password; true when a certificate came
    // out (the data record is then filled).
    bool LerPFX(const std::string& DadosPFX);
    // Fills the data record from the certificate.
    void PreencherDadosCertificado(X509Cert* cert);

    bool TemChavePrivada() const { return FPrivKey != nullptr; }

private:
    void LiberarChavePrivada();
    void LiberarCertificado();
    // Digests the whole stream from position 0 and finishes with finish.
    template <class Finish>
    auto Digerir(TStream& AStream, TSSLDgst Digest, Finish finish);

    // Shared with the facade's send threads, which present it.
    std::shared_ptr<TCertContext> FCertContext;
    EvpPkey* FPrivKey = nullptr;
    X509Cert* FCert = nullptr;
    // The other certificates of the PFX (its chain), owned.
    std::vector<X509Cert*> FCadeia;
    std::string FVersion;  // cache, empty until computed
    bool FOldVersion = false;
};

}  // namespace vrel
