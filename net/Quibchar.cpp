/*
 * Converts byte strings from one charset to another and maps charsets to names, code pages and
 * byte-order marks. A conversion has two halves: Decode turns the bytes into code points, and
 * Encode turns those into the target charset. Each half uses iconv when the library is loaded and
 * can open the charset, and otherwise the built-in tables and codecs, so one conversion may use
 * both. Byte-order marks are dropped while decoding. TranscodeBytes is the plain conversion, while
 * BestCharsetFor converts a sample there and back to find the candidate that loses least.
 */
#include "net/Quibchar.h"

#include <unordered_map>

#include "foundation/Quibcode.h"
#include "net/Quibicnv.h"

namespace vrel {
namespace {

// The unit layout in which the built-in road reads and writes a charset:
// UTF-8 and UTF-7 are turned into such units by their codecs first.
struct UnitFormat {
    // Bytes per unit. A width of 1 means a code page: ASCII below 128 and a table for the upper
    // half.
    int width;
    bool littleEndian;
};

// The UTF-7 forms are listed with two bytes because their codec works on UTF-16 units, and UTF-8
// with four because its decoder yields whole code points. Charsets not listed are handled as
// single-byte code pages.
UnitFormat FormatOf(TMimeChar charset) {
    switch (charset) {
        case UCS_2:
        case UTF_7:
        case UTF_7mod:
        case UTF_16:
            return {2, false};
        case UCS_2LE:
        case UTF_16LE:
            return {2, true};
        case UCS_4:
        case UTF_8:
        case UTF_32:
            return {4, false};
        case UCS_4LE:
        case UTF_32LE:
            return {4, true};
        default:
            return {1, false};
    }
}

constexpr char32_t kByteOrderMark = 0xFEFF;
// The highest code point, and also the highest that a surrogate pair can express.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends a code point, joining it to a pending high surrogate when it is
// the low half of a pair.
void AppendCodePoint(std::u32string& out, char32_t value) {
    if (value > kMaxCodePoint) value = kReplacementChar;
    // The pending half is simply the last element of out, so no extra state is kept between calls.
    // After 0xD83D, the value 0xDE00 turns that element into 0x1F600. A half that finds no partner
    // stays in the text as it is.
    if (IsLowSurrogate(value) && !out.empty() && IsHighSurrogate(out.back())) {
        out.back() = 0x10000 + ((out.back() - 0xD800) << 10) + (value - 0xDC00);
        return;
    }
    out.push_back(value);
}

// Appends one unit or a surrogate pair. Values above 0x10FFFF become the replacement character;
// single surrogates pass through unchanged.
void AppendUtf16Unit(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000 && cp <= kMaxCodePoint) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp > 0xFFFF ? kReplacementChar : cp));
    }
}

// ---- UTF-8 and UTF-7 codecs ------------------------------------------------

// Lenient decoder: a lead byte gives its low bits, every following byte of
// 128 to 191 six more, whatever length the lead byte announced.
std::u32string DecodeUtf8Lenient(std::string_view s) {
    std::u32string out;
    // Enough for every input, since each code point uses up at least one byte.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i++]);
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the value goes from 0x2
        // to 0x82 and then to 0x20AC.
        char32_t value = 0;
        if ((lead & 0xE0) == 0xC0) value = lead & 0x1F;
        else if ((lead & 0xF0) == 0xE0) value = lead & 0x0F;
        else if ((lead & 0xF8) == 0xF0) value = lead & 0x07;
        else if ((lead & 0xFC) == 0xF8) value = lead & 0x03;
        else if ((lead & 0xFE) == 0xFC) value = lead & 0x01;
        while (i < s.size()) {
            const auto next = static_cast<unsigned char>(s[i]);
            // The byte that ends the sequence is not consumed; the outer loop reads it as the next
            // lead byte.
            if (next < 0x80 || next > 0xBF) break;
            value = (value << 6) | (next & 0x3F);
            ++i;
        }
        // Goes through AppendCodePoint because an overlong run can exceed the Unicode range, and
        // because surrogates that were encoded one by one are joined here.
        AppendCodePoint(out, value);
    }
    return out;
}

void EncodeUtf8(std::string& out, char32_t cp) {
    // Surrogates have no valid UTF-8 form, so a half left unpaired by the decoder becomes the
    // replacement character here.
    if (cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    AppendUtf8(out, cp);
}

// Both forms share letters, digits and "+"; the 64th character is "/" in plain UTF-7 and "," in
// the modified form.
bool IsUtf7Base64Char(char c, bool modified) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+') return true;
    return modified ? c == ',' : c == '/';
}

// UTF-7 (or, modified, the mailbox-name form with "&" and ",") into UTF-16 units.
std::u16string DecodeUtf7(std::string_view s, bool modified) {
    const char shift = modified ? '&' : '+';
    std::u16string units;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i++];
        if (c != shift) {
            // Outside a base64 run each byte becomes one unit of the same value, including bytes
            // of 128 and above.
            units.push_back(static_cast<unsigned char>(c));
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && IsUtf7Base64Char(s[i], modified)) ++i;
        const std::string_view collected = s.substr(start, i - start);
        // A "-" that closes the run is dropped. Any other character that ends it is text and is
        // read by the next round.
        if (i < s.size() && s[i] == '-') ++i;
        // A shift character with no base64 behind it stands for itself: "+-" gives "+".
        if (collected.empty()) {
            units.push_back(static_cast<unsigned char>(shift));
            continue;
        }
        const RawByteString bytes = modified ? Base64ModDecode(collected) : Base64Decode(collected);
        // UTF-16 needs an even number of bytes. A run that doesn't decode to one is taken as
        // ordinary text and put out again with its shift character.
        if (bytes.size() % 2 != 0) {
            units.push_back(static_cast<unsigned char>(shift));
            for (char k : collected) units.push_back(static_cast<unsigned char>(k));
            continue;
        }
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
            // The high byte comes first: 0x20 and 0xAC give 0x20AC. Surrogate pairs are still two
            // units here and are joined by DecodeBuiltIn.
            units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[k]) << 8) |
                                                  static_cast<unsigned char>(bytes[k + 1])));
        }
    }
    return units;
}

// ASCII is written as it is and everything else in base64 runs. The shift character itself is
// followed by "-", so that DecodeUtf7 doesn't take it for the start of a run.
std::string EncodeUtf7(const std::u16string& units, bool modified) {
    const char shift = modified ? '&' : '+';
    std::string out;
    std::size_t i = 0;
    while (i < units.size()) {
        const char16_t u = units[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
            if (u == static_cast<char16_t>(shift)) out += '-';
            ++i;
            continue;
        }
        std::string run;
        // Takes all neighbouring non-ASCII units into one run, which also keeps the two halves of
        // a surrogate pair together.
        while (i < units.size() && units[i] >= 0x80) {
            run += static_cast<char>(units[i] >> 8);
            run += static_cast<char>(units[i] & 0xFF);
            ++i;
        }
        std::string encoded = modified ? Base64ModEncode(run) : Base64Encode(run);
        while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
        out += shift;
        out += encoded;
        // Always written, even where the next character would end the run anyway; otherwise a
        // following letter or digit would be read as more base64.
        out += '-';
    }
    return out;
}

// ---- Built-in road ---------------------------------------------------------

char32_t ReadUnit(std::string_view s, std::size_t at, int width, bool littleEndian) {
    char32_t value = 0;
    for (int k = 0; k < width; ++k) {
        const auto b = static_cast<unsigned char>(s[at + static_cast<std::size_t>(littleEndian ? width - 1 - k : k)]);
        value = (value << 8) | b;
    }
    return value;
}

// Takes one of three ways: the UTF-8 codec, the UTF-7 codec, or units of the width given by
// FormatOf. Byte-order marks are left out wherever they stand in the Unicode forms, not just at
// the start.
std::u32string DecodeBuiltIn(std::string_view s, TMimeChar from) {
    std::u32string out;
    if (from == UTF_8) {
        for (char32_t cp : DecodeUtf8Lenient(s)) {
            if (cp != kByteOrderMark) out.push_back(cp);
        }
        return out;
    }
    if (from == UTF_7 || from == UTF_7mod) {
        for (char16_t u : DecodeUtf7(s, from == UTF_7mod)) {
            // The codec yields UTF-16 units, so AppendCodePoint is needed to join the surrogate
            // pairs.
            if (u != kByteOrderMark) AppendCodePoint(out, u);
        }
        return out;
    }
    const UnitFormat format = FormatOf(from);
    if (format.width == 1) {
        const TCodePageTable& table = CodePageTable(from);
        out.reserve(s.size());
        for (char c : s) {
            const auto b = static_cast<unsigned char>(c);
            // The table covers only the upper half, so byte 0xE4 reads entry 0x64.
            out.push_back(b < 0x80 ? b : table[b - 0x80]);
        }
        return out;
    }
    const auto width = static_cast<std::size_t>(format.width);
    // What a byte-order mark looks like when it is read in the wrong order.
    const char32_t swapped = format.width == 2 ? 0xFFFE : 0xFFFE0000;
    bool littleEndian = format.littleEndian;
    // An incomplete unit at the end of the input is ignored.
    for (std::size_t at = 0; at + width <= s.size(); at += width) {
        const char32_t unit = ReadUnit(s, at, format.width, littleEndian);
        if (unit == kByteOrderMark) continue;
        if (unit == swapped) {
            // The charset only gives the starting order. A swapped mark reverses it for all units
            // that follow and yields no character itself.
            littleEndian = !littleEndian;
            continue;
        }
        AppendCodePoint(out, unit);
    }
    return out;
}

void WriteUnit(std::string& out, char32_t value, int width, bool littleEndian) {
    for (int k = 0; k < width; ++k) {
        // Bits to shift for the byte in turn. At width 2, big-endian order takes 8 and then 0, so
        // 0x20AC is written as 20 AC; little-endian order writes AC 20.
        const int shift = 8 * (littleEndian ? k : width - 1 - k);
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Searches the upper half from the start, so the lowest byte wins if a character occurs twice.
// Returns -1 when there is none; the replacement character is never matched, even if the table
// holds it.
int TableByteOf(const TCodePageTable& table, char32_t cp) {
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (table[k] == cp && cp != kReplacementChar) return static_cast<int>(0x80 + k);
    }
    return -1;
}

// The reverse of DecodeBuiltIn; no byte-order mark is written. In a code page, a character without
// a byte becomes "_" when transliterating and is left out otherwise.
RawByteString EncodeBuiltIn(const std::u32string& text, TMimeChar to, bool transliterate) {
    RawByteString out;
    if (to == UTF_8) {
        out.reserve(text.size());
        for (char32_t cp : text) EncodeUtf8(out, cp);
        return out;
    }
    const UnitFormat format = FormatOf(to);
    if (format.width == 1) {
        const TCodePageTable& table = CodePageTable(to);
        out.reserve(text.size());
        for (char32_t cp : text) {
            if (cp < 0x80) {
                out += static_cast<char>(cp);
                continue;
            }
            const int b = TableByteOf(table, cp);
            if (b >= 0) out += static_cast<char>(b);
            else if (transliterate) out += '_';
        }
        return out;
    }
    if (format.width == 2) {
        std::u16string units;
        // UTF-7 and the two-byte charsets share this step, so characters above 0xFFFF become
        // surrogate pairs in all of them, UCS-2 included.
        for (char32_t cp : text) AppendUtf16Unit(units, cp);
        if (to == UTF_7 || to == UTF_7mod) return EncodeUtf7(units, to == UTF_7mod);
        for (char16_t u : units) WriteUnit(out, u, 2, format.littleEndian);
        return out;
    }
    for (char32_t cp : text) WriteUnit(out, cp, 4, format.littleEndian);
    return out;
}

// ---- iconv road --------------------------------------------------------------

// The name under which iconv is asked for a charset: the Unicode forms are
// named with their byte order, so that iconv neither expects nor writes a
// byte-order mark of the machine's order.
std::string IconvNameOf(TMimeChar charset) {
    // Charsets outside this list are asked for by the first name in the name table. If iconv
    // refuses a name, Decode and Encode fall back to the built-in conversion.
    switch (charset) {
        case UCS_2: return "UCS-2BE";
        case UCS_2LE: return "UCS-2LE";
        case UCS_4: return "UCS-4BE";
        case UCS_4LE: return "UCS-4LE";
        case UTF_16: return "UTF-16BE";
        case UTF_16LE: return "UTF-16LE";
        case UTF_32: return "UTF-32BE";
        case UTF_32LE: return "UTF-32LE";
        case UTF_7: return "UTF-7";
        default: return CharsetToName(charset);
    }
}

// The form exchanged with iconv in both directions. FromUtf16BE and ToUtf16BE depend on it, so all
// three have to change together.
constexpr std::string_view kIntermediate = "UTF-16BE";

// Joins surrogate pairs, drops byte-order marks and ignores an odd last byte, as the built-in
// decoder does for two-byte charsets.
std::u32string FromUtf16BE(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        const char32_t u = (static_cast<unsigned char>(bytes[k]) << 8) | static_cast<unsigned char>(bytes[k + 1]);
        if (u != kByteOrderMark) AppendCodePoint(out, u);
    }
    return out;
}

std::string ToUtf16BE(const std::u32string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (char32_t cp : text) AppendUtf16Unit(units, cp);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) WriteUnit(out, u, 2, false);
    return out;
}

// Loads the binding before a conversion; a failed load is remembered and
// iconv is not tried again.
bool IconvUsable() {
    // The remembered failure is tested first, which is what keeps a missing library from being
    // searched for at every conversion.
    if (IconvLoadFailed()) return false;
    if (IconvLoaded() || IconvLoad()) return true;
    SetIconvLoadFailed(true);
    return false;
}

std::u32string Decode(std::string_view s, TMimeChar from, bool useIconv) {
    if (useIconv) {
        // The target comes first and the source second, as in iconv_open.
        TIconvDescriptor d = IconvOpenIgnore(kIntermediate, IconvNameOf(from));
        if (d != kIconvInvalid) {
            std::string utf16;
            IconvConvert(d, s, utf16);
            IconvClose(d);
            return FromUtf16BE(utf16);
        }
    }
    return DecodeBuiltIn(s, from);
}

RawByteString Encode(const std::u32string& text, TMimeChar to, bool transliterate, bool useIconv) {
    // Falls back on its own, whatever Decode used, because iconv may know one charset of a pair
    // and not the other.
    if (useIconv) {
        const std::string name = IconvNameOf(to);
        TIconvDescriptor d =
            transliterate ? IconvOpenTranslit(name, kIntermediate) : IconvOpenIgnore(name, kIntermediate);
        if (d != kIconvInvalid) {
            // For UTF-7, two bytes are added below: 00 2D, which is "-" in UTF-16BE. Their length
            // is given explicitly because the literal begins with a zero byte.
            std::string input = ToUtf16BE(text);
            // A final "-" closes an open base64 run of UTF-7; it is removed again.
            if (to == UTF_7) input.append("\0-", 2);
            RawByteString out;
            IconvConvert(d, input, out);
            IconvClose(d);
            // Takes off the one character added above. The guard is needed because pop_back on an
            // empty string is undefined.
            if (to == UTF_7 && !out.empty()) out.pop_back();
            return out;
        }
    }
    return EncodeBuiltIn(text, to, transliterate);
}

RawByteString Convert(std::string_view value, TMimeChar from, TMimeChar to, bool transliterate) {
    // Asked once, so both halves start from the same answer.
    const bool useIconv = IconvUsable();
    return Encode(Decode(value, from, useIconv), to, transliterate, useIconv);
}

}  // namespace

TMimeSetChar IdealCharsets() {
    return TMimeSetChar{ISO_8859_1, ISO_8859_2, ISO_8859_3, ISO_8859_4, ISO_8859_5, ISO_8859_6,
                        ISO_8859_7, ISO_8859_8, ISO_8859_9, ISO_8859_10, KOI8_R, KOI8_U,
                        ISO_2022_JP, GB2312, EUC_TW, EUC_KR};
}

RawByteString TranscodeBytes(std::string_view value, TMimeChar fromCharset, TMimeChar toCharset) {
    // Equal charsets return the bytes untouched, so a byte-order mark survives here while a real
    // conversion drops it.
    if (fromCharset == toCharset) return RawByteString(value);
    return Convert(value, fromCharset, toCharset, true);
}

// Ignores case and surrounding blanks. A name that isn't known gives ISO_8859_1, so the caller
// can't tell it from a real match.
TMimeChar CharsetFromName(std::string_view name) {
    // Every name of the table, mapped to the charset of its first entry.
    static const std::unordered_map<std::string, TMimeChar> byName = [] {
        std::unordered_map<std::string, TMimeChar> map;
        for (const TCharsetNameEntry& entry : CharsetNameTable()) {
            for (const std::string& word : SplitString(entry.Names, " ")) {
                if (!word.empty()) map.emplace(word, entry.Charset);
            }
        }
        return map;
    }();
    // Only the input is raised to upper case, so a table word can be found only if it is stored
    // that way.
    const std::string upper = UpperCase(Trim(name));
    // These tests accept the text anywhere in the name and come before the table, so they win over
    // its entries. Together with the next one they read back the names "CP-895" and "mUTF-7" that
    // CharsetToName gives.
    if (upper.find("KAMENICKY") != std::string::npos || upper.find("895") != std::string::npos) return CP895;
    if (upper.find("MUTF-7") != std::string::npos) return UTF_7mod;
    const auto found = byName.find(upper);
    return found != byName.end() ? found->second : ISO_8859_1;
}

std::string CharsetToName(TMimeChar charset) {
    if (charset == CP895) return "CP-895";
    if (charset == UTF_7mod) return "mUTF-7";
    for (const TCharsetNameEntry& entry : CharsetNameTable()) {
        if (entry.Charset != charset) continue;
        const std::string_view names = entry.Names;
        // Takes the first word of the entry. With a single name, find gives npos and substr
        // returns the whole text.
        return std::string(names.substr(0, names.find(' ')));
    }
    // A charset without an entry gets the name of the same default that CharsetFromName falls back
    // to.
    return "ISO-8859-1";
}

// Several code pages may share a charset, as 437, 850, 20127 and 28591 do, so the mapping can't be
// reversed.
TMimeChar CharsetOfCodePage(int codePage) {
    switch (codePage) {
        case 1200: return UCS_2LE;
        case 1201: return UCS_2;
        case 12000: return UCS_4LE;
        case 12001: return UCS_4;
        case 65000: return UTF_7;
        case 65001: return UTF_8;
        case 437: case 850: case 20127: case 28591: return ISO_8859_1;
        case 28592: return ISO_8859_2;
        case 28593: return ISO_8859_3;
        case 28594: return ISO_8859_4;
        case 28595: return ISO_8859_5;
        case 708: case 28596: return ISO_8859_6;
        case 28597: return ISO_8859_7;
        case 28598: case 38598: return ISO_8859_8;
        case 28599: return ISO_8859_9;
        case 28605: return ISO_8859_15;
        case 874: return CP874;
        case 1250: return CP1250;
        case 1251: return CP1251;
        case 1253: return CP1253;
        case 1254: return CP1254;
        case 1255: return CP1255;
        case 1256: return CP1256;
        case 1257: return CP1257;
        case 1258: return CP1258;
        case 852: return CP852;
        case 862: return CP862;
        case 866: return CP866;
        case 895: return CP895;
        case 737: return CP737;
        case 775: return CP775;
        case 855: return CP855;
        case 857: return CP857;
        case 858: return CP858;
        case 860: return CP860;
        case 861: return CP861;
        case 863: return CP863;
        case 864: return CP864;
        case 865: return CP865;
        case 869: return CP869;
        case 932: return CP932;
        case 936: return CP936;
        case 949: return CP949;
        case 950: return CP950;
        case 1361: return CP1361;
        case 10000: return MAC;
        case 10004: return MACAR;
        case 10005: return MACHEB;
        case 10006: return MACGR;
        case 10007: return MACCYR;
        case 10010: return MACRO;
        case 10017: return MACUK;
        case 10021: return MACTH;
        case 10029: return MACCE;
        case 10079: return MACICE;
        case 10081: return MACTU;
        case 10082: return MACCRO;
        case 20866: return KOI8_R;
        case 21866: return KOI8_U;
        case 20932: return JIS_X0208;
        case 20936: case 51936: return GB2312;
        case 50220: return ISO_2022_JP;
        case 50221: return ISO_2022_JP1;
        case 50222: return ISO_2022_JP2;
        case 50225: return ISO_2022_KR;
        case 50227: return ISO_2022_CN;
        case 50229: return ISO_2022_CNE;
        case 51932: return EUC_JP;
        case 51949: return EUC_KR;
        case 52936: return HZ;
        case 54936: return GB18030;
        // Serves code page 1252, which has no case of its own, as well as all numbers not listed.
        default: return CP1252;
    }
}

TMimeChar SystemCharset() {
    // The ANSI code page of this platform is UTF-8 (code page 65001).
    return CharsetOfCodePage(65001);
}

// Candidates are tried in the order of the enumeration, and the first that gives the sample back
// unchanged is returned at once. If none does, the one with the longest result wins. An empty set
// gives ISO_8859_1.
TMimeChar BestCharsetFor(std::string_view value, TMimeChar charset, const TMimeSetChar& candidates) {
    // Only the first 1024 bytes are tested, which bounds the cost of two conversions per
    // candidate. Characters further on have no influence on the choice.
    const std::string_view sample = value.substr(0, 1024);
    TMimeChar best = ISO_8859_1;
    std::size_t bestLength = 0;
    bool any = false;
    for (std::size_t k = 0; k < kMimeCharCount; ++k) {
        const auto candidate = static_cast<TMimeChar>(k);
        if (!candidates.Contains(candidate)) continue;
        // Transliteration is off so that losses show: a lost character is meant to shorten the
        // result, where a substitute such as "_" would hide it from the length comparison.
        const RawByteString there = candidate == charset ? RawByteString(sample)
                                                         : Convert(sample, charset, candidate, false);
        const RawByteString back = candidate == charset ? there : Convert(there, candidate, charset, false);
        if (back == sample) return candidate;
        // The flag lets the first candidate in even when its result is empty. On equal lengths the
        // earlier candidate stays.
        if (!any || back.size() > bestLength) {
            best = candidate;
            bestLength = back.size();
            any = true;
        }
    }
    return best;
}

// The lengths are given explicitly because the UCS-4 marks contain zero bytes. Charsets not
// listed, UTF_16 and UTF_32 among them, give an empty result.
RawByteString CharsetSignature(TMimeChar charset) {
    switch (charset) {
        case UCS_2: return RawByteString("\xFE\xFF", 2);
        case UCS_4: return RawByteString("\x00\x00\xFE\xFF", 4);
        case UTF_8: return RawByteString("\xEF\xBB\xBF", 3);
        case UCS_2LE: return RawByteString("\xFF\xFE", 2);
        case UCS_4LE: return RawByteString("\xFF\xFE\x00\x00", 4);
        default: return {};
    }
}

}  // namespace vrel
