// Pagination of reports built in code: band positions per page, page
// breaks, footers, completion, carbon copies, sub-details and groups.
#include <gtest/gtest.h>

#include <algorithm>

#include "PaginationSupport.h"
#include "report/RLPDFFilter.h"

namespace vrel::test {
namespace {

// Runs 100 records through a page with a 40-pixel header and a 30-pixel footer. Details start at
// row 78 and must end by row 1055, so the split is 48, 48 and 4. The test then walks all pages
// with one running record number, which shows both where the bands land and that no record is lost
// at a break.
TEST(Pagination, DetailsBreakAboveTheFooterAndEveryRecordPrintsOnce) {
    ReportForm f;
    f.AddBand(*f.report, btHeader, 40, "HEADER");
    f.AddDetail(*f.report, 20, "D");
    // The total is known once the last page exists, yet page 1 must already show it. PageTexts
    // reads the display text, so the expectations see the resolved numbers and not the braces.
    f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
    ReportForm::FeedRecords(*f.report, 100);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    // 1085 - 30 = 1055 is the footer row; (1055 - 78) / 20 = 48 details a page.
    ASSERT_EQ(pages.size(), 3u);
    // This counter lives outside the page loop on purpose: a record that is skipped, repeated or
    // out of order at a page break makes the next comparison differ.
    int next = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(TopOf(pages[p], "HEADER"), kTop);
        EXPECT_EQ(TopOf(pages[p], "fl. " + std::to_string(p + 1) + "/3"), kBottom - 30) << "page " << p + 1;
        for (const std::string& d : TextsStartingWith(pages[p], "D")) {
            EXPECT_EQ(d, "D" + std::to_string(next)) << "page " << p + 1;
            // TopOf compares the whole text, so D1 is not mistaken for D10. It returns the first
            // match, which works because each record's caption is unique.
            const int top = TopOf(pages[p], d);
            EXPECT_GE(top, kTop + 40);
            // The 48th detail of a full page starts at 78 + 47 * 20 = 1018 and ends at 1038. A
            // 49th would end at 1058, past the footer row 1055.
            EXPECT_LE(top + 20, kBottom - 30);
            ++next;
        }
    }
    // After the last record the counter stands one past it, so 101 means that 100 details were
    // seen.
    EXPECT_EQ(next, 101);
    EXPECT_EQ(TextsStartingWith(pages[0], "D").size(), 48u);
    EXPECT_EQ(TextsStartingWith(pages[2], "D").size(), 4u);
    EXPECT_EQ(f.report->ReportState(), rsReady);
}

}  // namespace
}  // namespace vrel::test

namespace vrel::test {
namespace {

// Details of every page, in order.
std::vector<std::vector<std::string>> DetailsPerPage(TRLReport& report, const std::string& prefix) {
    // A page without matching texts still adds an empty list, so the index in the result stays the
    // page index and tests can count blank pages.
    std::vector<std::vector<std::string>> r;
    for (const auto& page : PageTexts(report.Pages())) r.push_back(TextsStartingWith(page, prefix));
    return r;
}

// Both ends are included: Range("D", 11, 20) gives ten texts. When from is above to the result is
// empty.
std::vector<std::string> Range(const std::string& prefix, int from, int to) {
    std::vector<std::string> r;
    for (int i = from; i <= to; ++i) r.push_back(prefix + std::to_string(i));
    return r;
}

// All 25 details need 500 pixels and the page offers 1047, so height alone would give one page.
// The breaks after 10 and 20 can come only from MaxBands.
TEST(Pagination, MaxBandsStartsANewPageAfterTheLimit) {
    ReportForm f;
    f.AddDetail(*f.report, 20, "D");
    f.report->MaxBands = 10;
    ReportForm::FeedRecords(*f.report, 25);
    ASSERT_TRUE(f.report->Prepare());
    EXPECT_EQ(DetailsPerPage(*f.report, "D"),
              (std::vector<std::vector<std::string>>{Range("D", 1, 10), Range("D", 11, 20), Range("D", 21, 25)}));
}

// Two detail bands share group index 1 and print twice for a single record. The captions carry the
// copy's index, so the recorded order tells a repeated block (A0 B0 A1 B1) from bands copied one
// by one (A0 A1 B0 B1).
TEST(Pagination, CarbonCopiesRepeatABandGroupAsABlock) {
    ReportForm f;
    TRLBand& a = f.AddBand(*f.report, btDetail, 20, "");
    TRLBand& b = f.AddBand(*f.report, btDetail, 20, "");
    a.SetTop(0);
    // The large Top places b below a in the stacking order, however far down a reaches.
    b.SetTop(100000);
    a.SetGroupIndex(1);
    b.SetGroupIndex(1);
    // The count is set on one band after both have joined the group; the next check reads it from
    // the other band, because the group shares one number.
    a.SetCarbonCopies(2);
    EXPECT_EQ(b.CarbonCopies(), 2);
    for (TRLBand* band : {&a, &b}) {
        const std::string name = band == &a ? "A" : "B";
        // The handler runs later, inside Prepare, so it copies the band pointer and the name
        // instead of referring to the loop's variables. Reading CarbonIndex at that moment gives
        // the copy being printed, counted from 0.
        f.labels[band]->BeforePrint = [band, name](TRLCustomControl& sender, bool&) {
            sender.SetCaption(name + std::to_string(band->CarbonIndex));
        };
    }
    ReportForm::FeedRecords(*f.report, 1);
    ASSERT_TRUE(f.report->Prepare());
    const auto page = PageTexts(f.report->Pages()).at(0);
    std::vector<std::string> order;
    for (const PageText& t : page) order.push_back(t.Text);
    EXPECT_EQ(order, (std::vector<std::string>{"A0", "B0", "A1", "B1"}));
    // Recording order alone does not prove the layout, so the tops are compared as well.
    EXPECT_LT(TopOf(page, "A0"), TopOf(page, "B0"));
    EXPECT_LT(TopOf(page, "B0"), TopOf(page, "A1"));
}

// A band that does not fit: free height 20 at the bottom of page one.
struct FitCase {
    const char* name;
    // True keeps the band in one piece, so it moves to the next page; false lets it be cut at a
    // row that no label crosses.
    bool integralHeight;
    int bandHeight;
    std::vector<std::vector<std::string>> expected;  // lines per page
    // A page where no line is expected holds -1 as a filler; the test skips the position check
    // there.
    std::vector<int> firstTops;                       // top of the first line per page
};

// The filler covers rows 38 to 1065, leaving 20 of the page's rows free for a 48-pixel band of
// three 16-pixel labels. L0 fits at 1065 to 1081, while L1 would end at 1097. A band that may be
// cut therefore leaves one line on page 1, and one kept whole leaves none.
TEST(Pagination, ABandThatDoesNotFitMovesOrIsCutAtAFreeRow) {
    // 1085 - 20 (filler) ... the filler leaves exactly 20 pixels above the bottom.
    const FitCase cases[] = {
        {"integral", true, 48, {{}, {"L0", "L1", "L2"}}, {-1, 38}},
        {"cut", false, 48, {{"L0"}, {"L1", "L2"}}, {1065, 38}},
    };
    for (const FitCase& c : cases) {
        ReportForm f;
        TRLBand& filler = f.AddBand(*f.report, btDetail, 1027, "FILLER");
        filler.SetTop(0);
        TRLBand& band = f.AddBand(*f.report, btDetail, c.bandHeight, "");
        band.SetTop(100000);
        band.SetIntegralHeight(c.integralHeight);
        f.labels[&band]->SetCaption("L0");
        for (int i = 1; i < 3; ++i) {
            auto& line = f.Add<TRLLabel>(band, "line" + std::to_string(i));
            line.SetBounds(2, i * 16, 100, 16);
            line.SetCaption("L" + std::to_string(i));
        }
        ReportForm::FeedRecords(*f.report, 1);
        ASSERT_TRUE(f.report->Prepare()) << c.name;
        const auto pages = PageTexts(f.report->Pages());
        ASSERT_EQ(pages.size(), c.expected.size()) << c.name;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(TextsStartingWith(pages[p], "L"), c.expected[p]) << c.name << " page " << p + 1;
            if (!c.expected[p].empty()) {
                EXPECT_EQ(TopOf(pages[p], c.expected[p][0]), c.firstTops[p]) << c.name;
            }
        }
    }
}

// A title (printed on page 1 only) leaves 20 pixels: the first detail that
// does not fit them moves whole to page 2, which the title leaves free, and
// only a detail taller than that page too is cut at page 1's end. The short
// detail was cut because page 1 held nothing but its title.
TEST(Pagination, ADetailThatFitsThePageAfterATitleMovesThereWhole) {
    // In pixels the details are 48, 640 and 1280 high. The first two exceed the 20 free rows but
    // fit the 1047 of page 2, so they move whole. The third fits neither: page 1 takes one line,
    // page 2 takes 65 (1040 pixels), and 80 - 1 - 65 = 14 remain for page 3.
    const struct {
        int lines;
        std::vector<std::size_t> linesPerPage;
    } cases[] = {{3, {0, 3}}, {40, {0, 40}}, {80, {1, 65, 14}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        ReportForm f;
        TRLBand& title = f.AddBand(*f.report, btTitle, 1027, "TITLE");
        title.SetTop(0);
        TRLBand& band = f.AddBand(*f.report, btDetail, c.lines * 16, "");
        band.SetTop(100000);
        f.labels[&band]->SetCaption("L0");
        for (int i = 1; i < c.lines; ++i) {
            auto& line = f.Add<TRLLabel>(band, "line" + std::to_string(i));
            line.SetBounds(2, i * 16, 100, 16);
            line.SetCaption("L" + std::to_string(i));
        }
        ReportForm::FeedRecords(*f.report, 1);
        ASSERT_TRUE(f.report->Prepare());
        const auto pages = PageTexts(f.report->Pages());
        std::vector<std::size_t> perPage;
        // Lines are also collected across the pages, because the counts per page could be right
        // while a line at a cut is repeated and another is lost.
        std::vector<std::string> lines;
        for (const auto& page : pages) {
            const auto found = TextsStartingWith(page, "L");
            perPage.push_back(found.size());
            lines.insert(lines.end(), found.begin(), found.end());
        }
        EXPECT_EQ(perPage, c.linesPerPage);
        EXPECT_EQ(lines, Range("L", 0, c.lines - 1));
        EXPECT_EQ(TopOf(pages.at(0), "TITLE"), kTop);
    }
}

// A second title under one that leaves 20 pixels (the DANFE's boxes are
// title bands): the move is decided before the band prints
// (CheckFitBeforePrint), by the rule of the details above: a title that
// fits the page after the first one goes there whole, its controls printing
// on page 2 (moved while drawing, they printed on page 1).
TEST(Pagination, ATitleThatFitsThePageAfterTheTitlesMovesThereBeforeItPrints) {
    // 3 lines are 48 pixels and 64 lines are 1024. Both exceed the 20 rows left on page 1 and fit
    // the 1047 rows of page 2, so neither case may be cut.
    const struct {
        int lines;
        std::vector<std::size_t> linesPerPage;
    } cases[] = {{3, {0, 3}}, {64, {0, 64}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        ReportForm f;
        TRLBand& title = f.AddBand(*f.report, btTitle, 1027, "TITLE");
        title.SetTop(0);
        TRLBand& band = f.AddBand(*f.report, btTitle, c.lines * 16, "");
        band.SetTop(100000);
        band.SetIntegralHeight(true);
        f.labels[&band]->SetCaption("L0");
        // the band's controls print on the page the band goes to: moved
        // before they print, they see page 2
        int paginaDaLinha = 0;
        // The value stays 0 if the label does not print, so the later comparison with 2 also
        // catches a band that was dropped.
        f.labels[&band]->AfterPrint = [&paginaDaLinha, &f](TRLCustomControl&) {
            paginaDaLinha = f.report->PageNumber();
        };
        for (int i = 1; i < c.lines; ++i) {
            auto& line = f.Add<TRLLabel>(band, "line" + std::to_string(i));
            line.SetBounds(2, i * 16, 100, 16);
            line.SetCaption("L" + std::to_string(i));
        }
        ReportForm::FeedRecords(*f.report, 1);
        ASSERT_TRUE(f.report->Prepare());
        const auto pages = PageTexts(f.report->Pages());
        std::vector<std::size_t> perPage;
        std::vector<std::string> lines;
        for (const auto& page : pages) {
            const auto found = TextsStartingWith(page, "L");
            perPage.push_back(found.size());
            lines.insert(lines.end(), found.begin(), found.end());
        }
        EXPECT_EQ(perPage, c.linesPerPage);
        EXPECT_EQ(lines, Range("L", 0, c.lines - 1));
        EXPECT_EQ(paginaDaLinha, 2);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(TopOf(pages[1], "L0"), kTop) << "the band opens page 2";
    }
}

// A band taller than a page: every line once, nothing below the footer
// row, no page with nothing but its header.
TEST(Pagination, ABandTallerThanAPageContinuesOnTheNextPagesAtLineBoundaries) {
    for (bool integralHeight : {true, false}) {
        ReportForm f;
        f.AddBand(*f.report, btHeader, 40, "HEADER");
        TRLBand& before = f.AddBand(*f.report, btDetail, 300, "BEFORE");
        before.SetTop(0);
        // 200 lines make 3200 pixels, while a page has 977 free between the header's end at 78 and
        // the footer row 1055, so the band has to be cut more than once whichever way it starts.
        TRLBand& tall = f.AddBand(*f.report, btDetail, 200 * 16, "");
        tall.SetTop(100000);  // bands aligned to the top stack by their Top
        tall.SetIntegralHeight(integralHeight);
        f.labels[&tall]->SetCaption("L0");
        for (int i = 1; i < 200; ++i) {
            auto& line = f.Add<TRLLabel>(tall, "line" + std::to_string(i));
            line.SetBounds(2, i * 16, 100, 16);
            line.SetCaption("L" + std::to_string(i));
        }
        f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
        ReportForm::FeedRecords(*f.report, 1);
        ASSERT_TRUE(f.report->Prepare());
        const auto pages = PageTexts(f.report->Pages());
        std::vector<std::string> lines;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const auto found = TextsStartingWith(pages[p], "L");
            // BEFORE counts as content: with integral height on, page 1 holds no line of the tall
            // band and still passes.
            EXPECT_FALSE(found.empty() && TextsStartingWith(pages[p], "BEFORE").empty())
                << "page " << p + 1 << " holds only its header";
            // Each text is visited directly because the check needs its bottom edge, which TopOf
            // does not give. Taking character 0 of an empty std::string is defined and yields the
            // null character, so an empty text is passed over.
            for (const PageText& t : pages[p])
                if (t.Text[0] == 'L') {
                    EXPECT_GE(t.Top, kTop + 40);
                    EXPECT_LE(t.Bottom, kBottom - 30) << t.Text << " below the footer row on page " << p + 1;
                    lines.push_back(t.Text);
                }
            EXPECT_EQ(TopOf(pages[p], "fl. " + std::to_string(p + 1) + "/" + std::to_string(pages.size())),
                      kBottom - 30);
        }
        EXPECT_EQ(lines, Range("L", 0, 199)) << "integral height " << integralHeight;
        // 977 free pixels hold 61 lines. Cut freely, 42 lines go below BEFORE
        // on the first page; kept whole, the band starts on the second page
        // and is cut only there.
        EXPECT_EQ(pages.size(), integralHeight ? 5u : 4u);
        // Without the tool only the PDF half of this round is left out; the checks above have
        // already run, and the loop goes on to the other integral height.
        if (!HasProgram("pdftotext")) continue;
        // the same through the PDF: each page's text has its sheet number and its lines
        TempDir dir;
        TRLPDFFilter pdf;
        pdf.ShowProgress = false;
        pdf.FileName = (dir / "tall.pdf").string();
        ASSERT_TRUE(pdf.FilterPages(f.report->Pages()));
        std::vector<std::string> fromPdf;
        for (std::size_t p = 1; p <= pages.size(); ++p) {
            // The same number for first and last page limits the output to one sheet, so a footer
            // found in it belongs to that page. The final dash sends the text to standard output.
            const CommandResult text = RunCommand("pdftotext -layout -f " + std::to_string(p) + " -l " +
                                                  std::to_string(p) + " " + ShellQuote(pdf.FileName) + " -");
            ASSERT_EQ(text.exitCode, 0);
            EXPECT_NE(text.output.find("fl. " + std::to_string(p) + "/" + std::to_string(pages.size())),
                      std::string::npos);
            // A brace left in the text would mean that a page number macro reached the PDF
            // unresolved.
            EXPECT_EQ(text.output.find("{"), std::string::npos);
            for (const std::string& word : SplitWords(text.output, '\n')) {
                // The layout option reproduces the indentation with spaces, so the line is trimmed
                // before its first letter is tested.
                const std::string trimmed = Trim(word);
                if (!trimmed.empty() && trimmed[0] == 'L') fromPdf.push_back(trimmed);
            }
        }
        EXPECT_EQ(fromPdf, Range("L", 0, 199));

    }
}

// Three details end at 38 + 60 = 98, where a summary would follow if it were simply stacked.
// Aligned to the bottom it has to start at 1085 - 30 - 40 = 1015, directly on top of the footer.
TEST(Pagination, SummaryAlignedToBottomSitsAboveTheFooter) {
    ReportForm f;
    f.AddDetail(*f.report, 20, "D");
    TRLBand& summary = f.AddBand(*f.report, btSummary, 40, "SUMMARY");
    summary.AlignToBottom = true;
    f.AddBand(*f.report, btFooter, 30, "FOOTER");
    ReportForm::FeedRecords(*f.report, 3);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TopOf(pages[0], "SUMMARY"), kBottom - 30 - 40);
    EXPECT_EQ(TopOf(pages[0], "FOOTER"), kBottom - 30);
}

// Three small details would share a page, as the pbNone case shows. With a break before each one,
// the first must not leave an empty page ahead of it; with a break after each one, the last must
// not leave an empty page behind. Either would show up as a 0 in the counts.
TEST(Pagination, PageBreakingBeforeAndAfterABand) {
    struct Case {
        TRLPageBreaking breaking;
        std::vector<std::size_t> detailsPerPage;
    } cases[] = {{pbBeforePrint, {1, 1, 1}}, {pbAfterPrint, {1, 1, 1}}, {pbNone, {3}}};
    for (const Case& c : cases) {
        ReportForm f;
        f.AddBand(*f.report, btHeader, 20, "HEADER");
        TRLBand& detail = f.AddDetail(*f.report, 20, "D");
        detail.PageBreaking = c.breaking;
        ReportForm::FeedRecords(*f.report, 3);
        ASSERT_TRUE(f.report->Prepare());
        std::vector<std::size_t> counts;
        for (const auto& page : DetailsPerPage(*f.report, "D")) counts.push_back(page.size());
        EXPECT_EQ(counts, c.detailsPerPage) << static_cast<int>(c.breaking);
    }
}

// Each completion type pads the last page with blank copies of the detail: 7 records grow to 10
// bands, 2 grow to 5, and 3 grow to the 52 that fill the page. Frames count bands of both kinds,
// while texts count the real records.
TEST(Pagination, CompletionFillsThePageWithBlankBands) {
    struct Case {
        TRLCompletionType completion;
        int maxBands, minBands, records;
        std::size_t bandsOnLastPage;  // detail bands drawn (blank ones included)
    } cases[] = {
        {ctMaxBands, 10, 0, 7, 10},
        {ctMinBands, 0, 5, 2, 5},
        {ctFullPage, 0, 0, 3, 52},  // (1085 - 38) / 20 = 52 rows
        {ctNone, 0, 0, 3, 3},
    };
    for (const Case& c : cases) {
        ReportForm f;
        TRLBand& detail = f.AddDetail(*f.report, 20, "D");
        detail.Completion = c.completion;
        f.report->MaxBands = c.maxBands;
        f.report->MinBands = c.minBands;
        // blank bands keep their frame: count the frame lines
        detail.Borders().SetDrawTop(true);
        ReportForm::FeedRecords(*f.report, c.records);
        ASSERT_TRUE(f.report->Prepare());
        // Completion concerns the end of the report, so the last page is the one inspected.
        TRLGraphicSurface* page = f.report->Pages().Pages(f.report->Pages().PageCount() - 1);
        std::size_t frames = 0;
        for (int i = 0; i < page->ObjectCount(); ++i)
            if (page->Objects(i).Kind() == gkRectangle) ++frames;
        EXPECT_EQ(frames, c.bandsOnLastPage) << static_cast<int>(c.completion);
        // Blank bands draw their frame but no caption, so the number of texts stays at the number
        // of records while the number of frames grows.
        EXPECT_EQ(DetailsPerPage(*f.report, "D").back().size(), static_cast<std::size_t>(c.records));
    }
}

// Blank bands of height 0 use up none of the free space, so filling the page until no room is left
// would have no end. The test passes when Prepare returns and has made a single page.
TEST(Pagination, FullPageCompletionWithAZeroHeightBandEnds) {
    ReportForm f;
    TRLBand& detail = f.AddDetail(*f.report, 0, "D");
    detail.Completion = ctFullPage;
    ReportForm::FeedRecords(*f.report, 2);
    ASSERT_TRUE(f.report->Prepare());
    EXPECT_EQ(f.report->Pages().PageCount(), 1);
}

// The filler ends at row 1038 and leaves 47 rows. The column header alone (20) would fit, but with
// the first detail (30) it needs 50, so the header has to move along instead of standing alone at
// the foot of page 1.
TEST(Pagination, SubDetailMovesWholeWhenItsFirstDetailDoesNotFit) {
    ReportForm f;
    TRLBand& filler = f.AddBand(*f.report, btDetail, 1000, "FILLER");
    filler.SetTop(0);
    auto& sub = f.Add<TRLSubDetail>(*f.report, "subItems");
    sub.SetTop(100000);
    f.AddBand(sub, btColumnHeader, 20, "ITEMS");
    f.AddDetail(sub, 30, "I");
    // The sub-detail and the report are fed separately: the single report record runs the
    // sub-detail once, and that run serves its own 40 records.
    ReportForm::FeedRecords(sub, 40);
    ReportForm::FeedRecords(*f.report, 1);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    // This must stop the test when it fails, because the checks below index the second page.
    ASSERT_GE(pages.size(), 2u);
    // nothing of the sub-detail is left on the first page
    EXPECT_TRUE(TextsStartingWith(pages[0], "ITEMS").empty());
    EXPECT_TRUE(TextsStartingWith(pages[0], "I").empty());
    EXPECT_EQ(TopOf(pages[1], "ITEMS"), kTop);
    // once it printed details, a break splits it and repeats its header
    std::vector<std::string> items;
    // Under the repeated header a page has 1027 rows, room for 34 items of 30 pixels. The 40 items
    // therefore need a third page, and the split is really exercised.
    for (std::size_t p = 1; p < pages.size(); ++p) {
        EXPECT_EQ(TopOf(pages[p], "ITEMS"), kTop) << "page " << p + 1;
        for (const std::string& i : TextsStartingWith(pages[p], "I"))
            if (i != "ITEMS") items.push_back(i);
    }
    EXPECT_EQ(items, Range("I", 1, 40));
}

// The invoice's item lines: a sub-detail whose details include one taller
// than a page (a long item note).
TEST(Pagination, ATallDetailInsideASubDetailContinuesWithTheSubDetailsHeader) {
    ReportForm f;
    f.AddBand(*f.report, btHeader, 100, "ISSUER");
    f.AddBand(*f.report, btFooter, 30, "fl. {PageNo}/{LastPageNumber}");
    auto& sub = f.Add<TRLSubDetail>(*f.report, "subItems");
    sub.SetTop(100000);
    f.AddBand(sub, btColumnHeader, 20, "ITEMS");
    TRLBand& item = f.AddDetail(sub, 16, "I");
    // the third item carries 150 note lines
    TRLBand& note = f.AddBand(sub, btDetail, 150 * 16, "");
    // The note band is placed below the item line, so within a record the item prints first and
    // its note after it.
    note.SetTop(100000);
    f.labels[&note]->SetCaption("N0");
    for (int i = 1; i < 150; ++i) {
        auto& line = f.Add<TRLLabel>(note, "note" + std::to_string(i));
        line.SetBounds(2, i * 16, 100, 16);
        line.SetCaption("N" + std::to_string(i));
    }
    // The band is offered for each record of the sub-detail, and the flag is set both ways: it
    // prints for record 3 and is skipped for the other nine.
    note.BeforePrint = [&sub](TRLCustomControl&, bool& printIt) { printIt = sub.RecNo() == 3; };
    (void)item;
    ReportForm::FeedRecords(sub, 10);
    ReportForm::FeedRecords(*f.report, 1);
    ASSERT_TRUE(f.report->Prepare());
    const auto pages = PageTexts(f.report->Pages());
    // Items and notes go into separate lists because the notes are printed between I3 and I4.
    std::vector<std::string> items, notes;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(TopOf(pages[p], "ISSUER"), kTop) << "page " << p + 1;
        // The column header sits right under the 100-pixel report header on every page, including
        // those that open in the middle of the note.
        EXPECT_EQ(TopOf(pages[p], "ITEMS"), kTop + 100) << "page " << p + 1;
        EXPECT_EQ(TopOf(pages[p], "fl. " + std::to_string(p + 1) + "/" + std::to_string(pages.size())), kBottom - 30);
        bool content = false;
        for (const PageText& t : pages[p]) {
            // The first letter lets items and notes through and drops the footer. The two headers
            // also begin with I, so the next line excludes them by name; otherwise a page of
            // headers alone would count as having content.
            if (t.Text[0] != 'I' && t.Text[0] != 'N') continue;
            if (t.Text == "ITEMS" || t.Text == "ISSUER") continue;
            content = true;
            // Content starts below both headers: 100 pixels of ISSUER and 20 of ITEMS.
            EXPECT_GE(t.Top, kTop + 120);
            EXPECT_LE(t.Bottom, kBottom - 30) << t.Text << " on page " << p + 1;
            (t.Text[0] == 'I' ? items : notes).push_back(t.Text);
        }
        EXPECT_TRUE(content) << "page " << p + 1 << " holds only headers";
    }
    EXPECT_EQ(items, Range("I", 1, 10));
    EXPECT_EQ(notes, Range("N", 0, 149));
}

TEST(Pagination, GreenBarAlternatesTheBandColour) {
    ReportForm f;
    TRLBand& detail = f.AddDetail(*f.report, 20, "D");
    detail.SetColor(clWhite);
    // The alternation is read from the recorded fill rectangles, so the band is made opaque.
    detail.SetTransparent(false);
    detail.GreenBarPrint = true;
    ReportForm::FeedRecords(*f.report, 4);
    ASSERT_TRUE(f.report->Prepare());
    TRLGraphicSurface* page = f.report->Pages().Pages(0);
    std::vector<int> fills;
    for (int i = 0; i < page->ObjectCount(); ++i)
        if (auto* fill = dynamic_cast<TRLFillRectObject*>(&page->Objects(i))) fills.push_back(FromMetaColor(fill->Brush.Color));
    EXPECT_EQ(fills, (std::vector<int>{clWhite, 15066597, clWhite, 15066597}));
    // The alternate colour applies while printing; the band must have its own colour back
    // afterwards, or a second run would start from the wrong one.
    EXPECT_EQ(detail.Color(), clWhite);
}

// The 200 details take 4000 pixels, almost four normal pages, and have to stay on one page whose
// paper height follows the content.
TEST(Pagination, UnlimitedHeightMakesOneGrowingPage) {
    ReportForm f;
    f.AddDetail(*f.report, 20, "D");
    f.report->SetUnlimitedHeight(true);
    ReportForm::FeedRecords(*f.report, 200);
    ASSERT_TRUE(f.report->Prepare());
    EXPECT_EQ(f.report->Pages().PageCount(), 1);
    EXPECT_EQ(DetailsPerPage(*f.report, "D")[0].size(), 200u);
    // the last row, 38 + 200 * 20, in millimetres
    EXPECT_NEAR(f.report->PageSetup().PaperHeight(), (38 + 4000) * 25.4 / 96, 1e-9);
}

// Without records Prepare still succeeds in both cases; PrintEmpty decides between one page and no
// pages.
TEST(Pagination, PrintEmptyGivesOnePageWithHeadersAndFooters) {
    for (bool printEmpty : {true, false}) {
        ReportForm f;
        f.AddBand(*f.report, btHeader, 20, "HEADER");
        f.AddDetail(*f.report, 20, "D");
        f.report->PrintEmpty = printEmpty;
        ReportForm::FeedRecords(*f.report, 0);
        ASSERT_TRUE(f.report->Prepare());
        EXPECT_EQ(f.report->Pages().PageCount(), printEmpty ? 1 : 0);
    }
}

// ---- Chains and numbering -----------------------------------------------------------------

TEST(Pagination, CompositeChainsNumberTheirPages) {
    // The first report yields 2 pages and the second 3, since two 500-pixel details fit above the
    // 20-pixel footer and a third does not. Without a reset the numbers run from 1 to 5 across the
    // chain; with it the second report starts again at 1.
    for (bool reset : {false, true}) {
        ReportForm f;
        f.AddDetail(*f.report, 500, "A");
        f.AddBand(*f.report, btFooter, 20, "fl. {PageNo}/{LastPageNumber}");
        ReportForm::FeedRecords(*f.report, 4);  // two details a page: 2 pages
        // The form is passed as owner, like for every other control of the test, so nothing here
        // deletes the report.
        auto& second = *new TRLReport(&f.Form());
        second.SetName("rlSecond");
        second.ShowProgress = false;
        f.AddDetail(second, 500, "B");
        // This footer uses the macro with the suffix _1, the first report's the plain one. With a
        // reset they give 3 and 2, each report's own total; without it both give 5.
        f.AddBand(second, btFooter, 20, "fl. {PageNo}/{LastPageNumber_1}");
        ReportForm::FeedRecords(second, 6);  // 3 pages
        second.CompositeOptions.ResetPageNumber = reset;
        // The link has to exist before Prepare, which is called on the first report alone and runs
        // the second as part of the chain.
        f.report->SetNextReport(&second);
        ASSERT_TRUE(f.report->Prepare());
        std::vector<std::string> footers;
        for (const auto& page : PageTexts(f.report->Pages()))
            for (const std::string& t : TextsStartingWith(page, "fl. ")) footers.push_back(t);
        if (reset)
            EXPECT_EQ(footers, (std::vector<std::string>{"fl. 1/2", "fl. 2/2", "fl. 1/3", "fl. 2/3", "fl. 3/3"}));
        else
            EXPECT_EQ(footers, (std::vector<std::string>{"fl. 1/5", "fl. 2/5", "fl. 3/5", "fl. 4/5", "fl. 5/5"}));
        // The pages of the whole chain are collected in the first report's storage, so the second
        // one's stays empty.
        EXPECT_EQ(second.Pages().PageCount(), 0);
    }
}

// ---- Refusals, errors and cancels --------------------------------------------------------

TEST(ReportPrepare, ARefusedBeforePrintLeavesTheReportAsAfterClear) {
    ReportForm f;
    f.AddDetail(*f.report, 20, "D");
    ReportForm::FeedRecords(*f.report, 3);
    // This has to follow FeedRecords, which sets the report's BeforePrint itself to restart its
    // count and would otherwise replace this refusal.
    f.report->BeforePrint = [](TRLCustomControl&, bool& printIt) { printIt = false; };
    EXPECT_FALSE(f.report->Prepare());
    EXPECT_EQ(f.report->Pages().PageCount(), 0);
    EXPECT_EQ(f.report->ReportState(), rsAbout);
}

// Each case throws from the detail's AfterPrint, in the middle of a run. Without a handler the
// error comes out as ERLPrepareError with the report's name in front; an abort thrown by user code
// is treated as an error too, unlike the cancel in the next test.
TEST(ReportPrepare, ErrorsCarryTheReportsNameOrGoToTheHandler) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* expectedPart;
    } cases[] = {
        {"conversion", [] { throw EConvertError("'x' is not a valid integer value"); },
         "rlReport: "},
        {"formula", [] { throw ERLParserError("unknown identifier"); }, "ERLParserError(unknown identifier)"},
        {"plain abort", [] { Abort(); }, "EAbort(Operation aborted)"},
    };
    for (const Case& c : cases) {
        ReportForm f;
        TRLBand& detail = f.AddDetail(*f.report, 20, "D");
        ReportForm::FeedRecords(*f.report, 3);
        // The function is copied so that the handler owns what it calls instead of referring to
        // the table of cases.
        auto raise = c.raise;
        detail.AfterPrint = [raise](TRLCustomControl&) { raise(); };
        const std::string message = ErrorTextOf<ERLPrepareError>([&] { f.report->Prepare(); });
        EXPECT_NE(message.find(c.expectedPart), std::string::npos) << c.name << ": " << message;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the name.
        EXPECT_EQ(message.rfind("rlReport: ", 0), 0u) << message;
        EXPECT_EQ(f.report->ReportState(), rsAbout);
        // with a handler the error is handed over and Prepare answers false
        std::string handled;
        // The same report is prepared again after its failure, which also shows that a failed run
        // leaves it usable. The handler copies the message because the exception does not outlive
        // the call.
        f.report->OnPrepareError = [&](TRLCustomReport&, const std::exception& e) { handled = e.what(); };
        EXPECT_FALSE(f.report->Prepare());
        EXPECT_FALSE(handled.empty()) << c.name;
    }
}

// The cancel comes at record 5 of 50. Prepare answers false and no exception escapes, since one
// would fail the test, and the report returns to the same state as after a refusal.
TEST(ReportPrepare, ACancelEndsSilently) {
    ReportForm f;
    TRLBand& detail = f.AddDetail(*f.report, 20, "D");
    ReportForm::FeedRecords(*f.report, 50);
    detail.AfterPrint = [&f](TRLCustomControl&) {
        if (f.report->RecNo() == 5) f.report->Cancel();
    };
    EXPECT_FALSE(f.report->Prepare());
    EXPECT_EQ(f.report->ReportState(), rsAbout);
}

// Margins of 5 mm are 5 * 96 / 25.4 = 18.9, rounded to 19 pixels, narrower than the limit assumed
// for a printer. With AdjustableMargins on, the prepared page must still keep the 19.
TEST(ReportPrepare, FilePagesIgnoreThePrintersUnprintableMargins) {
    ReportForm f;
    f.report->AdjustableMargins = true;
    f.report->Margins().SetLeftMargin(5);
    f.report->Margins().SetTopMargin(5);
    f.AddBand(*f.report, btHeader, 20, "HEADER");
    ASSERT_TRUE(f.report->Prepare());
    // 5 mm is 19 pixels; the quarter-inch defaults of a missing printer (24)
    // do not move a file's contents
    const auto pages = PageTexts(f.report->Pages());
    EXPECT_EQ(TopOf(pages[0], "HEADER"), 19);
    EXPECT_EQ(f.report->GetMarginsInPixels().Left, 19);
}

}  // namespace
}  // namespace vrel::test
