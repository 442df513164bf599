// Pager paths: when footer heights are measured, which print of a band is
// the first on its page, and a header or title band that breaks the page it
// opens.
#include <gtest/gtest.h>

#include "PaginationSupport.h"

namespace vrel::test {
namespace {

// The texts of each page, in print order.
template <typename Pages>
std::vector<std::vector<std::string>> TextsOf(const Pages& pages) {
    std::vector<std::vector<std::string>> texts;
    for (const auto& page : pages) {
        texts.emplace_back();
        for (const PageText& t : page) texts.back().push_back(t.Text);
    }
    return texts;
}

TEST(PagerPaths, FooterHeightsAreMeasuredAfterTheHeadersOrBeforeEveryDetail) {
    // The footer's height is only known by measuring it: 200 pixels while the
    // report is on its first nine records, 300 from the tenth on.
    const struct {
        TRLFooterMeasuring mode;
        std::vector<std::size_t> details;  // details per page
        std::vector<int> footerTops;
    } cases[] = {
        // never measured: the designed 20 pixels
        {fmNone, {51, 9}, {kBottom - 20, kBottom - 20}},
        // measured as each page opens: 200 on page one, 300 on page two
        {fmAfterHeader, {42, 18}, {kBottom - 200, kBottom - 300}},
        // measured before each record: the tenth makes room for 300 at once
        {fmBeforeDetail, {37, 23}, {kBottom - 300, kBottom - 300}},
    };
    for (const auto& c : cases) {
        ReportForm f;
        f.AddDetail(*f.report, 20, "D");
        TRLBand& footer = f.AddBand(*f.report, btFooter, 20, "FOOTER");
        footer.SetAutoExpand(false);
        TRLReport& report = *f.report;
        footer.OnMeasureHeight = [&report](TRLCustomControl& band) {
            band.SetHeight(report.RecNo() < 10 ? 200 : 300);
        };
        report.FooterMeasuring = c.mode;
        ReportForm::FeedRecords(report, 60);
        ASSERT_TRUE(report.Prepare());
        const auto pages = PageTexts(report.Pages());
        ASSERT_EQ(pages.size(), c.details.size()) << static_cast<int>(c.mode);
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " page " + std::to_string(p + 1));
            const auto details = TextsStartingWith(pages[p], "D");
            EXPECT_EQ(details.size(), c.details[p]);
            const int footerTop = TopOf(pages[p], "FOOTER");
            EXPECT_EQ(footerTop, c.footerTops[p]);
            for (const std::string& d : details) EXPECT_LE(TopOf(pages[p], d) + 20, footerTop) << d;
        }
    }
}

TEST(PagerPaths, TheFirstBandSetOfAPageIsTheFirstPrintOnIt) {
    ReportForm f;
    TRLBand& detail = f.AddDetail(*f.report, 100, "D");
    detail.SetCarbonCopies(2);  // ten prints a page, five records
    std::vector<int> counts;
    std::vector<bool> firsts;
    f.labels[&detail]->AfterPrint = [&](TRLCustomControl&) {
        counts.push_back(detail.BandSetCount());
        firsts.push_back(detail.IsFirstBandSet());
    };
    ReportForm::FeedRecords(*f.report, 12);
    ASSERT_TRUE(f.report->Prepare());
    ASSERT_EQ(f.report->Pages().PageCount(), 3);
    std::vector<int> expected;
    for (int print = 0; print < 24; ++print) expected.push_back(print % 10 + 1);
    EXPECT_EQ(counts, expected);
    for (std::size_t i = 0; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], i % 10 == 0) << "print " << i + 1;
    // a band set outside any other has no count
    TRLBand loose;
    EXPECT_EQ(loose.BandSetCount(), 0);
    EXPECT_FALSE(loose.IsFirstBandSet());
}

TEST(PagerPaths, AColumnHeaderThatBreaksThePageIsNotPrintedAgainByTheNewPage) {
    // A title page: the header and a tall title fill page one, so the column
    // header does not fit below them and starts page two, where the new
    // page's own headers stop before it (the title prints once per run).
    ReportForm f;
    TRLBand& header = f.AddBand(*f.report, btHeader, 20, "H");
    TRLBand& title = f.AddBand(*f.report, btTitle, 900, "TITLE");
    TRLBand& columns = f.AddBand(*f.report, btColumnHeader, 150, "CH");
    header.SetTop(0);
    title.SetTop(1000);
    columns.SetTop(2000);
    int columnPrints = 0;
    f.labels[&columns]->AfterPrint = [&columnPrints](TRLCustomControl&) { ++columnPrints; };
    f.AddDetail(*f.report, 20, "D");
    f.AddBand(*f.report, btFooter, 20, "F");
    f.report->FooterMeasuring = fmAfterHeader;
    ReportForm::FeedRecords(*f.report, 3);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    const std::vector<std::vector<std::string>> texts = TextsOf(pages);
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"H", "TITLE", "F"}, {"H", "CH", "D1", "D2", "D3", "F"}}));
    EXPECT_EQ(columnPrints, 1);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(TopOf(pages[1], "H"), kTop);
    EXPECT_EQ(TopOf(pages[1], "CH"), kTop + 20);
    EXPECT_EQ(TopOf(pages[1], "D1"), kTop + 170);
}

TEST(PagerPaths, ATitleThatBreaksThePageLeavesTheTitlesBeforeItOnThePageBefore) {
    // Two tall titles: the second starts page two, whose headers print the
    // page header and then stop at it (the first title printed once).
    ReportForm f;
    TRLBand& header = f.AddBand(*f.report, btHeader, 20, "H");
    TRLBand& t1 = f.AddBand(*f.report, btTitle, 600, "T1");
    TRLBand& t2 = f.AddBand(*f.report, btTitle, 500, "T2");
    header.SetTop(0);
    t1.SetTop(1000);
    t2.SetTop(1500);
    f.AddDetail(*f.report, 20, "D");
    f.AddBand(*f.report, btFooter, 20, "F");
    ReportForm::FeedRecords(*f.report, 2);
    ASSERT_TRUE(f.report->Prepare());
    const std::vector<std::vector<std::string>> texts = TextsOf(PageTexts(f.report->Pages()));
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{{"H", "T1", "F"}, {"H", "T2", "D1", "D2", "F"}}));
}

}  // namespace
}  // namespace vrel::test
