/*
 * Converts between day-count doubles and calendar fields, steps and compares them, and reads the
 * clock. Decoding starts in Split, which turns a value into a whole day and a millisecond of that
 * day; the civil-date helpers then map day numbers to year, month and day. Work that may cross
 * 1899-12-30 runs on a linear millisecond count, because the doubles themselves do not run evenly
 * below zero. Zone conversions go through the C library and call tzset first. The replaceable
 * clock is the one piece of mutable state kept here, and a mutex guards it.
 */
#include "platform/DateTime.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/Exception.h"

namespace vrel {

namespace {

constexpr std::int64_t kMSecsPerDayInt = 86400000;
constexpr std::int64_t kUnixDeltaMs = 25569LL * kMSecsPerDayInt;

// Days between 1970-01-01 and the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Counts years from March, so the leap day falls at the end of a year and month lengths follow
    // one formula. 1970-01-01 becomes year 1969, era 4, day-of-year 306, day-of-era 135080; 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil with the same March-based years; the last line moves January and
// February back into the following civil year. It does not check the range, so DecodeDate rejects
// years outside 1..9999 afterwards.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Rounds towards negative infinity, so for a positive divisor the remainder a - q * b is never
// negative: FloorDiv(-1, 12) is -1 with remainder 11, where plain division gives 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// A value as (day, millisecond of the day): the day is the integral part,
// the time the absolute fraction rounded to the millisecond; 24:00 carries
// into the next day.
struct DayAndTime {
    std::int64_t day;
    // Stays within 0..86399999, also for days before 1899-12-30.
    std::int64_t ms;
};

// Far outside years 1..9999; decodes as the zero date.
constexpr std::int64_t kInvalidDay = -1000000000;

DayAndTime Split(TDateTime value) {
    // Must come before the integer casts, which are undefined for NaN and infinities.
    if (!std::isfinite(value) || std::fabs(value) > 1e9) return {kInvalidDay, 0};
    const double whole = std::trunc(value);
    std::int64_t day = static_cast<std::int64_t>(whole);
    // The fraction counts forward from midnight whatever the sign: -1.25 gives day -1 and 21600000
    // ms, which is 06:00. Values between -1 and 0 truncate to day 0, so -0.25 and 0.25 decode
    // alike.
    std::int64_t ms = static_cast<std::int64_t>(std::nearbyint(std::fabs(value - whole) * kMSecsPerDay));
    if (ms >= kMSecsPerDayInt) {
        ms -= kMSecsPerDayInt;
        ++day;
    }
    return {day, ms};
}

// Milliseconds on a continuous timeline (0 = 1899-12-30 00:00).
std::int64_t ToLinearMs(TDateTime value) {
    const DayAndTime s = Split(value);
    return s.day * kMSecsPerDayInt + s.ms;
}

// Mirror of Split: on negative days the time is subtracted, so day -1 with 21600000 ms becomes
// -1.25 again.
TDateTime FromDayAndTime(std::int64_t day, std::int64_t ms) {
    const double frac = static_cast<double>(ms) / kMSecsPerDay;
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

TDateTime FromLinearMs(std::int64_t linear) {
    // Flooring keeps the time part non-negative: -64800000 gives day -1 and 21600000 ms, hence
    // -1.25.
    const std::int64_t day = FloorDiv(linear, kMSecsPerDayInt);
    return FromDayAndTime(day, linear - day * kMSecsPerDayInt);
}

// Adds a span; values on the positive side keep the plain arithmetic of the
// run-time, others go through the millisecond timeline so the day and time
// parts stay consistent.
TDateTime AddSpan(TDateTime value, std::int64_t count, std::int64_t unitMs, double unitsPerDay) {
    const double plain = value + static_cast<double>(count) / unitsPerDay;
    // Both ends must be non-negative for plain addition to hold. -1.25 plus 12 hours would give
    // -0.75, which reads as 18:00 on day 0; the timeline gives -1.75, which is 18:00 on day -1.
    if (value >= 0 && plain >= 0) return plain;
    return FromLinearMs(ToLinearMs(value) + count * unitMs);
}

struct tm ToTm(TDateTime value) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value makes mktime work out whether daylight saving applies.
    t.tm_isdst = -1;
    return t;
}

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}

// An empty function stands for the system clock. Access it only while holding ClockMutex.
TClock& ClockHook() {
    static TClock clock;
    return clock;
}

}  // namespace

// ---- Encoding and decoding ----------------------------------------------

bool IsLeapYear(int year) { return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0)); }

int DaysInAMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// On failure value is left untouched. The month is tested before DaysInAMonth is consulted, and
// 25569 moves the day count from 1970-01-01 to 1899-12-30.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    value = static_cast<double>(DaysFromCivil(year, month, day) + 25569);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // The sum is at most 86399999, so it fits an int and the result stays below 1.
    value = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v;
    if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
    return v;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
    // Before 1899-12-30 the time is subtracted, to match Split: 06:00 on day -1 is -1 - 0.25 =
    // -1.25.
    value = d >= 0 ? d + t : d - t;
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, min, sec, msec);
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const DayAndTime s = Split(value);
    std::int64_t y;
    CivilFromDays(s.day - 25569, y, month, day);
    // All three fields are cleared together; IncMonth relies on year 0 to recognise a value
    // without a usable date.
    if (y < 1 || y > 9999) {
        year = month = day = 0;
        return;
    }
    year = static_cast<int>(y);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    std::int64_t ms = Split(value).ms;
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    sec = static_cast<int>(ms % 60);
    ms /= 60;
    min = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday (7).
    const std::int64_t day = Split(value).day;
    // Adding 7 lifts the negative remainders of earlier days. Day 0 gives 13 % 7 + 1 = 7, and day
    // -1 gives 12 % 7 + 1 = 6, a Friday.
    return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}

int YearOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return y; }
int MonthOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return m; }
int DayOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return d; }
int HourOf(TDateTime value) { int h, n, s, z; DecodeTime(value, h, n, s, z); return h; }
int MinuteOf(TDateTime value) { int h, n, s, z; DecodeTime(value, h, n, s, z); return n; }
int SecondOf(TDateTime value) { int h, n, s, z; DecodeTime(value, h, n, s, z); return s; }
int MilliSecondOf(TDateTime value) { int h, n, s, z; DecodeTime(value, h, n, s, z); return z; }

// Takes the day from Split instead of truncating, so a time that rounds up to 24:00 yields the
// next day, in step with TimeOf.
TDateTime DateOf(TDateTime value) { return static_cast<double>(Split(value).day); }

TDateTime TimeOf(TDateTime value) { return static_cast<double>(Split(value).ms) / kMSecsPerDay; }

// ---- Arithmetic -----------------------------------------------------------

TDateTime IncMonth(TDateTime value, int months) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    if (y == 0) return value;
    // Months are counted from zero on one axis. 2024-01-31 plus 1 is 24289, which splits into year
    // 2024 and month 2, and the day is clamped to 29.
    std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
    std::int64_t ny = FloorDiv(total, 12);
    const int nm = static_cast<int>(total - ny * 12) + 1;
    if (ny < 1 || ny > 9999) throw EConvertError("Invalid argument to date encode");
    const int nd = std::min(d, DaysInAMonth(static_cast<int>(ny), nm));
    const TDateTime date = EncodeDate(static_cast<int>(ny), nm, nd);
    // The time is reattached through FromDayAndTime, since adding it directly would be wrong for
    // negative dates.
    return FromDayAndTime(static_cast<std::int64_t>(date), Split(value).ms);
}

// Going through months applies the same day clamp: 29 February plus one year is 28 February.
TDateTime IncYear(TDateTime value, int years) { return IncMonth(value, years * 12); }

TDateTime IncDay(TDateTime value, std::int64_t days) { return AddSpan(value, days, kMSecsPerDayInt, 1); }

TDateTime IncHour(TDateTime value, std::int64_t hours) { return AddSpan(value, hours, 3600000, kHoursPerDay); }

TDateTime IncMinute(TDateTime value, std::int64_t minutes) {
    return AddSpan(value, minutes, 60000, kMinsPerDay);
}

TDateTime IncSecond(TDateTime value, std::int64_t seconds) {
    return AddSpan(value, seconds, 1000, kSecsPerDay);
}

TDateTime IncMilliSecond(TDateTime value, std::int64_t milliseconds) {
    return AddSpan(value, milliseconds, 1, kMSecsPerDay);
}

std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
    // Subtracting the doubles would miscount across zero: -1.25 and 0.25 differ by 1.5, yet lie
    // 86400000 ms, exactly one day, apart.
    const std::int64_t d = ToLinearMs(a) - ToLinearMs(b);
    return d < 0 ? -d : d;
}
std::int64_t SecondsBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 1000; }
std::int64_t MinutesBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 60000; }
std::int64_t DaysBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / kMSecsPerDayInt; }

// ---- Unix time and the local zone ----------------------------------------

std::int64_t DateTimeToUnix(TDateTime value) {
    const std::int64_t ms = ToLinearMs(value) - kUnixDeltaMs;
    // Adding 500 before flooring rounds halves upwards on both sides of 1970: 1500 ms gives 2 and
    // -1500 ms gives -1.
    return FloorDiv(ms + 500, 1000);
}

TDateTime UnixToDateTime(std::int64_t seconds) { return FromLinearMs(seconds * 1000 + kUnixDeltaMs); }

int LocalUtcOffsetMinutes(TDateTime localTime) {
    struct tm t = ToTm(localTime);
    tzset();
    // mktime turns the local time into an instant, and localtime_r then reports the offset in
    // force at that instant. tm_gmtoff is in seconds, so -10800 gives -180.
    const time_t when = mktime(&t);
    struct tm local {};
    if (!localtime_r(&when, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

// The argument already names an instant, so no mktime step is needed and clock changes leave no
// ambiguity.
int UtcOffsetMinutesAtUtc(TDateTime utcTime) {
    const time_t when = static_cast<time_t>(DateTimeToUnix(utcTime));
    tzset();
    struct tm local {};
    if (!localtime_r(&when, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

TDateTime LocalToUtc(TDateTime localTime) {
    struct tm t = ToTm(localTime);
    tzset();
    const time_t when = mktime(&t);
    // struct tm holds no fraction of a second, so the milliseconds are taken from the value and
    // added back after mktime.
    const std::int64_t msOfSecond = Split(localTime).ms % 1000;
    return FromLinearMs(static_cast<std::int64_t>(when) * 1000 + msOfSecond + kUnixDeltaMs);
}

TDateTime UtcToLocal(TDateTime utcTime) {
    const std::int64_t ms = ToLinearMs(utcTime) - kUnixDeltaMs;
    // Flooring keeps the leftover in 0..999 before 1970 too: -1 ms is second -1 plus 999 ms, which
    // EncodeDateTime accepts.
    const std::int64_t seconds = FloorDiv(ms, 1000);
    const time_t when = static_cast<time_t>(seconds);
    tzset();
    struct tm local {};
    if (!localtime_r(&when, &local)) return utcTime;
    // A leap second can show as 60, which EncodeTime would reject, so it is held at 59.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms - seconds * 1000));
}

// ---- The clock ------------------------------------------------------------

void SetClock(TClock clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockHook() = std::move(clock);
}

TDateTime SystemNow() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tzset();
    struct tm local {};
    localtime_r(&ts.tv_sec, &local);
    // Nanoseconds are truncated, not rounded, so the millisecond never reaches 1000.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Now() {
    TClock clock;
    {
        std::lock_guard<std::mutex> lock(ClockMutex());
        // The hook is copied under the lock and called after its release, so a clock may itself
        // call Now or SetClock without deadlocking on the non-recursive mutex.
        clock = ClockHook();
    }
    return clock ? clock() : SystemNow();
}

// Date and Time each read the clock anew, so a pair of calls can straddle midnight; split one
// Now() value when both parts must agree.
TDateTime Date() { return DateOf(Now()); }

TDateTime Time() { return TimeOf(Now()); }

// Derived from Now, so a replaced clock governs UTC time as well.
TDateTime NowUtc() { return LocalToUtc(Now()); }

}  // namespace vrel
