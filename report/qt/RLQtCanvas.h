// The engine's canvas on a Qt paint device (the printer's page, a preview
// image): measuring stays the engine's (FreeType with the layouts' rounded
// widths), drawing goes through QPainter, so a printed text stays text. A
// page's texts are drawn where the PDF writer draws them.
#pragma once

#include <QPainter>
#include <QRawFont>
#include <map>
#include <string>
#include <utility>
#include <string_view>

#include "report/graphics/Canvas.h"

namespace vrel {

class TRLQtCanvas : public TCanvas {
public:
    // The painter is not owned and must be active while the canvas draws.
    explicit TRLQtCanvas(QPainter& painter);

    void SetClipRect(const TRect& rect) override;
    void ResetClipRect() override;
    void LineTo(int x, int y) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void FillRect(const TRect& r) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey) override;
    void Polygon(const std::vector<TPoint>& points) override;
    void Polyline(const std::vector<TPoint>& points) override;
    // Texts measure as on the screen the layout was made for, scaled to the
    // device's resolution (the font's pixels per inch).
    int TextWidth(std::string_view ansi) const override;
    int TextHeight(std::string_view ansi) const override;
    void TextOut(int x, int y, std::string_view ansi) override;
    void TextRect(const TRect& rect, int x, int y, std::string_view ansi) override;
    // A page's texts are drawn as runs in the faces' own advances at their
    // exact size, where the PDF writer puts them.
    bool DrawsTextRuns() const override { return true; }
    void DrawTextRun(double x, double y, double pixelSize, bool turned, std::string_view ansi, const TRect* clip,
                     double spacing = 0) override;
    void Draw(int x, int y, const TGraphic& graphic) override;
    void StretchDraw(const TRect& rect, const TGraphic& graphic) override;

    QPainter& Painter() { return painter_; }

private:
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    // The canvas font's family and styles, without a size.
    QFont FaceFont();
    // The face of the canvas font's name and style, for text runs.
    const QRawFont& RunFace();
    TFont ScreenFont() const;
    double ScreenScale() const;
    void DrawText(int x, int y, std::string_view ansi);
    QPainter& painter_;
    // family names resolved through the font service, by name and style
    std::map<std::pair<std::string, int>, QString> families_;
    std::map<std::pair<std::string, int>, QRawFont> runFaces_;
};

// Colour of the engine as Qt's (system colours resolved).
QColor ToQColor(TColor color);
// A picture of the engine as an image (transparent pixels kept).
QImage ToQImage(const TGraphic& graphic);

}  // namespace vrel
