// Certificate loading with the OpenSSL back-end: any bytes as a PFX (with
// the password "1234") or as a DER certificate load or raise the library's
// error, a load of a PFX never runs key derivations past the bounds of
// their rounds and cost, and a loaded certificate's data can be read.
#pragma once

#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/Quibcode.h"
#include "net/Quibpkcs12.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

// The first byte chooses: even, a PFX; odd, a public certificate.
inline void FuzzPfxLoading(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::string bytes(AsText(data + 1, size - 1));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    const bool pfx = data[0] % 2 == 0;
    const TTrabalhoPKCS12 antes = TrabalhoPKCS12DoProcesso();
    bool carregado = true;
    try {
        if (pfx) {
            ssl.SetDadosPFX(bytes);
            ssl.SetSenha("1234");
            ssl.CarregarCertificado();
        } else {
            carregado = ssl.CarregarCertificadoPublico(Base64Encode(bytes));
        }
    } catch (const Exception&) {
        carregado = false;
    }
    // However the load ended, its derivations stayed within the bounds: the
    // one password form's within them, the MAC's and then the content's it is
    // tried on when the MAC refuses it within them apart.
    const TTrabalhoPKCS12 depois = TrabalhoPKCS12DoProcesso();
    Require(depois.custo - antes.custo <= 2 * kMaxCustoPKCS12 * kCustoPorRodada,
            "a PFX load ran key derivations past the bounds");
    if (!carregado) {
        Require(!ssl.CertificadoLido(), "a refused certificate counts as loaded");
        return;
    }
    // Only a PFX (with its private key) is the company's loaded certificate.
    Require(ssl.CertificadoLido() == pfx, "a PFX loaded does not count as loaded, or a public certificate does");
    // The certificate's own DER loads again as the same certificate.
    const TDadosCertificado dados = ssl.DadosCertificado();
    Require(!dados.DERBase64().empty(), "a loaded certificate without its DER");
    TDFeSSL again;
    again.SetSSLCryptLib(cryOpenSSL);
    bool reloaded = false;
    try {
        reloaded = again.CarregarCertificadoPublico(dados.DERBase64());
    } catch (const Exception&) {
    }
    Require(reloaded, "the DER of a loaded certificate does not load");
    Require(again.DadosCertificado().NumeroSerie() == dados.NumeroSerie() &&
                again.DadosCertificado().SubjectName() == dados.SubjectName() &&
                again.DadosCertificado().DataVenc() == dados.DataVenc(),
            "the DER of a loaded certificate reads as another certificate");
}

}  // namespace vrel::fuzz
