/*
 * Gives the report engine's controls their parent links, captions, geometry and printing steps.
 * Nearly every change of text, font or option ends in AdjustBounds, which measures the content and
 * hands the result to SetBounds; that applies fixed size and holders, stores the rectangle, then
 * passes the change on to the parent site, the child controls and the held controls. Flags in
 * ControlState break the circles this can form. For printing, PrepareChildren has to run before
 * PrintChildren, as it decides couldPrint_ and the text of each control. Drawing goes to the
 * surface of the nearest site above the control, in that site's coordinates.
 */
#include "report/RLCustomControl.h"

#include <algorithm>

#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLOptions.h"
#include "report/RLUtils.h"

namespace vrel {

namespace {

// Aligns that leave the height to the control itself. faLeft is absent here but present in
// kWidthFree, so a faLeft control may change its width and not its height; faNone stands in both
// lists and leaves both free.
constexpr TRLControlAlign kHeightFree[] = {
    faNone, faTop, faBottom, faLeftTop, faRightTop, faLeftBottom, faRightBottom, faCenter, faCenterLeft, faCenterTop,
    faCenterRight, faCenterBottom, faClientTop, faClientBottom, faWidth, faLeftOnly, faRightOnly, faTopOnly,
    faBottomOnly};
constexpr TRLControlAlign kWidthFree[] = {
    faNone, faLeft, faRight, faLeftMost, faRightMost, faLeftTop, faRightTop, faLeftBottom, faRightBottom, faCenter,
    faCenterLeft, faCenterTop, faCenterRight, faCenterBottom, faClientLeft, faClientRight, faHeight, faLeftOnly,
    faRightOnly, faTopOnly, faBottomOnly};

// A flag of the control state set for the duration of a scope.
class TStateGuard {
public:
    // The flag is cleared outright at the end of the scope, not put back to its former value. A
    // nested guard for the same flag would therefore clear it too early, which is why re-entrant
    // methods test the flag before they open a guard.
    TStateGuard(TRLControlState& state, TRLControlStateType flag) : state_(state), flag_(flag) { state_.Include(flag_); }
    ~TStateGuard() { state_.Exclude(flag_); }
    // A copy would clear the flag a second time, possibly while another scope still relies on it.
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;

private:
    TRLControlState& state_;
    TRLControlStateType flag_;
};

// Accepts ASCII letters, digits and underscores: "Total_1" passes, while "1Total", an empty string
// or a name with an accented letter fails.
bool IsIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // A digit counts from the second character on.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Engine messages pass through the code page before they are raised.
std::string ThroughCodePage(const std::string& text) { return Cp1252ToUtf8(Utf8ToCp1252(text)); }

}  // namespace

bool IsHeightFreeAlign(TRLControlAlign a) { return std::find(std::begin(kHeightFree), std::end(kHeightFree), a) != std::end(kHeightFree); }
bool IsWidthFreeAlign(TRLControlAlign a) { return std::find(std::begin(kWidthFree), std::end(kWidthFree), a) != std::end(kWidthFree); }

// ---- TRLControl -------------------------------------------------------------------

TRLControl::TRLControl(TComponent* owner) : TComponent(owner) {}

// Children are detached, not deleted. The parent's list and counters are corrected here so that it
// keeps no pointer to a destroyed control.
TRLControl::~TRLControl() {
    for (TRLControl* child : children_) child->parent_ = nullptr;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        CountIn(*parent_, -1);
    }
}

// Keeps the parent's counters in step with its child list. Adding and removing must see the same
// kind and placed state, or the counters drift; SetPlaced therefore corrects placedChildren_
// itself when the state changes under a parent.
void TRLControl::CountIn(TRLControl& parent, int delta) const {
    if (HasKind(ckSite)) parent.siteChildren_ += delta;
    if (placed_) parent.placedChildren_ += delta;
}

// Null detaches the control; the present parent or the control itself is ignored. The old parent's
// list and counters are settled before parent_ changes, and the control joins the end of the new
// parent's list.
void TRLControl::SetParent(TRLControl* parent) {
    if (parent == parent_ || parent == this) return;
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        CountIn(*parent_, -1);
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        CountIn(*parent_, 1);
    }
}

void TRLControl::SetPlaced(bool value) {
    if (value == placed_) return;
    placed_ = value;
    if (parent_) parent_->placedChildren_ += value ? 1 : -1;
}

// Returns a copy, so callers can loop over it while handlers change children_. The order comes
// from the component index, not from the order in which parents were set; the stable sort keeps
// list order where indexes are equal.
std::vector<TRLControl*> TRLControl::ChildrenInCreationOrder() const {
    std::vector<TRLControl*> ordered = children_;
    const auto byIndex = [](const TRLControl* a, const TRLControl* b) { return a->ComponentIndex() < b->ComponentIndex(); };
    if (!std::is_sorted(ordered.begin(), ordered.end(), byIndex)) std::stable_sort(ordered.begin(), ordered.end(), byIndex);
    return ordered;
}

// Writes the four fields and nothing else, so SetBounds can store a final rectangle without
// starting another round of layout.
void TRLControl::StoreBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void TRLControl::SetBounds(int left, int top, int width, int height) { StoreBounds(left, top, width, height); }

// Climbs through the parents for as long as each one inherits its colour; a control without a
// parent uses its own color_ even when parentColor_ is set.
TColor TRLControl::Color() const { return parentColor_ && parent_ ? parent_->Color() : color_; }

void TRLControl::SetColor(TColor color) {
    color_ = color;
    parentColor_ = false;
    ColorChanged();
}

const TFont& TRLControl::Font() const { return parentFont_ && parent_ ? parent_->Font() : font_; }

// Copies the inherited font before cutting the link, so an edit starts from the font in effect
// until now. FontChanged is not called here, so the bounds do not follow an edit by themselves.
TFont& TRLControl::EditFont() {
    if (parentFont_) {
        if (parent_) font_.Assign(parent_->Font());
        parentFont_ = false;
    }
    return font_;
}

void TRLControl::SetFont(const TFont& font) {
    font_.Assign(font);
    parentFont_ = false;
    FontChanged();
}

// font_ is left as it was, so turning inheritance off again brings back the control's own font.
void TRLControl::SetParentFont(bool value) {
    parentFont_ = value;
    FontChanged();
}

// ---- TRLCustomControl --------------------------------------------------------------

TRLCustomControl::TRLCustomControl(TComponent* owner)
    : TRLControl(owner),
      borders_(std::make_unique<TRLBorders>(this)),
      realBounds_(std::make_unique<TRLRealBounds>(this)) {
    // The kind is set and the borders exist before UpdateCaption, since that call runs on into
    // AdjustBounds. During construction virtual calls reach this class's versions, not those of a
    // derived class.
    AddControlKind(ckCustomControl);
    UpdateCaption();
}

// Cuts the holder links in both directions, so neither a holder's list nor a held control is left
// pointing here. A held control may use this one as first holder, second holder or both, so both
// pointers are checked.
TRLCustomControl::~TRLCustomControl() {
    if (holder_) holder_->RemoveHolded(this);
    if (secondHolder_) secondHolder_->RemoveHolded(this);
    for (TRLCustomControl* held : holdeds_) {
        RemoveFreeNotification(held);
        if (held->holder_ == this) held->holder_ = nullptr;
        if (held->secondHolder_ == this) held->secondHolder_ = nullptr;
    }
}

void TRLCustomControl::Notification(TComponent* component, TOperation operation) {
    TRLControl::Notification(component, operation);
    if (operation != opRemove) return;
    // The departing component is compared by address and not otherwise used, as it may already be
    // partly destroyed.
    if (component == holder_) holder_ = nullptr;
    if (component == secondHolder_) secondHolder_ = nullptr;
    holdeds_.erase(std::remove(holdeds_.begin(), holdeds_.end(), component), holdeds_.end());
}

// Caption.

IRLReportContext* TRLCustomControl::FindReportContext() const {
    // The search starts at the control itself and the nearest context wins. Outside a report the
    // result is null, which the queries below turn into false.
    for (const TRLControl* c = this; c; c = c->Parent())
        if (IRLReportContext* context = c->OwnReportContext()) return context;
    return nullptr;
}

bool TRLCustomControl::IsPreparing() const {
    const IRLReportContext* context = FindReportContext();
    return context && context->IsPreparing();
}

bool TRLCustomControl::IsBlankRecord() const {
    const IRLReportContext* context = FindReportContext();
    return context && context->IsBlankRecord();
}

bool TRLCustomControl::FullFeatured() const {
    const IRLReportContext* context = FindReportContext();
    return context && context->PrintQuality() == pqFullFeature;
}

std::string TRLCustomControl::GetDefaultCaption() const { return friendlyName_.empty() ? Name() : friendlyName_; }

std::string TRLCustomControl::Caption() const {
    // During preparation the text of the current record is shown, while the designed text stays
    // untouched in caption_.
    if (IsPreparing()) return preparingCaption_;
    if (Designing && caption_.empty()) return GetDefaultCaption();
    return caption_;
}

void TRLCustomControl::SetCaption(const std::string& value) {
    // preparingCaption_ follows every change, but caption_ changes only outside preparation, so
    // record texts do not overwrite the designed one.
    preparingCaption_ = value;
    if (!IsPreparing()) {
        // A caption equal to the default is stored as empty and so keeps following the name: with
        // the name "Label1", setting "Label1" clears caption_, and after a rename Caption() gives
        // the new name.
        if (Designing && value == GetDefaultCaption()) caption_.clear();
        else caption_ = value;
    }
    AdjustBounds();
}

// A blank record yields an empty text without composing one.
std::string TRLCustomControl::MakeCaption() { return IsBlankRecord() ? std::string() : ComposeCaption(); }

void TRLCustomControl::UpdateCaption() { SetCaption(MakeCaption()); }

// Options.

void TRLCustomControl::SetAutoSize(bool value) {
    // Switching the option off leaves the present size as it is; only switching it on measures
    // again.
    autoSize_ = value;
    if (value) AdjustBounds();
}

void TRLCustomControl::SetAutoExpand(bool value) {
    autoExpand_ = value;
    if (value) AdjustBounds();
}

void TRLCustomControl::SetAutoTrunc(bool value) {
    autoTrunc_ = value;
    if (value) AdjustBounds();
}

void TRLCustomControl::SetTransparent(bool value) {
    // The flag is stored after the colour is switched to the parent's, so it holds even if that
    // switch runs ColorChanged, which clears it for any colour but white.
    if (value) SetParentColor(true);
    transparent_ = value;
}

void TRLCustomControl::ColorChanged() {
    // Any colour but white makes the control opaque. This is skipped during loading so that a
    // loaded colour does not undo a loaded transparency.
    if (!Loading && Color() != clWhite) transparent_ = false;
}

void TRLCustomControl::FontChanged() { AdjustBounds(); }

void TRLCustomControl::SetFriendlyName(const std::string& value) {
    if (value == friendlyName_) return;
    // A name equal to the component's own is stored as empty, because GetDefaultCaption falls back
    // to Name() anyway.
    if (value.empty() || value == Name()) {
        friendlyName_.clear();
    } else if (!IsIdentifier(value)) {
        // While loading, an invalid name is dropped quietly and the old one stays; otherwise the
        // caller gets an exception.
        if (!Loading)
            throw ERLControlError(ThroughCodePage(ActiveLocaleStrings().LS_InvalidNameStr + " \"" + value + "\""));
        return;
    } else {
        // The name has to be unique among the controls of the same owner. This check throws during
        // loading as well, and before friendlyName_ is changed.
        if (const TComponent* owner = Owner())
            for (int i = 0; i < owner->ComponentCount(); ++i) {
                const auto* other = dynamic_cast<const TRLCustomControl*>(owner->Components(i));
                if (other && other != this && SameText(other->friendlyName_, value))
                    throw ERLControlError(
                        ThroughCodePage(ActiveLocaleStrings().LS_DuplicateNameStr + " \"" + value + "\""));
            }
        friendlyName_ = value;
    }
    // The friendly name can be the caption shown in the designer, so the measured size may have
    // changed.
    AdjustBounds();
}

void TRLCustomControl::FixSize(int width, int height) {
    // From here on SetBounds replaces the requested width and height by this pair, while the
    // position stays free.
    fixedSize_ = TPoint{width, height};
    sizeFixed_ = true;
    SetBounds(Left(), Top(), width, height);
}

// Printing.

bool TRLCustomControl::DecideCouldPrint() {
    // The answer is built in couldPrint_, which PrintChildren reads later. Visibility,
    // BeforePrint, BeforeText and the report's filter are asked in turn, and the first refusal
    // ends the chain before the caption is touched.
    couldPrint_ = Visible;
    if (!couldPrint_) return false;
    if (BeforePrint) BeforePrint(*this, couldPrint_);
    if (!couldPrint_) return false;
    // Composed after BeforePrint, so whatever that handler changes in the control can still reach
    // the text.
    std::string text = MakeCaption();
    if (BeforeText) BeforeText(*this, text, couldPrint_);
    if (!couldPrint_) return false;
    if (IRLReportContext* context = FindReportContext()) context->FilterText(text, couldPrint_);
    if (!couldPrint_) return false;
    // Stores the text as changed by the handler and the filter, and fits the bounds to it.
    SetCaption(text);
    return couldPrint_;
}

void TRLCustomControl::Print() {
    TStateGuard guard(ControlState, stPrinting);
    PrintSelf();
}

// Gets the surface ready for one control: the address serves as a mark of who draws, and a new
// group id separates its output from that of the previous control. Throws when no site stands
// above the control.
TRLGraphicSurface& TRLCustomControl::BeginDrawing() {
    TRLGraphicSurface& surface = RequestParentSurface();
    surface.GeneratorId = reinterpret_cast<std::intptr_t>(this);
    NewGroupId();
    return surface;
}

void TRLCustomControl::PrintSelf() {
    // The surface belongs to the site, so the rectangle has to be in site coordinates, not in
    // those of the direct parent.
    const TRect rect = GetBoundsInSite();
    TRLGraphicSurface& surface = BeginDrawing();
    // The background is filled before the borders are painted, otherwise it would cover them.
    if (!Transparent()) {
        surface.Brush.Style = bsSolid;
        surface.Brush.Color = Color();
        surface.FillRect(rect);
    }
    Borders().PaintTo(surface, rect);
}

void TRLCustomControl::DoAfterPrint() {
    if (AfterPrint) AfterPrint(*this);
}

// Works top down: a control decides and takes its size before its own children are prepared, and a
// refused control's children are not visited. Sites are left out here as they are in
// PrintChildren.
void TRLCustomControl::PrepareChildren() {
    if (!Enabled) return;
    for (TRLControl* child : ChildrenInCreationOrder()) {
        auto* control = ControlCast<TRLCustomControl>(child);
        if (!control || control->IsSite()) continue;
        if (control->DecideCouldPrint()) {
            control->AdjustBounds();
            control->PrepareChildren();
        }
    }
}

void TRLCustomControl::PrintChildren() {
    if (!Enabled) return;
    for (TRLControl* child : ChildrenInCreationOrder()) {
        auto* control = ControlCast<TRLCustomControl>(child);
        if (!control || control->IsSite()) continue;  // containers are printed by their pager
        // Relies on the decision made by PrepareChildren; nothing is asked again here, so the
        // handlers that can refuse do not run twice.
        if (control->couldPrint_) {
            control->Print();
            control->DoAfterPrint();
        }
    }
}

bool TRLCustomControl::IsMeasurable() const {
    return AutoSize() || AutoExpand() || static_cast<bool>(OnMeasureHeight);
}

void TRLCustomControl::MeasureHeight() {
    // The flag test stops a handler that calls MeasureHeight again from recursing without end.
    if (!Visible || !IsMeasurable() || Loading || ControlState.Contains(stMeasuringHeights)) return;
    {
        TStateGuard guard(ControlState, stMeasuringHeights);
        RefreshCaption();
        if (OnMeasureHeight) OnMeasureHeight(*this);
    }
    // Runs after the inner scope has closed, so the new bounds are taken with stMeasuringHeights
    // already cleared.
    AdjustBounds();
}

// Lookups.

TRLCustomSite* TRLCustomControl::FindParentSite() const { return FindParentOf<TRLCustomSite>(*this); }

TRLGraphicSurface* TRLCustomControl::FindParentSurface() const {
    TRLCustomSite* site = FindParentSite();
    return site ? &site->Surface() : nullptr;
}

// For callers that cannot go on without a surface: where FindParentSurface returns null, this
// throws and names the control.
TRLGraphicSurface& TRLCustomControl::RequestParentSurface() const {
    TRLGraphicSurface* surface = FindParentSurface();
    if (!surface)
        throw ERLControlError(ThroughCodePage(ActiveLocaleStrings().LS_NotFoundStr + ": " + Name() + ".ParentSurface"));
    return *surface;
}

// Geometry.

void TRLCustomControl::AdjustBounds() {
    // SetBounds can lead back here through sites and holders; the flag turns such a nested call
    // into a no-op.
    if (Loading || ControlState.Contains(stAdjustingBounds)) return;
    TStateGuard guard(ControlState, stAdjustingBounds);
    TPoint size = MeasureContentSize();
    int w = size.X, h = size.Y;
    // In the designer an empty control keeps at least one unit in each direction, so that it does
    // not collapse to nothing.
    if (Designing) {
        if (w == 0) w = 1;
        if (h == 0) h = 1;
    }
    int left = Left(), top = Top();
    // The alignment decides which edge stays put. With Left 100, Width 50 and a new width of 30,
    // right justification gives left 120 and keeps the right edge at 150.
    switch (Alignment) {
        case taRightJustify: left = Left() + Width() - w; break;
        case taCenter:
            // Rounding up to an even width keeps the centre in place once the old width is even
            // too: from Left 100, Width 50, a measured 31 becomes 32 and left 109, so the centre
            // stays at 125.
            w += w & 1;
            left = Left() + Div(Width() - w, 2);
            break;
        default: break;
    }
    switch (Layout) {
        case tlBottom: top = Top() + Height() - h; break;
        case tlCenter:
            h += h & 1;
            top = Top() + Div(Height() - h, 2);
            break;
        default: break;
    }
    SetBounds(left, top, w, h);
}

// Adds the offsets of all parents, passing through sites, so controls on different sites can be
// compared.
TPoint TRLCustomControl::AbsolutePosition() const {
    TPoint p{Left(), Top()};
    for (const TRLControl* c = Parent(); c; c = c->Parent()) p = TPoint{p.X + c->Left(), p.Y + c->Top()};
    return p;
}

void TRLCustomControl::ApplyHolder(TRLCustomControl* h, TRLHoldStyle style, TPoint offset, int& left, int& top,
                                   int& width, int& height) const {
    if (!h) return;
    // Shift that lines the control up with the holder's right or bottom edge or its middle. For a
    // holder 100 wide and a control 40 wide, dx is 60 when right justified and 30 when centred.
    int dx = 0, dy = 0;
    if (Alignment == taRightJustify) dx = h->Width() - width;
    else if (Alignment == taCenter) dx = Div(h->Width() - width, 2);
    if (Layout == tlBottom) dy = h->Height() - height;
    else if (Layout == tlCenter) dy = Div(h->Height() - height, 2);
    const TPoint abs = h->AbsolutePosition();
    TPoint parentAbs{0, 0};
    for (const TRLControl* c = Parent(); c; c = c->Parent()) parentAbs = TPoint{parentAbs.X + c->Left(), parentAbs.Y + c->Top()};
    // Turns the holder's position into the coordinates of this control's parent. A holder at
    // absolute 150, 80 and a parent at 100, 50 give 50, 30; with hsRelatively, an offset of 10, 5
    // and no shift, the control lands at 60, 35.
    const int hx = abs.X - parentAbs.X, hy = abs.Y - parentAbs.Y;
    switch (style) {
        case hsAsColumn:
            left = hx + dx;
            // A width ruled by the align or by automatic sizing is not taken from the holder; the
            // same test guards the copying styles below.
            if (CanSetWidth()) width = h->Width();
            break;
        case hsHorizontally: left = hx + offset.X + dx; break;
        case hsVertically: top = hy + offset.Y + dy; break;
        case hsRelatively:
            left = hx + offset.X + dx;
            top = hy + offset.Y + dy;
            break;
        case hsCopyWidth:
            if (CanSetWidth()) width = h->Width();
            break;
        case hsCopyHeight:
            if (CanSetHeight()) height = h->Height();
            break;
        case hsCopySize:
            if (CanSetWidth()) width = h->Width();
            if (CanSetHeight()) height = h->Height();
            break;
    }
}

void TRLCustomControl::SetBounds(int left, int top, int width, int height) {
    oldBoundsRect_ = BoundsRect();
    // The fixed size comes before the holders, so a holder style that copies a size can still
    // replace it.
    if (sizeFixed_) {
        width = fixedSize_.X;
        height = fixedSize_.Y;
    }
    ApplyHolder(holder_, holdStyle_, HolderOffset, left, top, width, height);
    // Works on the result of the first holder and so has the last word; one holder can set the
    // left position and the other the top.
    ApplyHolder(secondHolder_, secondHoldStyle_, SecondHolderOffset, left, top, width, height);
    // An unchanged rectangle still refreshes children and held controls, but the parent site is
    // neither grown nor realigned, which keeps layout rounds from feeding themselves.
    if (TRect{left, top, left + width, top + height} == oldBoundsRect_) {
        RealignControls();
        AdjustHoldeds();
        return;
    }
    const TRect before = BoundsRect();
    StoreBounds(left, top, width, height);
    // ExpandParentSite measures the growth against this rectangle, so it has to hold the bounds
    // from before StoreBounds.
    oldBoundsRect_ = before;
    // The site grows first, so that Realign then lays out its controls in the new size.
    ExpandParentSite();
    Realign();
    RealignControls();
    AdjustHoldeds();
}

void TRLCustomControl::Realign() {
    if (Loading) return;
    if (TRLCustomSite* site = FindParentSite()) site->RealignControls();
}

void TRLCustomControl::SetAlign(TRLControlAlign value) {
    if (value == align_) return;
    const TRLControlAlign old = align_;
    // Align and anchors exclude each other: a real align clears the anchors, and SetAnchors resets
    // the align in turn.
    if (value != faNone) anchors_.Clear();
    align_ = value;
    UpdatePlaced();
    // When the free direction changes, as from faTop (height) to faLeft (width), the control is
    // first measured as faNone, where both directions are free. Without this the size imposed by
    // the old align would be carried into the new one.
    if ((IsHeightFreeAlign(old) && IsWidthFreeAlign(value)) || (IsWidthFreeAlign(old) && IsHeightFreeAlign(value))) {
        align_ = faNone;
        AdjustBounds();
        align_ = value;
    }
    Realign();
}

void TRLCustomControl::SetAnchors(TRLControlAnchors value) {
    if (!value.Empty()) align_ = faNone;
    anchors_ = value;
    UpdatePlaced();
}

// The width may be imposed from outside only if the align leaves it free and automatic sizing does
// not already rule it.
bool TRLCustomControl::CanSetWidth() const {
    return IsWidthFreeAlign(align_) && !(AutoSizeDir.Contains(asWidthDir) && autoSize_);
}

bool TRLCustomControl::CanSetHeight() const {
    return IsHeightFreeAlign(align_) && !(AutoSizeDir.Contains(asHeightDir) && autoSize_);
}

void TRLCustomControl::SetHolder(TRLCustomControl* value) {
    if (value == holder_) return;
    TRLCustomControl* old = holder_;
    // Set before AddHolded, because that call adjusts the bounds and SetBounds reads holder_.
    holder_ = value;
    if (old) old->RemoveHolded(this);
    if (value) value->AddHolded(this, false);
}

void TRLCustomControl::SetSecondHolder(TRLCustomControl* value) {
    if (value == secondHolder_) return;
    TRLCustomControl* old = secondHolder_;
    secondHolder_ = value;
    if (old) old->RemoveHolded(this);
    if (value) value->AddHolded(this, true);
}

void TRLCustomControl::SetHoldStyle(TRLHoldStyle value) {
    holdStyle_ = value;
    // Adding the control again takes a fresh offset from the present positions and applies the new
    // style at once.
    if (holder_) {
        holder_->RemoveHolded(this);
        holder_->AddHolded(this, false);
    }
}

void TRLCustomControl::SetSecondHoldStyle(TRLHoldStyle value) {
    secondHoldStyle_ = value;
    if (secondHolder_) {
        secondHolder_->RemoveHolded(this);
        secondHolder_->AddHolded(this, true);
    }
}

void TRLCustomControl::AddHolded(TRLCustomControl* control, bool second) {
    if (!control || control == this) return;
    // A control is listed once even if this one is both its holders, but its offset is taken anew
    // on each call.
    if (std::find(holdeds_.begin(), holdeds_.end(), control) == holdeds_.end()) {
        holdeds_.push_back(control);
        // Lets Notification drop the control from the list when it is destroyed.
        FreeNotification(control);
    }
    const TPoint mine = AbsolutePosition(), theirs = control->AbsolutePosition();
    // The offset is a difference of absolute positions, so the two may have different parents: a
    // holder at 10, 20 and a control at 30, 50 give 20, 30.
    const TPoint offset{theirs.X - mine.X, theirs.Y - mine.Y};
    if (second) control->SecondHolderOffset = offset;
    else control->HolderOffset = offset;
    control->AdjustBounds();
}

// Removes just the list entry; the control's own holder pointer is left to the caller.
void TRLCustomControl::RemoveHolded(TRLCustomControl* control) {
    holdeds_.erase(std::remove(holdeds_.begin(), holdeds_.end(), control), holdeds_.end());
}

void TRLCustomControl::AdjustHoldeds() {
    // Two controls may hold each other; the flag ends the circle when the adjustment returns to
    // this one.
    if (ControlState.Contains(stAdjustingHoldeds)) return;
    TStateGuard guard(ControlState, stAdjustingHoldeds);
    // Loops over a copy, since adjusting a control may change holdeds_.
    const std::vector<TRLCustomControl*> held = holdeds_;
    for (TRLCustomControl* control : held) control->AdjustBounds();
}

void TRLCustomControl::ExpandParentSite() {
    // Restoring saved bounds must not grow the site, and a change that comes back from the site
    // must not start a second expansion.
    if (Loading || ControlState.Contains(stRestoringBounds) || ControlState.Contains(stExpandingParent)) return;
    TStateGuard guard(ControlState, stExpandingParent);
    const int dw = Width() - oldBoundsRect_.Width();
    const int dh = Height() - oldBoundsRect_.Height();
    auto grow = [&](bool widthWise) {
        // If the control's own align rules this direction, the change came from the layout and is
        // not passed upwards.
        if (!(widthWise ? IsWidthFreeAlign(align_) : IsHeightFreeAlign(align_))) return;
        TRLCustomSite* site = FindParentSite();
        // Sites whose own align fixes this direction cannot grow, so the search climbs to the
        // first one that can.
        while (site && !(widthWise ? IsWidthFreeAlign(site->Align()) : IsHeightFreeAlign(site->Align())))
            site = site->FindParentSite();
        if (!site || !site->AutoSizeDir.Contains(widthWise ? asWidthDir : asHeightDir)) return;
        if (site->AutoSize()) site->AdjustBounds();
        else if (site->AutoExpand() && Behavior.Contains(beSiteExpander)) {
            // The site changes by the same difference: a control going from 80 to 100 takes a site
            // of 300 to 320. A negative difference shrinks it.
            if (widthWise) site->SetWidth(site->Width() + dw);
            else site->SetHeight(site->Height() + dh);
        }
    };
    if (dw != 0) grow(true);
    if (dh != 0) grow(false);
}

TRect TRLCustomControl::GetBoundsAtOrigin() const { return TRect{0, 0, Width(), Height()}; }

TRect TRLCustomControl::GetBoundsInSite() const {
    TRect r = BoundsRect();
    // Stops before the nearest custom site, whose own offset must not be added: a control at 5, 5
    // in a panel at 20, 10 gives 25, 15. Without such a site the offsets of all parents are added.
    for (const TRLControl* c = Parent(); c && !c->HasKind(ckCustomSite); c = c->Parent())
        r = TRect{r.Left + c->Left(), r.Top + c->Top(), r.Right + c->Left(), r.Bottom + c->Top()};
    return r;
}

// Space taken by the border on each side; a side that is not drawn, or a border without width,
// counts as 0.
TRect TRLCustomControl::GetBorderInsets() const {
    const TRLBorders& b = Borders();
    if (b.Width() <= 0) return TRect{};
    const int w = b.Width();
    return TRect{b.CanDrawLeft() ? w : 0, b.CanDrawTop() ? w : 0, b.CanDrawRight() ? w : 0, b.CanDrawBottom() ? w : 0};
}

TRect TRLCustomControl::GetClientRect() const {
    TRect r = GetBoundsAtOrigin();
    const TRLBorders& b = Borders();
    if (b.Width() <= 0) return r;
    // One unit more than the border, unlike GetBorderInsets: a border of 1 on both sides leaves 96
    // of 100 here, but 98 in GetClientArea.
    const int w = b.Width() + 1;
    if (b.CanDrawLeft()) r.Left += w;
    if (b.CanDrawTop()) r.Top += w;
    if (b.CanDrawRight()) r.Right -= w;
    if (b.CanDrawBottom()) r.Bottom -= w;
    return r;
}

TRect TRLCustomControl::GetClientArea() const {
    const TRect insets = GetBorderInsets();
    const TRect r = GetBoundsInSite();
    return TRect{r.Left + insets.Left, r.Top + insets.Top, r.Right - insets.Right, r.Bottom - insets.Bottom};
}

// Adds back the insets that GetClientArea takes off, so the given rectangle ends up inside the
// borders.
void TRLCustomControl::SetClientRect(const TRect& rect) {
    const TRect insets = GetBorderInsets();
    SetBoundsRect(TRect{rect.Left - insets.Left, rect.Top - insets.Top, rect.Right + insets.Right,
                        rect.Bottom + insets.Bottom});
}

void TRLCustomControl::SetClientSize(int width, int height) {
    // The difference between outer and client size is kept: with a width of 100 and a client width
    // of 96, asking for 50 gives 54.
    const TRect client = GetClientRect();
    SetBounds(Left(), Top(), Width() + width - client.Width(), Height() + height - client.Height());
}

// There is one slot, not a stack, so a second push before the pop replaces the first rectangle.
void TRLCustomControl::PushBoundsRect() { peekBoundsRect_ = BoundsRect(); }

void TRLCustomControl::PopBoundsRect() {
    // Keeps ExpandParentSite from treating the return to the old size as growth or shrinkage of
    // the content.
    TStateGuard guard(ControlState, stRestoringBounds);
    SetBoundsRect(peekBoundsRect_);
}

// Descends into sites only; children of other controls are not saved. PopChildrenBounds walks the
// same way, so the two belong together as a pair around a temporary layout.
void PushChildrenBounds(TRLControl& parent) {
    for (TRLControl* child : parent.Children())
        if (auto* control = ControlCast<TRLCustomControl>(child)) {
            control->PushBoundsRect();
            if (control->IsSite()) PushChildrenBounds(*control);
        }
}

void PopChildrenBounds(TRLControl& parent) {
    for (TRLControl* child : parent.Children())
        if (auto* control = ControlCast<TRLCustomControl>(child)) {
            // A site gets its bounds back before its children do, so any layout this triggers is
            // followed by the children's own saved rectangles.
            control->PopBoundsRect();
            if (control->IsSite()) PopChildrenBounds(*control);
        }
}

// Published properties.

bool TRLCustomControl::GetPublished(const std::string& name, TRLVariant& value) const {
    // An unknown name returns false and leaves value untouched.
    if (SameText(name, "Caption")) value = Caption();
    else if (SameText(name, "Name")) value = Name();
    else if (SameText(name, "FriendlyName")) value = FriendlyName();
    else if (SameText(name, "Left")) value = Left();
    else if (SameText(name, "Top")) value = Top();
    else if (SameText(name, "Width")) value = Width();
    else if (SameText(name, "Height")) value = Height();
    else if (SameText(name, "Visible")) value = Visible;
    else if (SameText(name, "Enabled")) value = Enabled;
    else if (SameText(name, "AutoSize")) value = AutoSize();
    else if (SameText(name, "Transparent")) value = Transparent();
    else return false;
    return true;
}

bool TRLCustomControl::SetPublished(const std::string& name, const TRLVariant& value) {
    // Converts on demand, so a text meant for Caption is never forced into a number.
    auto integer = [&] { return static_cast<int>(value.AsInteger()); };
    // Values go through the setters where there is one, so bounds and transparency follow as they
    // do in code. "Name" can be read but not set: it ends in the false branch.
    if (SameText(name, "Caption")) SetCaption(value.AsString());
    else if (SameText(name, "FriendlyName")) SetFriendlyName(value.AsString());
    else if (SameText(name, "Left")) SetLeft(integer());
    else if (SameText(name, "Top")) SetTop(integer());
    else if (SameText(name, "Width")) SetWidth(integer());
    else if (SameText(name, "Height")) SetHeight(integer());
    else if (SameText(name, "Visible")) Visible = value.AsBoolean();
    else if (SameText(name, "Enabled")) Enabled = value.AsBoolean();
    else if (SameText(name, "AutoSize")) SetAutoSize(value.AsBoolean());
    else if (SameText(name, "Transparent")) SetTransparent(value.AsBoolean());
    else return false;
    return true;
}

// ---- TRLCustomSite --------------------------------------------------------------------

TRLCustomSite::TRLCustomSite(TComponent* owner)
    : TRLCustomControl(owner), surface_(std::make_unique<TRLGraphicSurface>()) {
    // Makes GetBoundsInSite stop at this control, so the rectangles of the controls inside are
    // relative to it and fit the surface it owns.
    AddControlKind(ckCustomSite);
}

}  // namespace vrel
