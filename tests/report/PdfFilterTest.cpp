// The PDF writer checked with qpdf and poppler's tools: structure, fonts,
// texts, pictures, and files that are complete or absent.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "OwnFontConfig.h"
#include "PaginationSupport.h"
#include "foundation/VrelZLibEx.h"
#include "platform/Streams.h"
#include "report/RLBarcode.h"
#include "report/RLFeedBack.h"
#include "report/RLConsts.h"
#include "report/RLLabel.h"
#include "report/RLPDFFilter.h"
#include "report/graphics/FontService.h"

namespace vrel::test {
namespace {

using namespace std::string_literals;

// Runs a tool and returns its standard output; fails the test when it exits
// with an error or writes a warning on its error output.
std::string Tool(const std::string& command, bool allowStderr = false) {
    TempDir errDir;
    const std::string err = (errDir / "stderr").string();
    const CommandResult r = RunCommand(command + " 2>" + ShellQuote(err));
    const std::string errors = ReadFile(err);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << errors;
    if (!allowStderr) {
        EXPECT_EQ(errors, "") << command;
    }
    return r.output;
}

// A report of `records` details with a header, a footer numbering the
// sheets and texts in two families.
struct SampleReport {
    ReportForm f;
    explicit SampleReport(int records) {
        TRLBand& header = f.AddBand(*f.report, btHeader, 40, "Relatório de vendas: ação, nº 1º, Ã, € “aspas” ‘simples’");
        TFont bold;
        bold.SetName("Arial");
        bold.SetSize(12);
        bold.Style.Include(fsBold);
        f.labels[&header]->SetFont(bold);
        TRLBand& detail = f.AddDetail(*f.report, 20, "Item ");
        TFont times;
        times.SetName("Times New Roman");
        times.SetSize(10);
        f.labels[&detail]->SetFont(times);
        f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
        ReportForm::FeedRecords(*f.report, records);
        f.report->SetTitle("Relatório de teste");
    }
};

TEST(PdfFilter, WritesAFileThatQpdfAndPopplerAccept) {
    VREL_REQUIRE_PROGRAM("qpdf");
    VREL_REQUIRE_PROGRAM("pdfinfo");
    SampleReport sample(100);
    ASSERT_TRUE(sample.f.report->Prepare());
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "out.pdf").string();
    pdf.DocumentInfo.Title = "Relatório (teste";
    pdf.DocumentInfo.KeyWords = "vendas, ação";
    ASSERT_TRUE(pdf.FilterPages(sample.f.report->Pages()));
    const std::string file = ShellQuote(pdf.FileName);
    Tool("qpdf --check " + file);
    const std::string info = Tool("pdfinfo " + file);
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("595.5 x 842.25 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Relatório (teste"), std::string::npos) << info;
    EXPECT_NE(info.find("Keywords:        vendas, ação"), std::string::npos) << info;
    const std::string fonts = Tool("pdffonts " + file);
    EXPECT_NE(fonts.find("TimesNewRoman"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Arial,Bold"), std::string::npos) << fonts;
    const std::string text = Tool("pdftotext -layout " + file + " -");
    EXPECT_NE(text.find("Relatório de vendas: ação, nº 1º, Ã, € “aspas” ‘simples’"), std::string::npos) << text;
    EXPECT_NE(text.find("fl. 3/3"), std::string::npos);
    EXPECT_EQ(text.find("{"), std::string::npos);
}

// A caption turned a quarter turn stays text: pdftotext reads its words,
// turned (rotation 1 in its word boxes), inside the label's area on the page.
TEST(PdfFilter, QuarterTurnedCaptionsAreWordsInsideTheirArea) {
    VREL_REQUIRE_PROGRAM("qpdf");
    VREL_REQUIRE_PROGRAM("pdftotext");
    ReportForm f;
    TRLBand& band = f.AddBand(*f.report, btHeader, 300, "cabeçalho");
    auto& turned = f.Add<TRLAngleLabel>(band, "lblTurned");
    turned.SetAutoSize(false);
    turned.SetAngle(90);
    turned.EditFont().SetName("Times New Roman");
    turned.EditFont().SetSize(8);
    turned.SetBounds(100, 20, 16, 260);
    turned.Alignment = taCenter;
    turned.Layout = tlCenter;
    turned.SetCaption("DESTINATÁRIO REMETENTE");
    ASSERT_TRUE(f.report->Prepare());
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "turned.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
    const std::string file = ShellQuote(pdf.FileName);
    Tool("qpdf --check " + file);
    const std::string raw = Tool("pdftotext -raw " + file + " -");
    EXPECT_NE(raw.find("DESTINATÁRIO"), std::string::npos) << raw;
    EXPECT_NE(raw.find("REMETENTE"), std::string::npos) << raw;
    // the word boxes, in points: the label's area is 100..116 x 20..280 px
    // inside the report's margins
    const TRect m = f.report->GetMarginsInPixels();
    const double l = (m.Left + 100) * 0.75, r = (m.Left + 116) * 0.75;
    const double t = (m.Top + 20) * 0.75, b = (m.Top + 280) * 0.75;
    for (const char* word : {"DESTINATÁRIO", "REMETENTE"}) {
        const PdfWord w = PdfWordOf(pdf.FileName, 1, word);
        EXPECT_GE(w.xMin, l - 1) << word;
        EXPECT_LE(w.xMax, r + 1) << word;
        EXPECT_GE(w.yMin, t - 1) << word;
        EXPECT_LE(w.yMax, b + 1) << word;
        EXPECT_GT(w.yMax - w.yMin, w.xMax - w.xMin) << word << " runs up the page";
    }
}

// With the stretch switch on, a quarter-turned caption is fitted into its
// area with its proportions kept, and stays text: across a narrow area the
// glyphs grow until the line fills its width, along a short one until the
// caption fills its height (less its padding blank). The same report printed
// with the switch off again draws the caption at its font's size.
TEST(PdfFilter, StretchedTurnedCaptionsFillTheirAreaAsText) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    struct Case {
        int width, height;
        bool byWidth;  // the area's width limits the fit
    };
    const auto acrossOf = [](const PdfWord& w) { return w.xMax - w.xMin; };
    const auto alongOf = [](const PdfWord& w) { return w.yMax - w.yMin; };
    for (const Case c : {Case{16, 260, true}, Case{60, 80, false}})
    for (const char* familia : {"Times New Roman", "Courier New", "Arial"}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + familia);
        ReportForm f;
        TRLBand& band = f.AddBand(*f.report, btHeader, 300, "");
        auto& turned = f.Add<TRLAngleLabel>(band, "lblTurned");
        turned.SetAutoSize(false);
        turned.SetAngle(90);
        turned.EditFont().SetName(familia);
        turned.EditFont().SetSize(8);
        turned.EditFont().Style.Include(fsBold);
        turned.SetBounds(100, 20, c.width, c.height);
        turned.SetCaption("TRANSPORTADOR");
        TempDir dir;
        auto print = [&](bool stretched, const std::string& name) {
            SetStretchAngleLabels(stretched);
            const bool prepared = f.report->Prepare();
            SetStretchAngleLabels(false);
            EXPECT_TRUE(prepared);
            TRLPDFFilter pdf;
            pdf.ShowProgress = false;
            pdf.FileName = (dir / name).string();
            EXPECT_TRUE(pdf.FilterPages(f.report->Pages()));
            return PdfWordOf(pdf.FileName, 1, "TRANSPORTADOR");
        };
        const PdfWord natural = print(false, "natural.pdf");
        const PdfWord stretched = print(true, "stretched.pdf");
        const PdfWord later = print(false, "later.pdf");
        // the label's area in points
        const TRect m = f.report->GetMarginsInPixels();
        const double l = (m.Left + 100) * 0.75, t = (m.Top + 20) * 0.75;
        const double w = c.width * 0.75, h = c.height * 0.75;
        // the glyphs' box (the face's ascent and descent across the line)
        // inside the area where it fills the area's width
        EXPECT_GE(stretched.xMin, l - 0.25);
        EXPECT_LE(stretched.xMax, l + w + 0.25) << stretched.xMin << ".." << stretched.xMax << " in " << l << ".." << l + w;
        EXPECT_GE(stretched.yMin, t - 1);
        EXPECT_LE(stretched.yMax, t + h + 1);
        // one scale in both directions
        const double along = alongOf(stretched) / alongOf(natural), across = acrossOf(stretched) / acrossOf(natural);
        EXPECT_NEAR(along, across, 0.03 * across);
        if (c.byWidth) {
            EXPECT_GT(along, 1.2) << "grown to the area's width";
            EXPECT_GT(acrossOf(stretched), 0.7 * w);
        } else {
            EXPECT_GT(alongOf(stretched), 0.9 * h) << "grown to the area's height";
        }
        EXPECT_NEAR(alongOf(later), alongOf(natural), 0.01);
        EXPECT_NEAR(acrossOf(later), acrossOf(natural), 0.01);
    }
}

// The document properties read back as they were given: plain ASCII, and
// texts outside it (the euro sign was read as a bullet when the values were
// written as code page 1252 bytes), parentheses and backslashes included.
TEST(PdfFilter, DocumentPropertiesReadBackAsWritten) {
    VREL_REQUIRE_PROGRAM("pdfinfo");
    VREL_REQUIRE_PROGRAM("qpdf");
    const struct {
        std::string title, author, keywords;
    } cases[] = {
        {"Plain (text) \\ here", "ASCII only", "a; b"},
        {"DANFE - Nota fiscal nº 000.000.007", "Preço: 10 €", "Número:000.000.007; Destinatário: José • “aspas”"},
        {"Ω and 𝄞 (outside 1252)", "ação (", "\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SampleReport sample(1);
        ASSERT_TRUE(sample.f.report->Prepare());
        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.FileName = (dir / "info.pdf").string();
        pdf.DocumentInfo.Title = c.title;
        pdf.DocumentInfo.Author = c.author;
        pdf.DocumentInfo.KeyWords = c.keywords;
        ASSERT_TRUE(pdf.FilterPages(sample.f.report->Pages()));
        Tool("qpdf --check " + ShellQuote(pdf.FileName));
        const std::string info = Tool("pdfinfo -enc UTF-8 " + ShellQuote(pdf.FileName));
        EXPECT_NE(info.find("Title:           " + c.title + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Author:          " + c.author + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Keywords:        " + c.keywords + "\n"), std::string::npos) << info;
    }
}

// The fonts go in as subsets and the pages as compressed streams: the
// document reads and looks as it does with the installed faces.
TEST(PdfFilter, EmbeddedSubsetsReadAndLookLikeTheInstalledFaces) {
    VREL_REQUIRE_PROGRAM("qpdf");
    VREL_REQUIRE_PROGRAM("fix-qdf");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    SampleReport sample(60);
    ASSERT_TRUE(sample.f.report->Prepare());
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "out.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(sample.f.report->Pages()));
    Tool("qpdf --check " + ShellQuote(pdf.FileName));
    EXPECT_EQ(FontsNotEmbeddedSubsets(pdf.FileName), std::vector<std::string>{});
    const std::string bytes = ReadFile(pdf.FileName);
    const int pages = PdfPages(pdf.FileName);
    ASSERT_GE(pages, 2);
    int streams = 0;
    for (std::size_t at = bytes.find("/Filter/FlateDecode"); at != std::string::npos;
         at = bytes.find("/Filter/FlateDecode", at + 1))
        ++streams;
    // the pages and three font programs: bold Arial, Times New Roman and Arial
    EXPECT_EQ(streams, pages + 3);
    // the copy without embedded fonts is read with the faces the engine embeds
    const OwnFontConfig fonts;
    const std::filesystem::path plain = dir / "plain.pdf";
    ASSERT_EQ(WriteUnembeddedCopy(pdf.FileName, plain), 3);
    EXPECT_EQ(FontsNotEmbeddedSubsets(plain).size(), 3u);
    EXPECT_EQ(Tool("pdftotext -layout " + ShellQuote(pdf.FileName) + " -"),
              Tool("pdftotext -layout " + ShellQuote(plain.string()) + " -"));
    for (int page = 1; page <= pages; ++page) {
        const GreyPicture ours = ReadPgm(RenderGrey(pdf.FileName, page, 100, dir / "ours"));
        const GreyPicture theirs = ReadPgm(RenderGrey(plain, page, 100, dir / "plain"));
        EXPECT_LT(DifferingShare(ours, theirs, 64), 0.001) << "page " << page;
    }
}

// A storage of pages made by hand: each page one text in the font.
TRLGraphicStorage* HandMadePages(int count, const std::string& fontName = "Arial") {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    storage->SetOrientation(1);
    storage->SetPaperWidth(210);
    storage->SetPaperHeight(297);
    for (int p = 0; p < count; ++p) {
        auto page = std::make_unique<TRLGraphicSurface>();
        page->Width = 794;
        page->Height = 1123;
        // the record made directly, so that any family name can be recorded
        auto& text = page->AddObject<TRLTextObject>();
        text.BoundsRect = TRLMetaRect{100, 100 + p, 300, 116 + p};
        text.Origin = TRLMetaPoint{100, 100 + p};
        text.Font.SetName(fontName);
        text.Font.Size = 10;
        text.Font.Height = -13;
        text.Font.PixelsPerInch = 96;
        text.Text = "page " + std::to_string(p + 1);
        storage->Add(std::move(page));
    }
    return storage;
}

// Holds a hand-made storage linked to a component for the test's duration.
struct PagesHolder {
    TComponent user;
    TRLGraphicStorage* pages;
    explicit PagesHolder(TRLGraphicStorage* p) : pages(p) { pages->Link(&user); }
};

TEST(PdfFilter, TwoPagesGiveTheObjectLayoutAndXrefCountsFromTheFiltersFirstByte) {
    VREL_REQUIRE_PROGRAM("qpdf");
    PagesHolder holder(HandMadePages(2));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    const std::string before = "caller's own bytes\n";
    out.WriteString(before);
    ASSERT_TRUE(pdf.FilterPages(*holder.pages, out));
    TempDir dir;
    WriteFile(dir / "prefixed.bin", out.DataString());
    WriteFile(dir / "doc.pdf", out.DataString().substr(before.size()));
    const std::string layout = Tool("/usr/bin/python3 " + ReportScript("pdf_structure.py") + " " +
                                    ShellQuote((dir / "prefixed.bin").string()) + " " + std::to_string(before.size()));
    EXPECT_EQ(layout,
              "1 info\n2 catalog\n3 pages\n4 resources\n5 page\n6 content\n7 length\n8 font\n9 page\n10 content\n"
              "11 length\n12 descriptor\n13 font file\n14 length\n");
    Tool("qpdf --check " + ShellQuote((dir / "doc.pdf").string()));
    Tool("qpdf --qdf --object-streams=disable " + ShellQuote((dir / "doc.pdf").string()) + " " +
         ShellQuote((dir / "qdf.pdf").string()));
    const std::string text = Tool("pdftotext " + ShellQuote((dir / "doc.pdf").string()) + " -");
    EXPECT_NE(text.find("page 2"), std::string::npos);
}

TEST(PdfFilter, NoPagesStillGiveAValidFile) {
    VREL_REQUIRE_PROGRAM("qpdf");
    PagesHolder holder(HandMadePages(0));
    TempDir dir;
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "empty.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(*holder.pages));
    const std::string bytes = ReadFile(pdf.FileName);
    EXPECT_NE(bytes.find("/Font <<\r\n>>"), std::string::npos);
    EXPECT_NE(bytes.find("/Count 0\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("/Kids [ ]"), std::string::npos);
    EXPECT_NE(bytes.find("/MediaBox [ 0 0 595.5 842.25 ]"), std::string::npos);
    Tool("qpdf --check " + ShellQuote(pdf.FileName));
}

// Each document embeds the characters it shows, also when an earlier
// document of the process embedded a subset of the same face: the second
// document shows more characters and gets a larger program, the third the
// first one's characters again and the first one's program.
TEST(PdfFilter, EachDocumentEmbedsTheCharactersItShows) {
    const auto embedded = [](const std::string& shown) {
        PagesHolder holder(HandMadePages(1));
        static_cast<TRLTextObject&>(holder.pages->Pages(0)->Objects(0)).Text = shown;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        TStringStream out;
        EXPECT_TRUE(pdf.FilterPages(*holder.pages, out));
        const std::string& bytes = out.DataString();
        const std::size_t length = bytes.find("/Length1 ");
        const std::size_t name = bytes.find("/BaseFont/");
        EXPECT_NE(length, std::string::npos);
        EXPECT_NE(name, std::string::npos);
        if (length == std::string::npos || name == std::string::npos) return std::pair<std::string, int>{};
        return std::pair{bytes.substr(name + 10, 7), std::atoi(bytes.c_str() + length + 9)};
    };
    const auto [firstTag, first] = embedded("ABBA");
    const auto [secondTag, second] = embedded("ABBA xyz 0123456789 QWERTY");
    const auto [thirdTag, third] = embedded("BAAB");
    EXPECT_GT(second, first);
    EXPECT_NE(secondTag, firstTag);
    EXPECT_EQ(third, first);
    EXPECT_EQ(thirdTag, firstTag);
}

TEST(PdfFilter, HelpersFormatNumbersAndTexts) {
    EXPECT_EQ(PDF_FloatToStr(595.5), "595.5");
    EXPECT_EQ(PDF_FloatToStr(12), "12");
    EXPECT_EQ(PDF_FloatToStr(0), "0");
    EXPECT_EQ(PDF_FloatToStr(128.0 / 255), "0.502");
    EXPECT_EQ(PDF_Zeros(1234, 10), "0000001234");
    EXPECT_EQ(PDF_Zeros(12345678901LL, 10), "12345678901");
    EXPECT_EQ(PDF_PixelsToPoints(794), 595.5);
    EXPECT_EQ(PDF_EncodeText(Utf8ToCp1252("a(b)c\\ ç€\t")), "a\\(b\\)c\\\\ \xE7\\200\\011");
}

// Numbers are printf's "%.4f" without trailing zeros, a trailing point or a
// negative zero: compared for values of every sign and size the pages use,
// with fractions near the rounding edges.
TEST(PdfFilter, NumbersAreFourDecimalsWithoutTrailingZeros) {
    const auto reference = [](double value) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.4f", value);
        std::string s = buffer;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s == "-0" ? std::string("0") : s;
    };
    std::mt19937_64 random(27);
    std::uniform_real_distribution<double> any(-2e7, 2e7);
    std::uniform_int_distribution<long long> units(-100000000, 100000000);
    for (int i = 0; i < 20000; ++i) {
        const double values[] = {any(random), any(random) / 1e4, static_cast<double>(units(random)) / 10000.0,
                                 static_cast<double>(units(random)) / 100000.0, (i - 10000) * 0.75 / 96.0 * 72};
        for (const double v : values) ASSERT_EQ(PDF_FloatToStr(v), reference(v)) << v;
    }
    for (const double v : {0.00004, -0.00004, 0.00005, -0.00006, 9999999.99994, 1e7, -1e7, 0.1, 1.0005})
        EXPECT_EQ(PDF_FloatToStr(v), reference(v)) << v;
}

// The data of the stream that starts at or after `from`, inflated.
std::string InflatedStream(const std::string& pdfBytes, std::size_t from = 0) {
    const std::size_t start = pdfBytes.find("stream\r\n", from) + 8;
    TStringStream packed(pdfBytes.substr(start, pdfBytes.find("\r\nendstream", start) - start));
    TStringStream data;
    InflateStreamWith(packed, data, 15);
    return data.DataString();
}

// The samples of PNG-predicted rows (/Predictor 15): each row's leading
// filter undone, as a reader of the image does. `rowBytes` is a row's
// samples without its filter byte, `pixelBytes` the bytes of a pixel (at
// least 1).
std::string UnpredictedRows(const std::string& rows, std::size_t rowBytes, std::size_t pixelBytes) {
    std::string samples;
    std::string above(rowBytes, '\0');
    for (std::size_t at = 0; at + rowBytes + 1 <= rows.size(); at += rowBytes + 1) {
        const int filter = rows[at];
        std::string row = rows.substr(at + 1, rowBytes);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? static_cast<unsigned char>(row[i - pixelBytes]) : 0;
            const int b = static_cast<unsigned char>(above[i]);
            const int c = i >= pixelBytes ? static_cast<unsigned char>(above[i - pixelBytes]) : 0;
            const int p = a + b - c;
            const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                              : std::abs(p - b) <= std::abs(p - c)                                      ? b
                                                                                                        : c;
            const int predicted[] = {0, a, b, (a + b) / 2, paeth};
            EXPECT_LT(filter, 5);
            row[i] = static_cast<char>(static_cast<unsigned char>(row[i]) + predicted[filter < 5 ? filter : 0]);
        }
        samples += row;
        above = row;
    }
    return samples;
}

// The content stream of the single page of a file.
std::string Content(const std::string& pdfBytes) { return "stream\r\n" + InflatedStream(pdfBytes); }

TEST(PdfFilter, ClearBrushShapesAreOnlyStroked) {
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    page->Brush = TBrush{clRed, bsSolid};
    page->FillRect(TRect{10, 10, 200, 200});  // what must stay visible
    page->Pen = TPen{clBlack, pmCopy, psSolid, 1};
    page->Brush = TBrush{clWhite, bsClear};
    page->Rectangle(5, 5, 210, 210);
    page->Ellipse(5, 5, 210, 210);
    page->Polygon({TPoint{5, 5}, TPoint{210, 5}, TPoint{100, 210}});
    page->Brush = TBrush{clWhite, bsSolid};
    page->Rectangle(300, 300, 400, 400);
    storage->Add(std::move(page));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*storage, out));
    const std::string content = Content(out.DataString());
    // the red fill, then three shapes that only stroke, then one filled rectangle
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), std::count(content.begin(), content.end(), '\r'));
    const std::size_t red = content.find("1 0 0 rg");
    ASSERT_NE(red, std::string::npos);
    const std::string after = content.substr(red);
    EXPECT_NE(after.find("re\r\nS\r\n"), std::string::npos);
    EXPECT_NE(after.find(" s\r\n"), std::string::npos);  // ellipse: closed and stroked
    EXPECT_NE(after.find("\r\ns\r\n"), std::string::npos);  // polygon
    EXPECT_EQ(after.find("\r\nb\r\n"), std::string::npos);
    EXPECT_NE(after.find("re\r\nf\r\n"), std::string::npos);  // the solid rectangle
}

TEST(PdfFilter, RightAlignedBoldTextIsPlacedByItsBoldWidth) {
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    page->Font.SetName("Arial");
    page->Font.SetSize(10);
    page->Font.Style.Include(fsBold);
    const std::string value = "Valor total";
    page->TextRectEx(TRect{100, 100, 300, 116}, 100, 100, value, 2, 1, 4);
    const int boldWidth = MeasureTextWidth(page->Font, value);
    TFont regular = page->Font;
    regular.Style.Clear();
    ASSERT_GT(boldWidth, MeasureTextWidth(regular, value));
    const int w1 = MeasureTextWidth(page->Font, "1");
    storage->Add(std::move(page));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*storage, out));
    const std::string x = PDF_FloatToStr(PDF_PixelsToPoints(300 - boldWidth - w1));
    EXPECT_NE(Content(out.DataString()).find("\r\n" + x + " "), std::string::npos) << Content(out.DataString());
}

// A level run is drawn exactly as wide as the engine measured it, whatever
// its size and style: the engine measures whole-pixel advances at a
// whole-pixel size (10 pt as 13 px), the glyphs are drawn at the size in
// points, and the run's spacing makes up the difference, so a text measured
// to fit its cell does not run past it.
TEST(PdfFilter, LevelRunsSpanTheWidthTheyWereMeasuredWith) {
    TempDir dir;
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    const std::string text = "WMW COMERCIO DE MAQUINAS MODERNAS";
    struct Case {
        int size;
        bool bold;
        int alignment;  // 1 left, 2 right, 3 centred
        int measured = 0;
    };
    std::vector<Case> cases{{7, false, 1}, {8, false, 2}, {10, true, 1}, {10, true, 3}, {12, false, 1}};
    int y = 40;
    for (Case& c : cases) {
        page->Font.SetName("Times New Roman");
        page->Font.SetSize(c.size);
        page->Font.Style.Clear();
        if (c.bold) page->Font.Style.Include(fsBold);
        c.measured = MeasureTextWidth(page->Font, text);
        page->TextRectEx(TRect{100, y, 700, y + 20}, 100, y, text, c.alignment, 1, 4);
        y += 40;
    }
    storage->Add(std::move(page));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "spaced.pdf").string();
    ASSERT_TRUE(pdf.FilterPages(*storage));
    // the words of each line, top to bottom
    std::vector<std::vector<PdfWord>> lines;
    for (const PdfWord& w : PdfWords(pdf.FileName, 1)) {
        if (lines.empty() || w.yMin > lines.back().front().yMax) lines.emplace_back();
        lines.back().push_back(w);
    }
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].size) + (cases[i].bold ? " pt bold" : " pt"));
        ASSERT_EQ(lines[i].size(), 5u);
        const double span = lines[i].back().xMax - lines[i].front().xMin;
        EXPECT_NEAR(span, cases[i].measured * 0.75, 0.5);  // poppler reads widths in thousandths of an em
    }
}

// A page that draws the picture at (10, 10).
std::unique_ptr<TRLGraphicSurface> PictureOnAPage(const TBitmap& picture) {
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    page->Draw(10, 10, &picture);
    return page;
}

TEST(PdfFilter, BitmapPicturesAreCompressedSamplesWrittenOnceForAllTheirUses) {
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    TBitmap picture(20, 1, clWhite);
    picture.SetPixel(0, 0, clRed);
    for (int p = 0; p < 3; ++p) storage->Add(PictureOnAPage(picture));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.ImageFormat = ifBitmap;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*storage, out));
    const std::string& bytes = out.DataString();
    const std::string samples = "\xFF\x00\x00"s + std::string(19 * 3, '\xFF');
    const std::string dictionary =
        "/Subtype/Image/Width 20/Height 1/ColorSpace/DeviceRGB/BitsPerComponent 8"
        "/DecodeParms<</Predictor 15/Colors 3/BitsPerComponent 8/Columns 20>>/Filter/FlateDecode";
    std::size_t at = 0, images = 0;
    while ((at = bytes.find(dictionary, at)) != std::string::npos) {
        ++images;
        EXPECT_EQ(UnpredictedRows(InflatedStream(bytes, at), 20 * 3, 3), samples);
        at += dictionary.size();
    }
    EXPECT_EQ(images, 1u);
    EXPECT_EQ(bytes.find("/Image2 "), std::string::npos);
    // every page draws it: each content stream holds the one image
    int pages = 0;
    for (std::size_t at = bytes.find("/Contents "); at != std::string::npos; at = bytes.find("/Contents ", at + 1)) {
        ++pages;
        EXPECT_NE(InflatedStream(bytes, at).find("/Image1 Do"), std::string::npos) << "page " << pages;
    }
    EXPECT_EQ(pages, 3);
    // a different picture is an image of its own
    TRLGraphicStorage* other = HandMadePages(0);
    PagesHolder otherHolder(other);
    TBitmap blue(20, 1, clBlue);
    for (const TBitmap* picture : {&picture, &blue}) other->Add(PictureOnAPage(*picture));
    TStringStream two;
    ASSERT_TRUE(pdf.FilterPages(*other, two));
    EXPECT_NE(two.DataString().find("/Image2 "), std::string::npos);
}

// A picture of black and white only (a barcode) is written as one bit of
// gray per pixel, rows padded to whole bytes; any other colour keeps the
// picture in red, green and blue bytes.
TEST(PdfFilter, BlackAndWhitePicturesAreOneBitGray) {
    struct Case {
        const char* name;
        std::vector<TColor> row;  // one row of 10 pixels, repeated on 2 rows
        std::string dictionary;
        std::string samples;
    };
    const std::vector<TColor> bars{clBlack, clWhite, clBlack, clBlack, clWhite, clWhite, clWhite, clWhite, clBlack, clWhite};
    std::vector<TColor> grey = bars;
    grey[3] = TColor(0x808080);
    std::string rgb;
    for (const TColor c : grey)
        for (int shift : {0, 8, 16}) rgb += static_cast<char>((ColorToRGB(c) >> shift) & 0xFF);
    const std::string gray = "/Width 10/Height 2/ColorSpace/DeviceGray/BitsPerComponent 1"
                             "/DecodeParms<</Predictor 15/Colors 1/BitsPerComponent 1/Columns 10>>/Filter/FlateDecode";
    const std::vector<Case> cases{
        {"bars", bars, gray, "\x4F\x40\x4F\x40"s},
        {"all white", std::vector<TColor>(10, clWhite), gray, "\xFF\xC0\xFF\xC0"s},
        {"one grey pixel", grey,
         "/Width 10/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8"
         "/DecodeParms<</Predictor 15/Colors 3/BitsPerComponent 8/Columns 10>>/Filter/FlateDecode",
         rgb + rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRLGraphicStorage* storage = HandMadePages(0);
        PagesHolder holder(storage);
        TBitmap picture(10, 2, clWhite);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x) picture.SetPixel(x, y, c.row[static_cast<std::size_t>(x)]);
        storage->Add(PictureOnAPage(picture));
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.ImageFormat = ifBitmap;
        TStringStream out;
        ASSERT_TRUE(pdf.FilterPages(*storage, out));
        const std::size_t at = out.DataString().find(c.dictionary);
        ASSERT_NE(at, std::string::npos);
        const std::size_t rowBytes = c.samples.size() / 2;
        EXPECT_EQ(UnpredictedRows(InflatedStream(out.DataString(), at), rowBytes, rowBytes == 2 ? 1 : 3), c.samples);
    }
}

TEST(PdfFilter, ShapesTextsAndClipsGiveTheirOperators) {
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    page->Ellipse(10, 10, 50, 30);
    page->Polygon({TPoint{1, 1}, TPoint{5, 1}, TPoint{5, 5}, TPoint{1, 5}});
    page->TextOutEx(10, 100, "no clip", 1);
    storage->Add(std::move(page));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*storage, out));
    const std::string content = Content(out.DataString());
    const std::size_t ellipse = content.find(" m ");
    const std::string ellipseLine = content.substr(content.rfind("\r\n", ellipse) + 2,
                                                   content.find("\r\n", ellipse) - content.rfind("\r\n", ellipse) - 2);
    EXPECT_EQ(std::count(ellipseLine.begin(), ellipseLine.end(), 'm') + std::count(ellipseLine.begin(), ellipseLine.end(), 'l'), 36);
    EXPECT_NE(content.find(" l \r\nb\r\n"), std::string::npos);  // four polygon points, then "b"
    // text drawn without clipping has no clip path
    const std::size_t text = content.find("(no clip) Tj");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(content.find("W n"), std::string::npos);
}

// A line width, dash or colour is written when it changes what is in force;
// after a clip's "Q" the state saved by its "q" is in force again, so a
// colour set inside the clip is set again after it.
TEST(PdfFilter, PenAndColourOperatorsOnlyWhereTheyChangeTheState) {
    TRLGraphicStorage* storage = HandMadePages(0);
    PagesHolder holder(storage);
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    auto line = [&](TColor colour, TPenStyle style, int y) {
        page->Pen = TPen{colour, pmCopy, style, 1};
        page->MoveTo(10, y);
        page->LineTo(100, y);
    };
    line(clRed, psSolid, 10);
    line(clRed, psSolid, 20);  // nothing changes
    line(clRed, psDash, 30);   // the dash alone
    page->SetClipRect(TRect{0, 0, 400, 400});
    line(clBlack, psDash, 40);  // the colour alone, inside the clip
    page->ResetClipRect();
    line(clBlack, psDash, 50);  // black again: the clip's end restored red
    line(clBlack, psDash, 60);
    storage->Add(std::move(page));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*storage, out));
    std::string content = Content(out.DataString());
    content = content.substr(content.find("\r\n") + 2);
    // the operators between the path operators, one group per line drawn
    std::vector<std::string> groups{""};
    for (const std::string& op : SplitWords(content, '\n')) {
        const std::string o = Trim(op);
        if (o.empty()) continue;
        if (o.ends_with(" m") || o.ends_with(" l") || o.ends_with(" re")) continue;
        if (o == "S") {
            groups.emplace_back();
            continue;
        }
        groups.back() += (groups.back().empty() ? "" : "|") + o;
    }
    const std::vector<std::string> expected{
        "0.75 w|0 J|[] 0 d|1 0 0 RG",
        "",
        "[3] 0 d",
        "q|W n|0 0 0 RG",
        "Q|0 0 0 RG",
        "",
        "",
    };
    EXPECT_EQ(groups, expected);
}

// ---- Failures leave no file and keep an older one ------------------------------------

class PdfFailure : public ::testing::Test {
protected:
    void SetUp() override {
        target = (dir / "out.pdf").string();
        WriteFile(target, kOld);
    }
    // Only the old file is in the folder.
    void ExpectOldFileOnly() {
        EXPECT_EQ(ReadFile(target), kOld);
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            ++files;
            EXPECT_EQ(entry.path().filename(), "out.pdf");
        }
        EXPECT_EQ(files, 1);
    }
    static constexpr const char* kOld = "%PDF-1.2 an older document";
    TempDir dir;
    std::string target;
};

TEST_F(PdfFailure, AFontThatCannotBeMeasured) {
    PagesHolder holder(HandMadePages(2, "No Such Family Anywhere"));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = target;
    EXPECT_THROW(pdf.FilterPages(*holder.pages), Exception);
    ExpectOldFileOnly();
}

TEST_F(PdfFailure, AFolderThatCannotBeWritten) {
    if (::geteuid() == 0) GTEST_SKIP() << "skipped: root writes into read-only folders";
    PagesHolder holder(HandMadePages(1));
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = target;
    EXPECT_THROW(pdf.FilterPages(*holder.pages), EFCreateError);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ExpectOldFileOnly();
}

TEST_F(PdfFailure, AMissingFolderReportsTheFileName) {
    PagesHolder holder(HandMadePages(1));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = (dir / "absent" / "x.pdf").string();
    EXPECT_NE(ErrorTextOf<EFCreateError>([&] { pdf.FilterPages(*holder.pages); }).find("x.pdf"), std::string::npos);
    ExpectOldFileOnly();
}

TEST_F(PdfFailure, AFullDisk) {
    PagesHolder holder(HandMadePages(40));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{8 * 1024, 8 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.FileName = target;
        try {
            pdf.FilterPages(*holder.pages);
        } catch (const Exception&) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    ExpectOldFileOnly();
}

TEST_F(PdfFailure, APageTheStorageCannotGiveBack) {
    PagesHolder holder(HandMadePages(3));
    // damage the storage's temporary file so that its pages cannot be read
    holder.pages->Pages(0);
    for (int i = 0; i < 8; ++i) holder.pages->Add(std::make_unique<TRLGraphicSurface>());  // evict the cache
    {
        std::fstream file(holder.pages->TempFileName(), std::ios::in | std::ios::out | std::ios::binary);
        file.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    }
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = target;
    EXPECT_NE(ErrorTextOf<ERLFilterError>([&] { pdf.FilterPages(*holder.pages); }).find("Page 1"), std::string::npos);
    ExpectOldFileOnly();
}

// A progress object that presses cancel at its second tick.
class CancellingFeedBack : public TfrmRLFeedBack {
public:
    using TfrmRLFeedBack::TfrmRLFeedBack;
    void Tick() override {
        TfrmRLFeedBack::Tick();
        if (Position() == 2) BitBtnCancelClick();
    }
};

TEST_F(PdfFailure, ACancelFromTheProgressWindow) {
    PagesHolder holder(HandMadePages(5));
    TRLComponentFactory::SetCreateComponentHook(
        [](const TComponentClass& c, TComponent* owner, TComponent*& component) {
            if (c.Name == "TfrmRLFeedBack") component = new CancellingFeedBack(owner);
        });
    TRLPDFFilter pdf;
    pdf.ShowProgress = true;
    pdf.FileName = target;
    const bool completed = pdf.FilterPages(*holder.pages);
    TRLComponentFactory::SetCreateComponentHook(nullptr);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(pdf.Canceled);
    ExpectOldFileOnly();
}

TEST(PdfFilter, ReplacesAnOlderFileOnSuccess) {
    PagesHolder holder(HandMadePages(1));
    TempDir dir;
    const std::string target = (dir / "out.pdf").string();
    WriteFile(target, "old");
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    pdf.FileName = target;
    ASSERT_TRUE(pdf.FilterPages(*holder.pages));
    EXPECT_EQ(ReadFile(target).substr(0, 8), "%PDF-1.2");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace vrel::test
