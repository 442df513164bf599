// Comments, processing instructions and CDATA sections of an XML text. The
// fiscal readers find elements and attributes by searching the text, so
// anything inside such markup would be found as if it were an element: a
// comment holding "<nNF>999</nNF>" before the real number, or an Id in a
// processing instruction. Canonical XML (what a signature covers) drops
// comments and reads a CDATA section as its characters; these helpers give
// the readers a text with the same elements and character data and nothing
// else.
#pragma once

#include <string>
#include <string_view>

namespace vrel {

// Whether the text holds a comment ("<!--"), a processing instruction
// ("<?", other than the XML declaration at its start) or a CDATA section
// ("<![CDATA[").
bool XmlHoldsMarkup(std::string_view text);

// The text with its comments and processing instructions removed (the XML
// declaration at its start is kept) and each CDATA section replaced by its
// characters escaped as element text (& < > as &amp; &lt; &gt;). Markup left
// open runs to the end of the text. A text without markup comes back as it is.
std::string XmlWithoutMarkup(std::string_view text);

// The text with every byte of its comments, processing instructions (but the
// declaration at its start) and CDATA sections replaced by a blank: the same
// length and positions, for searches whose positions cut the original text.
std::string XmlMarkupBlanked(std::string_view text);

}  // namespace vrel
