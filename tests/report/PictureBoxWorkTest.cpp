// A picture's decode does the work its box needs: a progressive JPEG kept at
// 1/8 of its size or less is decoded from its first scans alone (and its
// file still read to its end marker), one kept larger from all its scans; a
// PNG, plain or interlaced, of every colour type and depth, is reduced as
// its rows come to the very pixels its whole decode reduced gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "PngFiles.h"
#include "TempFiles.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"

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

// A PNG of every colour type and depth, plain and interlaced, 37 x 29 (no
// side a multiple of 8, so every pass of an interlaced picture has a last
// block cut short), with fully transparent pixels where the form has them;
// and wide ones whose rows are inflated in several batches.
struct TPngRow {
    const char* name;
    test::PngForm form;
    std::uint32_t width = 37, height = 29;
};

std::uint16_t PngSampleOf(const test::PngForm& form, std::uint32_t x, std::uint32_t y, int channel) {
    const std::uint32_t most = (1u << form.Depth) - 1;
    const bool alpha = (form.ColorType == 4 && channel == 1) || (form.ColorType == 6 && channel == 3);
    if (alpha) return static_cast<std::uint16_t>((x + 2 * y) % 5 == 0 ? 0 : (x * 977 + y * 131) % (most + 1));
    if (form.ColorType == 3) return static_cast<std::uint16_t>((x * 7 + y * 3) % std::min(most + 1, 16u));
    return static_cast<std::uint16_t>((x * 2654435761u + y * 40503u + static_cast<std::uint32_t>(channel) * 977u) % (most + 1));
}

// The palette (16 entries, the first three with their own transparency,
// the first clear) or a grey or colour key, as the form takes.
std::string PngChunksOf(const test::PngForm& form) {
    if (form.ColorType == 3) {
        std::string palette;
        for (int i = 0; i < 16; ++i)
            palette += std::string{static_cast<char>(i * 16), static_cast<char>(255 - i * 9), static_cast<char>(i * i)};
        return test::detail::PngChunk("PLTE", palette) + test::detail::PngChunk("tRNS", std::string("\x00\x80\xFF", 3));
    }
    if (form.ColorType == 0) {
        // the grey of pixel (0, 0) is the transparent one
        const std::uint16_t key = PngSampleOf(form, 0, 0, 0);
        return test::detail::PngChunk("tRNS", std::string{static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)});
    }
    return {};
}

class PngInItsBox : public testing::TestWithParam<TPngRow> {};

TEST_P(PngInItsBox, KeepsThePixelsOfItsWholeDecodeReduced) {
    const test::PngForm form = GetParam().form;
    const std::uint32_t pngWidth = GetParam().width, pngHeight = GetParam().height;
    const std::string file = test::MakePng(
        form, pngWidth, pngHeight, [&](std::uint32_t x, std::uint32_t y, int c) { return PngSampleOf(form, x, y, c); },
        PngChunksOf(form));
    TPngImage whole;
    whole.LoadFromBytes(file);
    ASSERT_EQ(whole.Width(), static_cast<int>(pngWidth));
    ASSERT_EQ(whole.Height(), static_cast<int>(pngHeight));
    // the whole decode: every pixel where the file put it, 16-bit samples by
    // their high byte, fewer bits spread over 0 to 255
    const auto eight = [&](std::uint16_t v) {
        return form.Depth == 16 ? v >> 8 : v * 255 / ((1 << form.Depth) - 1);
    };
    for (std::uint32_t y = 0; y < pngHeight; ++y)
        for (std::uint32_t x = 0; x < pngWidth; ++x) {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            const auto at = [&](int c) { return PngSampleOf(form, x, y, c); };
            int r, g, b, a = 255;
            switch (form.ColorType) {
                case 0: r = g = b = eight(at(0)), a = at(0) == PngSampleOf(form, 0, 0, 0) ? 0 : 255; break;
                case 2: r = eight(at(0)), g = eight(at(1)), b = eight(at(2)); break;
                case 3: r = at(0) * 16, g = 255 - at(0) * 9, b = at(0) * at(0), a = at(0) == 0 ? 0 : at(0) == 1 ? 0x80 : 255; break;
                case 4: r = g = b = eight(at(0)), a = eight(at(1)); break;
                default: r = eight(at(0)), g = eight(at(1)), b = eight(at(2)), a = eight(at(3)); break;
            }
            ASSERT_EQ(whole.Alpha(ix, iy), a) << x << ", " << y;
            ASSERT_EQ(whole.Color(ix, iy), static_cast<TColor>(r | (g << 8) | (b << 16))) << x << ", " << y;
        }
    // at the box that keeps it whole, a pixel past it, and a logo's eighth
    const int w = static_cast<int>(pngWidth), h = static_cast<int>(pngHeight);
    for (const TPictureBound box : {TPictureBound{w, h}, TPictureBound{w - 1, h}, TPictureBound{w, h - 1},
                                    TPictureBound{w / 8, h / 8}, TPictureBound{w, 3, true}}) {
        SCOPED_TRACE(testing::Message() << box.MaxWidth << " x " << box.MaxHeight);
        const std::unique_ptr<TGraphic> kept = GraphicFromBytes(file, box);
        const TPoint size = BoundedSize(whole.Width(), whole.Height(), box);
        ASSERT_EQ(kept->Width(), size.X);
        ASSERT_EQ(kept->Height(), size.Y);
        const std::unique_ptr<TGraphic> reduced =
            size.X == whole.Width() && size.Y == whole.Height() ? nullptr : ReducedGraphic(whole, size.X, size.Y);
        const TGraphic& expected = reduced ? *reduced : whole;
        for (int y = 0; y < size.Y; ++y)
            for (int x = 0; x < size.X; ++x) ASSERT_EQ(kept->PixelAt(x, y), expected.PixelAt(x, y)) << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, PngInItsBox,
    testing::Values(TPngRow{"Grey1", {0, 1}}, TPngRow{"Grey2Interlaced", {0, 2, true}}, TPngRow{"Grey16", {0, 16}},
                    TPngRow{"Grey16Interlaced", {0, 16, true}}, TPngRow{"Rgb8", {2, 8}}, TPngRow{"Rgb8Interlaced", {2, 8, true}},
                    TPngRow{"Rgb16", {2, 16}}, TPngRow{"Rgb16Interlaced", {2, 16, true}}, TPngRow{"Palette4", {3, 4}},
                    TPngRow{"Palette4Interlaced", {3, 4, true}}, TPngRow{"Palette8Interlaced", {3, 8, true}},
                    TPngRow{"GreyAlpha8", {4, 8}}, TPngRow{"GreyAlpha16Interlaced", {4, 16, true}}, TPngRow{"Rgba8", {6, 8}},
                    TPngRow{"Rgba8Interlaced", {6, 8, true}}, TPngRow{"Rgba16", {6, 16}}, TPngRow{"Rgba16Interlaced", {6, 16, true}},
                    TPngRow{"Rgba16WideInBatches", {6, 16}, 2053, 150},
                    TPngRow{"Rgb8WideInterlacedInBatches", {2, 8, true}, 4100, 300}),
    [](const testing::TestParamInfo<TPngRow>& info) { return std::string(info.param.name); });

// The image data cut into chunks of one byte, with empty chunks before,
// between and after them, is the same picture: every chunk is inflated
// where it lies in the file.
TEST(PngInItsBox, ImageDataInManySmallAndEmptyChunksIsTheSamePicture) {
    const test::PngForm form{2, 8, true};
    const auto sample = [&](std::uint32_t x, std::uint32_t y, int c) { return PngSampleOf(form, x, y, c); };
    const std::string file = test::MakePng(form, 37, 29, sample);
    // the file's chunks after the header (33 bytes): its image data gathered
    std::string data;
    std::size_t pos = 33;
    while (file.compare(pos + 4, 4, "IDAT") == 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + pos);
        const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
        data += file.substr(pos + 8, length);
        pos += 12 + length;
    }
    const std::string empty = test::detail::PngChunk("IDAT", "");
    std::string scattered = file.substr(0, 33) + empty + empty;
    for (const char byte : data) scattered += test::detail::PngChunk("IDAT", std::string(1, byte)) + empty;
    scattered += file.substr(pos);
    for (const TPictureBound box : {TPictureBound{}, TPictureBound{9, 7}}) {
        const std::unique_ptr<TGraphic> a = GraphicFromBytes(file, box), b = GraphicFromBytes(scattered, box);
        ASSERT_EQ(a->Width(), b->Width());
        ASSERT_EQ(a->Height(), b->Height());
        EXPECT_EQ(Difference(*a, *b).largest, 0);
    }
}

// A progressive file of more scans than any encoder writes (each scan goes
// over the whole picture: thousands of tiny scans are a cost of their own)
// is refused, naming the count, whether its scans are decoded or, kept at
// 1/8, only walked past: the last scan of a 64 x 64 grey file repeated.
struct TScansRow {
    const char* name;
    int scans;
    TPictureBound box;
};

class ProgressiveScans : public testing::TestWithParam<TScansRow> {};

TEST_P(ProgressiveScans, AreRefusedPastFiveHundred) {
    const TScansRow& row = GetParam();
    const std::string file = test::MakeJpeg({test::JpegKind::Gray, true}, 64, 64, Grain);
    const std::size_t last = file.rfind("\xFF\xDA"), end = file.rfind("\xFF\xD9");
    int scans = 0;
    for (std::size_t at = file.find("\xFF\xDA"); at != std::string::npos; at = file.find("\xFF\xDA", at + 2)) ++scans;
    ASSERT_LT(scans, row.scans);
    const std::string many = file.substr(0, end) + test::Repeated(file.substr(last, end - last), static_cast<std::size_t>(row.scans - scans)) +
                             file.substr(end);
    try {
        const std::unique_ptr<TGraphic> kept = GraphicFromBytes(many, row.box);
        EXPECT_LE(row.scans, 500) << "taken";
    } catch (const EInvalidGraphic& e) {
        EXPECT_GT(row.scans, 500) << e.what();
        EXPECT_EQ(e.Fault(), EInvalidGraphic::gfUnsupported);
        EXPECT_NE(std::string(e.what()).find("more than 500 scans"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(AtAndPastTheCount, ProgressiveScans,
                         testing::Values(TScansRow{"FiveHundredDecoded", 500, {}}, TScansRow{"OneMoreDecoded", 501, {}},
                                         TScansRow{"FiveHundredAtAnEighth", 500, {8, 8}},
                                         TScansRow{"OneMoreAtAnEighth", 501, {8, 8}}),
                         [](const testing::TestParamInfo<TScansRow>& info) { return std::string(info.param.name); });

// libjpeg's own progression of a picture of every kind, grey, colour and
// CMYK, is within the work a progressive picture is allowed at the most
// pixels any box admits, its file paying for them: the visits its scans
// make (each scan's blocks times the coefficients of its band, as the
// decoder counts them), read from the scan headers of a small file it
// wrote, a pixel.
class LibjpegProgressionWork : public testing::TestWithParam<test::JpegKind> {};

TEST_P(LibjpegProgressionWork, IsWithinTheLimitAtTheWholePictureLimit) {
    constexpr int kSide = 64;  // a whole number of blocks of every component
    const std::string file = test::MakeJpeg({GetParam(), true}, kSide, kSide, Grain);
    const auto* p = reinterpret_cast<const unsigned char*>(file.data());
    std::vector<std::pair<int, int>> sampling;  // h, v of each component, by id order
    std::vector<int> ids;
    std::uint64_t visits = 0;
    int scans = 0;
    for (std::size_t at = 2; at + 4 <= file.size();) {
        if (p[at] != 0xFF || p[at + 1] == 0xFF || p[at + 1] == 0x00 || (p[at + 1] >= 0xD0 && p[at + 1] <= 0xD7)) {
            ++at;  // entropy-coded data, stuffed bytes and restart markers
            continue;
        }
        const int marker = p[at + 1];
        if (marker == 0xD9) break;
        const std::size_t length = (std::size_t{p[at + 2]} << 8) | p[at + 3];
        const unsigned char* seg = p + at + 4;
        if (marker == 0xC2) {
            for (int c = 0; c < seg[5]; ++c) {
                ids.push_back(seg[6 + 3 * c]);
                sampling.emplace_back(seg[7 + 3 * c] >> 4, seg[7 + 3 * c] & 15);
            }
        } else if (marker == 0xDA) {
            ++scans;
            int hMax = 1, vMax = 1;
            for (const auto& [h, v] : sampling) hMax = std::max(hMax, h), vMax = std::max(vMax, v);
            const int count = seg[0];
            const int ss = seg[1 + 2 * count], se = seg[2 + 2 * count];
            for (int c = 0; c < count; ++c) {
                const auto index = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), seg[1 + 2 * c]) - ids.begin());
                ASSERT_LT(index, sampling.size());
                const std::uint64_t w = (kSide * sampling[index].first / hMax + 7) / 8, h = (kSide * sampling[index].second / vMax + 7) / 8;
                visits += w * h * static_cast<std::uint64_t>(se - ss + 1);
            }
        }
        at += 2 + length;
    }
    ASSERT_GT(scans, 1) << "progressive";
    const int components = test::JpegComponentsOf(GetParam());
    // at the whole-picture limit of the largest box a DANFE gives a picture,
    // with a file large enough to pay for every pixel
    const TPictureBound watermark{2207, 1532};
    const std::uint64_t pixels = WholePictureLimit(watermark);
    const std::uint64_t needed = visits * pixels / (kSide * kSide);
    EXPECT_LE(needed, JpegWorkLimit(watermark, pixels, components))
        << scans << " scans, " << static_cast<double>(visits) / (kSide * kSide) << " visits a pixel";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LibjpegProgressionWork,
                         testing::Values(test::JpegKind::Gray, test::JpegKind::YCbCr, test::JpegKind::Cmyk),
                         [](const testing::TestParamInfo<test::JpegKind>& info) {
                             return std::string(info.param == test::JpegKind::Gray    ? "Grey"
                                                : info.param == test::JpegKind::YCbCr ? "Colour"
                                                                                      : "Cmyk");
                         });

}  // namespace
}  // namespace vrel
