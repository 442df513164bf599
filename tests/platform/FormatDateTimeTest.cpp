// Date-time patterns and the text-to-date conversions.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include "platform/Exception.h"
#include "platform/FormatDateTime.h"

namespace vrel {
namespace {

// Both settings live at namespace scope, so the tables can store their addresses and the lambdas
// can use them without a capture.
const TFormatSettings kBr = BrazilianFormatSettings();
const TFormatSettings kInv = InvariantFormatSettings();

// Fixes the expected exception type, so the message checks below pass just a lambda.
template <typename Fn>
std::string ErrorText(Fn fn) {
    return test::ErrorTextOf<EConvertError>(fn);
}

TEST(FormatDateTimeTest, Specifiers) {
    // Day, month, minute and second have one digit, so missing or unwanted zero padding shows up,
    // and 14 o'clock tells the 12-hour and 24-hour clocks apart.
    const TDateTime v = EncodeDateTime(2019, 3, 5, 14, 7, 9, 45);  // a Tuesday
    struct Case {
        const char* format;
        const char* text;
    };
    // An unquoted am/pm marker switches the hour of the whole pattern to the 12-hour clock, even
    // when the marker comes after it: 14 is printed as 2.
    const Case cases[] = {
        {"dd/mm/yyyy hh:nn:ss", "05/03/2019 14:07:09"},
        {"DD/MM/YYYY HH:NN:SS", "05/03/2019 14:07:09"},
        {"d/m/yy h:n:s", "5/3/19 14:7:9"},
        {"yyyy-mm-dd\"T\"hh:nn:ss", "2019-03-05T14:07:09"},
        {"yyyymmddhhnnss", "20190305140709"},
        {"hh:mm", "14:07"},           // m right after h is the minute
        {"hh'h'mm", "14h07"},         // quoted text does not break that
        {"hh dd mm", "14 05 03"},     // another letter in between does
        {"mm/dd", "03/05"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"hh 'am/pm'", "14 am/pm"},   // quoted: no 12-hour clock, copied as it stands
        {"z|zz|zzz|zzzz", "45|45|045|045"},
        {"ddd, dddd", "ter, terça-feira"},
        {"mmm mmmm", "mar março"},
        {"aaa aaaa", "ter terça-feira"},
        {"ddddd", "05/03/2019"},
        {"dddddd", "terça-feira, 5 de março de 2019"},
        {"c", "05/03/2019 14:07:09"},
        {"", "05/03/2019 14:07:09"},
        {"t|tt", "14:07|14:07:09"},
        {"e|ee|y|yyy", "2019|2019|19|2019"},
        {"'dia' d \"de\" mmmm", "dia 5 de março"},
        {"'unclosed", "unclosed"},
        {"x#q", "x#q"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, v, kBr), c.text) << c.format;
}

TEST(FormatDateTimeTest, SeparatorsAndHalfDays) {
    TFormatSettings s = kBr;
    // The slash and colon in a pattern stand for the configured separators, so the same pattern
    // gives different text here.
    s.DateSeparator = '-';
    s.TimeSeparator = '.';
    const TDateTime v = EncodeDateTime(2019, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", v, s), "05-03-2019 14.07");
    EXPECT_EQ(FormatDateTime("c", v, s), "05-03-2019 14.07.09");
    // The 12-hour clock has no hour 0: half past midnight is 12:30 am and noon is 12:00 pm.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0), kBr), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 0, 0, 0), kBr), "12:00 pm");
    EXPECT_EQ(FormatDateTime("hh:nn ampm", EncodeTime(23, 59, 0, 0), kInv), "11:59 PM");
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2019, 3, 5), kBr), "05/03/2019");  // no time at midnight
    EXPECT_EQ(FormatDateTime("c", EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), kInv), "12/29/1899 06:00:00");
    EXPECT_EQ(FormatDateTime("dddd mmmm", v, kInv), "Tuesday March");
}

TEST(FormatDateTimeTest, SelfReferringPatternsStop) {
    TFormatSettings s = kBr;
    // The pattern ddddd expands to this short date format, which contains ddddd again. The inner
    // one yields nothing, so the expansion ends and only the rest, |05, is printed.
    s.ShortDateFormat = "ddddd|dd";
    EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2019, 3, 5), s), "|05");
}

TEST(FormatDateTimeTest, ShortcutFunctions) {
    const TDateTime v = EncodeDateTime(2019, 3, 5, 14, 7, 9, 0);
    EXPECT_EQ(DateToStr(v, kBr), "05/03/2019");
    EXPECT_EQ(TimeToStr(v, kBr), "14:07:09");
    EXPECT_EQ(DateTimeToStr(v, kBr), "05/03/2019 14:07:09");
    // The value falls on midnight, so the combined form leaves out the time.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2019, 3, 5), kInv), "03/05/2019");
}

// The test library builds a new fixture for each test, so the fixed clock is in place before the
// body runs and is released after it.
class StrToDateTest : public ::testing::Test {
protected:
    TClockOverride clock_{EncodeDate(2025, 6, 1)};  // the current year decides two-digit years
};

TEST_F(StrToDateTest, DatesInTheSettingsOrder) {
    // The rows point to these local settings instead of copying them, so they are declared before
    // the table.
    TFormatSettings ymd = kBr;
    ymd.ShortDateFormat = "yyyy/mm/dd";
    TFormatSettings dashed = kBr;
    dashed.DateSeparator = '-';
    struct Case {
        const char* text;
        const TFormatSettings* settings;
        int y, m, d;
    };
    // A missing year is taken from the clock, 2025. Two-digit years fall in the hundred years that
    // start 50 before it: 75 becomes 1975, while 74 becomes 2074.
    const Case cases[] = {
        {"15/03/2019", &kBr, 2019, 3, 15},
        {"1/2/2019", &kBr, 2019, 2, 1},
        {" 15 / 03 / 2019 ", &kBr, 2019, 3, 15},
        {"15/03/2019/", &kBr, 2019, 3, 15},
        {"15/03", &kBr, 2025, 3, 15},
        {"15/03/19", &kBr, 2019, 3, 15},
        {"15/03/80", &kBr, 1980, 3, 15},
        {"15/03/75", &kBr, 1975, 3, 15},
        {"15/03/74", &kBr, 2074, 3, 15},
        {"15/03/0019", &kBr, 19, 3, 15},  // four digits typed: taken as they stand
        {"03/15/2019", &kInv, 2019, 3, 15},
        {"03/15", &kInv, 2025, 3, 15},
        {"2019/03/15", &ymd, 2019, 3, 15},
        {"19/3/15", &ymd, 2019, 3, 15},
        {"15-03-2019", &dashed, 2019, 3, 15},
    };
    for (const Case& c : cases) {
        TDateTime v = 0;
        ASSERT_TRUE(TryStrToDate(c.text, v, *c.settings)) << c.text;
        EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
    }
    for (const char* bad : {"", "15", "15-03-2019", "31/02/2019", "15/13/2019", "15/03/2019x", "15/03/2019 10:00",
                            "a/b/c", "15//2019", "15/03/20190"}) {
        // The start value shows that a refused text leaves the result untouched.
        TDateTime v = -1;
        EXPECT_FALSE(TryStrToDate(bad, v, kBr)) << bad;
        EXPECT_EQ(v, -1);
    }
    EXPECT_EQ(ErrorText([] { StrToDate("31/02/2019", kBr); }), "'31/02/2019' is not a valid date");
    EXPECT_EQ(StrToDateDef("x", 7, kBr), 7);
}

TEST_F(StrToDateTest, CenturyWindowSetting) {
    TFormatSettings s = kBr;
    // With no window the century is that of the clock, so 99 becomes 2099, even though that lies
    // far ahead.
    s.TwoDigitYearCenturyWindow = 0;  // the current century
    EXPECT_EQ(StrToDate("15/03/99", s), EncodeDate(2099, 3, 15));
    // The window now starts at 2025 - 10 = 2015, so 15 is the earliest year and 14 wraps round to
    // 2114.
    s.TwoDigitYearCenturyWindow = 10;  // 2015 .. 2114
    EXPECT_EQ(StrToDate("15/03/14", s), EncodeDate(2114, 3, 15));
    EXPECT_EQ(StrToDate("15/03/15", s), EncodeDate(2015, 3, 15));
}

TEST_F(StrToDateTest, Times) {
    struct Case {
        const char* text;
        int h, n, s, ms;
    };
    // Digits after the comma are a decimal fraction of a second, not a count of milliseconds: 5
    // means 500 ms and 05 means 50. A lone number is the hour, and 12 AM is hour 0.
    const Case cases[] = {
        {"10:20", 10, 20, 0, 0},     {"10:20:30", 10, 20, 30, 0},  {"10", 10, 0, 0, 0},
        {"10:20:30,5", 10, 20, 30, 500}, {"10:20:30,123", 10, 20, 30, 123}, {"10:20:30,05", 10, 20, 30, 50},
        {"2:30 PM", 14, 30, 0, 0},   {"2:30pm", 14, 30, 0, 0},     {"12:00 AM", 0, 0, 0, 0},
        {"12:15 PM", 12, 15, 0, 0},  {"AM 9:05", 9, 5, 0, 0},      {" 7 : 08 ", 7, 8, 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime v = -1;
        ASSERT_TRUE(TryStrToTime(c.text, v, kBr)) << c.text;
        EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
    }
    // With a marker the hour must lie from 1 to 12, so both 13:00 PM and 0:30 AM are refused,
    // although 13:00 and 0:30 are valid times without one.
    for (const char* bad : {"", "25:00", "10:60", "10:20:60", "13:00 PM", "0:30 AM", "10:", "10:20x", "x"}) {
        TDateTime v = -1;
        EXPECT_FALSE(TryStrToTime(bad, v, kBr)) << bad;
    }
    EXPECT_EQ(ErrorText([] { StrToTime("25:00", kBr); }), "'25:00' is not a valid time");
    EXPECT_EQ(StrToTimeDef("x", 0.5, kBr), 0.5);
}

TEST_F(StrToDateTest, DateTimes) {
    EXPECT_EQ(StrToDateTime("15/03/2019 10:20:30", kBr), EncodeDateTime(2019, 3, 15, 10, 20, 30, 0));
    EXPECT_EQ(StrToDateTime("15/03/2019", kBr), EncodeDate(2019, 3, 15));
    // A time alone is accepted and keeps day zero as its date.
    EXPECT_EQ(StrToDateTime("10:20", kBr), EncodeTime(10, 20, 0, 0));
    // Before day zero the time has to be subtracted from the day number: -1 and 06:00 give -1.25,
    // not -0.75.
    EXPECT_EQ(StrToDateTime("29/12/1899 06:00", kBr), -1.25);
    EXPECT_EQ(StrToDateTime("03/15/2019 2:05 PM", kInv), EncodeDateTime(2019, 3, 15, 14, 5, 0, 0));
    for (const char* bad : {"15/03/2019 10:20:30 x", "15/03/2019 25:00", "", "15/03/2019T10:20"}) {
        TDateTime v = -1;
        EXPECT_FALSE(TryStrToDateTime(bad, v, kBr)) << bad;
    }
    EXPECT_EQ(ErrorText([] { StrToDateTime("15/03/2019 x", kBr); }), "'15/03/2019 x' is not a valid date and time");
    // The Def form returns the given value where StrToDateTime raises.
    EXPECT_EQ(StrToDateTimeDef("x", 3, kBr), 3);
}

TEST_F(StrToDateTest, FormattedTextReadsBack) {
    for (const TFormatSettings* s : {&kBr, &kInv}) {
        // The samples have whole seconds because the text carries no milliseconds. They include a
        // negative value and a midnight, which is written as a date alone and must still read back
        // exactly.
        for (TDateTime v : {EncodeDateTime(2019, 3, 15, 10, 20, 30, 0), EncodeDateTime(2031, 12, 31, 23, 59, 59, 0),
                            EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), EncodeDate(2000, 2, 29)}) {
            EXPECT_EQ(StrToDateTime(DateTimeToStr(v, *s), *s), v) << DateTimeToStr(v, *s);
        }
    }
}

}  // namespace
}  // namespace vrel
