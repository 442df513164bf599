// Preparation of values for XML fields and their decoding when read back.
#include <string>
#include <string_view>

#include "foundation/VrelUtil_Math.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Text.h"

namespace vrel {

std::string CleanXmlText(bool collapseSpaces, const std::string& text, bool removeAccents, bool replaceLineBreaks,
                         const std::string& lineBreak) {
    std::string result = removeAccents ? StripAccents(text) : text;
    result = ConvertXmlEntities(TextToAnsiBytes(result), false, false);
    if (collapseSpaces) {
        while (result.find("  ") != std::string::npos) result = ReplaceAll(result, "  ", " ");
    }
    if (replaceLineBreaks) result = NormalizeLineBreaks(result, lineBreak);
    return Trim(result);
}

std::string DecodeXmlText(const std::string& text) {
    std::string result = text;
    const std::size_t cdata = result.find("<![CDATA[");
    if (cdata != std::string::npos) {
        result.erase(cdata, 9);
        const std::size_t close = result.find("]]>", cdata);
        if (close != std::string::npos) result.erase(close, 3);
        return Trim(result);
    }

    result = ReplaceAll(result, "&amp;", "&");
    result = ReplaceAll(result, "&lt;", "<");
    result = ReplaceAll(result, "&gt;", ">");
    result = ReplaceAll(result, "&quot;", "\"");
    result = ReplaceAll(result, "&#39;", "'");

    // Hexadecimal character references: the digits, two at a time, are bytes
    // of the ANSI code page. Every replacement has fewer characters than the
    // reference it replaces, so the loop ends.
    std::size_t start;
    while ((start = result.find("&#x")) != std::string::npos) {
        const std::size_t semicolon = result.find(';', start);
        const std::size_t end = semicolon == std::string::npos ? result.size() : semicolon + 1;
        const std::string sequence = result.substr(start, end - start);
        const std::string digits = ReplaceAll(ReplaceAll(sequence, "&#x", ""), ";", "");
        RawByteString bytes;
        const std::string replacement = TryHexToBytes(digits, bytes) ? AnsiBytesToText(bytes) : digits;
        result = ReplaceAll(result, sequence, replacement);
    }
    return Trim(result);
}

}  // namespace vrel
