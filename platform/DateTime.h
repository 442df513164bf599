// Date and time values as the Pascal run-time keeps them: TDateTime is a
// double counting days since 1899-12-30 00:00, its fraction the time of day,
// in local time. Values before 1899-12-30 are negative with the day in the
// integral part and the time of day as the absolute fraction (-1.25 is
// 1899-12-29 06:00); every routine here decodes and steps them that way.
//
// The current time comes from one replaceable clock (SetClock), so tests can
// fix "now"; the local zone is the C library's (TZ).
#pragma once

#include <cstdint>
#include <functional>

namespace vrel {

using TDateTime = double;

constexpr double kHoursPerDay = 24;
constexpr double kMinsPerDay = 24 * 60;
constexpr double kSecsPerDay = 24 * 60 * 60;
constexpr double kMSecsPerDay = 24.0 * 60 * 60 * 1000;
// TDateTime of 1970-01-01 00:00.
constexpr double kUnixDateDelta = 25569;

// ---- Encoding and decoding ----------------------------------------------
// Year 1..9999. EncodeDate raises EConvertError "Invalid argument to date
// encode", EncodeTime (hour 0..23, minute and second 0..59, ms 0..999)
// "Invalid argument to time encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Decoding rounds the time to the nearest millisecond; a time that rounds to
// 24:00 is 00:00 of the next day. Dates before 0001-01-01 decode as zeros.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec);

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInAMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
// The date part (time 00:00) and the time part (date 1899-12-30).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// ---- Arithmetic -----------------------------------------------------------
// Month steps keep the time and clamp the day to the target month's length
// (31 January + 1 month is 28/29 February).
TDateTime IncYear(TDateTime value, int years = 1);
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncDay(TDateTime value, std::int64_t days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t milliseconds = 1);

// Whole units between two values (absolute, truncated), counted on the
// millisecond timeline.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);
std::int64_t MinutesBetween(TDateTime a, TDateTime b);
std::int64_t DaysBetween(TDateTime a, TDateTime b);

// ---- Unix time and the local zone ----------------------------------------
// Seconds since 1970-01-01 00:00 of the value taken as it is (no zone
// conversion), rounded to the nearest second.
std::int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(std::int64_t seconds);

// Minutes east of UTC of the local zone (C library rules, TZ) at the given
// local date-time, daylight saving included: -180 for 10:00 in Sao Paulo in
// 2023, -120 there in January 2018. For a local time that a clock change
// skips or repeats, the C library's choice (mktime) decides.
int LocalUtcOffsetMinutes(TDateTime localTime);
// Minutes east of UTC of the local zone at the given UTC instant.
int UtcOffsetMinutesAtUtc(TDateTime utcTime);
TDateTime LocalToUtc(TDateTime localTime);
TDateTime UtcToLocal(TDateTime utcTime);

// ---- The clock ------------------------------------------------------------
// A clock returns the current local date-time.
using TClock = std::function<TDateTime()>;

// The process's clock hook: replaces the clock behind Now/Date/Time and the
// current year that StrToDate uses for two-digit years. An empty function
// restores the system clock. Meant for tests; set it before other threads
// read the time.
void SetClock(TClock clock);
// The system clock: local time from the real-time clock, millisecond precision.
TDateTime SystemNow();

TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime NowUtc();

// Replaces the clock for a scope (tests): restores the system clock on exit.
class TClockOverride {
public:
    explicit TClockOverride(TClock clock) { SetClock(std::move(clock)); }
    explicit TClockOverride(TDateTime fixed) { SetClock([fixed] { return fixed; }); }
    ~TClockOverride() { SetClock(nullptr); }
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;
};

}  // namespace vrel
