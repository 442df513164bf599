// The signer's reading of a document text that libxml2 would write back
// byte for byte: such a text gives the canonical form of its signed element
// and the signed result directly, without walking or writing the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vrel {

// What the signer takes from an accepted text.
struct TTextoAssinavel {
    // Canonical XML 1.0 of the signed element (without comments).
    std::string Canonico;
    // Where the signed element ends and the document element's end tag
    // begins: what lies between is an old signature in the XML-DSig
    // namespace (empty when there is none). The text only shows where it
    // starts; the caller confirms in its tree that the document element's
    // last child is that signature, right after the signed element.
    std::size_t InicioAssinatura = 0;
    std::size_t FimAssinatura = 0;
    // Where the document element's end tag begins: the new signature goes
    // right before it.
    std::size_t FimDocumento = 0;
};

// Accepts only a text in the form libxml2's serialiser writes (UTF-8
// declaration exactly as written by it, double quotes, one blank between
// attributes, no empty-element tags, comments, processing instructions,
// CDATA or DOCTYPE, no prefixed names, no line breaks or tabs in attribute
// values, "&" only as &amp; &lt; &gt; and no raw ">" in text) whose document
// element is docElement (at most a default namespace declared on it), whose
// first child is infElement and may be followed by an XML-DSig Signature
// (of any form: it is replaced); attributes below infElement stand in
// canonical order and no namespace is declared there. Anything else gives nothing (the caller then
// works on the tree). The text must be well-formed: the caller parsed it.
std::optional<TTextoAssinavel> AnalisarTextoAssinavel(std::string_view xml, std::string_view docElement,
                                                      std::string_view infElement, std::string_view dsigNamespace);

}  // namespace vrel
