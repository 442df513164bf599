// Number conversions: integers, floats, FormatFloat masks and Format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <sstream>

#include "TestSupport.h"
#include "platform/Convert.h"
#include "platform/DecimalDigits.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Checks conversions between numbers and text, mostly with tables whose rows go through one
// function and are compared with a literal result. The two settings here are shared and constant:
// kBr has a decimal comma and groups with periods, kInv the reverse, and they are passed
// explicitly wherever a separator matters. ErrorText picks up the message of a failing call. The
// FormatFloat tests lean on each other: the mask tables fix the language, then printf and a Python
// script serve as independent references for the digits. Rows depend on whether a value arrives as
// double, long double or Currency, so changing a literal's type can change its expected text.
const TFormatSettings kBr = BrazilianFormatSettings();
const TFormatSettings kInv = InvariantFormatSettings();

// The call under test comes wrapped in a lambda so that it runs inside ErrorTextOf, which is given
// EConvertError as the type to look for.
template <typename Fn>
std::string ErrorText(Fn fn) {
    return test::ErrorTextOf<EConvertError>(fn);
}

// ---- Integers ---------------------------------------------------------------

TEST(ConvertIntTest, ParsesTheRunTimeSyntax) {
    // One text is tried at both widths; the two flags differ where the value fits 64 bits but not
    // 32.
    struct Case {
        const char* text;
        bool ok32;
        int v32;
        bool ok64;
        std::int64_t v64;
    };
    // Hexadecimal may fill all 32 bits, so $FFFFFFFF is -1 as an int and 4294967295 as 64 bits,
    // while decimal 2147483648 gets no such wrap and fails as an int. Both $ and 0x mark
    // hexadecimal, and a sign goes before the mark. Leading blanks are accepted, a trailing one is
    // not.
    const Case cases[] = {
        {"123", true, 123, true, 123},
        {"  -45", true, -45, true, -45},
        {"+7", true, 7, true, 7},
        {"$FF", true, 255, true, 255},
        {"0x1f", true, 31, true, 31},
        {"-$10", true, -16, true, -16},
        {"2147483647", true, 2147483647, true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int>::min(), true, -2147483648LL},
        {"2147483648", false, 0, true, 2147483648LL},
        {"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
        {"9223372036854775807", false, 0, true, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", false, 0, true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"$", false, 0, false, 0},
        {"12a", false, 0, false, 0},
        {"12 ", false, 0, false, 0},
        {"1.0", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        int v32 = 0;
        std::int64_t v64 = 0;
        EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
        // The variable is compared only after a success, so what a failed call leaves in it is not
        // fixed by this test.
        if (c.ok32) {
            EXPECT_EQ(v32, c.v32) << c.text;
        }
        EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
        if (c.ok64) {
            EXPECT_EQ(v64, c.v64) << c.text;
        }
    }
    EXPECT_EQ(StrToIntDef("x", -9), -9);
    EXPECT_EQ(StrToInt64Def("", 77), 77);
    EXPECT_EQ(ErrorText([] { StrToInt("abc"); }), "'abc' is not a valid integer value");
    EXPECT_EQ(ErrorText([] { StrToInt64("1e3"); }), "'1e3' is not a valid integer value");
}

TEST(ConvertIntTest, WritesDecimalAndHexadecimal) {
    // The magnitude of this value does not fit a signed 64-bit integer, so code that negates first
    // and prints afterwards would overflow.
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum: ABCDEF keeps its six digits although two were asked for. A
    // negative number shows the full width of its type, eight digits for an int and sixteen for 64
    // bits.
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int64_t{-1}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(0u, 0), "0");
}

// ---- Floats -----------------------------------------------------------------

TEST(ConvertFloatTest, ParsesWithTheSettingsSeparator) {
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", kBr), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1,5E3 ", kBr), -1500);
    EXPECT_DOUBLE_EQ(StrToFloat(",5", kBr), 0.5);
    EXPECT_DOUBLE_EQ(StrToFloat("5.", kInv), 5);
    EXPECT_DOUBLE_EQ(StrToFloat("+2e-3", kInv), 0.002);
    EXPECT_EQ(StrToFloat("0.1", kInv), 0.1);  // correctly rounded, as the compiler reads it
    // A value too small for a double becomes zero, whereas 1e400, too large for one, is refused in
    // the list below.
    EXPECT_EQ(StrToFloat("1e-400", kInv), 0.0);
    // Grouping signs are not accepted on input, so with the Brazilian settings both "1.5" and
    // "1.234,5" fail. Blanks around a number are allowed, on either side, but blanks alone are not
    // a number.
    for (const char* bad : {"1.5", "1.234,5", "", " ", "abc", "1e", "1,5,", "--1", "1e400", "0x10"}) {
        double v = 0;
        EXPECT_FALSE(TryStrToFloat(bad, v, kBr)) << bad;
    }
    EXPECT_EQ(StrToFloatDef("x", 3.25, kBr), 3.25);
    EXPECT_EQ(ErrorText([] { StrToFloat("12,3x", kBr); }), "'12,3x' is not a valid floating point value");
}

TEST(ConvertFloatTest, GeneralFormatKeepsFifteenDigits) {
    struct Case {
        long double value;
        const char* text;
    };
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is 0.30000000000000004 and prints as
    // 0.3. The exponent form begins at 1E15, the first value with sixteen integer digits, and at
    // 0.00001 on the small side. Negative zero loses its sign.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {100, "100"},
        {-1234.5, "-1234.5"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, kInv), c.text);
    EXPECT_EQ(FloatToStr(1234.5, kBr), "1234,5");
    EXPECT_EQ(CurrToStr(Currency::Parse("-0.0001"), kBr), "-0,0001");
}

TEST(ConvertFloatTest, FloatToStrFFormats) {
    EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 2, kInv), "1234.50");
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, kBr), "1.234,50");
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, kInv), "1.235E+03");
    EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, kInv), "0.00");
    // The third argument limits significant digits and the fourth sets the decimals: 1.23456789 is
    // first cut to 1.23, then padded with zeros to five decimals.
    EXPECT_EQ(FloatToStrF(1.23456789, ffFixed, 3, 5, kInv), "1.23000");
    // Six integer digits do not fit a precision of three, so the fixed format gives way to the
    // exponent form.
    EXPECT_EQ(FloatToStrF(123456.0, ffFixed, 3, 2, kInv), "1.23E+5");
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, kBr), "-R$ 1.234,50");
}

// ---- FormatFloat --------------------------------------------------------------

TEST(FormatFloatTest, MaskLanguage) {
    // A mask is written with a period for the decimals and a comma for grouping whatever the
    // settings; only the output changes, hence two expected texts per mask.
    struct Case {
        const char* mask;
        long double value;
        const char* invariant;
        const char* brazilian;
    };
    // A comma in the integer part turns on grouping by threes, so ",0.00" and "#,##0.00" agree.
    // Zeros force digits and # does not, so 0.5 under "#.##" is ".5" and 0 under "#" is empty. The
    // percent sign is plain text and multiplies nothing; quoted characters are copied even if they
    // look like placeholders. E+ writes the exponent's sign in both directions, E- only when
    // negative. Two integer places before the exponent turn 1234.5 into 12.3E+2.
    const Case cases[] = {
        {"0.00", 1234.5, "1234.50", "1234,50"},
        {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {",0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
        {"#,##0", -1234567, "-1,234,567", "-1.234.567"},
        {"#,##0", 999, "999", "999"},
        {"000,000", 123, "000,123", "000.123"},
        {"00000", 123, "00123", "00123"},
        {"#00%", 5, "05%", "05%"},
        {"0 kg", 5, "5 kg", "5 kg"},
        {"'R$ '#,##0.00", 1234.5, "R$ 1,234.50", "R$ 1.234,50"},
        {"\"<\"0\">\"", 7, "<7>", "<7>"},
        {"'#0,.'0", 7, "#0,.7", "#0,.7"},
        {"#.##", 0.5, ".5", ",5"},
        {".00", 12.345, "12.35", "12,35"},
        {"#", 0, "", ""},
        {"#", 12345, "12345", "12345"},
        {"0", 12345, "12345", "12345"},
        {"0.##", 1, "1", "1"},
        {"0.0#", 1.5, "1.5", "1,5"},
        {"0.0#", 1.25, "1.25", "1,25"},
        {"0.00E+00", 1234.5, "1.23E+03", "1,23E+03"},
        {"0.00E+00", 1235, "1.24E+03", "1,24E+03"},
        {"0.00E-00", 0.00012345, "1.23E-04", "1,23E-04"},
        {"0.00E-0", 1234.5, "1.23E3", "1,23E3"},
        {"0.###E+0", 1234.5, "1.235E+3", "1,235E+3"},
        {"00.0E+0", 1234.5, "12.3E+2", "12,3E+2"},
        {"0.00E+00", 0, "0.00E+00", "0,00E+00"},
        {"", 1234.5, "1234.5", "1234,5"},
        {"", 1e20, "1E20", "1E20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloat(c.mask, c.value, kInv), c.invariant) << c.mask;
        EXPECT_EQ(FormatFloat(c.mask, c.value, kBr), c.brazilian) << c.mask;
    }
}

TEST(FormatFloatTest, RoundsHalfAwayFromZeroOnEighteenDigits) {
    struct Case {
        const char* mask;
        long double value;
        const char* text;
    };
    // The value is first reduced to 18 significant digits and those are rounded to the mask. The
    // double 0.1 is 0.10000000000000000555, so 18 decimals end in 6. Rows with an L suffix need a
    // long double wider than double; otherwise 1.005 and 1.005L would be the same number with two
    // different expected texts.
    const Case cases[] = {
        {"0", 0.5, "1"},
        {"0", 1.5, "2"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", -0.5, "-1"},
        {"0.00", 0.125, "0.13"},   // an exact binary tie
        {"0.00", -0.125, "-0.13"},
        // A double holds 1.005 and 0.285 slightly below the tie; its 18 digits
        // keep that, while the extended literal's 18 digits are the tie itself.
        {"0.00", 1.005, "1.00"},
        {"0.00", 1.005L, "1.01"},
        {"0.00", 0.285, "0.28"},
        {"0.000000000000000000", 0.1, "0.100000000000000006"},
        {"0.000000000000000000", 0.1L, "0.100000000000000000"},
        {"0.00", 999999.995, "999999.99"},
        {"0.00", 9.9999, "10.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value, kInv), c.text) << c.mask << " " << (double)c.value;
}

TEST(FormatFloatTest, SectionsAndNegativeZero) {
    struct Case {
        const char* mask;
        long double value;
        const char* text;
    };
    // Sections stand for positive, negative and zero, and the choice looks at the rounded value:
    // -0.001 at two decimals is zero, so it takes the third section, or the first if there is no
    // third. The negative section supplies its own sign, hence "(5.00)" without a minus. If it is
    // empty, the first section is used with a minus, giving "-2.00". A fourth section is ignored.
    const Case cases[] = {
        {"0.00", -0.001, "0.00"},
        {"0.00", -0.0, "0.00"},
        {"#,##0.00", -0.004, "0.00"},
        {"0.00;(0.00)", -5, "(5.00)"},
        {"0.00;(0.00)", 5, "5.00"},
        {"0.00;(0.00)", -0.001, "0.00"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"0.00;(0.00);'nada'", -0.001, "nada"},
        {"0.00;;'nada'", -2, "-2.00"},
        {"0.00;'neg' 0.0", -2, "neg 2.0"},
        {";", 1.5, "1.5"},
        {"0.00;-0.00;0;extra", 0, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value, kInv), c.text) << c.mask;
}

TEST(FormatFloatTest, EighteenIntegerDigitsLimit) {
    // 18 integer digits are still written with the mask; more use the general format.
    EXPECT_EQ(FormatFloat("#,##0.00", 123456789012345678.0L, kInv), "123,456,789,012,345,678.00");
    // This value has 19 integer digits, one more than the limit, so the mask is dropped
    // altogether, decimals included.
    EXPECT_EQ(FormatFloat("0.00", 1e18L, kInv), "1E18");
    EXPECT_EQ(FormatFloat("0.00", -1.5e19L, kBr), "-1,5E19");
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity(), kInv), "INF");
}

// Whole numbers take their digits straight from the integer; they must be the
// digits "%.*Le" gives of the binary value, rounded to the digits asked for,
// as every other value gets them.
TEST(FormatFloatTest, WholeNumbersHaveTheDigitsOfTheirBinaryValue) {
    // Builds the reference as "exponent:digits". The decimal point is taken to stand before the
    // first digit, so printf's exponent goes up by one: 120 prints as 1.20e+02 and becomes "3:12"
    // once trailing zeros are gone. The sign is left out here and compared separately.
    const auto viaPrintf = [](long double value, int significant) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*Le", significant - 1, std::fabs(value));
        std::string digits;
        const char* p = buf;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') digits.push_back(*p);
        // The digit loop stops on the letter e, so the exponent with its sign starts one character
        // later.
        int exponent = std::atoi(p + 1) + 1;
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        return std::to_string(exponent) + ":" + digits;
    };
    // The list picks out awkward values: 2 to the 32nd, 2 to the 53rd plus one, which a double
    // cannot hold, and runs of nines that carry into a new digit when rounded to fewer places.
    std::vector<long double> values = {1, 7, 10, 120, 999, 1000, 1e6L, 4294967296.0L, 9007199254740993.0L,
                                       123456789012345678.0L, 999999999999999999.0L, 1e17L, 99999999999999999.0L};
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(27);
    for (int i = 0; i < 3000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 18);
        // The bound reaches at most 10 to the 18th, which still fits 64 bits. Drawing the length
        // first makes short numbers as frequent as long ones.
        std::uint64_t bound = 1;
        for (int k = 0; k < digits; ++k) bound *= 10;
        values.push_back(static_cast<long double>(random() % bound));
    }
    for (const long double magnitude : values) {
        for (const long double value : {magnitude, -magnitude}) {
            for (const int significant : {18, 15, 6, 1}) {
                // Zero can be drawn, but it has no leading digit to compare: the reference would
                // strip all its digits and leave "1:".
                if (value == 0) continue;
                const TDecimalDigits d = DecimalFromFloat(value, significant);
                EXPECT_EQ(std::to_string(d.exponent) + ":" + d.digits, viaPrintf(value, significant))
                    << static_cast<unsigned long long>(magnitude) << " to " << significant << " digits";
                EXPECT_EQ(d.negative, value < 0);
            }
        }
    }
    // The digits of 120 are held as "12" with exponent 3, so the zero before the decimal sign has
    // to be put back when the mask is filled in.
    EXPECT_EQ(FormatFloat(",0.0000", 120.0, kBr), "120,0000");
    EXPECT_EQ(FormatFloat("000", 7.0L, kBr), "007");
}

TEST(FormatFloatTest, CurrencyIsFormattedExactly) {
    // Currency counts ten-thousandths, so 1.005 is exactly 10050 of them and a true tie that
    // rounds up. The double 1.005 lies just below the tie and gives 1.00 in the table above.
    EXPECT_EQ(FormatFloat("0.00", Currency::Parse("1.005"), kInv), "1.01");
    EXPECT_EQ(FormatFloat("0.00", Currency::Parse("0.285"), kInv), "0.29");
    EXPECT_EQ(FormatFloat("0.00", Currency::Parse("-0.0049"), kInv), "0.00");
    EXPECT_EQ(FormatFloat("#,##0.00", Currency::Parse("-1234567.8912"), kBr), "-1.234.567,89");
    // The largest raw value needs 19 digits, more than a double can carry, so a detour through one
    // would change the last decimals.
    EXPECT_EQ(FormatFloat("#,##0.0000", Currency::FromRaw(std::numeric_limits<std::int64_t>::max()), kInv),
              "922,337,203,685,477.5807");
    EXPECT_EQ(FormatFloat("", Currency::Parse("12.3400"), kBr), "12,34");
    EXPECT_EQ(FormatCurr("0.00;(0.00)", Currency(-3), kInv), "(3.00)");
}

// Cross-check against Python's decimal module (tests/platform/number_oracle.py).
TEST(FormatFloatTest, AgreesWithDecimalArithmeticOracle) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    const std::string script = std::string(VREL_SOURCE_DIR) + "/tests/platform/number_oracle.py";
    const test::CommandResult r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote(script));
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.output);
    std::string kind, value, expected;
    int decimals = 0, group = 0, checked = 0;
    // Each line of the script has five fields separated by blanks: kind, value, decimals, grouping
    // flag and expected text. Decimals 2 with grouping on gives the mask "#,##0.00".
    while (lines >> kind >> value >> decimals >> group >> expected) {
        std::string mask = group ? "#,##0" : "0";
        if (decimals > 0) mask += "." + std::string(static_cast<std::size_t>(decimals), '0');
        std::string got;
        // Kind F is read as a double and keeps its binary error; the other values go through
        // Currency and stay exact.
        if (kind == "F") got = FormatFloat(mask, std::strtod(value.c_str(), nullptr), kInv);
        else got = FormatFloat(mask, Currency::Parse(value), kInv);
        EXPECT_EQ(got, expected) << kind << " " << value << " mask " << mask;
        ++checked;
    }
    // The loop ends quietly at the first line it cannot read, so this minimum keeps a short or
    // garbled output from passing.
    EXPECT_GT(checked, 1000);
}

// ---- Format -------------------------------------------------------------------

TEST(FormatTest, Conversions) {
    // The texts are produced while the table is being built, so an exception from any Format call
    // ends the test before the first comparison.
    struct Case {
        std::string got;
        const char* expected;
    };
    // Precision pads the digits, not the sign, so -5 under %.3d is -005. String widths count
    // characters rather than bytes: "ção" has three in five UTF-8 bytes, so width 5 adds two
    // blanks. A star takes its number from the argument list, ahead of the value. An index counts
    // from zero and moves the position for what follows: after %0:s a plain %s takes argument 1,
    // hence "b a b". An integer is accepted by %.1f.
    const Case cases[] = {
        {Format("%d|%5d|%-5d|%.3d", {42, 42, 42, -5}), "42|   42|42   |-005"},
        {Format("%d", {std::numeric_limits<std::int64_t>::min()}), "-9223372036854775808"},
        {Format("%x|%x|%.4x|%X", {255, -1, 255, std::int64_t{-1}}), "FF|FFFFFFFF|00FF|FFFFFFFFFFFFFFFF"},
        {Format("%u|%u", {-1, 7u}), "4294967295|7"},
        {Format("%s|%5s|%.2s|%-4s|", {"abc", "ção", "ção", "a"}), "abc|  ção|çã|a   |"},
        {Format("%s%s", {'x', std::string("y")}), "xy"},
        {Format("%.2f|%f|%.0f|%.0f", {1234.5, 2.5, 2.5, -0.4}, kBr), "1234,50|2,50|3|0"},
        {Format("%n|%.0n", {1234567.891, 1234567.5}, kInv), "1,234,567.89|1,234,568"},
        {Format("%m|%m|%.0m", {1234.5, Currency(-1234), Currency::Parse("2.5")}, kBr),
         "R$ 1.234,50|-R$ 1.234,00|R$ 3"},
        {Format("%e|%.3e", {1234.5, 1234.5}, kInv), "1.23450000000000E+003|1.23E+003"},
        {Format("%g|%g|%.3g", {0.00001, 1234.5, 1234.5}, kInv), "1E-5|1234.5|1.23E3"},
        {Format("%.2f", {Currency::Parse("1.005")}, kInv), "1.01"},
        {Format("%.1f", {3}, kInv), "3.0"},
        {Format("%*d|%-*d|%.*f", {5, 42, 3, 7, 1, 2.25}, kInv), "   42|7  |2.3"},
        {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
        {Format("100%% %s", {"ok"}), "100% ok"},
        {Format("%.2d:%.2d", {3, 7}), "03:07"},
        {Format("no arguments"), "no arguments"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatTest, InvalidFormatsRaise) {
    // The argument's kind must suit the letter: %d refuses a float and %f a string, even one that
    // looks like a number. The message quotes the whole format, not just the failing part.
    EXPECT_EQ(ErrorText([] { Format("%d", {"x"}); }), "Format '%d' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("%s", {1}); }), "Format '%s' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("%d", {1.5}); }), "Format '%d' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("%f", {"1"}); }), "Format '%f' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("abc %", {1}); }), "Format 'abc %' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("%k", {1}); }), "Format '%k' invalid or incompatible with argument");
    EXPECT_EQ(ErrorText([] { Format("%*d", {"w", 1}); }), "Format '%*d' invalid or incompatible with argument");
    // Running out of arguments has a message of its own. With one argument the only valid index is
    // 0, so %2:s fails the same way.
    EXPECT_EQ(ErrorText([] { Format("%s %s", {"a"}); }), "No argument for format '%s %s'");
    EXPECT_EQ(ErrorText([] { Format("%2:s", {"a"}); }), "No argument for format '%2:s'");
}

}  // namespace
}  // namespace vrel
