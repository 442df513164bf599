/*
 * Runs the pages of a report storage through a filter's document hooks and supplies the hooks that
 * print them. FilterPages links the storage, calls DoBeginDoc, then DoDrawPage for the pages taken
 * with DoNewPage in between, and closes with DoEndDoc, or with DoAbortDoc after a cancel or an
 * exception in the page loop. Live filters enter themselves in one shared registry, which also
 * holds the selected filter. The spool filter tracks its open print job and starts another when a
 * page needs different paper.
 */
#include "report/RLFilters.h"

#include <algorithm>
#include <climits>

#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLFeedBack.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPrinters.h"
#include "report/RLMetaFile.h"
#include "report/RLUtils.h"
#include "report/graphics/Canvas.h"

namespace vrel {

namespace {

struct TFilterRegistry {
    std::vector<TRLCustomFilter*> filters;
    TRLCustomFilter* selected = nullptr;
};

// Built on first use, so a filter constructed during static initialisation can already register
// itself.
TFilterRegistry& Registry() {
    static TFilterRegistry registry;
    return registry;
}

int PageNumberOf(const std::string& text) {
    int value = 0;
    return TryStrToInt(Trim(text), value) ? value : -1;
}

}  // namespace

TRLCustomFilter::TRLCustomFilter(TComponent* owner) : TComponent(owner) { Registry().filters.push_back(this); }

// The registry holds bare pointers and owns no filter, so both the list entry and the selection
// must go before the object does.
TRLCustomFilter::~TRLCustomFilter() {
    auto& list = Registry().filters;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (Registry().selected == this) Registry().selected = nullptr;
    LinkPages(nullptr);
}

void TRLCustomFilter::LinkPages(TRLGraphicStorage* pages) { TRLGraphicStorage::Relink(*this, pages_, pages); }

void TRLCustomFilter::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The storage is already being destroyed here, so the pointer is only dropped; going through
    // LinkPages would call Unlink on a dying object.
    if (operation == opRemove && component == pages_) pages_ = nullptr;
}

void TRLCustomFilter::EndDoc() {
    DoEndDoc();
    // Comes after DoEndDoc, whose hook may still read Pages().
    LinkPages(nullptr);
}

bool TRLCustomFilter::FilterPages(TRLGraphicStorage& pages) { return FilterPages(pages, 1, INT_MAX, "", 0); }

bool TRLCustomFilter::FilterPages(TRLGraphicStorage& pages, int firstPage, int lastPage,
                                  const std::string& pageSelection, int oddPages) {
    // A run started from inside another (a second click on Print while the
    // progress window pumps events) would tear down the first one's pages
    // and progress window under it.
    if (running_) throw ERLFilterError("A run of this filter is already going on");
    running_ = true;
    Canceled = false;
    if (lastPage == -1 || lastPage > pages.PageCount()) lastPage = pages.PageCount();
    // Runs on every way out of the function, including exceptions. Unlinking deletes the storage
    // when this filter was its last user, so a caller that needs the pages afterwards must have
    // its own user linked.
    struct TRunCleanup {
        TRLCustomFilter& f;
        ~TRunCleanup() {
            f.LinkPages(nullptr);
            f.progress_.reset();
            f.running_ = false;
        }
    } cleanup{*this};
    if (ShowProgress) {
        progress_ = TfrmRLFeedBack::Create(ProgressTitle(), 1);
        progress_->Show();
        progress_->OnCancel = [this](TfrmRLFeedBack&, bool&) { Canceled = true; };
    }
    int copies = 1;
    if (ClassOptions.Contains(foEmulateCopies)) {
        // The run repeats the pages itself, so the printer is set to one copy; otherwise 3 copies
        // would come out as 3 passes of 3.
        copies = GetSharedPrinterWrapper().Copies();
        GetSharedPrinterWrapper().SetCopies(1);
    }
    // Pages 2 to 4 in 2 copies give (4 - 2 + 1) * 2 = 6 steps. A range that ends before it starts
    // gives 0.
    if (progress_) progress_->SetMax(std::max(0, lastPage - firstPage + 1) * copies);
    // Must precede DoBeginDoc, because a hook may read the paper and title through Pages(), as the
    // spool filter does.
    LinkPages(&pages);
    DoBeginDoc();
    try {
        bool anyTaken = false;
        for (int copy = 0; copy < copies && !Canceled; ++copy)
            for (int p = firstPage; p <= lastPage && !Canceled; ++p) {
                // Both conditions must hold: selection "2-5" with oddPages 1 takes pages 3 and 5.
                const bool taken = (Trim(pageSelection).empty() || IsPageSelected(p, pageSelection)) &&
                                   (oddPages != 1 || p % 2 == 1) && (oddPages != 2 || p % 2 == 0);
                if (!taken) continue;
                // Called between taken pages only, and also from one copy to the next: 2 pages in
                // 2 copies make 3 calls.
                if (anyTaken) DoNewPage();
                anyTaken = true;
                // Page numbers count from 1 here, while the storage counts from 0.
                TRLGraphicSurface* page = pages.Pages(p - 1);
                if (!page)
                    throw ERLFilterError("Page " + IntToStr(p) + " of " + IntToStr(pages.PageCount()) +
                                         " cannot be read from the page storage");
                DoDrawPage(*page);
                if (progress_) {
                    progress_->Tick();
                    // Also catches a progress object that sets its own flag without calling
                    // OnCancel.
                    if (progress_->Canceled) Canceled = true;
                }
            }
    } catch (...) {
        DoAbortDoc();
        throw;
    }
    // Tested after the loop as well, so a cancel during the last page still aborts the document.
    if (Canceled) {
        DoAbortDoc();
        return false;
    }
    DoEndDoc();
    return true;
}

std::string TRLCustomFilter::ProgressTitle() const { return ActiveLocaleStrings().LS_FilterInProgressStr; }

std::string TRLCustomPrintFilter::ProgressTitle() const { return ActiveLocaleStrings().LS_PrintingInProgressStr; }

const std::vector<TRLCustomFilter*>& FilterList() { return Registry().filters; }
TRLCustomFilter* SelectedFilter() { return Registry().selected; }
void SetSelectedFilter(TRLCustomFilter* filter) { Registry().selected = filter; }

TRLCustomSaveFilter* SaveFilterByFileName(const std::string& fileName) {
    const std::string ext = FormatFileExt(ExtractFileExt(fileName));
    for (TRLCustomFilter* filter : Registry().filters)
        if (auto* save = dynamic_cast<TRLCustomSaveFilter*>(filter))
            if (!save->DefaultExt.empty() && AnsiSameText(FormatFileExt(save->DefaultExt), ext)) return save;
    return nullptr;
}

bool FilterPagesWithFallback(TRLGraphicStorage& pages, TRLCustomFilter* filter, int firstPage, int lastPage,
                             const std::string& pageSelection, int oddPages) {
    if (!filter) filter = SelectedFilter();
    if (!filter) filter = &SharedSpoolFilter();
    return filter->FilterPages(pages, firstPage, lastPage, pageSelection, oddPages);
}

bool IsPageSelected(int page, const std::string& selection) {
    const std::string s = Trim(selection);
    if (s.empty()) return true;
    for (const std::string& item : SplitString(s, ";")) {
        const std::size_t dash = item.find('-');
        int low = 0, high = 0;
        if (dash == std::string::npos) {
            // A single number is a range of one. Text that is no number becomes -1 to -1, which
            // matches no page from 1 up.
            low = high = PageNumberOf(item);
        } else {
            low = PageNumberOf(item.substr(0, dash));
            // "3-5" takes page 4. "-3" reads as -1 to 3 and so takes pages 1 to 3, while "3-"
            // reads as 3 to -1 and takes none.
            high = PageNumberOf(item.substr(dash + 1));
        }
        if (low <= page && page <= high) return true;
    }
    return false;
}

TRLSpoolFilter::TRLSpoolFilter(TComponent* owner) : TRLCustomPrintFilter(owner) {
    ClassOptions.Include(foEmulateCopies);
}

std::string TRLSpoolFilter::JobTitleOf(const TRLGraphicStorage& pages) {
    // the storage keeps its texts in code page 1252
    if (!pages.JobTitle().empty()) return Cp1252ToUtf8(pages.JobTitle());
    if (!pages.Title().empty()) return Cp1252ToUtf8(pages.Title());
    return "Sem título";
}

void TRLSpoolFilter::SetupPage(int orientation, double paperWidth, double paperHeight) {
    // The paper is compared only while a job is open; the stored values of a closed job do not
    // count.
    if (docStarted_ && paperWidth == paperWidth_ && paperHeight == paperHeight_ && orientation == orientation_) return;
    paperWidth_ = paperWidth;
    paperHeight_ = paperHeight;
    orientation_ = orientation;
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    if (docStarted_) {
        // Cleared before the job is closed, so if closing it throws, DoAbortDoc does not touch the
        // same job again.
        docStarted_ = false;
        // a job that got no page (the storage's paper differs from its first
        // page's) is dropped rather than sent as an empty print
        if (pagesInJob_ > 0)
            printer.EndDoc();
        else
            printer.AbortDoc();
    }
    printer.SetPaperSize(paperWidth, paperHeight, orientation == 2, false, true);
    TRLPrinterMetrics metrics;
    printer.LoadMetrics(metrics);
    const double w = orientation == 2 ? paperHeight : paperWidth;
    const double h = orientation == 2 ? paperWidth : paperHeight;
    // The canvas origin lies inside the sheet by the margins, so the sheet's corner is negative.
    // At 600 pixels per inch, a width of 210 mm is 600 * 210 / 25.4, about 4961 pixels; with a
    // left margin of 100 it runs from -100 to 4861.
    printerRect_ = TRect{-metrics.MarginLeft, -metrics.MarginTop, RLRound(metrics.PPIX * w / 25.4) - metrics.MarginLeft,
                         RLRound(metrics.PPIY * h / 25.4) - metrics.MarginTop};
    printer.BeginDoc(JobTitleOf(*Pages()));
    // Set only once BeginDoc has returned, so a job that failed to start is neither ended nor
    // aborted later.
    docStarted_ = true;
    pagesInJob_ = 0;
}

void TRLSpoolFilter::DoBeginDoc() {
    docStarted_ = false;
    SetupPage(Pages()->Orientation(), Pages()->PaperWidth(), Pages()->PaperHeight());
}

// The printer's new sheet is started by the next page drawn into the same
// job, so that a page which opens a new job leaves no blank sheet behind.
void TRLSpoolFilter::DoNewPage() {}

void TRLSpoolFilter::DoDrawPage(TRLGraphicSurface& page) {
    SetupPage(page.Orientation(), page.PaperWidth(), page.PaperHeight());
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    // The first page uses the sheet that BeginDoc opened. Two pages of one paper and a third of
    // another give one job with a single NewPage, then a second job with none.
    if (pagesInJob_ > 0) printer.NewPage();
    ++pagesInJob_;
    page.PaintTo(printer.Canvas(), printerRect_);
}

void TRLSpoolFilter::DoEndDoc() {
    if (!docStarted_) return;
    docStarted_ = false;
    // a run that took no page (an empty storage, a selection that takes
    // none) drops its job instead of printing a blank sheet
    if (pagesInJob_ > 0)
        GetSharedPrinterWrapper().EndDoc();
    else
        GetSharedPrinterWrapper().AbortDoc();
}

void TRLSpoolFilter::DoAbortDoc() {
    if (!docStarted_) return;
    docStarted_ = false;
    GetSharedPrinterWrapper().AbortDoc();
}

TRLSpoolFilter& SharedSpoolFilter() {
    // The constructor registers it, so it appears in FilterList from the first call on.
    static TRLSpoolFilter* filter = new TRLSpoolFilter(nullptr);  // lives until the program ends
    return *filter;
}

}  // namespace vrel
