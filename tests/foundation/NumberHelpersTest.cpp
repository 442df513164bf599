// Number formatting, lenient parsing, rounding and hexadecimal helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/VrelUtil_Base.h"
#include "foundation/VrelUtil_Math.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// User conventions the helpers must not depend on.
std::vector<TFormatSettings> UserSettings() {
    // The third convention differs from the Brazilian one only in its thousands separator, so a
    // helper that read the caller's settings would print "1 234 567,89" where the tests expect
    // "1.234.567,89".
    TFormatSettings spaced = BrazilianFormatSettings();
    spaced.ThousandSeparator = ' ';
    return {BrazilianFormatSettings(), InvariantFormatSettings(), spaced};
}

// Amounts formatted from their fixed-point digits read as the float path
// prints them: halves of a cent, signs, thousands groups, the largest values.
TEST(NumberFormatTest, CurrencyAmountsMatchTheMaskedFloatFormat) {
    // Raw values count ten-thousandths: 49, 50 and 51 lie around half a cent, and 9'949 and 9'950
    // around 0.995, where rounding carries into the integral part and gives 1,00.
    std::vector<std::int64_t> raws{0, 1, 49, 50, 51, 149, 150, 151, 9'949, 9'950, 99'999, 100'000, 12'345'678,
                                   9'999'995'000, 123'456'789'012'345, 999'999'999'999'999'949,
                                   999'999'999'999'999'999, 1'000'000'000'000'000'000, 4'000'000'000'000'000'000};
    // and a spread of amounts of every length
    std::uint64_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, and the seed is fixed, so every run checks the
        // same amounts and a failure can be repeated.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift discards the low bits, which are the least random ones in a generator with a
        // power-of-two modulus. The limit then cycles from 2 (i = 0) to 2^52 (i = 51), so short
        // amounts appear as often as long ones.
        raws.push_back(static_cast<std::int64_t>((seed >> 11) % (std::uint64_t{1} << (1 + i % 52))));
    }
    // The count is taken before the loop because push_back grows raws; testing against raws.size()
    // would never end. Indexes also stay valid when the vector reallocates. The largest magnitude,
    // 4e18, can be negated within 64 bits.
    const std::size_t positives = raws.size();
    for (std::size_t i = 0; i < positives; ++i) raws.push_back(-raws[i]);
    for (const std::int64_t raw : raws) {
        const Currency value = Currency::FromRaw(raw);
        // An ASSERT stops at the first differing amount instead of reporting thousands of them.
        ASSERT_EQ(FormatCurrencyBrazilian(value), FormatFloatBrazilian(value.ToExtended(), ",0.00")) << "raw " << raw;
    }
}

TEST(NumberFormatTest, BrazilianFormattingIgnoresTheUserSettings) {
    for (const TFormatSettings& user : UserSettings()) {
        SCOPED_TRACE(std::string("decimal '") + user.DecimalSeparator + "' thousands '" + user.ThousandSeparator + "'");
        // An empty mask means thousands groups and two decimals.
        EXPECT_EQ(FormatFloatBrazilian(1234567.891, "", user), "1.234.567,89");
        EXPECT_EQ(FormatFloatBrazilian(5, "#00%", user), "05%");
        // A value that rounds to zero loses its minus sign.
        EXPECT_EQ(FormatFloatBrazilian(-0.004, "", user), "0,00");
        EXPECT_EQ(FormatFloatPresetMask(1234.5, 0, user), "1.234,50");
        // Presets 0 and 5 and the unknown numbers 9 and -1 give the same two-decimal form; 6 and 7
        // add a third and a fourth decimal, and 8 is the percent form.
        EXPECT_EQ(FormatFloatPresetMask(1234.5, 5, user), "1.234,50");
        EXPECT_EQ(FormatFloatPresetMask(1234.5, 9, user), "1.234,50");
        EXPECT_EQ(FormatFloatPresetMask(1234.5, -1, user), "1.234,50");
        EXPECT_EQ(FormatFloatPresetMask(1234.5, 6, user), "1.234,500");
        EXPECT_EQ(FormatFloatPresetMask(1234.56789, 7, user), "1.234,5679");
        EXPECT_EQ(FormatFloatPresetMask(5, 8, user), "05%");
        // The comma in the mask asks for thousands groups, yet none are printed: the given
        // separator is the only one in the result, as 1234567,500 shows below.
        EXPECT_EQ(FormatFloatWithSeparator(1234.5, '.', ",0.00", user), "1234.50");
        EXPECT_EQ(FormatFloatWithSeparator(1234.5, '.', "", user), "1234.5");
        EXPECT_EQ(FormatFloatWithSeparator(1234567.5, ',', "#,##0.000", user), "1234567,500");
        // With an empty mask the general form is used, which turns to an exponent for very small
        // values.
        EXPECT_EQ(FormatFloatWithSeparator(1.5e-7, '.', "", user), "1.5E-7");
        EXPECT_EQ(FormatFloatWithSeparator(2.5, '.', "#0.00", user), "2.50");
    }
    // The default conventions come from the process's locale.
    EXPECT_EQ(FormatFloatBrazilian(1234567.891), "1.234.567,89");
    EXPECT_EQ(FormatFloatWithSeparator(1234.5), "1234.5");
}

TEST(NumberFormatTest, MasksAndPadding) {
    EXPECT_EQ(DecimalsMask(2, true), ",0.00");
    EXPECT_EQ(DecimalsMask(3, false), "0.000");
    // With no decimals the grouping comma is dropped too, even when thousands are requested.
    EXPECT_EQ(DecimalsMask(0, true), "0");
    EXPECT_EQ(DecimalsMask(-1, false), "0");
    EXPECT_EQ(PadNumberWithZeros(42, 5), "00042");
    // The sign counts as a character and zeros go in front of it: "-5" is two long, so width 3
    // adds one zero before the minus.
    EXPECT_EQ(PadNumberWithZeros(-5, 3), "0-5");
    // Text longer than the width keeps its first characters, so the low digits are lost.
    EXPECT_EQ(PadNumberWithZeros(123456, 4), "1234");
}

TEST(NumberParseTest, LastSeparatorIsTheDecimalOne) {
    struct Case {
        const char* text;
        long double value;
    };
    // Whichever of '.' and ',' comes last is the decimal separator and earlier ones are removed:
    // "1.2.3" becomes 12.3. A lone point is therefore decimal, and "1.234" is not one thousand two
    // hundred and thirty-four.
    const Case cases[] = {
        {"1.234,56", 1234.56L}, {"1,234.56", 1234.56L}, {"1234,56", 1234.56L},  {"1234.56", 1234.56L},
        {"1.234", 1.234L},      {" 1.234,5 ", 1234.5L}, {"1.234.567,5", 1234567.5L}, {"-1,5e2", -150},
        {"1.2.3", 12.3L},       {"7", 7},
    };
    for (const TFormatSettings& user : UserSettings()) {
        // The comparison is exact, so the parsed value must equal the long double literal to the
        // last bit.
        for (const Case& c : cases) EXPECT_EQ(ParseFloatLenient(c.text, user), c.value) << c.text;
        EXPECT_THROW(ParseFloatLenient("abc", user), EConvertError);
        EXPECT_THROW(ParseFloatLenient("", user), EConvertError);
        EXPECT_THROW(ParseFloatLenient("1,5 kg", user), EConvertError);
        // Empty and unreadable text both yield the default, where ParseFloatLenient throws.
        EXPECT_EQ(ParseFloatDef("", 9, user), 9);
        EXPECT_EQ(ParseFloatDef("abc", 9, user), 9);
        EXPECT_EQ(ParseFloatDef(" 1.234,5 ", 0, user), 1234.5L);
        EXPECT_EQ(ParseImpliedDecimals("12345", 2, user), 123.45L);
        // The digits are counted from the right, so a text shorter than the number of decimals
        // still works: "5" with 2 decimals is 0.05.
        EXPECT_EQ(ParseImpliedDecimals("5", 2, user), 0.05L);
        EXPECT_EQ(ParseImpliedDecimals("5", 0, user), 5);
        EXPECT_EQ(ParseImpliedDecimals("0012345678", 8, user), 0.12345678L);
        EXPECT_THROW(ParseImpliedDecimals("12a", 2, user), EConvertError);
    }
}

TEST(NumberParseTest, PositionInAnsiBytes) {
    // Positions and the start are 1-based, the start itself is included in the search, and 0 means
    // not found.
    EXPECT_EQ(PosExInBytes("b", "abcb", 1), 2u);
    EXPECT_EQ(PosExInBytes("b", "abcb", 3), 4u);
    EXPECT_EQ(PosExInBytes("x", "abcb", 1), 0u);
    EXPECT_EQ(PosExInBytes("\xE7", "a\xE7" "b", 1), 2u);                // code page 1252 bytes
    EXPECT_EQ(PosExInBytes("b", "\xC3\xA7\xC3\xA7" "b", 1), 3u);      // UTF-8: counted in characters
}

TEST(NumberParseTest, EmptinessAndZeroTests) {
    EXPECT_TRUE(IsEmptyText(""));
    EXPECT_FALSE(IsEmptyText(" "));
    EXPECT_TRUE(IsNotEmptyText(" "));
    EXPECT_FALSE(IsNotEmptyText(""));
    EXPECT_TRUE(IsZeroInt(0));
    EXPECT_FALSE(IsZeroInt(-1));
    EXPECT_TRUE(IsZeroFloat(-0.0));
    // The test is exact, without a tolerance: even 1e-300 is not zero, while negative zero is.
    EXPECT_FALSE(IsZeroFloat(1e-300));
    EXPECT_TRUE(IsNonZeroFloat(1e-300));
}

TEST(NumberMathTest, RoundToPowerOfTen) {
    struct Case {
        int exponent;
        long double value;
        long double expected;
    };
    // The exponent names the power of ten kept: -2 rounds to hundredths, 2 to hundreds. Halves go
    // away from zero, so -2.5 becomes -3. The double 1.005 is stored slightly below the half and
    // rounds to 1.00, while the long double literal is close enough to give 1.01.
    const Case cases[] = {
        {-2, 1.125, 1.13L},  {-2, -1.125, -1.13L},  {-2, 1.005L, 1.01L}, {-2, 1.005, 1.0L}, {0, 2.5, 3},
        {0, -2.5, -3},       {0, 0.49, 0},          {-1, 0.25, 0.3L},   {-3, 2.0005L, 2.001L},
        {2, 1250, 1300},     {2, 1249, 1200},       {-2, 1.004L, 1.0L}, {-9, 2.9999999999L, 3}, {3, -1500, -2000},
    };
    for (const Case& c : cases) {
        // Results such as 1.13 have no exact binary form, hence the small tolerance.
        EXPECT_NEAR(static_cast<double>(RoundToPowerOfTen(static_cast<std::int8_t>(c.exponent), c.value)),
                    static_cast<double>(c.expected), 1e-12)
            << c.exponent << " " << static_cast<double>(c.value);
    }
    // The integral part is taken in floating point: no 64-bit overflow.
    EXPECT_NEAR(static_cast<double>(RoundToPowerOfTen(-2, 1e25L)), 1e25, 1e12);
    // Rounding first absorbs noise far behind the decimal point, so 2.9999999999 counts as 3,
    // while 2.9999 is a real fraction and is cut to 2. The cut goes towards zero: -2.5 gives -2.
    EXPECT_EQ(TruncAfterRounding(2.9999999999L), 3);
    EXPECT_EQ(TruncAfterRounding(2.9999L), 2);
    EXPECT_EQ(TruncAfterRounding(-2.5L), -2);
    EXPECT_EQ(TruncAfterRounding(-2.9999999999L), -3);
}

TEST(NumberMathTest, CompareWithTolerance) {
    // The result is the sign of the first value minus the second, or 0 when the gap is within the
    // tolerance.
    EXPECT_EQ(CompareWithTolerance(10.00, 10.004, 0.01), 0);
    EXPECT_EQ(CompareWithTolerance(10.00, 10.02, 0.01), -1);
    EXPECT_EQ(CompareWithTolerance(10.02, 10.00, 0.01), 1);
    EXPECT_EQ(CompareWithTolerance(10.00, 10.01, 0.01), 0);  // 0.00999999... rounds to 0.01
    EXPECT_EQ(CompareWithTolerance(5, 5, 0), 0);
    EXPECT_EQ(CompareWithTolerance(1e300, 0, 0.01), 1);      // no integer overflow on huge differences
    EXPECT_EQ(CompareWithTolerance(-1e300, 0, 0.01), -1);
}

TEST(NumberMathTest, Hexadecimal) {
    // An odd last digit is ignored: "ABC" yields the single byte AB.
    EXPECT_EQ(HexToBytes("ABC"), std::string("\xAB"));
    EXPECT_EQ(HexToBytes("  0a1B  "), std::string("\x0A\x1B"));
    // The explicit length is needed because the literal starts with a zero byte, where the string
    // would otherwise end.
    EXPECT_EQ(HexToBytes("00ff"), std::string("\x00\xFF", 2));
    EXPECT_EQ(HexToBytes(""), "");
    EXPECT_THROW(HexToBytes("4G"), EConvertError);
    EXPECT_THROW(HexToBytes("0x1F"), EConvertError);
    RawByteString out = "keep";
    EXPECT_FALSE(TryHexToBytes("zz", out));
    // Failure empties the output, so a caller cannot count on its earlier content.
    EXPECT_EQ(out, "");
    EXPECT_TRUE(TryHexToBytes("4142", out));
    EXPECT_EQ(out, "AB");
    EXPECT_EQ(HexToBytesDef("12G4", "def"), "def");
    EXPECT_EQ(HexToBytesDef("4142", "def"), "AB");
    const std::string bytes("\x00\xAB\xFF\x10", 4);
    EXPECT_EQ(BytesToUpperHex(bytes), "00ABFF10");
    EXPECT_EQ(HexToBytes(BytesToUpperHex(bytes)), bytes);
}

TEST(NumberMathTest, BackslashXEscapes) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Only a lower-case \x followed by two hexadecimal digits is replaced. Anything else is copied
    // as it stands and the scan goes on, so in "\x4G\x41" the first part stays and the second
    // becomes A.
    const Case cases[] = {
        {"a\\x41b\\x41", "aAbA"},
        {"\\x41\\x42", "AB"},
        {"end \\x4", "end \\x4"},
        {"\\xZZ and \\x41", "\\xZZ and A"},
        {"\\x4G\\x41", "\\x4GA"},
        {"\\x00|", std::string("\0|", 2)},
        {"\\x", "\\x"},
        {"no escapes", "no escapes"},
        {"\\x61\\X61", "a\\X61"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeBackslashXEscapes(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace vrel
