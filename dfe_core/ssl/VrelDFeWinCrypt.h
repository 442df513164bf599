// Certificate back-end TDFeWinCrypt (cryWinCrypt): the store-based back-end.
// It loads a certificate from PFX bytes or, by serial number, from the
// certificate store (the store folder and the PKCS#11 tokens, see
// VrelCertStore.h), fills the certificate data record, hands the facade's
// password to a token as its PIN, exports a store certificate with its chain
// as PFX bytes, lists the store for the host's picker, loads public
// certificates, and hashes, signs and verifies with OpenSSL (a token key
// signs on its device).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"

namespace vrel {

// ---- Unit functions ----------------------------------------------------------------------

// The text of a key-provider error code.
std::string ProviderErrorMessage(std::uint32_t codigo);
// Serial number bytes, most significant first, upper-case hexadecimal.
std::string GetSerialNumber(const TCertContext* ctx);
// SHA-1 of the certificate in upper-case hexadecimal.
std::string GetHashSHA1(const TCertContext* ctx);
// The subject (issuer) as an X.500 text: most specific entry first, ", "
// between entries, " + " inside multi-valued ones, a value with a special
// character in double quotes (inner quotes doubled).
std::string GetSubjectName(const TCertContext* ctx);
std::string GetIssuerName(const TCertContext* ctx);
TDateTime GetNotBefore(const TCertContext* ctx);
TDateTime GetNotAfter(const TCertContext* ctx);
// The key is on a token or smart card.
bool IsHardwareCertificate(const TCertContext* ctx);
// The key-storage "Impl Type" says hardware. A property that cannot be read
// says nothing: the key counts as software and the reason goes to aviso.
bool IsCNGHardware(std::uintptr_t chave, const std::function<void(const std::string&)>& aviso = {});
// The CNPJ (other-name 2.16.76.1.3.3) or the CPF (2.16.76.1.3.1, characters
// 9 to 19) of the subject alternative names; empty when none.
std::string CNPJFromAltName(const TCertContext* ctx);
// When longer than one byte and starting with an OCTET STRING tag: the N
// bytes after the two header bytes; otherwise unchanged.
std::string StripOctetStringHeader(const std::string& bytes);
std::string GetDERBase64(const TCertContext* ctx);
// A context of the PFX bytes: the certificate holding the private key and
// the other certificates as its chain. `origem` names the bytes (the file or
// "DadosPFX") when their key derivations are refused.
TCertContextPtr PFXDataToCertContextWinApi(const std::string& dadosPFX, const std::string& senha,
                                           const std::string& origem = "DadosPFX");
// The certificate, its key and its chain as PFX bytes protected by senha.
// A key that cannot leave its device raises EVrelDFeExceptionNoPrivateKey.
std::string ExportCertStoreToPFXData(const TCertContext* ctx, const std::string& senha);
// Status of a PIN hand-over: raises the card's refusal texts, followed by
// erro when it is not empty (what the token said; the code of another
// failure, which raises only with levantar).
void CheckPINResult(TResultadoPIN status, const std::string& erro, bool levantar);

// ---- The back-end ------------------------------------------------------------------------

class TDFeWinCrypt : public TDFeSSLCryptClass {
public:
    explicit TDFeWinCrypt(TDFeSSL& ADFeSSL);
    ~TDFeWinCrypt() override;

    std::string ClassName() const override { return "TDFeWinCrypt"; }

    // The loaded certificate's context (nil when none); a token key not yet
    // opened is opened first with the facade's password as PIN (or the
    // token's login of this process, see TListaPIN).
    const TCertContext* GetCertContextWinApi() override;
    std::shared_ptr<const TCertContext> CertContextCompartilhado() override;
    std::string GetCertPFXData() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInformacoesCertificado() override;
    std::string Versao() override;
    std::string CalcHash(TStream& AStream, TSSLDgst Digest, bool Assina) override;
    bool ValidarHash(TStream& AStream, TSSLDgst Digest, const std::string& Hash, bool Assinado) override;
    void DescarregarCertificado() override;
    std::string SelecionarCertificado() override;
    void LerCertificadosStore() override;
    bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;
    // A token certificate whose module session lost the token.
    bool CertificadoPerdido() const override;
    bool TokenDeixouDeResponder() override;

    // Opens the facade's certificate store when none is open.
    void AbrirStore();
    void PreencherDadosCertificado(TDadosCertificado& dados, const TCertContext& ctx, bool detectarTipo);

    TCertContext* Contexto() const { return FContexto.get(); }

protected:
    // Hands the facade's password to the token as its PIN (once per
    // serial number and process) and opens the token key.
    void EntregarPIN(bool levantar);
    // The private key to sign with: the certificate loaded (anew when its
    // token's session was lost) and a token key opened.
    evp_pkey_st* ChaveParaAssinar();

    // Shared with the facade's send threads, which present it.
    std::shared_ptr<TCertContext> FContexto;
    std::unique_ptr<TCertStore> FStore;
    std::string FPFXCache;
};

}  // namespace vrel
