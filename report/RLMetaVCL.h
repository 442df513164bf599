// Conversions between the page metafile's device-neutral codes and the
// drawing objects of the canvas, the canvas helpers that give replayed text,
// images, clipping and dashed lines the metafile's meaning, and the outline
// metrics of a font for the PDF writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "report/RLMetaFile.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Canvas.h"

namespace vrel {

enum TRLTextAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter, taJustify };
enum TRLTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom, tlJustify };

TRLMetaColor ToMetaColor(TColor color);
TColor FromMetaColor(const TRLMetaColor& color);
std::uint8_t ToMetaPenMode(TPenMode mode);
TPenMode FromMetaPenMode(std::uint8_t code);
std::uint8_t ToMetaPenStyle(TPenStyle style);
TPenStyle FromMetaPenStyle(std::uint8_t code);
std::uint8_t ToMetaBrushStyle(TBrushStyle style);
TBrushStyle FromMetaBrushStyle(std::uint8_t code);
std::uint8_t ToMetaFontPitch(TFontPitch pitch);
TFontPitch FromMetaFontPitch(std::uint8_t code);
std::uint8_t ToMetaFontStyles(const TFontStyles& styles);
TFontStyles FromMetaFontStyles(std::uint8_t code);
std::uint8_t ToMetaTextAlignment(TRLTextAlignment alignment);
std::uint8_t ToMetaTextLayout(TRLTextLayout layout);

void ToMetaPen(const TPen& pen, TRLMetaPen& metaPen);
void FromMetaPen(const TRLMetaPen& metaPen, TPen& pen);
void ToMetaBrush(const TBrush& brush, TRLMetaBrush& metaBrush);
void FromMetaBrush(const TRLMetaBrush& metaBrush, TBrush& brush);
void ToMetaFont(const TFont& font, TRLMetaFont& metaFont);
// Size := Round(size * factor * metafile PPI / target PPI); a PPI of 0 is
// taken as the screen's.
void FromMetaFont(const TRLMetaFont& metaFont, TFont& font, double factor);
TRLMetaPointArray ToMetaPointArray(const std::vector<TPoint>& points);

// "NIL" for none, "BMP" + a bitmap's file, "ICO" + an icon's file; any other
// picture is first drawn onto a bitmap of its size.
std::string ToMetaGraphic(const TGraphic* graphic);
// The bitmap a picture other than an icon is recorded as, which is also
// what its record reads back as: a bitmap's pixels without its transparency
// settings (its BMP form keeps none); any other picture drawn onto white at
// its own size, its fully transparent pixels left white.
TBitmap ToMetaBitmap(const TGraphic& graphic);
// nullptr for empty data, "NIL" or an unknown tag; raises the loader's
// error for damaged data.
std::unique_ptr<TGraphic> FromMetaGraphic(const std::string& data);

void ScalePenWidth(TPen& pen, double factor);
// Removes clipping; then clips to the rectangle unless it is empty.
void SetCanvasClip(TCanvas& canvas, const TRect& rect);
void ResetCanvasClip(TCanvas& canvas);
// With parity the image is stretched by a whole factor horizontally; a
// picture of width 0 draws nothing.
void DrawMetaGraphic(TCanvas& canvas, const TRect& rect, const std::string& data, bool parity);
// The same with the picture already decoded (nullptr draws nothing).
void DrawMetaGraphic(TCanvas& canvas, const TRect& rect, const TGraphic* graphic, bool parity);
// `scale` sizes the glyphs of a turned text over the canvas font's size.
void DrawMetaText(TCanvas& canvas, const TRect& rect, int x, int y, const std::string& ansi, std::uint8_t alignment,
                  std::uint8_t layout, std::uint16_t textFlags, double scale = 1.0);
void LineToStyled(TCanvas& canvas, int x, int y);
TColor GetCanvasPixel(const TCanvas& canvas, int x, int y);

struct TRLMetaFontDescriptor {
    std::string Name;
    std::string Styles;
    std::int32_t Flags = 0;
    TRLMetaRect FontBBox;
    std::int32_t MissingWidth = 0, StemV = 0, StemH = 0;
    std::int32_t ItalicAngle = 0;  // tenths of a degree
    std::int32_t CapHeight = 0, XHeight = 0, Ascent = 0, Descent = 0, Leading = 0, MaxWidth = 0, AvgWidth = 0;
};

struct TRLMetaFontMetrics {
    bool TrueType = false;
    std::string BaseFont;
    std::int32_t FirstChar = 0;
    std::int32_t LastChar = 0;
    std::array<std::int32_t, 256> Widths{};
    TRLMetaFontDescriptor FontDescriptor;
};

// Metrics of a font at 750 points (1,000 pixels per em at the screen's
// resolution): entry c of Widths is the width of the code page 1252
// character c.
void GetFontMetrics(const std::string& fontName, std::uint8_t fontStyles, TRLMetaFontMetrics& metrics);

}  // namespace vrel
