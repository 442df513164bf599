// XML-signature back-end TDFeSSLXmlSignMsXmlCapicom (xsMsXmlCapicom): the
// MSXML back-end signing with the certificate object of the CAPICOM crypt
// back-end (TDFeCapicom), whose in-memory store gives the certificate
// written into KeyInfo.
#pragma once

#include "dfe_core/ssl/VrelDFeXsMsXml.h"

namespace vrel {

class TDFeSSLXmlSignMsXmlCapicom : public TDFeSSLXmlSignMsXml {
public:
    using TDFeSSLXmlSignMsXml::TDFeSSLXmlSignMsXml;
    std::string ClassName() const override { return "TDFeSSLXmlSignMsXmlCapicom"; }

    // Refused unless the facade's crypt back-end is a TDFeCapicom.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& IdAttr = "") override;

protected:
    void VerificarChaveAssinatura() override;
    std::string CertificadoAssinante() override;
};

}  // namespace vrel
