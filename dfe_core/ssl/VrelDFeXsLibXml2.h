// XML-signature back-end over the run-time libxml2 binding (xsLibXml2): an
// enveloped XML-DSig signature (Canonical XML 1.0, RSA with SHA-1, SHA-256 or
// SHA-512) computed through the facade's crypt back-end, verification with
// the certificate carried in the signature, and validation against XSD files.
//
// libxml2's behaviour is chosen per call (parser and save options), never
// through its thread-wide defaults: external entities and DTDs are never
// loaded, and empty elements are written as start and end tags.
#pragma once

#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlSchema;

namespace vrel {

// ---- Document helpers of the signer -------------------------------------------------------

// The head of the reason when libxml2 could not read the text at all (not
// well-formed, or beyond its limits for a text, comment or name); the
// LibXml2ErrorText detail follows it.
inline constexpr const char* kLibXml2ParseFailure = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

// The text after the first ":" of an element name (the whole name without one).
std::string LocalElementName(const std::string& name);
// text + " --> " + code + " - " + message of libxml2's last error on this
// thread; the text alone when there is none.
std::string LibXml2ErrorText(const std::string& text);
// An element of that name, and of that namespace when one is given.
bool NodeMatches(const _xmlNode* node, const std::string& name, const std::string& namespaceURI);
// start when it is nil, the name is blank or start matches; else the first
// match below start in document order; nil when none.
_xmlNode* FindElement(_xmlNode* start, const std::string& name, const std::string& namespaceURI);
// The document's existing Signature element in the XML-DSig namespace: after
// the element named infElement among its parent's children, else after the
// root's content; nil when none.
_xmlNode* FindSignatureNode(_xmlDoc* doc, const std::string& infElement);
// Canonical XML 1.0 (no comments) of the whole document (node nil or the
// root), or of the document subset under node, with the namespaces and xml:
// attributes in scope where it stands (what a same-document reference to it
// digests), made on a copy of node and of its ancestors' start tags.
std::string CanonicalNodeText(_xmlDoc* doc, _xmlNode* node);
// Canonical XML 1.0 of the first element whose local name is infElement's
// (the whole document for an empty name or the root): the document subset
// under it with the namespaces in scope where it stands, which is what a
// same-document reference to it digests.
std::string CanonicalElementText(_xmlDoc* doc, const std::string& infElement);
// Appends the signature template as the last child of docElement (the root
// when empty) and returns the new Signature element.
_xmlNode* AppendSignatureElement(_xmlDoc* doc, const std::string& signatureTemplate,
                                 const std::string& docElement);

// The document without the text nodes made only of blanks (space, tab, CR,
// LF) inside an element that has element children: the indentation a
// pretty-printer puts between elements. Every other text, a leaf's blank
// text included, stays as it was. Empty when the text is not a well-formed
// document; raises when libxml2 cannot be loaded.
std::string SemBrancosEntreElementos(const std::string& ConteudoXML);

// ---- The back-end -----------------------------------------------------------------------

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignLibXml2(TDFeSSL& ADFeSSL);
    ~TDFeSSLXmlSignLibXml2() override;

    std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

    // Signs the element whose IdAttr names the reference, placing the
    // signature as the last child of docElement. Line breaks are removed
    // before signing, so the signed bytes are the returned ones; an existing
    // signature is replaced.
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& IdAttr = "") override;
    // Validation against an XSD file; a schema file is compiled once per
    // process (TSchemasCompilados) and reused while it is unchanged. The text this object signed last, given
    // back byte for byte, is validated on the tree it was signed on instead
    // of being parsed again.
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) override;
    // Checks the one Signature beside infElement (the first element of that
    // name in the facade's namespace, the NF-e one when none is set): its
    // Reference must name that element's Id exactly (or be empty: the whole
    // document) and is digested with its own DigestMethod; its SignedInfo is
    // checked with its SignatureMethod against the certificate of the same
    // Signature. A second Signature or SignedInfo, a repeated Id or an
    // algorithm outside Canonical XML 1.0 and RSA with SHA-1/256/512 is
    // refused. Integrity and the signer's identity (DadosAssinante), no
    // chain check. The facade's certificate is unloaded afterwards.
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                             const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                             const std::string& IdSignature = "", const std::string& IdAttr = "") override;

    // Whether a text in the form libxml2 writes is signed on its own bytes
    // (canonical form and result taken from the text) rather than from the
    // tree; both give the same bytes. On by default; off for comparisons.
    void SetAssinarPeloTexto(bool valor) { FAssinarPeloTexto = valor; }

    // Sets the name "Signature" and the XML-DSig namespace, whatever they held.
    virtual void NormalizeSignatureNode(std::string& Name, std::string& NamespaceURI);

protected:
    // The signer's certificate (DER in base64) written into KeyInfo: the
    // facade's certificate record's, else the loaded store certificate's.
    virtual std::string CertificadoAssinante();
    // The MsgErro of a text that is not a well-formed document, built from
    // libxml2's last error. comDetalhes: the caller reports where it failed
    // (validation) rather than only that it failed (signature check).
    virtual std::string TextoXmlNaoCarregado(bool comDetalhes);

private:
    // Loads libxml2 once per object; raises when it cannot be loaded.
    void InitLibXml2();

    struct LiberarDocumento {
        void operator()(_xmlDoc* doc) const;
    };
    // The tree of the last signature and the text returned for it; kept
    // only when that text is the tree's exact serialisation (no line break
    // removed from the content).
    struct DocumentoAssinado {
        std::string Texto;
        std::unique_ptr<_xmlDoc, LiberarDocumento> Doc;
    };

    bool FLibXml2Inicializada = false;
    bool FAssinarPeloTexto = true;
    DocumentoAssinado FUltimoAssinado;
};

}  // namespace vrel
