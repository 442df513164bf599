#include "foundation/VrelUtil_XMLHTML.h"

#include <array>
#include <utility>

#include "foundation/StrUtilsEx.h"
#include "foundation/VrelUtil_Strings.h"

namespace vrel {

namespace {

// Concatenation through append (the operator+ with a leading literal trips a
// false -Wrestrict in GCC 12 at high optimisation).
std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string out;
    out.reserve(a.size() + b.size() + c.size());
    out.append(a).append(b).append(c);
    return out;
}

struct EntityRow {
    std::string_view entity;
    std::string_view character;
};

// The entities the decoder knows; no other entity, named or numeric, is decoded.
constexpr std::array<EntityRow, 33> kEntities = {{
    {"&amp;", "&"},          {"&lt;", "<"},           {"&gt;", ">"},           {"&quot;", "\""},
    {"&#39;", "'"},          {"&#45;", "-"},          {"&aacute;", "\u00E1"},  {"&Aacute;", "\u00C1"},
    {"&acirc;", "\u00E2"},   {"&Acirc;", "\u00C2"},   {"&atilde;", "\u00E3"},  {"&Atilde;", "\u00C3"},
    {"&agrave;", "\u00E0"},  {"&Agrave;", "\u00C0"},  {"&eacute;", "\u00E9"},  {"&Eacute;", "\u00C9"},
    {"&ecirc;", "\u00EA"},   {"&Ecirc;", "\u00CA"},   {"&iacute;", "\u00ED"},  {"&Iacute;", "\u00CD"},
    {"&oacute;", "\u00F3"},  {"&Oacute;", "\u00D3"},  {"&otilde;", "\u00F5"},  {"&Otilde;", "\u00D5"},
    {"&ocirc;", "\u00F4"},   {"&Ocirc;", "\u00D4"},   {"&uacute;", "\u00FA"},  {"&Uacute;", "\u00DA"},
    {"&uuml;", "\u00FC"},    {"&Uuml;", "\u00DC"},    {"&ccedil;", "\u00E7"},  {"&Ccedil;", "\u00C7"},
    {"&apos;", "'"},
}};

// Replaces every known entity by its character in a single left-to-right
// pass: the characters an entity produces are never read again, so an
// escaped entity ("&amp;lt;") decodes to its literal text ("&lt;").
std::string DecodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        out.append(text, i, amp - i);
        const std::string_view rest = text.substr(amp);
        const EntityRow* match = nullptr;
        for (const EntityRow& row : kEntities) {
            if (rest.starts_with(row.entity)) {
                match = &row;
                break;
            }
        }
        if (match) {
            out += match->character;
            i = amp + match->entity.size();
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    if (i < text.size()) out.append(text, i, std::string_view::npos);
    return out;
}

std::string EncodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool isUtf8) {
    if (decode) return DecodeEntities(DecodeBytesToString(bytes, isUtf8));
    return EncodeEntities(AnsiBytesToText(bytes));
}

std::string ReplaceIfPresent(std::string_view text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty() || text.find(pattern) == std::string_view::npos) return std::string(text);
    return ReplaceTextFast(text, pattern, replacement, TReplaceFlags{rfReplaceAll});
}

bool DeclaresUtf8(std::string_view text) {
    const std::string head = LowerCase(LeftChars(text, 50));
    const std::size_t encoding = head.find("encoding");
    if (encoding == std::string::npos) return false;
    const std::size_t utf8 = head.find("utf-8");
    return utf8 != std::string::npos && utf8 > encoding;
}

std::string EnsureUtf8XmlDeclared(std::string_view text) {
    if (DeclaresUtf8(text)) return std::string(text);
    // A declaration of its own is replaced, never kept behind the new one
    // (two declarations make the file unreadable). A text that names another
    // encoding is decoded once: valid UTF-8 stays, other bytes are code page 1252.
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && text.substr(start, 5) == "<?xml") {
        const std::string declaration = GetXmlDeclaration(text);
        if (!declaration.empty()) {
            const std::string_view body = text.substr(start + declaration.size());
            const bool otherEncoding = LowerCase(declaration).find("encoding") != std::string::npos;
            return std::string(kUtf8XmlDeclaration) + (otherEncoding ? AnsiToUtf8(body) : EncodeUtf8Bytes(body));
        }
    }
    return std::string(kUtf8XmlDeclaration) + EncodeUtf8Bytes(text);
}

std::string GetXmlDeclaration(std::string_view text) {
    const std::size_t start = text.find("<?");
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find("?>", start + 2);
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(start, end + 2 - start));
}

std::string StripXmlDeclaration(std::string_view text, bool all) {
    const std::string declaration = GetXmlDeclaration(text);
    if (declaration.empty()) return std::string(text);
    return ReplaceTextFast(text, declaration, "", all ? TReplaceFlags{rfReplaceAll} : TReplaceFlags{});
}

std::string PrependXmlDeclaration(std::string_view text, std::string_view declaration) {
    if (declaration.starts_with("<?") && declaration.ends_with("?>") && GetXmlDeclaration(text).empty())
        return std::string(declaration) + std::string(text);
    return std::string(text);
}

std::string DecodeUtf8XmlText(std::string_view text) {
    if (!DeclaresUtf8(text)) return std::string(text);
    return StripXmlDeclaration(DecodeUtf8OrAnsi(TextToAnsiBytes(text)), false);
}

std::string ExtractTagContent(std::string_view text, std::string_view tagName, bool wholeElement,
                              bool withNamespace, bool ignoreCase) {
    // Names are compared on ASCII upper-cased copies, which keep every byte
    // offset, so positions found there are copied from the original text.
    const std::string x = ignoreCase ? UpperCase(text) : std::string(text);
    const std::string t = ignoreCase ? UpperCase(tagName) : std::string(tagName);
    constexpr std::size_t npos = std::string::npos;

    // Start tag: "<" + name followed by a space or ">" (a longer name, "/" or
    // ":" after it does not count).
    std::size_t start = npos;
    if (!t.empty()) {
        const std::string open = Join("<", t);
        for (std::size_t at = x.find(open); at != npos; at = x.find(open, at + 1)) {
            const std::size_t after = at + open.size();
            if (after < x.size() && (x[after] == ' ' || x[after] == '>')) {
                start = at;
                break;
            }
        }
    }

    // [from, to) of the result, valid when `found`.
    bool found = false;
    std::size_t from = 0;
    std::size_t to = 0;
    if (start != npos) {
        if (wholeElement) {
            // Through the ">" of the first "/" + name in the text.
            const std::size_t slash = x.find(Join("/", t));
            if (slash != npos) {
                found = true;
                from = start;
                to = std::min(slash + t.size() + 2, x.size());
            }
        } else {
            const std::size_t gt = x.find('>', start);
            const std::size_t close = x.find(Join("/", t, ">"));
            if (gt != npos && close != npos) {
                found = true;
                from = gt + 1;
                to = close > 0 ? close - 1 : 0;  // up to the "<" of the closing tag
            }
        }
    }

    if (!found) {
        if (!withNamespace) return {};
        // A prefixed element: the prefix is whatever stands between the
        // nearest "<" and ":" + name in the original text.
        const std::string qualified = Join(":", tagName);
        const std::size_t colon = text.find(qualified);
        if (colon == npos || colon == 0) return {};
        const std::size_t lt = text.rfind('<', colon - 1);
        const std::size_t prefixStart = lt == npos ? 0 : lt + 1;
        const std::string prefixed = Join(text.substr(prefixStart, colon - prefixStart), qualified);
        return ExtractTagContent(text, prefixed, wholeElement, false, ignoreCase);
    }
    if (to <= from) return {};
    return std::string(text.substr(from, to - from));
}

std::string ExtractFirstTagContent(const std::vector<std::string>& tagNames, std::string_view text,
                                   bool wholeElement, bool withNamespace, bool ignoreCase) {
    for (const std::string& name : tagNames) {
        std::string content = Trim(ExtractTagContent(text, name, wholeElement, withNamespace, ignoreCase));
        if (!content.empty()) return content;
    }
    return {};
}

RawByteString FindNextTag(std::string_view bytes, std::size_t start, std::size_t& position) {
    position = 0;
    if (start < 1) start = 1;
    if (start > bytes.size()) return {};
    std::size_t open = bytes.find('<', start - 1);
    if (open == std::string_view::npos) return {};
    const std::size_t close = bytes.find('>', open + 1);
    if (close == std::string_view::npos) return {};
    // The tag starts at the last "<" before the first ">".
    for (std::size_t next = bytes.find('<', open + 1); next != std::string_view::npos && next < close;
         next = bytes.find('<', next + 1))
        open = next;
    position = open + 1;
    return LowerCase(bytes.substr(open, close - open + 1));
}

std::string StripMarkupTags(std::string_view text) {
    const RawByteString bytes = TextToAnsiBytes(text);
    // Deleting a tag and searching on from its position is the same as
    // copying the stretch before it and searching on after it.
    RawByteString out;
    out.reserve(bytes.size());
    std::size_t from = 1;
    while (true) {
        std::size_t position = 0;
        const RawByteString tag = FindNextTag(bytes, from, position);
        if (tag.empty()) break;
        out.append(bytes, from - 1, position - from);
        from = position + tag.size();
    }
    if (from - 1 < bytes.size()) out.append(bytes, from - 1, std::string::npos);
    return AnsiBytesToText(out);
}

}  // namespace vrel
