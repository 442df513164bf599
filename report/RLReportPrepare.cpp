// The report: preparing the pages of a document (and of the reports chained
// after it) into the page storage, page numbering and its macros, the page
// size from the paper, printing, preview, saving and loading.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLFeedBack.h"
#include "report/RLFilters.h"
#include "report/RLPreview.h"
#include "report/RLReport.h"
#include "report/RLSystemInfo.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// There are 25.4 mm to the inch, so a length of 25.4 mm gives exactly ScreenPPI pixels and 12.7 mm
// gives half of that, rounded by RLRound to a whole pixel.
int MmToPixels(double mm) { return RLRound(mm * ScreenPPI / 25.4); }

// The class name of an exception without its namespace ("EConvertError").
std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle returns a buffer taken with malloc, so the pointer frees it with std::free
    // and not with delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    // When demangling fails, the mangled name is used, so an error report still carries some type
    // name.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Cutting at the last "::" removes nested namespaces too: "vrel::EConvertError" has it at 4,
    // and the text from 6 on is "EConvertError".
    const std::size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// Closes every surface below (and of) a site without drawing it anywhere:
// what a failed run left open must not leak into the next one.
void CloseSurfacesQuietly(TRLControl& control) {
    if (auto* site = ControlCast<TRLSite>(&control)) site->Surface().Close();
    // The walk also goes through controls that are not sites, because a site can sit deeper below
    // them.
    for (TRLControl* child : control.Children()) CloseSurfacesQuietly(*child);
}

}  // namespace

TRLCustomReport::TRLCustomReport(TComponent* owner) : TRLCustomSkipper(owner) {
    AddControlKind(ckReport);
    pages_ = TRLGraphicStorage::Create(this);
    // The page setup reaches the report only through these callbacks. They capture this, so the
    // setup must not outlive the report, which owns it. While the setup is being constructed
    // pageSetup_ is still null, and ResizeToPaper returns early for that case.
    TRLPageSetupOwner setupOwner;
    setupOwner.Changed = [this] { ResizeToPaper(); };
    setupOwner.UnlimitedHeight = [this] { return unlimitedHeight_; };
    setupOwner.Designing = [this] { return Designing; };
    setupOwner.Running = [this] { return IsPreparing(); };
    pageSetup_ = std::make_unique<TRLPageSetup>(std::move(setupOwner));
    Margins().SetDefaults(10, 10, 10, 10);
    Margins().SetLeftMargin(10);
    Margins().SetTopMargin(10);
    Margins().SetRightMargin(10);
    Margins().SetBottomMargin(10);
    TFont font;
    font.SetName("Arial");
    font.SetSize(10);
    font.Color = clBlack;
    SetFont(font);
    SetParentFont(false);
    SetParentColor(false);
    SetColor(clWhite);
    SetAlign(faNone);
    PreviewOptions.Caption = ActiveLocaleStrings().LS_PreviewStr;
    GetSharedPrinterWrapper().LoadMetrics(printerMetrics_);
    ResizeToPaper();
}

// Unlinks both neighbours first, so that neither keeps a pointer to this report. The two
// neighbours are not joined to each other: destroying B in A, B, C leaves A and C as separate
// chains.
TRLCustomReport::~TRLCustomReport() {
    SetNextReport(nullptr);
    SetPriorReport(nullptr);
    TRLGraphicStorage::Relink(*this, pages_, nullptr);
}

// Forgets a component that is being destroyed. Each pointer is tested on its own, since one
// component may fill several roles. After this pages_ can be null, which is why Clear tests it.
void TRLCustomReport::Notification(TComponent* component, TOperation operation) {
    TRLCustomSkipper::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == nextReport_) nextReport_ = nullptr;
    if (component == priorReport_) priorReport_ = nullptr;
    if (component == DefaultFilter) DefaultFilter = nullptr;
    if (component == parser_) parser_ = nullptr;
    if (component == pages_) pages_ = nullptr;
}

// ---- Chain ----------------------------------------------------------------------------------

void TRLCustomReport::SetNextReport(TRLCustomReport* value) {
    if (value == this || value == nextReport_) return;
    TRLCustomReport* old = nextReport_;
    nextReport_ = value;
    if (old) {
        RemoveFreeNotification(old);
        // The old neighbour is cleared only if it still points here; it may already belong to
        // another chain.
        if (old->priorReport_ == this) old->priorReport_ = nullptr;
    }
    if (value) {
        FreeNotification(value);
        value->SetPriorReport(this);
    }
}

// The mirror of SetNextReport. If this report already followed another one, that one loses its
// next report, so a report has at most one predecessor.
void TRLCustomReport::SetPriorReport(TRLCustomReport* value) {
    if (value == this || value == priorReport_) return;
    TRLCustomReport* old = priorReport_;
    priorReport_ = value;
    if (old) {
        RemoveFreeNotification(old);
        if (old->nextReport_ == this) old->nextReport_ = nullptr;
    }
    if (value) {
        FreeNotification(value);
        value->SetNextReport(this);
    }
}

// Walks back to the first report of the chain, which holds the state the whole chain shares: page
// counters, progress window, cancel flag and printer flag. A report without a prior one is its own
// master.
TRLCustomReport& TRLCustomReport::MasterReport() {
    TRLCustomReport* r = this;
    // The guard ends the walk if the reports are linked in a ring.
    for (int guard = 0; r->priorReport_ && guard < 100000; ++guard) r = r->priorReport_;
    return *r;
}

const TRLCustomReport& TRLCustomReport::MasterReport() const {
    return const_cast<TRLCustomReport*>(this)->MasterReport();
}

// The number of reports before this one: 0 for the master, 2 for the third report of a chain.
int TRLCustomReport::ChainIndex() const {
    int index = 0;
    for (const TRLCustomReport* r = priorReport_; r && index < 100000; r = r->priorReport_) ++index;
    return index;
}

// The name under which StoreLastPageMacros stores a report's last page number: "LastPageNumber"
// for the master, "LastPageNumber_2" for the third report. The index keeps the reports' values
// apart in the one storage they share.
std::string TRLCustomReport::MacroName() const {
    const int index = ChainIndex();
    return index == 0 ? std::string("LastPageNumber") : "LastPageNumber_" + IntToStr(index);
}

// ---- System information ------------------------------------------------------------------

namespace {

// The report's answers for one system-information label.
class TReportSystemInfo final : public IRLSystemInfoSource {
public:
    TReportSystemInfo(TRLCustomReport& report, const TRLCustomControl& label) : report_(report), label_(label) {}
    int CarbonCopyIndex() const override {
        const TRLCustomBand* band = FindParentOf<TRLCustomBand>(label_);
        // A label outside a band counts as carbon copy 0.
        return band ? band->CarbonIndex : 0;
    }
    TDateTime ReportDateTime() const override { return report_.MasterReport().ReportDateTime; }
    int DetailCount() const override { return RequestParentPager(label_).DetailCount(); }
    int PageNumber() const override { return report_.PageNumber(); }
    std::string Title() const override { return report_.Title(); }
    int RecNo() const override { return Skipper().RecNo(); }
    int CopyNo() const override { return Skipper().CopyNo(); }
    int ChainPosition() const override { return report_.ChainIndex(); }
    // The report finished its records and a chained report follows.
    bool NextReportFollows() const override { return report_.NextReportState() == nrNext; }
    // Looks at the end of the chain, not at this report: DoPrepare sets rsClosing only on a report
    // with no next one, so labels in earlier reports get false while their own closing parts are
    // printed.
    bool LastReportClosing() const override {
        const TRLCustomReport* last = &report_;
        for (int guard = 0; last->NextReport() && guard < 100000; ++guard) last = last->NextReport();
        return last->ReportState() == rsClosing;
    }

private:
    const TRLCustomSkipper& Skipper() const {
        const TRLCustomSkipper* skipper = ParentSkipperOf(label_);
        // Record and copy numbers come from the skipper around the label, so a label in a nested
        // detail counts that detail's records; without such a skipper the report itself answers.
        return skipper ? *skipper : report_;
    }
    TRLCustomReport& report_;
    const TRLCustomControl& label_;
};

}  // namespace

std::unique_ptr<IRLSystemInfoSource> TRLCustomReport::SystemInfoFor(const TRLCustomControl& label) {
    return std::make_unique<TReportSystemInfo>(*this, label);
}

// ---- Properties -------------------------------------------------------------------------

void TRLCustomReport::SetTitle(const std::string& value) {
    if (value == title_) return;
    title_ = value;
}

// A job title equal to the title is stored as empty, and WriteReportAttributes then composes the
// default job title. The comparison uses the current title_, so the title has to be set first.
void TRLCustomReport::SetJobTitle(const std::string& value) { jobTitle_ = value == title_ ? std::string() : value; }

// Turning the option on forces portrait and a custom paper size, because the height no longer
// follows a standard sheet. Turning it off restores neither.
void TRLCustomReport::SetUnlimitedHeight(bool value) {
    unlimitedHeight_ = value;
    if (value) {
        pageSetup_->SetOrientation(poPortrait);
        pageSetup_->SetPaperSize(fpCustom);
    }
}

void TRLCustomReport::FilterText(std::string& text, bool& printIt) {
    if (OnFilterText) OnFilterText(*this, text, printIt);
}

TPoint TRLCustomReport::PaperSizeInPixels() const {
    return TPoint{MmToPixels(pageSetup_->OrientedWidth()), MmToPixels(pageSetup_->OrientedHeight())};
}

void TRLCustomReport::ResizeToPaper() {
    if (!pageSetup_) return;
    const TPoint size = PaperSizeInPixels();
    SetBounds(Left(), Top(), size.X, size.Y);
}

// The given width and height are ignored: the report is always as large as its paper, and only its
// position can be moved. Before the page setup exists, the present size is kept.
void TRLCustomReport::SetBounds(int left, int top, int, int) {
    const TPoint size = pageSetup_ ? PaperSizeInPixels() : TPoint{Width(), Height()};
    TRLCustomSkipper::SetBounds(left, top, size.X, size.Y);
}

// The printer's margins converted from its own dots to screen pixels, each axis with its own
// resolution. A margin of 150 dots at 600 PPI becomes a quarter of ScreenPPI. The result is empty
// when the run is not for the printer.
TRect TRLCustomReport::NonPrintableMargins() const {
    if (!PreparingForPrinter()) return TRect{};  // files do not depend on the machine's printer
    const TRLPrinterMetrics& m = printerMetrics_;
    // Guards the divisions below against a printer without a resolution. The product is taken in
    // long long, since two large int values could overflow.
    if (static_cast<long long>(m.PPIX) * m.PPIY == 0) return TRect{};
    const TRect r{RLRound(static_cast<double>(m.MarginLeft) * ScreenPPI / m.PPIX),
                  RLRound(static_cast<double>(m.MarginTop) * ScreenPPI / m.PPIY),
                  RLRound(static_cast<double>(m.MarginRight) * ScreenPPI / m.PPIX),
                  RLRound(static_cast<double>(m.MarginBottom) * ScreenPPI / m.PPIY)};
    // The metrics describe the upright sheet, so for landscape each side takes the margin of the
    // edge that is turned onto it: left takes top, top takes right, right takes bottom and bottom
    // takes left.
    if (pageSetup_->Orientation() == poLandscape) return TRect{r.Top, r.Right, r.Bottom, r.Left};
    return r;
}

// With AdjustableMargins each side gets the larger of the set margin and the printer's: 38 against
// 24 stays 38, 10 against 24 becomes 24. This makes the layout depend on the printer, which is
// what NeedsNewLayout checks for.
TRect TRLCustomReport::GetMarginsInPixels() const {
    TRect m = TRLCustomSkipper::GetMarginsInPixels();
    if (AdjustableMargins) {
        const TRect p = NonPrintableMargins();
        m = TRect{std::max(m.Left, p.Left), std::max(m.Top, p.Top), std::max(m.Right, p.Right),
                  std::max(m.Bottom, p.Bottom)};
    }
    return m;
}

// Creates the surface of the current page on first use, with the size and paper valid at that
// moment. SurfaceClosed hands it to the storage, so the following page starts with a new one.
TRLGraphicSurface& TRLCustomReport::PageSurface() {
    if (!pageSurface_) {
        pageSurface_ = std::make_unique<TRLGraphicSurface>();
        pageSurface_->Width = Width();
        pageSurface_->Height = Height();
        pageSurface_->SetOrientation(pageSetup_->Orientation() == poLandscape ? 2 : 1);
        pageSurface_->SetPaperWidth(pageSetup_->PaperWidth());
        pageSurface_->SetPaperHeight(pageSetup_->PaperHeight());
        pageSurface_->Open();
    }
    return *pageSurface_;
}

// ---- Page hooks ----------------------------------------------------------------------------

void TRLCustomReport::SurfaceOpening() {
    TRLCustomSkipper::SurfaceOpening();
    TRLCustomReport& master = MasterReport();
    ++master.pageIndex_;
    if (CompositeOptions.NumberPages) ++master.CurrentPageNumber;
}

void TRLCustomReport::SurfaceBeginDraw() {
    TRLCustomSkipper::SurfaceBeginDraw();
    if (OnPageStarting) OnPageStarting(*this);
}

// The handler runs before the inherited end, the reverse of SurfaceBeginDraw, so it can act while
// the page is still being drawn.
void TRLCustomReport::SurfaceEndDraw() {
    if (OnPageEnding) OnPageEnding(*this);
    TRLCustomSkipper::SurfaceEndDraw();
}

// Finishes a page. Its own number and chain position go into its macros before it is moved away,
// as the counters change with the next page. The page goes to the master's storage, which collects
// the pages of the whole chain.
void TRLCustomReport::SurfaceClosed() {
    TRLCustomSkipper::SurfaceClosed();
    TRLGraphicSurface& page = PageSurface();
    page.Macros.SetValues("PageNo", IntToStr(PageNumber()));
    page.Macros.SetValues("CompositeIndex", IntToStr(ChainIndex()));
    MasterReport().Pages().Add(std::move(pageSurface_));
}

// ---- Records and progress -----------------------------------------------------------------

void TRLCustomReport::DataFirst() {
    SetProgressSize(DataCount());
    TRLCustomSkipper::DataFirst();
}

// The progress step comes before the move to the next record. It may call Cancel, and DoPrepare
// tests the master's flag before it prints another record.
void TRLCustomReport::DataNext() {
    StepProgress();
    SetProgressPhase(ActiveLocaleStrings().LS_PageStr + " " + IntToStr(PageNumber()));
    TRLCustomSkipper::DataNext();
}

void TRLCustomReport::SetProgressPhase(const std::string& phase) {
    if (TfrmRLFeedBack* p = MasterReport().progress_.get()) p->StepCaption(phase);
}

void TRLCustomReport::SetProgressSize(int max) {
    if (TfrmRLFeedBack* p = MasterReport().progress_.get()) p->SetMax(max);
}

// The progress window belongs to the master and may be missing, in which case nothing happens. The
// step argument is ignored; each call is one tick.
void TRLCustomReport::StepProgress(int) {
    if (TfrmRLFeedBack* p = MasterReport().progress_.get()) {
        p->Tick();
        if (p->Canceled) Cancel();
    }
}

// ---- Prepare ------------------------------------------------------------------------------

void TRLCustomReport::Clear() {
    pageSurface_.reset();
    if (pages_) pages_->Clear();
    reportState_ = rsAbout;
    canceled_ = false;
    pageIndex_ = -1;
    CurrentPageNumber = FirstPageNumber - 1;
    pagesLayout_ = TPagesLayout::Unknown;
}

// Tells whether finished pages were laid out for the other target, printer or file, and so must be
// made again. Loaded pages have an unknown layout and are kept as they are.
bool TRLCustomReport::NeedsNewLayout(bool forPrinter) const {
    if (reportState_ != rsReady || pagesLayout_ == TPagesLayout::Unknown) return false;
    if ((pagesLayout_ == TPagesLayout::ForPrinter) == forPrinter) return false;
    int guard = 0;
    // Without AdjustableMargins in this or a following report the printer's margins have no
    // effect, so one layout serves both targets.
    for (const TRLCustomReport* r = this; r && guard < 100000; r = r->nextReport_, ++guard)
        if (r->AdjustableMargins) return true;
    return false;
}

// Runs DoPrepare and cleans up on success and failure alike. Chained reports are prepared
// recursively from DoPrepare, each through its own Prepare. Returns false when the run was
// refused, canceled or its error was given to OnPrepareError; other errors leave as
// ERLPrepareError.
bool TRLCustomReport::Prepare() {
    Clear();
    reportState_ = rsWriting;
    ReportDateTime = Now();
    // The saved paper height comes back only while designing, so that a trial run does not alter
    // the design. At run time the height stays as the run left it.
    const bool restorePaper = unlimitedHeight_ && Designing;
    const double savedPaperHeight = pageSetup_->PaperHeight();
    if (unlimitedHeight_) pageSetup_->SetPaperHeight(10);
    TRLCustomReport& master = MasterReport();
    bool ownsProgress = false;
    auto finish = [&] {
        // Only the run that created the progress window closes it; a chained report must leave it
        // open for the reports before it.
        if (ownsProgress) master.progress_.reset();
        ResizeToPaper();
        if (restorePaper) pageSetup_->SetPaperHeight(savedPaperHeight);
    };
    try {
        const bool result = DoPrepare(master, ownsProgress);
        finish();
        return result;
    } catch (const std::exception& error) {
        reportState_ = rsAbout;
        CloseSurfacesQuietly(*this);
        pageSurface_.reset();
        finish();
        // A chained report passes the error on, so that the first report of the chain handles it
        // once, after every report on the way has cleaned up.
        if (priorReport_) throw;
        // Only a real cancel ends silently; a formula error is an abort too,
        // but it is an error.
        const bool parserError = dynamic_cast<const ERLParserError*>(&error) != nullptr;
        if (!parserError && dynamic_cast<const EAbort*>(&error) && master.canceled_) return false;
        if (OnPrepareError) {
            OnPrepareError(*this, error);
            return false;
        }
        // The text reads like "Report1: message", then on a new line "EConvertError(details)".
        throw ERLPrepareError(Name() + ": " + ActiveLocaleStrings().LS_PrepareErrorStr + "\r\n" +
                              ExceptionClassName(error) + "(" + error.what() + ")");
    }
}

bool TRLCustomReport::DoPrepare(TRLCustomReport& master, bool& ownsProgress) {
    // Numbering starts over for the master and for reports that ask for it. It is done before
    // BeforePrint, and again after it, because the handler may change FirstPageNumber or
    // ResetPageNumber.
    if (CompositeOptions.ResetPageNumber || &master == this) master.CurrentPageNumber = FirstPageNumber - 1;
    if (master.ShowProgress) {
        if (!master.progress_) {
            // One progress level for each report of the chain: with three reports the master
            // creates the window with 3 levels, and the two others each move on by one with
            // NextLevel.
            int levels = 0;
            for (TRLCustomReport* r = &master; r && levels < 100000; r = r->nextReport_) ++levels;
            master.progress_ = TfrmRLFeedBack::Create(ActiveLocaleStrings().LS_PrintingInProgressStr, levels);
            master.progress_->Show();
            master.progress_->OnCancel = [&master](TfrmRLFeedBack&, bool&) { master.Cancel(); };
            ownsProgress = true;
        } else {
            master.progress_->NextLevel();
        }
    }
    SetProgressPhase(ActiveLocaleStrings().LS_PreparingReportStr);
    bool printIt = true;
    if (BeforePrint) BeforePrint(*this, printIt);
    if (!printIt) {
        reportState_ = rsAbout;  // a refused run leaves the report as after Clear
        return false;
    }
    if (CompositeOptions.ResetPageNumber || &master == this) master.CurrentPageNumber = FirstPageNumber - 1;
    CloseSurfacesQuietly(*this);
    RealignControls();
    SortBands();
    // Read again for each run, since the values from the constructor may describe another printer
    // or other settings.
    GetSharedPrinterWrapper().LoadMetrics(printerMetrics_);
    BeginDoc();
    DataFirst();
    nextReportState_ = nrStart;
    while (!DataEof() && !master.canceled_) {
        // PrintDetails may move the data itself and then sets RecordMoved. Calling DataNext as
        // well would skip a record without printing it.
        RecordMoved = false;
        PrintDetails();
        if (!RecordMoved) DataNext();
    }
    // These states must be set before EndDoc, so that labels printed in the closing part get the
    // right answers from NextReportFollows and LastReportClosing.
    if (nextReport_) {
        nextReportState_ = nrNext;
    } else {
        reportState_ = rsClosing;
        nextReportState_ = nrEnd;
    }
    // Without records no detail has opened a page, so one is opened here and an empty report still
    // has a page.
    if (PrintEmpty && DetailCount() == 0) OpenSurface();
    EndDoc();
    // Leaves through the handler in Prepare, which turns a cancel into a false result. The check
    // stands before AfterPrint, so that event is not raised for a canceled run.
    if (master.canceled_) Abort();
    if (AfterPrint) AfterPrint(*this);
    // Must come before the next report is prepared: a following report that continues the
    // numbering overwrites this value with its own higher one.
    StoreLastPageMacros();
    if (nextReport_ && !nextReport_->Prepare()) return false;
    WriteReportAttributes();
    reportState_ = rsReady;
    pagesLayout_ = PreparingForPrinter() ? TPagesLayout::ForPrinter : TPagesLayout::ForFile;
    return true;
}

// Stores the last page number for this report and for the earlier ones whose numbering it
// continues. With A of 3 pages and B of 2, A stores LastPageNumber 3; B then stores
// LastPageNumber_1 as 5 and raises LastPageNumber to 5. If B resets the numbering, it stores 2 for
// itself and A keeps 3.
void TRLCustomReport::StoreLastPageMacros() {
    TRLGraphicStorage& pages = MasterReport().Pages();
    const std::string value = IntToStr(PageNumber());
    pages.Macros.SetValues(MacroName(), value);
    for (TRLCustomReport* r = this; !r->CompositeOptions.ResetPageNumber && r->priorReport_; r = r->priorReport_)
        pages.Macros.SetValues(r->priorReport_->MacroName(), value);
}

void TRLCustomReport::WriteReportAttributes() {
    TRLGraphicStorage& pages = Pages();
    pages.SetFirstPageNumber(FirstPageNumber);
    // The storage holds its texts in code page 1252, while the report works in UTF-8;
    // TakeAttributesFromPages converts them back.
    pages.SetTitle(Utf8ToCp1252(title_));
    std::string job = jobTitle_;
    if (job.empty()) {
        const std::string subject =
            ApplicationExeName() + ": " + (Owner() ? Owner()->Name() : std::string()) + "." + Name();
        const std::string format = ActiveLocaleStrings().LS_DefaultJobTitle;
        const std::size_t at = format.find("%s");
        job = at == std::string::npos ? subject : format.substr(0, at) + subject + format.substr(at + 2);
    }
    pages.SetJobTitle(Utf8ToCp1252(job));
    pages.SetOrientation(pageSetup_->Orientation() == poLandscape ? 2 : 1);
    pages.SetPaperWidth(pageSetup_->PaperWidth());
    pages.SetPaperHeight(pageSetup_->PaperHeight());
}

// ---- Expressions --------------------------------------------------------------------------

TRLVariant TRLCustomReport::Parse(TComponent* sender, const std::string& expression) {
    if (!parser_) return TRLVariant();
    struct Invoker {
        TComponent*& slot;
        ~Invoker() { slot = nullptr; }
    } reset{parseInvoker_};
    parseInvoker_ = sender;
    return parser_->Evaluate(expression);
}

void TRLCustomReport::SetExpressionParser(TRLExpressionParser* parser) {
    if (parser_ == parser) return;
    if (parser_) {
        // The old parser's callbacks are emptied, since its ResourceProc captures this report and
        // would go on answering from it.
        parser_->ResourceProc = nullptr;
        parser_->TokenProc = nullptr;
        parser_->FindAgregateProc = nullptr;
        parser_->GetAttributeProc = nullptr;
        parser_->SetAttributeProc = nullptr;
        RemoveFreeNotification(parser_);
    }
    parser_ = parser;
    if (!parser) return;
    FreeNotification(parser);
    parser->ResourceProc = [this](TRLExpressionParser&, const std::string& name, const TRLVariant&,
                                  TRLVariant& result) {
        // Resolves a name as a data field, going outwards from the sender through its parents. The
        // innermost skipper whose data set has the field wins, so a detail's field hides one of
        // the same name in the report. If none has it, the result is left untouched.
        for (TRLControl* c = dynamic_cast<TRLControl*>(parseInvoker_); c; c = c->Parent())
            if (auto* skipper = ControlCast<TRLCustomSkipper>(c))
                if (TRLDataSet* set = skipper->ActiveDataSet(); set && set->FieldValue(name, result)) return;
    };
    parser->TokenProc = [](TRLExpressionParser&, std::string&, TRLParserTokenKind&) {};
    // Finds a component by name among those directly owned by the given owner, ignoring case. A
    // control also answers to its FriendlyName, and the first match in component order is taken.
    parser->FindAgregateProc = [](TRLExpressionParser&, TComponent* owner, const std::string& name,
                                  TComponent*& found) {
        if (!owner) return;
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            TComponent* c = owner->Components(i);
            const auto* control = dynamic_cast<const TRLCustomControl*>(c);
            if (SameText(c->Name(), name) || (control && SameText(control->FriendlyName(), name))) {
                found = c;
                return;
            }
        }
    };
    // Only data sources offer attributes here: the name is looked up as a field of their data set.
    // For other objects the value stays unchanged.
    parser->GetAttributeProc = [](TRLExpressionParser&, TComponent* object, const std::string& name,
                                  TRLVariant& value) {
        if (auto* source = dynamic_cast<TDataSource*>(object)) {
            if (TRLDataSet* set = source->DataSet()) set->FieldValue(name, value);
        }
    };
    parser->SetAttributeProc = [](TRLExpressionParser&, TComponent* object, const std::string& name,
                                  const TRLVariant& value, bool& handled) {
        if (auto* control = dynamic_cast<TRLCustomControl*>(object)) handled = control->SetPublished(name, value);
    };
}

// ---- Printing, preview, saving and loading ------------------------------------------------

bool TRLCustomReport::ShowPrintDialog() {
    const std::unique_ptr<TRLPrintDialog> dialog = TRLPrintDialog::Create(this);
    dialog->HelpContext = PreviewOptions.HelpContext;
    if (PreviewOptions.HelpContext != 0) dialog->Options.Include(rpoHelp);
    // The page count is known only when the pages are ready; otherwise the dialog gets no upper
    // limit from here.
    if (reportState_ == rsReady) dialog->SetMaxPage(Pages().PageCount());
    dialog->Orientation = pageSetup_->Orientation();
    dialog->Copies = GetSharedPrinterWrapper().Copies();
    if (!dialog->Execute()) return false;
    // The range is taken over only after the dialog is confirmed, and PrintSelf reads it from
    // DialogParams.
    DialogParams.FromPage = dialog->FromPage;
    DialogParams.ToPage = dialog->ToPage;
    return true;
}

void TRLCustomReport::PrintSelf() {
    TRLPrinterWrapper& printer = GetSharedPrinterWrapper();
    printer.SetPaperSize(pageSetup_->PaperWidth(), pageSetup_->PaperHeight(),
                         pageSetup_->Orientation() == poLandscape, pageSetup_->ForceEmulation, false);
    if (DefaultFilter) SetSelectedFilter(DefaultFilter);
    // The page range and the odd/even choice start afresh, so nothing carries over from an earlier
    // print.
    DialogParams = TRLPrintDialogParams{};
    printer.OddEven = odAllPages;
    if (printer.Copies() <= 0) printer.SetCopies(1);
    if (PrintDialog && !ShowPrintDialog()) {
        canceled_ = true;
        Abort();
    }
    // Pages laid out for a file do not leave room for the printer's
    // unprintable margins: lay them out again.
    if (NeedsNewLayout(true)) Clear();
    if (reportState_ == rsAbout) {
        // the master's flag lays out every report of the chain for the printer
        struct ForPrinter {
            bool& flag;
            ~ForPrinter() { flag = false; }
        } guard{MasterReport().forPrinter_};
        guard.flag = true;
        if (!Prepare()) return;
    }
    // The range is cut to the pages that exist: from 0 to 99 in a report of 7 pages prints 1 to 7.
    // This must wait until the pages are prepared, as the count is not known earlier.
    const int from = std::max(1, DialogParams.FromPage);
    const int to = std::min(DialogParams.ToPage, Pages().PageCount());
    TRLCustomFilter* filter = SelectedFilter();
    if (!filter) filter = &SharedSpoolFilter();
    filter->ShowProgress = ShowProgress;
    // The filter expects 1 for odd pages, 2 for even pages and 0 for both.
    const int odd = printer.OddEven == odOddPagesOnly ? 1 : printer.OddEven == odEvenPagesOnly ? 2 : 0;
    filter->FilterPages(Pages(), from, to, DialogParams.Selection, odd);
}

TRLPreviewRequest TRLCustomReport::PreviewRequest(bool modal) const {
    TRLPreviewRequest request;
    request.IgnoreDefaults = PreviewOptions.Defaults == pdIgnoreDefaults;
    request.ShowModal = modal;
    request.Caption = PreviewOptions.Caption;
    request.Position = PreviewOptions.Position;
    request.HelpContext = PreviewOptions.HelpContext;
    request.HelpFile = PreviewOptions.HelpFile;
    return request;
}

// Shows the pages in dest if it is a pages view, otherwise, also for a null dest, in a preview
// window. Pages that are ready are shown again without a new run, except while designing or with
// ForcePrepare. The view receives a pointer to the report's storage, not a copy.
bool TRLCustomReport::Preview(TComponent* dest) {
    if (Designing || ForcePrepare) Clear();
    if (DefaultFilter) SetSelectedFilter(DefaultFilter);
    if (reportState_ == rsAbout && !Prepare()) return false;
    if (auto* preview = dynamic_cast<IRLPagesView*>(dest)) {
        preview->SetPages(&Pages());
        return true;
    }
    // ShowModal counts only when the report is set to ignore the preview defaults.
    PreviewPages(Pages(), PreviewRequest(PreviewOptions.Defaults == pdIgnoreDefaults && PreviewOptions.ShowModal));
    return true;
}

bool TRLCustomReport::PreviewModal() {
    if (Designing || ForcePrepare) Clear();
    if (DefaultFilter) SetSelectedFilter(DefaultFilter);
    if (reportState_ == rsAbout && !Prepare()) return false;
    PreviewPages(Pages(), PreviewRequest(true));
    return true;
}

// Prepares the report if needed. A refused or canceled run ends in Abort, so the caller does not
// take an unwritten stream for a saved one.
void TRLCustomReport::SaveToStream(TStream& stream) {
    if (reportState_ == rsAbout && !Prepare()) Abort();
    Pages().SaveToStream(stream);
}

void TRLCustomReport::SaveToFile(const std::string& fileName) {
    // The file name selects the filter. Without one, the storage writes its own format, and the
    // pages are then kept in the layout they already have.
    TRLCustomSaveFilter* filter = SaveFilterByFileName(fileName);
    // A file written by a filter does not depend on the printer: pages laid
    // out for printing are laid out again.
    if (filter && NeedsNewLayout(false)) Clear();
    if (reportState_ == rsAbout && !Prepare()) Abort();
    if (filter) {
        filter->FileName = fileName;
        // The largest int as the last page leaves the range open at the end, so the whole report
        // is written.
        if (!filter->FilterPages(Pages(), 1, 2147483647, "", 0)) Abort();
        return;
    }
    Pages().SaveToFile(fileName);
}

// The reverse of WriteReportAttributes: sets the report up to match the loaded pages. The title
// goes before the job title, because SetJobTitle compares the two.
void TRLCustomReport::TakeAttributesFromPages() {
    FirstPageNumber = Pages().FirstPageNumber();
    title_ = Cp1252ToUtf8(Pages().Title());
    SetJobTitle(Cp1252ToUtf8(Pages().JobTitle()));
    const double w = Pages().PaperWidth(), h = Pages().PaperHeight();
    pageSetup_->SetPaperSize(FindPaperSize(w, h));
    pageSetup_->SetOrientation(Pages().Orientation() == 2 ? poLandscape : poPortrait);
    // The stored measures are set last, so they stand over whatever the paper size and orientation
    // setters put there.
    pageSetup_->SetPaperWidth(w);
    pageSetup_->SetPaperHeight(h);
    // Marks the pages as finished, so they are shown or printed as loaded instead of being
    // prepared anew.
    reportState_ = rsReady;
}

void TRLCustomReport::LoadFromStream(TStream& stream) {
    // Clearing first also leaves the state at rsAbout if loading throws, so a half-read storage is
    // not taken for a ready report.
    Clear();
    Pages().LoadFromStream(stream);
    TakeAttributesFromPages();
}

void TRLCustomReport::LoadFromFile(const std::string& fileName) {
    Clear();
    Pages().LoadFromFile(fileName);
    TakeAttributesFromPages();
}

}  // namespace vrel
