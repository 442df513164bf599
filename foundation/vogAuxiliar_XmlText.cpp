// Preparation of values for XML fields and their decoding when read back.
#include <algorithm>
#include <string>
#include <string_view>

#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "foundation/vogAuxiliar.h"
#include "platform/Text.h"

namespace vrel {

std::string CleanXmlText(bool collapseSpaces, const std::string& text, bool removeAccents, bool replaceLineBreaks,
                         const std::string& lineBreak) {
    // Most values are printable ASCII without a character that becomes an
    // entity: accents, code page, entities and line breaks leave them as they
    // are, so only the blanks are collapsed and trimmed.
    const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c <= 0x7E && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    });
    if (plain) {
        std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        const std::size_t last = text.find_last_not_of(' ');
        std::string result = text.substr(first, last - first + 1);
        if (collapseSpaces) {
            const auto end =
                std::unique(result.begin(), result.end(), [](char a, char b) { return a == ' ' && b == ' '; });
            result.erase(end, result.end());
        }
        return result;
    }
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

namespace {

// A character reference at the start of `rest` ("&#233;", "&#xE9;", with
// any number of digits: leading zeros are legal XML, "&#000000054;" is "6"):
// its code point, or -1 when the text is no such reference (no digits, no
// ";" right after them) or names a value XML cannot hold (beyond U+10FFFF, a
// control character, a surrogate), which is then not decoded.
long CharacterReference(std::string_view rest, std::size_t& length) {
    const bool hex = rest.starts_with("&#x");
    const long base = hex ? 16 : 10;
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    long value = 0;
    for (; i < rest.size(); ++i) {
        const int digit = hex ? HexDigitValue(rest[i]) : (rest[i] >= '0' && rest[i] <= '9' ? rest[i] - '0' : -1);
        if (digit < 0) break;
        // Once past the last character the value stays there, however many
        // digits follow (it cannot overflow: at most 0x10FFFF * 16 + 15).
        if (value <= 0x10FFFF) value = value * base + digit;
    }
    if (i == first || i >= rest.size() || rest[i] != ';' || value > 0x10FFFF ||
        !IsXmlChar(static_cast<char32_t>(value)))
        return -1;
    length = i + 1;
    return value;
}

// Appends the text with the five predefined entities and the character
// references decoded, in one left-to-right pass, so that the text of a
// replacement is never decoded again: "&amp;lt;" reads "&lt;", not "<".
void AppendXmlCharacters(std::string_view text, std::string& result) {
    static constexpr std::string_view kNamed[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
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
        if (!decoded && rest.starts_with("&#")) {
            std::size_t length = 0;
            const long code = CharacterReference(rest, length);
            if (code >= 0) {
                AppendUtf8(result, static_cast<char32_t>(code));
                i = amp + length;
                decoded = true;
            }
        }
        if (!decoded) {
            result.push_back('&');
            i = amp + 1;
        }
    }
}

}  // namespace

std::string DecodeXmlCharacters(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size());
    AppendXmlCharacters(text, result);
    return result;
}

std::string DecodeXmlText(std::string_view text) {
    // CDATA sections are taken as they stand; only the text around them is
    // decoded ("<![CDATA[A]]> &amp; B" reads "A & B"). A section without its
    // end runs to the end of the text.
    static constexpr std::string_view kOpen = "<![CDATA[";
    static constexpr std::string_view kClose = "]]>";
    // Most field texts hold neither: nothing to decode.
    if (text.find('&') == std::string_view::npos && text.find(kOpen) == std::string_view::npos) return Trim(text);
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find(kOpen, i);
        if (open == std::string_view::npos) {
            AppendXmlCharacters(text.substr(i), result);
            break;
        }
        AppendXmlCharacters(text.substr(i, open - i), result);
        const std::size_t body = open + kOpen.size();
        const std::size_t close = text.find(kClose, body);
        if (close == std::string_view::npos) {
            result.append(text.substr(body));
            break;
        }
        result.append(text.substr(body, close - body));
        i = close + kClose.size();
    }
    return Trim(result);
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string XmlCharsOnly(std::string text) {
    // Most texts are plain: nothing to look at beyond one pass over bytes.
    // U+FFFE and U+FFFF begin with the byte 0xEF, every other character to
    // leave out is a control byte or a byte of an ill-formed sequence.
    bool suspicious = false;
    bool nonAscii = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xEF) {
            suspicious = true;
            break;
        }
        nonAscii = nonAscii || c >= 0x80;
    }
    if (!suspicious && (!nonAscii || IsValidUtf8(text))) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = DecodeUtf8Char(text, i);
        if (IsXmlChar(c)) AppendUtf8(out, c);
    }
    return out;
}

}  // namespace vrel
