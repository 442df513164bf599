// TDateTime encoding, decoding, arithmetic, Unix time, the local zone and the clock hook.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "TestSupport.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Holds the decoded parts of one value so that a single comparison covers them all. The member
// order matters, because the tables below fill it by position.
struct Fields {
    int y, mo, d, h, mi, s, ms;
    bool operator==(const Fields&) const = default;
};

Fields Decode(TDateTime v) {
    Fields f{};
    DecodeDateTime(v, f.y, f.mo, f.d, f.h, f.mi, f.s, f.ms);
    return f;
}

// Lets a failed comparison print readable parts instead of raw bytes. It sits in the same
// namespace as Fields so that the test library finds it by argument lookup.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s << "." << f.ms;
}

// Sets TZ for a scope and restores the previous value.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid afterwards. tzset then makes the C library read the new zone.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so leaving it changed would shift the local times of later
    // tests. The final tzset is needed here too, or the library could keep the scoped zone.
    ~ScopedTimeZone() {
        if (hadOld_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would run the restoring destructor a second time, possibly while another scope is
    // active.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Tells a variable that was unset from one that was set to an empty string; the destructor
    // must remove the first and write back the second.
    bool hadOld_ = false;
    std::string old_;
};

// Being a macro, it expands VREL_REQUIRE_PATH in the body of the calling test.
#define REQUIRE_ZONE(name) VREL_REQUIRE_PATH(std::filesystem::path("/usr/share/zoneinfo") / (name))

TEST(DateTimeTest, EncodeAndDecodeAgreeWithPythonCalendar) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    const std::string script = std::string(VREL_SOURCE_DIR) + "/tests/platform/date_oracle.py";
    const test::CommandResult r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote(script) + " dates");
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.output);
    std::string tag;
    int y, m, d, dow, checked = 0;
    long serial;
    // Reading stops at the end of the output or at the first malformed row, so the loop alone
    // cannot tell a complete run from a broken one; the count after it does.
    while (lines >> tag >> y >> m >> d >> serial >> dow) {
        const TDateTime v = EncodeDate(y, m, d);
        // Whole day numbers are exact in a double, so plain equality is right here.
        ASSERT_EQ(v, static_cast<double>(serial)) << y << "-" << m << "-" << d;
        int yy, mm, dd;
        // The fraction grows away from zero on both sides. For day -2 the time 18:00 is -2.75;
        // adding 0.75 instead would give -1.25, which belongs to day -1.
        DecodeDate(v >= 0 ? v + 0.75 : v - 0.75, yy, mm, dd);  // a time of day does not move the date
        ASSERT_EQ((Fields{yy, mm, dd, 0, 0, 0, 0}), (Fields{y, m, d, 0, 0, 0, 0}));
        ASSERT_EQ(DayOfWeek(v), dow) << y << "-" << m << "-" << d;
        ++checked;
    }
    // Guards against empty or shortened script output, which would otherwise pass with few dates
    // or none compared.
    EXPECT_GT(checked, 15000);
}

TEST(DateTimeTest, InvalidPartsRaiseTheRunTimeMessages) {
    // The rows step just outside the accepted ranges: years 0 and 10000, months 0 and 13, day 0,
    // and 29 February in 1900, which is divisible by 100 but not by 400.
    const int badDates[][3] = {{2019, 2, 29}, {2020, 2, 30}, {0, 1, 1}, {10000, 1, 1},
                               {2019, 13, 1}, {2019, 0, 1},  {2019, 1, 0}, {1900, 2, 29}};
    for (const auto& b : badDates) {
        TDateTime v = -7;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], v));
        // A refused date must leave the caller's variable as it was, hence the odd start value of
        // -7.
        EXPECT_EQ(v, -7);
        try {
            EncodeDate(b[0], b[1], b[2]);
            ADD_FAILURE() << "no exception for " << b[0] << "-" << b[1] << "-" << b[2];
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
    const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& b : badTimes) {
        try {
            EncodeTime(b[0], b[1], b[2], b[3]);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
    EXPECT_THROW(EncodeDateTime(2019, 2, 29, 0, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeDateTime(2019, 2, 28, 25, 0, 0, 0), EConvertError);
}

TEST(DateTimeTest, TimeRoundTripsToTheMillisecond) {
    for (int secondOfDay = 0; secondOfDay < 86400; secondOfDay += 7) {
        // The milliseconds are derived from the second so that they vary along with the time.
        // Second 3605, for example, becomes 01:00:05 with 3605 * 37 % 1000 = 385 ms.
        const int ms = (secondOfDay * 37) % 1000;
        const int h = secondOfDay / 3600, mi = secondOfDay / 60 % 60, s = secondOfDay % 60;
        const TDateTime v = EncodeDateTime(2023, 6, 30, h, mi, s, ms);
        ASSERT_EQ(Decode(v), (Fields{2023, 6, 30, h, mi, s, ms}));
        // Dates before 1899-12-30 are stored as negative numbers, where the time fraction has to
        // be taken away from the day number instead of added.
        const TDateTime before = EncodeDateTime(1850, 6, 30, h, mi, s, ms);  // negative values
        ASSERT_EQ(Decode(before), (Fields{1850, 6, 30, h, mi, s, ms}));
    }
}

TEST(DateTimeTest, NegativeValuesAndDayCarry) {
    // The whole part -1 selects 29 December 1899, and the fraction counts forward from midnight by
    // its size, so .25 means 06:00 and not 18:00 of the day before.
    EXPECT_EQ(Decode(-1.25), (Fields{1899, 12, 29, 6, 0, 0, 0}));
    // The day part of -0.5 is zero, so it decodes to the same noon as +0.5.
    EXPECT_EQ(Decode(-0.5), (Fields{1899, 12, 30, 12, 0, 0, 0}));
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // A time that rounds to 24:00 is midnight of the next day.
    EXPECT_EQ(Decode(43539.99999999999), (Fields{2019, 3, 16, 0, 0, 0, 0}));
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
    int y, m, d;
    // 700000 days is more than 1916 years, so counting back from the end of 1899 leaves the
    // supported calendar. The parts come back as zeros and nothing is raised.
    DecodeDate(-700000, y, m, d);  // before year 1
    EXPECT_EQ((Fields{y, m, d, 0, 0, 0, 0}), (Fields{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(DayOfWeek(-1.25), 6);  // Friday
    // Values no calendar holds decode as zeros instead of overflowing.
    for (double odd : {1e300, -1e300, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(Decode(odd), (Fields{0, 0, 0, 0, 0, 0, 0})) << odd;
    }
}

TEST(DateTimeTest, CalendarQueries) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2019));
    EXPECT_EQ(DaysInAMonth(2020, 2), 29);
    EXPECT_EQ(DaysInAMonth(2019, 2), 28);
    EXPECT_EQ(DaysInAMonth(2019, 4), 30);
    // An impossible month yields 0 days instead of an exception.
    EXPECT_EQ(DaysInAMonth(2019, 13), 0);
    const TDateTime v = EncodeDateTime(2019, 3, 15, 10, 20, 30, 456);
    EXPECT_EQ(YearOf(v), 2019);
    EXPECT_EQ(MonthOf(v), 3);
    EXPECT_EQ(DayOf(v), 15);
    EXPECT_EQ(HourOf(v), 10);
    EXPECT_EQ(MinuteOf(v), 20);
    EXPECT_EQ(SecondOf(v), 30);
    EXPECT_EQ(MilliSecondOf(v), 456);
    EXPECT_EQ(DayOfWeek(v), 6);  // a Friday
}

TEST(DateTimeTest, MonthStepsClampTheDay) {
    struct Case {
        Fields from;
        int months;
        Fields to;
    };
    // A day that the target month lacks moves back to its last day, and the time is kept. The last
    // two rows cross day zero, where the stored fraction changes sign: -1.25 plus one month is
    // 30.25.
    const Case cases[] = {
        {{2019, 1, 31, 10, 0, 0, 0}, 1, {2019, 2, 28, 10, 0, 0, 0}},
        {{2020, 1, 31, 0, 0, 0, 0}, 1, {2020, 2, 29, 0, 0, 0, 0}},
        {{2019, 3, 31, 23, 59, 59, 999}, -1, {2019, 2, 28, 23, 59, 59, 999}},
        {{2019, 1, 15, 0, 0, 0, 0}, -13, {2017, 12, 15, 0, 0, 0, 0}},
        {{2019, 12, 15, 8, 0, 0, 0}, 1, {2020, 1, 15, 8, 0, 0, 0}},
        {{1899, 12, 29, 6, 0, 0, 0}, 1, {1900, 1, 29, 6, 0, 0, 0}},
        {{1900, 1, 29, 6, 0, 0, 0}, -1, {1899, 12, 29, 6, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TDateTime v = EncodeDateTime(c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi, c.from.s, c.from.ms);
        EXPECT_EQ(Decode(IncMonth(v, c.months)), c.to) << c.from << " + " << c.months;
    }
    EXPECT_EQ(Decode(IncYear(EncodeDate(2020, 2, 29), 1)), (Fields{2021, 2, 28, 0, 0, 0, 0}));
    // One month later would be January 10000, past the last year that can be encoded, so the step
    // raises instead of clamping.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTimeTest, SpansCrossTheEpochConsistently) {
    // This is the value 1/24. Subtracting two hours directly would give -1/24, which decodes to
    // 01:00 on the same day again, so the step has to work on a continuous time scale.
    const TDateTime oneAm = EncodeDateTime(1899, 12, 30, 1, 0, 0, 0);
    EXPECT_EQ(Decode(IncHour(oneAm, -2)), (Fields{1899, 12, 29, 23, 0, 0, 0}));
    EXPECT_EQ(Decode(IncDay(-1.25, 1)), (Fields{1899, 12, 30, 6, 0, 0, 0}));
    // Plain subtraction would give -0.75, which is 18:00 on 30 December; the right answer is
    // stored as -1.25.
    EXPECT_EQ(Decode(IncDay(0.25, -1)), (Fields{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_EQ(Decode(IncMinute(-1.25, -90)), (Fields{1899, 12, 29, 4, 30, 0, 0}));
    EXPECT_EQ(Decode(IncSecond(EncodeDate(2019, 12, 31), -1)), (Fields{2019, 12, 30, 23, 59, 59, 0}));
    EXPECT_EQ(Decode(IncMilliSecond(EncodeDateTime(2019, 12, 31, 23, 59, 59, 999), 1)),
              (Fields{2020, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(IncDay(43539.5, 2), 43541.5);
    // The stored numbers lie 1.5 apart, yet the moments are 06:00 on two neighbouring days,
    // exactly 86400 seconds.
    EXPECT_EQ(SecondsBetween(-1.25, 0.25), 86400);
    // The gap is 61 seconds, and only complete minutes count.
    EXPECT_EQ(MinutesBetween(EncodeDateTime(2019, 1, 1, 10, 0, 59, 0), EncodeDateTime(2019, 1, 1, 10, 2, 0, 0)), 1);
    EXPECT_EQ(DaysBetween(EncodeDate(2019, 3, 15), EncodeDate(2020, 3, 15)), 366);
    // The later moment comes first here, so the result must not depend on the order of the
    // arguments.
    EXPECT_EQ(MilliSecondsBetween(EncodeTime(0, 0, 1, 0), EncodeTime(0, 0, 0, 1)), 999);
}

TEST(DateTimeTest, UnixTime) {
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2019, 3, 15, 10, 20, 30, 0)), 1552645230);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 0)), -1);
    // Day zero lies 25569 days before 1970, which is -2209161600 seconds; 18:00 on the day before
    // it is 21600 seconds earlier.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1899, 12, 29, 18, 0, 0, 0)), -2209183200LL);
    // A half second rounds up to the next whole one.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2019, 3, 15, 10, 20, 30, 500)), 1552645231);
    EXPECT_EQ(Decode(UnixToDateTime(1552645230)), (Fields{2019, 3, 15, 10, 20, 30, 0}));
    EXPECT_EQ(Decode(UnixToDateTime(-2209183200LL)), (Fields{1899, 12, 29, 18, 0, 0, 0}));
    EXPECT_EQ(Decode(UnixToDateTime(253402300799LL)), (Fields{9999, 12, 31, 23, 59, 59, 0}));
}

// Offsets and conversions cross-checked with Python's zoneinfo for zones with
// and without daylight saving (Brazil kept summer time until February 2019).
TEST(LocalZoneTest, AgreesWithZoneinfo) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    const std::string script = std::string(VREL_SOURCE_DIR) + "/tests/platform/date_oracle.py";
    for (const char* zone : {"America/Sao_Paulo", "America/New_York", "Asia/Kolkata"}) {
        REQUIRE_ZONE(zone);
        const test::CommandResult r =
            test::RunCommand("/usr/bin/python3 " + test::ShellQuote(script) + " zone " + zone + " 2>&1");
        // Error output is merged into the captured text, so the skip message can show why the
        // script failed. Skipping returns from the whole test, including the zones not yet tried.
        if (r.exitCode != 0) GTEST_SKIP() << "skipped: python3 zoneinfo unavailable: " << r.output;
        // The zone lasts for one pass of the loop, so the next zone starts from the original
        // setting.
        ScopedTimeZone tz(zone);
        std::istringstream lines(r.output);
        std::string tag;
        int checked = 0;
        while (lines >> tag) {
            // An L row starts from a local time and the other rows start from a Unix time. Both
            // branches must read their row to the end, or the next tag would be taken from the
            // middle of a row.
            if (tag == "L") {
                int y, mo, d, h, mi, offset;
                lines >> y >> mo >> d >> h >> mi >> offset;
                const TDateTime local = EncodeDateTime(y, mo, d, h, mi, 0, 0);
                ASSERT_EQ(LocalUtcOffsetMinutes(local), offset) << zone << " " << Decode(local);
                // The offset is local minus UTC, so going to UTC subtracts it: with 330 minutes,
                // local noon becomes 06:30.
                ASSERT_EQ(Decode(LocalToUtc(local)), Decode(IncMinute(local, -offset))) << zone << " " << Decode(local);
            } else {
                long long unix;
                int y, mo, d, h, mi, s, offset;
                lines >> unix >> y >> mo >> d >> h >> mi >> s >> offset;
                const TDateTime utc = UnixToDateTime(unix);
                ASSERT_EQ(UtcOffsetMinutesAtUtc(utc), offset) << zone << " " << unix;
                ASSERT_EQ(Decode(UtcToLocal(utc)), (Fields{y, mo, d, h, mi, s, 0})) << zone << " " << unix;
            }
            ++checked;
        }
        EXPECT_GT(checked, 5000) << zone;
    }
}

TEST(LocalZoneTest, BrazilianSummerTimeBeforeAndAfter2019) {
    REQUIRE_ZONE("America/Sao_Paulo");
    ScopedTimeZone tz("America/Sao_Paulo");
    struct Case {
        Fields local;
        int offset;
    };
    // The middle rows surround the changes of 4 November 2018 and 17 February 2019. The last two
    // fall in months that used to have summer time and must stay at -180. Noon keeps the samples
    // clear of the clock change itself.
    const Case cases[] = {
        {{2012, 1, 15, 12, 0, 0, 0}, -120},  {{2012, 7, 15, 12, 0, 0, 0}, -180},
        {{2018, 11, 3, 12, 0, 0, 0}, -180},  {{2018, 11, 4, 12, 0, 0, 0}, -120},
        {{2019, 2, 16, 12, 0, 0, 0}, -120},  {{2019, 2, 17, 12, 0, 0, 0}, -180},
        {{2019, 11, 10, 12, 0, 0, 0}, -180}, {{2023, 1, 15, 12, 0, 0, 0}, -180},
    };
    for (const Case& c : cases) {
        const TDateTime v = EncodeDateTime(c.local.y, c.local.mo, c.local.d, c.local.h, 0, 0, 0);
        EXPECT_EQ(LocalUtcOffsetMinutes(v), c.offset) << c.local;
    }
    // January 2019 is still summer time, so two hours are added, and the 250 milliseconds must
    // survive the conversion.
    const TDateTime summer = EncodeDateTime(2019, 1, 10, 10, 0, 0, 250);
    EXPECT_EQ(Decode(LocalToUtc(summer)), (Fields{2019, 1, 10, 12, 0, 0, 250}));
    EXPECT_EQ(Decode(UtcToLocal(EncodeDateTime(2023, 1, 10, 13, 0, 0, 0))), (Fields{2023, 1, 10, 10, 0, 0, 0}));
}

TEST(LocalZoneTest, FollowsTzChanges) {
    REQUIRE_ZONE("Asia/Kolkata");
    // The same value is converted under two zones in one process, so an offset remembered from the
    // first zone would fail the second block.
    const TDateTime v = EncodeDateTime(2022, 6, 1, 12, 0, 0, 0);
    {
        ScopedTimeZone tz("UTC");
        EXPECT_EQ(LocalUtcOffsetMinutes(v), 0);
    }
    {
        ScopedTimeZone tz("Asia/Kolkata");
        EXPECT_EQ(LocalUtcOffsetMinutes(v), 330);
        EXPECT_EQ(Decode(LocalToUtc(v)), (Fields{2022, 6, 1, 6, 30, 0, 0}));
    }
}

TEST(ClockTest, HookReplacesAndRestoresTheSystemClock) {
    const TDateTime fixed = EncodeDateTime(2019, 3, 15, 10, 20, 30, 0);
    {
        // The override lasts until the end of the block, which is why the checks sit in braces of
        // their own.
        TClockOverride clock(fixed);
        EXPECT_EQ(Now(), fixed);
        EXPECT_EQ(Date(), EncodeDate(2019, 3, 15));
        EXPECT_DOUBLE_EQ(Time(), EncodeTime(10, 20, 30, 0));
    }
    {
        // The counter is declared before the override that refers to it, so it is destroyed after
        // it. The rising result shows that the function runs once for each Now() call and that its
        // value is not kept.
        int calls = 0;
        TClockOverride clock([&calls] { return 100.0 + ++calls; });
        EXPECT_EQ(Now(), 101.0);
        EXPECT_EQ(Now(), 102.0);
    }
    // Back on the system clock: agrees with time(2) to within a few seconds.
    const TDateTime utcNow = UnixToDateTime(static_cast<std::int64_t>(::time(nullptr)));
    EXPECT_LE(SecondsBetween(NowUtc(), utcNow), 5);
    EXPECT_LE(SecondsBetween(Now(), SystemNow()), 5);
}

}  // namespace
}  // namespace vrel
