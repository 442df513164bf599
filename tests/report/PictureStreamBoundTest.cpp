// A picture read from a stream has no box to be kept for: a form that is
// put together whole before anything of it can be used (a run-length coded
// bitmap, an interlaced PNG, a progressive JPEG) is read up to 16
// megapixels (2^24: 4096 x 4096) and refused one row of pixels past that,
// however few bytes declare it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "platform/Streams.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"

namespace vrel {
namespace {

std::string FlatProgressiveJpeg(int width, int height) {
    return test::MakeJpeg({test::JpegKind::Gray, true, false}, width, height,
                          [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; });
}

struct StreamRoad {
    const char* name;
    std::function<std::string(int width, int height)> file;
    std::function<std::unique_ptr<TGraphic>()> graphic;  // what LoadFromStream is called on
    EInvalidGraphic::TFault fault;                       // the refusal past the bound
};

class PictureStreamBound : public testing::TestWithParam<StreamRoad> {};

// The graphic after LoadFromStream of the bytes (from a stream positioned
// past a few bytes that are not the picture's), or the fault it was
// refused with.
struct Outcome {
    std::unique_ptr<TGraphic> graphic;
    EInvalidGraphic::TFault fault = EInvalidGraphic::gfDamaged;
};

Outcome LoadFromStream(const StreamRoad& road, const std::string& bytes) {
    TStringStream stream("pre" + bytes);
    stream.SetPosition(3);
    Outcome outcome{road.graphic()};
    try {
        outcome.graphic->LoadFromStream(stream);
    } catch (const EInvalidGraphic& e) {
        outcome.graphic.reset();
        outcome.fault = e.Fault();
    }
    return outcome;
}

TEST_P(PictureStreamBound, ReadAtSixteenMegapixelsAndRefusedPastThem) {
    const StreamRoad& road = GetParam();
    const Outcome at = LoadFromStream(road, road.file(4096, 4096));
    ASSERT_NE(at.graphic, nullptr) << "4096 x 4096 refused with fault " << static_cast<int>(at.fault);
    EXPECT_EQ(at.graphic->Width(), 4096);
    EXPECT_EQ(at.graphic->Height(), 4096);

    const std::string past = road.file(4096, 4097);
    EXPECT_LT(past.size(), 1u << 20) << "a small file";
    const Outcome refused = LoadFromStream(road, past);
    EXPECT_EQ(refused.graphic, nullptr) << "4096 x 4097 read from a stream";
    EXPECT_EQ(static_cast<int>(refused.fault), static_cast<int>(road.fault));

    // The stream reader that picks the form by its first bytes holds the
    // same bound when it is given none.
    TStringStream stream(past);
    try {
        GraphicFromStream(stream, TPictureBound{});
        ADD_FAILURE() << "4096 x 4097 read by GraphicFromStream";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(static_cast<int>(e.Fault()), static_cast<int>(road.fault));
    }
}

INSTANTIATE_TEST_SUITE_P(
    WholeForms, PictureStreamBound,
    testing::Values(
        StreamRoad{"RunLengthBitmap", [](int w, int h) { return test::EmptyRunLengthBmp(w, h); },
                   [] { return std::make_unique<TBitmap>(); }, EInvalidGraphic::gfRunLengthTooLarge},
        StreamRoad{"InterlacedPng", [](int w, int h) { return test::InterlacedBlackPng(w, h); },
                   [] { return std::make_unique<TPngImage>(); }, EInvalidGraphic::gfInterlacedTooLarge},
        StreamRoad{"ProgressiveJpeg", FlatProgressiveJpeg, [] { return std::make_unique<TJPEGImage>(); },
                   EInvalidGraphic::gfProgressiveTooLarge}),
    [](const testing::TestParamInfo<StreamRoad>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel
