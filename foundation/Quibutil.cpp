/*
 * Helpers for mail and web protocol code: reading and writing header dates, converting bytes and
 * numbers, splitting and quoting text, taking URLs and header fields apart, and scanning raw
 * buffers for lines and MIME boundaries. The date reader cuts its text into tokens with the
 * splitting helpers and tries each as zone, number, time or month name. The splitters consume the
 * string they are given, and the scanners move a cursor towards an end pointer, so callers simply
 * loop until nothing is left. The shared state is a month table built once and a set of custom
 * month names behind a lock.
 */
#include "foundation/Quibutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"

namespace vrel {

namespace {

// ---- Date tables -------------------------------------------------------------

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

using MonthRow = std::array<std::string, 12>;

// Rows 1 to 6 of the month-name table; row 0 is the locale's short names.
const MonthRow kFixedMonthRows[6] = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"jan", "fév", "mar", "avr", "mai", "jun", "jul", "aoû", "sep", "oct", "nov", "déc"},
    {"jan", "fev", "mar", "avr", "mai", "jun", "jul", "aou", "sep", "oct", "nov", "dec"},
    {"Jan", "Feb", "Mar", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Led", "Úno", "Bøe", "Dub", "Kvì", "Èen", "Èec", "Srp", "Záø", "Øíj", "Lis", "Pro"},
};

// The whole table in upper case, built on first use (row 0 from the locale).
struct MonthTable {
    // Indexed by row, then by month from 0. Row r + 1 comes from row r of the fixed table.
    std::array<MonthRow, 7> upper;
};

// The initialiser runs once, even with several threads calling. The locale's names are read at
// that moment, so a later change of the format settings does not reach row 0.
const MonthTable& Months() {
    static const MonthTable table = [] {
        MonthTable t;
        const auto& locale = DefaultFormatSettings().ShortMonthNames;
        for (std::size_t m = 0; m < 12; ++m) t.upper[0][m] = AnsiUpperCase(locale[m]);
        for (std::size_t r = 0; r < 6; ++r) {
            for (std::size_t m = 0; m < 12; ++m) t.upper[r + 1][m] = AnsiUpperCase(kFixedMonthRows[r][m]);
        }
        return t;
    }();
    return table;
}

// The modifiable custom month names, guarded by their own lock.
struct CustomMonths {
    // Held for every read and write of names; callers get or give whole copies, never a reference.
    std::mutex lock;
    MonthRow names = DefaultFormatSettings().ShortMonthNames;
};

CustomMonths& Custom() {
    static CustomMonths custom;
    return custom;
}

// A signed number of whole hours, which DecodeZoneName multiplies by 60. Zones with a half hour
// can be written only in the numeric form.
struct ZoneName {
    const char* name;
    int hours;
};

// Searched by exact comparison, so the text must already be in upper case, as ParseRfc822Date
// makes it.
constexpr ZoneName kZoneNames[] = {
    {"UT", 0},     {"UTC", 0},    {"GMT", 0},    {"WET", 0},   {"CET", 1},   {"FWT", 1},   {"MET", 1},
    {"MEWT", 1},   {"SWT", 1},    {"EET", 2},    {"MEST", 2},  {"MESZ", 2},  {"SST", 2},   {"FST", 2},
    {"CEST", 2},   {"BT", 3},     {"ZP4", 4},    {"ZP5", 5},   {"ZP6", 6},   {"WAST", 7},  {"CCT", 8},
    {"WADT", 8},   {"JST", 9},    {"GST", 10},   {"EADT", 11}, {"IDLE", 12}, {"NZST", 12}, {"NZT", 12},
    {"NZDT", 13},  {"WAT", -1},   {"BST", -1},   {"AT", -2},   {"ADT", -3},  {"AST", -4},  {"EDT", -4},
    {"EST", -5},   {"CDT", -5},   {"CST", -6},   {"MDT", -6},  {"MST", -7},  {"PDT", -7},  {"PST", -8},
    {"YDT", -8},   {"YST", -9},   {"HDT", -9},   {"AHST", -10}, {"CAT", -10}, {"HST", -10}, {"EAST", -10},
    {"NT", -11},   {"IDLW", -12},
};

// Hours and minutes are taken from the absolute value and the sign is printed separately: -330
// gives 5 and 30, so "-0530". Zero prints as "+0000".
std::string OffsetText(int minutes) {
    const int a = std::abs(minutes);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%.2d%.2d", minutes >= 0 ? '+' : '-', a / 60 % 100, a % 60);
    return buffer;
}

// A decimal integer with an optional sign; 0 when the text is anything else.
int IntOrZero(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A lone sign has no digits and counts as unreadable.
    if (i >= text.size()) return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // The limit applies to the magnitude, so "-2147483648" gives 0 as well.
        if (value > 0x7FFFFFFF) return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

// The length is compared first, so memcmp never reads past end. The bytes need no terminator.
bool StartsWithAt(const char* p, const char* end, std::string_view text) {
    return end - p >= static_cast<std::ptrdiff_t>(text.size()) && std::memcmp(p, text.data(), text.size()) == 0;
}

// Steps over one "\r\n" pair if it stands here; a lone "\r" or "\n" stays.
const char* SkipCrLf(const char* p, const char* end) {
    return StartsWithAt(p, end, "\r\n") ? p + 2 : p;
}

}  // namespace

// ---- Time and dates ------------------------------------------------------------

int LocalUtcOffsetMinutes() { return UtcOffsetMinutesAtUtc(NowUtc()); }

std::string LocalUtcOffsetText() { return OffsetText(LocalUtcOffsetMinutes()); }

std::string FormatRfc822Date(TDateTime value) {
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(value, year, month, day, hour, minute, second, ms);
    char buffer[64];
    // Day and month names come from the fixed English tables, since the header format does not
    // follow the locale. Day-of-week numbers start at 1 for Sunday and months at 1, hence both
    // subtractions.
    std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d %s", kDayNames[DayOfWeek(value) - 1], day,
                  kFixedMonthRows[0][static_cast<std::size_t>(month - 1)].c_str(), year, hour, minute, second,
                  OffsetText(LocalUtcOffsetMinutes(value)).c_str());
    return buffer;
}

// True means the text was a zone, either a known name or anything that begins with a sign. Sign
// and four digits are read as hours and minutes: "+0530" gives 5 * 60 + 30 = 330, "-0330" gives
// -210. A signed text of four characters or fewer is accepted but leaves minutes as it was.
bool DecodeZoneName(std::string_view text, int& minutes) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) {
        for (const auto& zone : kZoneNames) {
            if (text == zone.name) {
                minutes = zone.hours * 60;
                return true;
            }
        }
        return false;
    }
    // "-0000" says that the sender's zone is unknown; the local offset is used in its place.
    if (text == "-0000") {
        minutes = LocalUtcOffsetMinutes();
    } else if (text.size() > 4) {
        const int value = IntOrZero(text.substr(1, 2)) * 60 + IntOrZero(text.substr(3, 2));
        minutes = text[0] == '-' ? -value : value;
    }
    return true;
}

// Compares in upper case with all seven table rows and the custom names, one month at a time, so a
// name that occurs under two months gives the earlier one. Returns 1 to 12, or 0 when nothing
// matches.
int MonthNumber(std::string_view text) {
    const std::string upper = AnsiUpperCase(text);
    const auto& months = Months();
    MonthRow custom;
    {
        // The names are copied so that the lock is not held during the comparisons.
        std::lock_guard<std::mutex> guard(Custom().lock);
        custom = Custom().names;
    }
    for (std::size_t m = 0; m < 12; ++m) {
        for (const auto& row : months.upper) {
            if (row[m] == upper) return static_cast<int>(m) + 1;
        }
        if (AnsiUpperCase(custom[m]) == upper) return static_cast<int>(m) + 1;
    }
    return 0;
}

// The returned copy is made before the guard releases the lock.
std::array<std::string, 12> CustomMonthNames() {
    std::lock_guard<std::mutex> guard(Custom().lock);
    return Custom().names;
}

// MonthNumber accepts these names in addition to the fixed rows; they replace none of them.
void SetCustomMonthNames(const std::array<std::string, 12>& names) {
    std::lock_guard<std::mutex> guard(Custom().lock);
    Custom().names = names;
}

// Returns -1 for an unreadable text, because 0 is a valid time, midnight.
TDateTime TimeFromText(std::string_view text) {
    std::string t(text);
    const std::size_t lastColon = t.rfind(':');
    // Keeps two characters after the last colon, which drops fractions of a second: "12:30:45.123"
    // becomes "12:30:45".
    if (lastColon != std::string::npos && t.size() - lastColon - 1 > 2) t.resize(lastColon + 3);
    const TFormatSettings& settings = DefaultFormatSettings();
    for (auto& c : t) {
        // The time parser expects the separator from the settings, while the text always uses a
        // colon.
        if (c == ':') c = settings.TimeSeparator;
    }
    TDateTime value;
    if (!TryStrToTime(t, value, settings)) return -1;
    return value;
}

// Accepts the parts in loose order and fills gaps with defaults. "Sun, 06 Nov 1994 08:49:37 GMT"
// gives: "SUN," no month, 6 the day, "NOV" the month, 1994 the year, then the time and zone 0. The
// result is local time; 0 stands for an empty or impossible date.
TDateTime ParseRfc822Date(std::string_view input) {
    if (input.empty()) return 0;
    // Dashes inside dates become separators; a dash before a numeric zone stays.
    std::string text = ReplaceAll(ReplaceAll(ReplaceAll(input, " -", " #"), "-", " "), " #", " -");
    int day = 0, month = 0, year = 0, zone = 0;
    TDateTime time = 0;
    while (!text.empty()) {
        const std::string token = UpperCase(FetchTrimmed(text, " "));
        // Zones are tried before numbers, since "-0500" would otherwise also be read as an
        // integer.
        if (DecodeZoneName(token, zone)) continue;
        const int number = IntOrZero(token);
        if (number > 0) {
            // The first number below 32 is the day. A later one is taken as the year once the
            // month is known, or straight away if it is above 12.
            if (number < 32 && day == 0) {
                day = number;
            } else if (year == 0 && (month > 0 || number > 12)) {
                year = number;
                // Two-digit years: 5 becomes 2005 and 94 becomes 1994. The second test also adds
                // 1900 to three-digit values, so 104 becomes 2004.
                if (year < 32) year += 2000;
                if (year < 1000) year += 1900;
            }
            continue;
        }
        const std::size_t firstColon = token.find(':');
        const std::size_t lastColon = token.rfind(':');
        // Two different colon positions are required, so "08:49" without seconds is not taken as a
        // time.
        if (firstColon != std::string::npos && lastColon > firstColon) {
            const TDateTime t = TimeFromText(token);
            if (t != -1) time = t;
        } else if (token == "DST") {
            // Adds an hour to the zone read so far, so it has to come after the zone name.
            zone += 60;
        } else if (month == 0) {
            // Words that are no month, such as a day name, give 0 and leave the month open for a
            // later token.
            month = MonthNumber(token);
        }
    }
    if (year == 0) year = 1980;
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    if (day == 0) day = 1;
    // Runs after year and month are settled, because the length of February depends on the year:
    // day 31 in February 2023 becomes 28.
    if (day > DaysInAMonth(year, month)) day = DaysInAMonth(year, month);
    TDateTime date;
    // A year the calendar cannot hold makes the text unreadable.
    if (!TryEncodeDate(year, month, day, date)) return 0;
    // From the zone of the text to UTC, then to local time with the offset in
    // effect at that instant.
    return UtcToLocal(date + time - zone / kMinsPerDay);
}

std::uint32_t MillisecondTicks() { return GetTickCount(); }

// Milliseconds between two readings of a 32-bit counter, which starts again after about 49.7 days.
std::uint32_t TickSpan(std::uint32_t oldTicks, std::uint32_t newTicks) {
    if (newTicks == oldTicks) return 0;
    if (newTicks > oldTicks) return newTicks - oldTicks;
    // Old in the upper half and new in the lower half is read as a wrap: from 0xFFFFFFF0 to 0x10,
    // unsigned subtraction gives 0x20, so 32 ms. Any other smaller reading counts as a step back,
    // and the plain distance is returned.
    if (oldTicks >= 0x80000000u && newTicks < 0x80000000u) return newTicks - oldTicks;  // wrapped (mod 2^32)
    return oldTicks - newTicks;
}

// Negative values become 0, as the unsigned cast would otherwise turn them into a sleep of weeks.
void SleepMilliseconds(int milliseconds) { Sleep(milliseconds > 0 ? static_cast<std::uint32_t>(milliseconds) : 0); }

// ---- Bytes and numbers ---------------------------------------------------------

RawByteString EncodeWordBE(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// index counts from 1 and names the high byte; the low byte follows it. Bytes 1 and 2 at index 1
// give 1 * 256 + 2 = 258. When the pair does not lie wholly inside the text the result is 0, which
// a stored zero gives too.
std::uint16_t DecodeWordBE(std::string_view bytes, int index) {
    if (index < 1 || bytes.size() <= static_cast<std::size_t>(index)) return 0;
    // The unsigned char casts matter: a byte above 127 in a signed char would spread its sign over
    // the high bits.
    const auto hi = static_cast<unsigned char>(bytes[static_cast<std::size_t>(index) - 1]);
    const auto lo = static_cast<unsigned char>(bytes[static_cast<std::size_t>(index)]);
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

// Built with shifts, so the byte order of the machine plays no part: 0x01020304 gives the bytes 1,
// 2, 3, 4.
RawByteString EncodeLongBE(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// Swaps on every machine, whatever its own order: 0x01020304 becomes 0x04030201. Applying it twice
// restores the value.
std::uint32_t SwapByteOrder(std::uint32_t value) { return __builtin_bswap32(value); }

std::string BytesToLowerHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Needed as unsigned, since a negative char would index outside the digit table.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 15];
    }
    return out;
}

// Collects digits from the lowest up, pads with zeros and reverses at the end. 5 with 8 digits
// goes from "101" to "10100000" and comes out as "00000101". digits is a minimum width, so longer
// results are not cut.
std::string IntToBinaryDigits(int value, int digits) {
    std::string reversed;
    long long v = value;
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        reversed += v % 2 == 1 ? '1' : '0';
        v /= 2;
    } while (v != 0);
    while (static_cast<int>(reversed.size()) < digits) reversed += '0';
    return std::string(reversed.rbegin(), reversed.rend());
}

// Stops at the first character that is not a binary digit: "1012" gives 5. Beyond 32 digits the
// unsigned value wraps and keeps the lowest 32 bits.
int BinaryDigitsToInt(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        if (c != '0' && c != '1') break;
        value = value * 2 + static_cast<unsigned>(c - '0');
    }
    return static_cast<int>(value);
}

RawByteString ReplaceAllBytes(std::string_view bytes, std::string_view search, std::string_view replace) {
    return ReplaceAll(bytes, search, replace);
}

// A stream may deliver less than asked per call, so it reads until count is reached or a read
// gives nothing. The result then holds just the bytes that arrived, so callers must check its
// size.
RawByteString ReadBytesFromStream(TStream& stream, std::int64_t count) {
    if (count <= 0) return {};
    RawByteString out(static_cast<std::size_t>(count), '\0');
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t got = stream.Read(out.data() + done, count - done);
        if (got <= 0) break;
        done += got;
    }
    out.resize(static_cast<std::size_t>(done));
    return out;
}

void WriteBytesToStream(TStream& stream, std::string_view bytes) { stream.WriteString(bytes); }

// The terminator is written in addition to the count characters, so destination needs room for
// count + 1. Unlike strncpy it does not fill the rest with zeros.
char* CopyCharsBounded(char* destination, const char* source, std::size_t count) {
    std::size_t n = 0;
    while (n < count && source[n] != '\0') {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = '\0';
    return destination;
}

int CompareCharsBounded(const char* a, const char* b, std::size_t count) { return std::strncmp(a, b, count); }

// ---- Text splitting and quoting ----------------------------------------------

std::string TrimSpacesLeft(std::string_view text) {
    const std::size_t b = text.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string TrimSpacesRight(std::string_view text) {
    const std::size_t e = text.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string TrimSpaces(std::string_view text) { return TrimSpacesLeft(TrimSpacesRight(text)); }

// Without a match, or with an empty separator, the whole text is returned, and TextAfterSeparator
// does the same. A caller that must tell the cases apart has to look for the separator itself.
std::string TextBeforeSeparator(std::string_view text, std::string_view separator) {
    const std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

// Splits at the first separator, so "a=b=c" gives "b=c".
std::string TextAfterSeparator(std::string_view text, std::string_view separator) {
    const std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    return std::string(at == std::string_view::npos ? text : text.substr(at + separator.size()));
}

// Cuts the first part off text and removes the separator with it. Every call shortens or empties a
// non-empty text, so a loop that runs until text is empty comes to an end.
std::string FetchPart(std::string& text, std::string_view separator) {
    const std::size_t at = separator.empty() ? std::string::npos : text.find(separator);
    if (at == std::string::npos) {
        std::string all = std::move(text);
        text.clear();
        return all;
    }
    std::string part = text.substr(0, at);
    text.erase(0, at + separator.size());
    return part;
}

std::string FetchTrimmed(std::string& text, std::string_view separator) {
    std::string part = TrimSpaces(FetchPart(text, separator));
    // Trimming the remainder too keeps repeated spaces from producing empty tokens: after "6  Nov"
    // yields "6", "Nov" is left.
    text = TrimSpaces(text);
    return part;
}

// Like FetchPart, but a delimiter between quotes does not split. The quotes stay in the result for
// UnquoteText to remove: from a="x;y";b the token is a="x;y" and b is left. An unclosed quote runs
// to the end of the text.
std::string TakeQuotedToken(std::string& text, std::string_view delimiter, char quote) {
    std::string result;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!quoted && !delimiter.empty() && text.compare(i, delimiter.size(), delimiter) == 0) {
            text.erase(0, i + delimiter.size());
            return result;
        }
        const char c = text[i];
        result += c;
        // A doubled quote switches twice, so the state after it is right again.
        if (c == quote) quoted = !quoted;
    }
    text.clear();
    return result;
}

std::string QuoteWith(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        // Quotes inside are doubled so that UnquoteText can restore them: a"b becomes "a""b".
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

// Drops the enclosing quotes and turns a doubled quote inside them into one. Text without quotes
// is returned unchanged.
std::string UnquoteText(std::string_view text, char quote) {
    if (text.empty() || (text.size() == 2 && text[0] == quote && text[1] == quote)) return {};
    std::string out;
    bool inside = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != quote) {
            out += c;
        } else if (inside && i + 1 < text.size() && text[i + 1] == quote) {
            out += quote;
            ++i;
        } else {
            inside = !inside;
        }
    }
    return out;
}

int CountChar(std::string_view text, char c) {
    int n = 0;
    for (char x : text) n += x == c ? 1 : 0;
    return n;
}

// 0 means not found. The search works on bytes, but the result is a character position, which
// differs in text with multi-byte characters.
std::size_t LastPos(std::string_view sub, std::string_view text) {
    if (sub.empty() || sub.size() > text.size()) return 0;
    const std::size_t at = text.rfind(sub);
    return at == std::string_view::npos ? 0 : CharIndexOfByte(text, at);
}

std::size_t LastPosBefore(std::string_view sub, std::string_view text, std::size_t from) {
    if (sub.empty()) return 0;
    // The occurrence must end at or before character `from`.
    const std::size_t limit = ByteOffsetOfChar(text, from + 1);
    // Guards the unsigned subtraction below. rfind limits where a match starts, not where it ends:
    // with limit 5 and a sub of three bytes the start may be at most 2.
    if (limit < sub.size()) return 0;
    const std::size_t at = text.rfind(sub, limit - sub.size());
    return at == std::string_view::npos ? 0 : CharIndexOfByte(text, at);
}

// Returns the position of the first line end counted from 1, or -1. "ab\r\ncd" gives 3 with
// terminator "\r\n". The pair "\n\r" also counts as one line end, while "\n\n" counts as two.
int FindLineEnd(std::string_view bytes, std::string& terminator) {
    const std::size_t at = bytes.find_first_of("\r\n");
    if (at == std::string_view::npos) {
        terminator.clear();
        return -1;
    }
    terminator.assign(1, bytes[at]);
    if (at + 1 < bytes.size()) {
        const char next = bytes[at + 1];
        if ((bytes[at] == '\r' && next == '\n') || (bytes[at] == '\n' && next == '\r')) terminator += next;
    }
    return static_cast<int>(at) + 1;
}

// ---- Header fields, mail addresses and URLs ------------------------------------

std::string HeaderParamValue(std::string_view value, std::string_view name) {
    std::string rest(value);
    const std::string upperName = UpperCase(name);
    while (!rest.empty()) {
        const std::string item = Trim(TakeQuotedToken(rest, ";", '"'));
        // The name is only compared as a prefix; the '=' test below rejects longer names. Looking
        // for "char" in charset=x leaves "set=x", and the search goes on.
        if (!StartsStr(upperName, UpperCase(item))) continue;
        const std::string after = Trim(std::string_view(item).substr(name.size()));
        if (after.empty()) return {};
        if (after[0] == '=') return UnquoteText(Trim(TextAfterSeparator(after, "=")), '"');
    }
    return {};
}

// Ignores case and returns the first matching line counted from 0, or -1.
int IndexOfLinePrefix(std::string_view text, const TStringList& list) {
    const std::string prefix = UpperCase(text);
    for (int i = 0; i < list.Count(); ++i) {
        if (StartsStr(prefix, UpperCase(list[i]))) return i;
    }
    return -1;
}

std::string ReadFoldedHeader(const TStringList& list, int& index) {
    return ReadFoldedHeader(list, index, list.Count());
}

// Joins a field with its continuation lines, one space between them, and leaves index on the first
// line not used, so repeated calls walk through the list. With index out of range it returns an
// empty text and does not move.
std::string ReadFoldedHeader(const TStringList& list, int& index, int end) {
    end = std::min(end, list.Count());
    if (index < 0 || index >= end) return {};
    std::string field = list[index++];
    if (!field.empty()) {
        // The last line is never joined.
        while (index < end - 1) {
            std::string next = list[index];
            // The empty line that ends the headers is not consumed; index stays on it.
            if (next.empty()) break;
            for (auto& c : next) {
                if (c == '\t') c = ' ';
            }
            const char first = next[0];
            // Besides leading white space, a line that starts with a quote, colon or equals sign
            // also counts as a continuation. Tabs have become spaces above, so one test covers
            // both.
            if (first != ' ' && first != '"' && first != ':' && first != '=') break;
            field += ' ';
            field += Trim(next);
            ++index;
        }
    }
    return TrimRight(field);
}

// The closing bracket is searched only behind the opening one. Without brackets the whole text is
// returned, trimmed.
std::string MailAddressPart(std::string_view text) {
    std::string_view rest = text;
    const std::size_t open = rest.find('<');
    if (open != std::string_view::npos) rest = rest.substr(open + 1);
    const std::size_t close = rest.find('>');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    return Trim(rest);
}

std::string MailDisplayName(std::string_view input) {
    // The views below point into this copy, so it has to live until the name is returned.
    const std::string text = Trim(input);
    std::string_view t = text;
    std::string_view name;
    // The forms are tried in order: quoted text, text before '<', text in parentheses. The quotes
    // come first because a quoted name may itself contain the other characters. A missing closing
    // quote or parenthesis takes the rest, and an address alone gives an empty name.
    if (const std::size_t q = t.find('"'); q != std::string_view::npos) {
        const std::size_t q2 = t.find('"', q + 1);
        name = t.substr(q + 1, q2 == std::string_view::npos ? std::string_view::npos : q2 - q - 1);
    } else if (const std::size_t lt = t.find('<'); lt != std::string_view::npos) {
        name = t.substr(0, lt);
    } else if (const std::size_t p = t.find('('); p != std::string_view::npos) {
        const std::size_t p2 = t.find(')', p + 1);
        name = t.substr(p + 1, p2 == std::string_view::npos ? std::string_view::npos : p2 - p - 1);
    }
    return Trim(name);
}

std::string SplitUrl(std::string_view url, std::string& protocol, std::string& user, std::string& password,
                     std::string& host, std::string& port, std::string& path, std::string& parameters) {
    protocol = "http";
    user.clear();
    password.clear();
    parameters.clear();
    port = "80";
    std::string_view rest = url;
    if (const std::size_t at = url.find("://"); at != std::string_view::npos) {
        protocol = std::string(url.substr(0, at));
        rest = url.substr(at + 3);
    }
    const std::string upperProtocol = UpperCase(protocol);
    // Protocols other than these two keep port 80; a port in the URL replaces it further down.
    if (upperProtocol == "HTTPS") port = "443";
    else if (upperProtocol == "FTP") port = "21";

    const std::size_t slash = rest.find('/');
    const std::size_t atSign = rest.find('@');
    // An '@' behind the first slash belongs to the path and does not mark credentials.
    if (atSign != std::string_view::npos && (slash == std::string_view::npos || atSign < slash)) {
        const std::string_view credentials = rest.substr(0, atSign);
        const std::size_t colon = credentials.find(':');
        user = std::string(credentials.substr(0, colon));
        if (colon != std::string_view::npos) password = std::string(credentials.substr(colon + 1));
        rest = rest.substr(atSign + 1);
    }

    const std::size_t pathStart = rest.find('/');
    const std::string_view hostPart = rest.substr(0, pathStart);
    const std::string_view pathPart =
        pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart + 1);

    // An IPv6 address contains colons itself, so it stands in brackets and the port is looked for
    // behind them: "[::1]:8080" gives host "::1" and port "8080".
    if (!hostPart.empty() && hostPart[0] == '[') {
        const std::size_t close = hostPart.find(']');
        host = std::string(hostPart.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (close != std::string_view::npos && close + 1 < hostPart.size() && hostPart[close + 1] == ':') {
            port = std::string(hostPart.substr(close + 2));
        }
    } else {
        const std::size_t colon = hostPart.find(':');
        host = std::string(hostPart.substr(0, colon));
        if (colon != std::string_view::npos) port = std::string(hostPart.substr(colon + 1));
    }

    const std::string result = "/" + std::string(pathPart);
    if (const std::size_t q = pathPart.find('?'); q != std::string_view::npos) {
        path = "/" + std::string(pathPart.substr(0, q));
        parameters = std::string(pathPart.substr(q + 1));
    } else {
        path = result;
    }
    if (host.empty()) host = "localhost";
    return result;
}

// ---- Raw-buffer line and MIME boundary scanning ------------------------------

std::string_view ScanLine(const char*& cursor, const char* end) {
    const char* start = cursor;
    while (cursor < end && *cursor != '\0' && *cursor != '\r' && *cursor != '\n') ++cursor;
    return {start, static_cast<std::size_t>(cursor - start)};
}

// Takes "\r\n", a lone "\r" or a lone "\n" as one line end.
void SkipLineEnd(const char*& cursor, const char* end) {
    if (cursor < end && *cursor == '\r') ++cursor;
    if (cursor < end && *cursor == '\n') ++cursor;
}

void SkipEmptyLines(const char*& cursor, const char* end) {
    while (cursor < end) {
        const char* start = cursor;
        const std::string_view line = ScanLine(cursor, end);
        if (!line.empty()) {
            // The scan has already passed this line, so the cursor goes back to its start for the
            // caller to read.
            cursor = start;
            return;
        }
        SkipLineEnd(cursor, end);
        if (cursor == start) return;  // a zero byte: no line end to step over
    }
}

void CollectLinesUntilBlank(const char*& cursor, const char* end, TStringList& lines) {
    while (cursor < end && *cursor != '\0') {
        const std::string_view line = ScanLine(cursor, end);
        // Done before the test for an empty line, so the blank line is consumed and cursor stands
        // on what follows it.
        SkipLineEnd(cursor, end);
        if (line.empty()) return;
        lines.Add(std::string(line));
    }
}

// Adds the lines of one part and leaves cursor behind the boundary line, which is not added.
// Without a boundary it reads up to end.
void CollectLinesUntilBoundary(const char*& cursor, const char* end, std::string_view boundary,
                               TStringList& lines) {
    while (cursor < end) {
        if (const char* after = MatchBoundaryLine(cursor, end, boundary)) {
            // A closing boundary also matches as a plain one, so it is tested for separately;
            // otherwise its final "--" would be left for the next read.
            const char* closing = MatchClosingBoundary(cursor, end, boundary);
            cursor = closing ? closing : after;
            return;
        }
        const std::string_view line = ScanLine(cursor, end);
        // A zero byte inside the part ends its line, so the scan always moves on.
        if (cursor < end && *cursor == '\0') ++cursor;
        else SkipLineEnd(cursor, end);
        lines.Add(std::string(line));
    }
}

// Matches an optional "\r\n", "--" and the boundary, and returns the position behind them and one
// following "\r\n", or null. A closing line matches too; the result then points at its final "--".
const char* MatchBoundaryLine(const char* p, const char* end, std::string_view boundary) {
    if (!p || end - p < static_cast<std::ptrdiff_t>(boundary.size() + 2)) return nullptr;
    p = SkipCrLf(p, end);
    if (!StartsWithAt(p, end, "--") || !StartsWithAt(p + 2, end, boundary)) return nullptr;
    return SkipCrLf(p + 2 + boundary.size(), end);
}

// As MatchBoundaryLine, but requires "--" behind the boundary, which marks the last part.
const char* MatchClosingBoundary(const char* p, const char* end, std::string_view boundary) {
    if (!p || end - p < static_cast<std::ptrdiff_t>(boundary.size() + 4)) return nullptr;
    p = SkipCrLf(p, end);
    if (!StartsWithAt(p, end, "--") || !StartsWithAt(p + 2, end, boundary) ||
        !StartsWithAt(p + 2 + boundary.size(), end, "--")) {
        return nullptr;
    }
    return SkipCrLf(p + 4 + boundary.size(), end);
}

// Returns where the delimiter begins and moves cursor behind it. In "data\r\n--b\r\nnext" with
// boundary "b" it returns offset 4 and sets cursor to 11, so the range before the result is
// exactly "data". When nothing is found it returns null and cursor stays put.
const char* FindNextBoundary(const char*& cursor, const char* end, std::string_view boundary) {
    const char* p = cursor;
    while (p < end) {
        // Tested before the bare "--" so that the line end in front of a boundary counts as part
        // of the delimiter, not of the data.
        if (StartsWithAt(p, end, "\r\n--")) {
            if (const char* after = MatchBoundaryLine(p, end, boundary)) {
                cursor = after;
                return p;
            }
            p += 4;
        } else if (StartsWithAt(p, end, "--")) {
            if (const char* after = MatchBoundaryLine(p, end, boundary)) {
                cursor = after;
                return p;
            }
            p += 2;
        } else {
            ++p;
        }
    }
    return nullptr;
}

RawByteString BytesFromRange(const char* start, const char* end) {
    // A null result from FindNextBoundary can be passed on as end and gives an empty string.
    if (!start || !end || end < start) return {};
    return RawByteString(start, static_cast<std::size_t>(end - start));
}

}  // namespace vrel
