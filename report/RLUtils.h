// The report engine's shared toolbox: measuring and drawing bitmaps, picture
// data in hexadecimal, rectangle and point-set geometry, justification
// spacing, delimited fields, component names, the temporary page files and
// the debug log.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/graphics/Bitmap.h"
#include "report/graphics/Graphics.h"

namespace vrel {

class TComponent;
class TStringList;

// The engine's Round: nearest integer, halves to even. Results are kept
// within +-2^30 so that sums of page coordinates cannot overflow, whatever a
// damaged page holds.
inline std::int32_t RLRound(double value) {
    constexpr double kLimit = 1073741824.0;
    if (!(value > -kLimit)) return -static_cast<std::int32_t>(kLimit);  // also NaN
    if (value > kLimit) return static_cast<std::int32_t>(kLimit);
    return static_cast<std::int32_t>(std::nearbyint(value));
}
// Pascal's div: truncates toward zero, negatives included.
constexpr std::int32_t Div(std::int32_t a, std::int32_t b) { return a / b; }

// ---- Bitmaps and screen -------------------------------------------------
std::unique_ptr<TBitmap> NewBitmap(int width, int height);
// A 1 x 1 bitmap whose canvas measures texts in screen metrics.
std::unique_ptr<TBitmap> NewMeasureBitmap();
constexpr double ScreenPixelsPerMM() { return ScreenPPI / 25.4; }

// Hexadecimal pairs read as the bitmap data form (an int32 length and a BMP
// file). Raises EInvalidGraphic for bad digits or damaged data.
std::unique_ptr<TBitmap> HexToBitmap(std::string_view text);
// Hexadecimal pairs read as the picture data form: a length byte, a class
// name ("TBITMAP" or "TICON" in any case) and the graphic's data; nullptr for
// any other class.
std::unique_ptr<TGraphic> HexToGraphic(std::string_view text);
std::string ByteToHex(std::uint8_t value);
// Value of the first two characters as hexadecimal digits.
std::uint8_t HexToByte(std::string_view text);

// ---- Geometry -------------------------------------------------------------
inline int RectWidth(const TRect& r) { return r.Right - r.Left; }
inline int RectHeight(const TRect& r) { return r.Bottom - r.Top; }
// Moves the rectangle so that its top-left corner is (x, y).
void MoveRect(TRect& rect, int x, int y);
TRect ReduceRect(const TRect& rect, const TRect& margins);
TRect IncreaseRect(const TRect& rect, const TRect& margins);
// The largest rectangle with the source's aspect ratio inside the target,
// at the target's top-left or centred.
TRect ScaleRect(const TRect& source, const TRect& target, bool center);

using TPointArray = std::vector<TPoint>;
TRect PointsBounds(const TPointArray& points);  // min x, min y, max x, max y
TPoint PointsSize(const TPointArray& points);
// Turns the points about their rounded mean by the angle in degrees
// (positive turns counter-clockwise on the screen).
void RotatePoints(TPointArray& points, double angle);
void ScalePoints(TPointArray& points, const TRect& rect);
void StretchPoints(TPointArray& points, const TRect& rect);
void CenterPoints(TPointArray& points, const TRect& rect);
// Width and height of code page 1252 text measured with the font; for a
// non-zero angle the extent of its turned rectangle.
TPoint RotatedTextSize(std::string_view ansi, const TFont& font, double angle);
// A new bitmap holding the source turned by the angle (degrees); raises
// EInvalidGraphic for an empty source.
std::unique_ptr<TBitmap> RotateBitmap(const TBitmap& source, double angle);

// ---- Text -----------------------------------------------------------------
// Inserts one space into the next gap between words at or left of pos (a
// 1-based byte position; the text is single-byte); pos then points at the end
// of the widened word. Wraps to the text's end once; false when no gap.
bool InsertJustifySpace(std::string& text, int& pos);
std::string GetDelimitedField(std::string_view text, int index, std::string_view separator = "|");
std::string SetDelimitedField(std::string_view text, int index, std::string_view value,
                              std::string_view separator = "|");
std::string FormatFileExt(std::string_view ext);
// A document's title as a file name: trimmed, without control characters
// and without any of " * . / : < > ? \ | (the save dialog's proposed name).
std::string TitleAsFileName(std::string_view title);
// Paper sizes kept in macro lists: millimetres written with four decimals and
// a point; a missing or malformed value reads as 0.
double MacroMillimetres(const TStringList& macros, std::string_view key);
std::string MillimetresText(double value);
// The class name without its leading "T", followed by one more than the
// largest number used by a component of the same owner with that base name.
std::string NewComponentName(std::string_view className, const TComponent* owner);

// ---- Temporary files and the debug log -----------------------------------
// The engine's temporary folder: TMPDIR when set, else /tmp.
std::string RLTempFolder();
// Creates a new page file "~pg<number>.tmp" in the temporary folder,
// exclusively and readable by its owner only, retrying on a clash, and
// returns its name. The process's shared random generator is left alone.
std::string NewTempFileName();
void RegisterTempFile(const std::string& fileName);
void UnregisterTempFile(const std::string& fileName);
// Deletes every registered file now (also done at program end).
void DeleteRegisteredTempFiles();
// Appends "time: text" to "rlib.log" in the current folder; the first line
// of a run empties the file left by an earlier run.
void DebugLog(std::string_view text);

}  // namespace vrel
