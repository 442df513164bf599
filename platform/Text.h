// UTF-8 text toolkit with the semantics of the Pascal run-time the system was
// written against: positions are 1-based and count Unicode code points, 0 means
// "not found"; case mapping of UpperCase/LowerCase/SameText is ASCII-only;
// Trim removes characters up to and including U+0020.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Set.h"

namespace vrel {

// Raw 8-bit data (socket data, MIME bodies, digests); no encoding implied.
using RawByteString = std::string;

// ---- UTF-8 coding -------------------------------------------------------
constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at byte offset i and advances i. An ill-formed
// sequence yields U+FFFD and advances one byte.
char32_t DecodeUtf8Char(std::string_view s, std::size_t& i);
void AppendUtf8(std::string& out, char32_t cp);
std::string CharToUtf8(char32_t cp);
bool IsValidUtf8(std::string_view s);
std::u32string ToUtf32(std::string_view s);
std::string FromUtf32(std::u32string_view s);
// Re-encodes ill-formed sequences as U+FFFD.
std::string SanitizeUtf8(std::string_view s);

// ---- Windows-1252 -------------------------------------------------------
char32_t Cp1252ToUnicode(unsigned char b);
// The 1252 byte of a code point, or -1 when the code page lacks it.
int UnicodeToCp1252(char32_t cp);
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters the code page lacks become `fallback`.
std::string Utf8ToCp1252(std::string_view text, char fallback = '?');
// Text read from an "ANSI" file: valid UTF-8 stays as it is, otherwise the
// bytes are taken as code page 1252.
std::string AnsiToUtf8(std::string_view bytes);

// ---- Lengths and positions (code points, 1-based) -----------------------
std::size_t Length(std::string_view s);
// Byte offset of the 1-based character index (s.size() when past the end).
std::size_t ByteOffsetOfChar(std::string_view s, std::size_t charIndex);
// 1-based character index of a byte offset.
std::size_t CharIndexOfByte(std::string_view s, std::size_t byteOffset);
std::size_t Pos(std::string_view sub, std::string_view s);
std::size_t PosEx(std::string_view sub, std::string_view s, std::size_t offset = 1);
// Characters index..index+count-1; index < 1 counts from 1; count <= 0 is empty.
std::string Copy(std::string_view s, std::int64_t index, std::int64_t count);
// Copy up to the end.
std::string CopyFrom(std::string_view s, std::int64_t index);
void Delete(std::string& s, std::int64_t index, std::int64_t count);
void Insert(std::string_view sub, std::string& s, std::int64_t index);
std::string LeftStr(std::string_view s, std::int64_t count);
std::string RightStr(std::string_view s, std::int64_t count);
std::string StringOfChar(char32_t c, std::int64_t count);
std::string DupeString(std::string_view s, std::int64_t count);
std::string ReverseString(std::string_view s);
// Character at a 1-based index (0 when out of range).
char32_t CharAt(std::string_view s, std::size_t index);

// ---- Case (ASCII only unless named Ansi) --------------------------------
// One byte with an ASCII letter in the other case; any other byte as it is.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Locale-aware variants: also map Latin-1 letters (á -> Á ...).
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char32_t AnsiUpperChar(char32_t c);
char32_t AnsiLowerChar(char32_t c);
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool SameStr(std::string_view a, std::string_view b);
// ASCII case-insensitive equality; inline, since the code tables call it for
// every entry they compare.
inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool StartsStr(std::string_view prefix, std::string_view s);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsStr(std::string_view suffix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);
// Value of a hexadecimal digit (either case); -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ---- Trimming -----------------------------------------------------------
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ---- Replacing ----------------------------------------------------------
enum TReplaceFlag : std::uint8_t { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag, 2>;
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);
std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern);

// ---- Quoting ------------------------------------------------------------
std::string QuotedStr(std::string_view s);  // 'it''s'
std::string AnsiQuotedStr(std::string_view s, char quote);
// Removes the quotes and undoubles inner quotes; a missing closing quote keeps
// what follows. When the extraction is empty (no leading quote, or "''"), the
// original text is returned, as the Pascal run-time does.
std::string AnsiDequotedStr(std::string_view s, char quote);
// Extracts a quoted text from the front of `s` (advancing it past the closing
// quote); empty when `s` does not start with the quote.
std::string AnsiExtractQuotedStr(std::string_view& s, char quote);

// ---- Splitting ----------------------------------------------------------
std::vector<std::string> SplitString(std::string_view s, std::string_view delimiter);

}  // namespace vrel
