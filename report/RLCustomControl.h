// Printable controls: a light control tree of our own (owner and component
// order, parent and children, bounds, visibility, colour and font with their
// parent links, removal notifications) and the printable control base that
// every report element shares: its two captions, the print decision,
// printing onto the page surface of the enclosing site, the lookups of the
// enclosing containers, and the geometry of sizing, alignment, holders and
// parent expansion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Exception.h"
#include "platform/Set.h"
#include "report/RLExpressionParser.h"
#include "report/RLMetaFile.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TRLBorders;
class TRLRealBounds;
class TRLCustomControl;
class TRLCustomSite;
class TRLSite;
class TRLCustomBandSet;
class TRLCustomBand;
class TRLCustomPager;
class TRLCustomSkipper;
class TRLCustomSubDetail;
class TRLCustomGroup;
class TRLCustomReport;
class IRLReportContext;

enum TRLControlAlign : std::uint8_t {
    faNone, faLeft, faTop, faRight, faBottom, faLeftMost, faRightMost, faClient, faLeftTop, faRightTop,
    faLeftBottom, faRightBottom, faCenter, faCenterLeft, faCenterTop, faCenterRight, faCenterBottom,
    faClientLeft, faClientTop, faClientRight, faClientBottom, faHeight, faWidth, faLeftOnly, faRightOnly,
    faTopOnly, faBottomOnly
};
enum TRLControlAnchorsType : std::uint8_t { fkLeft, fkTop, fkRight, fkBottom };
using TRLControlAnchors = TSet<TRLControlAnchorsType, 4>;
enum TRLAutoSizeDirType : std::uint8_t { asWidthDir, asHeightDir };
using TRLAutoSizeDirSet = TSet<TRLAutoSizeDirType, 2>;
enum TRLControlBehaviorType : std::uint8_t { beSiteExpander };
using TRLControlBehavior = TSet<TRLControlBehaviorType, 1>;
enum TRLControlStateType : std::uint8_t {
    stPrinting, stAligningControls, stAdjustingHoldeds, stAdjustingBounds, stExpandingParent, stRestoringBounds,
    stMeasuringHeights
};
using TRLControlState = TSet<TRLControlStateType, 7>;
enum TRLHoldStyle : std::uint8_t {
    hsAsColumn, hsHorizontally, hsVertically, hsRelatively, hsCopyWidth, hsCopyHeight, hsCopySize
};
enum TRLPrintQuality : std::uint8_t { pqFullFeature, pqFixedOnly };

// The engine classes a control belongs to, one bit per class; each class's
// constructor adds its bit, so the lookups that run for every control and
// every print test a bit instead of casting.
enum TRLControlKind : std::uint16_t {
    ckCustomControl = 1 << 0, ckCustomSite = 1 << 1, ckSite = 1 << 2, ckBandSet = 1 << 3, ckBand = 1 << 4,
    ckPager = 1 << 5, ckSkipper = 1 << 6, ckSubDetail = 1 << 7, ckGroup = 1 << 8, ckReport = 1 << 9
};
template <typename T>
struct TRLControlKindOf;
template <> struct TRLControlKindOf<TRLCustomControl> { static constexpr TRLControlKind Value = ckCustomControl; };
template <> struct TRLControlKindOf<TRLCustomSite> { static constexpr TRLControlKind Value = ckCustomSite; };
template <> struct TRLControlKindOf<TRLSite> { static constexpr TRLControlKind Value = ckSite; };
template <> struct TRLControlKindOf<TRLCustomBandSet> { static constexpr TRLControlKind Value = ckBandSet; };
template <> struct TRLControlKindOf<TRLCustomBand> { static constexpr TRLControlKind Value = ckBand; };
template <> struct TRLControlKindOf<TRLCustomPager> { static constexpr TRLControlKind Value = ckPager; };
template <> struct TRLControlKindOf<TRLCustomSkipper> { static constexpr TRLControlKind Value = ckSkipper; };
template <> struct TRLControlKindOf<TRLCustomSubDetail> { static constexpr TRLControlKind Value = ckSubDetail; };
template <> struct TRLControlKindOf<TRLCustomGroup> { static constexpr TRLControlKind Value = ckGroup; };
template <> struct TRLControlKindOf<TRLCustomReport> { static constexpr TRLControlKind Value = ckReport; };

bool IsHeightFreeAlign(TRLControlAlign align);
bool IsWidthFreeAlign(TRLControlAlign align);

// ---- The control tree -------------------------------------------------------

class TRLControl : public TComponent {
public:
    explicit TRLControl(TComponent* owner = nullptr);
    ~TRLControl() override;

    TRLControl* Parent() const { return parent_; }
    virtual void SetParent(TRLControl* parent);
    // Children in the order they were parented.
    const std::vector<TRLControl*>& Children() const { return children_; }
    // Children sorted by their index among their owner's components.
    std::vector<TRLControl*> ChildrenInCreationOrder() const;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TRect BoundsRect() const { return TRect{left_, top_, left_ + width_, top_ + height_}; }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);

    bool Visible = true;
    bool Enabled = true;
    TColor Color() const;
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value) { parentColor_ = value; }
    // The font in force: the parent's while ParentFont is on.
    const TFont& Font() const;
    // A font of its own (ParentFont goes off).
    TFont& EditFont();
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    // Whether the control is of the engine class of that bit.
    bool HasKind(TRLControlKind kind) const { return (kinds_ & kind) != 0; }
    // The report services this control offers (set by IRLReportContext).
    IRLReportContext* OwnReportContext() const { return ownContext_; }
    // How many children are sites, and how many are aligned or anchored
    // (visible or not): a site with none of the latter has nothing to place.
    int SiteChildCount() const { return siteChildren_; }
    int PlacedChildCount() const { return placedChildren_; }

    // Whether a form is being loaded (geometry stays as stored).
    bool Loading = false;
    // Whether the control is being designed (design-time rules apply).
    bool Designing = false;

protected:
    // The bounds without any rule (the class library's own setter).
    void StoreBounds(int left, int top, int width, int height);
    virtual void ColorChanged() {}
    virtual void FontChanged() {}
    // Whether the control is aligned or anchored (kept up to date by the
    // printable controls, counted by the parent).
    void SetPlaced(bool value);
    void AddControlKind(TRLControlKind kind) { kinds_ = static_cast<std::uint16_t>(kinds_ | kind); }

private:
    friend class IRLReportContext;
    // Adds (or takes away) this control in the parent's child counts.
    void CountIn(TRLControl& parent, int delta) const;
    TRLControl* parent_ = nullptr;
    IRLReportContext* ownContext_ = nullptr;
    std::uint16_t kinds_ = 0;
    bool placed_ = false;
    int siteChildren_ = 0;
    int placedChildren_ = 0;
    std::vector<TRLControl*> children_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TColor color_ = clWindow;
    bool parentColor_ = false;
    TFont font_;
    bool parentFont_ = true;
};

// ---- The printable control base --------------------------------------------------

// The control as an engine class T (nullptr when it is not one): a bit test
// and a static cast, for the lookups of the hot paths.
template <typename T>
T* ControlCast(TRLControl* control) {
    return control && control->HasKind(TRLControlKindOf<T>::Value) ? static_cast<T*>(control) : nullptr;
}
template <typename T>
const T* ControlCast(const TRLControl* control) {
    return control && control->HasKind(TRLControlKindOf<T>::Value) ? static_cast<const T*>(control) : nullptr;
}
// The nearest parent of the control (the control itself not included) that
// is an engine class T, or nullptr.
template <typename T>
T* FindParentOf(const TRLControl& control) {
    for (TRLControl* c = control.Parent(); c; c = c->Parent())
        if (auto* found = ControlCast<T>(c)) return found;
    return nullptr;
}

// What a report offers the controls inside it while it runs (the report
// itself arrives with pagination). A control that offers it passes itself
// on construction, so the controls inside find it without a cast.
class IRLReportContext {
public:
    explicit IRLReportContext(TRLControl* self) : self_(*self) { self_.ownContext_ = this; }
    virtual ~IRLReportContext() {
        if (self_.ownContext_ == this) self_.ownContext_ = nullptr;
    }
    IRLReportContext(const IRLReportContext&) = delete;
    IRLReportContext& operator=(const IRLReportContext&) = delete;
    // True while the report writes or closes its pages.
    virtual bool IsPreparing() const = 0;
    virtual TRLPrintQuality PrintQuality() const = 0;
    // The report's text filter; may change the text or veto printing.
    virtual void FilterText(std::string& text, bool& printIt) = 0;
    // True while blank records are printed (the caption goes empty).
    virtual bool IsBlankRecord() const = 0;

private:
    TRLControl& self_;
};

class TRLCustomControl : public TRLControl, public IRLPublished {
public:
    using TBeforePrintEvent = std::function<void(TRLCustomControl& sender, bool& printIt)>;
    using TBeforeTextEvent = std::function<void(TRLCustomControl& sender, std::string& text, bool& printIt)>;
    using TNotifyEvent = std::function<void(TRLCustomControl& sender)>;

    explicit TRLCustomControl(TComponent* owner = nullptr);
    ~TRLCustomControl() override;

    // Class name, for default names and messages.
    virtual std::string ClassName() const { return "TRLCustomControl"; }

    // Properties formulas reach by name: Caption, Name, FriendlyName, Left,
    // Top, Width, Height, Visible, Enabled, AutoSize, Transparent.
    std::string PublishedClassName() const override { return ClassName(); }
    bool GetPublished(const std::string& name, TRLVariant& value) const override;
    bool SetPublished(const std::string& name, const TRLVariant& value) override;
    // Whether the control is a site (has a page surface of its own).
    bool IsSite() const { return HasKind(ckCustomSite); }

    // ---- Caption ----------------------------------------------------------
    // The caption being printed while the report runs, else the designed one
    // (at design time an empty caption reads as the default caption).
    std::string Caption() const;
    void SetCaption(const std::string& value);
    std::string GetDefaultCaption() const;
    std::string MakeCaption();
    void UpdateCaption();

    // ---- Options ------------------------------------------------------------
    TRLControlAlign Align() const { return align_; }
    void SetAlign(TRLControlAlign value);
    TRLControlAnchors Anchors() const { return anchors_; }
    void SetAnchors(TRLControlAnchors value);
    TRLTextAlignment Alignment = taLeftJustify;
    TRLTextLayout Layout = tlTop;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    TRLAutoSizeDirSet AutoSizeDir;
    bool AutoExpand() const { return autoExpand_; }
    void SetAutoExpand(bool value);
    bool AutoTrunc() const { return autoTrunc_; }
    void SetAutoTrunc(bool value);
    TRLControlBehavior Behavior;
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    const std::string& FriendlyName() const { return friendlyName_; }
    void SetFriendlyName(const std::string& value);
    TRLBorders& Borders() const { return *borders_; }
    TRLRealBounds& RealBounds() const { return *realBounds_; }
    TRLControlState ControlState;
    TRect OldBoundsRect() const { return oldBoundsRect_; }
    TRect PeekBoundsRect() const { return peekBoundsRect_; }
    void FixSize(int width, int height);
    void ReleaseSize() { sizeFixed_ = false; }
    bool CouldPrint() const { return couldPrint_; }

    TBeforePrintEvent BeforePrint;
    TBeforeTextEvent BeforeText;
    TNotifyEvent AfterPrint;
    TNotifyEvent OnMeasureHeight;

    // ---- Printing -------------------------------------------------------------
    virtual bool DecideCouldPrint();
    void Print();
    void DoAfterPrint();
    void PrepareChildren();
    void PrintChildren();
    bool IsMeasurable() const;
    void MeasureHeight();
    virtual void RefreshCaption() { SetCaption(MakeCaption()); }

    // ---- Lookups ----------------------------------------------------------------
    TRLCustomSite* FindParentSite() const;
    TRLGraphicSurface* FindParentSurface() const;
    // Raises "<not found>: <Name>.ParentSurface" when there is none.
    TRLGraphicSurface& RequestParentSurface() const;
    // The report context of the nearest parent (or this control) that offers one.
    IRLReportContext* FindReportContext() const;
    bool IsPreparing() const;

    // ---- Geometry ---------------------------------------------------------------
    void SetBounds(int left, int top, int width, int height) override;
    void AdjustBounds();
    void Realign();
    virtual void RealignControls() {}
    bool CanSetWidth() const;
    bool CanSetHeight() const;
    TRLCustomControl* Holder() const { return holder_; }
    void SetHolder(TRLCustomControl* value);
    TRLHoldStyle HoldStyle() const { return holdStyle_; }
    void SetHoldStyle(TRLHoldStyle value);
    TPoint HolderOffset;
    TRLCustomControl* SecondHolder() const { return secondHolder_; }
    void SetSecondHolder(TRLCustomControl* value);
    TRLHoldStyle SecondHoldStyle() const { return secondHoldStyle_; }
    void SetSecondHoldStyle(TRLHoldStyle value);
    TPoint SecondHolderOffset;
    const std::vector<TRLCustomControl*>& Holdeds() const { return holdeds_; }
    void AddHolded(TRLCustomControl* control, bool second);
    void RemoveHolded(TRLCustomControl* control);
    void AdjustHoldeds();
    void ExpandParentSite();
    TRect GetBoundsAtOrigin() const;
    virtual TRect GetSiteBoundsAtOrigin() const { return GetBoundsAtOrigin(); }
    TRect GetBoundsInSite() const;
    TRect GetClientRect() const;
    TRect GetClientArea() const;
    TRect GetBorderInsets() const;
    void SetClientRect(const TRect& rect);
    void SetClientSize(int width, int height);
    int ClientWidth() const { return GetClientRect().Width(); }
    int ClientHeight() const { return GetClientRect().Height(); }
    void PushBoundsRect();
    void PopBoundsRect();

    // Hooks the leaf classes override.
    virtual TPoint MeasureContentSize() { return TPoint{Width(), Height()}; }
    virtual std::string ComposeCaption() { return Caption(); }
    virtual void PrintSelf();

    // The border rules of a report's print quality (outside any report: only
    // fixed sides count).
    bool FullFeatured() const;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    void ColorChanged() override;
    void FontChanged() override;
    // The enclosing site's surface prepared for this control's drawing: the
    // generator set and a new drawing group started.
    TRLGraphicSurface& BeginDrawing();

private:
    void ApplyHolder(TRLCustomControl* holder, TRLHoldStyle style, TPoint offset, int& left, int& top, int& width,
                     int& height) const;
    TPoint AbsolutePosition() const;
    bool IsBlankRecord() const;

    std::string preparingCaption_;
    std::string caption_;
    TRLControlAlign align_ = faNone;
    TRLControlAnchors anchors_;
    // Tells the parent whether this control is aligned or anchored now.
    void UpdatePlaced() { SetPlaced(align_ != faNone || !anchors_.Empty()); }
    bool autoSize_ = false;
    bool autoExpand_ = false;
    bool autoTrunc_ = false;
    bool transparent_ = true;
    std::string friendlyName_;
    std::unique_ptr<TRLBorders> borders_;
    std::unique_ptr<TRLRealBounds> realBounds_;
    TRLCustomControl* holder_ = nullptr;
    TRLHoldStyle holdStyle_ = hsAsColumn;
    TRLCustomControl* secondHolder_ = nullptr;
    TRLHoldStyle secondHoldStyle_ = hsAsColumn;
    std::vector<TRLCustomControl*> holdeds_;
    TRect peekBoundsRect_;
    TRect oldBoundsRect_;
    TPoint fixedSize_;
    bool sizeFixed_ = false;
    bool couldPrint_ = false;
};

// A container with a page surface of its own: the controls inside it record
// there. (Bands, pagers and the report build on it with pagination.)
class TRLCustomSite : public TRLCustomControl {
public:
    explicit TRLCustomSite(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TRLCustomSite"; }
    TRLGraphicSurface& Surface() { return *surface_; }

private:
    std::unique_ptr<TRLGraphicSurface> surface_;
};

// Saves and restores the bounds of every report control below the parent.
void PushChildrenBounds(TRLControl& parent);
void PopChildrenBounds(TRLControl& parent);

// The engine's error for a missing container: "<not found>: <name><suffix>".
VREL_DECLARE_EXCEPTION(ERLControlError, Exception);

}  // namespace vrel
