#include "nfe_model/VrelDFeXmlCheck.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/XmlNamespaceScope.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"

namespace vrel {

namespace {

// What the SAX pass keeps: the root's name, the namespace of the first
// element of the local name looked for (when one is), and the first error.
struct TCheckState {
    xmlParserCtxtPtr ctxt = nullptr;
    xmlSAXHandler* sax = nullptr;
    bool rootSeen = false;
    std::string root;
    std::string_view wanted;
    TXmlElementNamespace element;
    // The outline, when one is asked for: the text, the request and, for
    // each open element, its index in the outline (npos when not kept).
    TXmlOutline* outline = nullptr;
    std::string_view xml;
    TXmlOutlineRequest request;
    std::vector<std::size_t> open;
    bool doctype = false;
    bool namespaces = false;  // namespace errors count as failures
    bool failed = false;
    std::string message;
    int line = 0;
};

constexpr std::size_t npos = std::string_view::npos;

// An element met: kept in the outline when its parent is kept, it stands
// within the depth asked for and among the first of its parent's children
// (or of those of the local name set apart).
void Outline(TCheckState& state, std::string_view local, const xmlChar* prefix, const xmlChar* uri) {
    std::vector<TXmlOutlineElement>& elements = state.outline->elements;
    const std::size_t parent = state.open.empty() ? 0 : state.open.back();
    std::size_t kept = npos;
    if (parent != npos && state.open.size() < state.request.depth) {
        const bool apart = !state.request.apart.empty() && local == state.request.apart;
        TXmlOutlineElement& p = elements[parent];
        const bool keep = p.children.size() < kXmlOutlineKept || (apart && p.apart.size() < kXmlOutlineKept);
        if (keep) {
            kept = elements.size();
            TXmlOutlineElement e;
            // The parser stands at the start tag's ">" or "/>"; a "<" cannot
            // stand inside it, so the last one before is its start.
            const auto at = static_cast<std::size_t>(xmlByteConsumed(state.ctxt));
            e.begin = state.xml.rfind('<', at);
            e.contentBegin = e.end = e.contentEnd = at + (state.xml[at] == '/' ? 2 : 1);
            if (prefix != nullptr) e.name = std::string(reinterpret_cast<const char*>(prefix)) + ":";
            e.name += local;
            if (uri != nullptr) e.uri = reinterpret_cast<const char*>(uri);
            elements.push_back(std::move(e));
        }
    }
    if (parent != npos) {
        TXmlOutlineElement& p = elements[parent];
        ++p.childCount;
        if (kept != npos && p.children.size() < kXmlOutlineKept) p.children.push_back(kept);
        if (!state.request.apart.empty() && local == state.request.apart) {
            ++p.apartCount;
            if (kept != npos && p.apart.size() < kXmlOutlineKept) p.apart.push_back(kept);
        }
    }
    state.open.push_back(kept);
}

void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int,
                    const xmlChar**, int, int, const xmlChar**) {
    auto* state = static_cast<TCheckState*>(ctx);
    const std::string_view local = reinterpret_cast<const char*>(localname);
    if (!state->rootSeen) {
        state->rootSeen = true;
        if (prefix != nullptr) state->root = std::string(reinterpret_cast<const char*>(prefix)) + ":";
        state->root += local;
    }
    if (!state->wanted.empty() && !state->element.found && local == state->wanted) {
        state->element.found = true;
        if (uri != nullptr) state->element.uri = reinterpret_cast<const char*>(uri);
    }
    if (state->outline != nullptr) return Outline(*state, local, prefix, uri);
    // Once what is wanted is known, the rest of the pass checks well-formedness.
    if (state->wanted.empty() || state->element.found) state->sax->startElementNs = nullptr;
}

void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* state = static_cast<TCheckState*>(ctx);
    if (state->open.empty()) return;
    const std::size_t kept = state->open.back();
    state->open.pop_back();
    if (kept == npos) return;
    TXmlOutlineElement& e = state->outline->elements[kept];
    // The parser stands past the end tag's ">" (or the "/>" of an empty one).
    e.end = static_cast<std::size_t>(xmlByteConsumed(state->ctxt));
    e.contentEnd = e.end == e.contentBegin ? e.contentBegin : state->xml.rfind('<', e.end - 1);
}

void OnCharacters(void* ctx, const xmlChar* text, int length) {
    auto* state = static_cast<TCheckState*>(ctx);
    if (state->open.empty() || state->open.back() == npos) return;
    state->outline->elements[state->open.back()].text.append(reinterpret_cast<const char*>(text),
                                                             static_cast<std::size_t>(length));
}

void OnCData(void* ctx, const xmlChar* text, int length) {
    auto* state = static_cast<TCheckState*>(ctx);
    if (state->open.empty() || state->open.back() == npos) return;
    state->outline->elements[state->open.back()].cdata = true;
    OnCharacters(ctx, text, length);
}

// A document type declaration could declare entities that expand without
// bound; no fiscal document has one, so the pass stops at it.
void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* state = static_cast<TCheckState*>(ctx);
    state->doctype = true;
    xmlStopParser(state->ctxt);
}

void OnError(void* ctx, xmlErrorPtr error) {
    auto* state = static_cast<TCheckState*>(ctx);
    // Warnings and namespace errors do not make a document ill-formed; the
    // first fatal error is the one worth reporting. Where the document must
    // be namespace-well-formed too, a namespace error (a prefix no
    // declaration binds) counts the same.
    if (error == nullptr || state->failed) return;
    const bool namespaceError = state->namespaces && error->domain == XML_FROM_NAMESPACE;
    if (error->level != XML_ERR_FATAL && !namespaceError) return;
    state->failed = true;
    state->message = Trim(error->message != nullptr ? error->message : "");
    state->line = error->line;
    // The verdict is given: the parser would go on raising an error for
    // each later fault of the same kind (every reference to an undeclared
    // entity, say), at a cost that grows with the text for nothing.
    xmlStopParser(state->ctxt);
}

struct TCtxtFree {
    void operator()(xmlParserCtxtPtr ctxt) const {
        ctxt->sax = nullptr;  // the handler lives on the stack
        xmlFreeParserCtxt(ctxt);
    }
};

[[noreturn]] void RaiseMalformed(const std::string& message, int line) {
    throw EVrelDFeException(ToNativeText("XML mal formado na linha ") + IntToStr(line) + ": " + message);
}

// A text whose shape goes beyond the bounds is refused naming what it
// exceeds, before the parser spends on it time that grows with the square
// of its size.
void RequireWithinBounds(std::string_view xml) {
    const XmlBoundExceeded excess =
        XmlFirstBoundExceeded(xml, {kMaxXmlAttributes, kMaxXmlNamespaceDeclarations, kMaxXmlNames});
    const std::string onde(excess.element);
    switch (excess.kind) {
        case XmlBoundExceeded::Kind::None:
            return;
        case XmlBoundExceeded::Kind::Attributes:
            throw EVrelDFeException(ToNativeText("XML com atributos demais: <") + onde + "> traz mais de " +
                                    std::to_string(kMaxXmlAttributes));
        case XmlBoundExceeded::Kind::Declarations:
            throw EVrelDFeException(ToNativeText("XML com declarações de namespace demais: ") +
                                    std::to_string(excess.count) + " em vigor em <" + onde +
                                    ToNativeText("> (máximo ") + std::to_string(kMaxXmlNamespaceDeclarations) + ")");
        case XmlBoundExceeded::Kind::Names:
            throw EVrelDFeException(ToNativeText("XML com nomes distintos demais: mais de ") +
                                    std::to_string(kMaxXmlNames) + ToNativeText(" até \"") + onde + "\"");
    }
}

}  // namespace

std::string XmlNotUtf8Reason(std::string_view xml) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(xml.data());
    const auto comeca = [&](std::initializer_list<unsigned char> sinal) {
        return xml.size() >= sinal.size() && std::equal(sinal.begin(), sinal.end(), bytes);
    };
    // libxml2 takes a UTF-32 byte-order mark for UTF-16's, whose first two
    // bytes it shares, and names UTF-16 without its byte order.
    std::string codificacao;
    if (comeca({0xFF, 0xFE, 0x00, 0x00})) codificacao = "UTF-32LE";
    else if (comeca({0x00, 0x00, 0xFE, 0xFF})) codificacao = "UTF-32BE";
    else if (const xmlCharEncoding detectada =
                 xmlDetectCharEncoding(bytes, static_cast<int>(std::min<std::size_t>(xml.size(), 4)));
             detectada != XML_CHAR_ENCODING_NONE && detectada != XML_CHAR_ENCODING_UTF8) {
        switch (detectada) {
            case XML_CHAR_ENCODING_UTF16LE: codificacao = "UTF-16LE"; break;
            case XML_CHAR_ENCODING_UTF16BE: codificacao = "UTF-16BE"; break;
            case XML_CHAR_ENCODING_UCS4LE:
            case XML_CHAR_ENCODING_UCS4BE:
            case XML_CHAR_ENCODING_UCS4_2143:
            case XML_CHAR_ENCODING_UCS4_3412: codificacao = "UTF-32"; break;
            default: {
                const char* nome = xmlGetCharEncodingName(detectada);
                codificacao = nome != nullptr ? nome : "desconhecida";
            }
        }
    }
    if (!codificacao.empty())
        return ToNativeText("XML em codificação ") + codificacao + ToNativeText(" não é aceito: o texto deve estar em UTF-8");
    if (const std::size_t nulo = xml.find('\0'); nulo != std::string_view::npos)
        return ToNativeText("XML com byte nulo na posição ") + std::to_string(nulo) + ToNativeText(" não é aceito");
    return {};
}

namespace {

thread_local std::size_t parsesInThisThread = 0;

void ParseChecked(std::string_view xml, TCheckState& state) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    if (xml.size() > static_cast<std::size_t>(INT_MAX))
        throw EVrelDFeException(ToNativeText("XML grande demais para ser lido"));
    // Read in another encoding the parser would switch to what the first
    // bytes say and pay again, character by character, what the bounds
    // below count in bytes; past a NUL byte it reads nothing while the
    // bounds and the walks over the text go on.
    if (const std::string motivo = XmlNotUtf8Reason(xml); !motivo.empty()) throw EVrelDFeException(motivo);
    RequireWithinBounds(xml);

    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    if (state.outline != nullptr) {
        state.xml = xml;
        state.outline->elements.assign(1, TXmlOutlineElement{});
        sax.endElementNs = OnEndElement;
        sax.characters = OnCharacters;
        sax.ignorableWhitespace = OnCharacters;
        sax.cdataBlock = OnCData;
    }
    sax.internalSubset = OnInternalSubset;
    sax.serror = OnError;

    state.sax = &sax;
    const std::unique_ptr<xmlParserCtxt, TCtxtFree> ctxt(
        xmlCreateMemoryParserCtxt(xml.data(), static_cast<int>(xml.size())));
    if (!ctxt) RaiseMalformed("documento vazio", 1);
    // The context comes with the default handler; this pass uses its own.
    if (ctxt->sax != nullptr && ctxt->sax != reinterpret_cast<xmlSAXHandler*>(&xmlDefaultSAXHandler))
        xmlFree(ctxt->sax);
    ctxt->sax = &sax;
    ctxt->userData = &state;
    state.ctxt = ctxt.get();
    // No network, no DTD, no entity substitution; the text is UTF-8 whatever
    // its declaration says (it was decoded before).
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
    ++parsesInThisThread;
    xmlParseDocument(ctxt.get());

    if (state.doctype)
        throw EVrelDFeException(ToNativeText("XML com declaração de tipo de documento (DOCTYPE) não é aceito"));
    if (state.failed || !ctxt->wellFormed) {
        if (!state.failed) {
            const xmlError* last = xmlCtxtGetLastError(ctxt.get());
            state.message = last != nullptr && last->message != nullptr ? Trim(last->message) : "erro de sintaxe";
            state.line = last != nullptr ? last->line : 0;
        }
        RaiseMalformed(state.message, state.line);
    }
}

}  // namespace

std::string WellFormedXmlRoot(std::string_view xml) {
    TCheckState state;
    ParseChecked(xml, state);
    return state.root;
}

TXmlElementNamespace WellFormedXmlElementNamespace(std::string_view xml, std::string_view localName) {
    TCheckState state;
    state.wanted = localName;
    ParseChecked(xml, state);
    return state.element;
}

TXmlOutline WellFormedXmlOutline(std::string_view xml, const TXmlOutlineRequest& request) {
    TXmlOutline outline;
    TCheckState state;
    state.wanted = request.wanted;
    state.outline = &outline;
    state.request = request;
    ParseChecked(xml, state);
    outline.root = state.root;
    outline.wanted = state.element;
    return outline;
}

std::size_t XmlParsesInThisThread() { return parsesInThisThread; }

std::string XmlLocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

void CheckNFeDocument(std::string_view xml, bool namespaceWellFormed) {
    TCheckState state;
    state.namespaces = namespaceWellFormed;
    ParseChecked(xml, state);
    const std::string& root = state.root;
    const std::string local = XmlLocalName(root);
    if (local != "NFe" && local != "nfeProc")
        throw EVrelDFeException(ToNativeText("O documento não é uma NF-e: o elemento raiz é <") + root +
                                ToNativeText(">, esperado <NFe> ou <nfeProc>"));
}

}  // namespace vrel
