// A picture read from a JPEG file goes into the PDF as that file, byte for
// byte, as a DCT image whose colour space and decoding make a reader show
// the colours our decoder gives the preview and the printer; the page
// records keep the decoded bitmap, which the replay draws.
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
        TRLBand& band = f.AddBand(*f.report, btHeader, 80, "JPEG");
        band.OnDraw = [&](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
            surface.Draw(rect.Left + 40, rect.Top + 30, &jpeg);
        };
        ASSERT_TRUE(f.report->Prepare());
        TRLGraphicSurface* page = f.report->Pages().Pages(0);
        ASSERT_NE(page, nullptr);
        const TRLImageObject* record = nullptr;
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (page->Objects(i).Kind() == gkImage) record = static_cast<const TRLImageObject*>(&page->Objects(i));
        ASSERT_NE(record, nullptr);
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
