// Date-time texts in the Pascal run-time's pattern language, and the
// conversions from text back to TDateTime.
//
// Pattern specifiers (letters in either case):
//   c        ShortDateFormat, then " " and LongTimeFormat unless the time is 00:00:00
//   d dd     day without / with leading zero; ddd dddd short / long day name;
//   ddddd    ShortDateFormat; dddddd LongDateFormat
//   e ee     year without leading zeros / at least two digits
//   m mm     month without / with leading zero (minutes right after an h or
//            hh, later letters in between ending that); mmm mmmm month names
//   yy yyyy  two-digit / four-digit year
//   h hh     hour (12-hour clock when an am/pm specifier follows)
//   n nn     minute; s ss second; z zzz milliseconds
//   t tt     ShortTimeFormat / LongTimeFormat
//   am/pm a/p ampm  the half-day markers (ampm uses TimeAMString/TimePMString)
//   /        DateSeparator;  :  TimeSeparator
//   '...' "..."  literal text; any other character is copied.
// An empty pattern means "c".
#pragma once

#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace vrel {

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = DefaultFormatSettings());

std::string DateToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());

// Parsing. A date is two or three numbers separated by DateSeparator, in the
// order of ShortDateFormat (day-month-year, month-day-year or
// year-month-day, from its first d, m or y); with two numbers the year is the
// current one. A year written with one or two digits is placed in the window
// TwoDigitYearCenturyWindow years before the current year. A time is hour
// [":" minute [":" second ["." milliseconds]]] (TimeSeparator and
// DecimalSeparator) with an optional AM/PM marker before or after. Blanks are
// allowed around the parts. A date-time is a date optionally followed by a
// time, or a time alone. Errors: EConvertError "'%s' is not a valid date",
// "'%s' is not a valid time", "'%s' is not a valid date and time".
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToDateDef(std::string_view text, TDateTime def,
                       const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = DefaultFormatSettings());

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToTimeDef(std::string_view text, TDateTime def,
                       const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = DefaultFormatSettings());

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings = DefaultFormatSettings());
TDateTime StrToDateTimeDef(std::string_view text, TDateTime def,
                           const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& settings = DefaultFormatSettings());

}  // namespace vrel
