// Pictures in the PDF in each image format, read back with poppler's
// pdfimages. The original format writes a picture read from a JPEG file as
// that file, and every other picture as exact RGB samples.
#include <gtest/gtest.h>

#include "PaginationSupport.h"
#include "platform/Streams.h"
#include "report/RLPDFFilter.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/JpegImage.h"

namespace vrel::test {
namespace {

// The RGB samples of a binary PPM file (P6, 8 bits), with its size.
struct Ppm {
    // Both stay 0 when the header is not P6 with a maximum of 255, so a file in another form fails
    // the size checks instead of passing as a picture.
    int width = 0, height = 0;
    std::string samples;
};

// Walks the header with one shared position: magic, width, height and maximum value are each taken
// by token(), and whatever follows is the samples.
Ppm ReadPpm(const std::string& bytes) {
    Ppm ppm;
    std::size_t at = 0;
    auto token = [&]() {
        // A '#' met between tokens runs to the end of its line and is skipped like white space.
        while (at < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6") return ppm;
    ppm.width = std::stoi(token());
    ppm.height = std::stoi(token());
    if (token() != "255") return Ppm{};
    // Exactly one byte separates the maximum value from the samples. Skipping white space here
    // would eat samples, since a value such as 10 or 32 is a valid colour component.
    ppm.samples = bytes.substr(at + 1);
    return ppm;
}

// Gives the pixels in the order a PPM holds them, row by row from the top, so the two strings
// compare directly. Red is the low byte of a TColor: 0x00123456 becomes the bytes 56, 34, 12 in
// hexadecimal.
std::string Samples(const TGraphic& picture) {
    std::string rgb;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const TColor c = picture.PixelAt(x, y);
            rgb += static_cast<char>(c & 0xFF);
            rgb += static_cast<char>((c >> 8) & 0xFF);
            rgb += static_cast<char>((c >> 16) & 0xFF);
        }
    return rgb;
}

TEST(PdfImages, EachFormatWritesJpegStreamsOrExactSamples) {
    VREL_REQUIRE_PROGRAM("pdfimages");
    VREL_REQUIRE_PROGRAM("qpdf");
    // a JPEG picture, and a bitmap of seven distinct colours
    TBitmap gradient(24, 8);
    // The largest components are 23 * 10 = 230 and 7 * 30 = 210, so neither spills into the next
    // byte.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) gradient.SetPixel(x, y, (x * 10) | ((y * 30) << 8) | (200 << 16));
    TJPEGImage jpeg;
    jpeg.Quality = 35;
    jpeg.Assign(gradient);
    TStringStream jpegStream;
    jpeg.SaveToStream(jpegStream);
    // The samples expected of the JPEG picture come from decoding its file, not from the gradient,
    // because the compression is lossy.
    TJPEGImage reread;
    reread.LoadFromBytes(jpegStream.DataString());
    TBitmap bitmap(7, 3);
    const TColor colours[7] = {clRed, clBlack, 0x00123456, 0x00FEDCBA, clWhite, 0x0000FF00, 0x00808080};
    // Each row holds all seven colours, shifted by one from the row above, so swapped rows or
    // columns would change the samples.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) bitmap.SetPixel(x, y, colours[(x + y) % 7]);

    const struct {
        TRLPDFFilterImageFormat format;
        const char* jpegEncoding;    // as pdfimages lists the JPEG picture
        const char* bitmapEncoding;  // and the bitmap
    } cases[] = {
        {ifOriginal, "jpeg", "image"},
        {ifJPeg, "jpeg", "jpeg"},
        {ifBitmap, "image", "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        ReportForm f;
        TRLBand& band = f.AddBand(*f.report, btHeader, 60, "PICTURES");
        band.OnDraw = [&](TRLSite&, TRLGraphicSurface& surface, const TRect& rect) {
            // The JPEG picture is drawn first; the list and the extracted files below are expected
            // in this order.
            surface.Draw(rect.Left + 10, rect.Top + 20, &jpeg);
            surface.Draw(rect.Left + 200, rect.Top + 20, &bitmap);
        };
        ASSERT_TRUE(f.report->Prepare());
        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.ImageFormat = c.format;
        pdf.FileName = (dir / "pictures.pdf").string();
        ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
        const CommandResult check = RunCommand("qpdf --check " + ShellQuote(pdf.FileName) + " 2>&1");
        EXPECT_EQ(check.exitCode, 0) << check.output;

        const CommandResult list = RunCommand("pdfimages -list " + ShellQuote(pdf.FileName) + " 2>&1");
        ASSERT_EQ(list.exitCode, 0) << list.output;
        std::vector<std::string> encodings;
        for (const std::string& line : SplitWords(list.output, '\n')) {
            const auto words = SplitWords(line);
            std::vector<std::string> fields;
            // The columns are padded with runs of spaces, which can leave empty words that would
            // shift the field numbers.
            for (const std::string& w : words)
                if (!w.empty()) fields.push_back(w);
            // Field 2 is the type and field 8 the encoding. The heading and the dashed rule under
            // it do not have "image" there, and the size test keeps short lines from being
            // indexed.
            if (fields.size() > 9 && fields[2] == "image") encodings.push_back(fields[8]);
        }
        EXPECT_EQ(encodings, (std::vector<std::string>{c.jpegEncoding, c.bitmapEncoding}));

        // JPEG streams come out as .jpg files, the others as PPM samples:
        // those hold exactly the picture's pixels (for the JPEG picture, its
        // decoded ones)
        const CommandResult extract =
            RunCommand("pdfimages -j " + ShellQuote(pdf.FileName) + " " + ShellQuote((dir / "img").string()) + " 2>&1");
        ASSERT_EQ(extract.exitCode, 0) << extract.output;
        const std::pair<const char*, const TGraphic*> written[2] = {{c.jpegEncoding, &reread},
                                                                    {c.bitmapEncoding, &bitmap}};
        for (int i = 0; i < 2; ++i) {
            const auto& [encoding, source] = written[i];
            const bool jpegStream = std::string(encoding) == "jpeg";
            // pdfimages numbers its files with three digits from 000, so a single digit after "00"
            // gives img-000 and img-001.
            const std::string file = dir / ("img-00" + std::to_string(i) + (jpegStream ? ".jpg" : ".ppm"));
            int width = 0, height = 0;
            // For a JPEG stream only the size is compared; the bitmap's pixels may change when it
            // is encoded as JPEG.
            if (jpegStream) {
                TJPEGImage encoded;
                encoded.LoadFromBytes(ReadFile(file));
                width = encoded.Width();
                height = encoded.Height();
            } else {
                const Ppm ppm = ReadPpm(ReadFile(file));
                width = ppm.width;
                height = ppm.height;
                EXPECT_EQ(ppm.samples, Samples(*source)) << "picture " << i << ": samples changed";
            }
            EXPECT_EQ(width, source->Width()) << "picture " << i;
            EXPECT_EQ(height, source->Height()) << "picture " << i;
        }
    }
}

}  // namespace
}  // namespace vrel::test
