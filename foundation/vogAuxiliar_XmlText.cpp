// Preparation of values for XML fields and their decoding when read back.
#include <algorithm>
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
        // Every run of spaces becomes one space, in a single pass.
        const auto end = std::unique(result.begin(), result.end(), [](char a, char b) { return a == ' ' && b == ' '; });
        result.erase(end, result.end());
    }
    if (replaceLineBreaks) result = NormalizeLineBreaks(result, lineBreak);
    return Trim(result);
}

std::string DecodeXmlText(std::string_view text) {
    const std::size_t cdata = text.find("<![CDATA[");
    if (cdata != std::string_view::npos) {
        std::string result(text);
        result.erase(cdata, 9);
        const std::size_t close = result.find("]]>", cdata);
        if (close != std::string::npos) result.erase(close, 3);
        return Trim(result);
    }

    // One left-to-right pass, so that the text of a replacement is never
    // decoded again: "&amp;lt;" reads "&lt;", not "<".
    static constexpr std::string_view kNamed[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            result.append(text.substr(i));
            break;
        }
        result.append(text.substr(i, amp - i));
        const std::string_view rest = text.substr(amp);
        bool decoded = false;
        for (const auto& entity : kNamed) {
            if (rest.starts_with(entity[0])) {
                result.append(entity[1]);
                i = amp + entity[0].size();
                decoded = true;
                break;
            }
        }
        if (!decoded && rest.starts_with("&#x")) {
            // Hexadecimal character references: the digits, two at a time,
            // are bytes of the ANSI code page.
            const std::size_t semicolon = rest.find(';');
            const std::size_t digitsEnd = semicolon == std::string_view::npos ? rest.size() : semicolon;
            const std::string_view digits = rest.substr(3, digitsEnd - 3);
            RawByteString bytes;
            result.append(TryHexToBytes(digits, bytes) ? AnsiBytesToText(bytes) : std::string(digits));
            i = amp + (semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
            decoded = true;
        }
        if (!decoded) {
            result.push_back('&');
            i = amp + 1;
        }
    }
    return Trim(result);
}

}  // namespace vrel
