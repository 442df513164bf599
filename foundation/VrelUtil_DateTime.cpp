/*
 * Converts date-time values to and from text and shifts local times to UTC. Formatting runs on a
 * copy of the caller's settings with the separators forced. Parsing strips the zone designator,
 * unifies the separators and hands the result to the platform routine, so a parsed value keeps the
 * local clock time written in the text. The zone functions share one test of the designator's
 * shape, and the digit arithmetic after it relies on that test.
 */
#include "foundation/VrelUtil_DateTime.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// The user's settings with "/" and ":" as separators.
TFormatSettings WithBrazilianSeparators(const TFormatSettings& user) {
    TFormatSettings s = user;
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A part of the compact text (1-based, `count` characters), 0 when missing
// or not a number.
int CompactPart(std::string_view text, std::size_t from, std::size_t count) {
    // substr throws for a start well past the end, so that case ends here. With "20240305" the
    // hour would start at 9, beyond the 8 characters, and counts 0: the text is read as midnight.
    if (from > text.size()) return 0;
    return StrToIntDef(text.substr(from - 1, count), 0);
}

}  // namespace

std::string FormatDateTimeBrazilian(TDateTime value, std::string_view mask, const TFormatSettings& user) {
    return FormatDateTime(mask.empty() ? std::string_view("DD/MM/YYYY hh:nn:ss") : mask, value,
                          WithBrazilianSeparators(user));
}

std::string FormatDateBrazilian(TDateTime value, std::string_view mask, const TFormatSettings& user) {
    // DateOf clears the time even for a custom mask, so hours in such a mask print as zero.
    return FormatDateTimeBrazilian(DateOf(value), mask.empty() ? std::string_view("DD/MM/YYYY") : mask, user);
}

std::string FormatCompactDateTime(TDateTime value) {
    // No separators in the pattern: the conventions do not matter.
    return FormatDateTime("yyyymmddhhnnss", value, BrazilianFormatSettings());
}

TDateTime ParseCompactDateTime(std::string_view text) {
    const std::string t = Trim(text);
    TDateTime result = 0;
    // A text that stops after the month, such as "202403", yields day 0 and is refused here.
    if (!TryEncodeDateTime(CompactPart(t, 1, 4), CompactPart(t, 5, 2), CompactPart(t, 7, 2), CompactPart(t, 9, 2),
                           CompactPart(t, 11, 2), CompactPart(t, 13, 2), 0, result))
        return 0;
    return result;
}

TDateTime ParseDateTimeWithFormat(std::string_view text, std::string_view shortDateFormat,
                                   const TFormatSettings& user) {
    if (text.empty() || text == "0") return 0;
    TFormatSettings s = user;
    if (!shortDateFormat.empty()) s.ShortDateFormat = std::string(shortDateFormat);
    // The text is rewritten with the same separators that s carries, so both sides agree: with "/"
    // and ":", "05.03.2024 10:20:30-03:00" is read as "05/03/2024 10:20:30".
    return StrToDateTime(UnifyDateTimeSeparators(text, s.DateSeparator, s.TimeSeparator), s);
}

bool IsZoneDesignator(std::string_view text) {
    if (text.size() == 1) return text[0] == 'Z' || text[0] == 'z';
    return text.size() == 6 && (text[0] == '+' || text[0] == '-') && text[3] == ':' && IsDigit(text[1]) &&
           IsDigit(text[2]) && IsDigit(text[4]) && IsDigit(text[5]);
}

bool HasZoneSuffix(std::string_view text) {
    if (text.empty()) return false;
    if (IsZoneDesignator(text.substr(text.size() - 1))) return true;
    // The length is tested first because size() - 6 would wrap around on a shorter text.
    return text.size() >= 6 && IsZoneDesignator(text.substr(text.size() - 6));
}

std::string StripZoneSuffix(std::string_view text) {
    std::string t = Trim(text);
    if (!HasZoneSuffix(t)) return t;
    if (IsZoneDesignator(std::string_view(t).substr(t.size() - 1))) {
        t.pop_back();
        return t;
    }
    const std::string zone = t.substr(t.size() - 6);
    return ReplaceAll(t, zone, "");
}

std::string UnifyDateTimeSeparators(std::string_view text, char dateSeparator, char timeSeparator) {
    // The zone has to go first: its "-" and ":" would otherwise be replaced too and the designator
    // no longer recognised.
    std::string t = StripZoneSuffix(text);
    for (char c : {'.', '-', '/'}) std::ranges::replace(t, c, dateSeparator);
    std::ranges::replace(t, ':', timeSeparator);
    return t;
}

int UtcBiasFromSuffix(std::string_view text) {
    if (!HasZoneSuffix(text)) return -1;
    const char last = text.back();
    if (last == 'Z' || last == 'z') return 0;
    const std::string_view zone = text.substr(text.size() - 6);
    // HasZoneSuffix has already proved these positions to be digits. "+05:30" gives 5 * 60 + 30 =
    // 330, returned as -330 because a zone ahead of UTC is moved back.
    const int minutes = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[4] - '0') * 10 + (zone[5] - '0');
    return zone[0] == '+' ? -minutes : minutes;
}

TDateTime LocalToUtcWithZone(std::string_view zone, TDateTime value) {
    // Done before the local offset is looked up, so that the offset belongs to the current moment.
    if (value == 0) value = Now();
    std::string z(zone);
    if (!z.empty()) {
        // Sign, two digits, ":", two digits; hours -11..+14, minutes 0..59.
        if (!IsZoneDesignator(z) || z.size() != 6) return 0;
        const int hours = (z[1] - '0') * 10 + (z[2] - '0');
        const int signedHours = z[0] == '-' ? -hours : hours;
        const int minutes = (z[4] - '0') * 10 + (z[5] - '0');
        if (signedHours < -11 || signedHours > 14 || minutes > 59) return 0;
    } else {
        // The local zone's offset at that moment, as "-03:00".
        const int offset = LocalUtcOffsetMinutes(value);
        // Quotient and remainder of a negative offset would both be negative, so the sign is
        // written apart: -210 becomes "-03:30".
        const int magnitude = std::abs(offset);
        z = Format("%s%.2d:%.2d", {offset >= 0 ? "+" : "-", magnitude / 60, magnitude % 60});
    }
    // At "-03:00" the bias is 180, so 10:00 becomes 13:00.
    return IncMinute(value, UtcBiasFromSuffix(z));
}

}  // namespace vrel
