// A small raster canvas over a 32-bit bitmap, standing in for the class
// library's canvas where the engine draws without a screen: barcode and
// turned-label bitmaps, backgrounds, image copies and page replays. Texts are
// code page 1252 bytes, drawn with FreeType glyphs placed by the font
// service's rounded advances, so a drawn text is exactly as wide as measured.
// The drawing calls are virtual: a device canvas (the printer's) derives from
// this class, keeps its measuring and draws on the device instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/graphics/Bitmap.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TCanvas {
public:
    explicit TCanvas(TBitmap* target) : target_(target) {}
    virtual ~TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap* Target() const { return target_; }
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;

    // Drawing is limited to this rectangle (and to the bitmap).
    virtual void SetClipRect(const TRect& rect);
    virtual void ResetClipRect() { clipped_ = false; }
    bool Clipped() const { return clipped_; }
    TRect ClipRect() const;

    void MoveTo(int x, int y) { PenPos = TPoint{x, y}; }
    // Line from PenPos to (x, y), the end point excluded as on the screen.
    virtual void LineTo(int x, int y);
    virtual void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    virtual void FillRect(const TRect& r);
    virtual void Ellipse(int left, int top, int right, int bottom);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    virtual void Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey);
    virtual void Polygon(const std::vector<TPoint>& points);
    virtual void Polyline(const std::vector<TPoint>& points);

    virtual int TextWidth(std::string_view ansi) const;
    virtual int TextHeight(std::string_view ansi) const;
    virtual void TextOut(int x, int y, std::string_view ansi);
    // Text at (x, y) clipped to the rectangle, whose background the brush fills.
    virtual void TextRect(const TRect& rect, int x, int y, std::string_view ansi);
    // Whether the canvas draws a page's texts as runs in the faces' own
    // advances, placed where the PDF writer places them (a device canvas:
    // the printer's, the preview's); the engine's canvas keeps its layout.
    virtual bool DrawsTextRuns() const { return false; }
    // A run with its baseline starting at (x, y), at a size of `pixelSize`
    // device pixels (fractions kept), running up the page when `turned`,
    // clipped to `clip` when given; `spacing` device pixels are added after
    // each glyph.
    virtual void DrawTextRun(double /*x*/, double /*y*/, double /*pixelSize*/, bool /*turned*/,
                             std::string_view /*ansi*/, const TRect* /*clip*/, double /*spacing*/ = 0) {}

    virtual void Draw(int x, int y, const TGraphic& graphic);
    virtual void StretchDraw(const TRect& rect, const TGraphic& graphic);
    // Copies the source rectangle of another canvas's bitmap into the
    // destination rectangle, stretched.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

private:
    bool Inside(int x, int y) const;
    TRect Visible() const;  // clip rectangle within the bitmap
    void Plot(int x, int y, TColor color);
    void BlendPlot(int x, int y, TColor color, unsigned coverage);
    void PenDot(int x, int y);
    void HLine(int x1, int x2, int y, TColor color);
    bool BrushCovers(int x, int y) const;
    void FillSpan(int x1, int x2, int y);
    void DrawGlyphs(int x, int y, std::string_view ansi, const TRect* clip);

    TBitmap* target_;
    bool clipped_ = false;
    TRect clip_;
};

}  // namespace vrel
