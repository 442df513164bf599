/*
 * Decodes pictures from hexadecimal text, does the arithmetic of rectangles and point sets, edits
 * delimited and justified text, and looks after temporary files and a debug log. Most functions
 * work only on their arguments; the rotation of text and bitmaps builds on RotatePoints and
 * PointsBounds, and the picture readers on HexToBytes. The shared state is the list of temporary
 * files and the log's started flag, each behind its own mutex. NewTempFileName creates a file but
 * does not list it, so a file that should be removed at exit must also go through
 * RegisterTempFile.
 */
#include "report/RLUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include "platform/Component.h"
#include "platform/Convert.h"
#include "platform/FormatSettings.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/FormatDateTime.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "report/graphics/FontService.h"

namespace vrel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two digits make one byte, high digit first. Empty text gives no bytes and no error, so callers
// check for a minimum length themselves.
std::string HexToBytes(std::string_view text) {
    if (text.size() % 2 != 0) throw EInvalidGraphic("Invalid picture data: odd number of hexadecimal digits");
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) throw EInvalidGraphic("Invalid picture data: bad hexadecimal digit");
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return bytes;
}

// Bitmap data form: int32 length, then a BMP file of that length.
std::unique_ptr<TBitmap> ReadBitmapData(std::string_view bytes) {
    if (bytes.size() < 4) throw EInvalidGraphic("Invalid bitmap data: no length");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    // The size is compared with what follows the length field, not added to 4, which could wrap
    // around for a huge value. Bytes after the stated length are ignored.
    if (size > bytes.size() - 4) throw EInvalidGraphic("Invalid bitmap data: length past the end");
    TStringStream stream(bytes.substr(4, size));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    return bitmap;
}

// Punctuation counts as a gap between words here, so justification may widen the place after a
// comma or a hyphen too.
bool IsDelimiter(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '-' || c == '.';
}

// Steps 1 and 2 of the justification space: from pos leftwards.
bool TryInsertSpace(std::string& text, int& pos) {
    while (pos > 0 && IsDelimiter(text[static_cast<std::size_t>(pos - 1)])) --pos;
    while (pos > 0 && !IsDelimiter(text[static_cast<std::size_t>(pos - 1)])) --pos;
    while (pos > 0 && IsDelimiter(text[static_cast<std::size_t>(pos - 1)])) --pos;
    // Reaching the start means there is no gap with a word to its left, so leading blanks are not
    // widened. For "ab cd" from position 5 the scan passes "cd" and the blank, stops at 2 and
    // inserts there, giving "ab  cd".
    if (pos <= 0) return false;
    text.insert(static_cast<std::size_t>(pos), 1, ' ');
    return true;
}

// The destructor removes the files still listed when the program ends normally; files that were
// unregistered stay on disk.
struct TTempRegistry {
    std::mutex mutex;
    std::vector<std::string> files;
    ~TTempRegistry() {
        for (const std::string& f : files) ::unlink(f.c_str());
    }
};

TTempRegistry& TempRegistry() {
    // Built on first use, which is thread-safe in C++ and does not depend on the order in which
    // other static objects are initialized.
    static TTempRegistry registry;
    return registry;
}

}  // namespace

// ---- Bitmaps ----------------------------------------------------------------

std::unique_ptr<TBitmap> NewBitmap(int width, int height) { return std::make_unique<TBitmap>(width, height); }

std::unique_ptr<TBitmap> NewMeasureBitmap() { return std::make_unique<TBitmap>(1, 1); }

std::unique_ptr<TBitmap> HexToBitmap(std::string_view text) { return ReadBitmapData(HexToBytes(text)); }

// The bytes are one length byte, a class name of that length and the picture's data; a TBITMAP
// name is preceded by 07. Malformed data raises EInvalidGraphic, but an unknown class name gives
// null, so callers must handle both outcomes.
std::unique_ptr<TGraphic> HexToGraphic(std::string_view text) {
    const std::string bytes = HexToBytes(text);
    if (bytes.empty()) throw EInvalidGraphic("Invalid picture data: empty");
    const std::size_t nameLength = static_cast<unsigned char>(bytes[0]);
    // The name length comes from the data itself and may reach 255, so it is checked before the
    // name and the rest are cut out.
    if (1 + nameLength > bytes.size()) throw EInvalidGraphic("Invalid picture data: class name past the end");
    const std::string name = UpperCase(bytes.substr(1, nameLength));
    const std::string_view data = std::string_view(bytes).substr(1 + nameLength);
    if (name == "TBITMAP") return ReadBitmapData(data);
    if (name == "TICON") {
        TStringStream stream{std::string(data)};
        auto icon = std::make_unique<TIcon>();
        icon->LoadFromStream(stream);
        return icon;
    }
    return nullptr;
}

std::string ByteToHex(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[value >> 4], kDigits[value & 15]};
}

// Lenient, unlike HexToBytes: a missing or invalid digit counts as 0 and further characters are
// ignored. "7" therefore gives 112, since the one digit is taken as the high one.
std::uint8_t HexToByte(std::string_view text) {
    auto digit = [](char c) {
        const int v = HexDigitValue(AsciiUpper(c));
        return v < 0 ? 0 : v;
    };
    const int hi = text.size() > 0 ? digit(text[0]) : 0;
    const int lo = text.size() > 1 ? digit(text[1]) : 0;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

// ---- Geometry -------------------------------------------------------------------

void MoveRect(TRect& rect, int x, int y) {
    const int w = RectWidth(rect), h = RectHeight(rect);
    rect = TRect{x, y, x + w, y + h};
}

// The second argument holds four margins, not a rectangle: {0, 0, 100, 50} with margins of 5
// becomes {5, 5, 95, 45}. Margins larger than the rectangle turn its sides around, as nothing is
// clamped.
TRect ReduceRect(const TRect& r, const TRect& m) {
    return TRect{r.Left + m.Left, r.Top + m.Top, r.Right - m.Right, r.Bottom - m.Bottom};
}

TRect IncreaseRect(const TRect& r, const TRect& m) {
    return TRect{r.Left - m.Left, r.Top - m.Top, r.Right + m.Right, r.Bottom + m.Bottom};
}

// Fits the source's proportions into the target by using the tighter of the two ratios. A 200 by
// 100 source in a 100 by 100 target has ratios 0.5 and 1, so it becomes 100 by 50 and, when
// centred, moves down by 25.
TRect ScaleRect(const TRect& source, const TRect& target, bool center) {
    // An empty side counts as 1 to keep the divisions below defined.
    const int sw = RectWidth(source) == 0 ? 1 : RectWidth(source);
    const int sh = RectHeight(source) == 0 ? 1 : RectHeight(source);
    const int tw = RectWidth(target), th = RectHeight(target);
    int w = 0, h = 0;
    if (static_cast<double>(tw) / sw > static_cast<double>(th) / sh) {
        h = th;
        w = RLRound(static_cast<double>(th) * sw / sh);
    } else {
        w = tw;
        h = RLRound(static_cast<double>(tw) * sh / sw);
    }
    TRect r{target.Left, target.Top, target.Left + w, target.Top + h};
    if (center) {
        const int dx = Div(tw - w, 2), dy = Div(th - h, 2);
        r = TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    }
    return r;
}

// Right and Bottom are the largest coordinates themselves, so a single point has a box of size
// zero.
TRect PointsBounds(const TPointArray& points) {
    if (points.empty()) return TRect{};
    TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TPoint& p : points) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    return r;
}

TPoint PointsSize(const TPointArray& points) {
    const TRect b = PointsBounds(points);
    return TPoint{b.Right - b.Left, b.Bottom - b.Top};
}

// Turns the points about the mean of their coordinates, which for an uneven shape is not the
// centre of its box. The angle is in degrees and negated because y grows downwards: at 90 a point
// to the right of the centre moves above it.
void RotatePoints(TPointArray& points, double angle) {
    if (points.empty()) return;
    const double a = -angle * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    double sx = 0, sy = 0;
    for (const TPoint& p : points) {
        sx += p.X;
        sy += p.Y;
    }
    // The centre is rounded to whole pixels first, so the same integer offset is taken off and put
    // back for each point.
    const int cx = RLRound(sx / static_cast<double>(points.size()));
    const int cy = RLRound(sy / static_cast<double>(points.size()));
    for (TPoint& p : points) {
        const double x = p.X - cx, y = p.Y - cy;
        p = TPoint{RLRound(x * c - y * s) + cx, RLRound(x * s + y * c) + cy};
    }
}

// Uses one factor for both directions, the smaller one, so the shape keeps its proportions and
// fits the rectangle from its top left corner.
void ScalePoints(TPointArray& points, const TRect& rect) {
    if (points.empty()) return;
    const TRect b = PointsBounds(points);
    const int ew = b.Right - b.Left, eh = b.Bottom - b.Top;
    double fx = ew == 0 ? 0 : static_cast<double>(RectWidth(rect)) / ew;
    double fy = eh == 0 ? 0 : static_cast<double>(RectHeight(rect)) / eh;
    if (fx == 0) fx = fy;
    if (fy == 0) fy = fx;
    if (fx == 0 && fy == 0) return;
    const double f = std::min(fx, fy);
    for (TPoint& p : points) p = TPoint{RLRound((p.X - b.Left) * f) + rect.Left, RLRound((p.Y - b.Top) * f) + rect.Top};
}

// Scales each direction by itself, so proportions may change. A direction without extent gets
// factor 1, which avoids a division by zero and puts those points on the rectangle's left or top
// edge.
void StretchPoints(TPointArray& points, const TRect& rect) {
    if (points.empty()) return;
    const TRect b = PointsBounds(points);
    const int ew = b.Right - b.Left, eh = b.Bottom - b.Top;
    const double fx = ew == 0 ? 1 : static_cast<double>(RectWidth(rect)) / ew;
    const double fy = eh == 0 ? 1 : static_cast<double>(RectHeight(rect)) / eh;
    for (TPoint& p : points)
        p = TPoint{RLRound((p.X - b.Left) * fx) + rect.Left, RLRound((p.Y - b.Top) * fy) + rect.Top};
}

// Only moves the points. A shape 10 wide starting at 3, in a rectangle 30 wide starting at 0,
// moves by 10 - 3 = 7 and then lies from 10 to 20.
void CenterPoints(TPointArray& points, const TRect& rect) {
    if (points.empty()) return;
    const TRect b = PointsBounds(points);
    const int dx = Div(RectWidth(rect) - (b.Right - b.Left), 2) + rect.Left - b.Left;
    const int dy = Div(RectHeight(rect) - (b.Bottom - b.Top), 2) + rect.Top - b.Top;
    for (TPoint& p : points) p = TPoint{p.X + dx, p.Y + dy};
}

// Measures the box around the turned text rectangle: text 40 wide and 10 high at 90 degrees needs
// 10 by 40. Angle 0 returns the measured size directly.
TPoint RotatedTextSize(std::string_view ansi, const TFont& font, double angle) {
    const int w = MeasureTextWidth(font, ansi), h = MeasureTextHeight(font);
    if (angle == 0) return TPoint{w, h};
    TPointArray corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
    RotatePoints(corners, angle);
    return PointsSize(corners);
}

// Walks the pixels of the result and looks up the source pixel for each, since placing source
// pixels forwards could leave holes between them. The source is unchanged and the caller owns the
// new bitmap.
std::unique_ptr<TBitmap> RotateBitmap(const TBitmap& source, double angle) {
    const int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) throw EInvalidGraphic("Cannot rotate an empty bitmap");
    TPointArray corners{{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    RotatePoints(corners, angle);
    const TRect b = PointsBounds(corners);
    auto result = std::make_unique<TBitmap>(b.Right - b.Left, b.Bottom - b.Top);
    result->Transparent = source.Transparent;
    result->TransparentColor = source.TransparentColor;
    result->TransparentMode = source.TransparentMode;
    const int cx = Div(w, 2), cy = Div(h, 2);
    // The corners' box may start at negative coordinates; these offsets shift it so that the
    // result starts at 0.
    const int ox = -b.Left, oy = -b.Top;
    // The sign is the opposite of the one in RotatePoints because this is the way back from the
    // result to the source.
    const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    // The top left pixel's colour fills the corners that the turned picture does not cover.
    const TColor background = source.Pixel(0, 0);
    for (int y = 0; y < result->Height(); ++y)
        for (int x = 0; x < result->Width(); ++x) {
            // Coordinates are doubled and made odd so that they name pixel centres without
            // fractions; the lines below undo this with minus 1 and a halving. At angle 0, x = 4
            // and cx = 3 give u = 3 and lead back to source column 4.
            const double u = 2.0 * (x - ox - cx) + 1, v = 2.0 * (y - oy - cy) + 1;
            const int sx = Div(RLRound(u * c - v * s) - 1, 2) + cx;
            const int sy = Div(RLRound(u * s + v * c) - 1, 2) + cy;
            // Must be known before the source is read, because pixels in the result's corners map
            // outside it.
            const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
            result->SetPixel(x, y, inside ? source.Pixel(sx, sy) : background);
        }
    return result;
}

// ---- Text -----------------------------------------------------------------------

bool InsertJustifySpace(std::string& text, int& pos) {
    // pos is both input and output: it ends at the inserted blank, so repeated calls widen one gap
    // after another from right to left. When no gap is left on that side, the search starts once
    // more from the end; false means that the text has no gap to widen.
    pos = std::clamp(pos, 0, static_cast<int>(text.size()));
    if (TryInsertSpace(text, pos)) return true;
    pos = static_cast<int>(text.size());
    return TryInsertSpace(text, pos);
}

// Fields count from 1, so field 2 of "a|b|c" is "b". A field past the end and an index below 1
// give the same empty string as an empty field.
std::string GetDelimitedField(std::string_view text, int index, std::string_view separator) {
    if (index < 1 || separator.empty()) return {};
    std::size_t start = 0;
    for (int i = 1; i < index; ++i) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string_view::npos) return {};
        start = next + separator.size();
    }
    const std::size_t end = text.find(separator, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Returns a changed copy and leaves the other fields alone. Setting field 3 of "a" to "x" with "|"
// adds two separators first and gives "a||x"; an index below 1 returns the text as it came.
std::string SetDelimitedField(std::string_view text, int index, std::string_view value, std::string_view separator) {
    if (index < 1 || separator.empty()) return std::string(text);
    std::string out(text);
    std::size_t start = 0;
    for (int i = 1; i < index; ++i) {
        const std::size_t next = out.find(separator, start);
        if (next == std::string::npos) {
            // Fewer fields: separators are appended until the field exists.
            for (int k = i; k < index; ++k) out += separator;
            return out + std::string(value);
        }
        start = next + separator.size();
    }
    const std::size_t end = out.find(separator, start);
    out.replace(start, end == std::string::npos ? std::string::npos : end - start, value);
    return out;
}

// "pdf" becomes ".pdf", while an extension with its dot and an empty one are returned unchanged.
std::string FormatFileExt(std::string_view ext) {
    if (!ext.empty() && ext[0] != '.') return "." + std::string(ext);
    return std::string(ext);
}

// Removes characters instead of replacing them: "a/b: c" becomes "ab c". The cast keeps bytes from
// 128 up, which would be negative where char is signed. A title made only of removed characters
// gives an empty name.
std::string TitleAsFileName(std::string_view title) {
    std::string out;
    for (const char c : Trim(std::string(title)))
        if (static_cast<unsigned char>(c) >= 32 && std::string_view("\"*./:<>?\\|").find(c) == std::string_view::npos)
            out += c;
    return out;
}

double MacroMillimetres(const TStringList& macros, std::string_view key) {
    // Fixed settings make the number read the same under any user locale; a missing or unreadable
    // value counts as 0.
    static const TFormatSettings invariant = InvariantFormatSettings();
    return StrToFloatDef(Trim(macros.Values(key)), 0, invariant);
}

// Four decimals are written even for whole numbers, so 12.5 becomes "12.5000".
std::string MillimetresText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
}

// Drops the leading T of the class and adds one to the largest number in use: with RLLabel1 and
// RLLabel7 present, "TRLLabel" gives RLLabel8. Gaps are not filled, and without an owner the
// number is 1.
std::string NewComponentName(std::string_view className, const TComponent* owner) {
    std::string base(className);
    if (!base.empty() && (base[0] == 'T' || base[0] == 't')) base.erase(0, 1);
    int largest = 0;
    if (owner) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            const std::string& name = owner->Components(i)->Name();
            if (name.size() < base.size() || !SameText(name.substr(0, base.size()), base)) continue;
            const std::string rest = name.substr(base.size());
            int n = 0;
            // At most nine digits are accepted, so std::stoi cannot overflow an int. Names with
            // any other ending count as 0.
            const bool numeric = !rest.empty() && rest.size() <= 9 &&
                                 std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (numeric) n = std::stoi(rest);
            largest = std::max(largest, n);
        }
    }
    return base + std::to_string(largest + 1);
}

// ---- Temporary files and the debug log -------------------------------------------

std::string RLTempFolder() {
    // An empty TMPDIR is treated like an unset one.
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? std::string(dir) : std::string("/tmp");
}

std::string NewTempFileName() {
    std::string folder = RLTempFolder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::random_device device;
    std::uniform_int_distribution<std::int32_t> pick(0, 2147483646);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "~pg" + std::to_string(pick(device)) + ".tmp";
        // O_EXCL makes the test for an existing name and the creation one step, so two processes
        // cannot get the same file. The file stays behind empty, readable and writable by its
        // owner only, and the caller opens it again by name.
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a name already taken is worth another try; a missing folder or a denied permission
        // would fail the same way each time.
        if (errno != EEXIST)
            throw EFCreateError("Cannot create file \"" + name + "\". " + std::strerror(errno));
    }
    throw EFCreateError("Cannot create a temporary page file in \"" + folder + "\"");
}

void RegisterTempFile(const std::string& fileName) {
    TTempRegistry& r = TempRegistry();
    std::lock_guard lock(r.mutex);
    r.files.push_back(fileName);
}

// Takes the name off the list, with any duplicates, but leaves the file itself on disk.
void UnregisterTempFile(const std::string& fileName) {
    TTempRegistry& r = TempRegistry();
    std::lock_guard lock(r.mutex);
    r.files.erase(std::remove(r.files.begin(), r.files.end(), fileName), r.files.end());
}

void DeleteRegisteredTempFiles() {
    TTempRegistry& r = TempRegistry();
    std::lock_guard lock(r.mutex);
    for (const std::string& f : r.files) ::unlink(f.c_str());
    // Emptied so that the registry's destructor does not delete a file created later under one of
    // these names.
    r.files.clear();
}

// The first call of a run empties the log in the current folder and later calls append. The file
// is opened and closed for each line, which writes the line out at once, and the lock keeps lines
// from different threads whole.
void DebugLog(std::string_view text) {
    static std::mutex mutex;
    static bool started = false;
    std::lock_guard lock(mutex);
    std::ofstream out("rlib.log", started ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary);
    started = true;
    out << TimeToStr(Now()) << ": " << text << "\r\n";
}

}  // namespace vrel
