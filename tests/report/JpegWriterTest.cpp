// JPEG files written row by row: a whole picture reads back at its size and
// near its colours; a writer given too few rows, or no picture, raises
// EInvalidGraphic instead of handing out a broken file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "report/graphics/JpegImage.h"
#include "report/graphics/JpegWriter.h"

namespace vrel {
namespace {

TEST(JpegWriter, RowsGivenMakeAFileOfThePictureOrRaise) {
    const struct {
        const char* name;
        int width, height, rows;
        bool made;
    } cases[] = {
        {"every row", 37, 23, 23, true},
        {"one pixel", 1, 1, 1, true},
        {"a row missing", 37, 23, 22, false},
        {"no rows", 37, 23, 0, false},
        {"no picture", 0, 0, 0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // soft shading, which quality 90 keeps within a few levels
        std::vector<std::uint8_t> row(static_cast<std::size_t>(std::max(k.width, 0)) * 3);
        TJpegWriter writer(k.width, k.height, 90);
        for (int y = 0; y < k.rows; ++y) {
            for (int x = 0; x < k.width; ++x) {
                row[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(40 + 4 * x);
                row[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(200 - 5 * y);
                row[3 * static_cast<std::size_t>(x) + 2] = 90;
            }
            EXPECT_TRUE(writer.AddRow(row.data()));
        }
        if (!k.made) {
            EXPECT_THROW(writer.Finish(), EInvalidGraphic);
            continue;
        }
        EXPECT_FALSE(writer.AddRow(row.data())) << "a row past the last";
        const std::shared_ptr<const TJpegFile> file = writer.Finish();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->Width, k.width);
        EXPECT_EQ(file->Height, k.height);
        EXPECT_EQ(file->Coding.Components, 3);
        TJPEGImage read;
        read.LoadFromBytes(file->Bytes);
        ASSERT_EQ(read.Width(), k.width);
        ASSERT_EQ(read.Height(), k.height);
        int far = 0;
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x) {
                const TColor c = read.PixelAt(x, y);
                far += std::abs((c & 0xFF) - (40 + 4 * x)) > 6 || std::abs(((c >> 8) & 0xFF) - (200 - 5 * y)) > 6 ||
                       std::abs(((c >> 16) & 0xFF) - 90) > 6;
            }
        EXPECT_EQ(far, 0);
    }
}

// A writer left before its last row (the decoding of the picture it is
// made of failed) or whose Finish raised frees its file once, however far
// the file grew: a camera's picture that ends early is refused, not a
// crash.
TEST(JpegWriter, AWriterLeftPartwayFreesItsFileOnce) {
    constexpr int kWidth = 1600, kHeight = 1200;
    std::vector<std::uint8_t> row(kWidth * 3);
    for (const int rows : {0, 8, 300, kHeight - 1}) {
        for (const bool finish : {false, true}) {
            SCOPED_TRACE(std::to_string(rows) + (finish ? " rows, finished" : " rows, left"));
            TJpegWriter writer(kWidth, kHeight, 90);
            unsigned grain = 12345;
            for (int y = 0; y < rows; ++y) {
                // grain, which takes many bytes a row: the file grows
                for (std::uint8_t& sample : row) sample = static_cast<std::uint8_t>((grain = grain * 1103515245u + 12345u) >> 16);
                ASSERT_TRUE(writer.AddRow(row.data()));
            }
            if (finish) {
                EXPECT_THROW(writer.Finish(), EInvalidGraphic);
            }
        }
    }
}

}  // namespace
}  // namespace vrel
