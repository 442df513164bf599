// Free-standing helpers of the socket library: the local zone offset, mail
// and HTTP dates (RFC 822 form), a wrapping millisecond tick counter,
// byte-order helpers, separator- and quote-aware text splitting, header-field
// helpers, URL splitting and the scanners that find MIME boundary lines in a
// raw buffer.
//
// Texts are UTF-8; functions said to work on bytes take raw byte strings.
// Positions are 1-based (code points for texts, bytes for byte strings).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

// ---- Time and dates ------------------------------------------------------

// Minutes east of UTC in effect now (daylight saving included).
int LocalUtcOffsetMinutes();
// "+hhmm" / "-hhmm" of the offset in effect now, such as "-0300".
std::string LocalUtcOffsetText();
// "Tue, 5 Mar 2024 14:03:09 -0300": English day and month names, the day
// without leading zero; the value is local time and is labelled with the
// local offset in effect at that time.
std::string FormatRfc822Date(TDateTime value);
// Reads a mail or HTTP date in its many spellings (English, French, German
// and Czech month names, named and numeric zones) and returns it as local
// time; 0 for an empty text.
TDateTime ParseRfc822Date(std::string_view text);
// A zone name ("GMT", "EST" ...) or a numeric zone ("+0130", "-0000" for the
// local offset). True when the text is taken as a zone; `minutes` receives
// its offset east of UTC (left unchanged for a numeric zone of four
// characters or fewer).
bool DecodeZoneName(std::string_view text, int& minutes);
// 1..12 for a month name of any known spelling or of the custom list
// (compared in upper case), 0 otherwise.
int MonthNumber(std::string_view text);
// The twelve custom month names MonthNumber also accepts; they start as the
// locale's short month names.
std::array<std::string, 12> CustomMonthNames();
void SetCustomMonthNames(const std::array<std::string, 12>& names);
// Time of day from "hh:nn:ss" (more than two characters after the last ":"
// are cut); -1 when the text is not a time.
TDateTime TimeFromText(std::string_view text);

// Milliseconds of a monotonic counter, low 32 bits (wraps after ~49.7 days).
std::uint32_t MillisecondTicks();
// Milliseconds from `oldTicks` to `newTicks`, across one wrap of the counter.
std::uint32_t TickSpan(std::uint32_t oldTicks, std::uint32_t newTicks);
void SleepMilliseconds(int milliseconds);

// ---- Bytes and numbers ---------------------------------------------------

RawByteString EncodeWordBE(std::uint16_t value);
// Bytes index and index + 1 (1-based) as a big-endian 16-bit value; 0 when
// the string does not hold both.
std::uint16_t DecodeWordBE(std::string_view bytes, int index);
RawByteString EncodeLongBE(std::uint32_t value);
std::uint32_t SwapByteOrder(std::uint32_t value);
std::string BytesToLowerHex(std::string_view bytes);
// Binary digits of the value, left-padded with "0" to `digits` characters.
std::string IntToBinaryDigits(int value, int digits);
// Reads "0" and "1" from the left up to the first other character.
int BinaryDigitsToInt(std::string_view text);
// Every occurrence of `search`, left to right, without overlaps.
RawByteString ReplaceAllBytes(std::string_view bytes, std::string_view search, std::string_view replace);
// Up to `count` bytes from the stream's position.
RawByteString ReadBytesFromStream(TStream& stream, std::int64_t count);
void WriteBytesToStream(TStream& stream, std::string_view bytes);
inline void* OffsetPointer(void* pointer, std::ptrdiff_t offset) { return static_cast<char*>(pointer) + offset; }
inline const void* OffsetPointer(const void* pointer, std::ptrdiff_t offset) {
    return static_cast<const char*>(pointer) + offset;
}
// Copies at most `count` characters of a zero-terminated string and
// terminates the copy (the destination holds count + 1 bytes). Returns it.
char* CopyCharsBounded(char* destination, const char* source, std::size_t count);
// Compares at most `count` characters of two zero-terminated strings.
int CompareCharsBounded(const char* a, const char* b, std::size_t count);

// ---- Text splitting and quoting ------------------------------------------

// Remove spaces (code 32 only) at the left, the right or both ends.
std::string TrimSpacesLeft(std::string_view text);
std::string TrimSpacesRight(std::string_view text);
std::string TrimSpaces(std::string_view text);
// The part before / after the first separator; the whole text without one.
std::string TextBeforeSeparator(std::string_view text, std::string_view separator);
std::string TextAfterSeparator(std::string_view text, std::string_view separator);
// Returns the part before the first separator and leaves the rest in `text`
// (empty when there is no separator).
std::string FetchPart(std::string& text, std::string_view separator);
// FetchPart with spaces trimmed from the result and the rest.
std::string FetchTrimmed(std::string& text, std::string_view separator);
// Takes the text up to the first delimiter outside quotes (the quotes stay
// in the result); the delimiter is removed from `text`.
std::string TakeQuotedToken(std::string& text, std::string_view delimiter, char quote);
// quote + text with every quote doubled + quote.
std::string QuoteWith(std::string_view text, char quote);
// Removes the quotes, reading a doubled quote inside as one.
std::string UnquoteText(std::string_view text, char quote);
int CountChar(std::string_view text, char c);
// Position of the last occurrence of `sub` in `text`; 0 when none.
std::size_t LastPos(std::string_view sub, std::string_view text);
// Position of the last occurrence of `sub` that ends at or before `from`.
std::size_t LastPosBefore(std::string_view sub, std::string_view text, std::size_t from);
// Byte position of the first CR or LF; `terminator` receives CR, LF, CR LF or
// LF CR. -1 and an empty terminator when there is none.
int FindLineEnd(std::string_view bytes, std::string& terminator);

// ---- Header fields, mail addresses and URLs ------------------------------

// The value of parameter `name` in a header value such as
// `text/plain; charset="utf-8"`, unquoted; empty when absent.
std::string HeaderParamValue(std::string_view value, std::string_view name);
// Index of the first line that begins with `text` (compared in upper case);
// -1 when none.
int IndexOfLinePrefix(std::string_view text, const TStringList& list);
// The header field at `index` with its continuation lines joined by one
// space; `index` moves past the lines taken.
std::string ReadFoldedHeader(const TStringList& list, int& index);
// The same over the lines before `end` only (the line before `end` is the
// last one and is never joined).
std::string ReadFoldedHeader(const TStringList& list, int& index, int end);
// "box@host" of "Name <box@host>".
std::string MailAddressPart(std::string_view text);
// "Name" of "\"Name\" <box@host>", "Name <box@host>" or "box@host (Name)".
std::string MailDisplayName(std::string_view text);
// Splits a URL into its parts with default ports (80, 443 for https, 21 for
// ftp) and host ("localhost"); returns the path with its parameters.
std::string SplitUrl(std::string_view url, std::string& protocol, std::string& user, std::string& password,
                     std::string& host, std::string& port, std::string& path, std::string& parameters);

// ---- Raw-buffer line and MIME boundary scanning ---------------------------
// A buffer is scanned with a cursor and an end pointer; a boundary is the
// MIME boundary text without its leading dashes.

// The line from the cursor up to the first zero, CR or LF byte (or the end);
// the cursor moves to that byte.
std::string_view ScanLine(const char*& cursor, const char* end);
// Skips one CR, then one LF, when present.
void SkipLineEnd(const char*& cursor, const char* end);
// Moves the cursor past empty lines, to the start of the first non-empty one.
void SkipEmptyLines(const char*& cursor, const char* end);
// Appends lines until an empty line (consumed), a zero byte or the end.
void CollectLinesUntilBlank(const char*& cursor, const char* end, TStringList& lines);
// Appends lines until a boundary line; the cursor is left after that line
// (after the closing boundary when it is one).
void CollectLinesUntilBoundary(const char*& cursor, const char* end, std::string_view boundary,
                               TStringList& lines);
// The start of the next boundary line (at its CR LF when it has one), with
// the cursor moved past it; null when there is none.
const char* FindNextBoundary(const char*& cursor, const char* end, std::string_view boundary);
// Position after "--boundary" (and its CR LF) at p, optionally preceded by
// CR LF; null when p does not hold a boundary line.
const char* MatchBoundaryLine(const char* p, const char* end, std::string_view boundary);
// Position after "--boundary--" (and its CR LF) at p, optionally preceded by
// CR LF; null when p does not hold the closing boundary.
const char* MatchClosingBoundary(const char* p, const char* end, std::string_view boundary);
// The bytes from start up to end; empty when either is null or end < start.
RawByteString BytesFromRange(const char* start, const char* end);

}  // namespace vrel
