// Free text routines of the fiscal library: conversions between text and
// bytes, filling and cutting to a width, searching and counting, character
// classes, accent stripping, line breaks, wrapping and delimited fields.
//
// Texts are UTF-8 std::string; every width, length and position counts
// Unicode code points, positions are 1-based with 0 for "not found". The
// "ANSI" code page of this platform is UTF-8; where bytes must be single-byte
// (accent stripping) code page 1252 is used explicitly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace vrel {

class TStringList;

// Fields of a delimited text, in order.
using TSplitResult = std::vector<std::string>;

// ---- Conversions between text and bytes ---------------------------------

// Single point of conversion for message literals; returns the text unchanged.
std::string ToNativeText(std::string_view text);
// The text in the ANSI code page (UTF-8 here); ill-formed sequences become U+FFFD.
RawByteString TextToAnsiBytes(std::string_view text);
// ANSI bytes as text: valid UTF-8 stays as it is, anything else is read as
// code page 1252 (files and replies carried over from the Windows program).
std::string AnsiBytesToText(std::string_view bytes);
// Bytes that are mostly UTF-8 with a few bytes carried over from code page
// 1252 (a name pasted from an old system into an otherwise UTF-8 file): every
// well-formed UTF-8 sequence stays as it is and only the bytes that belong to
// none are read as code page 1252, so one stray byte does not turn every
// accent of the text into two characters.
std::string MixedBytesToText(std::string_view bytes);
// AnsiBytesToText(TextToAnsiBytes(text)).
std::string KeepAnsiRepresentable(std::string_view text);
// The UTF-8 encoding of the text as raw bytes.
RawByteString EncodeUtf8Bytes(std::string_view text);
// The bytes decoded as UTF-8 (ill-formed sequences become U+FFFD); when that
// yields an empty text from non-empty bytes, the bytes are read as ANSI.
std::string DecodeUtf8OrAnsi(std::string_view bytes);
// DecodeUtf8OrAnsi when isUtf8 is set, else AnsiBytesToText.
std::string DecodeBytesToString(std::string_view bytes, bool isUtf8);
// The byte as a one-byte character.
char ByteAsChar(std::uint8_t b);
// Number of characters (code points).
int TextLength(std::string_view text);
// The first n characters; the whole text when shorter; empty when n <= 0.
std::string LeftChars(std::string_view text, int n);

// ---- Width: filling, cutting, justifying ---------------------------------

// Shorter than n: the text followed by fill characters up to n characters;
// otherwise LeftChars(text, n).
std::string FillRightToWidth(std::string_view text, int n, char32_t fill = U' ');
// Shorter than n: fill characters then the text; otherwise LeftChars(text, n)
// (the cut keeps the left part here too).
std::string FillLeftToWidth(std::string_view text, int n, char32_t fill = U' ');
// FillLeftToWidth(Trim(text), n, '0').
std::string ZeroFillLeft(std::string_view text, int n);
// ZeroFillLeft of the decimal form (a minus sign included: -5 at 3 is "0-5").
std::string IntToZeroFilled(std::int64_t value, int n);
// n spaces; empty when n <= 0.
std::string SpaceString(int n);
// Removes leading "0" characters but never the last character ("000" -> "0").
std::string StripLeadingZeros(std::string_view text);
// The text cut to n characters and widened to n by spreading fill characters
// over the occurrences of the separator, the leftover going to the rightmost gaps.
std::string JustifyOnSeparator(std::string_view text, int n, std::string_view separator, char32_t fill,
                               bool trimText);

// ---- Searching and counting ----------------------------------------------

// The text between the first start marker and the next end marker after it;
// with includeMarkers, from the start marker through the end marker.
std::string TextBetweenMarkers(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                               bool includeMarkers);
// Position of the last (possibly overlapping) occurrence; 0 when absent.
int LastPosOf(std::string_view pattern, std::string_view text);
// Number of occurrences, overlapping ones included; 0 for an empty pattern.
int CountOccurrences(std::string_view text, std::string_view pattern);
// The text with every occurrence of the pattern removed.
std::string RemoveAllOccurrences(std::string_view pattern, std::string_view text);
// The text when it is not empty (after trimming, with trimFirst), else the
// default; the text returned is never the trimmed one.
std::string DefaultIfBlank(std::string_view text, std::string_view defaultText, bool trimFirst);

// ---- Character classes (ASCII only: nothing above U+00FF belongs) --------

bool IsLetterChar(char32_t c);
bool IsDigitChar(char32_t c);
bool IsLetterOrDigitChar(char32_t c);
bool IsHexDigitChar(char32_t c);
bool IsBase64Char(char32_t c);
// Non-empty and all digits.
bool IsAllDigits(std::string_view text);
// All letters or digits; true for the empty text.
bool IsAllLettersOrDigits(std::string_view text);
// All hexadecimal digits; true for the empty text.
bool IsHexText(std::string_view text);
// Length a positive multiple of 4, at most two trailing "=", base64 elsewhere.
bool IsBase64Text(std::string_view text);
// Keeps 0-9 only.
std::string DigitsOnly(std::string_view text);
// Keeps A-Z, a-z, 0-9 only.
std::string LettersAndDigitsOnly(std::string_view text);

// ---- Accents --------------------------------------------------------------

// Plain ASCII for the Latin-1 letters 192-255 (Ç -> C, ã -> a, Ø -> 0 ...);
// every other byte unchanged.
std::uint8_t AccentToAsciiByte(std::uint8_t b);
// Accented letters become plain letters; every other character outside 32-126
// (except backspace, LF and CR) becomes a space. Characters code page 1252
// lacks become their best-fit letter or "?".
std::string StripAccents(std::string_view text);

// ---- Lines, delimiters and lists ------------------------------------------

// CR LF and lone CR become LF, then LF becomes lineBreak; a blank text is
// returned unchanged.
std::string NormalizeLineBreaks(std::string_view text, std::string_view lineBreak);
// Breaks the text into lines of at most n characters, each ended by LF;
// maxLines 0 means no limit; pad fills every line with spaces to n.
RawByteString WrapToWidth(std::string_view bytes, int n, int maxLines = 0, bool pad = false);
// The first candidate (in candidate order) that occurs in the text; a space
// when none occurs. Empty candidates mean ";", ",", "|".
char DetectDelimiter(std::string_view text, std::string_view candidates = {});
// Parses the text as strictly delimited fields (quote '\0' = no quoting) and
// appends them to the list; returns the number of fields parsed.
int AppendDelimitedFields(std::string_view text, char delimiter, TStringList& list, char quote = '"');
// The fields of the text, double quotes as quote character.
TSplitResult SplitToArray(char delimiter, std::string_view text);

}  // namespace vrel
