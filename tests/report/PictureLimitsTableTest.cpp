// Every bound a picture decoder keeps, at the bound and just past it, on
// every road that reads that kind of picture: the bytes (under a box and
// without one), a stream read piece by piece, TPicture, and each format's
// own reader (a bitmap, an icon, a page file's record, a PNG, a JPEG). A
// file at a bound passes it (and is refused further on for what it lacks,
// which keeps the rows cheap), a file just past it is refused for it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "platform/Streams.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"

namespace vrel {
namespace {

using test::detail::Be32;
using test::detail::Le32;
using test::detail::PngChunk;

// What the portrait DANFE's logo box shows at 600 dpi: four times its
// pixels are under 16 megapixels, so the whole-picture limit is the same
// with and without it.
constexpr TPictureBound kCaixaDoLogo{563, 475};

enum TKind { kBmp, kIco, kPng, kJpeg };

// A bitmap file of width x height, `bits` a pixel (8: a grey palette),
// coded as `compression` says, with `pixels` after its headers.
std::string Bmp(std::uint32_t width, std::uint32_t height, int bits, std::uint32_t compression, const std::string& pixels) {
    const std::string palette = bits == 8 ? std::string(1024, '\0') : std::string();
    const std::uint32_t offset = static_cast<std::uint32_t>(54 + palette.size());
    return "BM" + Le32(offset + static_cast<std::uint32_t>(pixels.size())) + Le32(0) + Le32(offset) + Le32(40) +
           Le32(width) + Le32(height) + std::string{1, 0, static_cast<char>(bits), 0} + Le32(compression) +
           Le32(static_cast<std::uint32_t>(pixels.size())) + Le32(3780) + Le32(3780) + Le32(bits == 8 ? 256 : 0) +
           Le32(0) + palette + pixels;
}

// A grey PNG of width x height (8 bits), its chunks given after the header.
std::string Png(std::uint32_t width, std::uint32_t height, const std::string& chunks) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", Be32(width) + Be32(height) + std::string("\x08\0\0\0\0", 5)) +
           chunks;
}

// A 1 x 1 PNG whose file ends exactly `past` bytes after the most a
// picture of its header can need (PngBytesNeeded): a text chunk fills it.
std::string PngEndingPastItsNeed(std::int64_t past) {
    std::string z(64, '\0');
    uLongf size = static_cast<uLongf>(z.size());
    const std::string raw(2, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    z.resize(size);
    const std::string head = Png(1, 1, "");
    const std::string rest = PngChunk("IDAT", z) + PngChunk("IEND", "");
    const std::uint64_t most = PngBytesNeeded(head, {});
    const std::size_t text = static_cast<std::size_t>(static_cast<std::int64_t>(most) + past) - head.size() - rest.size() - 12;
    return head + PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(text - 8, 'x')) + rest;
}

// An icon naming `count` images, all of them one 1 x 1 bitmap image.
std::string IconOf(std::size_t count) {
    const std::string image = Bmp(1, 2, 32, 0, std::string(8, '\0')).substr(14);  // colour and mask rows
    const std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * count);
    std::string ico = std::string("\0\0\1\0", 4) + std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    for (std::size_t i = 0; i < count; ++i)
        ico += std::string(8, '\0') + Le32(static_cast<std::uint32_t>(image.size())) + Le32(offset);
    return ico + image;
}

constexpr int kTaken = -1;

// A bound that holds on the roads without a box only (a picture a box keeps
// less of is reduced as it comes, whatever its size): taken under a box.
constexpr int kAsWithoutABox = -2;

struct Bound {
    const char* id;
    TKind kind;
    std::function<std::string()> bytes;
    int fault;  // EInvalidGraphic::TFault, or kTaken
    int faultUnderABox = kAsWithoutABox;
};

std::vector<Bound> Bounds() {
    using E = EInvalidGraphic;
    const std::string end("\x00\x01", 2);
    return {
        {"BitmapAtThePixelLimitWithoutItsPixels", kBmp, [] { return Bmp(8192, 8192, 32, 0, ""); }, E::gfIncomplete},
        {"BitmapPastThePixelLimit", kBmp, [] { return Bmp(8193, 8192, 32, 0, ""); }, E::gfTooLarge},
        {"BitmapAtTheSideLimitWithoutItsPixels", kBmp, [] { return Bmp(32768, 1, 32, 0, ""); }, E::gfIncomplete},
        {"BitmapPastTheSideLimit", kBmp, [] { return Bmp(32769, 1, 32, 0, ""); }, E::gfTooLarge},
        {"RunLengthAtTheWholeLimitEndingEarly", kBmp, [] { return Bmp(4096, 4096, 8, 1, std::string(1, '\0')); },
         E::gfIncomplete},
        {"RunLengthPastTheWholeLimit", kBmp, [end] { return Bmp(4097, 4096, 8, 1, end); }, E::gfRunLengthTooLarge},
        {"RunLengthDataAtItsNeed", kBmp,
         [end] { return Bmp(4, 2, 8, 1, test::Repeated(std::string("\x01\x01", 2), RunLengthBytesNeeded(4, 2) / 2 - 1) + end); },
         kTaken},
        {"RunLengthDataPastItsNeed", kBmp,
         [end] { return Bmp(4, 2, 8, 1, test::Repeated(std::string("\x01\x01", 2), RunLengthBytesNeeded(4, 2) / 2) + end); },
         E::gfDamaged},
        {"IconOfTheMostImages", kIco, [] { return IconOf(kMaxIconImages); }, kTaken},
        {"IconOfAnImageMore", kIco, [] { return IconOf(kMaxIconImages + 1); }, E::gfUnsupported},
        {"PngAtThePixelLimitWithoutData", kPng, [] { return Png(8192, 8192, PngChunk("IEND", "")); }, E::gfIncomplete},
        {"PngPastThePixelLimit", kPng, [] { return Png(8193, 8192, PngChunk("IEND", "")); }, E::gfTooLarge},
        {"InterlacedPngAtTheWholeLimitWithoutItsEnd",
         kPng,
         [] {
             const std::string png = test::InterlacedBlackPng(4096, 4096);
             return png.substr(0, png.size() - 12);
         },
         E::gfIncomplete},
        {"InterlacedPngPastTheWholeLimit", kPng, [] { return test::InterlacedBlackPng(4097, 4096); },
         E::gfInterlacedTooLarge, kTaken},
        {"PngEndingAtItsNeed", kPng, [] { return PngEndingPastItsNeed(0); }, kTaken},
        {"PngEndingABytePastItsNeed", kPng, [] { return PngEndingPastItsNeed(1); }, E::gfDamaged},
        {"ProgressiveJpegPastTheWholeLimit", kJpeg, [] { return test::ProgressiveJpegDeclaring(4097, 4096); },
         E::gfProgressiveTooLarge},
    };
}

struct Road {
    const char* name;
    std::function<bool(TKind)> takes;
    std::function<void(const std::string&)> read;
    bool boxed = false;  // under a box's bound
};

std::vector<Road> Roads() {
    const auto any = [](TKind) { return true; };
    const auto only = [](TKind kind) { return [kind](TKind k) { return k == kind; }; };
    return {
        {"GraphicFromBytes under a box", any, [](const std::string& b) { GraphicFromBytes(b, kCaixaDoLogo); }, true},
        {"GraphicFromBytes without a bound", any, [](const std::string& b) { GraphicFromBytes(b); }},
        {"GraphicFromStream under a box", any,
         [](const std::string& b) {
             TStringStream stream(b);
             GraphicFromStream(stream, kCaixaDoLogo, [](std::string_view) {});
         },
         true},
        {"TPicture::LoadFromBytes", any, [](const std::string& b) { TPicture().LoadFromBytes(b); }},
        {"TBitmap::LoadFromStream", only(kBmp),
         [](const std::string& b) {
             TStringStream stream(b);
             TBitmap().LoadFromStream(stream);
         }},
        {"a page file's bitmap record", only(kBmp), [](const std::string& b) { FromMetaGraphic("BMP" + b); }},
        {"TIcon::LoadFromStream", only(kIco),
         [](const std::string& b) {
             TStringStream stream(b);
             TIcon().LoadFromStream(stream);
         }},
        {"a page file's icon record", only(kIco), [](const std::string& b) { FromMetaGraphic("ICO" + b); }},
        {"TPngImage::LoadFromBytes", only(kPng), [](const std::string& b) { TPngImage().LoadFromBytes(b); }},
        {"TJPEGImage::LoadFromBytes", only(kJpeg), [](const std::string& b) { TJPEGImage().LoadFromBytes(b); }},
    };
}

class PictureLimitsTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PictureLimitsTable, HoldsOnEveryRoad) {
    const Bound bound = Bounds()[GetParam()];
    const std::string bytes = bound.bytes();
    for (const Road& road : Roads()) {
        if (!road.takes(bound.kind)) continue;
        SCOPED_TRACE(road.name);
        int fault = kTaken;
        std::string why;
        try {
            road.read(bytes);
        } catch (const EInvalidGraphic& e) {
            fault = e.Fault();
            why = e.what();
        }
        EXPECT_EQ(fault, road.boxed && bound.faultUnderABox != kAsWithoutABox ? bound.faultUnderABox : bound.fault) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(AtAndPastEachBound, PictureLimitsTable, ::testing::Range<std::size_t>(0, Bounds().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return Bounds()[info.param].id; });

}  // namespace
}  // namespace vrel
