// Picture files from outside (a user's logo or watermark): a header that
// declares more pixels than the limit, or more than the file's data can
// hold, is refused before the pixels are allocated, and a compressed icon
// image reads without touching a mask it does not have.
#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "HostilePictures.h"
#include "JpegFiles.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Picture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VREL_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VREL_TEST_UNDER_ASAN 1
#endif

namespace vrel {
namespace {

std::string CorpusFile(const std::string& name) {
    return test::ReadFile(test::TestDataDir() / "fuzz" / "Pictures" / name);
}

void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// A 40-byte info header of a 32-bit uncompressed picture, no pixels after it.
std::string InfoHeader(std::int32_t width, std::int32_t height) {
    std::string dib;
    Put32(dib, 40);
    Put32(dib, static_cast<std::uint32_t>(width));
    Put32(dib, static_cast<std::uint32_t>(height));
    Put16(dib, 1);
    Put16(dib, 32);
    for (int i = 0; i < 6; ++i) Put32(dib, 0);
    return dib;
}

std::string BmpWithoutPixels(std::int32_t width, std::int32_t height) {
    std::string bmp = "BM";
    Put32(bmp, 54);
    Put32(bmp, 0);
    Put32(bmp, 54);
    return bmp + InfoHeader(width, height);
}

std::string IcoWithoutPixels(std::int32_t width, std::int32_t height) {
    std::string ico;
    Put16(ico, 0);
    Put16(ico, 1);
    Put16(ico, 1);
    ico += std::string(8, '\0');  // size, colours, planes, depth: unused
    Put32(ico, 40);               // image bytes
    Put32(ico, 22);               // image offset
    return ico + InfoHeader(width, 2 * height);
}

// What a child process makes of the bytes with its address space capped at
// its current size plus `room` bytes (128 MiB): 0 refused as a damaged
// picture, 1 loaded, 2 another failure (the allocation refused), 100 + the
// signal that ended it.
int LoadWithCappedMemory(const std::string& bytes, rlim_t room = rlim_t{128} << 20,
                         const std::function<void(const std::string&)>& load = [](const std::string& b) {
                             GraphicFromBytes(b);
                         }) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        const rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        int code = 2;
        try {
            load(bytes);
            code = 1;
        } catch (const EInvalidGraphic&) {
            code = 0;
        } catch (...) {
            code = 2;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(PictureLimits, DeclaredSizesAreRefusedBeforeThePixelsAreAllocated) {
#ifdef VREL_TEST_UNDER_ASAN
    GTEST_SKIP() << "the address space cap does not apply under the address sanitizer";
#else
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        // Over the pixel limit, little or no data behind the header.
        {"BMP 16384 x 16384, no pixels (1 GiB)", CorpusFile("regress-bmp-16384x16384-24bit-nodata-1GiB.bmp")},
        {"BMP 32768 x 32768, no pixels (4 GiB)", CorpusFile("regress-bmp-32768x32768-24bit-nodata-4GiB.bmp")},
        {"BMP RLE8 32768 x 32768 (accepted at 8 GB)", CorpusFile("regress-bmp-32768x32768-rle8-8GiB.bmp")},
        {"BMP RLE8 16225 x 28679", CorpusFile("regress-bmp-rle8-16225x28679-timeout-fuzzer.bmp")},
        {"ICO 32768 x 32768", CorpusFile("regress-ico-32768x32768-4GiB.ico")},
        {"progressive JPEG 16000 x 16000", CorpusFile("regress-jpeg-progressive-16000x16000-1.5GB.jpg")},
        {"progressive JPEG 65500 x 65500", CorpusFile("regress-jpeg-progressive-65500x65500.jpg")},
        {"PNG 100000 x 100000", CorpusFile("regress-png-100000x100000-refused.png")},
        // Within the pixel limit, but without the data the size needs.
        {"PNG 8192 x 8192 RGBA 16 bits, no image data (0.5 GB)", CorpusFile("regress-png-8192x8192-rgba16-noidat-0.5GB.png")},
        {"BMP 8000 x 8000 32 bits, no pixels", BmpWithoutPixels(8000, 8000)},
        {"BMP 8000 x 8000 top-down, no pixels", BmpWithoutPixels(8000, -8000)},
        {"ICO 8000 x 8000 32 bits, no pixels", IcoWithoutPixels(8000, 8000)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        EXPECT_EQ(LoadWithCappedMemory(c.bytes), 0) << c.name;
    }
#endif
}

// A bitmap is decoded into one copy of its pixels, filled once: the 867 x
// 32,768 RLE8 picture of the fuzz corpus (108 MiB of pixels, most of them
// never written by its runs) loads within one and a half times that. Its
// decoding held two copies, each filled, and cost the fuzz run seconds.
TEST(PictureLimits, ABitmapIsDecodedIntoOneCopyOfItsPixels) {
#ifdef VREL_TEST_UNDER_ASAN
    GTEST_SKIP() << "the address space cap does not apply under the address sanitizer";
#else
    const std::string bytes = CorpusFile("regress-bmp-rle8-867x32768-round-trip-timeout.bmp");
    ASSERT_FALSE(bytes.empty());
    const rlim_t pixels = rlim_t{867} * 32768 * sizeof(TColor);
    // read with its run-length limit at the pixel limit: the engine's roads
    // refuse such a bitmap past 16 megapixels (PictureBoundsTest.cpp)
    EXPECT_EQ(LoadWithCappedMemory(bytes, pixels * 3 / 2,
                                   [](const std::string& b) { TBitmap().LoadFromBytes(b, kMaxPicturePixels); }),
              1);
#endif
}

// An uncompressed bitmap file of `bits` bits a pixel (16 and 32 with bit
// fields), its pixels bytes of a fixed sequence, rows from the bottom unless
// topDown; 1 to 8 bits with a palette of as many grey-blue colours.
std::string UncompressedBmp(std::int32_t width, std::int32_t height, int bits, bool topDown = false) {
    const bool fields = bits == 16 || bits == 32;
    const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const std::uint32_t stride = ((static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bits) + 31) / 32) * 4;
    const std::uint32_t offset = 14 + 40 + (fields ? 12 : 0) + 4 * colours;
    std::string bmp = "BM";
    Put32(bmp, offset + stride * static_cast<std::uint32_t>(height));
    Put32(bmp, 0);
    Put32(bmp, offset);
    Put32(bmp, 40);
    Put32(bmp, static_cast<std::uint32_t>(width));
    Put32(bmp, static_cast<std::uint32_t>(topDown ? -height : height));
    Put16(bmp, 1);
    Put16(bmp, static_cast<std::uint16_t>(bits));
    Put32(bmp, fields ? 3 : 0);
    for (int i = 0; i < 5; ++i) Put32(bmp, 0);
    if (bits == 16) for (const std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(bmp, m);
    if (bits == 32) for (const std::uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) Put32(bmp, m);
    for (std::uint32_t i = 0; i < colours; ++i) Put32(bmp, (i * 255 / (colours - 1)) * 0x010101u ^ 0x40u);
    std::uint32_t state = 12345;
    std::string pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
    for (char& c : pixels) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bmp + pixels;
}

// A bitmap larger than its box is reduced as its rows are read: every
// depth and row order of an uncompressed one, and a run-length coded one
// (decoded row by row from the bottom), gives the picture decoded whole and
// then reduced, pixel for pixel.
TEST(PictureLimits, ABitmapReducedAsItIsReadIsThePictureReducedWhole) {
    const TPictureBound box{37, 23};
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"1 bit", UncompressedBmp(211, 97, 1)},     {"4 bits", UncompressedBmp(211, 97, 4)},
        {"8 bits", UncompressedBmp(211, 97, 8)},    {"16 bits, bit fields", UncompressedBmp(211, 97, 16)},
        {"24 bits", UncompressedBmp(211, 97, 24)},  {"32 bits, bit fields", UncompressedBmp(211, 97, 32)},
        {"24 bits, top-down", UncompressedBmp(211, 97, 24, true)},
        {"tall, reduced to its height", UncompressedBmp(30, 400, 24)},
        {"RLE8", test::RunLengthBmp(211, 97, test::VariedRunLengthData(211, 97, false))},
        {"RLE4", test::RunLengthBmp(211, 97, test::VariedRunLengthData(211, 97, true), true)},
        {"RLE8, tall", test::RunLengthBmp(30, 400, test::VariedRunLengthData(30, 400, false))},
        {"RLE8, odd height", test::RunLengthBmp(100, 77, test::VariedRunLengthData(100, 77, false))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap whole;
        whole.LoadFromBytes(c.bytes, kMaxPicturePixels);
        const TPoint kept = BoundedSize(whole.Width(), whole.Height(), box);
        ASSERT_LT(kept.X * kept.Y, whole.Width() * whole.Height());
        const std::unique_ptr<TGraphic> expected = ReducedGraphic(whole, kept.X, kept.Y);
        const std::unique_ptr<TGraphic> read = GraphicFromBytes(c.bytes, box);
        ASSERT_EQ(read->Width(), kept.X);
        ASSERT_EQ(read->Height(), kept.Y);
        int differ = 0;
        for (int y = 0; y < kept.Y; ++y)
            for (int x = 0; x < kept.X; ++x) differ += read->PixelAt(x, y) != expected->PixelAt(x, y);
        EXPECT_EQ(differ, 0);
    }
}

// An uncompressed bitmap of 8000 x 8000 (64 megapixels, 8 MB at one bit a
// pixel) read for a logo's box never holds its 256 MiB of decoded pixels:
// it loads with 64 MiB to spare. It was decoded whole before it was reduced.
TEST(PictureLimits, AnUncompressedBitmapLargerThanItsBoxIsNeverDecodedWhole) {
#ifdef VREL_TEST_UNDER_ASAN
    GTEST_SKIP() << "the address space cap does not apply under the address sanitizer";
#else
    const std::string bytes = UncompressedBmp(8000, 8000, 1);
    const auto logo = [](const std::string& b) {
        const std::unique_ptr<TGraphic> g = GraphicFromBytes(b, TPictureBound{563, 475});
        if (g->Width() != 475 || g->Height() != 475) throw EInvalidGraphic("not reduced to its box");
    };
    EXPECT_EQ(LoadWithCappedMemory(bytes, rlim_t{64} << 20, logo), 1);
#endif
}

TEST(PictureLimits, RefusalsSayWhatIsWrong) {
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {CorpusFile("regress-bmp-32768x32768-rle8-8GiB.bmp"), "32768 x 32768 exceed the picture size limit"},
        {CorpusFile("regress-jpeg-progressive-16000x16000-1.5GB.jpg"), "16000 x 16000 exceed the picture size limit"},
        {CorpusFile("regress-png-8192x8192-rgba16-noidat-0.5GB.png"), "image data too short for 8192 x 8192 pixels"},
        {BmpWithoutPixels(8000, 8000), "pixel data past the end"},
    };
    for (const auto& c : cases) {
        try {
            GraphicFromBytes(c.bytes);
            ADD_FAILURE() << "accepted; expected: " << c.message;
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Every picture is recorded on the pages as a bitmap, which holds 32,768
// pixels a side: a picture with a longer side, within the pixel limit, is
// refused when it is read, as the logo's notice expects, not when a page
// draws it.
TEST(PictureLimits, ASideLongerThanAPageHoldsIsRefusedWhenRead) {
    const auto grey = [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; };
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"JPEG 33000 x 8", test::MakeJpeg({test::JpegKind::Gray}, 33000, 8, grey), "33000 x 8"},
        {"JPEG 8 x 33000", test::MakeJpeg({test::JpegKind::Gray}, 8, 33000, grey), "8 x 33000"},
        {"progressive JPEG 32769 x 16", test::MakeJpeg({test::JpegKind::YCbCr, true}, 32769, 16, grey), "32769 x 16"},
        {"BMP 33000 x 8", BmpWithoutPixels(33000, 8), "bad dimensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        try {
            GraphicFromBytes(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // the longest side a page holds is read
    const std::unique_ptr<TGraphic> longest = GraphicFromBytes(test::MakeJpeg({test::JpegKind::Gray}, 32768, 8, grey));
    EXPECT_EQ(longest->Width(), 32768);
}

TEST(PictureLimits, ACompressedIconImageIsOpaqueEverywhere) {
    // A 4 x 2 icon whose image is run-length coded: bottom row colour 1,
    // top row colour 0. Its mask was never filled and every read of a pixel
    // went through a null pointer.
    const std::unique_ptr<TGraphic> icon = GraphicFromBytes(CorpusFile("regress-ico-rle8-empty-mask-null-read.ico"));
    ASSERT_EQ(icon->Width(), 4);
    ASSERT_EQ(icon->Height(), 2);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(icon->PixelAt(x, 0), static_cast<TColor>(0x0000FF)) << x;
        EXPECT_EQ(icon->PixelAt(x, 1), static_cast<TColor>(0x00FF00)) << x;
    }
}

}  // namespace
}  // namespace vrel
