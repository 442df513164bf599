// Option objects owned by report controls: borders, margins, the page setup,
// a background picture, a colour gradient and bounds in real units. Each
// tells its owner to re-fit or repaint when a value changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "report/RLCustomControl.h"
#include "report/RLPaperSize.h"
#include "report/graphics/Bitmap.h"

namespace vrel {

// The zero value is sdCustom, not sdNone, so a zero-filled value does not mean "no sides";
// TRLBorders therefore starts its field at sdNone explicitly, which agrees with its four cleared
// draw flags.
enum TRLBorderSides : std::uint8_t { sdCustom, sdNone, sdAll };

// The named accessors for the four sides all forward to two arrays that share one index order: 0
// left, 1 top, 2 right, 3 bottom. SetDrawRight(true), for instance, becomes SetDraw(2, true). A
// change to this order must be made in the draw, fixed and CanDraw accessors together.
class TRLBorders {
public:
    explicit TRLBorders(TRLCustomControl* owner) : parent_(owner) {}

    TRLCustomControl* ParentControl() const { return parent_; }
    void SetParentControl(TRLCustomControl* control);
    bool DrawLeft() const { return draw_[0]; }
    bool DrawTop() const { return draw_[1]; }
    bool DrawRight() const { return draw_[2]; }
    bool DrawBottom() const { return draw_[3]; }
    void SetDrawLeft(bool v) { SetDraw(0, v); }
    void SetDrawTop(bool v) { SetDraw(1, v); }
    void SetDrawRight(bool v) { SetDraw(2, v); }
    void SetDrawBottom(bool v) { SetDraw(3, v); }
    bool FixedLeft() const { return fixed_[0]; }
    bool FixedTop() const { return fixed_[1]; }
    bool FixedRight() const { return fixed_[2]; }
    bool FixedBottom() const { return fixed_[3]; }
    void SetFixedLeft(bool v) { SetFixed(0, v); }
    void SetFixedTop(bool v) { SetFixed(1, v); }
    void SetFixedRight(bool v) { SetFixed(2, v); }
    void SetFixedBottom(bool v) { SetFixed(3, v); }
    int Width() const { return width_; }
    void SetWidth(int value);
    // Color and Style are plain fields: assigning them runs no code of this class, whereas the
    // width and the sides go through setters.
    TColor Color = clBlack;
    TBrushStyle Style = bsSolid;
    TRLBorderSides Sides() const { return sides_; }
    void SetSides(TRLBorderSides value);

    // A side is drawn when wanted and fixed, or when the master report prints
    // every feature.
    bool CanDrawLeft() const { return CanDraw(0); }
    bool CanDrawTop() const { return CanDraw(1); }
    bool CanDrawRight() const { return CanDraw(2); }
    bool CanDrawBottom() const { return CanDraw(3); }

    void PaintTo(TCanvas& canvas, const TRect& rect) const;
    void PaintTo(TRLGraphicSurface& surface, const TRect& rect) const;

private:
    // The side must be 0 to 3, since it selects an entry of a four-element array.
    void SetDraw(int side, bool value);
    void SetFixed(int side, bool value);
    bool CanDraw(int side) const;
    // This can be const and still act on the control, because constness covers the pointer parent_
    // and not the control it points to.
    void Refit() const;
    std::vector<TRect> SideRects(const TRect& rect) const;

    TRLCustomControl* parent_;
    bool draw_[4] = {false, false, false, false};
    bool fixed_[4] = {false, false, false, false};
    int width_ = 1;
    TRLBorderSides sides_ = sdNone;
};

// Values and defaults are kept apart in two arrays with the same order: 0 left, 1 top, 2 right, 3
// bottom.
class TRLMargins {
public:
    explicit TRLMargins(TRLCustomControl* owner) : owner_(owner) {}
    double LeftMargin() const { return values_[0]; }
    double TopMargin() const { return values_[1]; }
    double RightMargin() const { return values_[2]; }
    double BottomMargin() const { return values_[3]; }
    void SetLeftMargin(double v) { Set(0, v); }
    void SetTopMargin(double v) { Set(1, v); }
    void SetRightMargin(double v) { Set(2, v); }
    void SetBottomMargin(double v) { Set(3, v); }
    void SetDefaults(double left, double top, double right, double bottom);
    // The index goes straight to the array, so the caller must pass 0 to 3.
    double Default(int side) const { return defaults_[side]; }
    // Use this rather than "=" to take over margins: the implicit assignment operator would also
    // copy owner_, and later changes would then reach the source's control.
    void Assign(const TRLMargins& source);

private:
    void Set(int side, double value);
    TRLCustomControl* owner_;
    double values_[4] = {0, 0, 0, 0};
    double defaults_[4] = {0, 0, 0, 0};
};

// What the page setup asks of its report.
struct TRLPageSetupOwner {
    std::function<void()> Changed;                 // reload metrics, re-fit, repaint
    std::function<bool()> UnlimitedHeight;         // report option
    std::function<bool()> Designing;
    std::function<bool()> Running;                 // writing or closing a run
};

class TRLPageSetup {
public:
    explicit TRLPageSetup(TRLPageSetupOwner owner = {}) : owner_(std::move(owner)) {}
    TRLPaperSize PaperSize() const { return paperSize_; }
    void SetPaperSize(TRLPaperSize value);
    double PaperWidth() const { return width_; }
    void SetPaperWidth(double value);
    double PaperHeight() const { return height_; }
    void SetPaperHeight(double value);
    TRLPageOrientation Orientation() const { return orientation_; }
    void SetOrientation(TRLPageOrientation value);
    bool ForceEmulation = false;
    // width_ and height_ hold the sheet's own sides, and orientation only swaps them on reading:
    // 210 x 297 in landscape gives an oriented width of 297 and an oriented height of 210.
    double OrientedWidth() const { return orientation_ == poLandscape ? height_ : width_; }
    double OrientedHeight() const { return orientation_ == poLandscape ? width_ : height_; }
    // The conditional picks the field itself, so in landscape a value of 300 is stored in height_.
    // The field is written directly: Notify is not called and paperSize_ stays as it was.
    void SetOrientedWidth(double v) { (orientation_ == poLandscape ? height_ : width_) = v; }
    void SetOrientedHeight(double v) { (orientation_ == poLandscape ? width_ : height_) = v; }
    // As with the margins, "=" would copy the owner's callbacks along with the values.
    void Assign(const TRLPageSetup& source);

private:
    void Notify() const {
        if (owner_.Changed) owner_.Changed();
    }
    // Without the callback the height counts as limited.
    bool Unlimited() const { return owner_.UnlimitedHeight && owner_.UnlimitedHeight(); }

    TRLPageSetupOwner owner_;
    // These starting values belong together: A4 is 210 x 297 millimetres upright. Change them as a
    // set.
    TRLPaperSize paperSize_ = fpA4;
    double width_ = 210;
    double height_ = 297;
    TRLPageOrientation orientation_ = poPortrait;
};

enum TRLImageArrange : std::uint8_t { baAligned, baSidebySide, baCenter, baDistributed };

class TRLBackground {
public:
    explicit TRLBackground(TRLCustomControl* owner) : owner_(owner) {}
    TRLControlAlign Align = faClient;
    TRLImageArrange Arrange = baAligned;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    int Width = 40;
    int Height = 40;
    bool Stretch = false;
    // The background keeps ownership; the pointer is null until a picture is set and must not be
    // used after picture_ is replaced.
    const TBitmap* Picture() const { return picture_.get(); }
    // Copies the picture (nullptr empties it).
    void SetPicture(const TBitmap* picture);
    void AdjustSize();
    void PaintTo(TRLGraphicSurface& surface, const TRect& rect) const;

private:
    TRLCustomControl* owner_;
    bool autoSize_ = true;
    // Sole ownership also makes the whole TRLBackground impossible to copy with "=" or a copy
    // constructor.
    std::unique_ptr<TBitmap> picture_;
};

enum TRLDegradeDirection : std::uint8_t { ddNone, ddHorizontal, ddVertical };

class TRLDegradeEffect {
public:
    explicit TRLDegradeEffect(TRLCustomControl* owner) : owner_(owner) {}
    TColor OppositeColor = clBlack;
    TRLDegradeDirection Direction = ddNone;
    int Granularity() const { return granularity_; }
    // Values below 1 are refused (they would divide by zero).
    void SetGranularity(int value);
    void PaintTo(TRLGraphicSurface& surface, const TRect& rect) const;

private:
    TRLCustomControl* owner_;
    // Starts at the lowest value the setter accepts, so it is a valid divisor before any call.
    int granularity_ = 1;
};

enum TRLRealBoundsUnit : std::uint8_t { buNone, buMilimeters, buInches };

class TRLRealBounds {
public:
    // The control is accepted but not stored, so these bounds hold values only and have no way to
    // reach it when one changes.
    explicit TRLRealBounds(TRLCustomControl*) {}
    TRLRealBoundsUnit UsedUnit = buNone;
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

}  // namespace vrel
