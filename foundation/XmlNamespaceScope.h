// An element copied out of a larger XML text keeps the namespaces it was
// written in: the declarations it relies on from its ancestors (a prefix
// such as "ns0" declared once on the reply that holds it, the default
// namespace of that reply) are written into its own start tag, so that the
// copy is namespace-well-formed wherever it is placed and its in-scope
// namespaces, and therefore the canonical form a signature inside it was
// computed over, are the ones it had. The same walk over the tags finds an
// element's children and where a text goes past bounds on its shape
// (attributes of a tag, declarations in force, distinct names).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrel {

// The element that spans [begin, end) of a well-formed XML text (begin at
// the "<" of its start tag, end past the ">" of its end tag), with the
// namespace declarations it needs from its ancestors added to its start
// tag: one for each prefix it uses (in an element or attribute name) at a
// place where no declaration inside it binds that prefix, and one for the
// default namespace when it holds an unprefixed element outside every
// default declaration of its own. Each value is the nearest ancestor's, as
// written. Declarations it does not use (the SOAP envelope's, say) are not
// added, and nothing else of the element changes; a prefix no ancestor
// declares is left as it is. A text that is not XML is returned as cut.
std::string XmlElementWithScope(std::string_view text, std::size_t begin, std::size_t end);

// The same for every element at the top of the stretch [begin, end) of the
// text (an element's content: elements with text, comments or blanks
// between them, which are kept as they are).
std::string XmlContentWithScope(std::string_view text, std::size_t begin, std::size_t end);

// XmlElementWithScope for the first occurrence of `element` (an element cut
// out of the text, byte for byte) in the text; `element` unchanged when it
// does not occur there.
std::string XmlElementWithScope(std::string_view text, std::string_view element);

// Where the elements of the expanded name {uri}localName lie in a
// well-formed XML text, in document order, [begin, end) each: found by the
// namespace their prefix (or the default namespace) is bound to where they
// stand, whatever prefix they are written with, so that an element of that
// local name in another namespace is not one of them. An element of that
// name inside another one is part of the outer one, not listed apart. One
// pass over the text.
std::vector<std::pair<std::size_t, std::size_t>> XmlElementSpans(std::string_view text, std::string_view uri,
                                                                 std::string_view localName);

// The same elements, each as XmlElementWithScope gives it and, unless it
// declares its own, with the default namespace in force where it stands (an
// empty xmlns="" when none is): its in-scope namespaces, and so the
// inclusive canonical form a signature inside it was made over, stay those
// it had in the text wherever it is placed (a protocol written under a
// prefix in a reply without a default namespace keeps none inside an
// nfeProc that has one). The text is walked once however many elements it
// holds, and no further than the atMost-th of them.
std::vector<std::string> XmlElementsNamed(std::string_view text, std::string_view uri, std::string_view localName,
                                          std::size_t atMost = static_cast<std::size_t>(-1));

// A node directly inside an element of a well-formed XML text (or at the
// top of the document), as one walk over the text meets it.
struct XmlChildNode {
    enum class Kind { Element, Text, CData, Other };  // Other: a comment or a processing instruction
    Kind kind = Kind::Other;
    std::size_t begin = 0;         // its first byte
    std::size_t end = 0;           // past its last byte
    std::size_t contentBegin = 0;  // an element's content (past its start tag), a CDATA section's text, a text itself
    std::size_t contentEnd = 0;    // the end of that content (an element's end tag; contentBegin for <x/>)
    std::string_view name;         // an element's name as written, prefix included
    std::string uri;               // the namespace that name is in where it stands ("" for none or an unbound prefix)
};

// The nodes directly inside the element whose start tag begins at `parent`
// (npos: the nodes at the top of the document, its root element among
// them), in order, blanks between elements included as text. Positions come
// from the walk itself, so each node is where it stands, whatever the text
// holds elsewhere. One pass from the start of the text to the element's end.
std::vector<XmlChildNode> XmlChildNodes(std::string_view text, std::size_t parent = std::string_view::npos);

// The same nodes handed to `visit` one at a time, none of them kept: a
// walk over an element of a great many children (empty CDATA sections, say)
// costs no memory for them.
void ForEachXmlChildNode(std::string_view text, std::size_t parent,
                         const std::function<void(const XmlChildNode&)>& visit);

// How many of those walks this thread has made (each reads the text from
// its start): tests and benches count the readings of a text.
std::size_t XmlChildWalksInThisThread();

// How much of each a text may hold: attributes on one start tag (namespace
// declarations counted), namespace declarations in force at one element
// (its own and its open ancestors'), and distinct names (of elements,
// attributes, processing instructions and the entities referred to, and
// the namespaces declared).
struct XmlBounds {
    std::size_t attributes;
    std::size_t declarations;
    std::size_t names;
};

// Where a text first goes past one of the bounds; kind None when it does
// not. One pass, whatever the text holds, and a start tag is read no
// further than the bound of its attributes: a reader of the text can be
// spared the work such shapes cost it (each attribute compared with the
// earlier ones of its tag, each prefix looked up among the declarations in
// force, each name among all the others met).
struct XmlBoundExceeded {
    enum class Kind { None, Attributes, Declarations, Names };
    Kind kind = Kind::None;
    // Attributes, Declarations: the start tag's name as written; Names: the
    // name that went past the bound.
    std::string_view element;
    // Attributes: the bound plus one (the tag is read no further);
    // Declarations: those in force at that tag; Names: the bound plus one.
    std::size_t count = 0;
};
XmlBoundExceeded XmlFirstBoundExceeded(std::string_view text, const XmlBounds& bounds);

// Whether a declaration xmlns:prefix="uri" of the text binds a prefix to
// that namespace.
bool XmlBindsPrefixTo(std::string_view text, std::string_view uri);

// The text with every element of the namespace `uri` written under a prefix
// written without one, and the default namespace declared where that
// changes what it is (on such an element, and again on an unprefixed
// element below it that was in another namespace): every element keeps its
// expanded name, so that readers comparing names as written find the
// elements of that namespace by their local names. Character data,
// attributes and the declarations already there stay as written. A text
// that binds no prefix to the namespace comes back as it is.
std::string XmlWithoutPrefixesOf(std::string_view text, std::string_view uri);

}  // namespace vrel
