// A picture's decode does the work its box needs: a progressive JPEG kept at
// 1/8 of its size or less is decoded from its DC scans alone (and its file
// still read to its end marker), one kept larger from all its scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "TempFiles.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"

namespace vrel {
namespace {

void Grain(int x, int y, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>((x * 37 + y * 11) & 0xFF);
    rgb[1] = static_cast<unsigned char>((x * 5 + y * 53) & 0xFF);
    rgb[2] = static_cast<unsigned char>((x / 7 + y / 5) * 9 & 0xFF);
}

// The largest and the mean difference of a sample between two pictures of
// one size.
struct TDifference {
    int largest = 0;
    double mean = 0;
};
TDifference Difference(const TGraphic& a, const TGraphic& b) {
    TDifference d;
    long sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TColor p = a.PixelAt(x, y), q = b.PixelAt(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int one = std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
                d.largest = std::max(d.largest, one);
                sum += one;
            }
        }
    d.mean = static_cast<double>(sum) / (3.0 * a.Width() * a.Height());
    return d;
}

struct TProgressiveRow {
    const char* name;
    int width, height;
    TPictureBound box;
    int decodedWidth, decodedHeight;  // libjpeg's output: 1/8 or more
};

class ProgressiveJpegInItsBox : public testing::TestWithParam<TProgressiveRow> {};

// The picture kept from the progressive file is the one kept from the same
// picture coded sequentially (the same coefficients, in one scan): past 1/8
// as it is, within 1 level a sample (the same pixels, each kept picture a
// file made anew at quality 90); at 1/8 or less within 24 levels a sample
// and 3 on average, as the coefficients it is made of lack the low bit
// their first scan leaves for a later one, and a file made anew carries the
// difference on (colours of noise, the worst case for the colour's
// coefficients: made of the DC coefficients alone, the colour kept at half
// resolution would be up to 144 levels off).
TEST_P(ProgressiveJpegInItsBox, KeepsWhatTheSequentialFileKeeps) {
    const TProgressiveRow& row = GetParam();
    const std::string progressive = test::MakeJpeg({test::JpegKind::YCbCr, true}, row.width, row.height, Grain);
    const std::string sequential = test::MakeJpeg({test::JpegKind::YCbCr, false}, row.width, row.height, Grain);
    const std::unique_ptr<TGraphic> kept = GraphicFromBytes(progressive, row.box);
    const std::unique_ptr<TGraphic> reference = GraphicFromBytes(sequential, row.box);
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(kept.get());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->DecodedSize().X, row.decodedWidth);
    EXPECT_EQ(jpeg->DecodedSize().Y, row.decodedHeight);
    ASSERT_EQ(kept->Width(), reference->Width());
    ASSERT_EQ(kept->Height(), reference->Height());
    const TDifference d = Difference(*kept, *reference);
    const bool eighth = row.decodedWidth * 8 < row.width + 8;
    EXPECT_LE(d.largest, eighth ? 24 : 1);
    EXPECT_LE(d.mean, eighth ? 3.0 : 1.0);
    // read from a file piece by piece (it is larger than a piece), the same
    test::TempDir dir;
    const std::string path = (dir / "logo.jpg").string();
    ASSERT_GT(progressive.size(), 128u * 1024);
    test::WriteFile(path, progressive);
    EXPECT_EQ(Difference(*GraphicFromFile(path, row.box), *kept).largest, 0);
    // cut short after its first scans, the file is refused on either road
    const std::string cut = progressive.substr(0, progressive.size() * 3 / 4);
    test::WriteFile(path, cut);
    for (const bool fromFile : {false, true}) {
        try {
            fromFile ? GraphicFromFile(path, row.box) : GraphicFromBytes(cut, row.box);
            ADD_FAILURE() << "a file cut short was taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Fault(), EInvalidGraphic::gfIncomplete) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtAndPastAnEighth, ProgressiveJpegInItsBox,
    testing::Values(TProgressiveRow{"AnEighth", 640, 480, {80, 60}, 80, 60},
                    TProgressiveRow{"APixelPastAnEighth", 640, 480, {81, 61}, 160, 120},
                    TProgressiveRow{"AnEighthRoundedUp", 641, 479, {81, 60}, 81, 60},
                    TProgressiveRow{"LessThanAnEighth", 640, 480, {40, 40}, 80, 60}),
    [](const testing::TestParamInfo<TProgressiveRow>& info) { return std::string(info.param.name); });

// A progressive picture whose scans would cost more work than its bytes pay
// for is still kept at 1/8 or less: its DC scans alone are decoded. Kept any
// larger, it is refused before the scan that would pass the limit.
struct TWorkRow {
    const char* name;
    TPictureBound box;
    bool taken;
};

class ProgressiveWorkInItsBox : public testing::TestWithParam<TWorkRow> {};

TEST_P(ProgressiveWorkInItsBox, OnlyTheDcScansAreDecodedAtAnEighth) {
    const std::string file = test::FlatArithmeticJpeg(4000, 4000, true);
    ASSERT_FALSE(file.empty()) << "libjpeg without arithmetic coding";
    const TWorkRow& row = GetParam();
    try {
        const std::unique_ptr<TGraphic> kept = GraphicFromBytes(file, row.box);
        EXPECT_TRUE(row.taken) << "taken";
        EXPECT_EQ(kept->Width(), row.box.MaxWidth);
        EXPECT_EQ(kept->Height(), row.box.MaxHeight);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{row.box.MaxWidth - 1, row.box.MaxHeight - 1}}) {
            const TColor c = kept->PixelAt(x, y);
            EXPECT_NEAR(static_cast<int>(c & 0xFF), 128, 2) << "the flat grey";
        }
    } catch (const EInvalidGraphic& e) {
        EXPECT_FALSE(row.taken) << e.what();
        EXPECT_EQ(e.Fault(), EInvalidGraphic::gfTooMuchWork) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(AtAndPastAnEighth, ProgressiveWorkInItsBox,
                         testing::Values(TWorkRow{"AnEighth", {500, 500}, true}, TWorkRow{"APixelPastAnEighth", {501, 501}, false}),
                         [](const testing::TestParamInfo<TWorkRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel
