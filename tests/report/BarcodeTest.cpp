// Barcodes: module strings of the symbologies, the mended encoders, and
// symbols drawn into PDF pages that zbarimg reads back.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <tuple>

#include "PaginationSupport.h"
#include "report/RLBarcode.h"
#include "report/RLPDFFilter.h"

namespace vrel::test {
namespace {

std::string Modules(TRLBarcodeType type, const std::string& data, bool checkSum = false) {
    TRLBarcode barcode;
    barcode.SetBarcodeType(type);
    barcode.SetCheckSum(checkSum);
    return barcode.EncodeModules(data);
}

bool IsInvalid(TRLBarcodeType type, const std::string& data, bool checkSum = false) {
    TRLBarcode barcode;
    barcode.SetBarcodeType(type);
    barcode.SetCheckSum(checkSum);
    barcode.EncodeModules(data);
    return barcode.Invalid();
}

// Code 128 symbol patterns as module characters (bars 5-8, spaces 0-3).
std::string Symbol128(const char* widths) {
    std::string r;
    for (int i = 0; widths[i]; ++i) r += static_cast<char>((i % 2 == 0 ? '5' : '0') + widths[i] - '1');
    return r;
}

TEST(Barcode, Code128CAccessKeyIs277ModulesWide) {
    TRLBarcode barcode;
    barcode.SetBarcodeType(bcCode128C);
    const std::string key = "35201212345678000190550010000000071000000074";
    const std::string modules = barcode.EncodeModules(key);
    EXPECT_FALSE(barcode.Invalid());
    EXPECT_EQ(barcode.ModulesWidth(modules), 277);
    // start C, then the pairs 01 and 23
    EXPECT_EQ(Modules(bcCode128C, "123").substr(0, 18),
              Symbol128("211232") + Symbol128("222122") + Symbol128("312131"));
}

TEST(Barcode, InvalidDataIsMarked) {
    struct Case {
        TRLBarcodeType type;
        std::string data;
        bool checkSum;
        bool invalid;
    } cases[] = {
        {bcCode128C, "12A4", false, true},
        {bcCode128C, "1234", false, false},
        {bcCode128B, "a,b", false, false},
        {bcCode128B, "a\tb", false, true},   // a tab is not in set B
        {bcCode128A, "abc", false, true},    // lower case is not in set A
        {bcCode128A, "ABC", false, false},
        {bcEAN128A, "AB1", true, true},      // a check digit over letters
        {bcEAN128B, "12", true, false},
        {bcEAN8, "123456789", false, true},  // nine digits without check digit
        {bcEAN8, "1234567", true, false},
        {bcCode39, "code", false, true},
        {bcCode39Extended, "code", false, false},
        {bcCode93, "abc", false, true},
        {bcCodaBar, "12X", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInvalid(c.type, c.data, c.checkSum), c.invalid) << BarcodeTypeInfo(c.type).Name << " " << c.data;
}

TEST(Barcode, CheckCharactersAndElementWidths) {
    // a comma is value 12 of set B
    EXPECT_EQ(Modules(bcCode128B, "a,b").substr(12, 6), Symbol128("112232"));
    // EAN-13 with the check digit 12 digits -> 13: 590123412345 gets 7
    EXPECT_EQ(Modules(bcEAN13, "590123412345", true), Modules(bcEAN13, "5901234123457"));
    // Code 39 CODE39 gets W ((12+24+13+14+3+9) mod 43 = 32)
    const std::string plain = Modules(bcCode39, "CODE39W");
    EXPECT_EQ(Modules(bcCode39, "CODE39", true), plain);
    TRLBarcode barcode;
    barcode.SetModule(50);
    barcode.SetModule(0);
    EXPECT_EQ(barcode.Module(), 1);
    barcode.SetBarcodeType(bcCode39);
    barcode.SetRatio(1.5);
    barcode.EncodeModules("A");
    EXPECT_EQ(barcode.Ratio(), 2.0);
    barcode.SetBarcodeType(bcCode128B);
    barcode.SetRatio(1.5);
    barcode.EncodeModules("A");
    EXPECT_EQ(barcode.Ratio(), 1.5);
    barcode.SetAutoSize(false);
    barcode.SetBounds(0, 0, 120, 40);
    barcode.SetOrientation(boTopToBottom);
    EXPECT_EQ(barcode.Width(), 40);
    EXPECT_EQ(barcode.Height(), 120);
    barcode.SetOrientation(boBottomToTop);
    EXPECT_EQ(barcode.Width(), 40);
}

TEST(Barcode, InvalidCodeDecidesWhatIsDrawn) {
    auto dark = [](TRLBarcodeInvalidCode mode) {
        TRLBarcode barcode;
        barcode.SetBarcodeType(bcCode39);
        barcode.InvalidCode = mode;
        auto bitmap = barcode.RenderBarcode("AB!", 200, 30);
        int count = 0, red = 0;
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x) {
                const TColor c = bitmap->Pixel(x, y);
                if (c == clBlack) ++count;
                if (c == clRed) ++red;
            }
        return std::pair{count, red};
    };
    EXPECT_EQ(dark(icEmptyRect).first, 0);
    EXPECT_EQ(dark(icEmptyRect).second, 0);
    EXPECT_GT(dark(icDrawAnyway).first, 0);
    EXPECT_EQ(dark(icDrawAnyway).second, 0);
    EXPECT_GT(dark(icCrossOut).second, 0);
}

TEST(Barcode, ShownCodeTakesALineUnderTheBars) {
    TRLBarcode barcode;
    barcode.SetBarcodeType(bcCode128C);
    barcode.ShowText = boCode;
    auto withText = barcode.RenderBarcode("12A4", 200, 40);
    barcode.InvalidCode = icDrawAnyway;
    auto drawn = barcode.RenderBarcode("12A4", 200, 40);
    // the bars stop above the text line; some text pixels lie below them
    int darkBelow = 0;
    for (int y = 32; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (drawn->Pixel(x, y) != clWhite) ++darkBelow;
    EXPECT_GT(darkBelow, 0);
    int darkTop = 0;
    for (int x = 0; x < 200; ++x)
        if (withText->Pixel(x, 2) != clWhite) ++darkTop;
    EXPECT_EQ(darkTop, 0);  // invalid data draws no bars by default
}

// A barcode printed again keeps its picture only while its caption, size and
// drawing properties stay: every change draws the picture again.
TEST(Barcode, APrintedAgainBarcodeIsDrawnAgainWhenWhatItShowsChanges) {
    ReportForm f;
    TRLBand& band = f.AddBand(*f.report, btHeader, 60, "");
    auto& barcode = f.Add<TRLBarcode>(band, "barcode");
    barcode.SetBarcodeType(bcCode128C);
    barcode.SetTop(10);
    barcode.SetLeft(40);
    barcode.SetHeight(34);
    struct Step {
        const char* caption;
        int height;
        TColor bars;
        int sameAs;  // the earlier step whose picture it shows, or -1 for a new one
    };
    const std::vector<Step> steps{
        {"1234", 34, clBlack, -1},
        {"1234", 34, clBlack, 0},
        {"5678", 34, clBlack, -1},
        {"5678", 44, clBlack, -1},
        {"5678", 44, clBlue, -1},
        {"1234", 34, clBlack, 0},
    };
    std::vector<std::string> pictures;
    for (const Step& step : steps) {
        SCOPED_TRACE(pictures.size());
        barcode.SetCaption(step.caption);
        barcode.SetHeight(step.height);
        barcode.BarColor = step.bars;
        ASSERT_TRUE(f.report->Prepare());
        TRLGraphicSurface* page = f.report->Pages().Pages(0);
        ASSERT_NE(page, nullptr);
        std::string picture;
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (page->Objects(i).Kind() == gkImage) picture = static_cast<TRLImageObject&>(page->Objects(i)).Data();
        ASSERT_FALSE(picture.empty());
        for (std::size_t earlier = 0; earlier < pictures.size(); ++earlier)
            EXPECT_EQ(picture == pictures[earlier], static_cast<int>(earlier) == step.sameAs ||
                                                        (step.sameAs >= 0 && pictures[earlier] == pictures[static_cast<std::size_t>(step.sameAs)]))
                << "step " << pictures.size() << " against step " << earlier;
        pictures.push_back(picture);
    }
}

// ---- Symbols read back by zbarimg ------------------------------------------------------

struct Symbol {
    TRLBarcodeType type;
    std::string data;
    bool checkSum;
    std::string expected;  // zbarimg's "TYPE:data" line
};

// Prepares one page holding each symbol in a band of its own and writes it
// as a PDF in the image format.
std::string WriteSymbolsPdf(const std::vector<Symbol>& symbols, TRLPDFFilterImageFormat format, TempDir& dir) {
    ReportForm f;
    int index = 0;
    for (const Symbol& s : symbols) {
        TRLBand& band = f.AddBand(*f.report, btHeader, 60, "");
        auto& barcode = f.Add<TRLBarcode>(band, "barcode" + std::to_string(++index));
        barcode.SetBarcodeType(s.type);
        barcode.SetCheckSum(s.checkSum);
        barcode.SetCaption(s.data);
        barcode.SetTop(10);
        barcode.SetLeft(40);
        barcode.SetHeight(34);
    }
    EXPECT_TRUE(f.report->Prepare());
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.ImageFormat = format;
    pdf.FileName = (dir / "codes.pdf").string();
    EXPECT_TRUE(pdf.FilterPages(f.report->Pages()));
    return pdf.FileName;
}

// The symbols' PDF in each image format lists one image per symbol, and
// zbarimg reads every symbol back from it rendered at each resolution.
void ExpectDecoded(const std::vector<Symbol>& symbols,
                   std::initializer_list<TRLPDFFilterImageFormat> formats = {ifJPeg, ifBitmap},
                   std::initializer_list<int> resolutions = {300, 600}) {
    VREL_REQUIRE_PROGRAM("zbarimg");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    std::set<std::string> expected;
    for (const Symbol& s : symbols) expected.insert(s.expected);
    for (TRLPDFFilterImageFormat format : formats) {
        TempDir dir;
        const std::string pdf = WriteSymbolsPdf(symbols, format, dir);
        const CommandResult images = RunCommand("pdfimages -list " + ShellQuote(pdf) + " 2>&1");
        EXPECT_EQ(images.exitCode, 0) << images.output;
        const std::string encoding = format == ifJPeg ? " jpeg " : " image ";
        // samples: a JPEG in colour; black-and-white samples at one bit of gray
        const std::string colour = format == ifJPeg ? " rgb " : " gray ";
        std::size_t listed = 0;
        for (const std::string& line : SplitWords(images.output, '\n'))
            if (line.find(colour) != std::string::npos) {
                ++listed;
                EXPECT_NE(line.find(encoding), std::string::npos) << line;
                if (format == ifBitmap) {
                    EXPECT_NE(line.find(" 1   1 "), std::string::npos) << "one component of one bit: " << line;
                }
            }
        EXPECT_EQ(listed, symbols.size());
        for (int dpi : resolutions) EXPECT_EQ(ZbarLines(pdf, dpi, dir), expected) << "format " << static_cast<int>(format) << " dpi " << dpi;
    }
}

// Access keys in each image format at each resolution, one case a pair.
class BarcodeAccessKeys : public ::testing::TestWithParam<std::tuple<TRLPDFFilterImageFormat, int>> {};

TEST_P(BarcodeAccessKeys, DecodeExactly) {
    std::vector<Symbol> keys;
    for (const std::string& key :
         {std::string(44, '0'), std::string(44, '9'), std::string("35201212345678000190550010000000071000000074"),
          std::string("41181104247618000128550010000012341000012348"),
          std::string("53190900000000000000650010000000011000000010"),
          std::string("29100314566734000198550020000765431123456786")})
        keys.push_back({bcCode128C, key, false, "CODE-128:" + key});
    ExpectDecoded(keys, {std::get<0>(GetParam())}, {std::get<1>(GetParam())});
}

INSTANTIATE_TEST_SUITE_P(FormatsAndResolutions, BarcodeAccessKeys,
                         ::testing::Combine(::testing::Values(ifJPeg, ifBitmap), ::testing::Values(300, 600)),
                         [](const ::testing::TestParamInfo<std::tuple<TRLPDFFilterImageFormat, int>>& info) {
                             return std::string(std::get<0>(info.param) == ifJPeg ? "Jpeg" : "Bitmap") +
                                    std::to_string(std::get<1>(info.param)) + "dpi";
                         });

TEST(Barcode, EverySymbologyZbarReadsDecodesToItsData) {
    ExpectDecoded({
        {bcCode128A, "ABC-123", false, "CODE-128:ABC-123"},
        {bcCode128B, "Nota fiscal 7", false, "CODE-128:Nota fiscal 7"},
        {bcCode128C, "0123456789", false, "CODE-128:0123456789"},
        {bcEAN8, "5512345", true, "EAN-8:55123457"},
        {bcEAN13, "590123412345", true, "EAN-13:5901234123457"},
        {bcUPC_A, "036000291450", true, "EAN-13:0036000291452"},
        // padded to seven digits, the first six encoded with their check digit
        // (here the check of the expanded code too); zbar reports it expanded
        {bcUPC_E0, "123456", false, "EAN-13:0001234000057"},
        {bcCode39, "VREL 42", false, "CODE-39:VREL 42"},
        {bcCode93, "NFE-93", false, "CODE-93:NFE-93"},
        {bcCode2OF5Interleaved, "12345670", false, "I2/5:12345670"},
        {bcCodaBar, "40156", false, "Codabar:A40156B"},
    });
}

}  // namespace
}  // namespace vrel::test
