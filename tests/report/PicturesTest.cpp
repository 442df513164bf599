// Bitmaps and icons written by PIL decode to PIL's pixels; RLE bitmaps made
// by hand; damaged data is refused.
#include <gtest/gtest.h>

#include <sstream>

#include "ReportTestSupport.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"

namespace vrel {
namespace {

// TColor keeps red in its lowest byte, so printing the bytes from low to high gives the script's
// rrggbb order: 0x123456 becomes "563412". Six digits and the closing null need 7 of the 8 bytes.
std::string Hex6(TColor c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}


TEST(Pictures, BitmapsAndIconsFromPilDecodeToItsPixels) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    test::TempDir dir;
    const auto run =
        test::RunCommand("/usr/bin/python3 " + test::ReportScript("pictures.py") + " make " + dir.path().string());
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream lines(run.output);
    std::string line;
    int files = 0;
    while (std::getline(lines, line)) {
        const auto parts = test::SplitWords(line);
        // The words are name, width, height and pixels. The pixel colours are joined by commas, so
        // they count as one word and are split apart next.
        ASSERT_EQ(parts.size(), 4u) << line;
        const auto pixels = test::SplitWords(parts[3], ',');
        std::unique_ptr<TGraphic> graphic;
        if (EndsStr(".ico", parts[0])) graphic = std::make_unique<TIcon>();
        else graphic = std::make_unique<TBitmap>();
        TStringStream s(LoadFileBytes((dir / parts[0]).string()));
        graphic->LoadFromStream(s);
        // The size has to stop the test when it is wrong, because the loops below index the
        // script's pixel list by the decoded width and height.
        ASSERT_EQ(graphic->Width(), std::stoi(parts[1])) << parts[0];
        ASSERT_EQ(graphic->Height(), std::stoi(parts[2])) << parts[0];
        // Wrong pixels are counted and checked once per file, so a bad decoder gives one failure
        // for an image and not one for each pixel.
        int bad = 0;
        for (int y = 0; y < graphic->Height(); ++y)
            for (int x = 0; x < graphic->Width(); ++x)
                if (Hex6(graphic->PixelAt(x, y)) != pixels[static_cast<std::size_t>(y * graphic->Width() + x)]) ++bad;
        EXPECT_EQ(bad, 0) << parts[0];
        ++files;
    }
    // Without this count the test would pass when the script prints nothing, since the loop body
    // would never run.
    EXPECT_EQ(files, 7);
}

// Builds a bitmap file around data, which is copied in unchecked so that damaged runs can be
// passed too. Compression 1 gets 8 bits per pixel and any other value gets 4. Both carry a palette
// of 16 entries.
std::string Bmp8Rle(const std::string& data, int w, int h, int compression) {
    // The pixel data starts after the headers and the palette, at 14 + 40 + 64 = 118. With 14
    // bytes of run data the file size is 132.
    std::string out = "BM" + test::LE32(14 + 40 + 16 * 4 + static_cast<int>(data.size())) + test::LE32(0) +
                      test::LE32(14 + 40 + 16 * 4);
    // The length 2 is given because these literals contain a null byte. Built from the pointer
    // alone, the string would stop before it and every later header field would move.
    out += test::LE32(40) + test::LE32(w) + test::LE32(h) + std::string("\x01\x00", 2) +
           std::string(compression == 1 ? "\x08\x00" : "\x04\x00", 2) + test::LE32(compression) +
           test::LE32(static_cast<int>(data.size())) + test::LE32(0) + test::LE32(0) + test::LE32(16) + test::LE32(0);
    // A palette entry is stored as blue, green, red and a spare byte, so entry 5 is 80, 5, 0, 0.
    // This must agree with pal in the test below.
    for (int i = 0; i < 16; ++i) out += std::string{static_cast<char>(i * 16), static_cast<char>(i), '\0', '\0'};
    return out + data;
}

TEST(Pictures, RunLengthBitmapsAndTheirDamage) {
    // Palette entry i is blue i*16, green i, red 0.
    auto pal = [](int i) { return static_cast<TColor>((i << 8) | ((i * 16) << 16)); };
    // RLE8, bottom-up, 6 x 2: file row 0 = run of 3 x index 2 and the literal
    // 1, 5, 6 (padded to a word); file row 1 = run of 6 x index 3.
    const std::string rle8 = std::string("\x03\x02\x00\x03\x01\x05\x06\x00\x00\x00\x06\x03\x00\x01", 14);
    TBitmap bmp;
    TStringStream s(Bmp8Rle(rle8, 6, 2, 1));
    bmp.LoadFromStream(s);
    // The first row in the file is the bottom one, so it is found at y = 1: the run fills x 0 to 2
    // and the literals fill x 3 to 5.
    EXPECT_EQ(bmp.Pixel(0, 1), pal(2));
    EXPECT_EQ(bmp.Pixel(2, 1), pal(2));
    EXPECT_EQ(bmp.Pixel(3, 1), pal(1));
    EXPECT_EQ(bmp.Pixel(4, 1), pal(5));
    EXPECT_EQ(bmp.Pixel(5, 1), pal(6));
    EXPECT_EQ(bmp.Pixel(5, 0), pal(3));
    // RLE4: run of 4 alternating 1 and 2.
    const std::string rle4 = std::string("\x04\x12\x00\x01", 4);
    TBitmap four;
    // Compression 2 selects 4 bits per pixel. The value 0x12 then holds two palette indexes, high
    // half first, and the count 4 is in pixels: 1, 2, 1, 2.
    TStringStream s4(Bmp8Rle(rle4, 4, 1, 2));
    four.LoadFromStream(s4);
    EXPECT_EQ(four.Pixel(0, 0), pal(1));
    EXPECT_EQ(four.Pixel(1, 0), pal(2));
    EXPECT_EQ(four.Pixel(2, 0), pal(1));
    // A run that stops short and a literal past the end are refused.
    for (const std::string& damaged : {std::string("\x03", 1), std::string("\x00\x09\x01", 3)}) {
        TBitmap b;
        TStringStream d(Bmp8Rle(damaged, 5, 2, 1));
        EXPECT_THROW(b.LoadFromStream(d), EInvalidGraphic);
    }
}

TEST(Pictures, APictureFileIsReadByItsSignature) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    test::TempDir dir;
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::ReportScript("pictures.py") + " make " + dir.path().string()).exitCode, 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::ReportScript("pictures.py") + " jpeg " + dir.path().string()).exitCode, 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/python3 " + test::ReportScript("png_fixtures.py") + " " + dir.path().string()).exitCode, 0);
    // One file for each graphic class, with the class name that loading must produce.
    const struct {
        const char* file;
        const char* kind;
    } cases[] = {{"rgb24.bmp", "TBitmap"}, {"icon.ico", "TIcon"}, {"baseline.jpg", "TJPEGImage"}, {"pil_rgb.png", "TPngImage"}};
    for (const auto& c : cases) {
        // A misleading extension does not matter.
        const std::string renamed = (dir / (std::string(c.file) + ".logo")).string();
        // The copy is called, for example, rgb24.bmp.logo, so its last extension names no picture
        // format and the content has to decide.
        test::WriteFile(renamed, LoadFileBytes((dir / c.file).string()));
        TPicture picture;
        picture.LoadFromFile(renamed);
        // This stops the test on null because the next line calls through the pointer.
        ASSERT_NE(picture.Graphic(), nullptr) << c.file;
        EXPECT_STREQ(picture.Graphic()->ClassName(), c.kind);
        EXPECT_GT(picture.Width(), 0);
    }
    // A good file is loaded first, so that the refused bytes have a graphic they could wrongly
    // replace.
    TPicture picture;
    picture.LoadFromFile((dir / "rgb24.bmp").string());
    EXPECT_THROW(picture.LoadFromBytes("GIF89a..."), EInvalidGraphic);
    EXPECT_NE(picture.Graphic(), nullptr) << "a refused file leaves the picture as it was";
}

TEST(Pictures, BitmapFilesRoundTripAndDamageIsRefused) {
    TBitmap bmp(3, 2);
    bmp.SetPixel(0, 0, 0x123456);
    bmp.SetPixel(2, 1, 0xABCDEF);
    TStringStream out;
    bmp.SaveToStream(out);
    const std::string file = out.DataString();
    // Headers of 54 bytes and 24 bytes of pixels make 78. A row of three pixels takes 12 bytes at
    // 32 bits, and also at 24 bits once padded to a multiple of four.
    EXPECT_EQ(file.size(), 54u + 3 * 2 * 4);
    TBitmap back;
    TStringStream in(file);
    back.LoadFromStream(in);
    EXPECT_EQ(back.Pixel(0, 0), 0x123456);
    EXPECT_EQ(back.Pixel(2, 1), 0xABCDEF);
    // The fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 gen(7);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = file;
        // Odd rounds cut the file to between 0 and 77 bytes. Even rounds flip one bit within the
        // 54 header bytes. A flip may hit a field that does not matter, so loading may succeed,
        // but an exception of another type fails the test.
        if (round % 2) bytes.resize(gen() % bytes.size());
        else bytes[gen() % 54] ^= static_cast<char>(1 << (gen() % 8));
        TBitmap b;
        TStringStream d(bytes);
        try {
            b.LoadFromStream(d);
        } catch (const EInvalidGraphic&) {
            ++refused;
        }
    }
    // Half of the 300 rounds are cuts, so the cuts alone can pass this bound.
    EXPECT_GT(refused, 100);
}

TEST(Pictures, JpegFilesFromPilDecodeWithinTwoLevels) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    test::TempDir dir;
    const auto run = test::RunCommand("/usr/bin/python3 " + test::ReportScript("pictures.py") + " jpeg " + dir.path().string());
    ASSERT_EQ(run.exitCode, 0);
    std::istringstream lines(run.output);
    std::string line;
    int files = 0;
    std::string baseline;
    while (std::getline(lines, line)) {
        const auto parts = test::SplitWords(line);
        ASSERT_EQ(parts.size(), 4u);
        const auto pixels = test::SplitWords(parts[3], ',');
        TJPEGImage jpeg;
        const std::string bytes = LoadFileBytes((dir / parts[0]).string());
        // Kept for the truncation rounds at the end, which take a remainder by its size and so
        // need it to be filled.
        if (parts[0] == "baseline.jpg") baseline = bytes;
        jpeg.LoadFromBytes(bytes);
        ASSERT_EQ(jpeg.Width(), std::stoi(parts[1])) << parts[0];
        int worst = 0;
        for (int y = 0; y < jpeg.Height(); ++y)
            for (int x = 0; x < jpeg.Width(); ++x) {
                const TColor c = jpeg.PixelAt(x, y);
                // The script's number has red on top and TColor has red at the bottom. The shift
                // 16 - 8 * k therefore pairs channel 0 with bits 16 to 23, channel 1 with bits 8
                // to 15 and channel 2 with bits 0 to 7.
                const unsigned long want = std::stoul(pixels[static_cast<std::size_t>(y * jpeg.Width() + x)], nullptr, 16);
                const int channels[3] = {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                         static_cast<int>((c >> 16) & 0xFF)};
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(channels[k] - static_cast<int>((want >> (16 - 8 * k)) & 0xFF)));
            }
        EXPECT_LE(worst, 2) << parts[0];
        ++files;
    }
    EXPECT_EQ(files, 4);
    // Our encoding at quality 90 reads back close to the bitmap it came from.
    TBitmap bmp(32, 16);
    // A smooth gradient suits a lossy format: red grows by 8 per column up to 248, green by 16 per
    // row up to 240, and blue stays at 128.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) bmp.SetPixel(x, y, (x * 8) | ((y * 16) << 8) | (128 << 16));
    TJPEGImage mine;
    mine.Assign(bmp);
    EXPECT_EQ(mine.Width(), 32);
    // Column 20 was given red 20 * 8 = 160, and the encoding may move it by up to 12.
    EXPECT_LE(std::abs(static_cast<int>(mine.PixelAt(20, 8) & 0xFF) - 160), 12);
    // Damaged JPEG data is refused.
    std::mt19937 gen(5);
    int refused = 0;
    for (int round = 0; round < 100; ++round) {
        std::string bytes = baseline;
        bytes.resize(gen() % bytes.size());
        TJPEGImage damaged;
        try {
            damaged.LoadFromBytes(bytes);
        } catch (const EInvalidGraphic&) {
            ++refused;
        }
    }
    // A decoder may still produce a picture from a file that lost only its tail, so one refusal is
    // enough here.
    EXPECT_GT(refused, 0);
}

TEST(Pictures, PngOfEveryColourTypeAndDepthDecodesToPilsPixels) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    test::TempDir dir;
    int files = 0;
    std::vector<std::string> all;
    for (const test::PngFixture& file : test::PngFixtures(dir.path().string())) {
        const std::vector<std::string>& pixels = file.Pixels;
        TPngImage png;
        const std::string bytes = LoadFileBytes((dir / file.Name).string());
        all.push_back(bytes);
        png.LoadFromBytes(bytes);
        ASSERT_EQ(png.Width(), file.Width) << file.Name;
        ASSERT_EQ(png.Height(), file.Height) << file.Name;
        int bad = 0;
        for (int y = 0; y < png.Height(); ++y)
            for (int x = 0; x < png.Width(); ++x) {
                char buf[12];
                // Eight digits, rrggbbaa, with alpha last, so that the substring from position 6
                // is the alpha alone.
                std::snprintf(buf, sizeof buf, "%s%02x", Hex6(png.Color(x, y)).c_str(), png.Alpha(x, y));
                const std::string& want = pixels[static_cast<std::size_t>(y * png.Width() + x)];
                // Fully transparent pixels: only the alpha has to agree.
                const bool same = want.substr(6) == "00" ? std::string(buf).substr(6) == "00" : want == buf;
                // The counter rises for every wrong pixel, but only the first three of a file are
                // written out.
                if (!same && ++bad < 4) ADD_FAILURE() << file.Name << " (" << x << "," << y << "): " << buf << " != " << want;
            }
        EXPECT_EQ(bad, 0) << file.Name;
        ++files;
    }
    EXPECT_EQ(files, 40);
    // Truncations and bit flips are refused (CRCs, lengths, sizes), never a crash.
    std::mt19937 gen(99);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        // The files are taken in turn. With 40 of them, each gets 10 rounds, and because 40 is
        // even a file at an even position is only flipped and one at an odd position is only cut.
        std::string bytes = all[static_cast<std::size_t>(round) % all.size()];
        if (round % 2) bytes.resize(gen() % bytes.size());
        else bytes[gen() % bytes.size()] ^= static_cast<char>(1 << (gen() % 8));
        TPngImage png;
        try {
            png.LoadFromBytes(bytes);
        } catch (const EInvalidGraphic&) {
            ++refused;
        }
    }
    // At most 19 of the 400 damaged files may still load.
    EXPECT_GT(refused, 380) << "CRCs catch nearly every flip";
}

}  // namespace
}  // namespace vrel
