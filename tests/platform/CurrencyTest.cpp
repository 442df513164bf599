// The four-decimal fixed-point money type.
#include <gtest/gtest.h>

#include <limits>

#include "platform/Currency.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

// Raw values count ten-thousandths, so these two limits stand for 922337203685477.5807 and
// -922337203685477.5808. The negative side reaches one unit further, which the parsing, text and
// negation checks below rely on.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(CurrencyTest, ParsesExactly) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        std::int64_t raw;
    };
    const Case cases[] = {
        {"1.005", '.', true, 10050},
        {"-0.0001", '.', true, -1},
        {"0.00005", '.', true, 1},      // half away from zero at the fourth decimal
        {"-0.00005", '.', true, -1},
        {"0.000049999", '.', true, 0},
        {"  12  ", '.', true, 120000},
        {"1,5", ',', true, 15000},
        {"1e3", '.', true, 10000000},
        {"1.23456E2", '.', true, 1234560},
        {"922337203685477.5807", '.', true, kMax},
        {"-922337203685477.5808", '.', true, kMin},
        {"922337203685477.5808", '.', false, 0},
        {"99999999999999999999", '.', false, 0},
        {"1,5", '.', false, 0},
        {"1.2.3", '.', false, 0},
        {"", '.', false, 0},
        {"-", '.', false, 0},
        {"abc", '.', false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -42, so a TryParse that reports success without writing v cannot pass by
        // luck.
        Currency v = Currency::FromRaw(-42);
        EXPECT_EQ(Currency::TryParse(c.text, v, c.separator), c.ok) << c.text;
        // The raw value is compared after a success only; the 0 in the refused rows is a filler
        // and says nothing about what v holds then.
        if (c.ok) {
            EXPECT_EQ(v.Raw(), c.raw) << c.text;
        }
    }
    try {
        Currency::Parse("1x");
        // FAIL() returns from the test, so it reports a Parse that accepts the text with its
        // trailing x.
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid floating point value");
    }
}

// Trailing zeros are dropped and a whole amount has no decimal point. kMin is included because its
// magnitude has no positive 64-bit counterpart, so printing it by negating first would overflow.
TEST(CurrencyTest, TextIsExact) {
    EXPECT_EQ(Currency::FromRaw(10050).ToString(), "1.005");
    EXPECT_EQ(Currency::FromRaw(-1).ToString(), "-0.0001");
    EXPECT_EQ(Currency(10).ToString(), "10");
    EXPECT_EQ(Currency().ToString(), "0");
    EXPECT_EQ(Currency::FromRaw(kMin).ToString(), "-922337203685477.5808");
}

TEST(CurrencyTest, ArithmeticRoundsHalfAwayFromZero) {
    const Currency a = Currency::Parse("0.1");
    const Currency b = Currency::Parse("0.2");
    // This holds exactly because the sum is 1000 + 2000 = 3000 raw units; the same sum in binary
    // doubles is not equal to 0.3.
    EXPECT_EQ(a + b, Currency::Parse("0.3"));
    EXPECT_EQ(b - a - a, Currency());
    EXPECT_EQ(Currency::Parse("1.0001") * Currency::Parse("1.0001"), Currency::Parse("1.0002"));
    // The raw product is 15 * 5000 = 75000, and dividing by the scale of 10000 gives 7.5, a tie
    // that goes to 8. The next line mirrors it to -8.
    EXPECT_EQ(Currency::Parse("0.0015") * Currency::Parse("0.5"), Currency::FromRaw(8));
    EXPECT_EQ(Currency::Parse("-0.0015") * Currency::Parse("0.5"), Currency::FromRaw(-8));
    EXPECT_EQ(Currency(10) / Currency(3), Currency::Parse("3.3333"));
    EXPECT_EQ(Currency(2) / Currency(3), Currency::Parse("0.6667"));
    EXPECT_EQ(Currency(-2) / Currency(3), Currency::Parse("-0.6667"));
    // The raw factors are 1234567891234 and 10000000. Their product is about 1.2e19, beyond 64
    // signed bits, although the scaled result fits, so the intermediate needs a wider type.
    EXPECT_EQ(Currency::Parse("123456789.1234") * Currency(1000), Currency::Parse("123456789123.4"));
    // The running value goes 5, 5.5, 11, 10 and ends at 2.5.
    Currency c = Currency(5);
    c += Currency::Parse("0.5");
    c *= Currency(2);
    c -= Currency(1);
    c /= Currency(4);
    EXPECT_EQ(c, Currency::Parse("2.5"));
    EXPECT_LT(Currency::Parse("-0.0001"), Currency());
    EXPECT_GT(Currency::Parse("1.0001"), Currency(1));
    EXPECT_EQ(-Currency::Parse("1.5"), Currency::Parse("-1.5"));
}

TEST(CurrencyTest, OverflowAndDivisionByZeroRaise) {
    const Currency max = Currency::FromRaw(kMax);
    EXPECT_THROW(max + Currency::FromRaw(1), EOverflow);
    EXPECT_THROW(Currency::FromRaw(kMin) - Currency::FromRaw(1), EOverflow);
    EXPECT_THROW(-Currency::FromRaw(kMin), EOverflow);
    EXPECT_THROW(max * Currency(2), EOverflow);
    EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);
    // 1e15 times the scale is 1e19, above the 64-bit limit of about 9.22e18.
    EXPECT_THROW(Currency(1e15), EOverflow);
    // Without the cast to void the statement would parse as a function declaration and construct
    // nothing.
    EXPECT_THROW((void)Currency(std::numeric_limits<double>::quiet_NaN()), EMathError);
    // Whole numbers: the largest that fit convert exactly, one more raises
    // instead of wrapping around to a wrong amount.
    EXPECT_EQ(Currency(std::int64_t{922337203685477}).Raw(), 9223372036854770000);
    EXPECT_EQ(Currency(std::int64_t{-922337203685477}).Raw(), -9223372036854770000);
    EXPECT_THROW(Currency(std::int64_t{922337203685478}), EOverflow);
    EXPECT_THROW(Currency(std::int64_t{-922337203685478}), EOverflow);
    // Read as a signed number this value would be -1, so the unsigned range has to be checked
    // before any conversion.
    EXPECT_THROW((void)Currency(std::numeric_limits<std::uint64_t>::max()), EOverflow);
    EXPECT_EQ(Currency(4000000000u).Raw(), 40000000000000);
}

TEST(CurrencyTest, FromFloatUsesEighteenDigits) {
    struct Case {
        double value;
        std::int64_t raw;
    };
    const Case cases[] = {
        {1.00005, 10001},  // 1.00005000000000011 rounds up
        {0.00005, 1},
        {-0.00005, -1},
        {2.675, 26750},
        {0.1, 1000},
        {-1234.56789, -12345679},
        {922337203685.4775, 9223372036854775},
    };
    // Scaling can land on a tie or near one: 1.00005 is about 10000.5 raw units and gives 10001,
    // while -1234.56789 is -12345678.9 and gives -12345679.
    for (const Case& c : cases) EXPECT_EQ(Currency(c.value).Raw(), c.raw) << c.value;
    EXPECT_EQ(Currency(1.005L).Raw(), 10050);
    EXPECT_DOUBLE_EQ(Currency::Parse("-1234.5678").ToDouble(), -1234.5678);
    EXPECT_EQ(Currency::FromDouble(0.3).Raw(), 3000);
}

TEST(CurrencyTest, RoundToDecimals) {
    struct Case {
        const char* value;
        int decimals;
        const char* rounded;
    };
    // Places beyond four leave the amount alone, and -1 acts like 0: 1.25 gives 1, where rounding
    // to tens would give 0. The text 1.23456 already becomes 1.2346 while parsing, before RoundTo
    // sees it.
    const Case cases[] = {
        {"1.005", 2, "1.01"},  {"-1.005", 2, "-1.01"}, {"1.0049", 2, "1"},  {"2.5", 0, "3"},
        {"-2.5", 0, "-3"},     {"0.4999", 0, "0"},     {"1.23456", 4, "1.2346"}, {"9.9995", 3, "10"},
        {"1.2345", 7, "1.2345"}, {"1.25", -1, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundTo(Currency::Parse(c.value), c.decimals).ToString(), c.rounded) << c.value;
    }
    // Ties move away from zero, where rounding to even would give 2. Trunc just drops the
    // fraction, so -2.7 becomes -2 and not -3.
    EXPECT_EQ(Currency::Parse("2.5").Round(), 3);
    EXPECT_EQ(Currency::Parse("-2.5").Round(), -3);
    EXPECT_EQ(Currency::Parse("-2.7").Trunc(), -2);
}

}  // namespace
}  // namespace vrel
