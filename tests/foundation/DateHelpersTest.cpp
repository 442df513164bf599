// Brazilian date formatting, date-time texts with zone designators and UTC conversion.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "foundation/VrelUtil_DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Pins the Brazilian date helpers to fixed expected values: formatting, digit-only texts, parsing
// with a format, zone suffixes and the move from local time to UTC. Formatting and parsing repeat
// the same assertions under different separator settings, so a result that leaned on the user's
// settings would fail. The UTC tests run on a fixture that may replace the process-wide TZ
// variable and puts it back after each test. Their results pass through Stamp, which compares them
// as text down to the millisecond.
TFormatSettings DashAndDotSettings() {
    TFormatSettings s = BrazilianFormatSettings();
    s.DateSeparator = '-';
    s.TimeSeparator = '.';
    return s;
}

std::string Stamp(TDateTime v) { return FormatDateTimeBrazilian(v, "yyyy-mm-dd hh:nn:ss.zzz"); }

TEST(DateHelpersTest, BrazilianFormattingIgnoresTheUserSeparators) {
    const TDateTime v = EncodeDateTime(2019, 3, 15, 10, 20, 30, 0);
    for (const TFormatSettings& user : {BrazilianFormatSettings(), DashAndDotSettings(), InvariantFormatSettings()}) {
        // An empty format stands for the full date and time; '/' and ':' come out even when the
        // settings hold '-' and '.'.
        EXPECT_EQ(FormatDateTimeBrazilian(v, "", user), "15/03/2019 10:20:30");
        EXPECT_EQ(FormatDateTimeBrazilian(v, "dd/mm/yy hh:nn", user), "15/03/19 10:20");
        EXPECT_EQ(FormatDateBrazilian(v, "", user), "15/03/2019");
        // The time is dropped before formatting, so hh:nn prints 00:00 although v is at 10:20.
        EXPECT_EQ(FormatDateBrazilian(v, "dd/mm/yyyy hh:nn", user), "15/03/2019 00:00");
    }
    EXPECT_EQ(FormatDateTimeBrazilian(v), "15/03/2019 10:20:30");
    // This date lies before 30/12/1899, day zero of the usual TDateTime scale, where cutting off
    // the time must not slip to a neighbouring day.
    EXPECT_EQ(FormatDateBrazilian(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), "29/12/1899");
    EXPECT_EQ(FormatCompactDateTime(v), "20190315102030");
}

TEST(DateHelpersTest, CompactDateTimeText) {
    struct Case {
        const char* text;
        TDateTime value;
    };
    // Missing or non-numeric time parts count as zero, so "xx2030" reads as 00:20:30. A part out
    // of range (month 13, hour 25, 29 February 2019) rejects the whole text, and the result is 0
    // rather than an exception.
    const Case cases[] = {
        {"20190315", EncodeDate(2019, 3, 15)},
        {"  20190315102030 ", EncodeDateTime(2019, 3, 15, 10, 20, 30, 0)},
        {"2019031510", EncodeDateTime(2019, 3, 15, 10, 0, 0, 0)},
        {"20190315xx2030", EncodeDateTime(2019, 3, 15, 0, 20, 30, 0)},
        {"20191315", 0},
        {"20190229", 0},
        {"20190315256000", 0},
        {"", 0},
        {"abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCompactDateTime(c.text), c.value) << c.text;
    const TDateTime v = EncodeDateTime(2031, 12, 31, 23, 59, 59, 0);
    // The round trip is exact because v has no milliseconds, which the compact text could not
    // carry.
    EXPECT_EQ(ParseCompactDateTime(FormatCompactDateTime(v)), v);
}

TEST(DateHelpersTest, ParseDateTimeWithFormat) {
    for (const TFormatSettings& user : {BrazilianFormatSettings(), DashAndDotSettings()}) {
        // Empty text and "0" both mean no date and give 0 without raising.
        EXPECT_EQ(ParseDateTimeWithFormat("", "", user), 0);
        EXPECT_EQ(ParseDateTimeWithFormat("0", "dd/mm/yyyy", user), 0);
        EXPECT_EQ(ParseDateTimeWithFormat("2019-03-15", "yyyy/mm/dd", user), EncodeDate(2019, 3, 15));
        // The zone is discarded, not applied: 10:20:30-03:00 stays 10:20:30. The time is read
        // although the format names only the date.
        EXPECT_EQ(ParseDateTimeWithFormat("15/03/2019 10:20:30-03:00", "dd/mm/yyyy", user),
                  EncodeDateTime(2019, 3, 15, 10, 20, 30, 0));
        EXPECT_EQ(ParseDateTimeWithFormat("15.03.2019 10:20:30Z", "", user),
                  EncodeDateTime(2019, 3, 15, 10, 20, 30, 0));
        EXPECT_EQ(ParseDateTimeWithFormat("03-15-2019 10:20", "mm/dd/yyyy", user),
                  EncodeDateTime(2019, 3, 15, 10, 20, 0, 0));
        // Unlike ParseCompactDateTime, unreadable text and impossible dates raise here.
        EXPECT_THROW(ParseDateTimeWithFormat("abc", "", user), EConvertError);
        EXPECT_THROW(ParseDateTimeWithFormat("31/02/2019", "dd/mm/yyyy", user), EConvertError);
    }
}

TEST(DateHelpersTest, ZoneDesignators) {
    // The whole text must be Z in either case, or a sign, two digits, a colon and two digits; even
    // a trailing blank disqualifies it.
    for (const char* yes : {"Z", "z", "+05:30", "-03:00", "+14:00"}) EXPECT_TRUE(IsZoneDesignator(yes)) << yes;
    for (const char* no : {"", "03:00", "+0300", "+05:3a", "*03:00", "-03:00 ", "ZZ"})
        EXPECT_FALSE(IsZoneDesignator(no)) << no;

    EXPECT_TRUE(HasZoneSuffix("2019-03-15T10:20:30-03:00"));
    EXPECT_TRUE(HasZoneSuffix("2019-03-15T10:20:30Z"));
    EXPECT_FALSE(HasZoneSuffix("2019-03-15T10:20:30-03:00 "));
    EXPECT_FALSE(HasZoneSuffix("2019-03-15T10:20:30"));
    EXPECT_FALSE(HasZoneSuffix(""));

    // The bias is the number of minutes to add to local time to reach UTC, so the sign flips:
    // +05:30 gives -(5 * 60 + 30) = -330. Text without a zone at its very end gives -1, while Z
    // gives 0.
    EXPECT_EQ(UtcBiasFromSuffix("2019-03-15T10:20:30Z"), 0);
    EXPECT_EQ(UtcBiasFromSuffix("2019-03-15T10:20:30-03:00"), 180);
    EXPECT_EQ(UtcBiasFromSuffix("2019-03-15T10:20:30+05:30"), -330);
    EXPECT_EQ(UtcBiasFromSuffix("2019-03-15T10:20:39"), -1);
    EXPECT_EQ(UtcBiasFromSuffix("2019-03-15T10:20:30Z "), -1);

    EXPECT_EQ(StripZoneSuffix(" 2019-03-15T10:20:30Z "), "2019-03-15T10:20:30");
    EXPECT_EQ(StripZoneSuffix("2019-03-15T10:20:30-03:00"), "2019-03-15T10:20:30");
    // The suffix text is removed wherever it occurs, not just at the end.
    EXPECT_EQ(StripZoneSuffix("a-03:00b-03:00"), "ab");
    EXPECT_EQ(StripZoneSuffix(" 15/03/2019 "), "15/03/2019");

    EXPECT_EQ(UnifyDateTimeSeparators("2019.03-15 10:20-02:00", '/', ':'), "2019/03/15 10:20");
    EXPECT_EQ(UnifyDateTimeSeparators("2019/03.15 10:20:30", '-', '.'), "2019-03-15 10.20.30");
}

class LocalToUtcTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (tzChanged_) {
            if (hadTz_) ::setenv("TZ", oldTz_.c_str(), 1);
            else ::unsetenv("TZ");
            ::tzset();
        }
    }
    void SetZone(const char* zone) {
        // Only the first call saves TZ; a second one would otherwise overwrite the original with
        // the test's own zone.
        if (!tzChanged_) {
            const char* old = std::getenv("TZ");
            hadTz_ = old != nullptr;
            // Copied because the pointer from getenv may not survive the setenv below.
            if (old) oldTz_ = old;
            tzChanged_ = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    bool tzChanged_ = false, hadTz_ = false;
    std::string oldTz_;
};

TEST_F(LocalToUtcTest, ExplicitZones) {
    const TDateTime ten = EncodeDateTime(2019, 3, 15, 10, 0, 0, 0);
    EXPECT_EQ(Stamp(LocalToUtcWithZone("-03:00", ten)), "2019-03-15 13:00:00.000");
    EXPECT_EQ(Stamp(LocalToUtcWithZone("+01:00", ten)), "2019-03-15 09:00:00.000");
    // 10:00 minus 14 hours crosses midnight into the previous day.
    EXPECT_EQ(Stamp(LocalToUtcWithZone("+14:00", ten)), "2019-03-14 20:00:00.000");
    EXPECT_EQ(Stamp(LocalToUtcWithZone("-11:00", ten)), "2019-03-15 21:00:00.000");
    EXPECT_EQ(Stamp(LocalToUtcWithZone("+05:30", ten)), "2019-03-15 04:30:00.000");
    // Offsets run from -11:00 to +14:00 with minutes below 60; anything else gives 0.
    for (const char* bad : {"-3:00", "-03-00", "+15:00", "-12:00", "+01:60", "-03:00:00", "+$1:00", " 3:00"})
        EXPECT_EQ(LocalToUtcWithZone(bad, ten), 0) << bad;
}

TEST_F(LocalToUtcTest, EmptyZoneUsesTheLocalZoneAtThatMoment) {
    VREL_REQUIRE_PATH(std::filesystem::path("/usr/share/zoneinfo/America/Sao_Paulo"));
    SetZone("America/Sao_Paulo");
    EXPECT_EQ(Stamp(LocalToUtcWithZone("", EncodeDateTime(2023, 3, 15, 10, 0, 0, 0))), "2023-03-15 13:00:00.000");
    // Summer time, which Brazil kept until February 2019.
    EXPECT_EQ(Stamp(LocalToUtcWithZone("", EncodeDateTime(2019, 1, 10, 10, 0, 0, 0))), "2019-01-10 12:00:00.000");
    {
        // A value of 0 stands for the current moment, here fixed at 08:30: three hours are added
        // for the local zone, two taken off for +02:00.
        TClockOverride clock(EncodeDateTime(2024, 7, 1, 8, 30, 0, 0));
        EXPECT_EQ(Stamp(LocalToUtcWithZone("", 0)), "2024-07-01 11:30:00.000");
        EXPECT_EQ(Stamp(LocalToUtcWithZone("+02:00", 0)), "2024-07-01 06:30:00.000");
    }
}

}  // namespace
}  // namespace vrel
