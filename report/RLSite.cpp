// Sites: the surface protocol, the alignment engine and the geometry of every
// container; panels and band sets.
#include <algorithm>
#include <array>

#include "report/RLReport.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// Lays out, measures and prints the containers of a report. Printing runs through OpenSurface,
// which opens the enclosing site first, fixes the print position and lets the children print, and
// then CloseSurface, which paints the frame and the finished surface onto the parent's. Layout
// runs through RealignControls: AlignChildren places the children in a shrinking client rectangle,
// then the child sites realign in turn. Both paths use the same insets from margins and borders,
// but layout starts from the current bounds and drawing from the stored print size. Band sets also
// decide which children print before drawing them, and register with their parent band set at each
// opening.
int MmToPixels(double mm) { return RLRound(mm * ScreenPPI / 25.4); }

// `by` carries four inset widths, not a rectangle: {0, 0, 100, 50} reduced by {5, 2, 5, 3} gives
// {5, 2, 95, 47}.
TRect Reduce(const TRect& r, const TRect& by) {
    return TRect{r.Left + by.Left, r.Top + by.Top, r.Right - by.Right, r.Bottom - by.Bottom};
}

TRect Offset(const TRect& r, int dx, int dy) { return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; }

// Lower values come first in an alignment list and so get the place nearest the edge. Controls
// that are not sites count as 0.
int AlignPriority(const TRLCustomControl* c) {
    if (const auto* site = ControlCast<TRLSite>(c)) return site->AlignOrder();
    return 0;
}

// A control with its alignment keys looked up once, so ordering the lists of
// a site compares plain values.
struct TAlignEntry {
    TRLCustomControl* control;
    int priority;
    // Null when the control is not a band; Precedes compares group indexes only if both entries
    // have one.
    const TRLCustomBand* band;
};

// Whether a goes before b in the list of alignment `align`.
bool Precedes(const TAlignEntry& ea, const TAlignEntry& eb, TRLControlAlign align) {
    // Priority outranks band group, and band group outranks position, so the coordinates below
    // matter only between entries that tie on both.
    if (ea.priority != eb.priority) return ea.priority < eb.priority;
    if (ea.band && eb.band && ea.band->GroupIndex() != eb.band->GroupIndex())
        return ea.band->GroupIndex() < eb.band->GroupIndex();
    const TRLCustomControl* a = ea.control;
    const TRLCustomControl* b = eb.control;
    switch (align) {
        case faNone: return false;  // kept in insertion order
        case faLeft: case faLeftMost: case faClient: case faCenter: case faCenterTop: case faClientTop:
        case faWidth: case faLeftOnly:
            return a->Left() < b->Left();
        case faTop: case faCenterLeft: case faCenterRight: case faClientLeft: case faClientRight: case faHeight:
        case faTopOnly:
            return a->Top() < b->Top();
        // Right-hand lists run from the rightmost control inwards, because AlignChildren places
        // them from the right edge towards the left.
        case faRight: case faRightMost: case faCenterBottom: case faClientBottom: case faRightOnly:
            return a->Left() > b->Left();
        case faBottom: case faBottomOnly: return a->Top() > b->Top();
        // Corner alignments need both coordinates to agree. With a at (0, 10) and b at (5, 0)
        // neither precedes the other, and they stay in insertion order.
        case faLeftTop: return a->Left() < b->Left() && a->Top() < b->Top();
        case faRightTop: return a->Left() > b->Left() && a->Top() < b->Top();
        case faLeftBottom: return a->Left() < b->Left() && a->Top() > b->Top();
        case faRightBottom: return a->Left() > b->Left() && a->Top() > b->Top();
    }
    return false;
}

// Whether aligning the site moves any child: an aligned one, or an anchored
// one after the site's size changed from `previous`.
bool HasChildrenToPlace(const TRLSite& site, TPoint previous) {
    // Cheap way out before the walk over the children. The walk must skip the same invisible
    // controls as AlignChildren does, or the two would disagree on whether there is work.
    if (site.PlacedChildCount() == 0) return false;
    const bool resized = site.Width() != previous.X || site.Height() != previous.Y;
    for (TRLControl* child : site.Children()) {
        const auto* c = ControlCast<TRLCustomControl>(child);
        if (!c || (!site.Designing && !c->Visible)) continue;
        if (c->Align() != faNone || (resized && !c->Anchors().Empty())) return true;
    }
    return false;
}

}  // namespace

// ---- TRLSite ---------------------------------------------------------------------------

TRLSite::TRLSite(TComponent* owner)
    : TRLCustomSite(owner),
      margins_(std::make_unique<TRLMargins>(this)),
      insideMargins_(std::make_unique<TRLMargins>(this)),
      background_(std::make_unique<TRLBackground>(this)),
      degrade_(std::make_unique<TRLDegradeEffect>(this)) {
    AddControlKind(ckSite);
}

TRLSite::~TRLSite() = default;

// The print size follows the bounds, read back from Width() and Height() after the base call
// rather than taken from the arguments.
void TRLSite::SetBounds(int left, int top, int width, int height) {
    TRLCustomSite::SetBounds(left, top, width, height);
    printSize_ = TPoint{Width(), Height()};
}

TRLSite* TRLSite::ParentSite() const { return ControlCast<TRLSite>(FindParentSite()); }

// Does nothing on a surface that is already open, so callers may ask freely. The enclosing sites
// are opened first, outermost before innermost, because CloseSurface later draws this surface onto
// the parent's.
void TRLSite::OpenSurface() {
    TRLGraphicSurface& surface = Surface();
    if (surface.Opened()) return;
    if (TRLSite* parent = ParentSite(); parent && !parent->Surface().Opened()) parent->OpenSurface();
    SurfaceOpening();
    // Comes after SurfaceOpening, so bounds changed in that hook still count, and before the
    // surface takes its size from printSize_.
    ComputePrintPosition();
    surface.Width = printSize_.X;
    surface.Height = printSize_.Y;
    surface.Open();
    surface.Clear();
    surface.Margins = SiteClientArea();
    // A disabled site still opens and closes its surface, but its children do not print and no
    // frame is painted.
    if (Enabled) SurfaceBeginDraw();
    SurfaceOpened();
}

// The drawing onto the parent has to happen before Close, while this surface still holds its
// contents; SurfaceClosed then runs with the surface shut.
void TRLSite::CloseSurface() {
    if (!Surface().Opened()) return;
    if (Enabled) SurfaceEndDraw();
    SurfaceClosing();
    DrawOntoParentSurface();
    Surface().Close();
    SurfaceClosed();
}

bool TRLSite::DecideCouldPrint() {
    // A site in the middle of printing answers no, which keeps it from being started again from
    // within its own printing.
    if (ControlState.Contains(stPrinting)) return false;
    return TRLCustomSite::DecideCouldPrint();
}

// The children print inside OpenSurface, through SurfaceBeginDraw, so they are on the surface
// before DrawSurfaceContents runs.
void TRLSite::PrintSelf() {
    OpenSurface();
    DrawSurfaceContents();
    CloseSurface();
}

void TRLSite::SurfaceBeginDraw() { PrintChildControls(); }

std::vector<TRLCustomControl*> TRLSite::ChildControlsPrintedHere() const {
    std::vector<TRLCustomControl*> result;
    for (TRLControl* child : ChildrenInCreationOrder()) {
        auto* control = ControlCast<TRLCustomControl>(child);
        if (!control) continue;
        const auto* site = ControlCast<TRLSite>(control);
        // Sites are left out unless they print as a child of their container; a control that
        // reports IsSite() without being a TRLSite is left out too.
        if (control->IsSite() && !(site && site->PrintsAsChild())) continue;
        result.push_back(control);
    }
    return result;
}

void TRLSite::DecideChildren() {
    if (!Enabled) return;
    for (TRLCustomControl* control : ChildControlsPrintedHere())
        if (control->DecideCouldPrint()) {
            // A child that will not print is neither adjusted nor descended into. Its bounds are
            // adjusted before its own children are decided.
            control->AdjustBounds();
            if (auto* site = ControlCast<TRLSite>(control)) site->DecideChildren();
        }
}

void TRLSite::PrintChildControls() {
    if (!Enabled) return;
    for (TRLCustomControl* control : ChildControlsPrintedHere()) {
        // Relies on the decision already taken, through CouldPrint(), instead of deciding again;
        // DecideChildren is what asks DecideCouldPrint() of the same list.
        if (!control->Enabled || !control->CouldPrint()) continue;
        control->Print();
        control->DoAfterPrint();
    }
}

// Takes a snapshot at opening. A later change of Left or Top does not move where the surface is
// drawn, since GetBoundsInSite answers from printPosition_; SetBounds does refresh the size.
void TRLSite::ComputePrintPosition() {
    // The bounds in the enclosing site as a plain control has them (this
    // class's GetBoundsInSite answers with the print position).
    const TRect r = TRLCustomControl::GetBoundsInSite();
    printPosition_ = TPoint{r.Left, r.Top};
    printSize_ = TPoint{Width(), Height()};
}

TRLGraphicSurface& TRLSite::TargetSurface() { return RequestParentSurface(); }

void TRLSite::DrawOntoParentSurface() {
    TRLGraphicSurface& target = TargetSurface();
    const TRect r = GetBoundsInSite();
    // The frame goes down first so that the site's own contents, drawn next, lie on top of it.
    if (Enabled) PaintFrame(target, r);
    target.Draw(r.Left, r.Top, Surface());
}

void TRLSite::PaintFrame(TRLGraphicSurface& surface, const TRect& rect) {
    surface.GeneratorId = reinterpret_cast<std::intptr_t>(this);
    NewGroupId();
    // A gradient whose two colours are equal is treated as none, and the plain fill applies unless
    // the site is transparent.
    if (Degrade().Direction != ddNone && Degrade().OppositeColor != Color()) {
        Degrade().PaintTo(surface, rect);
    } else if (!Transparent()) {
        surface.Brush = TBrush{Color(), bsSolid};
        // Fills the whole rectangle, outer margins included; only the borders are drawn inside the
        // margins.
        surface.FillRect(rect);
    }
    Background().PaintTo(surface, rect);
    // Built at the origin and then shifted to the target. With rect at (50, 20), a print size of
    // 100 by 40 and margins of 5, the frame is {55, 25, 145, 55}.
    const TRect frame = Offset(Reduce(GetSiteBoundsAtOrigin(), GetMarginsInPixels()), rect.Left, rect.Top);
    if (OnDraw) OnDraw(*this, surface, Offset(SiteClientArea(), rect.Left, rect.Top));
    // Borders are painted last, so neither the background nor an OnDraw handler covers them.
    Borders().PaintTo(surface, frame);
}

TRect TRLSite::GetBoundsInSite() const {
    return TRect{printPosition_.X, printPosition_.Y, printPosition_.X + printSize_.X, printPosition_.Y + printSize_.Y};
}

TRect TRLSite::GetSiteBoundsAtOrigin() const { return TRect{0, 0, printSize_.X, printSize_.Y}; }

// Margins are kept in millimetres; 25.4 mm becomes ScreenPPI pixels. The result is four insets in
// the form Reduce expects.
TRect TRLSite::GetMarginsInPixels() const {
    return TRect{MmToPixels(margins_->LeftMargin()), MmToPixels(margins_->TopMargin()),
                 MmToPixels(margins_->RightMargin()), MmToPixels(margins_->BottomMargin())};
}

TRect TRLSite::GetInsideMarginsInPixels() const {
    return TRect{MmToPixels(insideMargins_->LeftMargin()), MmToPixels(insideMargins_->TopMargin()),
                 MmToPixels(insideMargins_->RightMargin()), MmToPixels(insideMargins_->BottomMargin())};
}

// Adds up, per side, the outer margin, the border if that side is drawn, and the inside margin: 10
// + 1 + 5 gives 16, or 15 on a side without a border.
TRect TRLSite::SiteBorderInsets() const {
    const TRect m = GetMarginsInPixels();
    const TRect in = GetInsideMarginsInPixels();
    const TRLBorders& b = Borders();
    // A zero or negative border width takes no room.
    const int w = b.Width() > 0 ? b.Width() : 0;
    return TRect{m.Left + (b.CanDrawLeft() ? w : 0) + in.Left, m.Top + (b.CanDrawTop() ? w : 0) + in.Top,
                 m.Right + (b.CanDrawRight() ? w : 0) + in.Right, m.Bottom + (b.CanDrawBottom() ? w : 0) + in.Bottom};
}

// Works from the current bounds and is used for layout and measuring, whereas SiteClientArea works
// from the print size and is used for drawing.
TRect TRLSite::SiteClientRect() const { return Reduce(GetBoundsAtOrigin(), SiteBorderInsets()); }

TRect TRLSite::SiteClientArea() const { return Reduce(GetSiteBoundsAtOrigin(), SiteBorderInsets()); }

// Sums print positions up the chain of parent sites: a site at (10, 20) in a parent at (5, 100)
// that has no parent itself gives (15, 120). Positions are refreshed when a surface opens, so the
// answer is that of the latest opening.
TPoint TRLSite::AbsolutePrintPosition() const {
    TPoint p = printPosition_;
    if (const TRLSite* parent = ParentSite()) {
        const TPoint q = parent->AbsolutePrintPosition();
        p = TPoint{p.X + q.X, p.Y + q.Y};
    }
    return p;
}

void TRLSite::RefreshCaption() {
    // The children are measured before the base class does its own refresh.
    for (TRLControl* child : Children())
        if (auto* control = ControlCast<TRLCustomControl>(child)) control->MeasureHeight();
    TRLCustomSite::RefreshCaption();
}

// Only passes the call down the tree, in creation order; this class has no state of its own to
// prepare here.
void TRLSite::Initialize() {
    for (TRLControl* child : ChildrenInCreationOrder())
        if (auto* site = ControlCast<TRLSite>(child)) site->Initialize();
}

void TRLSite::ComputeDetail(TRLCustomControl* caller) {
    for (TRLControl* child : ChildrenInCreationOrder()) {
        // The caller is handed on unchanged, so it is skipped at whatever depth it is found.
        if (child == caller) continue;
        auto* site = ControlCast<TRLSite>(child);
        if (site && (site->PrintsAsChild() || site->HasKind(ckBand))) site->ComputeDetail(caller);
    }
}

// ---- Alignment ------------------------------------------------------------------------

void TRLSite::RealignControls() {
    // Placing children can lead back here; the stAligningControls flag makes such a nested call
    // return at once instead of starting a second pass over half-placed controls.
    if (Loading || ControlState.Contains(stAligningControls)) return;
    {
        struct Guard {
            TRLControlState& s;
            explicit Guard(TRLControlState& state) : s(state) { s.Include(stAligningControls); }
            // Clears the flag on leaving the block, also by an exception; otherwise the site would
            // never realign again.
            ~Guard() { s.Exclude(stAligningControls); }
        } guard(ControlState);
        AlignChildren();
    }
    if (SiteChildCount() == 0) return;
    // Child sites realign only after this site has placed them, because their client rectangles
    // depend on the sizes they have just been given.
    for (TRLControl* child : Children())
        if (auto* site = ControlCast<TRLSite>(child)) site->RealignControls();
}

void TRLSite::AlignChildren() {
    // Most sites hold only unaligned controls (a band of labels): then
    // nothing moves, only the size the anchors are measured against.
    const TPoint previous = alignedSize_.X < 0 ? TPoint{Width(), Height()} : alignedSize_;
    // Stored before the early return, so the next run measures anchors from this size even if
    // nothing moves now. A negative stored X makes the previous size equal the current one, and
    // anchors then see no change.
    alignedSize_ = TPoint{Width(), Height()};
    if (!HasChildrenToPlace(*this, previous)) return;
    // The alignment value is used as an array index, so faBottomOnly has to stay the highest one.
    constexpr int kAligns = faBottomOnly + 1;
    std::array<std::vector<TRLCustomControl*>, kAligns> lists;
    {
        std::array<std::vector<TAlignEntry>, kAligns> entries;
        // Unaligned controls keep their order unless priorities or band groups
        // say otherwise: while a control's priority is the highest so far and
        // no band group is involved, it precedes no one and goes last.
        int topNonePriority = 0;
        bool noneHasBand = false;
        for (TRLControl* child : Children()) {
            auto* c = ControlCast<TRLCustomControl>(child);
            // Invisible controls take no space at run time, but are laid out while designing.
            if (!c || (!Designing && !c->Visible)) continue;
            const TAlignEntry e{c, AlignPriority(c), ControlCast<TRLCustomBand>(c)};
            const TRLControlAlign align = c->Align();
            auto& list = entries[align];
            if (align == faNone) {
                // With priorities 0, 0, 1 each control is appended directly. A further 0 is below
                // the top priority, goes through the search and lands before the 1.
                const bool last = list.empty() || (e.priority >= topNonePriority && !(e.band && noneHasBand));
                topNonePriority = list.empty() ? e.priority : std::max(topNonePriority, e.priority);
                noneHasBand = noneHasBand || e.band;
                if (last) {
                    list.push_back(e);
                    continue;
                }
            }
            // Inserts before the first entry that the new one precedes, so ties keep insertion
            // order. A std::sort would not do: the corner comparisons and the mix of bands and
            // other controls do not form the strict weak ordering it requires.
            auto at = std::find_if(list.begin(), list.end(), [&](const TAlignEntry& m) { return Precedes(e, m, align); });
            list.insert(at, e);
        }
        for (int a = 0; a < kAligns; ++a) {
            lists[a].reserve(entries[a].size());
            for (const TAlignEntry& e : entries[a]) lists[a].push_back(e.control);
        }
    }
    // R is the space still free. Each group below takes its strip and shrinks R for the next, so
    // the order of the loops decides who gets the corners.
    TRect R = SiteClientRect();
    auto place = [](TRLCustomControl* c, int l, int t, int w, int h) { c->SetBounds(l, t, w, h); };

    // The outermost left and right controls come before top and bottom and so take the full client
    // height; faLeft and faRight get only the height left between top and bottom.
    for (auto* c : lists[faLeftMost]) { place(c, R.Left, R.Top, c->Width(), R.Height()); R.Left += c->Width(); }
    for (auto* c : lists[faRightMost]) { place(c, R.Right - c->Width(), R.Top, c->Width(), R.Height()); R.Right -= c->Width(); }
    for (auto* c : lists[faTop]) { place(c, R.Left, R.Top, R.Width(), c->Height()); R.Top += c->Height(); }
    for (auto* c : lists[faBottom]) { place(c, R.Left, R.Bottom - c->Height(), R.Width(), c->Height()); R.Bottom -= c->Height(); }
    for (auto* c : lists[faLeft]) { place(c, R.Left, R.Top, c->Width(), R.Height()); R.Left += c->Width(); }
    for (auto* c : lists[faRight]) { place(c, R.Right - c->Width(), R.Top, c->Width(), R.Height()); R.Right -= c->Width(); }
    {
        const auto& list = lists[faClient];
        const int n = static_cast<int>(list.size());
        int x = R.Left;
        for (int i = 0; i < n; ++i) {
            // The last control takes the remainder, so no pixels are lost in the division: 100
            // shared by three gives 33, 33 and 34.
            const int w = i == n - 1 ? R.Right - x : Div(R.Width(), n);
            place(list[static_cast<std::size_t>(i)], x, R.Top, w, R.Height());
            // Advances by the width the control really has after placing, which keeps neighbours
            // touching even if it differs from the width asked for.
            x += list[static_cast<std::size_t>(i)]->Width();
        }
    }
    // These record how far the corner controls reach, so that the faClientLeft and faClientRight
    // stacks fit between them. Without corner controls they are the edges of R.
    int leftTopBottom = R.Top, rightTopBottom = R.Top, leftBottomTop = R.Bottom, rightBottomTop = R.Bottom;
    {
        // A copy: corner controls narrow W for their own row but leave R whole for the groups that
        // follow.
        TRect W = R;
        for (auto* c : lists[faLeftTop]) {
            place(c, W.Left, W.Top, c->Width(), c->Height());
            W.Left += c->Width();
            leftTopBottom = std::max(leftTopBottom, c->Top() + c->Height());
        }
        for (auto* c : lists[faRightTop]) {
            place(c, W.Right - c->Width(), W.Top, c->Width(), c->Height());
            W.Right -= c->Width();
            rightTopBottom = std::max(rightTopBottom, c->Top() + c->Height());
        }
        const auto& list = lists[faClientTop];
        const int n = static_cast<int>(list.size());
        int x = W.Left;
        for (int i = 0; i < n; ++i) {
            auto* c = list[static_cast<std::size_t>(i)];
            // Fills the width between the left and right corner controls and keeps the control's
            // height.
            place(c, x, W.Top, i == n - 1 ? W.Right - x : Div(W.Width(), n), c->Height());
            x += c->Width();
        }
    }
    {
        // Starts again from the full R, so the bottom row does not depend on what stood in the top
        // row.
        TRect W = R;
        for (auto* c : lists[faLeftBottom]) {
            place(c, W.Left, W.Bottom - c->Height(), c->Width(), c->Height());
            W.Left += c->Width();
            leftBottomTop = std::min(leftBottomTop, c->Top());
        }
        for (auto* c : lists[faRightBottom]) {
            place(c, W.Right - c->Width(), W.Bottom - c->Height(), c->Width(), c->Height());
            W.Right -= c->Width();
            rightBottomTop = std::min(rightBottomTop, c->Top());
        }
        const auto& list = lists[faClientBottom];
        const int n = static_cast<int>(list.size());
        int x = W.Left;
        for (int i = 0; i < n; ++i) {
            auto* c = list[static_cast<std::size_t>(i)];
            place(c, x, W.Bottom - c->Height(), i == n - 1 ? W.Right - x : Div(W.Width(), n), c->Height());
            x += c->Width();
        }
    }
    // Divides the height from top to bottom among the list and keeps each control's width. From 10
    // to 110 three controls get 33, 33 and 34.
    auto stack = [&](const std::vector<TRLCustomControl*>& list, bool right, int top, int bottom) {
        const int n = static_cast<int>(list.size());
        int y = top;
        for (int i = 0; i < n; ++i) {
            auto* c = list[static_cast<std::size_t>(i)];
            const int h = i == n - 1 ? bottom - y : Div(bottom - top, n);
            place(c, right ? R.Right - c->Width() : R.Left, y, c->Width(), h);
            y += c->Height();
        }
    };
    stack(lists[faClientLeft], false, leftTopBottom, leftBottomTop);
    stack(lists[faClientRight], true, rightTopBottom, rightBottomTop);
    // From here on R no longer shrinks. These groups fix one axis and keep the control's own
    // values on the other, so they may overlap controls placed earlier.
    for (auto* c : lists[faLeftOnly]) place(c, R.Left, c->Top(), c->Width(), c->Height());
    for (auto* c : lists[faRightOnly]) place(c, R.Right - c->Width(), c->Top(), c->Width(), c->Height());
    for (auto* c : lists[faTopOnly]) place(c, c->Left(), R.Top, c->Width(), c->Height());
    for (auto* c : lists[faBottomOnly]) place(c, c->Left(), R.Bottom - c->Height(), c->Width(), c->Height());
    for (auto* c : lists[faHeight]) place(c, c->Left(), R.Top, c->Width(), R.Height());
    for (auto* c : lists[faWidth]) place(c, R.Left, c->Top(), R.Width(), c->Height());
    // Cuts the side into equal slots and centres one control in each, at its own size. Two
    // controls 20 wide in a width of 100 get slots of 50 and start at 15 and 65. A negative `edge`
    // means left or top, a positive one right or bottom.
    auto slots = [&](const std::vector<TRLCustomControl*>& list, bool vertical, int edge) {
        const int n = static_cast<int>(list.size());
        const int total = vertical ? R.Height() : R.Width();
        int start = vertical ? R.Top : R.Left;
        for (int i = 0; i < n; ++i) {
            auto* c = list[static_cast<std::size_t>(i)];
            const int slot = i == n - 1 ? (vertical ? R.Bottom : R.Right) - start : Div(total, n);
            if (vertical) {
                const int x = edge < 0 ? R.Left : R.Right - c->Width();
                place(c, x, start + Div(slot - c->Height(), 2), c->Width(), c->Height());
            } else {
                const int y = edge < 0 ? R.Top : R.Bottom - c->Height();
                place(c, start + Div(slot - c->Width(), 2), y, c->Width(), c->Height());
            }
            start += slot;
        }
    };
    slots(lists[faCenterLeft], true, -1);
    slots(lists[faCenterRight], true, 1);
    slots(lists[faCenterTop], false, -1);
    slots(lists[faCenterBottom], false, 1);
    {
        int tw = 0, th = 0;
        for (auto* c : lists[faCenter]) {
            tw += c->Width();
            th += c->Height();
        }
        // The centred controls form one row, centred as a whole: two of width 20 between 0 and 100
        // start at 30 and 50.
        int x = Div(R.Left + R.Right - tw, 2);
        const int y = Div(R.Top + R.Bottom - th, 2);
        for (auto* c : lists[faCenter]) {
            place(c, x, y, c->Width(), c->Height());
            x += c->Width();
        }
    }
    // Anchors against the previous size. A control anchored on one axis only
    // keeps its place on that axis and is moved along the other in proportion
    // to the change of the site's size.
    const int dw = Width() - previous.X, dh = Height() - previous.Y;
    if (dw == 0 && dh == 0) return;
    for (auto* c : lists[faNone]) {
        const TRLControlAnchors a = c->Anchors();
        if (a.Empty()) continue;
        int l = c->Left(), t = c->Top(), w = c->Width(), h = c->Height();
        const bool horizontal = a.Contains(fkLeft) || a.Contains(fkRight);
        const bool vertical = a.Contains(fkTop) || a.Contains(fkBottom);
        if (a.Contains(fkRight)) {
            // Anchored to both sides, the control stretches; to the right alone, it moves. When
            // the site grows from 200 to 300, a width of 150 becomes 250 in the first case, and a
            // left of 40 becomes 140 in the second.
            if (a.Contains(fkLeft)) w += dw;
            else l += dw;
        } else if (!horizontal && previous.X > 0) {
            // With only vertical anchors the left edge scales: 40 in a width of 200 becomes 60 in
            // a width of 300. The check on previous.X avoids dividing by zero.
            l = RLRound(static_cast<double>(l) * Width() / previous.X);
        }
        if (a.Contains(fkBottom)) {
            if (a.Contains(fkTop)) h += dh;
            else t += dh;
        } else if (!vertical && previous.Y > 0) {
            t = RLRound(static_cast<double>(t) * Height() / previous.Y);
        }
        place(c, l, t, w, h);
    }
}

// Returns the size the site needs for its visible children, without applying it. Without AutoSize
// this is the present size.
TPoint TRLSite::MeasureContentSize() {
    if (!AutoSize()) return TPoint{Width(), Height()};
    const TRect client = SiteClientRect();
    int sumW = 0, maxW = 0, sumH = 0, maxH = 0, right = 0, bottom = 0;
    for (TRLControl* child : Children()) {
        auto* c = ControlCast<TRLCustomControl>(child);
        if (!c || !c->Visible) continue;
        const TRLControlAlign a = c->Align();
        if (a == faNone) {
            // Unaligned controls count by their far edge, since their own position decides how
            // much room they need.
            right = std::max(right, c->Left() + c->Width());
            bottom = std::max(bottom, c->Top() + c->Height());
            continue;
        }
        switch (a) {
            case faLeft: case faRight: case faLeftMost: case faRightMost: case faLeftTop: case faRightTop:
            case faLeftBottom: case faRightBottom: case faCenter: case faCenterTop: case faCenterBottom:
            case faHeight: case faTopOnly: case faBottomOnly:
                // Widths add up for alignments counted as side by side, while those counted as
                // stacked, in the next case, need only the widest. Alignments in neither case,
                // such as faTop or faClient, take their width from the site and ask for none.
                sumW += c->Width();
                break;
            case faCenterLeft: case faCenterRight: case faClientLeft: case faClientRight: case faLeftOnly:
            case faRightOnly:
                maxW = std::max(maxW, c->Width());
                break;
            default: break;
        }
        switch (a) {
            case faTop: case faBottom: case faLeftTop: case faRightTop: case faLeftBottom: case faRightBottom:
            case faCenter: case faCenterLeft: case faCenterRight: case faWidth: case faLeftOnly: case faRightOnly:
                sumH += c->Height();
                break;
            case faCenterTop: case faCenterBottom: case faClientTop: case faClientBottom: case faTopOnly:
            case faBottomOnly:
                maxH = std::max(maxH, c->Height());
                break;
            default: break;
        }
    }
    // Edges are in site coordinates, so the client origin is taken off: a right edge of 125 with
    // the client starting at 5 needs 120. With no unaligned child the term is not above zero and
    // sumW or maxW decides.
    int needW = std::max({sumW, right - client.Left, maxW});
    int needH = std::max({sumH, bottom - client.Top, maxH});
    const TRLControlAlign own = Align();
    // An axis that the site's own alignment hands to its container is not measured, nor is one
    // missing from AutoSizeDir; otherwise the two would keep overriding each other.
    const bool widthFixed = own == faTop || own == faBottom || own == faClient || own == faClientTop ||
                            own == faClientBottom || own == faWidth || !AutoSizeDir.Contains(asWidthDir);
    const bool heightFixed = own == faLeft || own == faRight || own == faLeftMost || own == faRightMost ||
                             own == faClient || own == faClientLeft || own == faClientRight || own == faHeight ||
                             !AutoSizeDir.Contains(asHeightDir);
    // Falling back to the present client width leaves the result unchanged on this axis, so an
    // empty site does not collapse.
    if (widthFixed || needW == 0) needW = client.Width();
    if (heightFixed || needH == 0) needH = client.Height();
    // Adds the difference to the outer size and so preserves the insets: a width of 100 with a
    // client width of 90 and a need of 120 gives 130.
    return TPoint{Width() + needW - client.Width(), Height() + needH - client.Height()};
}

// ---- Panels and band sets --------------------------------------------------------------

TRLCustomPanel::TRLCustomPanel(TComponent* owner) : TRLSite(owner) {
    // Allows both axes to follow the content; whether they do still depends on AutoSize() and the
    // panel's alignment.
    AutoSizeDir = TRLAutoSizeDirSet{asWidthDir, asHeightDir};
    SetBounds(0, 0, 64, 32);
}

TRLCustomBandSet::TRLCustomBandSet(TComponent* owner) : TRLSite(owner) { AddControlKind(ckBandSet); }

TRLCustomBandSet* TRLCustomBandSet::ParentBandSet() const { return FindParentOf<TRLCustomBandSet>(*this); }

// Counts how often this band set has opened its surface since the parent band set last cleared its
// list: three openings give 3. Without a parent band set it is 0.
int TRLCustomBandSet::BandSetCount() const {
    const TRLCustomBandSet* parent = ParentBandSet();
    if (!parent) return 0;
    return static_cast<int>(std::count(parent->bandSets_.begin(), parent->bandSets_.end(), this));
}

bool TRLCustomBandSet::DecideCouldPrint() {
    if (!TRLSite::DecideCouldPrint()) return false;
    // The children are decided here, ahead of drawing, and the flag tells SurfaceBeginDraw not to
    // repeat it.
    DecideChildren();
    childrenDecided_ = true;
    return true;
}

void TRLCustomBandSet::SurfaceOpening() {
    TRLSite::SurfaceOpening();
    // Adds an entry at each opening, duplicates included, because BandSetCount counts them. The
    // pointer is not owned.
    if (TRLCustomBandSet* parent = ParentBandSet()) parent->bandSets_.push_back(this);
}

void TRLCustomBandSet::SurfaceBeginDraw() {
    // Covers a surface opened without a preceding DecideCouldPrint. The flag is then reset, so a
    // decision serves one drawing and the next one is made afresh.
    if (!childrenDecided_) DecideChildren();
    childrenDecided_ = false;
    PrintChildControls();
}

void TRLCustomBandSet::SurfaceClosed() {
    TRLSite::SurfaceClosed();
    // Ends the counting for the nested band sets; their BandSetCount starts from zero the next
    // time this one prints.
    bandSets_.clear();
}

}  // namespace vrel
