// An element copied out of a larger XML text keeps the namespaces it was
// written in: the declarations it relies on from its ancestors (a prefix
// such as "ns0" declared once on the reply that holds it, the default
// namespace of that reply) are written into its own start tag, so that the
// copy is namespace-well-formed wherever it is placed and its in-scope
// namespaces, and therefore the canonical form a signature inside it was
// computed over, are the ones it had.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace vrel
