/*
 * Paints lines, shapes, text and pictures in software into the pixels of the bitmap `target_`.
 * Outlines run from LineTo through PenDot to Plot, which applies Pen.Mode; fills run through
 * FillSpan, which writes the brush colour directly; glyphs run through BlendPlot, which mixes by
 * coverage. The loops are cut to Visible() first, so cost follows the pixels that can show rather
 * than the coordinates given. PenPos, the clip and the Brush are shared state: line drawing moves
 * PenPos, while Rectangle borrows the Brush and the text methods borrow the clip, and both put
 * them back.
 */
#include "report/graphics/Canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "report/graphics/FontService.h"

namespace vrel {

namespace {

// Weighted mean per channel; the 127 rounds to nearest. Black under white at coverage 128 gives
// (255 * 128 + 127) / 255 = 128, while coverage 0 and 255 return the two colours exactly.
TColor Blend(TColor under, TColor over, unsigned coverage) {
    auto ch = [&](int shift) {
        const unsigned a = (static_cast<unsigned>(under) >> shift) & 0xFF;
        const unsigned b = (static_cast<unsigned>(over) >> shift) & 0xFF;
        return ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    };
    return static_cast<TColor>(ch(0) | ch(8) | ch(16));
}

}  // namespace

// Kept as given, even beyond the target; ClipRect cuts it to the bitmap when asked, so the clip
// stays right if the target is resized.
void TCanvas::SetClipRect(const TRect& rect) {
    clip_ = rect;
    clipped_ = true;
}

TRect TCanvas::ClipRect() const {
    const TRect all{0, 0, target_ ? target_->Width() : 0, target_ ? target_->Height() : 0};
    if (!clipped_) return all;
    TRect r;
    IntersectRect(r, all, clip_);
    return r;
}

// Right and bottom edges are exclusive. True also means `target_` is not null, which the pixel
// writers rely on before they use it.
bool TCanvas::Inside(int x, int y) const {
    if (!target_ || x < 0 || y < 0 || x >= target_->Width() || y >= target_->Height()) return false;
    return !clipped_ || (x >= clip_.Left && x < clip_.Right && y >= clip_.Top && y < clip_.Bottom);
}

// Combines the pen colour with the pixel already there according to Pen.Mode; modes without a case
// store the plain colour. The inverting modes mask with 0xFFFFFF because ~ would also set the top
// byte, which is not part of an RGB value.
void TCanvas::Plot(int x, int y, TColor color) {
    if (!Inside(x, y)) return;
    const TColor rgb = ColorToRGB(color);
    TColor result = rgb;
    const TColor dst = target_->Pixel(x, y);
    switch (Pen.Mode) {
        case pmBlack: result = clBlack; break;
        case pmWhite: result = clWhite; break;
        case pmNop: return;
        case pmNot: result = ~dst & 0xFFFFFF; break;
        case pmNotCopy: result = ~rgb & 0xFFFFFF; break;
        case pmXor: result = (dst ^ rgb) & 0xFFFFFF; break;
        case pmNotXor: result = ~(dst ^ rgb) & 0xFFFFFF; break;
        case pmMask: result = dst & rgb; break;
        case pmMerge: result = dst | rgb; break;
        default: break;
    }
    target_->SetPixel(x, y, result);
}

// Pen.Mode plays no part here. Zero coverage returns early, since the empty corners of a glyph's
// box are common.
void TCanvas::BlendPlot(int x, int y, TColor color, unsigned coverage) {
    if (coverage == 0 || !Inside(x, y)) return;
    target_->SetPixel(x, y, Blend(target_->Pixel(x, y), ColorToRGB(color), coverage));
}

TRect TCanvas::Visible() const { return ClipRect(); }

// A square of Pen.Width pixels around the point. An even width puts the extra pixel right and
// below: width 4 gives from = -1 and covers x - 1 to x + 2. The sums are 64-bit so that a huge
// width or coordinate cannot overflow before it is cut to the visible area.
void TCanvas::PenDot(int x, int y) {
    const long long w = std::max(1, Pen.Width);
    const long long from = -(w - 1) / 2;
    const TRect v = Visible();
    const long long x0 = std::max<long long>(x + from, v.Left), x1 = std::min<long long>(x + from + w, v.Right);
    const long long y0 = std::max<long long>(y + from, v.Top), y1 = std::min<long long>(y + from + w, v.Bottom);
    for (long long py = y0; py < y1; ++py)
        for (long long px = x0; px < x1; ++px) Plot(static_cast<int>(px), static_cast<int>(py), Pen.Color);
}

namespace {

// Cuts the segment to the rectangle (Liang-Barsky); false when nothing of it
// is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, const TRect& r) {
    // The part kept runs from t0 to t1, as fractions of the way from the first point to the
    // second.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    // Distances from the first point to the four sides, negative when it lies outside that side.
    // The 1 is taken off because Right and Bottom are exclusive.
    const double q[4] = {x0 - r.Left, r.Right - 1 - x0, y0 - r.Top, r.Bottom - 1 - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the segment is either wholly outside it or not cut by it, and
        // dividing by p would fail.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the line enters across this side, a positive one that it leaves. From
        // x = -10 to 10 with Left = 0, p is -20 and q is -10, so t0 becomes 0.5.
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    // Both ends are computed from the original start, so it is saved before x0 and y0 are
    // overwritten.
    const double ox = x0, oy = y0;
    x0 = ox + t0 * dx;
    y0 = oy + t0 * dy;
    x1 = ox + t1 * dx;
    y1 = oy + t1 * dy;
    return true;
}

}  // namespace

// Draws from PenPos up to, but not including, (x, y), stepping one pixel at a time along the
// longer axis. PenPos moves to the end on each path, even when the pen is clear or nothing is
// visible, so the next LineTo starts in the right place.
void TCanvas::LineTo(int x, int y) {
    const int x0 = PenPos.X, y0 = PenPos.Y;
    if (Pen.Style != psClear) {
        // Pattern of 1-pixel dashes as the screen draws them (wide pens are solid).
        static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
        const int* pattern = nullptr;
        int patternLength = 0;
        if (Pen.Width <= 1) {
            switch (Pen.Style) {
                case psDash: pattern = kDash; patternLength = 2; break;
                case psDot: pattern = kDot; patternLength = 2; break;
                case psDashDot: pattern = kDashDot; patternLength = 4; break;
                case psDashDotDot: pattern = kDashDotDot; patternLength = 6; break;
                default: break;
            }
        }
        // Only the part near the visible area is walked, so far-away or
        // huge coordinates cost nothing; the dash phase counts from the start.
        const TRect v = Visible();
        // A wide pen whose centre lies outside the visible area can still reach into it, so the
        // area is widened by the pen width. The cap keeps the widened sides within int.
        const int margin = std::min(std::max(1, Pen.Width), 1 << 16);
        const TRect area{v.Left - margin, v.Top - margin, v.Right + margin, v.Bottom + margin};
        double fx0 = x0, fy0 = y0, fx1 = x, fy1 = y;
        if (IsRectEmpty(v) || !ClipSegment(fx0, fy0, fx1, fy1, area)) {
            PenPos = TPoint{x, y};
            return;
        }
        const int sx0 = static_cast<int>(std::lround(fx0)), sy0 = static_cast<int>(std::lround(fy0));
        const int ex = static_cast<int>(std::lround(fx1)), ey = static_cast<int>(std::lround(fy1));
        // Only the line's true end is left out. An end made by clipping is a middle point of the
        // line and has to be drawn.
        const bool endsInside = ex == x && ey == y;
        const int dx = std::abs(ex - sx0), sx = sx0 < ex ? 1 : -1;
        // dy is kept negative, so that err = dx + dy serves both axis tests in the loop below.
        const int dy = -std::abs(ey - sy0), sy = sy0 < ey ? 1 : -1;
        int err = dx + dy, cx = sx0, cy = sy0;
        // Pixels skipped by clipping, counted along the longer axis as the loop counts them. A
        // level line from x = -1000 that is cut to start at -1 begins with step 999; for psDash,
        // 999 % 24 = 15 falls inside the 18-pixel dash.
        long long step = std::max(std::llabs(static_cast<long long>(sx0) - x0), std::llabs(static_cast<long long>(sy0) - y0));
        while (true) {
            if (cx == ex && cy == ey && endsInside) break;
            bool on = true;
            if (pattern) {
                int total = 0;
                for (int i = 0; i < patternLength; ++i) total += pattern[i];
                // Walks the pattern to the entry that holds this step; even entries are dashes and
                // odd ones gaps. For psDashDot, step 40 gives 16, less 9 and 6 leaves 1 in entry
                // 2, so the pixel is drawn.
                int pos = static_cast<int>(step % total), k = 0;
                while (pos >= pattern[k]) pos -= pattern[k++];
                on = k % 2 == 0;
            }
            if (on) PenDot(cx, cy);
            ++step;
            // Reached with the end pixel already drawn, which happens only for an end cut by
            // clipping.
            if (cx == ex && cy == ey) break;
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; cx += sx; }
            if (e2 <= dx) { err += dx; cy += sy; }
        }
    }
    PenPos = TPoint{x, y};
}

// Hatch lines lie 8 pixels apart and are counted from the bitmap's origin, not the shape's corner,
// so the hatching of neighbouring shapes joins up.
bool TCanvas::BrushCovers(int x, int y) const {
    switch (Brush.Style) {
        case bsSolid: return true;
        case bsClear: return false;
        case bsHorizontal: return y % 8 == 0;
        case bsVertical: return x % 8 == 0;
        // x - y is constant along a line falling to the right: (11, 3) and (12, 4) both give 8 and
        // are on the hatch.
        case bsFDiagonal: return ((x - y) % 8 + 8) % 8 == 0;
        case bsBDiagonal: return (x + y) % 8 == 0;
        case bsCross: return x % 8 == 0 || y % 8 == 0;
        case bsDiagCross: return ((x - y) % 8 + 8) % 8 == 0 || (x + y) % 8 == 0;
    }
    return false;
}

// x2 is exclusive. The pixels go through Plot, so Pen.Mode applies, unlike in FillSpan.
void TCanvas::HLine(int x1, int x2, int y, TColor color) {
    const TRect v = Visible();
    if (y < v.Top || y >= v.Bottom) return;
    for (int x = std::max(x1, v.Left); x < std::min(x2, v.Right); ++x) Plot(x, y, color);
}

// Fills x1 up to but not including x2 with the brush. Between hatch lines the old pixels stay as
// they are. Without a target the visible area has no rows, so the row test returns before
// `target_` is used.
void TCanvas::FillSpan(int x1, int x2, int y) {
    if (Brush.Style == bsClear) return;
    const TRect v = Visible();
    if (y < v.Top || y >= v.Bottom) return;
    x1 = std::max(x1, v.Left);
    x2 = std::min(x2, v.Right);
    const TColor color = ColorToRGB(Brush.Color);
    if (Brush.Style == bsSolid) {
        // Every point of the visible stretch lies in the target and the clip
        // (a bar code is thousands of these spans).
        for (int x = x1; x < x2; ++x) target_->SetPixel(x, y, color);
        return;
    }
    for (int x = x1; x < x2; ++x)
        if (BrushCovers(x, y) && Inside(x, y)) target_->SetPixel(x, y, color);
}

void TCanvas::FillRect(const TRect& r) {
    const TRect v = Visible();
    for (int y = std::max(r.Top, v.Top); y < std::min(r.Bottom, v.Bottom); ++y) FillSpan(r.Left, r.Right, y);
}

// The frame lies inside the rectangle, with right and bottom exclusive, and is painted as filled
// bars, so Pen.Mode and dash styles have no effect on it.
void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const long long w = Pen.Style == psClear ? 0 : std::max(1, Pen.Width);
    // No interior is left: a pen of 5 in a width of 10 already meets itself. The sums are 64-bit
    // because right - left may exceed int.
    if (w * 2 >= static_cast<long long>(right) - left || w * 2 >= static_cast<long long>(bottom) - top) {
        // The frame covers the whole rectangle.
        if (w > 0) {
            // FillRect paints with the Brush, so the pen colour is lent to it and the caller's
            // brush is restored afterwards.
            const TBrush saved = Brush;
            Brush.Color = Pen.Color;
            Brush.Style = bsSolid;
            FillRect(TRect{left, top, right, bottom});
            Brush = saved;
        }
        return;
    }
    const int iw = static_cast<int>(w);
    // The interior must be filled before the Brush is borrowed for the frame, as it needs the
    // caller's colour and style.
    FillRect(TRect{left + iw, top + iw, right - iw, bottom - iw});
    if (iw == 0) return;
    const TBrush saved = Brush;
    Brush.Color = Pen.Color;
    Brush.Style = bsSolid;
    // Top and bottom bars take the full width and the side bars only the rows between, so the
    // corners are not painted twice.
    FillRect(TRect{left, top, right, top + iw});
    FillRect(TRect{left, bottom - iw, right, bottom});
    FillRect(TRect{left, top + iw, left + iw, bottom - iw});
    FillRect(TRect{right - iw, top + iw, right, bottom - iw});
    Brush = saved;
}

// Tests each visible pixel of the box against the ellipse equation; d is the squared distance from
// the centre, scaled so that the edge is 1.
void TCanvas::Ellipse(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // The centre is that of the pixels left to right - 1: a box from 0 to 10 has its centre at 4.5
    // and a radius of 5.
    const double cx = (static_cast<double>(left) + right - 1) / 2.0, cy = (static_cast<double>(top) + bottom - 1) / 2.0;
    const double rx = (static_cast<double>(right) - left) / 2.0, ry = (static_cast<double>(bottom) - top) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    const double pw = Pen.Style == psClear ? 0 : std::max(1, Pen.Width);
    const TRect v = Visible();
    for (int y = std::max(top, v.Top); y < std::min(bottom, v.Bottom); ++y)
        for (int x = std::max(left, v.Left); x < std::min(right, v.Right); ++x) {
            const double nx = (x - cx) / rx, ny = (y - cy) / ry;
            const double d = nx * nx + ny * ny;
            if (d > 1.0) continue;
            // Squared distance at which the outline begins. With both radii 5 and a pen of 1 it is
            // 0.8 squared, or 0.64. The smaller radius sets the scale, so on a long ellipse the
            // outline is thicker along the long axis. A pen wider than the radius gives 0, and the
            // outline fills the shape.
            const double inner = std::pow(std::max(0.0, 1.0 - pw / std::min(rx, ry)), 2);
            if (pw > 0 && d >= inner)
                Plot(x, y, Pen.Color);
            else if (BrushCovers(x, y) && Brush.Style != bsClear && Inside(x, y))
                target_->SetPixel(x, y, ColorToRGB(Brush.Color));
        }
}

// Runs counterclockwise on screen from the direction of (sx, sy) to that of (ex, ey); how far
// those points lie from the centre does not matter. The y differences are negated because y grows
// downwards.
void TCanvas::Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey) {
    const double cx = (static_cast<double>(x1) + x2) / 2.0, cy = (static_cast<double>(y1) + y2) / 2.0;
    const double rx = std::fabs(static_cast<double>(x2) - x1) / 2.0, ry = std::fabs(static_cast<double>(y2) - y1) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    const double pi = std::acos(-1.0);
    double a0 = std::atan2(-(sy - cy), sx - cx), a1 = std::atan2(-(ey - cy), ex - cx);
    // Keeps the end after the start, so equal directions draw the full turn rather than nothing.
    if (a1 <= a0) a1 += 2 * pi;
    // About one step per pixel of arc: a quarter circle of radius 100 takes 157. Limiting the
    // radius to 1e5 keeps the product within int before the cast.
    const int steps = std::clamp(static_cast<int>((a1 - a0) * std::min(std::max(rx, ry), 1e5)), 8, 1 << 20);
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + (a1 - a0) * i / steps;
        const int px = static_cast<int>(std::lround(cx + rx * std::cos(a)));
        const int py = static_cast<int>(std::lround(cy - ry * std::sin(a)));
        // Each LineTo leaves out its own end pixel and the next one draws it. PenPos finishes at
        // the end of the arc.
        if (i == 0) MoveTo(px, py); else LineTo(px, py);
    }
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    int minY = points[0].Y, maxY = points[0].Y;
    for (const TPoint& p : points) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    // Even-odd scanline fill through pixel centres, visible rows only.
    const TRect v = Visible();
    for (int y = std::max(minY, v.Top); y <= std::min(maxY, v.Bottom - 1); ++y) {
        std::vector<double> xs;
        // Vertices have whole coordinates, so a row centre never touches one. A corner is
        // therefore not counted twice, and level edges never pass the crossing test, which keeps
        // its division away from zero.
        const double sy = y + 0.5;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TPoint& a = points[i];
            const TPoint& b = points[(i + 1) % points.size()];
            if ((a.Y <= sy) != (b.Y <= sy))
                xs.push_back(a.X + (sy - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y));
        }
        std::sort(xs.begin(), xs.end());
        // Sorted crossings pair up as enter and leave. ceil(x - 0.5) is the first pixel whose
        // centre is at or past the crossing: 2.0 and 5.0 fill pixels 2, 3 and 4, so shapes sharing
        // an edge do not overlap. The clamp keeps the casts to int defined.
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            FillSpan(static_cast<int>(std::clamp(std::ceil(xs[i] - 0.5), -1e9, 1e9)),
                     static_cast<int>(std::clamp(std::ceil(xs[i + 1] - 0.5), -1e9, 1e9)), y);
    }
    // The outline comes after the fill so that it stays on top; repeating the first point draws
    // the closing edge.
    std::vector<TPoint> closed = points;
    closed.push_back(points.front());
    Polyline(closed);
}

// The last point itself is not drawn, as LineTo stops short of it; a single point only moves
// PenPos.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    MoveTo(points[0].X, points[0].Y);
    for (std::size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
}

int TCanvas::TextWidth(std::string_view ansi) const { return MeasureTextWidth(Font, ansi); }

// The height depends on the Font alone, so empty text is as high as any other.
int TCanvas::TextHeight(std::string_view) const { return MeasureTextHeight(Font); }

// `y` is the top of the text line, not its baseline. `clip`, when given, narrows the current clip
// for this call and never widens it.
void TCanvas::DrawGlyphs(int x, int y, std::string_view ansi, const TRect* clip) {
    const TFontFace& face = FontFaceOf(Font);
    const int pixelSize = FontPixelSize(Font, face);
    const TFontSizeMetrics& m = face.AtPixelSize(pixelSize);
    const bool savedClipped = clipped_;
    const TRect savedClip = clip_;
    if (clip) {
        TRect r = *clip;
        if (clipped_) IntersectRect(r, r, clip_);
        clip_ = r;
        clipped_ = true;
    }
    const TColor color = ColorToRGB(Font.Color);
    const int baseline = y + m.Ascent;
    {
        // The face's pixel size and its single glyph slot are shared by whoever draws with it, so
        // the lock must hold from setting the size until the last glyph bitmap has been read.
        std::lock_guard lock(face.RenderLock());
        FT_Face ft = face.Handle();
        FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(std::max(1, pixelSize)));
        long long penX = x;
        for (const char c : ansi) {
            // char may be signed; without the cast, codes above 127 would index Widths with a
            // negative number.
            const auto code = static_cast<unsigned char>(c);
            // Glyphs wholly outside the visible area are not rendered.
            const TRect v = Visible();
            // The margins of one and two pixel sizes leave room for glyphs that reach beyond their
            // advance or line. The test also bounds penX before it is cast to int below.
            const bool visible = penX < v.Right + pixelSize && penX + 2 * pixelSize > v.Left &&
                                 baseline - 2 * pixelSize < v.Bottom && baseline + 2 * pixelSize > v.Top;
            if (visible && FT_Load_Glyph(ft, face.GlyphIndex(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
                const FT_Bitmap& bm = ft->glyph->bitmap;
                // bitmap_top counts upwards from the baseline, hence the subtraction.
                const int left = static_cast<int>(penX) + ft->glyph->bitmap_left, top = baseline - ft->glyph->bitmap_top;
                for (unsigned row = 0; row < bm.rows; ++row)
                    for (unsigned col = 0; col < bm.width; ++col)
                        BlendPlot(left + static_cast<int>(col), top + static_cast<int>(row), color,
                                  bm.buffer[row * static_cast<unsigned>(bm.pitch) + col]);
            }
            // Advances for skipped glyphs and failed loads too, so that the following characters
            // and the rules below keep their positions.
            penX += m.Widths[code];
        }
        const int width = static_cast<int>(std::min<long long>(penX - x, 1 << 30));
        // One pixel up to a size of 27, two from 28.
        const int thickness = std::max(1, pixelSize / 14);
        auto rule = [&](int ruleY) {
            const TRect v = Visible();
            for (int t = 0; t < thickness; ++t)
                for (int px = std::max(x, v.Left); px < std::min(x + width, v.Right); ++px) BlendPlot(px, ruleY + t, color, 255);
        };
        if (Font.Style.Contains(fsUnderline)) rule(baseline + std::max(1, m.Descent / 3));
        if (Font.Style.Contains(fsStrikeOut)) rule(baseline - m.Ascent / 3);
    }
    // The clip is put back by hand, so a return added above this point would leave the canvas
    // narrowed.
    clipped_ = savedClipped;
    clip_ = savedClip;
}

// The background is painted first, since the glyphs blend with what lies under them. PenPos moves
// to the end of the text, so further text can follow on.
void TCanvas::TextOut(int x, int y, std::string_view ansi) {
    if (Brush.Style != bsClear) FillRect(TRect{x, y, x + TextWidth(ansi), y + TextHeight(ansi)});
    DrawGlyphs(x, y, ansi, nullptr);
    PenPos = TPoint{x + TextWidth(ansi), y};
}

// Fills the whole of `rect`, not just the text's box, and cuts the text to it. PenPos does not
// move.
void TCanvas::TextRect(const TRect& rect, int x, int y, std::string_view ansi) {
    if (Brush.Style != bsClear) {
        const bool saved = clipped_;
        const TRect savedClip = clip_;
        TRect r = rect;
        if (clipped_) IntersectRect(r, r, clip_);
        clip_ = r;
        clipped_ = true;
        FillRect(rect);
        clipped_ = saved;
        clip_ = savedClip;
    }
    DrawGlyphs(x, y, ansi, &rect);
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    StretchDraw(TRect{x, y, x + graphic.Width(), y + graphic.Height()}, graphic);
}

// Nearest-pixel scaling. An empty or reversed `rect` draws nothing, so pictures are not mirrored
// this way.
void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
    const int gw = graphic.Width(), gh = graphic.Height();
    const int w = rect.Width(), h = rect.Height();
    if (gw <= 0 || gh <= 0 || w <= 0 || h <= 0) return;
    const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    const bool keyed = bitmap && bitmap->Transparent;
    // Unless the mode is tmFixed, the bottom left pixel's colour is the transparent one. Graphics
    // other than TBitmap mark transparent pixels by returning clNone.
    const TColor key = keyed ? (bitmap->TransparentMode == tmFixed ? ColorToRGB(bitmap->TransparentColor)
                                                                   : bitmap->Pixel(0, gh - 1))
                             : clNone;
    const TRect v = Visible();
    // Starts at the first visible row but still counts from the top of `rect`, so clipping does
    // not shift or rescale the picture.
    for (int y = std::max(0, v.Top - rect.Top); y < std::min(h, v.Bottom - rect.Top); ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * gh / h);
        for (int x = std::max(0, v.Left - rect.Left); x < std::min(w, v.Right - rect.Left); ++x) {
            // Three source columns over six pixels map x = 5 to 15 / 6 = 2. As x < w, the result
            // stays below gw; the product is 64-bit so that it cannot overflow.
            const int sx = static_cast<int>(static_cast<long long>(x) * gw / w);
            const TColor c = graphic.PixelAt(sx, sy);
            if (c == clNone || (keyed && c == key)) continue;
            if (Inside(rect.Left + x, rect.Top + y)) target_->SetPixel(rect.Left + x, rect.Top + y, c);
        }
    }
}

// Scales as StretchDraw does, without transparency. Pixels that map outside the source bitmap
// leave the destination as it was, and the source's clip is not consulted.
void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    const int sw = sourceRect.Width(), sh = sourceRect.Height();
    const int w = dest.Width(), h = dest.Height();
    if (!source.target_ || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
    const TRect v = Visible();
    for (int y = std::max(0, v.Top - dest.Top); y < std::min(h, v.Bottom - dest.Top); ++y)
        for (int x = std::max(0, v.Left - dest.Left); x < std::min(w, v.Right - dest.Left); ++x) {
            const int sx = sourceRect.Left + static_cast<int>(static_cast<long long>(x) * sw / w);
            const int sy = sourceRect.Top + static_cast<int>(static_cast<long long>(y) * sh / h);
            const bool inSource = sx >= 0 && sy >= 0 && sx < source.target_->Width() && sy < source.target_->Height();
            if (inSource && Inside(dest.Left + x, dest.Top + y))
                target_->SetPixel(dest.Left + x, dest.Top + y, source.target_->Pixel(sx, sy));
        }
}

// Reads regardless of the clip; clNone marks a point outside the bitmap or a canvas without one.
TColor TCanvas::Pixel(int x, int y) const {
    if (!target_ || x < 0 || y < 0 || x >= target_->Width() || y >= target_->Height()) return clNone;
    return target_->Pixel(x, y);
}

// Honours the clip but not Pen.Mode.
void TCanvas::SetPixel(int x, int y, TColor color) {
    if (Inside(x, y)) target_->SetPixel(x, y, ColorToRGB(color));
}

}  // namespace vrel
