// XML-signature back-end over the run-time libxml2 binding.
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

#include <sys/stat.h>

#include <memory>

#include "dfe_core/bindings/VrelLibXml2.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/Text.h"

namespace vrel {

namespace lx = VrelLibXml2;

namespace {

constexpr const char* kDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kParseFailure = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
constexpr const char* kNoRoot = "Erro: Falha ao localizar o nó Raiz";
constexpr const char* kNoSignatureNode = "Erro: Falha ao localizar o nó de Assinatura";

// Documents are parsed without loading anything from outside: no external
// entities or DTDs (from files or the network), no substitution, and no
// error printing (errors are read back with xmlGetLastError).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* C(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// Owners of libxml2 objects.
struct DocFree {
    void operator()(xmlDoc* doc) const { lx::xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
struct BufferFree {
    void operator()(xmlBuffer* buffer) const { lx::xmlBufferFree(buffer); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, BufferFree>;

DocPtr ParseText(const std::string& text) {
    return DocPtr(lx::xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
}

std::string BufferText(const xmlBuffer* buffer) {
    if (!buffer || !buffer->content) return {};
    return std::string(C(buffer->content), buffer->use);
}

// The document serialised as UTF-8 with its declaration, empty elements as
// start and end tags.
std::string SaveDocument(xmlDoc* doc) {
    BufferPtr buffer(lx::xmlBufferCreate());
    if (!buffer) return {};
    xmlSaveCtxtPtr save = lx::xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_EMPTY);
    if (!save) return {};
    lx::xmlSaveDoc(save, doc);
    lx::xmlSaveClose(save);
    return BufferText(buffer.get());
}

void SetElementText(xmlNode* signature, const char* name, const std::string& text) {
    xmlNode* node = FindElement(signature, name, "");
    if (!node || !NodeMatches(node, name, ""))
        throw EVrelDFeException(std::string("Node ") + name + " não encontrado");
    lx::xmlNodeSetContent(node, X(text.c_str()));
}

xmlNode* FindIn(xmlNode* first, bool backwards, xmlNode* stop, const std::string& name, const std::string& ns) {
    for (xmlNode* node = first; node && node != stop; node = backwards ? node->prev : node->next)
        if (NodeMatches(node, name, ns)) return node;
    return nullptr;
}

}  // namespace

// ---- Document helpers ------------------------------------------------------------------------

std::string LocalElementName(const std::string& name) {
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string LibXml2ErrorText(const std::string& text) {
    const xmlError* error = lx::xmlGetLastError();
    if (!error || error->code == 0) return text;
    std::string message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return text + " --> " + std::to_string(error->code) + " - " + message;
}

bool NodeMatches(const _xmlNode* node, const std::string& name, const std::string& namespaceURI) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->name || name != C(node->name)) return false;
    if (namespaceURI.empty()) return true;
    return node->ns && node->ns->href && namespaceURI == C(node->ns->href);
}

_xmlNode* FindElement(_xmlNode* start, const std::string& name, const std::string& namespaceURI) {
    if (!start || Trim(name).empty() || NodeMatches(start, name, namespaceURI)) return start;
    for (xmlNode* child = start->children; child; child = child->next) {
        if (NodeMatches(child, name, namespaceURI)) return child;
        if (child->type != XML_ELEMENT_NODE) continue;
        if (xmlNode* found = FindElement(child, name, namespaceURI)) return found;
    }
    return nullptr;
}

_xmlNode* FindSignatureNode(_xmlDoc* doc, const std::string& infElement) {
    xmlNode* root = lx::xmlDocGetRootElement(doc);
    if (!root) return nullptr;
    const std::string name = "Signature";
    const std::string local = LocalElementName(infElement);
    xmlNode* element = local.empty() ? nullptr : FindElement(root, local, "");
    if (element && !NodeMatches(element, local, "")) element = nullptr;
    if (element && element->parent && element->parent->name)
        return FindIn(element->parent->last, true, element, name, kDsigNamespace);
    if (element) return FindIn(element->next, false, nullptr, name, kDsigNamespace);
    if (NodeMatches(root->last, name, kDsigNamespace)) return root->last;
    return FindIn(root->next, false, nullptr, name, kDsigNamespace);
}

std::string CanonicalNodeText(_xmlDoc* doc, _xmlNode* node) {
    xmlNode* root = lx::xmlDocGetRootElement(doc);
    if (!root) throw EVrelDFeException(kNoRoot);
    xmlChar* text = nullptr;
    int length = -1;
    if (!node || node == root) {
        length = lx::xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text);
    } else {
        DocPtr copyDoc(lx::xmlNewDoc(X("1.0")));
        xmlNode* copy = copyDoc ? lx::xmlCopyNode(node, 1) : nullptr;
        if (!copy) throw EVrelDFeException("Erro ao selecionar os elementos do XML.");
        // The copy declares the root's namespaces, as they are in scope where
        // the node stands; a prefix the copy declares already stays its own.
        for (xmlNs* ns = root->ns; ns; ns = ns->next) lx::xmlNewNs(copy, ns->href, ns->prefix);
        lx::xmlDocSetRootElement(copyDoc.get(), copy);
        length = lx::xmlC14NDocDumpMemory(copyDoc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &text);
    }
    if (length < 0 || !text) {
        lx::xmlFree(text);
        throw EVrelDFeException("Erro ao aplicar transformação C14N");
    }
    std::string result(C(text), static_cast<std::size_t>(length));
    lx::xmlFree(text);
    return result;
}

std::string CanonicalElementText(_xmlDoc* doc, const std::string& infElement) {
    const std::string local = LocalElementName(infElement);
    if (local.empty()) return CanonicalNodeText(doc, nullptr);
    xmlNode* element = FindElement(lx::xmlDocGetRootElement(doc), local, "");
    if (!element || !NodeMatches(element, local, "")) throw EVrelDFeException(kNoSignatureNode);
    return CanonicalNodeText(doc, element);
}

_xmlNode* AppendSignatureElement(_xmlDoc* doc, const std::string& signatureTemplate, const std::string& docElement) {
    DocPtr wrapper = ParseText("<a>" + signatureTemplate + "</a>");
    xmlNode* copy = wrapper ? lx::xmlDocCopyNode(lx::xmlDocGetRootElement(wrapper.get()), doc, 1) : nullptr;
    if (!copy) throw EVrelDFeException(LibXml2ErrorText(kParseFailure));
    xmlNode* target = lx::xmlDocGetRootElement(doc);
    const std::string local = LocalElementName(docElement);
    if (!local.empty()) {
        target = FindElement(target, local, "");
        if (target && !NodeMatches(target, local, "")) target = nullptr;
    }
    if (!target) {
        lx::xmlFreeNode(copy);
        throw EVrelDFeException("Nenhum elemento encontrado");
    }
    xmlNode* first = copy->children;
    lx::xmlAddChildList(target, first);
    copy->children = copy->last = nullptr;  // the nodes belong to the target now
    lx::xmlFreeNode(copy);
    return first;
}

// ---- The back-end -----------------------------------------------------------------------

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL) {}

TDFeSSLXmlSignLibXml2::~TDFeSSLXmlSignLibXml2() {
    for (auto& [arquivo, compilado] : FSchemas) lx::xmlSchemaFree(compilado.Schema);
}

void TDFeSSLXmlSignLibXml2::InitLibXml2() {
    if (FLibXml2Inicializada) return;
    if (!lx::LoadLibXml2Interface()) throw EVrelDFeException("Erro ao inicializar a Biblioteca LibXML2");
    FLibXml2Inicializada = true;
}

void TDFeSSLXmlSignLibXml2::NormalizeSignatureNode(std::string& Name, std::string& NamespaceURI) {
    Name = "Signature";
    NamespaceURI = kDsigNamespace;
}

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                           const std::string& infElement, const std::string& /*SignatureNode*/,
                                           const std::string& /*SelectionNamespaces*/,
                                           const std::string& IdSignature, const std::string& IdAttr) {
    InitLibXml2();
    // What is signed is what is returned: the line breaks go before parsing.
    std::string xml = NormalizeLineBreaks(ConteudoXML, "");
    const bool declaraUtf8 = DeclaresUtf8(xml);
    if (!declaraUtf8) xml = kUtf8Declaration + StripXmlDeclaration(xml, false);
    const std::string uri = ExtractSignatureURI(xml, docElement, IdAttr);

    DocPtr doc = ParseText(xml);
    if (!doc) throw EVrelDFeException(LibXml2ErrorText(kParseFailure));
    if (xmlNode* existing = FindSignatureNode(doc.get(), infElement)) {
        lx::xmlUnlinkNode(existing);
        lx::xmlFreeNode(existing);
    }
    const std::string conteudo =
        uri.empty() ? CanonicalNodeText(doc.get(), nullptr) : CanonicalElementText(doc.get(), infElement);

    const TSSLDgst digest = FpDFeSSL.SSLDgst();
    xmlNode* signature =
        AppendSignatureElement(doc.get(), BuildSignatureTemplate(uri, true, IdSignature, digest), docElement);

    SetElementText(signature, "DigestValue", FpDFeSSL.CalcHash(conteudo, digest, outBase64, false));
    xmlNode* signedInfo = FindElement(signature, "SignedInfo", "");
    if (!NodeMatches(signedInfo, "SignedInfo", "")) throw EVrelDFeException("Node SignedInfo não encontrado");
    const std::string signedInfoText = CanonicalNodeText(doc.get(), signedInfo);
    SetElementText(signature, "SignatureValue", FpDFeSSL.CalcHash(signedInfoText, digest, outBase64, true));
    SetElementText(signature, "X509Certificate", FpDFeSSL.DadosCertificado().DERBase64());

    std::string result = SaveDocument(doc.get());
    if (!declaraUtf8) result = StripXmlDeclaration(result, false);
    return NormalizeLineBreaks(result, "");
}

_xmlSchema* TDFeSSLXmlSignLibXml2::SchemaDoArquivo(const std::string& ArqSchema, std::string& MsgErro) {
    struct stat info {};
    const bool existe = ::stat(ArqSchema.c_str(), &info) == 0;
    const long long tamanho = existe ? static_cast<long long>(info.st_size) : -1;
    const long long modificado =
        existe ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec : 0;
    if (auto it = FSchemas.find(ArqSchema); it != FSchemas.end()) {
        if (existe && it->second.Tamanho == tamanho && it->second.Modificado == modificado) return it->second.Schema;
        lx::xmlSchemaFree(it->second.Schema);
        FSchemas.erase(it);
    }
    xmlSchemaParserCtxtPtr parser = lx::xmlSchemaNewParserCtxt(ArqSchema.c_str());
    if (!parser) {
        MsgErro = LibXml2ErrorText("Error: não foi possivel criar um contexto de validação para o Schema");
        return nullptr;
    }
    xmlSchemaPtr schema = lx::xmlSchemaParse(parser);
    lx::xmlSchemaFreeParserCtxt(parser);
    if (!schema) {
        MsgErro = LibXml2ErrorText("Erro: Schema inválido");
        return nullptr;
    }
    if (existe) FSchemas[ArqSchema] = {schema, tamanho, modificado};
    return schema;
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    MsgErro.clear();
    InitLibXml2();
    DocPtr doc = ParseText(ConteudoXML);
    if (!doc || !lx::xmlDocGetRootElement(doc.get())) {
        MsgErro = LibXml2ErrorText(kParseFailure);
        return false;
    }
    xmlSchemaPtr schema = SchemaDoArquivo(ArqSchema, MsgErro);
    if (!schema) return false;
    const bool emCache = FSchemas.count(ArqSchema) > 0;
    xmlSchemaValidCtxtPtr valid = lx::xmlSchemaNewValidCtxt(schema);
    bool ok = false;
    if (!valid) {
        MsgErro = LibXml2ErrorText("Erro: Não foi possivel criar um contexto para o Schema");
    } else if (lx::xmlSchemaValidateDoc(valid, doc.get()) == 0) {
        ok = true;
    } else {
        MsgErro = LibXml2ErrorText("");
        if (MsgErro.empty()) MsgErro = "Erro indefinido, ao validar o Documento com o Schema";
    }
    lx::xmlSchemaFreeValidCtxt(valid);
    if (!emCache) lx::xmlSchemaFree(schema);
    return ok;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                                const std::string& infElement, const std::string& /*SignatureNode*/,
                                                const std::string& /*SelectionNamespaces*/,
                                                const std::string& /*IdSignature*/, const std::string& /*IdAttr*/) {
    MsgErro.clear();
    InitLibXml2();
    // The company certificate is unloaded whatever happens: the signature's
    // own certificate takes its place while checking.
    struct Descarregar {
        TDFeSSL& facade;
        ~Descarregar() { facade.DescarregarCertificado(); }
    } descarregar{FpDFeSSL};

    DocPtr doc = ParseText(ConteudoXML);
    if (!doc) {
        MsgErro = LibXml2ErrorText(kParseFailure);
        return false;
    }
    xmlNode* root = lx::xmlDocGetRootElement(doc.get());
    if (!root) {
        MsgErro = kNoRoot;
        return false;
    }
    xmlNode* signature = FindSignatureNode(doc.get(), infElement);
    if (!signature) {
        MsgErro = kNoSignatureNode;
        return false;
    }

    BufferPtr buffer(lx::xmlBufferCreate());
    lx::xmlNodeDump(buffer.get(), doc.get(), signature, 0, 0);
    const std::string signatureText = BufferText(buffer.get());
    // The reference is read from the parsed element, whatever its prefix or
    // the order of its attributes.
    std::string uri;
    if (xmlNode* reference = FindElement(signature, "Reference", kDsigNamespace);
        NodeMatches(reference, "Reference", kDsigNamespace)) {
        if (xmlChar* value = lx::xmlGetNoNsProp(reference, X("URI"))) {
            uri = C(value);
            lx::xmlFree(value);
        }
    }
    const std::string digestValue =
        Base64Decode(Trim(ExtractTagContent(signatureText, "DigestValue", false, true, true)));
    const std::string signatureValue =
        Base64Decode(Trim(ExtractTagContent(signatureText, "SignatureValue", false, true, true)));
    const std::string certificate = Trim(ExtractTagContent(signatureText, "X509Certificate", false, true, true));
    const TSSLDgst digest = ObterDigestAssinatura(signatureText);

    std::string conteudo;
    if (!uri.empty()) {
        conteudo = CanonicalElementText(doc.get(), infElement);
    } else {
        // The whole document without its signature, which then goes back.
        lx::xmlUnlinkNode(signature);
        conteudo = CanonicalNodeText(doc.get(), nullptr);
        lx::xmlAddChildList(root, signature);
    }

    if (digestValue.empty() || !FpDFeSSL.ValidarHash(conteudo, digest, digestValue, false)) {
        MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
        return false;
    }
    if (!FpDFeSSL.CarregarCertificadoPublico(certificate)) {
        MsgErro = "Erro: Falha ao ler o certificado X509 da assinatura";
        return false;
    }
    xmlNode* signedInfo = FindElement(root, "SignedInfo", kDsigNamespace);
    if (!NodeMatches(signedInfo, "SignedInfo", kDsigNamespace)) {
        MsgErro = "Erro: Falha ao localizar o nó SignedInfo";
        return false;
    }
    const std::string signedInfoText = CanonicalNodeText(doc.get(), signedInfo);
    if (signatureValue.empty() || !FpDFeSSL.ValidarHash(signedInfoText, digest, signatureValue, true)) {
        MsgErro = "SignatureValue não confere. A assinatura não foi feita com o certificado \"" +
                  FpDFeSSL.DadosCertificado().SubjectName() + "\" ou SignedInfo foi alterado";
        return false;
    }
    return true;
}

}  // namespace vrel
