#include "foundation/VrelUtil_Strings.h"

#include <algorithm>
#include <array>

#include "platform/StringList.h"

namespace vrel {

namespace {

// Best-fit letters for Latin Extended-A (U+0100..U+017F), the characters of
// European names that code page 1252 lacks: each becomes its base letter;
// the two IJ ligatures have no single-letter equivalent.
constexpr std::string_view kLatinExtendedABestFit =
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "Ii??JjKkkLlLlLlL"   // U+0130
    "lLlNnNnNnnNnOoOo"   // U+0140
    "OoOoRrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170
static_assert(kLatinExtendedABestFit.size() == 0x80);

bool IsCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Number of characters of a UTF-8 text, as the int the routines use.
int CharCount(std::string_view s) { return static_cast<int>(Length(s)); }

// Fields of a strictly delimited text: a field starting with the quote runs to
// its closing quote (doubled quotes stand for one); what follows the closing
// quote up to the next delimiter is a further field; a delimiter at the very
// end adds an empty field.
TSplitResult ParseDelimitedFields(std::string_view text, char delimiter, char quote) {
    TSplitResult fields;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (quote != '\0' && text[i] == quote) {
            std::string_view rest = text.substr(i);
            fields.push_back(AnsiExtractQuotedStr(rest, quote));
            i = n - rest.size();
        } else {
            std::size_t j = text.find(delimiter, i);
            if (j == std::string_view::npos) j = n;
            fields.emplace_back(text.substr(i, j - i));
            i = j;
        }
        if (i < n && text[i] == delimiter) {
            if (i + 1 == n) fields.emplace_back();
            ++i;
        }
    }
    return fields;
}

}  // namespace

// ---- Conversions between text and bytes ---------------------------------

std::string ToNativeText(std::string_view text) { return std::string(text); }

RawByteString TextToAnsiBytes(std::string_view text) { return SanitizeUtf8(text); }

std::string AnsiBytesToText(std::string_view bytes) { return AnsiToUtf8(bytes); }

std::string MixedBytesToText(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        DecodeUtf8Char(bytes, i);
        // A byte of 0x80 or above that decodes alone belongs to no sequence
        // (a well-formed non-ASCII character takes at least two bytes).
        if (i == start + 1 && static_cast<unsigned char>(bytes[start]) >= 0x80)
            AppendUtf8(text, Cp1252ToUnicode(static_cast<unsigned char>(bytes[start])));
        else
            text.append(bytes, start, i - start);
    }
    return text;
}

std::string KeepAnsiRepresentable(std::string_view text) { return AnsiBytesToText(TextToAnsiBytes(text)); }

RawByteString EncodeUtf8Bytes(std::string_view text) { return SanitizeUtf8(text); }

std::string DecodeUtf8OrAnsi(std::string_view bytes) {
    std::string text = SanitizeUtf8(bytes);
    if (text.empty() && !bytes.empty()) return AnsiBytesToText(bytes);
    return text;
}

std::string DecodeBytesToString(std::string_view bytes, bool isUtf8) {
    return isUtf8 ? DecodeUtf8OrAnsi(bytes) : AnsiBytesToText(bytes);
}

char ByteAsChar(std::uint8_t b) { return static_cast<char>(b); }

int TextLength(std::string_view text) { return CharCount(text); }

std::string LeftChars(std::string_view text, int n) {
    if (n <= 0) return {};
    return LeftStr(text, n);
}

// ---- Width ------------------------------------------------------------------

std::string FillRightToWidth(std::string_view text, int n, char32_t fill) {
    const int len = CharCount(text);
    if (len < n) return std::string(text) + StringOfChar(fill, n - len);
    return LeftChars(text, n);
}

std::string FillLeftToWidth(std::string_view text, int n, char32_t fill) {
    const int len = CharCount(text);
    if (len < n) return StringOfChar(fill, n - len) + std::string(text);
    return LeftChars(text, n);
}

std::string ZeroFillLeft(std::string_view text, int n) { return FillLeftToWidth(Trim(text), n, U'0'); }

std::string IntToZeroFilled(std::int64_t value, int n) { return ZeroFillLeft(std::to_string(value), n); }

std::string SpaceString(int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string(); }

std::string StripLeadingZeros(std::string_view text) {
    std::size_t i = 0;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    return std::string(text.substr(i));
}

std::string JustifyOnSeparator(std::string_view text, int n, std::string_view separator, char32_t fill,
                               bool trimText) {
    std::string r = LeftChars(text, n);
    std::string sep(separator);
    const std::string fillText = CharToUtf8(fill);
    if (sep == fillText) {
        // Inserted fill characters must not be taken for separators: the
        // separators move to a stand-in character first.
        const std::string standIn = CharToUtf8(U'\u00FF');
        r = ReplaceAll(r, sep, standIn);
        sep = standIn;
    }
    const int k = CountOccurrences(r, sep);
    if (k == 0) return FillRightToWidth(r, n, fill);
    if (trimText) r = Trim(r);

    // Every separator counts as one character of the text.
    const int kept = CharCount(r) - k;
    const int per = (n - kept) / k;
    const int extra = n - (kept + per * k);

    std::string out;
    out.reserve(r.size() + static_cast<std::size_t>(std::max(n, 0)) * fillText.size());
    std::size_t from = 0;
    int countdown = k;
    while (true) {
        const std::size_t at = r.find(sep, from);
        if (at == std::string::npos) break;
        out.append(r, from, at - from);
        const int gap = per + (countdown <= extra ? 1 : 0);
        out += StringOfChar(fill, gap);
        --countdown;
        from = at + sep.size();
    }
    out.append(r, from, std::string::npos);
    return out;
}

// ---- Searching and counting -------------------------------------------------

std::string TextBetweenMarkers(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                               bool includeMarkers) {
    if (startMarker.empty()) return {};
    const std::size_t start = text.find(startMarker);
    if (start == std::string_view::npos) return {};
    if (!includeMarkers) {
        const std::size_t after = start + startMarker.size();
        const std::size_t end = endMarker.empty() ? std::string_view::npos : text.find(endMarker, after);
        if (end == std::string_view::npos) return {};
        return std::string(text.substr(after, end - after));
    }
    const std::size_t end = endMarker.empty() ? std::string_view::npos : text.find(endMarker, start);
    if (end == std::string_view::npos) {
        // Without an end marker the cut is as long as the end marker less one.
        return LeftChars(text.substr(start), CharCount(endMarker) - 1);
    }
    return std::string(text.substr(start, end + endMarker.size() - start));
}

int LastPosOf(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return 0;
    const std::size_t at = text.rfind(pattern);
    if (at == std::string_view::npos) return 0;
    return static_cast<int>(CharIndexOfByte(text, at));
}

int CountOccurrences(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return 0;
    int count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) ++count;
    return count;
}

std::string RemoveAllOccurrences(std::string_view pattern, std::string_view text) {
    return ReplaceAll(text, pattern, "");
}

std::string DefaultIfBlank(std::string_view text, std::string_view defaultText, bool trimFirst) {
    const bool blank = trimFirst ? Trim(text).empty() : text.empty();
    return std::string(blank ? defaultText : text);
}

// ---- Character classes --------------------------------------------------------

bool IsLetterChar(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

bool IsDigitChar(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsLetterOrDigitChar(char32_t c) { return IsLetterChar(c) || IsDigitChar(c); }

bool IsHexDigitChar(char32_t c) {
    return IsDigitChar(c) || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f');
}

bool IsBase64Char(char32_t c) { return IsLetterOrDigitChar(c) || c == U'+' || c == U'/'; }

namespace {
// True when every byte passes the class test. The classes hold ASCII only, so
// any byte of a multi-byte character fails, as the whole character should.
template <typename Pred>
bool AllBytes(std::string_view text, Pred pred) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return pred(static_cast<char32_t>(static_cast<unsigned char>(c))); });
}

template <typename Pred>
std::string KeepBytes(std::string_view text, Pred pred) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (pred(static_cast<char32_t>(static_cast<unsigned char>(c)))) out += c;
    return out;
}
}  // namespace

bool IsAllDigits(std::string_view text) { return !text.empty() && AllBytes(text, IsDigitChar); }

bool IsAllLettersOrDigits(std::string_view text) { return AllBytes(text, IsLetterOrDigitChar); }

bool IsHexText(std::string_view text) { return AllBytes(text, IsHexDigitChar); }

bool IsBase64Text(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t body = text.size();
    while (body > 0 && text[body - 1] == '=') --body;
    if (text.size() - body > 2) return false;
    return AllBytes(text.substr(0, body), IsBase64Char);
}

std::string DigitsOnly(std::string_view text) { return KeepBytes(text, IsDigitChar); }

std::string LettersAndDigitsOnly(std::string_view text) { return KeepBytes(text, IsLetterOrDigitChar); }

// ---- Accents ------------------------------------------------------------------

std::uint8_t AccentToAsciiByte(std::uint8_t b) {
    // Plain forms of the Latin-1 positions 192..255.
    static constexpr std::string_view kPlain =
        "AAAAAAACEEEEIIII"   // 192..207
        "DNOOOOOx0UUUUYbB"   // 208..223 (Ø is the digit zero)
        "aaaaaaaceeeeiiii"   // 224..239
        "onooooo/0uuuuyby";  // 240..255 (ø is the digit zero)
    static_assert(kPlain.size() == 64);
    if (b < 192) return b;
    return static_cast<std::uint8_t>(kPlain[b - 192]);
}

std::string StripAccents(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = DecodeUtf8Char(text, i);
        int b = UnicodeToCp1252(c);
        if (b < 0) {
            // A combining accent belongs to the letter before it: dropped.
            if (IsCombiningMark(c)) continue;
            b = (c >= 0x100 && c <= 0x17F) ? kLatinExtendedABestFit[c - 0x100] : '?';
        }
        const std::uint8_t plain = AccentToAsciiByte(static_cast<std::uint8_t>(b));
        const bool kept = plain == 8 || plain == 10 || plain == 13 || (plain >= 32 && plain <= 126);
        out += kept ? static_cast<char>(plain) : ' ';
    }
    return out;
}

// ---- Lines, delimiters and lists -----------------------------------------------

std::string NormalizeLineBreaks(std::string_view text, std::string_view lineBreak) {
    // The next CR and the next LF, each found by a fast scan and looked for
    // again only once passed.
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    // A text without line breaks, or a blank one, stays as it is.
    if ((cr == std::string_view::npos && lf == std::string_view::npos) ||
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
        return std::string(text);
    // One pass: CR LF, a lone CR and a lone LF each become one lineBreak.
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t next = std::min(cr, lf); next != std::string_view::npos; next = std::min(cr, lf)) {
        out.append(text.substr(from, next - from));
        out.append(lineBreak);
        from = next + (next == cr && lf == next + 1 ? 2 : 1);
        if (cr != std::string_view::npos && cr < from) cr = text.find('\r', from);
        if (lf != std::string_view::npos && lf < from) lf = text.find('\n', from);
    }
    out.append(text.substr(from));
    return out;
}

RawByteString WrapToWidth(std::string_view bytes, int n, int maxLines, bool pad) {
    const std::u32string s = ToUtf32(ReplaceAll(AnsiBytesToText(bytes), "\r\n", "\n"));
    // A width below one would cut nothing and never advance.
    const std::size_t width = static_cast<std::size_t>(std::max(n, 1));
    const std::size_t len = s.size();

    RawByteString result;
    int lines = 0;
    std::size_t begin = 0;  // start of the remaining text (0-based)
    while (begin < len && (maxLines == 0 || lines < maxLines)) {
        const std::size_t rest = len - begin;
        // Character at a 1-based position of the remaining text (0 outside it).
        const auto at = [&](std::size_t p) -> char32_t { return (p >= 1 && p <= rest) ? s[begin + p - 1] : 0; };

        std::size_t p;
        const std::size_t lf = s.find(U'\n', begin);
        if (lf != std::u32string::npos) {
            p = std::min(lf - begin + 1, width + 1);
        } else {
            p = std::min(rest, width) + 1;
        }
        // A cut never ends on the start of a tag.
        if (at(p - 1) == U'<' || (p >= 3 && at(p - 2) == U'<' && at(p - 1) == U'/')) p += 2;

        std::string line = FromUtf32(s.substr(begin, std::min(p - 1, rest)));
        if (pad) line = FillRightToWidth(line, static_cast<int>(width), U' ');
        result += TextToAnsiBytes(line);
        result += '\n';
        ++lines;

        std::size_t next = begin + p - 1;
        if (next < len && s[next] == U'\n') ++next;
        begin = next;
    }
    if (result.empty()) return pad ? SpaceString(n) + "\n" : std::string("\n");
    return result;
}

char DetectDelimiter(std::string_view text, std::string_view candidates) {
    if (candidates.empty()) candidates = ";,|";
    for (char c : candidates)
        if (text.find(c) != std::string_view::npos) return c;
    return ' ';
}

int AppendDelimitedFields(std::string_view text, char delimiter, TStringList& list, char quote) {
    if (text.empty()) return 0;
    const TSplitResult fields = ParseDelimitedFields(text, delimiter, quote);
    for (const std::string& field : fields) list.Add(field);
    return static_cast<int>(fields.size());
}

TSplitResult SplitToArray(char delimiter, std::string_view text) {
    if (text.empty()) return {};
    return ParseDelimitedFields(text, delimiter, '"');
}

}  // namespace vrel
