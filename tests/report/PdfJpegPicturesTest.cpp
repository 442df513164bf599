// A picture read from a JPEG file goes into the PDF as that file, byte for
// byte, as a DCT image whose colour space and decoding make a reader show
// the colours our decoder gives the preview and the printer; the page
// records keep the decoded bitmap, which the replay draws. A file with an
// Exif orientation, or with both a JFIF header and Adobe's marker, shows as
// every viewer shows it, upright and in its colours, in all three.
#include <gtest/gtest.h>

#include <fstream>

#include "JpegFiles.h"
#include "PaginationSupport.h"
#include "platform/Streams.h"
#include "report/RLMetaFile.h"
#include "report/RLPDFFilter.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Canvas.h"
#include "report/graphics/JpegImage.h"

namespace vrel::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb FromColor(TColor c) { return Rgb{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)}; }

int Distance(const Rgb& a, const Rgb& b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// The pixel of a page rendered by poppler at 96 dots per inch (one page
// pixel per rendered pixel).
Rgb RenderedPixel(const std::string& pdf, int x, int y, const std::filesystem::path& prefix) {
    const CommandResult r = RunCommand("pdftoppm -r 96 -f 1 -l 1 -singlefile -x " + std::to_string(x) + " -y " +
                                       std::to_string(y) + " -W 1 -H 1 " + ShellQuote(pdf) + " " +
                                       ShellQuote(prefix.string()) + " 2>&1");
    if (r.exitCode != 0) return Rgb{-1000, -1000, -1000};
    const std::string ppm = ReadFile(prefix.string() + ".ppm");
    if (ppm.size() < 3) return Rgb{-1000, -1000, -1000};
    const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 3);
    return Rgb{p[0], p[1], p[2]};
}

// Image objects of the file as pdfimages lists them: colour and encoding.
std::vector<std::pair<std::string, std::string>> ImageKinds(const std::string& pdf) {
    std::vector<std::pair<std::string, std::string>> kinds;
    std::istringstream lines(RunCommand("pdfimages -list " + ShellQuote(pdf) + " 2>/dev/null").output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (f.size() > 9 && f[2] == "image") kinds.emplace_back(f[5], f[8]);
    }
    return kinds;
}

// Prepares the report with the picture drawn at (40, 30) of its header
// through the surface's plain drawing call; the page's image record (null
// when there is none).
const TRLImageObject* DrawnOnAPage(ReportForm& f, const TJPEGImage& jpeg) {
    TRLBand& band = f.AddBand(*f.report, btHeader, 80, "JPEG");
    band.OnDraw = [&jpeg](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
        surface.Draw(rect.Left + 40, rect.Top + 30, &jpeg);
    };
    if (!f.report->Prepare()) return nullptr;
    TRLGraphicSurface* page = f.report->Pages().Pages(0);
    const TRLImageObject* record = nullptr;
    for (int i = 0; page && i < page->ObjectCount(); ++i)
        if (page->Objects(i).Kind() == gkImage) record = static_cast<const TRLImageObject*>(&page->Objects(i));
    return record;
}

// The pixels of an area of a page rendered by poppler at 96 dots per inch
// (one page pixel per rendered pixel), row by row.
std::vector<Rgb> RenderedArea(const std::string& pdf, const TRect& area, const std::filesystem::path& prefix) {
    const CommandResult r = RunCommand("pdftoppm -r 96 -f 1 -l 1 -singlefile -x " + std::to_string(area.Left) + " -y " +
                                       std::to_string(area.Top) + " -W " + std::to_string(area.Width()) + " -H " +
                                       std::to_string(area.Height()) + " " + ShellQuote(pdf) + " " +
                                       ShellQuote(prefix.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string ppm = ReadFile(prefix.string() + ".ppm");
    const std::size_t count = static_cast<std::size_t>(area.Width()) * static_cast<std::size_t>(area.Height());
    std::vector<Rgb> pixels;
    if (ppm.size() < count * 3) return pixels;
    const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - count * 3);
    for (std::size_t i = 0; i < count; ++i) pixels.push_back(Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    return pixels;
}

// A picture of four flat quarters, as it stands upright: red top left,
// green top right, blue bottom left, yellow bottom right. Turned or
// mirrored, or read in the wrong colour space, its quarters change place
// or colour.
constexpr int kUprightWidth = 48;
constexpr int kUprightHeight = 24;
const Rgb kQuarters[4] = {{220, 40, 40}, {40, 170, 60}, {40, 60, 200}, {230, 200, 40}};

const Rgb& QuarterAt(int x, int y, int width, int height) {
    return kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
}

void Quarters(int x, int y, unsigned char rgb[3]) {
    const Rgb& c = QuarterAt(x, y, kUprightWidth, kUprightHeight);
    rgb[0] = static_cast<unsigned char>(c.r);
    rgb[1] = static_cast<unsigned char>(c.g);
    rgb[2] = static_cast<unsigned char>(c.b);
}

// The middle of each quarter of an upright picture of width x height.
std::vector<std::pair<int, int>> QuarterMiddles(int width, int height) {
    return {{width / 4, height / 4}, {width * 3 / 4, height / 4}, {width / 4, height * 3 / 4}, {width * 3 / 4, height * 3 / 4}};
}

TEST(PdfJpegPictures, AJpegShowsUprightAndInItsColoursOnThePageInThePdfAndInTheReplay) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    VREL_REQUIRE_PROGRAM("qpdf");
    const struct {
        const char* name;
        JpegForm form;
        int orientation;  // Exif; 0: none
    } cases[] = {
        {"orientation 1", {}, 1},
        {"orientation 2, mirrored", {}, 2},
        {"orientation 3, upside down", {}, 3},
        {"orientation 4, mirrored upside down", {}, 4},
        {"orientation 5, on its side mirrored", {}, 5},
        {"orientation 6, a phone held upright", {}, 6},
        {"orientation 7, on its side mirrored", {}, 7},
        {"orientation 8, a phone held the other way", {}, 8},
        {"orientation 6, progressive", {JpegKind::YCbCr, true}, 6},
        {"orientation 8, Adobe CMYK", {JpegKind::AdobeCmyk}, 8},
        {"JFIF header and Adobe's marker without transform", {JpegKind::JfifAdobeRgb}, 0},
        {"the same, progressive and upside down", {JpegKind::JfifAdobeRgb, true}, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string file = MakeTurnedJpeg(k.form, k.orientation, kUprightWidth, kUprightHeight, Quarters);
        ASSERT_FALSE(file.empty());
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(file);
        EXPECT_EQ(jpeg.Width(), kUprightWidth);
        EXPECT_EQ(jpeg.Height(), kUprightHeight);
        if (jpeg.Width() != kUprightWidth || jpeg.Height() != kUprightHeight) continue;
        for (const auto& [x, y] : QuarterMiddles(kUprightWidth, kUprightHeight))
            EXPECT_LE(Distance(FromColor(jpeg.PixelAt(x, y)), QuarterAt(x, y, kUprightWidth, kUprightHeight)), 40)
                << "decoded at " << x << "," << y;

        ReportForm f;
        const TRLImageObject* record = DrawnOnAPage(f, jpeg);
        ASSERT_NE(record, nullptr);
        TRLGraphicSurface* page = f.report->Pages().Pages(0);
        const TRect at{record->BoundsRect.Left, record->BoundsRect.Top, record->BoundsRect.Right, record->BoundsRect.Bottom};
        EXPECT_EQ(at.Width(), kUprightWidth);
        EXPECT_EQ(at.Height(), kUprightHeight);
        if (at.Width() != kUprightWidth || at.Height() != kUprightHeight) continue;
        // the replay the preview and the printer draw
        TBitmap screen(page->Width, page->Height);
        page->PaintTo(screen.Canvas(), TRect{0, 0, page->Width, page->Height});
        for (const auto& [x, y] : QuarterMiddles(kUprightWidth, kUprightHeight))
            EXPECT_LE(Distance(FromColor(screen.Pixel(at.Left + x, at.Top + y)),
                               QuarterAt(x, y, kUprightWidth, kUprightHeight)),
                      40)
                << "replayed at " << x << "," << y;

        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.FileName = (dir / "jpeg.pdf").string();
        ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
        EXPECT_TRUE(QpdfCheck(pdf.FileName));
        // a file not turned goes in as it is; a turned one as the upright
        // picture's own file
        EXPECT_EQ(ReadFile(pdf.FileName).find(file) != std::string::npos, k.orientation <= 1);
        const std::vector<Rgb> shown = RenderedArea(pdf.FileName, at, dir / "area");
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(kUprightWidth * kUprightHeight));
        for (const auto& [x, y] : QuarterMiddles(kUprightWidth, kUprightHeight)) {
            const Rgb& s = shown[static_cast<std::size_t>(y * kUprightWidth + x)];
            EXPECT_LE(Distance(s, QuarterAt(x, y, kUprightWidth, kUprightHeight)), 40)
                << "in the PDF at " << x << "," << y << ": " << s.r << "," << s.g << "," << s.b;
        }
    }
}

TEST(PdfJpegPictures, AJpegGoesInAsItsOwnFileAndReadsAsOurDecoderReadsIt) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    VREL_REQUIRE_PROGRAM("qpdf");
    const struct {
        const char* name;
        JpegForm form;
        const char* color;  // as pdfimages lists the image
        bool dct;           // stored as the file
    } cases[] = {
        {"baseline colour", {JpegKind::YCbCr}, "rgb", true},
        {"progressive colour", {JpegKind::YCbCr, true}, "rgb", true},
        {"baseline grey", {JpegKind::Gray}, "gray", true},
        {"progressive grey", {JpegKind::Gray, true}, "gray", true},
        {"colour named RGB, without a colour transform", {JpegKind::RgbByIds}, "rgb", true},
        {"CMYK", {JpegKind::Cmyk}, "cmyk", true},
        {"Adobe CMYK, inks inverted", {JpegKind::AdobeCmyk}, "cmyk", true},
        {"progressive Adobe CMYK", {JpegKind::AdobeCmyk, true}, "cmyk", true},
        // not every reader decodes arithmetic coding: its pixels go in
        {"arithmetic coding", {JpegKind::YCbCr, false, true}, "rgb", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const bool cmyk = JpegComponentsOf(k.form.Kind) == 4;
        // a light and a dark half: for CMYK no ink and full black ink,
        // whose colours every reader agrees on
        const Rgb light = cmyk ? Rgb{255, 255, 255} : Rgb{220, 200, 60};
        const Rgb dark = cmyk ? Rgb{0, 0, 0} : Rgb{30, 60, 140};
        const std::string file = MakeJpeg(k.form, kWidth, kHeight, [&](int x, int, unsigned char rgb[3]) {
            const Rgb& c = x < kWidth / 2 ? light : dark;
            rgb[0] = static_cast<unsigned char>(k.form.Kind == JpegKind::Gray ? (c.r * 3 + c.g * 6 + c.b) / 10 : c.r);
            rgb[1] = static_cast<unsigned char>(c.g);
            rgb[2] = static_cast<unsigned char>(c.b);
        });
        if (file.empty()) {
            ADD_FAILURE() << "libjpeg could not write the file";
            continue;
        }
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(file);

        ReportForm f;
        const TRLImageObject* record = DrawnOnAPage(f, jpeg);
        ASSERT_NE(record, nullptr);
        TRLGraphicSurface* page = f.report->Pages().Pages(0);
        const TRLMetaRect at = record->BoundsRect;
        // the record keeps the decoded bitmap, and the replay (preview,
        // printer) draws it
        ASSERT_NE(dynamic_cast<const TBitmap*>(record->Picture()->Graphic()), nullptr);
        TBitmap screen(page->Width, page->Height);
        page->PaintTo(screen.Canvas(), TRect{0, 0, page->Width, page->Height});
        const int probes[2][2] = {{kWidth / 4, kHeight / 2}, {kWidth * 3 / 4, kHeight / 2}};
        for (const auto& p : probes)
            EXPECT_EQ(screen.Pixel(at.Left + p[0], at.Top + p[1]), jpeg.PixelAt(p[0], p[1]) & 0xFFFFFF)
                << "replayed at " << p[0] << "," << p[1];

        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.FileName = (dir / "jpeg.pdf").string();
        ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
        const CommandResult check = RunCommand("qpdf --check " + ShellQuote(pdf.FileName) + " 2>&1");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const std::string bytes = ReadFile(pdf.FileName);
        EXPECT_EQ(bytes.find(file) != std::string::npos, k.dct) << "the file's own bytes in the PDF";
        // poppler guesses RGB from the component names, as our decoder does;
        // other readers go by the default transform, which the file turns off
        EXPECT_EQ(bytes.find("/ColorTransform 0") != std::string::npos, k.form.Kind == JpegKind::RgbByIds);
        EXPECT_EQ(ImageKinds(pdf.FileName),
                  (std::vector<std::pair<std::string, std::string>>{{k.color, k.dct ? "jpeg" : "image"}}));
        for (const auto& p : probes) {
            const Rgb ours = FromColor(jpeg.PixelAt(p[0], p[1]));
            const Rgb shown = RenderedPixel(pdf.FileName, at.Left + p[0], at.Top + p[1], dir / "probe");
            if (cmyk)  // readers turn inks into colours each its own way: white stays white, black dark
                EXPECT_EQ(ours.r > 128, shown.r > 128 && shown.g > 128 && shown.b > 128)
                    << p[0] << "," << p[1] << ": ours " << ours.r << " shown " << shown.r << "," << shown.g << ","
                    << shown.b;
            else
                EXPECT_LE(Distance(ours, shown), 12) << p[0] << "," << p[1] << ": ours " << ours.r << "," << ours.g
                                                     << "," << ours.b << " shown " << shown.r << "," << shown.g
                                                     << "," << shown.b;
        }
    }
}

}  // namespace
}  // namespace vrel::test
