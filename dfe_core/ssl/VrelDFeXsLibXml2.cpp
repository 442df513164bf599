// XML-signature back-end over the run-time libxml2 binding.
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"

#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "dfe_core/ssl/VrelDFeXsSchemas.h"
#include "dfe_core/ssl/VrelDFeXsTextoAssinavel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dfe_core/bindings/VrelLibXml2.h"
#include "foundation/Quibcode.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/Text.h"

namespace vrel {

namespace lx = VrelLibXml2;

namespace {

constexpr const char* kDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char* kParseFailure = kLibXml2ParseFailure;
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
    // An earlier failure must not be taken for this text's (an empty text
    // fails without recording an error of its own).
    lx::xmlResetLastError();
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

// One element and what lies below it, written as SaveDocument writes it
// inside its document.
std::string SaveElement(xmlNode* node) {
    BufferPtr buffer(lx::xmlBufferCreate());
    if (!buffer) return {};
    xmlSaveCtxtPtr save = lx::xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_EMPTY);
    if (!save) return {};
    const long written = lx::xmlSaveTree(save, node);
    lx::xmlSaveClose(save);
    return written < 0 ? std::string() : BufferText(buffer.get());
}

// Whether the tree agrees with the text about the old signature: none, or
// the document element's last child right after the signed element.
bool AssinaturaAntigaConfere(const TTextoAssinavel& texto, const xmlNode* root, const xmlNode* existing,
                             const std::string& infElement) {
    if (texto.InicioAssinatura == texto.FimAssinatura) return existing == nullptr;
    return existing && existing->parent == root && root->last == existing && !existing->next && existing->prev &&
           existing->prev == root->children && NodeMatches(existing->prev, LocalElementName(infElement), "");
}

void SetElementText(xmlNode* signature, const char* name, const std::string& text) {
    xmlNode* node = FindElement(signature, name, "");
    if (!node || !NodeMatches(node, name, ""))
        throw EVrelDFeException(std::string("Node ") + name + " não encontrado");
    lx::xmlNodeSetContent(node, X(text.c_str()));
}

struct OutputBufferClose {
    void operator()(xmlOutputBuffer* buffer) const { lx::xmlOutputBufferClose(buffer); }
};
using OutputBufferPtr = std::unique_ptr<xmlOutputBuffer, OutputBufferClose>;

// The nodes of a document subset: what lies inside the apex (a node, or the
// document) and outside the excluded element.
struct Subconjunto {
    const void* apex;
    const xmlNode* excluido;
};

int NoVisivel(void* userData, xmlNodePtr node, xmlNodePtr parent) {
    const auto* subconjunto = static_cast<const Subconjunto*>(userData);
    // Namespace and attribute nodes belong to their element; an xmlNs has its
    // type where a node has it.
    const xmlNode* n = node && (node->type == XML_NAMESPACE_DECL || node->type == XML_ATTRIBUTE_NODE) ? parent : node;
    for (; n; n = n->parent) {
        if (n == subconjunto->excluido) return 0;
        if (static_cast<const void*>(n) == subconjunto->apex) return 1;
        if (n->type == XML_DOCUMENT_NODE) break;
    }
    return 0;
}

// Canonical XML 1.0 of the subset of the document under apex (the whole
// document when apex is nil) without the excluded element: the enveloped
// signature transform and a same-document reference as XML-DSig applies
// them, with the namespaces and xml: attributes in scope where apex stands.
std::string CanonicalSubsetText(xmlDoc* doc, xmlNode* apex, const xmlNode* excluded, bool withComments) {
    Subconjunto subconjunto{apex ? static_cast<const void*>(apex) : static_cast<const void*>(doc), excluded};
    OutputBufferPtr buffer(lx::xmlAllocOutputBuffer(nullptr));
    if (!buffer ||
        lx::xmlC14NExecute(doc, NoVisivel, &subconjunto, XML_C14N_1_0, nullptr, withComments ? 1 : 0, buffer.get()) < 0)
        throw EVrelDFeException("Erro ao aplicar transformação C14N");
    const xmlChar* content = lx::xmlOutputBufferGetContent(buffer.get());
    return content ? std::string(C(content), lx::xmlOutputBufferGetSize(buffer.get())) : std::string();
}

// Removes the line breaks from the text of the content (text and CDATA
// nodes): ones written as character references reach the tree although the
// text had none, and the returned text loses them, so the tree signed must
// not hold them either.
void RemoverQuebrasDeLinha(xmlNode* node) {
    for (; node; node = node->next) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content) {
            // Looked at in place: a copy is made only of a text that holds one.
            if (std::strpbrk(C(node->content), "\r\n")) {
                std::string texto = C(node->content);
                std::erase_if(texto, [](char c) { return c == '\r' || c == '\n'; });
                lx::xmlNodeSetContent(node, X(texto.c_str()));
            }
        } else if (node->type == XML_ELEMENT_NODE) {
            RemoverQuebrasDeLinha(node->children);
        }
    }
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
    if (node && node != root) {
        // A small node is canonicalised in a document of its own, so that
        // the whole document is not walked: its copy under shallow copies of
        // its ancestors (their attributes and namespace declarations), which
        // give it the context it has in place.
        DocPtr copyDoc(lx::xmlNewDoc(X("1.0")));
        xmlNode* copy = copyDoc ? lx::xmlCopyNode(node, 1) : nullptr;
        if (!copy) throw EVrelDFeException("Erro ao selecionar os elementos do XML.");
        xmlNode* top = copy;
        for (xmlNode* up = node->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
            xmlNode* shallow = lx::xmlCopyNode(up, 2);
            if (!shallow) {
                lx::xmlFreeNode(top);
                throw EVrelDFeException("Erro ao selecionar os elementos do XML.");
            }
            lx::xmlAddChildList(shallow, top);
            top = shallow;
        }
        lx::xmlDocSetRootElement(copyDoc.get(), top);
        return CanonicalSubsetText(copyDoc.get(), copy, nullptr, false);
    }
    xmlChar* text = nullptr;
    const int length = lx::xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text);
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
    if (element == lx::xmlDocGetRootElement(doc)) return CanonicalNodeText(doc, nullptr);
    // A large element (a whole invoice) is read in place: copying it costs
    // more than walking the rest of the document.
    return CanonicalSubsetText(doc, element, nullptr, false);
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

namespace {

bool SoBrancos(const xmlChar* text) {
    for (const char* p = C(text); p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

void RemoverBrancosEntreElementos(xmlNode* element) {
    bool temElementos = false;
    for (xmlNode* child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) {
            temElementos = true;
            RemoverBrancosEntreElementos(child);
        }
    if (!temElementos) return;
    for (xmlNode* child = element->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && SoBrancos(child->content)) {
            lx::xmlUnlinkNode(child);
            lx::xmlFreeNode(child);
        }
        child = next;
    }
}

}  // namespace

std::string SemBrancosEntreElementos(const std::string& ConteudoXML) {
    if (!lx::LoadLibXml2Interface()) throw EVrelDFeException("Erro ao inicializar a Biblioteca LibXML2");
    DocPtr doc = ParseText(ConteudoXML);
    xmlNode* root = doc ? lx::xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return {};
    RemoverBrancosEntreElementos(root);
    return SaveDocument(doc.get());
}

// ---- Verification stages ----------------------------------------------------------------------

namespace {

constexpr std::string_view kC14N10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view kC14N10Comments = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// The elements of that name and namespace among the children of parent.
std::vector<xmlNode*> Filhos(xmlNode* parent, const char* name, const char* ns) {
    std::vector<xmlNode*> found;
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (NodeMatches(child, name, ns)) found.push_back(child);
    return found;
}

// Every element of that name and namespace at or below start, in document order.
void Descendentes(xmlNode* start, const char* name, const char* ns, std::vector<xmlNode*>& found) {
    if (NodeMatches(start, name, ns)) found.push_back(start);
    for (xmlNode* child = start->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) Descendentes(child, name, ns, found);
}

std::string Atributo(const xmlNode* node, const char* name, bool& presente) {
    xmlChar* value = lx::xmlGetNoNsProp(node, X(name));
    presente = value != nullptr;
    std::string result = value ? C(value) : "";
    lx::xmlFree(value);
    return result;
}

std::string Atributo(const xmlNode* node, const char* name) {
    bool presente = false;
    return Atributo(node, name, presente);
}

// The element's text (its text and CDATA children) without blanks: base64 values.
std::string TextoSemBrancos(const xmlNode* node) {
    std::string text;
    for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            for (const char* p = C(child->content); *p; ++p)
                if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') text += *p;
    return text;
}

// Base64 text without blanks: the alphabet, then at most two "=" closing a
// length that is a multiple of four.
bool Base64Estrito(const std::string& texto) {
    std::size_t fim = texto.size();
    for (int i = 0; i < 2 && fim > 0 && texto[fim - 1] == '='; ++i) --fim;
    if (texto.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < fim; ++i) {
        const char c = texto[i];
        const bool alfabeto = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alfabeto) return false;
    }
    return true;
}

// The number of elements at or after node (and below them) whose Id is id.
int ContarId(const xmlNode* node, const std::string& id) {
    int count = 0;
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        bool presente = false;
        if (Atributo(node, "Id", presente) == id && presente) ++count;
        count += ContarId(node->children, id);
    }
    return count;
}

std::optional<TSSLDgst> DigestDoMetodo(std::string_view uri) {
    if (uri == "http://www.w3.org/2000/09/xmldsig#sha1") return dgstSHA1;
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha256") return dgstSHA256;
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha512") return dgstSHA512;
    return std::nullopt;
}

std::optional<TSSLDgst> DigestDaAssinatura(std::string_view uri) {
    if (uri == "http://www.w3.org/2000/09/xmldsig#rsa-sha1") return dgstSHA1;
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256") return dgstSHA256;
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512") return dgstSHA512;
    return std::nullopt;
}

// The one child of that name, or nil with MsgErro set when there is none or
// more than one.
xmlNode* FilhoUnico(xmlNode* parent, const char* name, std::string& MsgErro) {
    const auto found = Filhos(parent, name, kDsigNamespace);
    if (found.size() == 1) return found.front();
    MsgErro = found.empty() ? std::string("Erro: Falha ao localizar o nó ") + name
                            : std::string("Erro: a assinatura tem mais de um nó ") + name;
    return nullptr;
}

// The algorithm of a method element, refused (MsgErro) when unknown.
template <class Mapa>
std::optional<TSSLDgst> Algoritmo(xmlNode* method, Mapa mapa, std::string& MsgErro) {
    const std::string uri = Atributo(method, "Algorithm");
    const std::optional<TSSLDgst> digest = mapa(uri);
    if (!digest) MsgErro = "Erro: algoritmo não suportado na assinatura: \"" + uri + "\"";
    return digest;
}

// Everything the check uses, read from one Signature element: no value is
// taken from anywhere else in the document.
struct AssinaturaLida {
    xmlNode* assinatura = nullptr;
    xmlNode* signedInfo = nullptr;
    xmlNode* referenciado = nullptr;  // nil: the whole document
    bool signedInfoComComentarios = false;
    TSSLDgst digestReferencia = dgstSHA1;
    TSSLDgst digestAssinatura = dgstSHA1;
    std::string digestValue, signatureValue, certificado;
};

// The Signature that covers infElement (of namespace ns) and what it says;
// nothing, with MsgErro, when the document is not one that can be checked
// unambiguously.
std::optional<AssinaturaLida> LerAssinatura(xmlDoc* doc, const std::string& infElement, const std::string& ns,
                                            std::string& MsgErro) {
    AssinaturaLida lida;
    xmlNode* root = lx::xmlDocGetRootElement(doc);

    // The element the caller verifies: the first of its name in the
    // document's namespace; the signature stands beside it.
    const std::string local = LocalElementName(infElement);
    xmlNode* alvo = nullptr;
    xmlNode* escopo = root;
    if (!local.empty()) {
        std::vector<xmlNode*> candidatos;
        Descendentes(root, local.c_str(), ns.c_str(), candidatos);
        if (candidatos.empty()) {
            MsgErro = "Erro: elemento \"" + local + "\" não encontrado no namespace \"" + ns + "\"";
            return std::nullopt;
        }
        alvo = candidatos.front();
        if (alvo->parent && alvo->parent->type == XML_ELEMENT_NODE) escopo = alvo->parent;
    }

    // One Signature and one SignedInfo where the signature may stand: a
    // second one could carry values that another part of the check would read.
    std::vector<xmlNode*> assinaturas, signedInfos;
    Descendentes(escopo, "Signature", kDsigNamespace, assinaturas);
    Descendentes(escopo, "SignedInfo", kDsigNamespace, signedInfos);
    if (assinaturas.empty()) {
        MsgErro = kNoSignatureNode;
        return std::nullopt;
    }
    if (assinaturas.size() > 1) {
        MsgErro = "Erro: o documento tem mais de uma assinatura";
        return std::nullopt;
    }
    if (signedInfos.size() > 1) {
        MsgErro = "Erro: o documento tem mais de um nó SignedInfo";
        return std::nullopt;
    }
    lida.assinatura = assinaturas.front();

    lida.signedInfo = FilhoUnico(lida.assinatura, "SignedInfo", MsgErro);
    if (!lida.signedInfo) return std::nullopt;
    xmlNode* canonicalizacao = FilhoUnico(lida.signedInfo, "CanonicalizationMethod", MsgErro);
    xmlNode* metodo = canonicalizacao ? FilhoUnico(lida.signedInfo, "SignatureMethod", MsgErro) : nullptr;
    xmlNode* referencia = metodo ? FilhoUnico(lida.signedInfo, "Reference", MsgErro) : nullptr;
    xmlNode* digestMethod = referencia ? FilhoUnico(referencia, "DigestMethod", MsgErro) : nullptr;
    xmlNode* digestValue = digestMethod ? FilhoUnico(referencia, "DigestValue", MsgErro) : nullptr;
    xmlNode* signatureValue = digestValue ? FilhoUnico(lida.assinatura, "SignatureValue", MsgErro) : nullptr;
    if (!signatureValue) return std::nullopt;

    const std::string c14n = Atributo(canonicalizacao, "Algorithm");
    if (c14n != kC14N10 && c14n != kC14N10Comments) {
        MsgErro = "Erro: algoritmo não suportado na assinatura: \"" + c14n + "\"";
        return std::nullopt;
    }
    lida.signedInfoComComentarios = c14n == kC14N10Comments;
    // A same-document reference leaves comments out whatever the transforms
    // say; any other transform would change what is digested.
    for (xmlNode* transforms : Filhos(referencia, "Transforms", kDsigNamespace))
        for (xmlNode* transform : Filhos(transforms, "Transform", kDsigNamespace)) {
            const std::string uri = Atributo(transform, "Algorithm");
            if (uri != kEnveloped && uri != kC14N10 && uri != kC14N10Comments) {
                MsgErro = "Erro: algoritmo não suportado na assinatura: \"" + uri + "\"";
                return std::nullopt;
            }
        }
    const auto digestReferencia = Algoritmo(digestMethod, DigestDoMetodo, MsgErro);
    const auto digestAssinatura = digestReferencia ? Algoritmo(metodo, DigestDaAssinatura, MsgErro) : std::nullopt;
    if (!digestAssinatura) return std::nullopt;
    lida.digestReferencia = *digestReferencia;
    lida.digestAssinatura = *digestAssinatura;

    // The reference names exactly the element the caller verifies, by an Id
    // no other element carries; an empty one covers the whole document.
    bool temUri = false;
    const std::string uri = Atributo(referencia, "URI", temUri);
    if (!temUri || (!uri.empty() && !alvo)) {
        MsgErro = "Erro: a referência da assinatura não indica o conteúdo assinado";
        return std::nullopt;
    }
    if (!uri.empty()) {
        const std::string id = Atributo(alvo, "Id");
        if (id.empty() || uri != "#" + id) {
            MsgErro = "Erro: a referência \"" + uri + "\" da assinatura não é o Id de \"" + local + "\"";
            return std::nullopt;
        }
        if (ContarId(root, id) != 1) {
            MsgErro = "Erro: o Id \"" + id + "\" se repete no documento";
            return std::nullopt;
        }
        lida.referenciado = alvo;
    }

    std::vector<xmlNode*> certificados;
    for (xmlNode* keyInfo : Filhos(lida.assinatura, "KeyInfo", kDsigNamespace))
        for (xmlNode* x509Data : Filhos(keyInfo, "X509Data", kDsigNamespace))
            for (xmlNode* certificado : Filhos(x509Data, "X509Certificate", kDsigNamespace))
                certificados.push_back(certificado);
    const std::string digestTexto = TextoSemBrancos(digestValue);
    const std::string assinaturaTexto = TextoSemBrancos(signatureValue);
    if (!certificados.empty()) lida.certificado = TextoSemBrancos(certificados.front());
    // The decoder skips characters outside the alphabet; a value that holds
    // any is not what was signed or issued, so it is refused, not cleaned.
    const std::string* const textos[] = {&digestTexto, &assinaturaTexto, &lida.certificado};
    for (const std::string* texto : textos)
        if (!Base64Estrito(*texto)) {
            MsgErro = "Erro: valor em base64 inválido na assinatura";
            return std::nullopt;
        }
    lida.digestValue = Base64Decode(digestTexto);
    lida.signatureValue = Base64Decode(assinaturaTexto);
    return lida;
}

}  // namespace

// ---- The back-end -----------------------------------------------------------------------

void TDFeSSLXmlSignLibXml2::LiberarDocumento::operator()(_xmlDoc* doc) const { lx::xmlFreeDoc(doc); }

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL) {}

TDFeSSLXmlSignLibXml2::~TDFeSSLXmlSignLibXml2() {
    FUltimoAssinado = {};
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
    FUltimoAssinado = {};
    // What is signed is what is returned: the line breaks go before parsing.
    std::string xml = NormalizeLineBreaks(ConteudoXML, "");
    const bool declaraUtf8 = DeclaresUtf8(xml);
    if (!declaraUtf8) xml = kUtf8Declaration + StripXmlDeclaration(xml, false);
    const std::string uri = ExtractSignatureURI(xml, docElement, IdAttr);

    DocPtr doc = ParseText(xml);
    if (!doc) throw EVrelDFeException(LibXml2ErrorText(kParseFailure));
    // The text holds no line break now: only a character reference ("&#10;",
    // "&#xD;") can put one in the tree, so without any "&#" there is none to
    // look for.
    if (xml.find("&#") != std::string::npos) RemoverQuebrasDeLinha(lx::xmlDocGetRootElement(doc.get()));
    xmlNode* existing = FindSignatureNode(doc.get(), infElement);
    // A text in the form the serialiser writes gives the signed element's
    // canonical form and the result itself; the tree is still built, for
    // the schema check that follows.
    std::optional<TTextoAssinavel> texto =
        uri.empty() || !FAssinarPeloTexto ? std::nullopt
                                          : AnalisarTextoAssinavel(xml, docElement, infElement, kDsigNamespace);
    if (texto && !AssinaturaAntigaConfere(*texto, lx::xmlDocGetRootElement(doc.get()), existing, infElement))
        texto.reset();
    if (existing) {
        lx::xmlUnlinkNode(existing);
        lx::xmlFreeNode(existing);
    }
    const std::string conteudo = texto ? texto->Canonico
                                 : uri.empty() ? CanonicalNodeText(doc.get(), nullptr)
                                               : CanonicalElementText(doc.get(), infElement);

    const TSSLDgst digest = FpDFeSSL.SSLDgst();
    xmlNode* signature =
        AppendSignatureElement(doc.get(), BuildSignatureTemplate(uri, true, IdSignature, digest), docElement);

    SetElementText(signature, "DigestValue", FpDFeSSL.CalcHash(conteudo, digest, outBase64, false));
    xmlNode* signedInfo = FindElement(signature, "SignedInfo", "");
    if (!NodeMatches(signedInfo, "SignedInfo", "")) throw EVrelDFeException("Node SignedInfo não encontrado");
    const std::string signedInfoText = CanonicalNodeText(doc.get(), signedInfo);
    SetElementText(signature, "SignatureValue", FpDFeSSL.CalcHash(signedInfoText, digest, outBase64, true));
    SetElementText(signature, "X509Certificate", CertificadoAssinante());

    std::string salvo;
    const std::string assinaturaSalva = texto ? SaveElement(signature) : std::string();
    if (texto && !assinaturaSalva.empty()) {
        // What SaveDocument gives for this tree: the text with the signature
        // in place of the old one, the declaration and the end on lines of their own.
        const std::size_t declaracao = kUtf8XmlDeclaration.size();
        salvo.reserve(xml.size() + assinaturaSalva.size() + 2);
        salvo.append(xml, 0, declaracao).append("\n");
        salvo.append(xml, declaracao, texto->InicioAssinatura - declaracao);
        salvo.append(assinaturaSalva);
        salvo.append(xml, texto->FimDocumento).append("\n");
    } else {
        salvo = SaveDocument(doc.get());
    }
    std::string result = NormalizeLineBreaks(declaraUtf8 ? salvo : StripXmlDeclaration(salvo, false), "");
    // The serialisation breaks a line only after the declaration and at the
    // end; any other line break was content, which the returned text lost.
    if (std::count(salvo.begin(), salvo.end(), '\n') == 2 && salvo.find('\r') == std::string::npos)
        FUltimoAssinado = {result, std::unique_ptr<_xmlDoc, LiberarDocumento>(doc.release())};
    return result;
}

std::string TDFeSSLXmlSignLibXml2::CertificadoAssinante() {
    std::string der = FpDFeSSL.DadosCertificado().DERBase64();
    // A record without the certificate's bytes (the CAPICOM back-end's):
    // the store-based back-end's loaded certificate gives them.
    if (der.empty())
        if (auto* winCrypt = dynamic_cast<TDFeWinCrypt*>(FpDFeSSL.SSLCryptClass()))
            der = GetDERBase64(winCrypt->Contexto());
    return der;
}

std::string TDFeSSLXmlSignLibXml2::TextoXmlNaoCarregado(bool /*comDetalhes*/) {
    return LibXml2ErrorText(kParseFailure);
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    MsgErro.clear();
    InitLibXml2();
    DocPtr doc;
    if (FUltimoAssinado.Doc && FUltimoAssinado.Texto == ConteudoXML) {
        doc.reset(FUltimoAssinado.Doc.release());
        FUltimoAssinado = {};
    } else {
        doc = ParseText(ConteudoXML);
    }
    if (!doc || !lx::xmlDocGetRootElement(doc.get())) {
        MsgErro = TextoXmlNaoCarregado(true);
        return false;
    }
    // Held while validating: another thread may replace the file's entry.
    const TSchemasCompilados::TSchema schema = TSchemasCompilados::Obter(ArqSchema, MsgErro);
    if (!schema) return false;
    xmlSchemaValidCtxtPtr valid = lx::xmlSchemaNewValidCtxt(schema.get());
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
    return ok;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                                const std::string& infElement, const std::string& /*SignatureNode*/,
                                                const std::string& /*SelectionNamespaces*/,
                                                const std::string& /*IdSignature*/, const std::string& /*IdAttr*/) {
    MsgErro.clear();
    FpDadosAssinante.Clear();
    InitLibXml2();
    // The company certificate is unloaded whatever happens: the signature's
    // own certificate takes its place while checking.
    struct Descarregar {
        TDFeSSL& facade;
        ~Descarregar() { facade.DescarregarCertificado(); }
    } descarregar{FpDFeSSL};

    DocPtr doc = ParseText(ConteudoXML);
    if (!doc) {
        MsgErro = TextoXmlNaoCarregado(false);
        return false;
    }
    if (!lx::xmlDocGetRootElement(doc.get())) {
        MsgErro = kNoRoot;
        return false;
    }
    const std::string ns = FpDFeSSL.NameSpaceURI().empty() ? std::string(kNFeNamespaceURI) : FpDFeSSL.NameSpaceURI();
    const std::optional<AssinaturaLida> lida = LerAssinatura(doc.get(), infElement, ns, MsgErro);
    if (!lida) return false;

    // The reference first, with its own digest; then SignedInfo, with the
    // signature method's digest and the certificate of the same Signature.
    const std::string conteudo = CanonicalSubsetText(doc.get(), lida->referenciado, lida->assinatura, false);
    if (lida->digestValue.empty() || !FpDFeSSL.ValidarHash(conteudo, lida->digestReferencia, lida->digestValue, false)) {
        MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
        return false;
    }
    if (!FpDFeSSL.CarregarCertificadoPublico(lida->certificado)) {
        MsgErro = "Erro: Falha ao ler o certificado X509 da assinatura";
        return false;
    }
    const std::string signedInfoText =
        CanonicalSubsetText(doc.get(), lida->signedInfo, nullptr, lida->signedInfoComComentarios);
    if (lida->signatureValue.empty() ||
        !FpDFeSSL.ValidarHash(signedInfoText, lida->digestAssinatura, lida->signatureValue, true)) {
        MsgErro = "SignatureValue não confere. A assinatura não foi feita com o certificado \"" +
                  FpDFeSSL.DadosCertificado().SubjectName() + "\" ou SignedInfo foi alterado";
        return false;
    }
    FpDadosAssinante = FpDFeSSL.DadosCertificado();
    return true;
}

}  // namespace vrel
