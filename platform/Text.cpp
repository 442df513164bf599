/*
 * Unicode-aware text routines over std::string holding UTF-8, with positions counted from 1 in
 * characters rather than bytes. DecodeUtf8Char underlies nearly all of it: it turns bytes into
 * code points and moves the caller's offset, while AppendUtf8 does the reverse. Position functions
 * go through ByteOffsetOfChar, which walks from the start, so indexing costs time proportional to
 * the distance. Malformed bytes count as one character each, which keeps lengths, offsets and
 * slices consistent with one another. Case handling comes in two strengths, an ASCII-only one
 * working on bytes and a wider one working on decoded characters. The functions keep no state
 * between calls.
 */
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace vrel {

// ---- UTF-8 coding -------------------------------------------------------

char32_t DecodeUtf8Char(std::string_view s, std::size_t& i) {
    // The caller must ensure i < s.size(), as the byte is read unchecked. On return i has moved by
    // at least one, which is what ends the decoding loops elsewhere. Example: E2 82 AC starts with
    // cp = 2, becomes 0x82, then 0x20AC, and i moves by 3.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this sequence length; the check after the loop
        // uses it to reject overlong forms. C0 80 would give 0, below 0x80, and so counts as
        // malformed.
        extra = 1; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        // A stray continuation byte or an invalid lead byte consumes just itself, so decoding can
        // pick up again at the next byte.
        ++i;
        return kReplacementChar;
    }
    // The last byte needed is at i + extra, so this test keeps the loop below inside the view. A
    // sequence cut off at the end yields one replacement per byte: a final E2 82 gives two.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return kReplacementChar;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacementChar;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates and values above 0x10FFFF fit the bit pattern but are not valid characters, so
    // they are treated as errors too, advancing one byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacementChar;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Replacing invalid values first keeps the output well-formed whatever the caller passes.
    // Afterwards the ranges pick one to four bytes; 0x20AC takes the three-byte branch and gives
    // E2 82 AC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string CharToUtf8(char32_t cp) {
    std::string out;
    AppendUtf8(out, cp);
    return out;
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII (most of an XML document) are passed eight bytes at
        // a time.
        while (s.size() - i >= 8) {
            std::uint64_t word;
            // memcpy allows the read at any alignment. The mask tests the top bit of all eight
            // bytes at once, so byte order does not matter.
            std::memcpy(&word, s.data() + i, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            i += 8;
        }
        // The fast loop may have consumed the text exactly to its end, and s[i] below would then
        // be out of range.
        if (i >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t before = i;
        if (DecodeUtf8Char(s, i) == kReplacementChar) {
            // A genuine U+FFFD is three bytes long; an error advances one.
            if (i - before != 3) return false;
        }
    }
    return true;
}

std::u32string ToUtf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    // The loop has no increment of its own because DecodeUtf8Char advances i. The same pattern is
    // used by the other decoding loops here.
    for (std::size_t i = 0; i < s.size();) out += DecodeUtf8Char(s, i);
    return out;
}

std::string FromUtf32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) AppendUtf8(out, c);
    return out;
}

std::string SanitizeUtf8(std::string_view s) {
    // Valid text is copied unchanged. Otherwise each malformed byte becomes a replacement
    // character, which is three bytes long, so the result can outgrow the reserved size.
    if (IsValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendUtf8(out, DecodeUtf8Char(s, i));
    return out;
}

// ---- Windows-1252 -------------------------------------------------------

namespace {
// Code points of bytes 0x80..0x9F; 0 marks the five undefined positions,
// which map to the C1 control of the same value (as Windows does).
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

char32_t Cp1252ToUnicode(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        const char32_t cp = kCp1252High[b - 0x80];
        return cp ? cp : b;
    }
    return b;
}

int UnicodeToCp1252(char32_t cp) {
    // These two ranges have the same values in both encodings. 0x80 to 0x9F must go through the
    // table: U+0080 itself has no byte there and returns -1, while U+0081 sits at an undefined
    // position and maps to 0x81.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
        const char32_t mapped = kCp1252High[k] ? kCp1252High[k] : static_cast<char32_t>(0x80 + k);
        if (mapped == cp) return static_cast<int>(0x80 + k);
    }
    return -1;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text, char fallback) {
    // Every character takes one byte or more in UTF-8 and one in code page
    // 1252, so the result is never longer than the text. ASCII bytes, most
    // of any text printed, are the same in both and are copied as they are.
    std::string out(text.size(), '\0');
    char* to = out.data();
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            *to++ = text[i++];
            continue;
        }
        // Malformed input decodes to the replacement character, which has no byte in the code
        // page, so it comes out as the fallback just like any unsupported character.
        const int b = UnicodeToCp1252(DecodeUtf8Char(text, i));
        *to++ = b < 0 ? fallback : static_cast<char>(b);
    }
    // Multi-byte characters shrink to one byte, so the unused tail of the preallocated buffer is
    // cut off here.
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string AnsiToUtf8(std::string_view bytes) {
    // The decision covers the whole input. A single malformed byte makes everything be read as
    // code page 1252, including sequences that were valid, so C3 A9 then turns into two
    // characters.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Cp1252ToUtf8(bytes);
}

// ---- Lengths and positions ----------------------------------------------

std::size_t Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        // An ASCII byte is one character (what DecodeUtf8Char steps over);
        // only the others are decoded.
        if (static_cast<unsigned char>(s[i]) < 0x80)
            ++i;
        else
            DecodeUtf8Char(s, i);
    }
    return n;
}

std::size_t ByteOffsetOfChar(std::string_view s, std::size_t charIndex) {
    // Indexes 0 and 1 both mean the start. An index past the last character gives s.size(), never
    // more, so callers can pass the result to substr or insert without an exception.
    if (charIndex <= 1) return 0;
    std::size_t i = 0;
    for (std::size_t n = 1; n < charIndex && i < s.size(); ++n) DecodeUtf8Char(s, i);
    return i;
}

std::size_t CharIndexOfByte(std::string_view s, std::size_t byteOffset) {
    // Inverse of ByteOffsetOfChar for offsets on a character boundary. An offset inside a
    // character gives the index of the next one: in a text starting with a two-byte character,
    // offsets 1 and 2 both return 2.
    std::size_t n = 1;
    for (std::size_t i = 0; i < s.size() && i < byteOffset; ++n) DecodeUtf8Char(s, i);
    return n;
}

std::size_t Pos(std::string_view sub, std::string_view s) { return PosEx(sub, s, 1); }

std::size_t PosEx(std::string_view sub, std::string_view s, std::size_t offset) {
    // 0 means not found, as valid positions start at 1; an empty pattern is also reported as not
    // found.
    if (sub.empty() || offset < 1) return 0;
    const std::size_t start = ByteOffsetOfChar(s, offset);
    if (offset > 1 && start >= s.size()) return 0;
    const std::size_t at = s.find(sub, start);
    if (at == std::string_view::npos) return 0;
    // Count characters from the start offset rather than from the beginning.
    std::size_t n = offset;
    // The byte search result is converted to a character index. With a two-byte character followed
    // by "ab", searching "b" from offset 2 starts at byte 2, matches at byte 3, and one step
    // raises n from 2 to 3.
    for (std::size_t i = start; i < at;) {
        DecodeUtf8Char(s, i);
        ++n;
    }
    return n;
}

std::string Copy(std::string_view s, std::int64_t index, std::int64_t count) {
    if (count <= 0) return {};
    // Raising the index to 1 does not shorten count, so index 0 with count 2 still returns the
    // first two characters. It also keeps the cast to an unsigned size from wrapping on negative
    // values.
    if (index < 1) index = 1;
    const std::size_t begin = ByteOffsetOfChar(s, static_cast<std::size_t>(index));
    std::size_t end = begin;
    // The end test allows a count far larger than the text, which then means everything up to the
    // end.
    for (std::int64_t n = 0; n < count && end < s.size(); ++n) DecodeUtf8Char(s, end);
    return std::string(s.substr(begin, end - begin));
}

std::string CopyFrom(std::string_view s, std::int64_t index) {
    if (index < 1) index = 1;
    return std::string(s.substr(ByteOffsetOfChar(s, static_cast<std::size_t>(index))));
}

void Delete(std::string& s, std::int64_t index, std::int64_t count) {
    // Unlike Copy and Insert, an index below 1 is not moved to the start; the text is left
    // unchanged.
    if (index < 1 || count <= 0) return;
    const std::size_t begin = ByteOffsetOfChar(s, static_cast<std::size_t>(index));
    if (begin >= s.size()) return;
    std::size_t end = begin;
    for (std::int64_t n = 0; n < count && end < s.size(); ++n) DecodeUtf8Char(s, end);
    s.erase(begin, end - begin);
}

void Insert(std::string_view sub, std::string& s, std::int64_t index) {
    if (index < 1) index = 1;
    // An index beyond the text resolves to s.size(), so the insertion becomes an append.
    s.insert(ByteOffsetOfChar(s, static_cast<std::size_t>(index)), sub);
}

std::string LeftStr(std::string_view s, std::int64_t count) { return Copy(s, 1, count); }

std::string RightStr(std::string_view s, std::int64_t count) {
    if (count <= 0) return {};
    const auto len = static_cast<std::int64_t>(Length(s));
    if (count >= len) return std::string(s);
    // For "abcde" and count 2 the length is 5, so copying starts at character 4 and returns "de".
    return CopyFrom(s, len - count + 1);
}

std::string StringOfChar(char32_t c, std::int64_t count) {
    std::string out;
    if (count <= 0) return out;
    const std::string one = CharToUtf8(c);
    out.reserve(one.size() * static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n) out += one;
    return out;
}

std::string DupeString(std::string_view s, std::int64_t count) {
    std::string out;
    for (std::int64_t n = 0; n < count; ++n) out += s;
    return out;
}

std::string ReverseString(std::string_view s) {
    // Reversal works on code points because reversing bytes would break multi-byte sequences.
    // Combining marks are separate code points and end up before their base character.
    std::u32string u = ToUtf32(s);
    std::reverse(u.begin(), u.end());
    return FromUtf32(u);
}

char32_t CharAt(std::string_view s, std::size_t index) {
    // 0 is returned for index 0 and for positions past the end, so it cannot be told apart from a
    // real NUL character in the text.
    if (index < 1) return 0;
    std::size_t i = ByteOffsetOfChar(s, index);
    if (i >= s.size()) return 0;
    return DecodeUtf8Char(s, i);
}

// ---- Case ---------------------------------------------------------------

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

char32_t AnsiUpperChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // In this block each lowercase letter is 32 above its capital. 0xF7 is the division sign, not
    // a letter, and 0xFF has its capital outside the block at 0x178.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    if (c == 0xFF) return 0x178;
    // The excluded characters do not follow the pairing by neighbours; without this test 0x131,
    // for instance, would become 0x130.
    if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs: even upper/odd lower, except 0x139-0x148 and 0x179-0x17E.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Normally the odd value is the lowercase one, so 0x101 gives 0x100. In the shifted ranges
        // it is the even one, so 0x13A gives 0x139.
        if (shifted ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
    }
    return c;
}

char32_t AnsiLowerChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // Must come before the range test below, where the even value 0x178 would be paired with
    // 0x179.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (shifted ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
    }
    return c;
}

std::string AnsiUpperCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendUtf8(out, AnsiUpperChar(DecodeUtf8Char(s, i)));
    return out;
}

std::string AnsiLowerCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) AppendUtf8(out, AnsiLowerChar(DecodeUtf8Char(s, i)));
    return out;
}

int CompareStr(std::string_view a, std::string_view b) {
    // compare promises only a sign, so the result is reduced to -1, 0 or 1. Bytes are compared as
    // unsigned values, which for valid UTF-8 gives code point order.
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned cast makes bytes of non-ASCII characters sort after ASCII ones, also where
        // char is signed.
        const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameStr(std::string_view a, std::string_view b) { return a == b; }

int AnsiCompareText(std::string_view a, std::string_view b) {
    // Both texts are decoded so that letters outside ASCII can be folded and lengths are compared
    // in characters. Malformed bytes all decode to the same replacement, so texts differing only
    // in them compare as equal.
    const std::u32string ua = ToUtf32(a), ub = ToUtf32(b);
    const std::size_t n = std::min(ua.size(), ub.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t ca = AnsiUpperChar(ua[i]), cb = AnsiUpperChar(ub[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (ua.size() == ub.size()) return 0;
    return ua.size() < ub.size() ? -1 : 1;
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

bool StartsStr(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s) {
    // The size test must come first, so that substr returns exactly as many bytes as the prefix
    // has. An empty prefix matches any text.
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsStr(std::string_view suffix, std::string_view s) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool EndsText(std::string_view suffix, std::string_view s) {
    // Without the preceding size test the unsigned subtraction would wrap for a longer suffix and
    // substr would throw.
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view sub) {
    // Only ASCII case is ignored, and an empty sub is found in any text.
    return UpperCase(s).find(UpperCase(sub)) != std::string::npos;
}

// ---- Trimming -----------------------------------------------------------

namespace {
// Spaces and all control characters count as blank. The cast matters: with a signed char, bytes
// from 0x80 up would be negative and trimming would eat into UTF-8 characters.
inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsTrimmed(s[b])) ++b;
    while (e > b && IsTrimmed(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsTrimmed(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsTrimmed(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

// ---- Replacing ----------------------------------------------------------

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
    // An empty pattern matches at every position without advancing, so the loop below would not
    // end when replacing all.
    if (oldPattern.empty()) return std::string(s);
    const bool all = flags.Contains(rfReplaceAll);
    const bool ignoreCase = flags.Contains(rfIgnoreCase);
    // Case-insensitive search is done on ASCII-uppercased copies: byte offsets
    // are unchanged by ASCII case mapping.
    const std::string hayUpper = ignoreCase ? UpperCase(s) : std::string();
    const std::string patUpper = ignoreCase ? UpperCase(oldPattern) : std::string();
    // The views refer to the uppercased strings above, which must stay alive and unchanged while
    // the loop runs.
    const std::string_view hay = ignoreCase ? std::string_view(hayUpper) : s;
    const std::string_view pat = ignoreCase ? std::string_view(patUpper) : oldPattern;
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t at = hay.find(pat, from);
        if (at == std::string_view::npos) break;
        // Kept text is taken from s rather than hay, so it retains its original case.
        out.append(s.substr(from, at - from));
        out.append(newPattern);
        // Searching resumes after the match in the source, so inserted text is not searched again.
        // Replacing "aa" by "b" in "aaa" gives "ba".
        from = at + pat.size();
        if (!all) break;
    }
    out.append(s.substr(from));
    return out;
}

std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern) {
    return StringReplace(s, oldPattern, newPattern, TReplaceFlags{rfReplaceAll});
}

// ---- Quoting ------------------------------------------------------------

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    for (char c : s) {
        out += c;
        if (c == quote) out += quote;
    }
    out += quote;
    return out;
}

std::string AnsiExtractQuotedStr(std::string_view& s, char quote) {
    // Without an opening quote the result is empty and s is not moved, so a caller can tell this
    // from an empty quoted text by checking whether s changed.
    if (s.empty() || s[0] != quote) return {};
    std::string out;
    std::size_t i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            // A doubled quote stands for one literal quote and does not end the text. From
            // 'it''s',x the result is it's and s is left at ,x.
            if (i + 1 < s.size() && s[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            ++i;  // closing quote
            s.remove_prefix(i);
            return out;
        }
        out += s[i++];
    }
    // With no closing quote, everything up to the end is taken as content and s becomes empty.
    s.remove_prefix(s.size());
    return out;
}

std::string AnsiDequotedStr(std::string_view s, char quote) {
    std::string_view rest = s;
    std::string out = AnsiExtractQuotedStr(rest, quote);
    // As in the Pascal run-time, an empty extraction gives back the original.
    return out.empty() ? std::string(s) : out;
}

// ---- Splitting ----------------------------------------------------------

std::vector<std::string> SplitString(std::string_view s, std::string_view delimiter) {
    std::vector<std::string> out;
    // An empty delimiter returns the whole text as a single item, since searching for it would
    // match without advancing.
    if (delimiter.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t from = 0;
    while (true) {
        const std::size_t at = s.find(delimiter, from);
        if (at == std::string_view::npos) {
            // The remainder is added even when empty, so the result has one item more than the
            // delimiters found: "a,,b" gives "a", "" and "b", and an empty text gives one empty
            // item.
            out.emplace_back(s.substr(from));
            break;
        }
        out.emplace_back(s.substr(from, at - from));
        from = at + delimiter.size();
    }
    return out;
}

}  // namespace vrel
