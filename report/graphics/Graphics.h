// Headless stand-ins for the class library's drawing types: colours, points
// and rectangles, pens, brushes and fonts. Fonts keep their size the way the
// class library does (a height in pixels, negative for the character height)
// and measure through the font service; nothing here needs a screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Set.h"

namespace vrel {

// 0x00BBGGRR; values with the high bit set name a system colour (index in the
// low byte).
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clHighlight = clSystemColor | 13;

// A colour with system colours replaced by the fixed values this platform uses
// for them (the classic light scheme); other values lose their high byte.
TColor ColorToRGB(TColor color);

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) { return TRect{l, t, r, b}; }
inline TPoint Point(std::int32_t x, std::int32_t y) { return TPoint{x, y}; }
// The common part of two rectangles; false (and an empty result) when they do
// not overlap.
bool IntersectRect(TRect& result, const TRect& a, const TRect& b);
bool IsRectEmpty(const TRect& r);

// Enumerations in the class library's declared order.
enum TPenMode : std::uint8_t {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TPenStyle : std::uint8_t {
    psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate
};
enum TBrushStyle : std::uint8_t {
    bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};
enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
using TFontCharset = std::uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;
constexpr TFontCharset ANSI_CHARSET = 0;

// Bits 0-3 of a style set (bold, italic, underline, strike-out).
std::uint8_t FontStylesToBits(const TFontStyles& styles);
TFontStyles FontStylesFromBits(std::uint8_t bits);

// The platform's MulDiv: a * b / c rounded to the nearest integer, halves
// away from zero; -1 when c is 0.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Screen resolution used for every measurement without a device.
constexpr int ScreenPPI = 96;

class TPen {
public:
    TColor Color = clBlack;
    TPenMode Mode = pmCopy;
    TPenStyle Style = psSolid;
    int Width = 1;
    void Assign(const TPen& other) { *this = other; }
    friend bool operator==(const TPen&, const TPen&) = default;
};

class TBrush {
public:
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    void Assign(const TBrush& other) { *this = other; }
    friend bool operator==(const TBrush&, const TBrush&) = default;
};

// The class library's font: the size is kept as Height (pixels; negative
// means character height, positive cell height) at PixelsPerInch; Size in
// points converts through MulDiv.
class TFont {
public:
    TFont() = default;
    void Assign(const TFont& other) { *this = other; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    // -MulDiv(Height, 72, PixelsPerInch).
    int Size() const { return -MulDiv(height_, 72, pixelsPerInch_); }
    // Height := -MulDiv(Size, PixelsPerInch, 72).
    void SetSize(int points) { height_ = -MulDiv(points, pixelsPerInch_, 72); }
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi > 0 ? ppi : ScreenPPI; }

    TFontStyles Style;
    TColor Color = clWindowText;
    TFontCharset Charset = DEFAULT_CHARSET;
    TFontPitch Pitch = fpDefault;

    friend bool operator==(const TFont&, const TFont&) = default;

private:
    std::string name_ = "Arial";
    int height_ = -11;  // 8 points at 96 pixels per inch
    int pixelsPerInch_ = ScreenPPI;
};

}  // namespace vrel
