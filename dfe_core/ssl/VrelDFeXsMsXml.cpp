// The MSXML signing back-ends, carried out by the libxml2 signer.
#include "dfe_core/ssl/VrelDFeXsMsXml.h"

#include "dfe_core/bindings/VrelLibXml2.h"

#include "dfe_core/ssl/VrelDFeCapicom.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "dfe_core/ssl/VrelDFeXsMsXmlCapicom.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {

namespace {
// ApplySignatureDefaults compares this text byte for byte, so the same declaration written with
// single quotes or other spacing counts as absent.
constexpr const char* kDeclaracaoDs = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
}

// Both arguments are changed in place. A second call changes nothing, because the node is then
// filled and the namespaces already begin with the declaration.
void ApplySignatureDefaults(std::string& SignatureNode, std::string& SelectionNamespaces) {
    if (SignatureNode.empty()) SignatureNode = ".//ds:Signature";
    const std::string declaracao = kDeclaracaoDs;  // 45 characters
    // Only the first 45 characters are compared, and a shorter value simply compares unequal. For
    // example, xmlns:a="urn:x" becomes the declaration, one blank and then xmlns:a="urn:x".
    if (SelectionNamespaces.empty())
        SelectionNamespaces = declaracao;
    else if (SelectionNamespaces.compare(0, declaracao.size(), declaracao) != 0)
        SelectionNamespaces = declaracao + " " + SelectionNamespaces;
}

// ---- TDFeSSLXmlSignMsXml ---------------------------------------------------------------

std::string TDFeSSLXmlSignMsXml::TextoXmlNaoCarregado(bool comDetalhes) {
    std::string texto = "Não foi possível carregar o arquivo.";
    if (!comDetalhes) return texto;
    // libxml2 keeps only the latest error of the thread, so this must run before another libxml2
    // call can replace the load failure.
    const xmlError* erro = VrelLibXml2::xmlGetLastError();
    // libxml2 records nothing for an empty text: that is the only failure
    // without an error of its own.
    int codigo = XML_ERR_DOCUMENT_EMPTY, linha = 1, coluna = 1;
    std::string motivo = "Document is empty";
    // Code 0 is libxml2's "no error". The defaults then stand and the details read "Err: 4, Lin:
    // 1, Pos: 1 - Document is empty".
    if (erro && erro->code != 0) {
        codigo = erro->code;
        linha = erro->line;
        coluna = erro->int2;  // the column of a parser error
        // libxml2 ends its messages with a line feed, which is trimmed below so that the reason
        // closes the text without a break.
        if (erro->message) motivo = erro->message;
        while (!motivo.empty() && (motivo.back() == '\n' || motivo.back() == '\r')) motivo.pop_back();
    }
    return texto + "\r\nErr: " + std::to_string(codigo) + ", Lin: " + std::to_string(linha) +
           ", Pos: " + std::to_string(coluna) + " - " + motivo;
}

void TDFeSSLXmlSignMsXml::VerificarChaveAssinatura() {
    // Only the store-based back-ends hold a certificate context; the others
    // sign through their own CalcHash and report their own failures.
    auto* winCrypt = dynamic_cast<TDFeWinCrypt*>(FpDFeSSL.SSLCryptClass());
    if (!winCrypt) return;
    const TCertContext* ctx = winCrypt->Contexto();
    // A context marked Hardware passes even when Chave() is null; a context with neither is
    // refused here, before any signing starts.
    if (!ctx || (!ctx->Chave() && !ctx->Hardware))
        throw EVrelDFeException("Falha ao obter a Chave Privada do Certificado para Assinatura.");
}

std::string TDFeSSLXmlSignMsXml::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                         const std::string& infElement, const std::string& SignatureNode,
                                         const std::string& SelectionNamespaces, const std::string& IdSignature,
                                         const std::string& IdAttr) {
    // The certificate is loaded first because VerificarChaveAssinatura inspects what the crypt
    // back-end holds at that moment.
    FpDFeSSL.CarregarCertificadoSeNecessario();
    // Copies are needed because the parameters are const and ApplySignatureDefaults edits its
    // arguments.
    std::string node = SignatureNode;
    std::string namespaces = SelectionNamespaces;
    ApplySignatureDefaults(node, namespaces);
    VerificarChaveAssinatura();
    // The qualified name bypasses virtual dispatch; an unqualified call would enter this override
    // again without end.
    return TDFeSSLXmlSignLibXml2::Assinar(ConteudoXML, docElement, infElement, node, namespaces, IdSignature,
                                          IdAttr);
}

bool TDFeSSLXmlSignMsXml::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                              const std::string& infElement, const std::string& SignatureNode,
                                              const std::string& SelectionNamespaces,
                                              const std::string& IdSignature, const std::string& IdAttr) {
    MsgErro.clear();
    std::string node = SignatureNode;
    std::string namespaces = SelectionNamespaces;
    ApplySignatureDefaults(node, namespaces);
    // This is a plain text search made before the base class is called. The closing ">" lets it
    // match a start or end tag, prefixed or not, while an empty <X509Certificate/> does not count.
    // Text without "Signature" goes straight to the base check.
    if (ConteudoXML.find("Signature") != std::string::npos &&
        ConteudoXML.find("X509Certificate>") == std::string::npos) {
        MsgErro = "Erro ao ler <X509Data> da Assinatura";
        return false;
    }
    return TDFeSSLXmlSignLibXml2::VerificarAssinatura(ConteudoXML, MsgErro, infElement, node, namespaces,
                                                      IdSignature, IdAttr);
}

// ---- TDFeSSLXmlSignMsXmlCapicom ----------------------------------------------------------

void TDFeSSLXmlSignMsXmlCapicom::VerificarChaveAssinatura() {
    auto* capicom = dynamic_cast<TDFeCapicom*>(FpDFeSSL.SSLCryptClass());
    // A back-end of another class and a missing certificate both give null here, so they end in
    // the same exception.
    const TCertContext* cert = capicom ? capicom->CertificadoCapicom() : nullptr;
    if (!cert || (!cert->Chave() && !cert->Hardware)) throw EVrelDFeException("Erro ao criar a chave do CSP.");
}

std::string TDFeSSLXmlSignMsXmlCapicom::CertificadoAssinante() {
    auto* capicom = dynamic_cast<TDFeCapicom*>(FpDFeSSL.SSLCryptClass());
    if (!capicom || capicom->MemoryStore().empty()) return {};
    // With several certificates in the store, the last one is taken; an empty store gave an empty
    // string above.
    return capicom->MemoryStore().back();
}

std::string TDFeSSLXmlSignMsXmlCapicom::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                                const std::string& infElement, const std::string& SignatureNode,
                                                const std::string& SelectionNamespaces,
                                                const std::string& IdSignature, const std::string& IdAttr) {
    // Tested before the certificate is loaded, so a wrong back-end is reported as a configuration
    // error and not as the key failure VerificarChaveAssinatura would raise.
    if (!dynamic_cast<TDFeCapicom*>(FpDFeSSL.SSLCryptClass()))
        throw EVrelDFeException("Erro de configuração. SSLCryptClass não é TDFeCapicom");
    // The base method calls VerificarChaveAssinatura virtually, so this class's own key check runs
    // after the certificate is loaded.
    return TDFeSSLXmlSignMsXml::Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                        IdSignature, IdAttr);
}

}  // namespace vrel
