// XML-signature back-end TDFeSSLXmlSignMsXml (xsMsXml): signs with the key of
// the certificate the facade's crypt back-end holds (a store, PFX or token
// key), validates against XSD files and verifies enveloped signatures. The
// work is done by the libxml2 signer, so a document signed here is the same,
// byte for byte, as one signed by TDFeSSLXmlSignLibXml2 with the same key.
#pragma once

#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

namespace vrel {

// The argument defaults of these back-ends: an empty SignatureNode becomes
// ".//ds:Signature"; the XML-DSig prefix declaration is put in front of a
// SelectionNamespaces that does not begin with it (and is the whole value of
// an empty one).
void ApplySignatureDefaults(std::string& SignatureNode, std::string& SelectionNamespaces);

class TDFeSSLXmlSignMsXml : public TDFeSSLXmlSignLibXml2 {
public:
    using TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2;
    std::string ClassName() const override { return "TDFeSSLXmlSignMsXml"; }

    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& IdAttr = "") override;
    // A signature without its certificate is refused with
    // "Erro ao ler <X509Data> da Assinatura"; otherwise the libxml2 check.
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                             const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                             const std::string& IdSignature = "", const std::string& IdAttr = "") override;

protected:
    // "Não foi possível carregar o arquivo."; with the details, followed by
    // CR LF and "Err: <code>, Lin: <line>, Pos: <column> - <reason>" from
    // libxml2's error.
    std::string TextoXmlNaoCarregado(bool comDetalhes) override;
    // Makes sure the crypt back-end has a key to sign with; raises the
    // key's own failure when it has not.
    virtual void VerificarChaveAssinatura();
};

}  // namespace vrel
