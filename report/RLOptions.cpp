/*
 * Holds the option objects of report controls and pages: borders, margins, page setup, background
 * picture and gradient. Setters that affect layout store the value first and then tell the owner,
 * through AdjustBounds or Notify, so the owner sees the new state; most return early when nothing
 * changes, which avoids needless layout work. The painting methods compute rectangles from the
 * area they are given and draw them on a surface or canvas. Sides are indexed 0 left, 1 top, 2
 * right, 3 bottom, and the index is not checked.
 */
#include "report/RLOptions.h"

#include <algorithm>
#include <cmath>

#include "report/RLUtils.h"

namespace vrel {

// ---- Borders ------------------------------------------------------------------------

void TRLBorders::Refit() const {
    if (parent_) parent_->AdjustBounds();
}

// Passing nullptr detaches the borders; Refit then does nothing, and only fixed sides can still be
// drawn.
void TRLBorders::SetParentControl(TRLCustomControl* control) {
    parent_ = control;
    Refit();
}

void TRLBorders::SetDraw(int side, bool value) {
    if (draw_[side] == value) return;
    draw_[side] = value;
    // A side that is not drawn cannot stay fixed.
    if (!value) fixed_[side] = false;
    const bool all = draw_[0] && draw_[1] && draw_[2] && draw_[3];
    const bool any = draw_[0] || draw_[1] || draw_[2] || draw_[3];
    // sides_ summarises draw_. It stays sdAll or sdNone only while the flags still agree;
    // otherwise it becomes sdCustom. Switching on four sides one by one therefore ends as
    // sdCustom, not sdAll.
    if (!(all && sides_ == sdAll) && (any || sides_ != sdNone)) sides_ = sdCustom;
    Refit();
}

// Fixing a side also switches it on, but releasing it leaves it drawn. The flag is set before
// SetDraw so that a bounds adjustment started there already sees it.
void TRLBorders::SetFixed(int side, bool value) {
    fixed_[side] = value;
    if (value) SetDraw(side, true);
}

// Negative widths are ignored. Width 0 is accepted and makes SideRects return nothing.
void TRLBorders::SetWidth(int value) {
    if (value == width_ || value < 0) return;
    width_ = value;
    Refit();
}

void TRLBorders::SetSides(TRLBorderSides value) {
    if (value == sides_) return;
    sides_ = value;
    if (value == sdNone) {
        std::fill(std::begin(draw_), std::end(draw_), false);
        std::fill(std::begin(fixed_), std::end(fixed_), false);
    } else if (value == sdAll) {
        // fixed_ is left as it was, so sides fixed earlier stay fixed.
        std::fill(std::begin(draw_), std::end(draw_), true);
    } else {
        // Other values change only the summary, not which sides are drawn, so no new layout is
        // needed.
        return;
    }
    Refit();
}

// A side that is not fixed is drawn only when there is a parent and it reports FullFeatured.
bool TRLBorders::CanDraw(int side) const { return draw_[side] && (fixed_[side] || (parent_ && parent_->FullFeatured())); }

// The strips lie inside r and overlap at the corners: for a width of 2 in a 100 x 50 area at the
// origin, the right strip covers x 98 to 100 over the full height. All strips share one colour, so
// the overlap does not show.
std::vector<TRect> TRLBorders::SideRects(const TRect& r) const {
    std::vector<TRect> out;
    if (width_ <= 0) return out;
    if (CanDraw(0)) out.push_back(TRect{r.Left, r.Top, r.Left + width_, r.Bottom});
    if (CanDraw(1)) out.push_back(TRect{r.Left, r.Top, r.Right, r.Top + width_});
    if (CanDraw(2)) out.push_back(TRect{r.Right - width_, r.Top, r.Right, r.Bottom});
    if (CanDraw(3)) out.push_back(TRect{r.Left, r.Bottom - width_, r.Right, r.Bottom});
    return out;
}

// Pen and brush get the same colour so that the outline merges with the fill. Both stay changed on
// the canvas afterwards.
void TRLBorders::PaintTo(TCanvas& canvas, const TRect& rect) const {
    canvas.Pen = TPen{Color, pmCopy, psSolid, 1};
    canvas.Brush = TBrush{Color, bsSolid};
    for (const TRect& r : SideRects(rect)) canvas.Rectangle(r);
}

void TRLBorders::PaintTo(TRLGraphicSurface& surface, const TRect& rect) const {
    surface.Pen = TPen{Color, pmCopy, psSolid, 1};
    surface.Brush = TBrush{Color, bsSolid};
    for (const TRect& r : SideRects(rect)) surface.Rectangle(r);
}

// ---- Margins ----------------------------------------------------------------------------

void TRLMargins::Set(int side, double value) {
    if (values_[side] == value) return;
    values_[side] = value;
    if (owner_) owner_->AdjustBounds();
}

void TRLMargins::SetDefaults(double left, double top, double right, double bottom) {
    const double values[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        defaults_[i] = values[i];
        // Set adjusts the owner's bounds once for each side that changes, so a call can cause up
        // to four adjustments.
        Set(i, values[i]);
    }
}

// Only the current values are copied; this object keeps its own defaults and owner.
void TRLMargins::Assign(const TRLMargins& source) {
    for (int i = 0; i < 4; ++i) Set(i, source.values_[i]);
}

// ---- Page setup -----------------------------------------------------------------------------

void TRLPageSetup::SetPaperSize(TRLPaperSize value) {
    if (value == paperSize_) return;
    paperSize_ = value;
    // Switching to fpCustom keeps the previous paper's size as the starting point for
    // SetPaperWidth and SetPaperHeight, which work only in that mode.
    if (value != fpCustom) {
        width_ = PaperInfo(value).Width;
        height_ = PaperInfo(value).Height;
    }
    Notify();
}

void TRLPageSetup::SetPaperWidth(double value) {
    if (value == width_ || paperSize_ != fpCustom || value == 0) return;
    width_ = value;
    Notify();
}

void TRLPageSetup::SetPaperHeight(double value) {
    if (value == height_ || paperSize_ != fpCustom || value == 0) return;
    const bool designing = owner_.Designing && owner_.Designing();
    const bool running = owner_.Running && owner_.Running();
    // A page of unlimited height takes a new height only while designing or running. A callback
    // that is not set counts as no.
    if (Unlimited() && !designing && !running) return;
    height_ = value;
    Notify();
}

// The stored width and height are not swapped. An unlimited page refuses landscape.
void TRLPageSetup::SetOrientation(TRLPageOrientation value) {
    if (value == orientation_) return;
    if (Unlimited() && value == poLandscape) return;
    orientation_ = value;
    Notify();
}

void TRLPageSetup::Assign(const TRLPageSetup& source) {
    // The paper size must come first: the width and height setters ignore their value unless the
    // size is already fpCustom. For a named size they do nothing, as SetPaperSize has filled in
    // both.
    SetPaperSize(source.paperSize_);
    SetOrientation(source.orientation_);
    SetPaperWidth(source.width_);
    SetPaperHeight(source.height_);
    ForceEmulation = source.ForceEmulation;
}

// ---- Background ----------------------------------------------------------------------------------

void TRLBackground::SetAutoSize(bool value) {
    autoSize_ = value;
    if (value) AdjustSize();
}

// The picture is assigned to a bitmap of this object's own, so the caller's pointer is not kept.
void TRLBackground::SetPicture(const TBitmap* picture) {
    if (picture) {
        picture_ = std::make_unique<TBitmap>();
        picture_->Assign(*picture);
    } else {
        picture_.reset();
    }
    if (autoSize_) AdjustSize();
}

// Without a picture, or with an empty one, the last Width and Height stay.
void TRLBackground::AdjustSize() {
    if (picture_ && !picture_->Empty()) {
        Width = picture_->Width();
        Height = picture_->Height();
    }
}

void TRLBackground::PaintTo(TRLGraphicSurface& surface, const TRect& r) const {
    if (!picture_ || picture_->Empty()) return;
    const int w = Width, h = Height;
    const int cx = Div(r.Left + r.Right - w, 2), cy = Div(r.Top + r.Bottom - h, 2);
    const int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
    if (Arrange == baAligned) {
        TRect t;
        switch (Align) {
            case faNone: case faLeftTop: t = TRect{L, T, L + w, T + h}; break;
            case faLeft: case faLeftMost: t = TRect{L, T, L + w, B}; break;
            case faTop: t = TRect{L, T, R, T + h}; break;
            case faRight: case faRightMost: t = TRect{R - w, T, R, B}; break;
            case faBottom: t = TRect{L, B - h, R, B}; break;
            case faClient: t = TRect{L, T, R, B}; break;
            case faRightTop: t = TRect{R - w, T, R, T + h}; break;
            case faLeftBottom: t = TRect{L, B - h, L + w, B}; break;
            case faRightBottom: t = TRect{R - w, B - h, R, B}; break;
            case faCenter: t = TRect{cx, cy, cx + w, cy + h}; break;
            case faCenterLeft: case faClientLeft: case faLeftOnly: t = TRect{L, cy, L + w, cy + h}; break;
            case faCenterTop: case faClientTop: case faTopOnly: t = TRect{cx, T, cx + w, T + h}; break;
            case faCenterRight: case faClientRight: case faRightOnly: t = TRect{R - w, cy, R, cy + h}; break;
            case faCenterBottom: case faClientBottom: case faBottomOnly: t = TRect{cx, B - h, cx + w, B}; break;
            case faHeight: t = TRect{cx, T, cx + w, B}; break;
            case faWidth: t = TRect{L, cy, R, cy + h}; break;
        }
        // Without Stretch the target is cut down to the picture's size from its top left corner: a
        // 50 x 40 picture with faClient in a 200 x 100 area is drawn 50 x 40 at the left top.
        if (!Stretch) {
            t.Right = std::min(t.Right, t.Left + picture_->Width());
            t.Bottom = std::min(t.Bottom, t.Top + picture_->Height());
        }
        surface.StretchDraw(t, picture_.get(), false);
    } else if (Arrange == baCenter) {
        const int pw = Stretch ? w : picture_->Width(), ph = Stretch ? h : picture_->Height();
        surface.StretchDraw(TRect{cx, cy, cx + pw, cy + ph}, picture_.get(), false);
    } else {
        // Tiles advance by w and h, so a step of 0 would never end the loops.
        if (w <= 0 || h <= 0 || r.Width() <= 0 || r.Height() <= 0) return;
        // Tiling goes through a bitmap the size of the area, whose edges cut off the partial
        // tiles, and reaches the surface as one picture.
        TBitmap tiles(r.Width(), r.Height());
        TCanvas& canvas = tiles.Canvas();
        int row = 0;
        for (int y = 0; y <= tiles.Height(); y += h, ++row) {
            const bool odd = row % 2 == 1;
            // baDistributed shifts every second row left by half a tile, like bricks: with w of 50
            // the row starts at -25.
            int x = (Arrange == baDistributed && odd) ? -Div(w, 2) : 0;
            for (; x <= tiles.Width(); x += w) {
                const int tw = Stretch ? w : picture_->Width(), th = Stretch ? h : picture_->Height();
                canvas.StretchDraw(TRect{x, y, x + tw, y + th}, *picture_);
            }
        }
        surface.StretchDraw(r, &tiles, false);
    }
}

// ---- Gradient ------------------------------------------------------------------------------------

void TRLDegradeEffect::SetGranularity(int value) {
    // PaintTo divides by the granularity, so 0 must not get in.
    if (value < 1) throw EArgumentOutOfRangeException("Gradient granularity must be at least 1");
    granularity_ = value;
}

void TRLDegradeEffect::PaintTo(TRLGraphicSurface& surface, const TRect& r) const {
    const TColor a = ColorToRGB(owner_ ? owner_->Color() : clWhite), b = ColorToRGB(OppositeColor);
    const int g = granularity_;
    const int len = Direction == ddVertical ? r.Height() : r.Width();
    if (len <= 0) return;
    // Rounds up so that a remainder gets its own band: length 100 with bands of 8 gives Div(107,
    // 8) = 13, and the last band is cut to 96 to 100.
    const int n = Div(len + g - 1, g);
    for (int e = 0; e < n; ++e) {
        // x starts at 0 and stays below 1, so the first band has the owner's exact colour and the
        // last one stops just short of OppositeColor.
        const double x = static_cast<double>(e) / n;
        auto channel = [&](int shift) {
            const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            // Blends one channel: 200 towards 100 at x = 0.5 gives 200 - 100 + 50 = 150. The
            // result stays within 0 to 255, so the shifted channels cannot spill into each other.
            return ca - static_cast<int>(ca * x) + static_cast<int>(cb * x);
        };
        surface.Brush = TBrush{channel(0) | (channel(8) << 8) | (channel(16) << 16), bsSolid};
        if (Direction == ddVertical)
            surface.FillRect(TRect{r.Left, r.Top + e * g, r.Right, std::min(r.Top + e * g + g, r.Bottom)});
        else
            surface.FillRect(TRect{r.Left + e * g, r.Top, std::min(r.Left + e * g + g, r.Right), r.Bottom});
    }
}

}  // namespace vrel
