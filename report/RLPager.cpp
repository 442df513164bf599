// Pagers: the flow of bands of a report, sub-detail or group turned into
// pages, with headers, footers, the rows kept free for footers, page breaks
// on behalf of bands and the completion of the last page.
#include <algorithm>

#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLReport.h"

namespace vrel {

namespace {

// The message goes through code page 1252 and back, which limits it to characters that code page
// can represent.
std::string MissingParentText(const TRLCustomControl& control, const char* suffix) {
    return Cp1252ToUtf8(Utf8ToCp1252(ActiveLocaleStrings().LS_NotFoundStr + ": " + control.Name() + suffix));
}

// Restores a pager's page-break caller on every way out.
class TCallerGuard {
public:
    // The slot is held by reference and its old value is saved before the body overwrites it.
    // Nested page breaks therefore put back the caller of the outer break, also when an exception
    // unwinds the stack.
    TCallerGuard(TRLCustomBandSet*& slot, TRLCustomBandSet* caller) : slot_(slot), saved_(slot) { slot_ = caller; }
    ~TCallerGuard() { slot_ = saved_; }
    TCallerGuard(const TCallerGuard&) = delete;
    TCallerGuard& operator=(const TCallerGuard&) = delete;

private:
    TRLCustomBandSet*& slot_;
    TRLCustomBandSet* saved_;
};

// Invisible sites take no room. With alignedOnly, sites that are not bands are left out too:
// visible bands of 20 and 30 with just the second aligned to the bottom give 30 instead of 50.
int VisibleHeights(const std::vector<TRLSite*>& bands, bool alignedOnly) {
    int sum = 0;
    for (const TRLSite* site : bands) {
        if (!site->Visible) continue;
        const auto* band = ControlCast<TRLCustomBand>(site);
        if (alignedOnly && !(band && band->AlignToBottom)) continue;
        sum += site->Height();
    }
    return sum;
}

}  // namespace

TRLCustomPager* ParentPagerOf(const TRLControl& control) { return FindParentOf<TRLCustomPager>(control); }
TRLCustomReport* ParentReportOf(const TRLControl& control) { return FindParentOf<TRLCustomReport>(control); }
TRLCustomSkipper* ParentSkipperOf(const TRLControl& control) { return FindParentOf<TRLCustomSkipper>(control); }

// Use this where a pager is mandatory: it throws ERLControlError, whereas ParentPagerOf hands back
// null for the caller to test.
TRLCustomPager& RequestParentPager(const TRLCustomControl& control) {
    TRLCustomPager* pager = ParentPagerOf(control);
    if (!pager) throw ERLControlError(MissingParentText(control, ".ParentPager"));
    return *pager;
}

TRLCustomReport& RequestParentReport(const TRLCustomControl& control) {
    TRLCustomReport* report = ParentReportOf(control);
    if (!report) throw ERLControlError(MissingParentText(control, ".ParentReport"));
    return *report;
}

TRLCustomSkipper& RequestParentSkipper(const TRLCustomControl& control) {
    TRLCustomSkipper* skipper = ParentSkipperOf(control);
    if (!skipper) throw ERLControlError(MissingParentText(control, ".ParentSkipper"));
    return *skipper;
}

TRLCustomPager::TRLCustomPager(TComponent* owner) : TRLCustomBandSet(owner), IRLReportContext(this) {
    AddControlKind(ckPager);
    AutoSizeDir = TRLAutoSizeDirSet{asHeightDir};
    SetAlign(faTop);
}

TRLCustomPager* TRLCustomPager::ParentPager() const { return ParentPagerOf(*this); }
TRLCustomReport* TRLCustomPager::ParentReport() const { return ParentReportOf(*this); }
TRLCustomSkipper* TRLCustomPager::ParentSkipper() const { return ParentSkipperOf(*this); }

// A report answers with itself, so page height and the unlimited-height test also work when the
// pager is the report. The result can be null for a pager outside any report.
TRLCustomReport* TRLCustomPager::OwningReport() const {
    if (auto* self = ControlCast<TRLCustomReport>(this)) return const_cast<TRLCustomReport*>(self);
    return ParentReport();
}

// Direct children count here; bands inside a nested pager belong to that pager's own set.
TRLAllowedBands TRLCustomPager::AllowedBands() const {
    TRLAllowedBands result;
    for (TRLControl* child : Children())
        if (auto* band = ControlCast<TRLCustomBand>(child)) result.Include(band->BandType());
    return result;
}

// Reading the request also clears it, so a second call returns false until the flag is set again.
// Call it once per decision and keep the result.
bool TRLCustomPager::NewPageNeeded() {
    const bool result = newPageNeeded_;
    newPageNeeded_ = false;
    return result;
}

// ---- Report services for the controls ------------------------------------------------

bool TRLCustomPager::IsPreparing() const {
    const TRLCustomReport* report = ParentReport();
    return report && report->IsPreparing();
}

TRLPrintQuality TRLCustomPager::PrintQuality() const {
    const TRLCustomReport* report = ParentReport();
    return report ? report->PrintQuality() : pqFullFeature;
}

// Without a report, text and printIt stay as the caller passed them.
void TRLCustomPager::FilterText(std::string& text, bool& printIt) {
    if (TRLCustomReport* report = ParentReport()) report->FilterText(text, printIt);
}

// Filler bands printed by PrintCompletion count as blank whatever the data says. Otherwise the
// nearest skipper, starting with this pager itself, decides alone; skippers further out are not
// asked.
bool TRLCustomPager::IsBlankRecord() const {
    if (PagerStatus.Contains(psCompleting)) return true;
    for (const TRLCustomPager* p = this; p; p = p->ParentPager())
        if (const auto* skipper = ControlCast<TRLCustomSkipper>(p))
            return skipper->RecordAction() == raBlankAndRetain;
    return false;
}

// ---- Sorting and counters ----------------------------------------------------------

void TRLCustomPager::SortBands() {
    // Emptying the lists first makes the sort repeatable; a second run would otherwise enter every
    // site twice.
    for (auto& list : sorted_) list.clear();
    for (TRLControl* child : ChildrenInCreationOrder()) {
        TRLSite* site = nullptr;
        TRLBandType type = btDetail;
        if (auto* band = ControlCast<TRLCustomBand>(child)) {
            site = band;
            type = band->BandType();
        } else if (auto* sub = ControlCast<TRLCustomSubDetail>(child)) {
            site = sub;
            // A sub-detail is filed under the band type it is positioned as, so it prints in turn
            // with the bands of that type.
            type = sub->Positioning();
        }
        if (site) {
            auto& list = sorted_[static_cast<std::size_t>(type)];
            // Inserting before the first site with a larger Top keeps sites of equal Top in
            // creation order. With Tops 0, 40 and 80 in the list, a new site at 40 lands between
            // 40 and 80.
            auto at = std::find_if(list.begin(), list.end(), [&](TRLSite* s) { return s->Top() > site->Top(); });
            list.insert(at, site);
        }
        if (auto* pager = ControlCast<TRLCustomPager>(child)) pager->SortBands();
    }
}

// The row starts below the top inset. freshRow_ takes the same value for now and is moved past the
// headers once they are printed.
void TRLCustomPager::ResetPageCounters() {
    dataBandPrinted_ = 0;
    detailsInSurface_ = 0;
    newPageNeeded_ = false;
    row_ = ClientInsets().Top;
    freshRow_ = row_;
    titleRows_ = 0;
}

// A page is fresh while nothing but headers has been written. The ancestors must be fresh as well,
// since a nested pager can be empty on a page its parent has already partly filled.
bool TRLCustomPager::PageIsFresh() const {
    if (detailsInSurface_ > 0 || row_ != freshRow_) return false;
    const TRLCustomPager* parent = ParentPager();
    return !parent || parent->PageIsFresh();
}

void TRLCustomPager::Initialize() {
    TRLCustomBandSet::Initialize();
    // Unlike the counters reset with each page, detailCount_ is cleared only here and so runs on
    // across page breaks.
    detailCount_ = 0;
    ResetPageCounters();
}

void TRLCustomPager::ComputeDetail(TRLCustomControl* caller) {
    TRLCustomBandSet::ComputeDetail(caller);
    ++detailCount_;
}

// ---- The page cycle -------------------------------------------------------------------

void TRLCustomPager::SurfaceOpening() {
    TRLCustomBandSet::SurfaceOpening();
    // The bounds are kept here and put back in SurfaceClosed, so changes made while the page is
    // written do not carry over to the next one.
    savedBounds_ = BoundsRect();
    // PrintCompletion compares this number to notice that a band has moved on to another page.
    ++pageSerial_;
    ResetPageCounters();
    // Titles keep their flag because they print once per document; it is cleared in
    // InternalBeginDoc. The other types print again on the new page.
    for (int t = 0; t < RLBandTypeCount; ++t)
        if (t != btTitle) printed_[static_cast<std::size_t>(t)] = false;
}

void TRLCustomPager::SurfaceBeginDraw() {
    TRLCustomBandSet::SurfaceBeginDraw();
    PrintHeaders();
    // Taken after the headers, so a page holding nothing but headers still passes as fresh.
    freshRow_ = row_;
}

// Summaries are left out on an ordinary page end; InternalEndDoc is the one that asks for them.
void TRLCustomPager::SurfaceEndDraw() { PrintFooters(false); }

void TRLCustomPager::SurfaceClosing() {
    // The bottom inset must be added before the row becomes the height: a last row of 300 and an
    // inset of 10 make an auto-truncated pager 310 high.
    row_ += ClientInsets().Bottom;
    if (AutoTrunc()) printSize_.Y = row_;
}

void TRLCustomPager::SurfaceClosed() {
    TRLCustomBandSet::SurfaceClosed();
    // The parent continues below this pager. This relies on SurfaceClosing having already set the
    // final height in printSize_.
    if (TRLCustomPager* parent = ParentPager()) parent->row_ += printSize_.Y;
    SetBoundsRect(savedBounds_);
}

int TRLCustomPager::PageHeight() const {
    const TRLCustomReport* report = OwningReport();
    return report ? report->PrintSize().Y : printSize_.Y;
}

// Sums the room kept free below the content along the chain of pagers: bottom insets and visible
// footers. Column footers are added for ancestors only, never for this pager, because
// GetRelativeColumnFooterRowNoSummary subtracts its own separately.
int TRLCustomPager::ParentChainFooterAllowance(bool includeSelf, bool includeColumnFooters) const {
    int sum = 0;
    for (const TRLCustomPager* p = includeSelf ? this : ParentPager(); p; p = p->ParentPager()) {
        sum += p->ClientInsets().Bottom + VisibleHeights(p->SortedBands(btFooter), false);
        if (includeColumnFooters && p != this) sum += VisibleHeights(p->SortedBands(btColumnFooter), false);
    }
    return sum;
}

void TRLCustomPager::ComputePrintPosition() {
    TRLCustomPager* parent = ParentPager();
    if (!parent) {
        printPosition_ = TPoint{0, 0};
        printSize_ = TPoint{Width(), Height()};
        return;
    }
    // A nested pager starts at the row its parent has reached, so the parent's row must be up to
    // date before this runs.
    printPosition_ = TPoint{Left(), parent->row_};
    int height = Height();
    // An auto-truncated pager may use what is left of the page. With a page of 1000, a start at
    // 200 and 50 kept for the parent chain's footers and insets, the height is 750; SurfaceClosing
    // later cuts it to the rows used.
    if (AutoTrunc()) {
        const int absoluteY = parent->AbsolutePrintPosition().Y + printPosition_.Y;
        height = PageHeight() - absoluteY - parent->ParentChainFooterAllowance(true, false);
    }
    printSize_ = TPoint{Width(), height};
}

// ---- Rows ----------------------------------------------------------------------------------

int TRLCustomPager::GetRelativeFooterRow(bool) {
    // Converts the page's limit into this pager's own coordinates. On a page of 1000, starting at
    // 200 with 100 kept free by the chain, the footers begin at row 700.
    return PageHeight() - AbsolutePrintPosition().Y - ParentChainFooterAllowance(true, true);
}

int TRLCustomPager::GetRelativeSummaryRow(bool considerAligned) {
    // Only summaries aligned to the bottom reserve room here; the others simply follow the last
    // row.
    return GetRelativeFooterRow(considerAligned) - VisibleHeights(SortedBands(btSummary), true);
}

int TRLCustomPager::GetRelativeColumnFooterRowNoSummary(bool considerAligned) {
    return GetRelativeFooterRow(considerAligned) - VisibleHeights(SortedBands(btColumnFooter), false);
}

bool TRLCustomPager::GoFooterRow() {
    // An auto-truncated pager ends where its content ends, so its footers follow directly instead
    // of being pushed to the bottom.
    if (AutoTrunc()) return false;
    const int row = GetRelativeFooterRow();
    // The row moves down only. False tells the caller that the content is already at or past the
    // footer row.
    if (row_ >= row) return false;
    row_ = row;
    return true;
}

bool TRLCustomPager::GoSummaryRow() {
    // Unlike GoFooterRow, this moves the row even when AutoTrunc is on.
    const int row = GetRelativeSummaryRow();
    if (row_ >= row) return false;
    row_ = row;
    return true;
}

bool TRLCustomPager::GoColumnFooterRow() {
    const int row = GetRelativeColumnFooterRowNoSummary();
    if (row_ >= row) return false;
    row_ = row;
    return true;
}

// ---- Documents and pages ---------------------------------------------------------------

void TRLCustomPager::InternalBeginDoc() {
    // Clears the title flag and the title position, which survive page changes, so a second run of
    // the document prints its titles again.
    printed_.fill(false);
    titlesDone_ = 0;
    Initialize();
}

void TRLCustomPager::BeginDoc() {
    InternalBeginDoc();
    ComputePrintPosition();
}

void TRLCustomPager::InternalEndDoc() {
    // The order matters: completion fills the free rows first, then summaries and footers go below
    // them, and the page is closed last. Footers printed here are marked in printed_, which stops
    // them from printing a second time when the page ends.
    PrintCompletion();
    PrintFooters(true);
    CloseSurface();
}

void TRLCustomPager::EndDoc() { InternalEndDoc(); }

void TRLCustomPager::InternalNewPage(TRLCustomBandSet* caller, bool keep) {
    // While the new page prints its headers, PrintBands uses this caller to recognise the band
    // whose printing is still suspended further up the stack.
    TCallerGuard guard(newPageCaller_, caller);
    // With unlimited height there is no page to break, so the call does nothing.
    if (const TRLCustomReport* report = OwningReport(); report && report->UnlimitedHeight()) return;
    TRLCustomPager* parent = ParentPager();
    // A pager of integral height whose parent has printed more data bands moves to the next page
    // whole: its surface stays open and just its position is recomputed.
    if (IntegralHeight() && parent && parent->DataBandPrinted() > DataBandPrinted()) keep = true;
    // The break runs from the inside out and back. This pager closes before its parent, since
    // closing adds its height to the parent's row, and it reopens or is repositioned after the
    // parent has its new page.
    if (!keep) CloseSurface();
    if (parent) parent->InternalNewPage(caller, false);
    if (keep) ComputePrintPosition();
    else OpenSurface();
}

bool TRLCustomPager::CanBreakPage() const {
    // Without a data band on the page, a break would leave a page with no data behind.
    if (dataBandPrinted_ <= 0) return false;
    // With ForceMinBands on and MinBands at 3, two details are too few and the page may not break
    // yet; the third one allows it.
    return !(ForceMinBands && MinBands > 0) || detailsInSurface_ >= MinBands;
}

// ---- Printing bands -----------------------------------------------------------------------

void TRLCustomPager::PrintSite(TRLSite& site) {
    if (!site.DecideCouldPrint()) return;
    site.AdjustBounds();
    site.Print();
    site.DoAfterPrint();
}

void TRLCustomPager::PrintBand(TRLCustomBand& band) {
    // Printing may resize the band and its children, so their bounds are saved here and popped in
    // reverse order, on the exception path too. A missing pop would leave the next record with
    // this one's sizes.
    band.PushBoundsRect();
    PushChildrenBounds(band);
    try {
        if (band.DecideCouldPrint()) {
            // The fit check may start a new page before anything of the band is drawn. An
            // optimistic band skips it.
            if (!band.Options.Contains(boOptimisticPageBreak)) band.CheckFitBeforePrint();
            band.AdjustBounds();
            band.Print();
            band.DoAfterPrint();
        }
    } catch (...) {
        PopChildrenBounds(band);
        band.PopBoundsRect();
        throw;
    }
    PopChildrenBounds(band);
    band.PopBoundsRect();
}

TRLPrintBandResults TRLCustomPager::PrintBands(TRLBandType type) {
    // The loop works on a copy, so a SortBands run while a band prints cannot invalidate it.
    const std::vector<TRLSite*> list = sorted_[static_cast<std::size_t>(type)];
    if (list.empty()) return brNoBands;
    // Titles resume where the previous page stopped. If the second of three titles causes a break,
    // the new page starts at index 1, meets that caller and returns, and the suspended call then
    // prints it. The minimum guards against a list that has become shorter.
    std::size_t i = type == btTitle ? std::min(titlesDone_, list.size()) : 0;
    while (i < list.size()) {
        TRLSite* entry = list[i];
        // The caller's own printing is still in progress further up, so printing it here would
        // duplicate it. The type is not marked as printed on this exit; the suspended call does
        // that when it finishes.
        if (entry == newPageCaller_) return brStackExit;
        auto* band = ControlCast<TRLCustomBand>(entry);
        if (!band) {
            PrintSite(*entry);
            ++i;
            continue;
        }
        const int group = band->GroupIndex();
        // Neighbouring bands with the same nonzero group index form one run, up to but not
        // including end. Indexes 1, 1, 2 give a first run of two bands; a site that is not a band
        // ends the run.
        std::size_t end = i + 1;
        if (group != 0)
            while (end < list.size()) {
                auto* next = ControlCast<TRLCustomBand>(list[end]);
                if (!next || next->GroupIndex() != group) break;
                ++end;
            }
        // The first band's copy count holds for the whole run, and the run is repeated as a unit:
        // bands A and B with two copies print as A B A B.
        const int copies = band->CarbonCopies();
        for (int copy = 0; copy < copies; ++copy)
            for (std::size_t j = i; j < end; ++j) {
                auto* member = static_cast<TRLCustomBand*>(list[j]);
                // The test above sees just the first band of a run; the caller may also be a later
                // member.
                if (member == newPageCaller_) return brStackExit;
                member->CarbonIndex = copy;
                PrintBand(*member);
            }
        i = end;
        if (type == btTitle) titlesDone_ = end;
    }
    printed_[static_cast<std::size_t>(type)] = true;
    return brPrinted;
}

void TRLCustomPager::PrintDetails() {
    // Measuring must come before the details, whose page limit depends on the footer heights.
    if (FooterMeasuring == fmBeforeDetail) MeasureFooters();
    PrintPagers<TRLCustomGroup>();
    PrintBands(btDetail);
}

void TRLCustomPager::PrintHeaders() {
    if (!Enabled) return;
    for (TRLBandType type : {btHeader, btTitle, btColumnHeader}) {
        if (printed_[static_cast<std::size_t>(type)]) continue;
        // A stack exit ends the whole header pass, including the footer measuring, because the
        // suspended call carries on from there.
        if (PrintBands(type) == brStackExit) return;
    }
    if (FooterMeasuring == fmAfterHeader) MeasureFooters();
}

void TRLCustomPager::PrintFooters(bool summarize) {
    if (!Enabled) return;
    for (TRLBandType type : {btColumnFooter, btSummary, btFooter}) {
        if (type == btSummary && !summarize) continue;
        // Skips what this page already has, which matters when the page end comes after
        // InternalEndDoc has printed the footers.
        if (printed_[static_cast<std::size_t>(type)]) continue;
        if (PrintBands(type) == brStackExit) return;
    }
}

void TRLCustomPager::PrintCompletion() {
    // Completion fills the page being written; without an open page there is
    // nothing to complete.
    if (!Surface().Opened()) return;
    // Sets psCompleting for exactly this call and clears it on each exit, exceptions included.
    // IsBlankRecord reads it, so the filler bands are treated as blank records.
    struct Completing {
        TRLPagerStatus& s;
        explicit Completing(TRLPagerStatus& status) : s(status) { s.Include(psCompleting); }
        ~Completing() { s.Exclude(psCompleting); }
    } completing(PagerStatus);
    TRLCustomBand* band = nullptr;
    // The first suitable detail band, from the top down, does all the filling.
    for (TRLSite* site : sorted_[btDetail]) {
        auto* candidate = ControlCast<TRLCustomBand>(site);
        if (candidate && candidate->Completion != ctNone && candidate->IsComputable()) {
            band = candidate;
            break;
        }
    }
    if (!band) return;
    const int serial = pageSerial_;
    for (;;) {
        bool more = false;
        switch (band->Completion) {
            case ctFullPage:
                // The height of the last print predicts the next one. With a height of 20 and a
                // limit of 700, a band at row 660 is printed, but one at 680 is not, as it would
                // end exactly on the limit. A MaxBands of zero or less means no maximum.
                more = band->LastPrintHeight() + row_ < GetRelativeColumnFooterRowNoSummary() &&
                       (MaxBands <= 0 || detailsInSurface_ < MaxBands);
                break;
            case ctMaxBands: more = detailsInSurface_ < MaxBands; break;
            case ctMinBands: more = detailsInSurface_ < MinBands; break;
            case ctNone: break;
        }
        if (!more) break;
        const int row = row_, details = detailsInSurface_;
        PrintBand(*band);
        // Only this page is completed; a band that takes no room (or does not
        // print) would never end the filling.
        if (pageSerial_ != serial) break;
        // Filling a page needs the row to advance. The band-count modes may go on with a band of
        // no height, provided the detail count still rises.
        if (row_ == row && (band->Completion == ctFullPage || detailsInSurface_ == details)) break;
    }
}

void TRLCustomPager::MeasureFooters() {
    // The ancestors are measured as well, because their footers also reduce the room that
    // ParentChainFooterAllowance leaves to this pager.
    for (TRLSite* site : sorted_[btFooter]) site->MeasureHeight();
    if (TRLCustomPager* parent = ParentPager()) parent->MeasureFooters();
}

}  // namespace vrel
