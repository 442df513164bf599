// Numbers written into PDF content: the fast conversion gives the very text
// of printf's "%.4f" with trailing zeros, the point and a negative zero
// dropped, for hand-picked values, values at and beside the rounding
// halfway points, and many random ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "report/RLPDFFilter.h"

namespace vrel {
namespace {

std::string Reference(double value) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string s = buffer;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

TEST(PdfNumber, HandPickedValues) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},          {-0.0, "0"},        {-0.00004, "0"},       {0.00005, "0.0001"},
        {0.00015, "0.0001"}, {1.5, "1.5"},     {-2.25, "-2.25"},      {595.2756, "595.2756"},
        {841.88976377952756, "841.8898"},      {-123456789.125, "-123456789.125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PDF_FloatToStr(c.value), c.text);
        EXPECT_EQ(PDF_FloatToStr(c.value), Reference(c.value));
    }
    for (const double huge : {1e300, -1e300, std::numeric_limits<double>::max()})
        EXPECT_EQ(PDF_FloatToStr(huge), Reference(huge));
}

TEST(PdfNumber, HalfwayAndNearHalfwayValuesMatchPrintf) {
    // n / 32 are exact binary halves of the fourth decimal (printf rounds
    // them to even); n / 20000 and their neighbours sit just beside a half.
    for (int n = -100000; n <= 100000; ++n) {
        for (const double v : {n / 32.0, n / 20000.0, std::nextafter(n / 20000.0, 1e9),
                               std::nextafter(n / 20000.0, -1e9), n * 12.34567 + 0.00005})
            ASSERT_EQ(PDF_FloatToStr(v), Reference(v)) << v;
    }
    for (const double v : {9999999.99995, 9999999.9999, 10000000.00005, 123456.78905, -0.00005, 0.00049999})
        EXPECT_EQ(PDF_FloatToStr(v), Reference(v)) << v;
}

// Multiples of a quarter, what whole pixels become in points, are written
// at once: the same text as printf's at every magnitude up to where a double
// holds no more quarters, and past it.
TEST(PdfNumber, QuarterMultiplesMatchPrintfAtEveryMagnitude) {
    for (double magnitude = 0.25; magnitude < 1e17; magnitude *= 3.7) {
        const double whole = std::floor(magnitude);
        for (const double fraction : {0.0, 0.25, 0.5, 0.75})
            for (const double sign : {1.0, -1.0}) {
                const double v = sign * (whole + fraction);
                ASSERT_EQ(PDF_FloatToStr(v), Reference(v)) << v;
            }
    }
    for (const double v : {1125899906842623.75, -1125899906842623.75, 1125899906842624.0, 4503599627370495.5,
                           9007199254740992.0, 0.25, -0.25, 0.75, 9999999.75, 10000000.25})
        EXPECT_EQ(PDF_FloatToStr(v), Reference(v)) << v;
}

TEST(PdfNumber, RandomValuesMatchPrintf) {
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> page(-2000.0, 2000.0);
    std::uniform_int_distribution<int> pixels(-20000, 20000);
    for (int i = 0; i < 200000; ++i) {
        const double a = page(random);
        const double b = pixels(random) / 96.0 * 72;  // pixels to points, as the writer does
        const double c = pixels(random) / 255.0;       // colour components
        ASSERT_EQ(PDF_FloatToStr(a), Reference(a)) << a;
        ASSERT_EQ(PDF_FloatToStr(b), Reference(b)) << b;
        ASSERT_EQ(PDF_FloatToStr(c), Reference(c)) << c;
    }
}

}  // namespace
}  // namespace vrel
