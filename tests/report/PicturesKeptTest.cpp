// Pictures kept at the size they are shown at: a picture file read under a
// bound keeps no more pixels than the bound, each the mean of the area it
// covers (PNG of every colour type and depth, interlaced or not, reduced as
// its rows are read; JPEG decoded at one of libjpeg's scales and reduced the
// rest of the way); and a picture control records no more pixels than its
// place on the page shows at 600 dpi, so a camera's picture in a logo's box
// makes a small PDF (a picture with up to twice the pixels it shows is kept
// whole).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "JpegFiles.h"
#include "PaginationSupport.h"
#include "ReportTestSupport.h"
#include "platform/Streams.h"
#include "report/RLImage.h"
#include "report/RLMetaFile.h"
#include "report/RLPDFFilter.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PngImage.h"

namespace vrel {
namespace {

struct Rgbf {
    double r = 0, g = 0, b = 0;
};

// The mean colour of the part of `source` (width x height, row by row)
// that target pixel (tx, ty) of a targetWidth x targetHeight reduction
// covers: each source pixel weighed by the area it shares with it.
Rgbf AreaMean(const std::vector<Rgbf>& source, int width, int height, int targetWidth, int targetHeight, int tx, int ty) {
    const double sx = static_cast<double>(width) / targetWidth, sy = static_cast<double>(height) / targetHeight;
    const double left = tx * sx, right = (tx + 1) * sx, top = ty * sy, bottom = (ty + 1) * sy;
    Rgbf sum;
    double weight = 0;
    for (int y = static_cast<int>(top); y < height && y < bottom; ++y)
        for (int x = static_cast<int>(left); x < width && x < right; ++x) {
            const double w = (std::min<double>(x + 1, right) - std::max<double>(x, left)) *
                             (std::min<double>(y + 1, bottom) - std::max<double>(y, top));
            const Rgbf& p = source[static_cast<std::size_t>(y * width + x)];
            sum.r += p.r * w;
            sum.g += p.g * w;
            sum.b += p.b * w;
            weight += w;
        }
    return Rgbf{sum.r / weight, sum.g / weight, sum.b / weight};
}

Rgbf FromColor(TColor c) { return Rgbf{static_cast<double>(c & 0xFF), static_cast<double>((c >> 8) & 0xFF), static_cast<double>((c >> 16) & 0xFF)}; }

double Distance(const Rgbf& a, const Rgbf& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The pixels of a picture, row by row.
std::vector<Rgbf> ToRgbf(const TGraphic& picture) {
    std::vector<Rgbf> pixels;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) pixels.push_back(FromColor(picture.PixelAt(x, y)));
    return pixels;
}

// The largest difference between a reduced picture and the area means of
// the picture it was reduced from.
double LargestDeparture(const TGraphic& reduced, const std::vector<Rgbf>& source, int width, int height) {
    double most = 0;
    for (int y = 0; y < reduced.Height(); ++y)
        for (int x = 0; x < reduced.Width(); ++x)
            most = std::max(most, Distance(FromColor(reduced.PixelAt(x, y)),
                                           AreaMean(source, width, height, reduced.Width(), reduced.Height(), x, y)));
    return most;
}

TEST(PicturesKept, APngReadUnderABoundIsTheAreaMeansOfItsPixels) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    test::TempDir dir;
    int files = 0;
    for (const test::PngFixture& file : test::PngFixtures(dir.path().string())) {
        SCOPED_TRACE(file.Name);
        const int width = file.Width, height = file.Height;
        // PIL's pixels as the page records show them: fully transparent ones white
        std::vector<Rgbf> source;
        for (const std::string& hex : file.Pixels) {
            const unsigned long v = std::stoul(hex, nullptr, 16);
            source.push_back((v & 0xFF) == 0 ? Rgbf{255, 255, 255}
                                             : Rgbf{static_cast<double>(v >> 24), static_cast<double>((v >> 16) & 0xFF),
                                                    static_cast<double>((v >> 8) & 0xFF)});
        }
        const std::string bytes = LoadFileBytes((dir / file.Name).string());
        // within the bound: the file's own picture
        EXPECT_NE(dynamic_cast<const TPngImage*>(GraphicFromBytes(bytes, {width, height}).get()), nullptr);
        for (const TPictureBound bound : {TPictureBound{5, 0}, TPictureBound{0, 4}, TPictureBound{3, 3}}) {
            const std::unique_ptr<TGraphic> kept = GraphicFromBytes(bytes, bound);
            EXPECT_EQ(kept->Width(), BoundedSize(width, height, bound).X);
            EXPECT_EQ(kept->Height(), BoundedSize(width, height, bound).Y);
            EXPECT_LE(kept->Width(), bound.MaxWidth > 0 ? bound.MaxWidth : width);
            EXPECT_LE(kept->Height(), bound.MaxHeight > 0 ? bound.MaxHeight : height);
            EXPECT_LE(LargestDeparture(*kept, source, width, height), 1.0) << bound.MaxWidth << " x " << bound.MaxHeight;
        }
        ++files;
    }
    EXPECT_EQ(files, 40);
}

TEST(PicturesKept, AJpegReadUnderABoundIsReducedFromItsDecodedPixels) {
    // soft shading, as photographs have: libjpeg's scaled decoding keeps it
    const auto shading = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>(40 + x * 180 / 1200);
        rgb[1] = static_cast<unsigned char>(220 - y * 160 / 900);
        rgb[2] = static_cast<unsigned char>(60 + (x + y) * 120 / 2100);
    };
    const struct {
        const char* name;
        test::JpegForm form;
        TPictureBound bound;
    } cases[] = {
        {"a quarter and a little", {}, {280, 280}},
        {"just under its own size", {}, {1100, 0}},
        {"an eighth", {}, {150, 150}},
        {"progressive", {test::JpegKind::YCbCr, true}, {300, 200}},
        {"grey", {test::JpegKind::Gray}, {0, 333}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = test::MakeJpeg(k.form, 1200, 900, shading);
        TJPEGImage whole;
        whole.LoadFromBytes(file);
        std::vector<Rgbf> source;
        for (int y = 0; y < whole.Height(); ++y)
            for (int x = 0; x < whole.Width(); ++x) source.push_back(FromColor(whole.PixelAt(x, y)));
        const std::unique_ptr<TGraphic> kept = GraphicFromBytes(file, k.bound);
        const auto* jpeg = dynamic_cast<const TJPEGImage*>(kept.get());
        ASSERT_NE(jpeg, nullptr) << "a reduced photograph stays a JPEG";
        const TPoint size = BoundedSize(1200, 900, k.bound);
        EXPECT_EQ(jpeg->Width(), size.X);
        EXPECT_EQ(jpeg->Height(), size.Y);
        // the reduced picture is the file made of it for the pages (and the
        // PDF): its pixels are what that file decodes to
        ASSERT_NE(jpeg->File(), nullptr);
        EXPECT_EQ(jpeg->File()->Width, jpeg->Width());
        EXPECT_EQ(jpeg->File()->Height, jpeg->Height());
        TJPEGImage again;
        again.LoadFromBytes(jpeg->File()->Bytes);
        ASSERT_EQ(again.Width(), jpeg->Width());
        ASSERT_EQ(again.Height(), jpeg->Height());
        for (int y = 0; y < jpeg->Height(); y += 7)
            for (int x = 0; x < jpeg->Width(); x += 7) ASSERT_EQ(again.PixelAt(x, y), jpeg->PixelAt(x, y));
        // scaled decoding, the reduction and the encoding for the pages stay
        // within a few levels
        EXPECT_LE(LargestDeparture(*jpeg, source, whole.Width(), whole.Height()), 8.0);
    }
}

// libjpeg's scaled decoding does most of a large picture's reduction: the
// pixels that come out of the decoder are the smallest of its scales (n/8)
// that still holds what the bound keeps, whatever the picture's coding and
// orientation, so a camera's picture is never decoded whole for a logo.
TEST(PicturesKept, ALargeJpegIsDecodedAtTheSmallestScaleThatHoldsWhatIsKept) {
    const auto shading = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>(x * 255 / 3200);
        rgb[1] = static_cast<unsigned char>(y * 255 / 2400);
        rgb[2] = 128;
    };
    const struct {
        const char* name;
        std::string file;
        TPictureBound bound;
        TPoint decoded;  // the decoder's output, stored orientation
    } cases[] = {
        {"a quarter", test::MakeJpeg({}, 3200, 2400, shading), {800, 800}, {800, 600}},
        {"an eighth", test::MakeJpeg({}, 3200, 2400, shading), {100, 100}, {400, 300}},
        // libjpeg rounds its output up: 3,199 x 2,399 at 2/8 gives 800 x 600
        {"a quarter, rounded up", test::MakeJpeg({}, 3199, 2399, shading), {800, 0}, {800, 600}},
        {"three eighths and a little", test::MakeJpeg({}, 3200, 2400, shading), {1000, 0}, {1200, 900}},
        {"progressive", test::MakeJpeg({test::JpegKind::YCbCr, true}, 3200, 2400, shading), {800, 600}, {800, 600}},
        {"on its side", test::MakeTurnedJpeg({}, 6, 2400, 3200, shading), {600, 800}, {800, 600}},
        {"kept whole", test::MakeJpeg({}, 800, 600, shading), {800, 600}, {800, 600}},
        {"each side on its own", test::MakeJpeg({}, 3200, 2400, shading), {100, 1200, true}, {1600, 1200}},
        {"kept whole up to twice the bound", test::MakeJpeg({}, 3200, 2400, shading), {800, 600, false, 3200, 2400},
         {3200, 2400}},
        {"over twice the bound", test::MakeJpeg({}, 3200, 2400, shading), {800, 600, false, 1600, 1200}, {800, 600}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TJPEGImage kept;
        kept.LoadFromBytes(k.file, k.bound);
        EXPECT_EQ(kept.DecodedSize().X, k.decoded.X);
        EXPECT_EQ(kept.DecodedSize().Y, k.decoded.Y);
    }
}

// A picture turned upright as its Exif orientation says is the picture
// another reader turns upright (PIL, the same file), pixel for pixel within
// a level or two of the two decoders when it is kept at its size (turned as
// its rows come), within the quicker transform's loss on such grain when it
// is reduced first (turned once reduced). The grain differs from pixel to
// pixel by far more, so a wrong turn is far off; the colours are stored
// unsubsampled, so the reduced decoding's plain upsampling changes none of
// them. A picture reduced that needs no turning is the file made of its
// reduced rows (which samples the colours at half the resolution, far off
// such grain): its pixels are that file's.
TEST(PicturesKept, ATurnedJpegIsThePictureAnotherReaderTurnsUpright) {
    VREL_REQUIRE_PYTHON_MODULE("PIL");
    const auto grain = [](int x, int y, unsigned char rgb[3]) {
        rgb[0] = static_cast<unsigned char>((x * 37 + y * 11) & 0xFF);
        rgb[1] = static_cast<unsigned char>((x * 5 + y * 53) & 0xFF);
        rgb[2] = static_cast<unsigned char>((x * y) & 0xFF);
    };
    const int w = 61, h = 37;  // stored
    test::TempDir dir;
    std::string files;
    for (const bool progressive : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const std::string name = std::to_string(orientation) + (progressive ? "p" : "") + ".jpg";
            test::WriteFile(dir / name, test::MakeJpeg({test::JpegKind::RgbByIds, progressive, false, 95, orientation}, w,
                                                       h, grain));
            files += " " + (dir / name).string();
        }
    const test::CommandResult pil =
        test::RunCommand("/usr/bin/python3 " + test::ReportScript("pictures.py") + " upright" + files);
    ASSERT_EQ(pil.exitCode, 0);
    std::istringstream lines(pil.output);
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = test::SplitWords(line);
        ASSERT_EQ(parts.size(), 4u);
        SCOPED_TRACE(parts[0]);
        const int uw = std::stoi(parts[1]), uh = std::stoi(parts[2]);
        std::vector<Rgbf> upright;
        for (const std::string& hex : test::SplitWords(parts[3], ',')) {
            const unsigned long v = std::stoul(hex, nullptr, 16);
            upright.push_back(Rgbf{static_cast<double>(v >> 16), static_cast<double>((v >> 8) & 0xFF),
                                   static_cast<double>(v & 0xFF)});
        }
        const std::string bytes = LoadFileBytes((dir / parts[0]).string());
        TJPEGImage whole;
        whole.LoadFromBytes(bytes);
        ASSERT_EQ(whole.Width(), uw);
        ASSERT_EQ(whole.Height(), uh);
        EXPECT_LE(LargestDeparture(whole, upright, uw, uh), 2.0) << "kept at its size";
        // reduced under a bound of the upright picture (decoded at 8/8 with
        // the quicker transform), then turned
        const TPictureBound bound{uw - 1, 0};
        TJPEGImage reduced;
        reduced.LoadFromBytes(bytes, bound);
        ASSERT_EQ(reduced.Width(), BoundedSize(uw, uh, bound).X);
        ASSERT_EQ(reduced.Height(), BoundedSize(uw, uh, bound).Y);
        if (parts[0][0] != '1') {
            EXPECT_LE(LargestDeparture(reduced, upright, uw, uh), 16.0) << "reduced, then turned";
        } else {
            ASSERT_NE(reduced.File(), nullptr);
            TJPEGImage file;
            file.LoadFromBytes(reduced.File()->Bytes);
            EXPECT_LE(LargestDeparture(reduced, ToRgbf(file), file.Width(), file.Height()), 0.0) << "reduced";
        }
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}

// A page with a picture control of `width` x `height` page pixels showing
// the picture, stretched or scaled; the picture its record keeps, and the
// size the PDF's image object has, as pdfimages lists it.
struct Placed {
    int recordedWidth = 0, recordedHeight = 0;
    int pdfWidth = 0, pdfHeight = 0;
    std::uintmax_t pdfBytes = 0;
};

Placed PlaceOnAPage(std::unique_ptr<TGraphic> picture, int width, int height, bool scaled) {
    test::ReportForm f;
    TRLBand& band = f.AddBand(*f.report, btHeader, height + 20, "");
    auto& image = f.Add<TRLImage>(band, "logo");
    image.SetAutoSize(false);
    image.SetBounds(10, 10, width, height);
    if (scaled) image.SetScaled(true);
    else image.SetStretch(true);
    image.TakePicture(std::move(picture));
    Placed placed;
    if (!f.report->Prepare()) {
        ADD_FAILURE() << "not prepared";
        return placed;
    }
    TRLGraphicSurface* page = f.report->Pages().Pages(0);
    for (int i = 0; page && i < page->ObjectCount(); ++i)
        if (page->Objects(i).Kind() == gkImage) {
            const TGraphic* kept = static_cast<TRLImageObject&>(page->Objects(i)).Picture()->Graphic();
            placed.recordedWidth = kept->Width();
            placed.recordedHeight = kept->Height();
        }
    test::TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "placed.pdf").string();
    EXPECT_TRUE(pdf.FilterPages(f.report->Pages()));
    for (const test::PdfImageUse& use : test::PdfImageUses(pdf.FileName)) {
        placed.pdfWidth = use.Width;
        placed.pdfHeight = use.Height;
    }
    placed.pdfBytes = std::filesystem::file_size(pdf.FileName);
    return placed;
}

TEST(PicturesKept, APictureControlRecordsNoMorePixelsThanItsPlaceShows) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    // 2,000 x 1,500 pixels with grain everywhere, as a camera's picture
    unsigned int seed = 7;
    const auto grain = [&](int x, int y, unsigned char rgb[3]) {
        seed = seed * 1103515245u + 12345u;
        const int g = static_cast<int>((seed >> 16) % 9) - 4;
        rgb[0] = static_cast<unsigned char>(std::clamp(80 + x / 20 + g, 0, 255));
        rgb[1] = static_cast<unsigned char>(std::clamp(160 - y / 15 + g, 0, 255));
        rgb[2] = static_cast<unsigned char>(std::clamp(120 + g, 0, 255));
    };
    const std::string jpeg = test::MakeJpeg({}, 2000, 1500, grain);
    const auto asBitmap = [&] {
        TJPEGImage decoded;
        decoded.LoadFromBytes(jpeg);
        auto bitmap = std::make_unique<TBitmap>(decoded.Width(), decoded.Height());
        for (int y = 0; y < decoded.Height(); ++y)
            for (int x = 0; x < decoded.Width(); ++x) bitmap->SetPixel(x, y, decoded.PixelAt(x, y));
        return bitmap;
    };
    // A 90 x 76 place shows 563 x 475 pixels at 600 dpi; scaled, the picture
    // takes 90 x 68 of it (563 x 425).
    const struct {
        const char* name;
        std::function<std::unique_ptr<TGraphic>()> picture;
        int width, height;
        bool scaled;
        int most[2];
    } cases[] = {
        {"a JPEG scaled into a logo's box", [&] { return GraphicFromBytes(jpeg); }, 90, 76, true, {563, 425}},
        {"a JPEG stretched over it", [&] { return GraphicFromBytes(jpeg); }, 90, 76, false, {563, 475}},
        {"a bitmap scaled", asBitmap, 90, 76, true, {563, 425}},
        {"a JPEG scaled into a wide box", [&] { return GraphicFromBytes(jpeg); }, 300, 60, true, {500, 375}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Placed placed = PlaceOnAPage(k.picture(), k.width, k.height, k.scaled);
        EXPECT_GT(placed.recordedWidth, 0);
        EXPECT_LE(placed.recordedWidth, k.most[0]);
        EXPECT_LE(placed.recordedHeight, k.most[1]);
        EXPECT_GE(placed.recordedWidth, k.most[0] - 8) << "as many pixels as the place shows";
        EXPECT_GE(placed.recordedHeight, k.most[1] - 8);
        EXPECT_EQ(placed.pdfWidth, placed.recordedWidth);
        EXPECT_EQ(placed.pdfHeight, placed.recordedHeight);
        // the picture's file is some 1.6 MB
        EXPECT_LT(placed.pdfBytes, 400u * 1024);
    }
    // a picture with up to twice the pixels its place shows keeps its own,
    // and its file goes into the PDF as it is
    for (const int width : {400, 1100}) {
        const std::string file = test::MakeJpeg({}, width, width * 3 / 4, grain);
        const Placed whole = PlaceOnAPage(GraphicFromBytes(file), 90, 76, true);
        EXPECT_EQ(whole.recordedWidth, width);
        EXPECT_EQ(whole.pdfWidth, width);
    }
    const Placed reduced = PlaceOnAPage(GraphicFromBytes(test::MakeJpeg({}, 1200, 900, grain)), 90, 76, true);
    EXPECT_LE(reduced.recordedWidth, 563);
}

}  // namespace
}  // namespace vrel
