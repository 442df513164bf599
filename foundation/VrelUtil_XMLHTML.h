// XML handled as text: escaping and unescaping character entities, the XML
// declaration, cutting elements out by tag name and removing markup. None of
// these routines parses XML; they search literal texts.
//
// Texts are UTF-8. A "UTF-8 document carried in a text" is simply the UTF-8
// text here, since the ANSI code page of this platform is UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace vrel {

// The fixed declaration put in front of documents that lack a UTF-8 one.
inline constexpr std::string_view kUtf8XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// decode: the bytes as text (DecodeBytesToString with isUtf8), then the XML
// entities and the Portuguese named entities replaced by their characters, in
// one pass ("&amp;lt;" gives "&lt;"). encode: the bytes as ANSI text, then
// & < > " ' escaped as &amp; &lt; &gt; &quot; &#39;.
std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool isUtf8);
// The text unchanged when the pattern is absent, else every occurrence replaced.
std::string ReplaceIfPresent(std::string_view text, std::string_view pattern, std::string_view replacement);
// In the first 50 characters, lower-cased: "encoding" occurs and the first
// "utf-8" lies after it.
bool DeclaresUtf8(std::string_view text);
// The text when it declares UTF-8; otherwise the fixed UTF-8 declaration
// followed by the text, whose own declaration (if any) is replaced; a text
// declaring another encoding is taken as code page 1252 where it is not
// valid UTF-8.
std::string EnsureUtf8XmlDeclared(std::string_view text);
// The first "<?" ... "?>" of the text, both included; empty when absent.
std::string GetXmlDeclaration(std::string_view text);
// Removes the first (every, with all) occurrence of the text's declaration.
std::string StripXmlDeclaration(std::string_view text, bool all);
// The declaration followed by the text, when the declaration is "<?...?>" and
// the text has none of its own; otherwise the text unchanged.
std::string PrependXmlDeclaration(std::string_view text, std::string_view declaration);
// For a text that declares UTF-8: its bytes decoded as UTF-8 and its first
// declaration removed; any other text unchanged.
std::string DecodeUtf8XmlText(std::string_view text);
// The content (or, with wholeElement, the whole element) of the first element
// named tagName; with withNamespace a prefixed element (soap:Body for Body)
// is found too; ignoreCase compares names without regard to ASCII case.
std::string ExtractTagContent(std::string_view text, std::string_view tagName, bool wholeElement,
                              bool withNamespace, bool ignoreCase);
// ExtractTagContent for each name in turn; the first result not blank, trimmed.
std::string ExtractFirstTagContent(const std::vector<std::string>& tagNames, std::string_view text,
                                   bool wholeElement, bool withNamespace, bool ignoreCase);
// The next tag ("<" through ">", lower-cased) at or after the 1-based byte
// position start, and its position in position; empty (position 0) when none.
RawByteString FindNextTag(std::string_view bytes, std::size_t start, std::size_t& position);
// The text with every tag found by FindNextTag removed.
std::string StripMarkupTags(std::string_view text);

}  // namespace vrel
