// Checks of a fiscal XML document before it is read into the model. The
// reader is lenient by design (a missing group reads as empty values), so a
// document cut short or with a lost closing tag would read as a partial
// invoice without any error. These checks run where documents enter the
// model: the text must be well-formed XML, and its root must be an invoice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vrel {

// What no fiscal document or authority's answer comes near: more
// attributes on one start tag, more namespace declarations in force at one
// element, more distinct names (of elements, attributes, processing
// instructions, entities referred to and declared namespaces; the NF-e's
// schemas define some 800). A text beyond any is refused before it is
// parsed, as the parser's work on such a shape grows with the square of
// its size.
constexpr std::size_t kMaxXmlAttributes = 256;
constexpr std::size_t kMaxXmlNamespaceDeclarations = 256;
constexpr std::size_t kMaxXmlNames = 4096;

// Why a text is not XML of the UTF-8 every fiscal document and authority's
// answer is written in: its first bytes are a byte-order mark or the start
// of a document in UTF-16, UTF-32 or EBCDIC (named), or it holds a NUL byte
// (its position given); "" when neither. The parser would otherwise switch
// to that encoding, or stop reading at the NUL and call the rest sound.
std::string XmlNotUtf8Reason(std::string_view xml);

// The name of the root element (as written, prefix included) of a
// well-formed XML text. Raises EVrelDFeException with the parser's message
// and line when the text is not well-formed XML or holds a document type
// declaration, naming where it goes past one of the bounds above, and
// with XmlNotUtf8Reason's text when that has one. The text is UTF-8 (its
// own encoding declaration is ignored) and is parsed from memory: no
// network, no DTD, no external entity. The parse stops at the first error.
std::string WellFormedXmlRoot(std::string_view xml);

// An element name as written, without its prefix ("p:protNFe" gives "protNFe").
std::string XmlLocalName(std::string_view name);

// WellFormedXmlRoot, and the root must be an invoice: NFe, or the processed
// invoice nfeProc holding one (with or without a namespace prefix).
// Otherwise raises EVrelDFeException naming the root found. With
// namespaceWellFormed a prefix that no declaration binds fails the check as
// a syntax error does (what a document written for others must pass).
void CheckNFeDocument(std::string_view xml, bool namespaceWellFormed = false);

// Where an element sits in a well-formed XML text: whether one with the
// local name given occurs, and the namespace URI of the first that does
// (empty when it has none). Raises as WellFormedXmlRoot.
struct TXmlElementNamespace {
    bool found = false;
    std::string uri;
};
TXmlElementNamespace WellFormedXmlElementNamespace(std::string_view xml, std::string_view localName);

// The top of a well-formed XML text as its one parse meets it. Elements
// are kept down to `depth` levels below the document (the root is level
// 1), and of each kept element's children only the first
// kXmlOutlineKept, and the first kXmlOutlineKept of the local name
// `apart` (the envelope's Body after any number of headers), with how many
// there are of each: a text of a great many elements costs no memory for
// them. A kept element has its place in the text, its name as written, its
// namespace (resolved by the parser where it stands) and its character
// data as the parser decoded it (its entities and character references
// resolved, CDATA sections as they are).
constexpr std::size_t kXmlOutlineKept = 3;

struct TXmlOutlineElement {
    std::size_t begin = 0;         // its start tag's "<"
    std::size_t end = 0;           // past its end tag's ">"
    std::size_t contentBegin = 0;  // past its start tag
    std::size_t contentEnd = 0;    // its end tag's "<" (contentBegin for <x/>)
    std::string name;              // as written, prefix included
    std::string uri;               // "" for none or an unbound prefix
    std::vector<std::size_t> children;  // kept, as indexes into TXmlOutline::elements
    std::size_t childCount = 0;
    std::vector<std::size_t> apart;  // kept children of the local name `apart`
    std::size_t apartCount = 0;
    std::string text;    // the character data directly inside it
    bool cdata = false;  // some of it came in CDATA sections
};

struct TXmlOutline {
    // elements[0] stands for the document: its children are the top nodes.
    std::vector<TXmlOutlineElement> elements;
    std::string root;              // the root element's name as written
    TXmlElementNamespace wanted;   // the first element of the local name asked for, anywhere
};

struct TXmlOutlineRequest {
    std::size_t depth = 1;
    std::string_view apart;
    std::string_view wanted;  // a local name looked for at any depth
};

// The outline of a text checked as WellFormedXmlRoot checks it, in that
// one parse; raises as WellFormedXmlRoot does.
TXmlOutline WellFormedXmlOutline(std::string_view xml, const TXmlOutlineRequest& request);

// How many texts this thread has parsed with the parser (every check above
// is one parse): tests and benches count the parses a reading makes.
std::size_t XmlParsesInThisThread();

}  // namespace vrel
