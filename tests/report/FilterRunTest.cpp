// The filter run (ranges, selections, odd and even pages, emulated copies),
// the filter registry, the printer wrapper's rules and the stand-ins.
#include <gtest/gtest.h>

#include "PaginationSupport.h"
#include "report/RLConsts.h"
#include "report/RLFeedBack.h"
#include "report/RLFilters.h"
#include "report/RLPDFFilter.h"
#include "report/RLPreview.h"
#include "report/RLPrinters.h"

namespace vrel::test {
namespace {

// Records the hook calls of a run: "B", "N", "D<page text>", "E".
class RecordingFilter : public TRLCustomPrintFilter {
public:
    // Tests compare the whole list, so a missing, extra or misplaced hook call shows up.
    std::vector<std::string> calls;

protected:
    void DoBeginDoc() override { calls.push_back("B"); }
    void DoEndDoc() override { calls.push_back("E"); }
    void DoNewPage() override { calls.push_back("N"); }
    // The number comes from the page's Tag, not from drawn content, so pages must be tagged before
    // they are stored.
    void DoDrawPage(TRLGraphicSurface& page) override { calls.push_back("D" + std::to_string(page.Tag)); }
};

TRLGraphicStorage* NumberedPages(TComponent& user, int count) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(&user);
    for (int p = 1; p <= count; ++p) {
        auto page = std::make_unique<TRLGraphicSurface>();
        page->Tag = p;  // kept in memory by the page cache for the first pages only
        page->Width = 10;
        page->Height = 10;
        page->Macros.SetValues("n", std::to_string(p));
        // The storage takes the page over and the local pointer is empty afterwards, so size, tag
        // and macros are set first.
        storage->Add(std::move(page));
    }
    return storage;
}

TEST(FilterRun, RangesSelectionsAndParities) {
    struct Case {
        // A last page of -1 means up to the end, and 99 is cut to the five pages there are. The
        // range 3 to 2 is empty, yet the run still begins and ends its document and returns true.
        int first, last;
        std::string selection;
        // 0 takes all pages, 1 the odd ones and 2 the even ones. The page break stands between the
        // pages drawn, so even pages 2 and 4 need a single "N".
        int odd;
        std::vector<std::string> calls;
    } cases[] = {
        {1, -1, "", 0, {"B", "D1", "N", "D2", "N", "D3", "N", "D4", "N", "D5", "E"}},
        {3, 2, "", 0, {"B", "E"}},
        {1, 5, "", 2, {"B", "D2", "N", "D4", "E"}},
        {1, 5, "", 1, {"B", "D1", "N", "D3", "N", "D5", "E"}},
        {1, 99, "2; 4 - 5", 0, {"B", "D2", "N", "D4", "N", "D5", "E"}},
    };
    for (const Case& c : cases) {
        TComponent user;
        TRLGraphicStorage* pages = NumberedPages(user, 5);
        RecordingFilter filter;
        filter.ShowProgress = false;
        EXPECT_TRUE(filter.FilterPages(*pages, c.first, c.last, c.selection, c.odd));
        // five pages stay in the storage's cache, with the tags they were given
        EXPECT_EQ(filter.calls, c.calls) << c.first << "-" << c.last << " '" << c.selection << "' " << c.odd;
        // The filter lets go of the pages when the run ends, so it keeps no pointer to a storage
        // the caller may free.
        EXPECT_EQ(filter.Pages(), nullptr);
    }
}

TEST(FilterRun, PageSelectionText) {
    EXPECT_TRUE(IsPageSelected(7, ""));
    for (int p : {1, 3, 4, 5}) EXPECT_TRUE(IsPageSelected(p, "1;3-5")) << p;
    for (int p : {2, 6}) EXPECT_FALSE(IsPageSelected(p, "1;3-5")) << p;
    // A range without an end selects nothing, not even its first page, while one without a start,
    // as in "-3" below, counts from the first page.
    EXPECT_FALSE(IsPageSelected(7, "7-"));
    EXPECT_TRUE(IsPageSelected(2, "-3"));
    EXPECT_TRUE(IsPageSelected(5, " 2; 4 - 6 "));
}

TEST(FilterRun, EmulatedCopiesRepeatThePagesAndResetThePrinterCopies) {
    TComponent user;
    TRLGraphicStorage* pages = NumberedPages(user, 2);
    RecordingFilter filter;
    filter.ShowProgress = false;
    filter.ClassOptions.Include(foEmulateCopies);
    // The wrapper is shared by the whole process, so the copy count must be set before the run,
    // and a value left behind would carry over to later jobs.
    GetSharedPrinterWrapper().SetCopies(3);
    filter.FilterPages(*pages, 1, 2, "", 0);
    EXPECT_EQ(filter.calls,
              (std::vector<std::string>{"B", "D1", "N", "D2", "N", "D1", "N", "D2", "N", "D1", "N", "D2", "E"}));
    // Three passes over two pages have already made the copies; a count still at 3 would ask the
    // printer to multiply them again.
    EXPECT_EQ(GetSharedPrinterWrapper().Copies(), 1);
}

// A filter that, while drawing its first page, is asked to run again over
// other pages (as a second click on Print does while the progress window
// pumps events).
class ReenteredFilter : public RecordingFilter {
public:
    // Doubles as the switch: while it is null the filter draws without trying a nested run.
    TRLGraphicStorage* other = nullptr;
    std::string nestedError;

protected:
    void DoDrawPage(TRLGraphicSurface& page) override {
        RecordingFilter::DoDrawPage(page);
        // A filled nestedError also stops further attempts, so the nested run is tried on the
        // first page and not on pages 2 and 3.
        if (!other || !nestedError.empty()) return;
        try {
            FilterPages(*other);
            // Reached only if the nested run was not refused, which the test then sees in place of
            // the error text.
            nestedError = "(none)";
        } catch (const ERLFilterError& e) {
            nestedError = e.what();
        }
    }
};

TEST(FilterRun, ARunStartedInsideAnotherIsRefusedAndTheFirstCompletes) {
    TComponent user;
    TRLGraphicStorage* pages = NumberedPages(user, 3);
    TRLGraphicStorage* other = NumberedPages(user, 2);
    ReenteredFilter filter;
    filter.ShowProgress = false;
    filter.other = other;
    // The refusal is caught inside DoDrawPage, so the outer run goes on. Its calls show a single
    // "B" and all three pages: the refused run neither opened a document nor disturbed the page
    // position.
    EXPECT_TRUE(filter.FilterPages(*pages));
    EXPECT_EQ(filter.nestedError, "A run of this filter is already going on");
    EXPECT_EQ(filter.calls, (std::vector<std::string>{"B", "D1", "N", "D2", "N", "D3", "E"}));
    EXPECT_EQ(filter.Pages(), nullptr);
    EXPECT_FALSE(filter.Running());
    // the refusal lasts only while the run goes on
    filter.other = nullptr;
    filter.calls.clear();
    EXPECT_TRUE(filter.FilterPages(*other));
    EXPECT_EQ(filter.calls, (std::vector<std::string>{"B", "D1", "N", "D2", "E"}));
}

TEST(FilterRegistry, SaveFiltersByExtensionAndTheSelectedFilter) {
    // The registry is global and may already hold filters, so sizes are compared with this count
    // and not with fixed numbers.
    const std::size_t before = FilterList().size();
    {
        TRLPDFFilter pdf;
        TRLPDFFilter other;
        // Both filters now claim the extension, and the lookup below returns the one registered
        // first. It ignores case, as "A.PDF" shows.
        other.DefaultExt = "pdf";
        EXPECT_EQ(FilterList().size(), before + 2);
        EXPECT_EQ(SaveFilterByFileName("/tmp/A.PDF"), &pdf);
        EXPECT_EQ(SaveFilterByFileName("/tmp/a.txt"), nullptr);
        EXPECT_EQ(pdf.GetDisplayLabel(), ActiveLocaleStrings().LS_PDFFormatStr);
        // This filter is destroyed at the end of the block while still selected; its destruction
        // must clear the selection as well as the registry entry, or SelectedFilter would return a
        // dangling pointer.
        SetSelectedFilter(&other);
    }
    EXPECT_EQ(FilterList().size(), before);
    EXPECT_EQ(SelectedFilter(), nullptr);
    // without a filter the run falls back to the spool filter, which finds no printer here
    TComponent user;
    TRLGraphicStorage* pages = NumberedPages(user, 1);
    EXPECT_EQ(ErrorTextOf<ERLPrinterError>([&] { FilterPagesWithFallback(*pages, nullptr, 1, 1, "", 0); }),
              ActiveLocaleStrings().LS_PrinterNotFoundStr);
}

// A control of the application's own that shows pages.
class PagesView : public TComponent, public IRLPagesView {
public:
    // Points to the report's own storage and owns nothing, so it is valid no longer than the
    // report.
    TRLGraphicStorage* shown = nullptr;
    void SetPages(TRLGraphicStorage* pages) override { shown = pages; }
};

TEST(WithoutAScreen, PreviewIntoAControlWorksTheWindowAndPrinterSayWhy) {
    ReportForm f;
    f.AddBand(*f.report, btHeader, 20, "H");
    PagesView view;
    EXPECT_TRUE(f.report->Preview(&view));
    // The control receives the report's storage itself, not a copy. A fatal check is used because
    // the next line dereferences the pointer.
    ASSERT_EQ(view.shown, &f.report->Pages());
    EXPECT_EQ(view.shown->PageCount(), 1);
    EXPECT_THROW(f.report->Preview(), ERLNoScreen);
    EXPECT_THROW(f.report->PreviewModal(), ERLNoScreen);
    // the headless print dialog confirms; the spool filter then finds no printer
    EXPECT_EQ(ErrorTextOf<ERLPrinterError>([&] { f.report->Print(); }), ActiveLocaleStrings().LS_PrinterNotFoundStr);
    std::unique_ptr<TRLSaveDialog> save = TRLSaveDialog::Create(nullptr);
    EXPECT_FALSE(save->Execute());
    // Without a screen nobody can pick a name, so the dialog confirms once a file name is preset
    // and cancels without one.
    save->FileName = "/tmp/x.pdf";
    EXPECT_TRUE(save->Execute());
}

TEST(Dialogs, MaxPageCarriesToPageOnlyWhenItStoodAtTheMaximum) {
    TRLPrintDialog print;
    print.SetMaxPage(12);
    EXPECT_EQ(print.ToPage, 12);
    // Stands for a choice made by the user: 5 is no longer the old maximum 12, so raising the
    // maximum to 20 leaves it alone.
    print.ToPage = 5;
    print.SetMaxPage(20);
    EXPECT_EQ(print.ToPage, 5);
    TRLSaveDialog save;
    save.SetMaxPage(3);
    EXPECT_EQ(save.ToPage, 3);
}

TEST(ReportSave, SaveToFileFindsTheFilterByExtensionOrWritesPages) {
    ReportForm f;
    f.AddBand(*f.report, btHeader, 20, "H");
    // Constructing the filter registers it, which is how SaveToFile finds it by extension; it has
    // to live until the saving is done.
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    TempDir dir;
    f.report->SaveToFile((dir / "r.pdf").string());
    EXPECT_EQ(ReadFile(dir / "r.pdf").substr(0, 8), "%PDF-1.2");
    // No filter created here claims this extension, so the pages themselves are written and can be
    // loaded again.
    f.report->SaveToFile((dir / "r.rpf").string());
    ReportForm g;
    g.report->LoadFromFile((dir / "r.rpf").string());
    // Loaded pages put the second report in the ready state without a Prepare, and the paper size
    // travels with them.
    EXPECT_EQ(g.report->ReportState(), rsReady);
    EXPECT_EQ(g.report->Pages().PageCount(), 1);
    EXPECT_EQ(g.report->PageSetup().PaperSize(), fpA4);
}

// ---- Progress object ------------------------------------------------------------------------

TEST(FeedBack, LevelsBarsAndCancel) {
    // The second argument is the number of levels; the stage bar appears when there is more than
    // one.
    auto single = TfrmRLFeedBack::Create("t", 1);
    EXPECT_FALSE(single->HasStageBar());
    auto chain = TfrmRLFeedBack::Create("t", 2);
    EXPECT_TRUE(chain->HasStageBar());
    chain->SetMax(3);
    chain->Tick();
    chain->Tick();
    EXPECT_EQ(chain->Position(), 2);
    // Moving on does not require a full bar: two of three steps were done, the position returns to
    // 0 and the stage advances.
    chain->NextLevel();
    EXPECT_EQ(chain->Position(), 0);
    EXPECT_EQ(chain->StagePosition(), 1);
    bool asked = false;
    // The handler leaves its bool argument untouched, and the cancel stands.
    chain->OnCancel = [&](TfrmRLFeedBack&, bool&) { asked = true; };
    chain->BitBtnCancelClick();
    EXPECT_TRUE(chain->Canceled);
    EXPECT_TRUE(asked);
    chain->Finish();
    EXPECT_EQ(chain->Caption(), ActiveLocaleStrings().LS_FinishedStr);
    EXPECT_TRUE(chain->Finished);
}

// ---- Printer wrapper ------------------------------------------------------------------------

// Two printers in memory, one with a device mode that declares its orientation.
class MemoryPrinters : public IRLPrinterBackend {
public:
    // -1 means that no printer is selected, and DevMode then returns null.
    int index = -1;
    // Counts port lookups so that the test can prove the wrapper remembers a port once found.
    int lookups = 0;
    int copies = 1;
    bool landscape = false;
    TRLDevMode modes[2];
    std::vector<std::string> Printers() override { return {"HP LaserJet", "Office Printer on server"}; }
    void Refresh() override {}
    int PrinterIndex() const override { return index; }
    void SetPrinterIndex(int i) override { index = i; }
    std::string LookupPort(int i) override {
        ++lookups;
        return i == 0 ? "LPT1:" : "\\\\server\\office";
    }
    int Copies() const override { return copies; }
    void SetCopies(int c) override { copies = c; }
    TRLDevMode* DevMode() override { return index >= 0 ? &modes[index] : nullptr; }
    int MaxPaperExtent() override { return 0; }
    // Kept apart from the orientation in the device mode, so a test can tell which of the two the
    // wrapper has set.
    void SetLandscape(bool l) override { landscape = l; }
    bool Landscape() const override { return landscape; }
    bool SupportsDuplex() override { return true; }
    bool DeviceMetrics(TRLPrinterMetrics& m) override {
        m = TRLPrinterMetrics{600, 600, 4960, 7016, 100, 120, 0, 0, 4760, 6776};
        return true;
    }
    void BeginDoc(const std::string&) override {}
    void NewPage() override {}
    // Jumps back to the first printer, imitating a back end that loses the selection at the end of
    // a job.
    void EndDoc() override { index = 0; }
};

TEST(PrinterWrapper, TheDefaultBackEndIsAMachineWithoutPrinters) {
    TRLPrinterWrapper wrapper(std::make_unique<TRLNullPrinterBackend>());
    EXPECT_EQ(wrapper.PrinterName(), "");
    EXPECT_EQ(wrapper.PrinterPort(), "");
    EXPECT_FALSE(wrapper.Duplex());
    wrapper.SetDuplex(true);
    // With no device mode to store it in, the duplex request has no effect and raises no error.
    EXPECT_FALSE(wrapper.Duplex());
    TRLPrinterMetrics m;
    wrapper.LoadMetrics(m);
    // The fallback is a Letter sheet at 300 dots per inch: 8.5 by 11 inches are 2550 by 3300 dots.
    // Margins of 75 dots on both sides leave 2550 - 150 = 2400.
    EXPECT_EQ(m.PPIX, 300);
    EXPECT_EQ(m.PhysicalWidth, 2550);
    EXPECT_EQ(m.PhysicalHeight, 3300);
    EXPECT_EQ(m.MarginLeft, 75);
    EXPECT_EQ(m.MarginBottom, 75);
    EXPECT_EQ(m.ClientWidth, 2400);
    wrapper.SetPaperSize(100, 50, true, false, false);
    EXPECT_TRUE(wrapper.Backend().Landscape());
    EXPECT_EQ(wrapper.CustomWidth(), 100);
    // Setup succeeds even without a printer; the lack of one surfaces when a document is begun.
    EXPECT_TRUE(wrapper.ExecuteSetup());
    EXPECT_EQ(ErrorTextOf<ERLPrinterError>([&] { wrapper.BeginDoc("job"); }),
              ActiveLocaleStrings().LS_PrinterNotFoundStr);
}

TEST(PrinterWrapper, EntriesPortsDuplexAndPaperCodes) {
    auto owned = std::make_unique<MemoryPrinters>();
    // Taken before the move, which empties owned. The object itself stays where it is, so the
    // reference remains valid while the wrapper lives.
    MemoryPrinters& printers = *owned;
    // Only the first printer declares the orientation field; the second is left without it for the
    // check further down.
    printers.modes[0].Fields = DM_ORIENTATION;
    TRLPrinterWrapper wrapper(std::move(owned));
    // The question mark stands for a port not looked up yet.
    EXPECT_EQ(wrapper.Printers()[0], "HP LaserJet|?");
    wrapper.SetPrinterName("hp laserjet on LPT1:");
    EXPECT_EQ(wrapper.PrinterIndex(), 0);
    // The part after "on" differs from the listed name, yet the second printer is found by what
    // stands before it.
    wrapper.SetPrinterName("Office Printer on another");
    EXPECT_EQ(wrapper.PrinterIndex(), 1);
    // An unknown name leaves the current selection as it was.
    wrapper.SetPrinterName("nobody");
    EXPECT_EQ(wrapper.PrinterIndex(), 1);
    wrapper.SetPrinterIndex(0);
    EXPECT_EQ(wrapper.PrinterPort(), "LPT1:");
    EXPECT_EQ(wrapper.PrinterPort(), "LPT1:");
    // Two reads cost one lookup, and selecting printers by name before that cost none.
    EXPECT_EQ(printers.lookups, 1);
    EXPECT_EQ(wrapper.Printers()[0], "HP LaserJet|LPT1:");
    EXPECT_EQ(wrapper.PrinterDisplayName(0), "HP LaserJet " + ActiveLocaleStrings().LS_AtStr + " LPT1:");
    // This name already says where the printer is, so no port is added.
    EXPECT_EQ(wrapper.PrinterDisplayName(1), "Office Printer on server");
    wrapper.SetDuplex(true);
    EXPECT_TRUE(wrapper.Duplex());
    EXPECT_EQ(printers.modes[0].Duplex, 2);
    EXPECT_TRUE(printers.modes[0].Fields & DM_DUPLEX);
    wrapper.SetDuplex(false);
    // Switching duplex off withdraws the field flag, so the mode no longer declares a duplex
    // setting.
    EXPECT_FALSE(printers.modes[0].Fields & DM_DUPLEX);
    wrapper.SetPaperSize(210, 297, false, false, false);
    // 9 is the Windows code for A4, matched from 210 by 297 millimetres.
    EXPECT_EQ(printers.modes[0].PaperSize, 9);
    EXPECT_EQ(printers.modes[0].Orientation, 1);
    wrapper.SetPaperSize(100, 50, true, false, false);
    // No standard size matches, so the user-defined code 256 is set, with the measures in tenths
    // of a millimetre: 100 becomes 1000.
    EXPECT_EQ(printers.modes[0].PaperSize, 256);
    EXPECT_EQ(printers.modes[0].PaperWidth, 1000);
    EXPECT_EQ(printers.modes[0].PaperLength, 500);
    EXPECT_EQ(printers.modes[0].Orientation, 2);
    // a device mode without the orientation field keeps it; the printer still turns
    wrapper.SetPrinterIndex(1);
    wrapper.SetPaperSize(100, 50, true, false, false);
    EXPECT_EQ(printers.modes[1].Orientation, 1);
    EXPECT_TRUE(printers.landscape);
    TRLPrinterMetrics m;
    wrapper.LoadMetrics(m);
    // Right and bottom margins are derived as physical size less offset less printable size: 100
    // and 120 dots here.
    EXPECT_EQ(m.MarginRight, 4960 - 100 - 4760);
    EXPECT_EQ(m.MarginBottom, 7016 - 120 - 6776);
    wrapper.EndDoc();
    // The back end has fallen back to printer 0 in EndDoc; the wrapper must restore the printer
    // selected before.
    EXPECT_EQ(wrapper.PrinterIndex(), 1);
}

}  // namespace
}  // namespace vrel::test
