// Page files from outside: a table that names one record twice, or records
// that overlap, is refused whole (each record is copied once, so a small
// file cannot fill the temporary file many times over), and coordinates
// anywhere in the 32-bit range reach the PDF as they are.
#include <gtest/gtest.h>

#include <string>

#include "ReportTestSupport.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "platform/Streams.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPDFFilter.h"

namespace vrel {
namespace {

std::string CorpusPath(const std::string& name) {
    return (test::TestDataDir() / "fuzz" / "PageStorage" / name).string();
}

// A storage kept alive by one user for the test's scope.
struct LoadedPages {
    TComponent user;
    TRLGraphicStorage* pages = TRLGraphicStorage::Create(&user);
};

// The PDF with its streams uncompressed by qpdf; empty when qpdf fails.
std::string UncompressedPdf(const std::string& pdf) {
    test::TempDir dir;
    test::WriteFile(dir / "in.pdf", pdf);
    const auto run = test::RunCommand("qpdf --stream-data=uncompress " + test::ShellQuote((dir / "in.pdf").string()) +
                                      " " + test::ShellQuote((dir / "out.pdf").string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.exitCode == 0 ? test::ReadFile(dir / "out.pdf") : std::string();
}

TEST(PageFileInputs, ATableThatNamesARecordTwiceIsRefusedWhole) {
    const struct {
        const char* file;
        const char* what;
    } cases[] = {
        {"regress-table-repeats-one-record.rpf", "2,000 entries naming one record"},
        {"regress-table-overlapping-records.rpf", "a record inside another"},
        {"regress-legacy-table-repeats-one-page.rpf", "version 1, one page named twice"},
    };
    for (const auto& c : cases) {
        LoadedPages loaded;
        EXPECT_THROW(loaded.pages->LoadFromFile(CorpusPath(c.file)), ERLFileCorrupted) << c.what;
        EXPECT_EQ(loaded.pages->PageCount(), 0) << c.what;
        EXPECT_EQ(loaded.pages->Macros.Count(), 0) << c.what;
    }
    // Records in any order that do not overlap still load.
    LoadedPages loaded;
    loaded.pages->LoadFromFile(CorpusPath("seed-v3.rpf"));
    EXPECT_EQ(loaded.pages->PageCount(), 2);
}

TEST(PageFileInputs, CoordinatesOfAnySizeReachThePdfUnwrapped) {
    VREL_REQUIRE_PROGRAM("qpdf");
    // Page 2 fills (3, -1627389949) - (1613758505, 1140850688): its height
    // does not fit a signed 32-bit integer.
    LoadedPages loaded;
    loaded.pages->LoadFromFile(CorpusPath("regress-pages-v3-pdf-recttext-int-overflow.rpf"));
    ASSERT_EQ(loaded.pages->PageCount(), 2);
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*loaded.pages, out));
    const std::string content = UncompressedPdf(out.DataString());
    auto points = [](double pixels) { return PDF_FloatToStr(PDF_PixelsToPoints(pixels)); };
    const std::string rect = points(3) + " " + points(50.0 - 1140850688.0) + " " + points(1613758505.0 - 3) + " " +
                             points(1140850688.0 + 1627389949.0) + " re";
    EXPECT_NE(content.find(rect), std::string::npos) << rect;
}

TEST(PageFileInputs, AnIconImageThatIsRunLengthCodedExportsToPdf) {
    VREL_REQUIRE_PROGRAM("qpdf");
    // The image record holds a compressed icon whose pixels were read
    // through a null mask.
    LoadedPages loaded;
    loaded.pages->LoadFromFile(CorpusPath("regress-pages-v3-ico-rle8-image-null-read.rpf"));
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TStringStream out;
    ASSERT_TRUE(pdf.FilterPages(*loaded.pages, out));
    EXPECT_NE(UncompressedPdf(out.DataString()).find("/Image1 Do"), std::string::npos);
}

}  // namespace
}  // namespace vrel
