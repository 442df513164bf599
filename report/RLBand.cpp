// Bands: where a band goes on the page, when it starts a new page, and how a
// band that does not fit is cut at rows that split no line of text.
#include <algorithm>

#include "report/RLReport.h"
#include "report/RLUtils.h"

namespace vrel {

std::string BandTypeName(TRLBandType type) {
    // Indexed by the enum value, so the names must stay in the order of TRLBandType.
    static const char* const kNames[] = {"Header", "Title", "ColumnHeader", "Detail", "ColumnFooter", "Summary",
                                         "Footer"};
    return kNames[static_cast<int>(type)];
}

TRLCustomBand::TRLCustomBand(TComponent* owner) : TRLCustomBandSet(owner) {
    AddControlKind(ckBand);
    integralHeight_ = true;
    AutoSizeDir = TRLAutoSizeDirSet{asHeightDir};
    SetAutoExpand(true);
    SetBounds(0, 0, 185, 16);
    SetAlign(faTop);
}

void TRLCustomBand::SetBandType(TRLBandType value) {
    if (value == bandType_) return;
    bandType_ = value;
    Realign();
}

// Bands under one parent with the same non-zero group index share one count. The field of the
// others is written directly, since calling their setters would come back here without end. Values
// below 1 become 1.
void TRLCustomBand::SetCarbonCopies(int value) {
    carbonCopies_ = std::max(1, value);
    if (groupIndex_ == 0 || !Parent()) return;
    for (TRLControl* child : Parent()->Children())
        if (auto* band = ControlCast<TRLCustomBand>(child); band && band != this && band->groupIndex_ == groupIndex_)
            band->carbonCopies_ = carbonCopies_;
}

// A band joining a group takes over the copy count of the first other member found, so the group's
// count wins over its own. Index 0, which negative values also become, means no group.
void TRLCustomBand::SetGroupIndex(int value) {
    groupIndex_ = std::max(0, value);
    if (groupIndex_ == 0 || !Parent()) return;
    for (TRLControl* child : Parent()->Children())
        if (auto* band = ControlCast<TRLCustomBand>(child); band && band != this && band->groupIndex_ == groupIndex_) {
            carbonCopies_ = band->carbonCopies_;
            return;
        }
}

TRLCustomPager* TRLCustomBand::ParentPager() const { return ParentPagerOf(*this); }

bool TRLCustomBand::Completing() const {
    const TRLCustomPager* pager = ParentPager();
    return pager && pager->PagerStatus.Contains(psCompleting);
}

// The handler may override the property for this one question. It runs on each call, and a printed
// detail band asks both in PrintSelf and in SurfaceClosed, so a handler should give the same
// answer twice.
bool TRLCustomBand::IsComputable() {
    bool computable = Computable;
    if (OnCompute) OnCompute(*this, computable);
    return computable;
}

bool TRLCustomBand::IsBallast() const {
    const TRLCustomPager* pager = ParentPager();
    return pager && pager->IsBlankRecord();
}

void TRLCustomBand::PrintSelf() {
    TRLCustomPager& pager = RequestParentPager(*this);
    RequestParentReport(*this);
    // The colour is decided by the flag as it was before the toggle. Starting from false, the
    // first band prints plain and the second in GreenBarColor, then plain again.
    const bool swap = GreenBarPrint && GreenBarFlag;
    if (GreenBarPrint) GreenBarFlag = !GreenBarFlag;
    const TColor savedColor = Color();
    const bool savedTransparent = Transparent();
    const bool savedParentColor = ParentColor();
    if (swap) SetColor(GreenBarColor);
    try {
        // Checked in this order, the compute handler is asked only for detail bands.
        const bool counted = bandType_ == btDetail && IsComputable() && !IsBallast();
        // The band's own contents are computed before it prints, the pager's totals after it.
        if (counted) TRLSite::ComputeDetail(this);
        TRLSite::PrintSelf();
        if (counted) pager.ComputeDetail(this);
        // A summary counts as printed data although it is not computed. The count goes up through
        // the enclosing pagers, because breaks before a band depend on whether data was printed.
        if (counted || bandType_ == btSummary)
            for (TRLCustomPager* p = &pager; p; p = p->ParentPager()) p->IncDataBandPrinted();
    } catch (...) {
        if (swap) {
            SetColor(savedColor);
            SetParentColor(savedParentColor);
            SetTransparent(savedTransparent);
        }
        throw;
    }
    if (swap) {
        // The two flags are put back after the colour, so any change SetColor makes to them does
        // not last.
        SetColor(savedColor);
        SetParentColor(savedParentColor);
        SetTransparent(savedTransparent);
    }
}

// Takes the row from the pager's running position rather than from Top(). It is a snapshot:
// whatever moves the pager's row afterwards has to be followed by another call.
void TRLCustomBand::ComputePrintPosition() {
    const TRLCustomPager* pager = ParentPager();
    printPosition_ = TPoint{Left(), pager ? pager->RelativePagerRow() : Top()};
    printSize_ = TPoint{Width(), Height()};
}

void TRLCustomBand::SkipToNextPage() {
    TRLCustomPager& pager = RequestParentPager(*this);
    // A nested pager that has printed no data on this page moves to the next
    // page as a whole; the report itself always breaks.
    pager.InternalNewPage(this, pager.ParentPager() && !pager.CanBreakPage());
    ComputePrintPosition();
}

// A summary may run down to the footer row, other bands stop at the column footer. With the limit
// at 900 and the pager at row 850, freeHeight is 50: a height of 50 fits, 51 does not. freeHeight
// turns negative once the row is past the limit.
bool TRLCustomBand::HeightFits(int height, int& freeHeight) {
    TRLCustomPager& pager = RequestParentPager(*this);
    const int limit =
        bandType_ == btSummary ? pager.GetRelativeFooterRow() : pager.GetRelativeColumnFooterRowNoSummary();
    freeHeight = limit - pager.RelativePagerRow();
    return freeHeight >= height;
}

void TRLCustomBand::AdvanceRow(int, int height) {
    TRLCustomPager& pager = RequestParentPager(*this);
    pager.SetRelativePagerRow(pager.RelativePagerRow() + height);
    // CutHere needs to know how much of the page the titles took.
    if (bandType_ == btTitle) pager.AddTitleRows(height);
    TRLCustomReport& report = RequestParentReport(*this);
    if (report.UnlimitedHeight()) {
        const int row = pager.AbsolutePrintPosition().Y + pager.RelativePagerRow();
        // Pixels to millimetres: at 96 pixels per inch, row 960 would be 254 mm. The paper only
        // grows, so a shorter pager printed later does not shrink it.
        const double mm = row * 25.4 / ScreenPPI;
        if (mm > report.PageSetup().PaperHeight()) report.PageSetup().SetPaperHeight(mm);
    }
}

void TRLCustomBand::NewPageOnBehalf() {
    TRLCustomPager& pager = RequestParentPager(*this);
    pager.InternalNewPage(this, !pager.CanBreakPage());
}

void TRLCustomBand::CheckFitBeforePrint() {
    TRLCustomReport& report = RequestParentReport(*this);
    // Footers are left out, as DrawOntoParentSurface puts them at rows of their own and does not
    // cut them.
    if (report.UnlimitedHeight() || bandType_ == btColumnFooter || bandType_ == btFooter) return;
    int freeHeight = 0;
    if (HeightFits(Height(), freeHeight)) return;
    // A band that does not fit an empty page either is cut on this page
    // instead of leaving it with nothing but its headers.
    if ((IntegralHeight() || freeHeight < MinimumHeight()) &&
        !CutHere(RequestParentPager(*this).PageIsFresh(), Height(), freeHeight))
        SkipToNextPage();
}

// Tells whether moving on would gain nothing. With 300 rows free and 100 used by titles, a band of
// 350 fits a page without titles and should move, while one of 450 would not fit there either and
// is cut here.
bool TRLCustomBand::CutHere(bool fresh, int height, int freeHeight) const {
    if (!fresh) return false;
    const int titles = RequestParentPager(*this).TitleRowsOnPage();
    return titles <= 0 || height > freeHeight + titles;
}

// Settles forced page breaks first, then the row, then copies the band's finished surface to the
// page in one or more slices. After a break or a jump to another row the print position is
// computed again, since the slices are placed by it.
void TRLCustomBand::DrawOntoParentSurface() {
    TRLCustomPager& pager = RequestParentPager(*this);
    TRLCustomReport& report = RequestParentReport(*this);
    const bool dataBand = (bandType_ == btDetail || bandType_ == btSummary) && !IsBallast();
    const bool requested = dataBand && report.NewPageNeeded();
    // The first data band does not break, or the report would begin with an empty page.
    const bool before = PageBreaking == pbBeforePrint && report.DataBandPrinted() > 0;
    // With MaxBands 10 and ten details already on the surface, 10 < 11 breaks before the eleventh.
    // Zero means no limit, and bands printed while the pager is completing do not break.
    const bool maxBands =
        bandType_ == btDetail && pager.MaxBands > 0 && pager.MaxBands < pager.DetailsInSurface() + 1 && !Completing();
    if (requested || before || maxBands) NewPageOnBehalf();

    if (AlignToBottom || bandType_ == btFooter) {
        switch (bandType_) {
            case btColumnFooter: pager.GoColumnFooterRow(); break;
            case btSummary:
                // If the rows already reach the summary's place, going there would print over
                // them, so the page is changed first.
                if (pager.RelativePagerRow() >= pager.GetRelativeSummaryRow()) NewPageOnBehalf();
                pager.GoSummaryRow();
                break;
            case btFooter: pager.GoFooterRow(); break;
            default: break;
        }
    }
    ComputePrintPosition();

    TRLGraphicSurface& target = TargetSurface();
    const int total = printSize_.Y;
    const int width = printSize_.X;
    const bool limited = !report.UnlimitedHeight() && bandType_ != btColumnFooter && bandType_ != btFooter;
    // From here on this means that the page has nothing to gain from another break. It is set
    // again after each break in the loop.
    bool fresh = pager.PageIsFresh();
    int printed = 0;
    int slice = 0;
    while (printed < total) {
        const int remaining = total - printed;
        slice = remaining;
        int freeHeight = 0;
        if (limited && !HeightFits(remaining, freeHeight)) {
            fresh = CutHere(fresh, remaining, freeHeight);
            const bool mayCut = (!IntegralHeight() || fresh) && freeHeight >= MinimumHeight();
            if (!mayCut && !fresh) {
                SkipToNextPage();
                fresh = true;
                continue;  // tested again on the new page
            }
            int row = 0;
            // The row found is counted from the top of the band's surface, not from the slice.
            // With 200 rows printed and 300 free the search starts at 500, and a free row at 480
            // gives a slice of 280. A row not below the printed part would make no progress and is
            // refused.
            if (freeHeight > 0 && Surface().FindFreeRow(printed + freeHeight, row) && row >= MinimumHeight() &&
                row > printed) {
                slice = row - printed;
            } else if (!fresh) {
                SkipToNextPage();
                fresh = true;
                continue;
            } else if (freeHeight > 0) {
                // With no free height at all the slice stays the whole remainder, so the loop
                // still ends.
                slice = std::min(freeHeight, remaining);  // no free row on an empty page: cut at its end
            }
        }
        const TRect source{0, printed, width, printed + slice};
        const TRect dest{printPosition_.X, printPosition_.Y, printPosition_.X + width, printPosition_.Y + slice};
        if (Enabled) {
            // The frame is painted for the full band, shifted up by the printed part, and clipped
            // to the slice. So the top border shows only on the first slice and the bottom border
            // only on the last.
            target.SetClipRect(dest);
            try {
                PaintFrame(target, TRect{printPosition_.X, printPosition_.Y - printed, printPosition_.X + width,
                                         printPosition_.Y - printed + total});
            } catch (...) {
                target.ResetClipRect();
                throw;
            }
            target.ResetClipRect();
        }
        // Copied after the frame, and also when Enabled is false, which leaves out only the frame.
        target.CopyRect(dest, Surface(), source);
        printed += slice;
        if (printed < total) {
            // The rest continues on the next page; the pager breaks (a kept
            // surface would carry the printed part along).
            AdvanceRow(width, slice);
            RequestParentPager(*this).InternalNewPage(this, false);
            ComputePrintPosition();
            fresh = true;
            // the heading again above the rows this page continues with
            const int heading = std::min(repeatedHeading_, printed);
            if (heading > 0) {
                const TRect top{printPosition_.X, printPosition_.Y, printPosition_.X + width,
                                printPosition_.Y + heading};
                target.CopyRect(top, Surface(), TRect{0, 0, width, heading});
                // The repeated heading uses up rows of the new page but is not added to printed,
                // since it is no progress through the band.
                AdvanceRow(width, heading);
                ComputePrintPosition();
            }
        }
    }
    // Only the last slice is left to count; the earlier ones were added inside the loop. For a
    // band of height 0 the loop does not run and this adds nothing.
    AdvanceRow(width, slice);
    lastPrintHeight_ = total;
}

void TRLCustomBand::SurfaceClosed() {
    TRLCustomBandSet::SurfaceClosed();
    TRLCustomPager& pager = RequestParentPager(*this);
    // Counted after drawing, which is why the MaxBands test adds one for the band about to print.
    if (bandType_ == btDetail && IsComputable()) pager.IncDetailsInSurface();
    if (PageBreaking == pbAfterPrint) RequestParentReport(*this).InvalidatePage();
}

}  // namespace vrel
