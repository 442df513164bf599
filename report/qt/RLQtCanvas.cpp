/*
 * Drawing calls of the engine's canvas become QPainter calls here. Each shape first copies the
 * canvas's current pen and brush to the painter, so changes to those fields take effect at the
 * next call. Texts take two ways: DrawText works in whole pixels from the cell's top, while
 * DrawTextRun places glyphs one by one at fractional sizes from the baseline. Both get their
 * family from a cache filled through the font service. The painter's composition mode outlives a
 * call, so methods that must paint plainly set it again themselves.
 */
#include "report/qt/RLQtCanvas.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPolygon>
#include <cmath>

#include "platform/Text.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {

// Styles without a case, psSolid among them, are drawn as a solid line.
Qt::PenStyle ToQtPenStyle(TPenStyle style) {
    switch (style) {
        case psDash: return Qt::DashLine;
        case psDot: return Qt::DotLine;
        case psDashDot: return Qt::DashDotLine;
        case psDashDotDot: return Qt::DashDotDotLine;
        case psClear: return Qt::NoPen;
        default: return Qt::SolidLine;
    }
}

Qt::BrushStyle ToQtBrushStyle(TBrushStyle style) {
    switch (style) {
        case bsClear: return Qt::NoBrush;
        case bsHorizontal: return Qt::HorPattern;
        case bsVertical: return Qt::VerPattern;
        case bsFDiagonal: return Qt::FDiagPattern;
        case bsBDiagonal: return Qt::BDiagPattern;
        case bsCross: return Qt::CrossPattern;
        case bsDiagCross: return Qt::DiagCrossPattern;
        default: return Qt::SolidPattern;
    }
}

// The engine's texts are Windows-1252 bytes, so they pass through UTF-8 first: the single byte
// 0xE9 becomes the two bytes of "é" and then one QChar.
QString FromAnsi(std::string_view ansi) {
    const std::string utf8 = Cp1252ToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// Red sits in the lowest byte, the reverse of Qt's QRgb: 0x0000FF gives QColor(255, 0, 0). System
// colours must be resolved before the bytes are taken apart.
QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QImage ToQImage(const TGraphic& graphic) {
    QImage image(graphic.Width(), graphic.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < graphic.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < graphic.Width(); ++x) {
            const TColor c = graphic.PixelAt(x, y);
            // clNone marks a transparent pixel and gets alpha 0; qRgb gives the others alpha 255.
            line[x] = c == clNone ? qRgba(0, 0, 0, 0) : qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    return image;
}

TRLQtCanvas::TRLQtCanvas(QPainter& painter) : TCanvas(nullptr), painter_(painter) {}

void TRLQtCanvas::ApplyPen() {
    if (Pen.Style == psClear) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(Pen.Color));
    // A width of 0 would be Qt's cosmetic pen, which stays one pixel wide under any scaling, so
    // the width is at least 1.
    pen.setWidth(std::max(1, Pen.Width));
    pen.setStyle(ToQtPenStyle(Pen.Style));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    // This mode stays on the painter after the shape is drawn, which is why FillRect, DrawTextRun
    // and StretchDraw go back to SourceOver.
    painter_.setCompositionMode(Pen.Mode == pmXor || Pen.Mode == pmNotXor
                                    ? QPainter::RasterOp_SourceXorDestination
                                    : QPainter::CompositionMode_SourceOver);
}

void TRLQtCanvas::ApplyBrush() {
    if (Brush.Style == bsClear) {
        painter_.setBrush(Qt::NoBrush);
        return;
    }
    painter_.setBrush(QBrush(ToQColor(Brush.Color), ToQtBrushStyle(Brush.Style)));
}

// A copy of the canvas font at the screen's resolution; the point size is set again after the
// resolution so that it stays that of the canvas font.
TFont TRLQtCanvas::ScreenFont() const {
    TFont font = Font;
    font.SetPixelsPerInch(ScreenPPI);
    font.SetSize(Font.Size());
    return font;
}

// Device pixels per screen pixel: a font at twice ScreenPPI gives 2.0.
double TRLQtCanvas::ScreenScale() const { return static_cast<double>(Font.PixelsPerInch()) / ScreenPPI; }

// Measured on the screen first and rounded once after scaling: 37 pixels at a scale of 6.25 are
// 231.25, so 231.
int TRLQtCanvas::TextWidth(std::string_view ansi) const {
    return static_cast<int>(std::lround(MeasureTextWidth(ScreenFont(), ansi) * ScreenScale()));
}

int TRLQtCanvas::TextHeight(std::string_view) const {
    return static_cast<int>(std::lround(MeasureTextHeight(ScreenFont()) * ScreenScale()));
}

// The style bits are 1 bold, 2 italic, 4 underline and 8 strike-out. Only the first two choose a
// face, so the cache key leaves the others out.
QFont TRLQtCanvas::FaceFont() {
    const std::uint8_t bits = FontStylesToBits(Font.Style);
    auto [at, added] = families_.try_emplace({Font.Name(), bits & 3});
    if (added) at->second = QString::fromStdString(TFontService::Instance().ResolvedFamily(Font.Name(), bits & 3));
    QFont font(at->second);
    font.setBold(bits & 1);
    font.setItalic(bits & 2);
    font.setUnderline(bits & 4);
    font.setStrikeOut(bits & 8);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

// Qt refuses a pixel size below 1, hence the lower limit. The painter's pen becomes the font's
// colour, so a shape drawn afterwards needs ApplyPen again.
void TRLQtCanvas::ApplyFont() {
    QFont font = FaceFont();
    // the size the text has on the screen the layout was made for, scaled to
    // the device: texts keep the layout's proportions
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(FontPixelSize(ScreenFont()) * ScreenScale()))));
    painter_.setFont(font);
    painter_.setPen(ToQColor(Font.Color));
}

const QRawFont& TRLQtCanvas::RunFace() {
    const std::uint8_t style = FontStylesToBits(Font.Style) & 3;
    auto [at, added] = runFaces_.try_emplace({Font.Name(), style});
    if (added) {
        // Qt's face of the family the font service resolves (the one the PDF
        // writer embeds), taken from Qt's database so that a printed PDF
        // embeds it and its texts stay text
        QFont font = FaceFont();
        // Just a starting size: DrawTextRun sets the wanted one on its own copy.
        font.setPixelSize(100);
        at->second = QRawFont::fromFont(font);
    }
    return at->second;
}

// The point (x, y) is the start of the baseline, not the top of the cell as in DrawText. Written
// as !(pixelSize > 0), the test also turns away a NaN.
void TRLQtCanvas::DrawTextRun(double x, double y, double pixelSize, bool turned, std::string_view ansi,
                              const TRect* clip, double spacing) {
    if (ansi.empty() || !(pixelSize > 0)) return;
    // A copy, so that setting the size below leaves the cached face alone.
    QRawFont face = RunFace();
    if (!face.isValid()) {
        // a face Qt cannot read: drawn in Qt's match of the family
        painter_.save();
        ApplyFont();
        painter_.translate(x, y);
        if (turned) painter_.rotate(-90);
        painter_.drawText(QPointF(0, 0), FromAnsi(ansi));
        painter_.restore();
        return;
    }
    // at the exact size (Qt's fonts take whole pixels only) and with the
    // face's own advances, unkerned, plus the run's spacing, as a PDF viewer
    // lays the run out
    face.setPixelSize(pixelSize);
    const QString text = FromAnsi(ansi);
    const QList<quint32> glyphs = face.glyphIndexesForString(text);
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    QPointF pen(0, 0);
    for (const QPointF& advance : advances) {
        // Each glyph starts where the advances before it end: advances of 6 and 5 with a spacing
        // of 0.5 put the glyphs at 0 and 6.5.
        positions << pen;
        pen += advance + QPointF(spacing, 0);
    }
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    const std::uint8_t bits = FontStylesToBits(Font.Style);
    run.setUnderline(bits & 4);
    run.setStrikeOut(bits & 8);
    painter_.save();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (clip) {
        // The clip is set before the painter is moved and turned, because its rectangle is in page
        // coordinates. It narrows a clip already in force.
        const QRect box(clip->Left, clip->Top, clip->Width(), clip->Height());
        if (painter_.hasClipping())
            painter_.setClipRect(box, Qt::IntersectClip);
        else
            painter_.setClipRect(box);
    }
    painter_.setPen(ToQColor(Font.Color));
    // Moving first makes the start of the text the centre of the turn; -90 degrees is
    // counter-clockwise in Qt, so a turned text reads upwards.
    painter_.translate(x, y);
    if (turned) painter_.rotate(-90);
    painter_.drawGlyphRun(QPointF(0, 0), run);
    painter_.restore();
}

// The new rectangle replaces the painter's clip rather than narrowing it, and the base class is
// kept in step.
void TRLQtCanvas::SetClipRect(const TRect& rect) {
    TCanvas::SetClipRect(rect);
    painter_.setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
}

void TRLQtCanvas::ResetClipRect() {
    TCanvas::ResetClipRect();
    painter_.setClipping(false);
}

// The pen position moves even when the pen is clear and no line is drawn.
void TRLQtCanvas::LineTo(int x, int y) {
    ApplyPen();
    if (Pen.Style != psClear) painter_.drawLine(PenPos.X, PenPos.Y, x, y);
    PenPos = TPoint{x, y};
}

void TRLQtCanvas::Rectangle(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    ApplyPen();
    ApplyBrush();
    // the outline runs inside the rectangle, as the engine's canvas draws it
    const double inset = Pen.Style == psClear ? 0.0 : std::max(1, Pen.Width) / 2.0;
    // With a pen of 2 and corners (10, 10) and (50, 30) the inset is 1: the path starts at 11 and
    // is 38 by 18, so the stroke covers 10 to 50 across and 10 to 30 down.
    painter_.drawRect(QRectF(left + inset, top + inset, right - left - 2 * inset, bottom - top - 2 * inset));
}

void TRLQtCanvas::FillRect(const TRect& r) {
    if (Brush.Style == bsClear || r.Right <= r.Left || r.Bottom <= r.Top) return;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()),
                      QBrush(ToQColor(Brush.Color), ToQtBrushStyle(Brush.Style)));
}

void TRLQtCanvas::Ellipse(int left, int top, int right, int bottom) {
    ApplyPen();
    ApplyBrush();
    painter_.drawEllipse(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
}

void TRLQtCanvas::Arc(int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey) {
    ApplyPen();
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    // counter-clockwise from the start radial to the end radial, in degrees
    const double a1 = std::atan2(-(sy - cy), sx - cx) * 180.0 / M_PI;
    const double a2 = std::atan2(-(ey - cy), ex - cx) * 180.0 / M_PI;
    // A start at 90 degrees and an end at 0 give -90, raised to 270. Equal angles give 0, raised
    // to 360, a full ellipse.
    double span = a2 - a1;
    while (span <= 0) span += 360.0;
    // Qt counts angles in sixteenths of a degree, so a quarter turn is 1440.
    painter_.drawArc(QRectF(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1), static_cast<int>(std::lround(a1 * 16)),
                     static_cast<int>(std::lround(span * 16)));
}

// Qt closes the outline and fills by the odd-even rule, so parts that a self-crossing outline
// covers twice stay empty.
void TRLQtCanvas::Polygon(const std::vector<TPoint>& points) {
    ApplyPen();
    ApplyBrush();
    QPolygon polygon;
    for (const TPoint& p : points) polygon << QPoint(p.X, p.Y);
    painter_.drawPolygon(polygon);
}

// An empty list leaves the pen position where it was.
void TRLQtCanvas::Polyline(const std::vector<TPoint>& points) {
    ApplyPen();
    QPolygon polygon;
    for (const TPoint& p : points) polygon << QPoint(p.X, p.Y);
    painter_.drawPolyline(polygon);
    if (!points.empty()) PenPos = points.back();
}

void TRLQtCanvas::DrawText(int x, int y, std::string_view ansi) {
    ApplyFont();
    // the engine places a text by its cell's top; Qt by the baseline
    const double ascent = FontMetricsOf(ScreenFont()).Ascent * ScreenScale();
    const QString text = FromAnsi(ansi);
    // placed by the layout's measure, drawn with the face's own widths (as
    // the PDF writer draws it)
    painter_.drawText(QPointF(x, y + ascent), text);
}

// With a brush set, the measured cell is filled behind the text; the pen position then moves to
// the cell's right edge.
void TRLQtCanvas::TextOut(int x, int y, std::string_view ansi) {
    if (Brush.Style != bsClear) FillRect(TRect{x, y, x + TextWidth(ansi), y + TextHeight(ansi)});
    DrawText(x, y, ansi);
    PenPos = TPoint{x + TextWidth(ansi), y};
}

// The whole rectangle is filled, not just the text's cell, and the pen position does not move. The
// saved painter state brings the former clip back.
void TRLQtCanvas::TextRect(const TRect& rect, int x, int y, std::string_view ansi) {
    painter_.save();
    const QRect box(rect.Left, rect.Top, rect.Width(), rect.Height());
    if (painter_.hasClipping())
        painter_.setClipRect(box, Qt::IntersectClip);
    else
        painter_.setClipRect(box);
    if (Brush.Style != bsClear) FillRect(rect);
    DrawText(x, y, ansi);
    painter_.restore();
}

void TRLQtCanvas::Draw(int x, int y, const TGraphic& graphic) {
    StretchDraw(TRect{x, y, x + graphic.Width(), y + graphic.Height()}, graphic);
}

// An empty picture or a rectangle without area draws nothing. The picture is converted anew at
// each call.
void TRLQtCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) {
    if (graphic.Empty() || rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQImage(graphic));
}

}  // namespace vrel
