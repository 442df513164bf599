// Brazilian date formatting whatever the user's settings, the date-time texts
// of tax-authority replies and configuration (with or without a zone
// designator), and conversion of a local time at a given zone offset to UTC.
#pragma once

#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace vrel {

// The routines that depend on the user's date conventions take them as a
// last argument (by default the process's DefaultFormatSettings()).

// The value with a FormatDateTime mask, "/" as date and ":" as time
// separator; an empty mask means "DD/MM/YYYY hh:nn:ss".
std::string FormatDateTimeBrazilian(TDateTime value, std::string_view mask = {},
                                    const TFormatSettings& user = DefaultFormatSettings());
// FormatDateTimeBrazilian of the date part only; an empty mask means "DD/MM/YYYY".
std::string FormatDateBrazilian(TDateTime value, std::string_view mask = {},
                                const TFormatSettings& user = DefaultFormatSettings());
// "yyyymmddhhnnss".
std::string FormatCompactDateTime(TDateTime value);
// The trimmed text read as yyyymmddhhnnss, a missing or non-numeric part
// counting 0; 0 when the parts are no valid date and time. Never raises.
TDateTime ParseCompactDateTime(std::string_view text);
// A date (in the order of `shortDateFormat`, or of the user's short date
// format when empty) optionally followed by a time; ".", "-" and "/" all
// separate date parts and a zone designator is dropped. "" and "0" give 0.
// Raises EConvertError for other texts that are no date-time.
TDateTime ParseDateTimeWithFormat(std::string_view text, std::string_view shortDateFormat = {},
                                   const TFormatSettings& user = DefaultFormatSettings());

// The trimmed text without its zone designator (a final Z, or every
// occurrence of its final signed hours and minutes).
std::string StripZoneSuffix(std::string_view text);
// StripZoneSuffix, then ".", "-", "/" replaced by the date separator and ":"
// by the time separator.
std::string UnifyDateTimeSeparators(std::string_view text, char dateSeparator, char timeSeparator);
// "Z" (either case), or six characters: sign, two digits, ":", two digits.
bool IsZoneDesignator(std::string_view text);
// The text (not trimmed) ends in a zone designator.
bool HasZoneSuffix(std::string_view text);
// Minutes to add to the text's local time to reach UTC: -1 without a zone
// designator, 0 for Z, -(hh*60+mm) for "+hh:mm", hh*60+mm for "-hh:mm".
int UtcBiasFromSuffix(std::string_view text);
// The local date-time `value` (0: now) at the zone "+hh:mm"/"-hh:mm" (hours
// -11..+14, minutes 0..59; empty: the local zone) converted to UTC; 0 for an
// invalid zone.
TDateTime LocalToUtcWithZone(std::string_view zone, TDateTime value);

}  // namespace vrel
