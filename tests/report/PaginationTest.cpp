// Pagination of reports built in code: band positions per page, page
// breaks, footers, completion, carbon copies, sub-details and groups.
#include <gtest/gtest.h>

#include <algorithm>

#include "PaginationSupport.h"

namespace vrel::test {
namespace {

// A4 at 96 pixels per inch with 10 mm margins: the client area runs from
// row 38 to row 1085.
constexpr int kTop = 38;
constexpr int kBottom = 1085;

std::vector<std::string> TextsStartingWith(const std::vector<PageText>& page, const std::string& prefix) {
    std::vector<std::string> r;
    for (const PageText& t : page)
        if (t.Text.rfind(prefix, 0) == 0) r.push_back(t.Text);
    return r;
}

int TopOf(const std::vector<PageText>& page, const std::string& text) {
    for (const PageText& t : page)
        if (t.Text == text) return t.Top;
    return -1;
}

TEST(Pagination, DetailsBreakAboveTheFooterAndEveryRecordPrintsOnce) {
    ReportForm f;
    f.AddBand(*f.report, btHeader, 40, "HEADER");
    f.AddDetail(*f.report, 20, "D");
    f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
    ReportForm::FeedRecords(*f.report, 100);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    // 1085 - 30 = 1055 is the footer row; (1055 - 78) / 20 = 48 details a page.
    ASSERT_EQ(pages.size(), 3u);
    int next = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(TopOf(pages[p], "HEADER"), kTop);
        EXPECT_EQ(TopOf(pages[p], "fl. " + std::to_string(p + 1) + "/3"), kBottom - 30) << "page " << p + 1;
        for (const std::string& d : TextsStartingWith(pages[p], "D")) {
            EXPECT_EQ(d, "D" + std::to_string(next)) << "page " << p + 1;
            const int top = TopOf(pages[p], d);
            EXPECT_GE(top, kTop + 40);
            EXPECT_LE(top + 20, kBottom - 30);
            ++next;
        }
    }
    EXPECT_EQ(next, 101);
    EXPECT_EQ(TextsStartingWith(pages[0], "D").size(), 48u);
    EXPECT_EQ(TextsStartingWith(pages[2], "D").size(), 4u);
    EXPECT_EQ(f.report->ReportState(), rsReady);
}

}  // namespace
}  // namespace vrel::test
