// Font service without a screen: families resolve to the metric-compatible
// Liberation faces (fonts-liberation2: opened from the package's folder when
// there, otherwise found through fontconfig) and are read with FreeType. Measuring follows the screen rules the layouts were made for:
// each character's advance is rounded to whole pixels at the font's pixel
// size and the advances are summed; a text's height is the cell height (the
// face's Windows ascent and descent, each scaled and rounded).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "report/graphics/Graphics.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_LibraryRec_* FT_Library;

namespace vrel {

// A family that cannot be resolved to a face with the expected metrics.
VREL_DECLARE_EXCEPTION(EFontError, Exception);

class TFontFace;

// Widths and vertical metrics of one face at one pixel size (pixels per em).
struct TFontSizeMetrics {
    const TFontFace* Face = nullptr;  // the face they were taken from
    int PixelSize = 0;
    int Ascent = 0;   // Windows ascent, scaled and rounded
    int Descent = 0;  // Windows descent, scaled and rounded
    std::array<int, 256> Widths{};  // advance of each code page 1252 byte
    int CellHeight() const { return Ascent + Descent; }
};

// Design-unit values of a face, read once.
struct TFaceDesign {
    int UnitsPerEm = 0;
    int WinAscent = 0;
    int WinDescent = 0;
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // font box
    int CapHeight = 0;
    int XHeight = 0;
    int AvgCharWidth = 0;
    int AdvanceWidthMax = 0;
    double ItalicAngle = 0;  // degrees
    bool Scalable = true;
};

class TFontFace {
public:
    TFontFace(FT_Library library, std::string fileName, std::string familyName, std::uint8_t styleBits);
    ~TFontFace();
    TFontFace(const TFontFace&) = delete;
    TFontFace& operator=(const TFontFace&) = delete;

    const std::string& FileName() const { return fileName_; }
    const std::string& FamilyName() const { return familyName_; }
    std::uint8_t StyleBits() const { return styleBits_; }
    const TFaceDesign& Design() const { return design_; }

    // Advance in design units of the code page 1252 byte (a character the
    // face lacks measures as the face's missing-glyph box).
    int AdvanceUnits(unsigned char ansi) const { return advances_[ansi]; }
    // Scales a design value to a pixel size, halves away from zero.
    int Scale(int units, int pixelSize) const;
    // Metrics at a pixel size (cached; the reference stays valid).
    const TFontSizeMetrics& AtPixelSize(int pixelSize) const;

    // The bytes of the face's table with the tag (empty when it has none or
    // its directory entry lies beyond the file), from the font file the face
    // was opened from (mapped into memory once); valid as long as the face.
    std::string_view SfntTable(std::uint32_t tag) const;

    // The FreeType face, for glyph rendering; callers hold RenderLock().
    FT_Face Handle() const { return face_; }
    std::mutex& RenderLock() const { return renderMutex_; }
    unsigned GlyphIndex(unsigned char ansi) const { return glyphs_[ansi]; }

private:
    std::string fileName_;
    std::string familyName_;
    std::uint8_t styleBits_ = 0;
    FT_Face face_ = nullptr;
    TFaceDesign design_;
    std::array<int, 256> advances_{};
    std::array<unsigned, 256> glyphs_{};
    mutable std::mutex cacheMutex_;
    mutable std::mutex renderMutex_;
    mutable std::unordered_map<int, std::unique_ptr<TFontSizeMetrics>> sizes_;
    // The font file, mapped when the face is opened (raises EFontError when
    // it cannot be read), and its table directory, read at the first lookup.
    void MapFile();
    void MapTables() const;
    mutable std::once_flag mapOnce_;
    const char* map_ = nullptr;
    std::size_t mapSize_ = 0;
    mutable std::unordered_map<std::uint32_t, std::string_view> tables_;
};

// The program's font service: one FreeType library and one face per family
// and style, kept for the life of the process (the class library's font
// cache plays this part on the original platform).
class TFontService {
public:
    static TFontService& Instance();
    ~TFontService();

    // The face for a family name (class-library names such as "Arial", the
    // standard PDF names such as "Helvetica-Bold", or an installed family)
    // and style bits (1 bold, 2 italic; underline and strike-out do not
    // change the face). Raises EFontError when fontconfig offers no face
    // with the family's metrics.
    const TFontFace& Face(std::string_view familyName, std::uint8_t styleBits);
    // The family fontconfig resolves a name to, as Face would use it.
    std::string ResolvedFamily(std::string_view familyName, std::uint8_t styleBits);

private:
    TFontService();
    // fontconfig is started when a family is first resolved through it.
    void StartFontconfig();
    // The face of a Liberation family and style from the folder Debian's
    // package installs them to, when the file there holds that face; null
    // otherwise (the caller asks fontconfig).
    std::unique_ptr<TFontFace> InstalledLiberationFace(const std::string& family, std::uint8_t style);
    // The face a family name and style bits resolved to, found again by the
    // name as it was asked for (layouts ask with a handful of names
    // thousands of times a page) without resolving the name again.
    // The face of a request resolved anew: the family through its alias or
    // fontconfig, kept by its resolved name in faces_.
    const TFontFace& ResolvedFace(std::string_view familyName, std::uint8_t styleBits);
    const TFontFace* Asked(std::string_view familyName, std::uint8_t styleBits) const;
    void RememberAsked(std::string_view familyName, std::uint8_t styleBits, const TFontFace& face);
    struct TNameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::once_flag fontconfigOnce_;
    bool fontconfigStarted_ = false;
    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<TFontFace>> faces_;
    // Requests answered: the name as asked, each style bits asked with it
    // and the face (one of faces_, which are never removed).
    std::unordered_map<std::string, std::vector<std::pair<std::uint8_t, const TFontFace*>>, TNameHash, std::equal_to<>>
        asked_;
};

// Pixel size (pixels per em) of a font at its own resolution: -Height for a
// character height, the em share of the cell for a positive Height.
int FontPixelSize(const TFont& font);
// The same with the font's face already looked up (FontFaceOf(font)).
int FontPixelSize(const TFont& font, const TFontFace& face);
const TFontFace& FontFaceOf(const TFont& font);
const TFontSizeMetrics& FontMetricsOf(const TFont& font);
// Width in pixels of code page 1252 bytes measured with the font.
int MeasureTextWidth(const TFont& font, std::string_view ansi);
// Height in pixels of a text line (the font's cell height).
int MeasureTextHeight(const TFont& font);

}  // namespace vrel
