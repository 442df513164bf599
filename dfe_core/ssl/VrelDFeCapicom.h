// Certificate back-end TDFeCapicom (cryCapicom): the store-based back-end
// with a certificate object of its own, which the CAPICOM signer needs. The
// certificate comes from the PFX file, from PFX bytes or from the store by
// serial number; its data fills the record (thumbprint and DER stay empty,
// the tax number comes from the extensions' formatted text) and it is put
// into an in-memory store named "VrelStore".
#pragma once

#include <string>
#include <vector>

#include "dfe_core/ssl/VrelDFeWinCrypt.h"

namespace vrel {

class TDFeCapicom : public TDFeWinCrypt {
public:
    explicit TDFeCapicom(TDFeSSL& ADFeSSL);
    ~TDFeCapicom() override;

    std::string ClassName() const override { return "TDFeCapicom"; }

    void CarregarCertificadoDeArquivoPFX() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInformacoesCertificado() override;
    void DescarregarCertificado() override;
    std::string SelecionarCertificado() override;

    // The CNPJ (digits) of the other-name 2.16.76.1.3.3 as read from the
    // extensions' formatted text; empty when none.
    std::string CNPJFromExtensions();
    // The extensions of the certificate formatted as multi-line text, one
    // entry per extension (an other-name as "<oid>=<hex bytes>").
    std::vector<std::string> ExtensoesFormatadas() const;

    // The certificate object (nil when none) and the in-memory store.
    const TCertContext* CertificadoCapicom() const { return FCertificado; }
    const std::string& NomeMemoryStore() const { return FNomeMemoryStore; }
    // The DER (base64) of the memory store's certificates, in order.
    const std::vector<std::string>& MemoryStore() const { return FMemoryStore; }

private:
    // Makes the loaded context the certificate object.
    void AdotarContexto();

    const TCertContext* FCertificado = nullptr;  // the parent's context
    std::string FNomeMemoryStore;
    std::vector<std::string> FMemoryStore;
};

}  // namespace vrel
