// The spool filter on a printer whose canvas is a bitmap: page geometry on
// the physical sheet, one job per run of pages with the same paper, the
// job titles, emulated copies, arcs, and nothing printed when a run fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "A4Page.h"
#include "TestPrinter.h"
#include "TestSupport.h"
#include "report/RLConsts.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"
#include "report/RLPrinters.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Canvas.h"

namespace vrel::test {
namespace {

// A printer at 100 dots per inch with unprintable margins of 10 dots left
// and 20 dots on top; each job's sheets are kept as bitmaps.
class BitmapPrinter : public MetricsPrinter {
public:
    BitmapPrinter() : MetricsPrinter(TRLPrinterMetrics{}) {}
    struct Job {
        std::string title;
        bool landscape = false;
        std::vector<std::unique_ptr<TBitmap>> sheets;
        bool printed = false;
    };
    std::vector<Job> jobs;
    bool failOnNewPage = false;
    int aborted = 0;  // jobs dropped without printing

    bool DeviceMetrics(TRLPrinterMetrics& m) override {
        const int w = Landscape() ? 1169 : 827, h = Landscape() ? 827 : 1169;  // A4 at 100 dpi
        m = TRLPrinterMetrics{100, 100, w, h, 10, 20, 0, 0, w - 20, h - 40};
        return true;
    }
    void BeginDoc(const std::string& title) override {
        jobs.push_back(Job{title, Landscape(), {}, false});
        NewSheet();
    }
    void NewPage() override {
        if (failOnNewPage) throw ERLPrinterError("paper jam");
        NewSheet();
    }
    void EndDoc() override {
        canvas_.reset();
        jobs.back().printed = true;
    }
    void AbortDoc() override {
        canvas_.reset();
        jobs.pop_back();
        ++aborted;
    }
    TCanvas* Canvas() override { return canvas_.get(); }

private:
    void NewSheet() {
        TRLPrinterMetrics m;
        DeviceMetrics(m);
        jobs.back().sheets.push_back(std::make_unique<TBitmap>(m.ClientWidth, m.ClientHeight));
        canvas_ = std::make_unique<TCanvas>(jobs.back().sheets.back().get());
    }
    std::unique_ptr<TCanvas> canvas_;
};

class SpoolFilter : public ::testing::Test {
protected:
    SpoolFilter() {
        auto backend = std::make_unique<BitmapPrinter>();
        printer = backend.get();
        GetSharedPrinterWrapper().SetBackend(std::move(backend));
        SharedSpoolFilter().ShowProgress = false;
        pages = TRLGraphicStorage::Create(&user);
    }
    ~SpoolFilter() override { GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLNullPrinterBackend>()); }

    // An A4 page at 96 pixels per inch; a black square of one inch at one inch
    // from the corner.
    TRLGraphicSurface& AddPage(bool landscape) {
        auto page = NewA4Page(landscape);
        page->Brush.Color = clBlack;
        page->FillRect(TRect{96, 96, 192, 192});
        TRLGraphicSurface& ref = *page;
        pages->Add(std::move(page));
        return ref;
    }
    static int DarkPixels(const TBitmap& b, const TRect& r) {
        int n = 0;
        for (int y = std::max(0, r.Top); y < std::min(b.Height(), r.Bottom); ++y)
            for (int x = std::max(0, r.Left); x < std::min(b.Width(), r.Right); ++x)
                if ((b.Pixel(x, y) & 0xFF) < 128) ++n;
        return n;
    }

    TComponent user;
    TRLGraphicStorage* pages = nullptr;
    BitmapPrinter* printer = nullptr;
};

TEST_F(SpoolFilter, PagesLandOnThePhysicalSheetInOneJobPerPaper) {
    pages->SetJobTitle("NF-e 123");
    pages->Macros.SetValues("Orientation", "1");
    pages->Macros.SetValues("PaperWidth", "210");
    pages->Macros.SetValues("PaperHeight", "297");
    AddPage(false);
    AddPage(false);
    AddPage(true);
    AddPage(false);
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    ASSERT_EQ(printer->jobs.size(), 3u);
    EXPECT_EQ(printer->jobs[0].sheets.size(), 2u);  // no blank sheet where the paper changes
    EXPECT_EQ(printer->jobs[1].sheets.size(), 1u);
    EXPECT_EQ(printer->jobs[2].sheets.size(), 1u);
    for (const auto& job : printer->jobs) {
        EXPECT_EQ(job.title, "NF-e 123");
        EXPECT_TRUE(job.printed);
    }
    EXPECT_FALSE(printer->jobs[0].landscape);
    EXPECT_TRUE(printer->jobs[1].landscape);
    // the sheet is 8.27 in wide: the square lies at 100-200 dots of the sheet,
    // that is 90-190 and 80-180 of the printable area
    const TBitmap& sheet = *printer->jobs[0].sheets[0];
    const int inside = DarkPixels(sheet, TRect{91, 81, 189, 179});
    EXPECT_EQ(inside, 98 * 98);
    EXPECT_EQ(DarkPixels(sheet, TRect{0, 0, sheet.Width(), sheet.Height()}), 100 * 100);
    const TRect printerRect = SharedSpoolFilter().PrinterRect();
    EXPECT_EQ(printerRect, (TRect{-10, -20, 827 - 10, 1169 - 20}));  // the last job's (portrait)
}

TEST_F(SpoolFilter, JobTitleFallsBackToTitleThenToSemTitulo) {
    AddPage(false);
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    pages->SetTitle("Relat\xF3rio");  // the storage keeps code page 1252
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    ASSERT_EQ(printer->jobs.size(), 2u);
    EXPECT_EQ(printer->jobs[0].title, "Sem título");
    EXPECT_EQ(printer->jobs[1].title, "Relatório");
}

TEST_F(SpoolFilter, CopiesAreRepeatedByTheRunAndThePrinterAsksForOne) {
    AddPage(false);
    AddPage(false);
    printer->SetCopies(3);
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    ASSERT_EQ(printer->jobs.size(), 1u);
    EXPECT_EQ(printer->jobs[0].sheets.size(), 6u);
    EXPECT_EQ(printer->Copies(), 1);
}

TEST_F(SpoolFilter, ArcsArePrinted) {
    TRLGraphicSurface& page = AddPage(false);
    page.Pen.Color = clBlack;
    page.Pen.Width = 1;
    page.Arc(300, 300, 500, 500, 500, 400, 300, 400);  // the upper half of a circle
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    ASSERT_EQ(printer->jobs.size(), 1u);
    const TBitmap& sheet = *printer->jobs[0].sheets[0];
    // the arc's 2-inch circle spans about 312-521 dots across the sheet
    EXPECT_GT(DarkPixels(sheet, TRect{290, 280, 550, 420}), 200);
    EXPECT_EQ(DarkPixels(sheet, TRect{290, 440, 550, 560}), 0);  // the lower half is not drawn
}

TEST_F(SpoolFilter, ARunThatTakesNoPagePrintsNoSheet) {
    // an empty storage, then a selection and a range that take none of two pages
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    AddPage(false);
    AddPage(false);
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages, 1, -1, "7", 0));
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages, 2, 1, "", 0));
    EXPECT_TRUE(printer->jobs.empty()) << printer->jobs.size() << " job(s) printed";
    EXPECT_EQ(printer->aborted, 3);
    EXPECT_FALSE(SharedSpoolFilter().DocStarted());
}

TEST_F(SpoolFilter, AFailedRunPrintsNothingAndSaysWhy) {
    AddPage(false);
    AddPage(false);
    printer->failOnNewPage = true;
    EXPECT_EQ(ErrorTextOf<ERLPrinterError>([&] { SharedSpoolFilter().FilterPages(*pages); }), "paper jam");
    EXPECT_TRUE(printer->jobs.empty());
    EXPECT_EQ(printer->aborted, 2);  // the storage's empty first job and the failed one
    EXPECT_FALSE(SharedSpoolFilter().DocStarted());
}

}  // namespace
}  // namespace vrel::test
