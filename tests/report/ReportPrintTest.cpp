// Printing a report: pages laid out with the printer's unprintable margins
// (AdjustableMargins), and files laid out without them whatever the printer.
#include <gtest/gtest.h>

#include <array>

#include "PaginationSupport.h"
#include "TestPrinter.h"
#include "report/RLFilters.h"
#include "report/RLPDFFilter.h"
#include "report/RLPrinters.h"

namespace vrel::test {
namespace {

// One printer whose unprintable margins differ on every side: 600 x 300 dpi,
// left 300 and right 450 dots (48 and 72 pixels), top 75 and bottom 105
// dots (24 and 34 pixels).
const TRLPrinterMetrics kMargins{600, 300, 4960, 3508, 300, 75, 0, 0, 4960 - 300 - 450, 3508 - 75 - 105};

// Counts the pages a print run hands over.
class CountingFilter : public TRLCustomPrintFilter {
public:
    int pages = 0;

protected:
    void DoBeginDoc() override {}
    void DoEndDoc() override {}
    void DoNewPage() override {}
    void DoDrawPage(TRLGraphicSurface&) override { ++pages; }
};

// Where a text was recorded on a page (left, top, right, bottom).
TRLMetaRect TextBounds(TRLGraphicStorage& pages, int page, const std::string& text) {
    TRLGraphicSurface* surface = pages.Pages(page);
    if (!surface) return TRLMetaRect{-1, -1, -1, -1};
    for (int i = 0; i < surface->ObjectCount(); ++i)
        if (auto* t = dynamic_cast<TRLTextObject*>(&surface->Objects(i)); t && t->DisplayText() == text)
            return t->BoundsRect;
    return TRLMetaRect{-1, -1, -1, -1};
}

// A report without margins of its own: a header and a footer on every page.
struct MarginReport {
    ReportForm f;
    CountingFilter filter;
    explicit MarginReport(bool landscape) {
        f.report->AdjustableMargins = true;
        f.report->PrintDialog = false;
        for (auto set : {&TRLMargins::SetLeftMargin, &TRLMargins::SetTopMargin, &TRLMargins::SetRightMargin,
                         &TRLMargins::SetBottomMargin})
            (f.report->Margins().*set)(0);
        if (landscape) f.report->PageSetup().SetOrientation(poLandscape);
        f.AddBand(*f.report, btHeader, 20, "HEADER");
        f.AddBand(*f.report, btFooter, 20, "FOOTER");
        filter.ShowProgress = false;
        f.report->DefaultFilter = &filter;
    }
    // Header left and top, and the room under the footer.
    std::array<int, 3> Placement() {
        TRLGraphicStorage& pages = f.report->Pages();
        const TRLMetaRect header = TextBounds(pages, 0, "HEADER");
        const TRLMetaRect footer = TextBounds(pages, 0, "FOOTER");
        return {header.Left - 2, header.Top, f.report->Height() - (footer.Top + 20)};
    }
};

TEST(ReportPrint, PrintingLeavesThePrintersUnprintableMarginsAndFilesDoNot) {
    const struct {
        bool landscape;
        std::array<int, 3> printed;  // left, top, bottom room
    } cases[] = {
        {false, {48, 24, 34}},
        // turned: the left margin is the printer's top, the top its right, the bottom its left
        {true, {24, 72, 48}},
    };
    for (const auto& c : cases) {
        PrinterInstalled printer(kMargins);
        MarginReport r(c.landscape);
        r.f.report->Print();
        EXPECT_EQ(r.filter.pages, 1);
        EXPECT_EQ(r.Placement(), c.printed) << "landscape " << c.landscape;
        EXPECT_EQ(r.f.report->ReportState(), rsReady);

        // a PDF of the same report is laid out again, without the printer
        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        r.f.report->SaveToFile((dir / "r.pdf").string());
        EXPECT_EQ(r.Placement(), (std::array<int, 3>{0, 0, 0})) << "landscape " << c.landscape;
        EXPECT_EQ(ReadFile(dir / "r.pdf").substr(0, 8), "%PDF-1.2");

        // and printing again lays the pages out for the printer once more
        r.f.report->Print();
        EXPECT_EQ(r.filter.pages, 2);
        EXPECT_EQ(r.Placement(), c.printed) << "landscape " << c.landscape;

        // preparing directly (as an export does) ignores the printer
        ASSERT_TRUE(r.f.report->Prepare());
        EXPECT_EQ(r.Placement(), (std::array<int, 3>{0, 0, 0}));
        EXPECT_FALSE(r.f.report->PreparingForPrinter());
    }
}

TEST(ReportPrint, EveryReportOfAChainIsLaidOutForThePrinter) {
    PrinterInstalled printer(kMargins);
    MarginReport r(false);
    auto& second = *new TRLReport(&r.f.Form());
    second.SetName("rlSecond");
    second.ShowProgress = false;
    second.AdjustableMargins = true;
    second.Margins().SetLeftMargin(0);
    second.Margins().SetTopMargin(0);
    r.f.AddBand(second, btHeader, 20, "SECOND");
    r.f.report->SetNextReport(&second);
    r.f.report->Print();
    EXPECT_EQ(r.filter.pages, 2);
    const TRLMetaRect bounds = TextBounds(r.f.report->Pages(), 1, "SECOND");
    EXPECT_EQ(bounds.Left - 2, 48);
    EXPECT_EQ(bounds.Top, 24);
}

TEST(ReportPrint, WithoutAdjustableMarginsPrintedPagesAreReused) {
    PrinterInstalled printer(kMargins);
    MarginReport r(false);
    r.f.report->AdjustableMargins = false;
    int runs = 0;
    r.f.report->BeforePrint = [&runs](TRLCustomControl&, bool&) { ++runs; };
    ASSERT_TRUE(r.f.report->Prepare());
    r.f.report->Print();
    EXPECT_EQ(runs, 1);  // the layout is the same for both: prepared once
    EXPECT_EQ(r.filter.pages, 1);
    EXPECT_EQ(r.Placement(), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace vrel::test
