// System-information labels answered by the report they sit in: sheet
// numbers over composite chains, record and copy numbers of the label's own
// skipper and band, junction and mend texts.
#include <gtest/gtest.h>

#include "PaginationSupport.h"
#include "report/RLSystemInfo.h"

namespace vrel::test {
namespace {

TRLSystemInfo& AddInfo(ReportForm& f, TRLControl& band, TRLInfoType type, const std::string& text) {
    static int count = 0;
    auto& info = f.Add<TRLSystemInfo>(band, "info" + std::to_string(++count));
    info.SetBounds(300, 0, 200, 16);
    info.SetInfo(type);
    info.SetText(text);
    return info;
}

// Texts of every page that start with a prefix, page by page.
std::vector<std::vector<std::string>> TextsPerPage(TRLReport& report, const std::string& prefix) {
    std::vector<std::vector<std::string>> r;
    for (const auto& page : PageTexts(report.Pages())) r.push_back(TextsStartingWith(page, prefix));
    return r;
}

// Three chained reports of 2, 3 and 1 pages, each with "fl. #/#" on its footer.
struct Chain {
    ReportForm f;
    TRLReport* reports[3];
    explicit Chain(const bool reset[3]) {
        const int records[3] = {4, 6, 2};  // two 500-pixel details a page
        for (int i = 0; i < 3; ++i) {
            TRLReport* r = f.report;
            if (i > 0) {
                r = new TRLReport(&f.Form());
                r->SetName("rlReport" + std::to_string(i + 1));
                r->ShowProgress = false;
                reports[i - 1]->SetNextReport(r);
            }
            reports[i] = r;
            f.AddDetail(*r, 500, std::string(1, static_cast<char>('A' + i)));
            TRLBand& footer = f.AddBand(*r, btFooter, 20, "");
            AddInfo(f, footer, itPagePreview, "fl. #/#");
            r->CompositeOptions.ResetPageNumber = reset[i];
            ReportForm::FeedRecords(*r, records[i]);
        }
    }
};

TEST(ReportSystemInfo, SheetNumbersOverACompositeChain) {
    const struct {
        bool reset[3];
        std::vector<std::string> sheets;
    } cases[] = {
        {{false, false, false}, {"fl. 1/6", "fl. 2/6", "fl. 3/6", "fl. 4/6", "fl. 5/6", "fl. 6/6"}},
        // the second restarts; the third runs on from it and shares its count
        {{false, true, false}, {"fl. 1/2", "fl. 2/2", "fl. 1/4", "fl. 2/4", "fl. 3/4", "fl. 4/4"}},
        {{true, true, true}, {"fl. 1/2", "fl. 2/2", "fl. 1/3", "fl. 2/3", "fl. 3/3", "fl. 1/1"}},
    };
    for (const auto& c : cases) {
        Chain chain(c.reset);
        ASSERT_TRUE(chain.f.report->Prepare());
        std::vector<std::string> sheets;
        for (const auto& page : TextsPerPage(*chain.f.report, "fl. ")) {
            ASSERT_EQ(page.size(), 1u);
            sheets.push_back(page[0]);
        }
        EXPECT_EQ(sheets, c.sheets) << c.reset[0] << c.reset[1] << c.reset[2];
    }
}

TEST(ReportSystemInfo, ValuesComeFromTheLabelsOwnBandPagerAndSkipper) {
    ReportForm f;
    f.report->SetTitle("Pedidos do dia");
    TRLBand& header = f.AddBand(*f.report, btHeader, 20, "");
    AddInfo(f, header, itTitle, "T:");
    TRLBand& order = f.AddBand(*f.report, btDetail, 20, "");
    AddInfo(f, order, itRecNo, "order ");
    auto& sub = f.Add<TRLSubDetail>(*f.report, "subItems");
    sub.SetTop(100000);
    TRLBand& item = f.AddBand(sub, btDetail, 20, "");
    item.SetCarbonCopies(2);
    AddInfo(f, item, itRecNo, "item ").SetLeft(2);
    AddInfo(f, item, itCarbonCopy, "via ").SetLeft(100);
    AddInfo(f, item, itDetailCount, "count ").SetLeft(200);
    ReportForm::FeedRecords(sub, 2);
    ReportForm::FeedRecords(*f.report, 2);
    ASSERT_TRUE(f.report->Prepare());
    std::vector<std::string> texts;
    const auto pages = PageTexts(f.report->Pages());
    for (const PageText& t : pages.at(0))
        if (!t.Text.empty()) texts.push_back(t.Text);  // the bands' own labels are blank
    // the item band's number is the sub-detail's record, its copy its own
    // carbon copy, its count the sub-detail's details so far
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "T:Pedidos do dia",                          //
                         "order 1",                                   //
                         "item 1", "via 1", "count 0",                //
                         "item 1", "via 2", "count 1",                //
                         "item 2", "via 1", "count 2",                //
                         "item 2", "via 2", "count 3",                //
                         "order 2",                                   //
                         "item 1", "via 1", "count 0",                //
                         "item 1", "via 2", "count 1",                //
                         "item 2", "via 1", "count 2",                //
                         "item 2", "via 2", "count 3",                //
                     }));
}

TEST(ReportSystemInfo, JunctionAndMendTexts) {
    const bool plain[3] = {false, false, false};
    for (bool onNext : {false, true}) {
        Chain chain(plain);
        for (auto& entry : chain.f.labels)
            if (entry.first->BandType() == btFooter) {
                auto& junction = AddInfo(chain.f, *entry.first, itJunction, "|segue;fim|");
                junction.SetLeft(600);
                junction.PrintEndTextOnNextReport = onNext;
            }
        ASSERT_TRUE(chain.f.report->Prepare());
        std::vector<std::string> marks;
        for (const auto& page : TextsPerPage(*chain.f.report, ""))
            for (const std::string& t : page)
                if (t == "segue" || t == "fim") marks.push_back(t);
        if (onNext)  // the end text closes each report that another follows
            EXPECT_EQ(marks, (std::vector<std::string>{"segue", "fim", "segue", "segue", "fim", "segue"}));
        else  // only the last page of the chain ends
            EXPECT_EQ(marks, (std::vector<std::string>{"segue", "segue", "segue", "segue", "segue", "fim"}));
    }

    // The mend text stays blank on a page where the pager printed no detail.
    for (int records : {0, 1}) {
        ReportForm f;
        TRLBand& header = f.AddBand(*f.report, btHeader, 20, "H");
        AddInfo(f, header, itMend, "|continua|");
        TRLBand& footer = f.AddBand(*f.report, btFooter, 20, "F");
        AddInfo(f, footer, itMend, "|continua|");
        f.AddDetail(*f.report, 20, "D");
        ReportForm::FeedRecords(*f.report, records);
        ASSERT_TRUE(f.report->Prepare());
        std::vector<std::string> texts;
        const auto pages = PageTexts(f.report->Pages());
        for (const PageText& t : pages.at(0)) texts.push_back(t.Text);
        if (records == 0)
            EXPECT_EQ(texts, (std::vector<std::string>{"H", "", "F", ""}));
        else
            EXPECT_EQ(texts, (std::vector<std::string>{"H", "", "D1", "F", "continua"}));
    }
}

}  // namespace
}  // namespace vrel::test
