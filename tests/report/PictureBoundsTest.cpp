// Every road into a picture is bounded by the box it is kept for, or by
// the work its bytes pay for: a small file that declares a large picture a
// decoder would put together whole (a run-length coded bitmap, a
// progressive JPEG, an interlaced PNG kept without a box) or go over scan
// after scan (an arithmetic-coded JPEG) is refused before that, under a
// box's bound and without one; and a picture copied into a control is
// copied as it is held, never decoded again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "report/RLImage.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"

namespace vrel {
namespace {

// What the portrait DANFE's logo box shows at 600 dpi.
constexpr TPictureBound kCaixaDoLogo{563, 475};

struct HostileFile {
    const char* name;
    std::string bytes;
    EInvalidGraphic::TFault fault;
    // an interlaced PNG is put together whole only without a box: under one
    // it is reduced pass by pass
    bool takenUnderABox = false;
};

std::vector<HostileFile> HostileFiles() {
    return {
        {"interlaced PNG of 4097 x 4096", test::InterlacedBlackPng(4097, 4096), EInvalidGraphic::gfInterlacedTooLarge, true},
        {"run-length coded bitmap of 8000 x 8000", test::EmptyRunLengthBmp(8000, 8000),
         EInvalidGraphic::gfRunLengthTooLarge},
        {"arithmetic-coded progressive JPEG of 3000 x 3000", test::FlatArithmeticJpeg(3000, 3000, true),
         EInvalidGraphic::gfTooMuchWork},
        {"arithmetic-coded sequential JPEG of 4096 x 4096", test::FlatArithmeticJpeg(4096, 4096, false),
         EInvalidGraphic::gfTooMuchWork},
        {"the same, its scan header naming one coefficient",
         test::WithFirstScanEndingAt(test::FlatArithmeticJpeg(4096, 4096, false), 0), EInvalidGraphic::gfTooMuchWork},
    };
}

// The fault a road refuses the bytes with; gfDamaged and a failure when it
// takes them.
EInvalidGraphic::TFault Refusal(const std::function<void()>& road) {
    try {
        road();
    } catch (const EInvalidGraphic& e) {
        return e.Fault();
    }
    ADD_FAILURE() << "the picture was taken";
    return EInvalidGraphic::gfDamaged;
}

TEST(PictureBounds, ASmallFileDeclaringALargePictureIsRefusedOnEveryRoad) {
    for (const HostileFile& f : HostileFiles()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty()) << "libjpeg without arithmetic coding";
        EXPECT_LT(f.bytes.size(), 64u * 1024) << "a small file";
        if (f.takenUnderABox) {
            const std::unique_ptr<TGraphic> kept = GraphicFromBytes(f.bytes, kCaixaDoLogo);
            EXPECT_LE(kept->Width(), kCaixaDoLogo.MaxWidth);
            EXPECT_LE(kept->Height(), kCaixaDoLogo.MaxHeight);
        } else {
            EXPECT_EQ(Refusal([&] { GraphicFromBytes(f.bytes, kCaixaDoLogo); }), f.fault) << "under a box's bound";
        }
        EXPECT_EQ(Refusal([&] { GraphicFromBytes(f.bytes); }), f.fault) << "without a bound";
        TPicture picture;
        EXPECT_EQ(Refusal([&] { picture.LoadFromBytes(f.bytes); }), f.fault) << "through TPicture";
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
    // the refusal carries what the notice says
    try {
        GraphicFromBytes(test::FlatArithmeticJpeg(3000, 3000, true), kCaixaDoLogo);
        ADD_FAILURE() << "taken";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Width(), 3000u);
        EXPECT_EQ(e.Height(), 3000u);
        EXPECT_GE(e.Scans(), 1);
    }
}

// The same forms at a size their box is worth are read: the bounds refuse
// the work a file does not pay for, not the forms.
TEST(PictureBounds, TheSameFormsAtASizeTheirBoxIsWorthAreRead) {
    const struct {
        const char* name;
        std::string bytes;
        int width, height;
    } files[] = {
        {"interlaced PNG", test::InterlacedBlackPng(1200, 900), 1200, 900},
        {"run-length coded bitmap", test::EmptyRunLengthBmp(1200, 900), 1200, 900},
        {"arithmetic-coded progressive JPEG", test::FlatArithmeticJpeg(600, 400, true), 600, 400},
        {"arithmetic-coded sequential JPEG", test::FlatArithmeticJpeg(1000, 800, false), 1000, 800},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::unique_ptr<TGraphic> whole = GraphicFromBytes(f.bytes);
        EXPECT_EQ(whole->Width(), f.width);
        EXPECT_EQ(whole->Height(), f.height);
        const std::unique_ptr<TGraphic> kept = GraphicFromBytes(f.bytes, TPictureBound{100, 100});
        EXPECT_LE(kept->Width(), 100);
        EXPECT_LE(kept->Height(), 100);
    }
}

// A picture read under a bound keeps the file made of its reduced pixels; a
// control given a copy of it keeps that file and those pixels as they are.
// The copy was the picture's file made anew and decoded again, whole and a
// little off.
TEST(PictureBounds, APictureCopiedIntoAControlIsNotDecodedAgain) {
    const auto grain = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>((x * 37 + y * 11) & 0xFF);
        rgb[1] = static_cast<unsigned char>((x * 5 + y * 53) & 0xFF);
        rgb[2] = static_cast<unsigned char>((x * y) & 0xFF);
    };
    const std::unique_ptr<TGraphic> reduced = GraphicFromBytes(test::MakeJpeg({}, 640, 480, grain), {160, 120});
    const auto* source = dynamic_cast<const TJPEGImage*>(reduced.get());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->File(), nullptr);
    TRLImage image;
    image.SetPicture(reduced.get());
    const auto* copy = dynamic_cast<const TJPEGImage*>(image.Picture());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->File(), source->File()) << "no file made of the copy";
    ASSERT_EQ(copy->Width(), source->Width());
    ASSERT_EQ(copy->Height(), source->Height());
    int differ = 0;
    for (int y = 0; y < copy->Height(); ++y)
        for (int x = 0; x < copy->Width(); ++x) differ += copy->PixelAt(x, y) != source->PixelAt(x, y);
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace vrel
