// Checks of a fiscal XML document before it is read into the model. The
// reader is lenient by design (a missing group reads as empty values), so a
// document cut short or with a lost closing tag would read as a partial
// invoice without any error. These checks run where documents enter the
// model: the text must be well-formed XML, and its root must be an invoice.
#pragma once

#include <string>
#include <string_view>

namespace vrel {

// The name of the root element (as written, prefix included) of a
// well-formed XML text. Raises EVrelDFeException with the parser's message
// and line when the text is not well-formed XML or holds a document type
// declaration. The text is UTF-8 (its own encoding declaration is ignored)
// and is parsed from memory: no network, no DTD, no external entity.
std::string WellFormedXmlRoot(std::string_view xml);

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

}  // namespace vrel
