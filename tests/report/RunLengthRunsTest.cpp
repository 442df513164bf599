// Run-length coded bitmaps (RLE8, RLE4) whose runs, absolute runs or
// deltas go on past the end of a row: the pixels past it are dropped, the
// column never leaves the row, and data that goes on past what its picture
// can need is refused, on every road a picture file takes (the bytes, a
// file, a stream read piece by piece, TPicture, a bitmap, an icon's image, a
// page file's picture record).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HostilePictures.h"
#include "TempFiles.h"
#include "platform/Streams.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Picture.h"

namespace vrel {
namespace {

using test::Repeated;
using test::RunLengthBmp;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

const std::string kEndOfLine = Bytes({0, 0});
const std::string kEnd = Bytes({0, 1});

// Runs that carry the column past 2^31 pixels: 8,421,505 runs of 255
// pixels (about 17 MB), or as many deltas of 255 columns (about 34 MB),
// before the picture's own two rows.
constexpr std::size_t kPast2To31 = 8421505;

struct LongRuns {
    const char* name;
    std::string bytes;
};

const std::vector<LongRuns>& HostileFiles() {
    static const std::vector<LongRuns> files = [] {
        const std::string rows = kEndOfLine + Bytes({16, 2}) + kEnd;
        return std::vector<LongRuns>{
            {"RLE8 runs past the row", RunLengthBmp(16, 2, Repeated(Bytes({255, 1}), kPast2To31) + rows)},
            {"RLE4 runs past the row", RunLengthBmp(16, 2, Repeated(Bytes({255, 0x12}), kPast2To31) + rows, true)},
            {"deltas past the row", RunLengthBmp(16, 2, Repeated(Bytes({0, 2, 255, 0}), kPast2To31) + rows)},
        };
    }();
    return files;
}

struct Road {
    const char* id;  // the test's name
    const char* name;
    std::function<void(const std::string&)> read;
};

void ReadFromFile(const std::string& bytes, const std::function<void(const std::string&)>& read) {
    test::TempDir dir;
    const std::string path = (dir / "logo.bmp").string();
    test::WriteFile(path, bytes);
    read(path);
}

std::vector<Road> Roads() {
    return {
        {"BytesUnderABox", "GraphicFromBytes under a box", [](const std::string& b) { GraphicFromBytes(b, TPictureBound{563, 475}); }},
        {"BytesWithoutABound", "GraphicFromBytes without a bound", [](const std::string& b) { GraphicFromBytes(b); }},
        {"WatchedFile", "GraphicFromFile, read piece by piece and watched (the logo cache's road)",
         [](const std::string& b) {
             ReadFromFile(b, [](const std::string& path) {
                 std::uint64_t seen = 0;
                 GraphicFromFile(path, TPictureBound{563, 475}, [&](std::string_view piece) { seen += piece.size(); });
             });
         }},
        {"OneOffFile", "GraphicFromFile without a watcher (a one-off file)",
         [](const std::string& b) {
             ReadFromFile(b, [](const std::string& path) { GraphicFromFile(path, TPictureBound{2207, 1532}); });
         }},
        {"PictureBytes", "TPicture::LoadFromBytes", [](const std::string& b) { TPicture().LoadFromBytes(b); }},
        {"PictureFile", "TPicture::LoadFromFile",
         [](const std::string& b) { ReadFromFile(b, [](const std::string& path) { TPicture().LoadFromFile(path); }); }},
        {"BitmapStream", "TBitmap::LoadFromStream",
         [](const std::string& b) {
             TStringStream stream(b);
             TBitmap().LoadFromStream(stream);
         }},
        {"IconImage", "an icon's image",
         [](const std::string& b) {
             TStringStream stream(test::IconOfBmp(b));
             TIcon().LoadFromStream(stream);
         }},
        {"PageFileBitmapRecord", "a page file's bitmap record", [](const std::string& b) { FromMetaGraphic("BMP" + b); }},
        {"PageFileIconRecord", "a page file's icon record", [](const std::string& b) { FromMetaGraphic("ICO" + test::IconOfBmp(b)); }},
    };
}

class RunLengthRoads : public ::testing::TestWithParam<std::size_t> {};

// Before the column was kept within its row, these runs took it past 2^31,
// where it turned negative and the next pixel was written gigabytes before
// the bitmap.
TEST_P(RunLengthRoads, RunsThatGoOnPastTheRowAreRefusedWithoutWritingOutsideThePicture) {
    const Road road = Roads()[GetParam()];
    SCOPED_TRACE(road.name);
    for (const LongRuns& f : HostileFiles()) {
        SCOPED_TRACE(f.name);
        try {
            road.read(f.bytes);
            ADD_FAILURE() << "taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Fault(), EInvalidGraphic::gfDamaged) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, RunLengthRoads, ::testing::Range<std::size_t>(0, Roads().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return Roads()[info.param].id; });

// Pixels a run would put past the row's end are dropped; the next row
// starts at its own first column.
TEST(RunLengthRuns, PixelsPastTheRowAreDroppedAndTheNextRowIsWhole) {
    const struct {
        const char* name;
        std::string data;
        bool rle4;
        const char* rows;  // the picture's rows from the top, one grey index a letter ('a' = 0)
    } cases[] = {
        {"RLE8 run of 6 in a row of 4", Bytes({6, 3}) + kEndOfLine + Bytes({4, 1}) + kEnd, false, "bbbb" "dddd"},
        {"RLE4 run of 7 in a row of 4", Bytes({7, 0x23}) + kEndOfLine + Bytes({4, 0x11}) + kEnd, true, "bbbb" "cdcd"},
        {"RLE8 absolute run of 5 in a row of 4", Bytes({0, 5, 1, 2, 3, 4, 5, 0}) + kEndOfLine + Bytes({4, 6}) + kEnd,
         false, "gggg" "bcde"},
        {"RLE4 absolute run of 6 in a row of 4", Bytes({0, 6, 0x12, 0x34, 0x56, 0}) + kEndOfLine + Bytes({4, 0x77}) + kEnd,
         true, "hhhh" "bcde"},
        {"a delta past the row, then a run that draws nothing",
         Bytes({2, 3, 0, 2, 200, 0, 3, 5}) + kEndOfLine + Bytes({4, 1}) + kEnd, false, "bbbb" "ddaa"},
        {"a delta past the row and down", Bytes({1, 3, 0, 2, 200, 1, 4, 6}) + kEnd, false, "aaaa" "daaa"},
        {"runs of 255 over two rows of 255",
         Bytes({255, 1, 255, 2}) + kEndOfLine + Bytes({255, 3}) + kEnd, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = c.rows ? 4 : 255;
        const std::string bmp = RunLengthBmp(static_cast<std::uint32_t>(width), 2, c.data, c.rle4);
        TBitmap bitmap;
        TStringStream stream(bmp);
        bitmap.LoadFromStream(stream);
        ASSERT_EQ(bitmap.Width(), width);
        ASSERT_EQ(bitmap.Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) {
                const int index = c.rows ? c.rows[y * 4 + x] - 'a' : (y == 0 ? 3 : 1);
                const int grey = c.rle4 ? index * 16 : index;
                EXPECT_EQ(bitmap.Pixel(x, y), grey * 0x010101) << x << ", " << y;
            }
    }
}

// The data a picture can need is bounded by its pixels: four bytes a pixel
// (a delta of one column each), four a row and the end. Runs up to that
// bound are read; a run more is refused, and nothing past it is read.
TEST(RunLengthRuns, DataPastWhatThePictureCanNeedIsRefused) {
    const int width = 4, height = 2;
    const std::size_t most = static_cast<std::size_t>(RunLengthBytesNeeded(width, height));
    std::string deltas;  // the costliest way to cover every pixel
    for (int y = 0; y < height; ++y) deltas += Repeated(Bytes({0, 2, 1, 0}), width) + kEndOfLine;
    const struct {
        const char* name;
        std::string data;
        bool taken;
    } cases[] = {
        {"a delta of one column for every pixel", deltas, true},
        {"runs up to the bound, the end its last bytes", Repeated(Bytes({1, 1}), most / 2 - 1) + kEnd, true},
        {"a run more", Repeated(Bytes({1, 1}), most / 2) + kEnd, false},
        {"any length after the end", Bytes({4, 1}) + kEnd + std::string(4096, '\x07'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = RunLengthBmp(width, height, c.data);
        if (c.taken) {
            EXPECT_EQ(GraphicFromBytes(bmp)->Width(), width);
            continue;
        }
        try {
            GraphicFromBytes(bmp);
            ADD_FAILURE() << "taken";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Fault(), EInvalidGraphic::gfDamaged);
        }
    }
}

}  // namespace
}  // namespace vrel
