// The area reduction of pictures: every target pixel is the rounded mean of
// the part of the picture it covers, computed here apart from the reducer's
// running sums, for pictures narrow and wide, reduced a little or a lot,
// with sizes whose whole share is a power of two, and the bytes handed out
// row by row the same as the bitmap.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "report/graphics/Reduction.h"

namespace vrel {
namespace {

// How much of source cell i (of `count` over `length`) target cell t (of
// `targetCount`) covers, in units of 1/(count x targetCount) of the length.
std::uint64_t Overlap(std::uint64_t i, std::uint64_t count, std::uint64_t t, std::uint64_t targetCount) {
    const std::uint64_t start = std::max(i * targetCount, t * count);
    const std::uint64_t end = std::min((i + 1) * targetCount, (t + 1) * count);
    return end > start ? end - start : 0;
}

TEST(AreaReduction, EveryPixelIsTheRoundedMeanOfTheAreaItCovers) {
    const struct {
        int w, h, tw, th;
    } sizes[] = {
        {5, 3, 2, 2},       {61, 37, 60, 36}, {64, 64, 16, 32}, {4, 4, 2, 2},  {7, 1, 3, 1},
        {1, 9, 1, 4},       {250, 3, 204, 2}, {33, 65, 32, 64}, {1, 1, 1, 1},  {300, 200, 299, 1},
    };
    std::mt19937 random(7);
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " to " + std::to_string(s.tw) + " x " +
                     std::to_string(s.th));
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(s.w * s.h * 3));
        for (std::uint8_t& v : picture) v = static_cast<std::uint8_t>(random() % 256);
        TAreaReducer bitmap(s.w, s.h, s.tw, s.th), rows(s.w, s.h, s.tw, s.th, TAreaReducer::roRgbRows);
        std::vector<std::uint8_t> handed;
        for (int y = 0; y < s.h; ++y) {
            const std::uint8_t* row = picture.data() + static_cast<std::size_t>(y * s.w * 3);
            EXPECT_EQ(bitmap.AddRow(row), nullptr);
            if (const std::uint8_t* made = rows.AddRow(row)) handed.insert(handed.end(), made, made + s.tw * 3);
        }
        ASSERT_EQ(handed.size(), static_cast<std::size_t>(s.tw * s.th * 3)) << "every row once";
        const TBitmap result = bitmap.Result();
        ASSERT_EQ(result.Width(), s.tw);
        ASSERT_EQ(result.Height(), s.th);
        const std::uint64_t whole = static_cast<std::uint64_t>(s.w) * static_cast<std::uint64_t>(s.h);
        int wrong = 0;
        for (int ty = 0; ty < s.th; ++ty)
            for (int tx = 0; tx < s.tw; ++tx)
                for (int c = 0; c < 3; ++c) {
                    std::uint64_t sum = 0;
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x)
                            sum += picture[static_cast<std::size_t>((y * s.w + x) * 3 + c)] *
                                   Overlap(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(s.w),
                                           static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(s.tw)) *
                                   Overlap(static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(s.h),
                                           static_cast<std::uint64_t>(ty), static_cast<std::uint64_t>(s.th));
                    const auto mean = static_cast<std::uint32_t>((sum + whole / 2) / whole);
                    const std::uint32_t fromBitmap = (static_cast<std::uint32_t>(result.Pixel(tx, ty)) >> (8 * c)) & 0xFF;
                    const std::uint32_t fromRows = handed[static_cast<std::size_t>((ty * s.tw + tx) * 3 + c)];
                    wrong += fromBitmap != mean || fromRows != mean;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// The reducer's roads by the picture's size: sums across in 32-bit vector
// lanes up to 2^23 source pixels, one sample at a time in 64 bits past
// them (sums past 2^32 included), shares of 16 bits or 32 by the target's
// height (past 65,535 rows): pictures on both sides of each bound, of
// samples near white where a sum is at its largest, against the rounded
// mean computed apart over the source pixels each target pixel touches. A
// sum past its lanes would wrap: the white pictures would come out dark.
struct TLargeReduction {
    int w, h, tw, th;
    int lowest;  // the samples lie in lowest..255
    friend void PrintTo(const TLargeReduction& s, std::ostream* os) {
        *os << s.w << " x " << s.h << " to " << s.tw << " x " << s.th << ", samples from " << s.lowest;
    }
};

class AreaReductionAtItsBounds : public ::testing::TestWithParam<TLargeReduction> {};

TEST_P(AreaReductionAtItsBounds, EveryPixelIsStillTheRoundedMean) {
    const TLargeReduction s = GetParam();
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 3);
    std::mt19937 random(11);
    const auto span = static_cast<unsigned>(256 - s.lowest);
    for (std::uint8_t& v : picture) v = static_cast<std::uint8_t>(s.lowest + static_cast<int>(random() % span));
    TAreaReducer rows(s.w, s.h, s.tw, s.th, TAreaReducer::roRgbRows);
    std::vector<std::uint8_t> handed;
    for (int y = 0; y < s.h; ++y)
        if (const std::uint8_t* made = rows.AddRow(picture.data() + static_cast<std::size_t>(y) * s.w * 3))
            handed.insert(handed.end(), made, made + s.tw * 3);
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(s.tw) * static_cast<std::size_t>(s.th) * 3);
    const auto w = static_cast<std::uint64_t>(s.w), h = static_cast<std::uint64_t>(s.h);
    const auto tw = static_cast<std::uint64_t>(s.tw), th = static_cast<std::uint64_t>(s.th);
    const std::uint64_t whole = w * h;
    int wrong = 0;
    for (std::uint64_t ty = 0; ty < th; ++ty)
        for (std::uint64_t tx = 0; tx < tw; ++tx)
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                for (std::uint64_t y = ty * h / th; y < std::min(h, ((ty + 1) * h + th - 1) / th); ++y)
                    for (std::uint64_t x = tx * w / tw; x < std::min(w, ((tx + 1) * w + tw - 1) / tw); ++x)
                        sum += picture[static_cast<std::size_t>((y * w + x) * 3 + static_cast<std::uint64_t>(c))] *
                               Overlap(x, w, tx, tw) * Overlap(y, h, ty, th);
                wrong += handed[static_cast<std::size_t>((ty * tw + tx) * 3 + static_cast<std::uint64_t>(c))] !=
                         (sum + whole / 2) / whole;
            }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AreaReductionAtItsBounds,
    ::testing::Values(
        // the largest picture reduced in 32-bit lanes (2^23 pixels), and one pixel more
        TLargeReduction{1, 8'388'608, 1, 3, 255}, TLargeReduction{1, 8'388'609, 1, 3, 255},
        // sums past 2^32 with columns shared across
        TLargeReduction{7, 2'500'000, 3, 5, 240},
        // target heights of 65,535 and 65,536 rows
        TLargeReduction{2, 65'536, 1, 65'535, 0}, TLargeReduction{2, 65'537, 2, 65'536, 0},
        TLargeReduction{3, 140'001, 2, 70'000, 0}),
    [](const ::testing::TestParamInfo<TLargeReduction>& info) {
        const TLargeReduction& s = info.param;
        return std::to_string(s.w) + "x" + std::to_string(s.h) + "to" + std::to_string(s.tw) + "x" + std::to_string(s.th);
    });

}  // namespace
}  // namespace vrel
