/*
 * Turns a family name and style bits into a font file opened with FreeType, and measures code page
 * 1252 text against it in whole pixels. A request is looked up first among names already asked
 * for, then by resolved family and style, then in a fixed package folder for aliased families, and
 * last through fontconfig, whose answer is refused unless family, weight and slant fit. An opened
 * face keeps its design-unit values and builds pixel metrics per size on demand. Measuring goes
 * through a small per-thread memory of recent fonts, which relies on faces and their metrics
 * staying at the same address until the service is destroyed.
 */
#include "report/graphics/FontService.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/Text.h"

namespace vrel {

namespace {

// Families the layouts name, with the metric-compatible face expected for
// each, and the standard PDF names with their style suffixes.
struct TFamilyAlias {
    // Written in lower case, because the lookup lower-cases the request and then compares for
    // equality.
    const char* name;
    const char* face;
    // Style bits implied by the name itself (1 bold, 2 italic). They are added to the requested
    // ones, so "Helvetica-Bold" asked for with italic gives 3.
    std::uint8_t style;
};

constexpr TFamilyAlias kAliases[] = {
    {"times new roman", "Liberation Serif", 0},
    {"times", "Liberation Serif", 0},
    {"times-roman", "Liberation Serif", 0},
    {"times-bold", "Liberation Serif", 1},
    {"times-italic", "Liberation Serif", 2},
    {"times-bolditalic", "Liberation Serif", 3},
    {"liberation serif", "Liberation Serif", 0},
    {"arial", "Liberation Sans", 0},
    {"helvetica", "Liberation Sans", 0},
    {"helvetica-bold", "Liberation Sans", 1},
    {"helvetica-oblique", "Liberation Sans", 2},
    {"helvetica-boldoblique", "Liberation Sans", 3},
    {"liberation sans", "Liberation Sans", 0},
    {"courier new", "Liberation Mono", 0},
    {"courier", "Liberation Mono", 0},
    {"courier-bold", "Liberation Mono", 1},
    {"courier-oblique", "Liberation Mono", 2},
    {"courier-boldoblique", "Liberation Mono", 3},
    {"liberation mono", "Liberation Mono", 0},
};

// Blanks around the name and its case do not matter, but the rest must match whole: there is no
// prefix search. The result points into the static table, so it needs no freeing; null means the
// name is taken as a family of its own.
const TFamilyAlias* FindAlias(std::string_view name) {
    const std::string lower = LowerCase(Trim(name));
    for (const TFamilyAlias& a : kAliases)
        if (lower == a.name) return &a;
    return nullptr;
}

// Computes units * pixelSize / unitsPerEm in integers, rounding the magnitude and restoring the
// sign afterwards so that negatives mirror positives. With 2048 units per em, 1139 units at 13
// pixels give 14807 / 2048 = 7.23, hence 7; 3 units at size 1 with 2 units per em give 1.5, hence
// 2, and -3 gives -2. unitsPerEm must be positive.
int ScaleHalfAway(long long units, long long pixelSize, long long unitsPerEm) {
    const long long num = units * pixelSize;
    const long long mag = (std::llabs(num) * 2 + unitsPerEm) / (2 * unitsPerEm);
    return static_cast<int>(num < 0 ? -mag : mag);
}

// An empty file name means that fontconfig gave no usable match.
struct TMatch {
    std::string file;
    std::string family;
    int weight = 0;
    int slant = 0;
};

// Fontconfig returns the nearest font it has, not necessarily the one asked for, so the family,
// weight and slant actually found are handed back for the caller to compare.
TMatch MatchFamily(const std::string& family, std::uint8_t style) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch: they apply the configuration's rules and
    // fill in the properties left unset here.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    TMatch out;
    if (!match) return out;
    FcChar8* value = nullptr;
    // The strings belong to the match pattern, so they are copied before it is destroyed below.
    if (FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch) out.file = reinterpret_cast<char*>(value);
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        out.family = reinterpret_cast<char*>(value);
    // A property missing from the match leaves the field at 0, which later counts as not bold and
    // as upright.
    FcPatternGetInteger(match, FC_WEIGHT, 0, &out.weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &out.slant);
    FcPatternDestroy(match);
    return out;
}

// Where Debian's fonts-liberation2 puts the faces the layouts' families map
// to, and the file of each style.
constexpr const char* kLiberationFolder = "/usr/share/fonts/truetype/liberation2/";
// Indexed by the style bits: 0 regular, 1 bold, 2 italic, 3 both.
constexpr const char* kStyleSuffixes[] = {"-Regular.ttf", "-Bold.ttf", "-Italic.ttf", "-BoldItalic.ttf"};

}  // namespace

// ---- TFontFace ------------------------------------------------------------

TFontFace::TFontFace(FT_Library library, std::string fileName, std::string familyName, std::uint8_t styleBits)
    : fileName_(std::move(fileName)), familyName_(std::move(familyName)), styleBits_(styleBits) {
    // The file is mapped once: FreeType reads the face from the mapping, and
    // the PDF writer takes the tables it embeds from the same pages.
    MapFile();
    // FreeType does not copy a memory face's data, so the mapping must outlive face_. Index 0
    // opens the first face of a collection.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(map_), static_cast<FT_Long>(mapSize_), 0,
                           &face_) != 0 ||
        !face_) {
        // A constructor that throws does not get its destructor run, so the mapping has to be
        // released by hand on this path.
        face_ = nullptr;
        ::munmap(const_cast<char*>(map_), mapSize_);
        throw EFontError("Cannot read the font file \"" + fileName_ + "\"");
    }
    design_.UnitsPerEm = face_->units_per_EM;
    design_.Scalable = FT_IS_SCALABLE(face_);
    // Scale divides by the units per em, and the advances are read in design units, so a
    // bitmap-only face or a zero em cannot be used.
    if (design_.UnitsPerEm <= 0 || !design_.Scalable) {
        // The face is closed before its memory is unmapped, as in the destructor.
        FT_Done_Face(face_);
        face_ = nullptr;
        ::munmap(const_cast<char*>(map_), mapSize_);
        throw EFontError("The font file \"" + fileName_ + "\" is not a scalable face");
    }
    design_.XMin = face_->bbox.xMin;
    design_.YMin = face_->bbox.yMin;
    design_.XMax = face_->bbox.xMax;
    design_.YMax = face_->bbox.yMax;
    // Fallback for a face without a usable OS/2 table. FreeType gives the descender as a negative
    // number below the baseline, while WinDescent is kept positive, hence the sign change.
    design_.WinAscent = face_->ascender;
    design_.WinDescent = -face_->descender;
    design_.AdvanceWidthMax = face_->max_advance_width;
    // FreeType marks an absent OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        design_.WinAscent = os2->usWinAscent;
        design_.WinDescent = os2->usWinDescent;
        design_.AvgCharWidth = os2->xAvgCharWidth;
        // Cap height and x-height exist in the OS/2 table from version 2 on; for older tables both
        // stay 0.
        if (os2->version >= 2) {
            design_.CapHeight = os2->sCapHeight;
            design_.XHeight = os2->sxHeight;
        }
    }
    // The angle is a 16.16 fixed-point number: -786432 / 65536 is -12 degrees.
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST)); post)
        design_.ItalicAngle = static_cast<double>(post->italicAngle) / 65536.0;
    // Glyph indices and advances are settled here for the 256 byte values, so later measuring
    // needs no FreeType call. A character the face lacks gets glyph 0 and that glyph's advance.
    for (int code = 0; code < 256; ++code) {
        const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(code));
        const FT_UInt glyph = FT_Get_Char_Index(face_, cp);
        glyphs_[static_cast<std::size_t>(code)] = glyph;
        FT_Fixed advance = 0;
        // FT_LOAD_NO_SCALE yields design units, so no pixel size has to be set on the face; a
        // failed query counts as zero width.
        if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
        advances_[static_cast<std::size_t>(code)] = static_cast<int>(advance);
    }
}

TFontFace::~TFontFace() {
    if (face_) FT_Done_Face(face_);
    if (map_) ::munmap(const_cast<char*>(map_), mapSize_);
}

int TFontFace::Scale(int units, int pixelSize) const { return ScaleHalfAway(units, pixelSize, design_.UnitsPerEm); }

// Builds the metrics on the first request for a size and keeps them. The map holds pointers, so a
// rehash moves the pointers and not the metrics, and references handed out earlier stay good. The
// lock covers both lookup and filling, as threads share the face.
const TFontSizeMetrics& TFontFace::AtPixelSize(int pixelSize) const {
    std::lock_guard lock(cacheMutex_);
    auto& slot = sizes_[pixelSize];
    if (!slot) {
        auto m = std::make_unique<TFontSizeMetrics>();
        m->Face = this;
        m->PixelSize = pixelSize;
        m->Ascent = Scale(design_.WinAscent, pixelSize);
        m->Descent = Scale(design_.WinDescent, pixelSize);
        for (std::size_t i = 0; i < 256; ++i) m->Widths[i] = Scale(advances_[i], pixelSize);
        slot = std::move(m);
    }
    return *slot;
}

void TFontFace::MapFile() {
    const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFontError("Cannot read the font file \"" + fileName_ + "\"");
    struct stat info {};
    void* map = MAP_FAILED;
    // A failed fstat, a file no longer than the 12-byte sfnt header and a failed mmap all leave
    // MAP_FAILED, so one test below covers them. The mapping stays valid after the descriptor is
    // closed.
    if (::fstat(fd, &info) == 0 && info.st_size > 12)
        map = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) throw EFontError("Cannot read the font file \"" + fileName_ + "\"");
    map_ = static_cast<const char*>(map);
    mapSize_ = static_cast<std::size_t>(info.st_size);
}

// Reads the big-endian sfnt directory: a 12-byte header, then 16-byte records holding tag,
// checksum, offset and length. Reads past the end of the mapping give 0, so a truncated file
// yields fewer tables rather than a fault.
void TFontFace::MapTables() const {
    const auto get32 = [this](std::size_t at) -> std::uint32_t {
        if (at + 4 > mapSize_) return 0;
        const auto* b = reinterpret_cast<const unsigned char*>(map_ + at);
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    };
    // A collection's first face (the one FreeType opened), or the file's own.
    const std::size_t directory = get32(0) == 0x74746366 /* ttcf */ ? get32(12) : 0;
    // The table count is the upper half of the 32-bit word at offset 4: 0x00120100 >> 16 is 18
    // tables.
    const std::uint32_t count = get32(directory + 4) >> 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = directory + 12 + 16 * static_cast<std::size_t>(i);
        const std::size_t offset = get32(record + 8), length = get32(record + 12);
        // Offsets count from the start of the file, in a collection too. Testing offset first
        // keeps mapSize_ - offset from wrapping, and comparing length with that remainder avoids
        // an overflowing sum.
        if (record + 16 > mapSize_ || offset > mapSize_ || length > mapSize_ - offset) continue;
        tables_.emplace(get32(record), std::string_view(map_ + offset, length));
    }
}

std::string_view TFontFace::SfntTable(std::uint32_t tag) const {
    // Once the directory has been read, tables_ does not change, so the lookup below needs no
    // lock.
    std::call_once(mapOnce_, [this] { MapTables(); });
    const auto it = tables_.find(tag);
    return it == tables_.end() ? std::string_view() : it->second;
}

// ---- TFontService ---------------------------------------------------------

TFontService& TFontService::Instance() {
    // Created at the first call, with the language guarding against two threads doing it at once.
    // If the constructor throws, the next call tries again.
    static TFontService service;
    return service;
}

TFontService::TFontService() {
    if (FT_Init_FreeType(&library_) != 0) throw EFontError("Cannot start the FreeType library");
}

TFontService::~TFontService() {
    // Faces go first: FT_Done_FreeType also destroys the faces still open in the library, and
    // their destructors would then close them a second time.
    faces_.clear();
    if (library_) FT_Done_FreeType(library_);
    // Fontconfig is shut down only if this service started it.
    if (fontconfigStarted_) FcFini();  // fontconfig's own configuration and caches
}

void TFontService::StartFontconfig() {
    std::call_once(fontconfigOnce_, [this] {
        FcInit();
        fontconfigStarted_ = true;
    });
}

// "Liberation Sans" with style 3 becomes LiberationSans-BoldItalic.ttf in the package folder.
// Every failure returns null instead of raising, so that the caller can go on to fontconfig.
std::unique_ptr<TFontFace> TFontService::InstalledLiberationFace(const std::string& family, std::uint8_t style) {
    if (!StartsText("Liberation ", family)) return nullptr;
    std::string stem = family;
    stem.erase(std::remove(stem.begin(), stem.end(), ' '), stem.end());
    const std::string file = std::string(kLiberationFolder) + stem + kStyleSuffixes[style & 3];
    if (::access(file.c_str(), R_OK) != 0) return nullptr;
    std::unique_ptr<TFontFace> face;
    try {
        face = std::make_unique<TFontFace>(library_, file, family, style);
    } catch (const EFontError&) {
        return nullptr;
    }
    // The file must hold the face its name promises: the family and style
    // FreeType reads from it.
    const FT_Face handle = face->Handle();
    const bool bold = (handle->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool italic = (handle->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (handle->family_name == nullptr || family != handle->family_name || bold != ((style & 1) != 0) ||
        italic != ((style & 2) != 0))
        return nullptr;
    return face;
}

// Gives fontconfig's answer unchecked: it may be a substitute family, and it is empty when nothing
// matched. No face is opened.
std::string TFontService::ResolvedFamily(std::string_view familyName, std::uint8_t styleBits) {
    StartFontconfig();
    const TFamilyAlias* alias = FindAlias(familyName);
    const std::string query = alias ? alias->face : Trim(familyName);
    return MatchFamily(query, static_cast<std::uint8_t>(styleBits | (alias ? alias->style : 0))).family;
}

// The caller holds mutex_. The hash accepts a string_view, so a repeated request builds no string.
const TFontFace* TFontService::Asked(std::string_view familyName, std::uint8_t styleBits) const {
    const auto it = asked_.find(familyName);
    if (it == asked_.end()) return nullptr;
    for (const auto& [bits, face] : it->second)
        if (bits == styleBits) return face;
    return nullptr;
}

void TFontService::RememberAsked(std::string_view familyName, std::uint8_t styleBits, const TFontFace& face) {
    // Page files may name a family in any spelling (case, blanks): past a
    // bound, further spellings are resolved each time instead of kept.
    constexpr std::size_t kMostNames = 256;
    auto it = asked_.find(familyName);
    if (it == asked_.end()) {
        // The bound applies to new names; a name already kept can still gain further style bits.
        if (asked_.size() >= kMostNames) return;
        it = asked_.emplace(std::string(familyName), std::vector<std::pair<std::uint8_t, const TFontFace*>>{}).first;
    }
    it->second.emplace_back(styleBits, &face);
}

// The mutex is released between the two blocks because ResolvedFace takes it itself and it is not
// recursive. Another thread may record the same request in that gap, so it is looked up again
// before being added.
const TFontFace& TFontService::Face(std::string_view familyName, std::uint8_t styleBits) {
    {
        std::lock_guard lock(mutex_);
        if (const TFontFace* face = Asked(familyName, styleBits)) return *face;
    }
    const TFontFace& face = ResolvedFace(familyName, styleBits);
    std::lock_guard lock(mutex_);
    if (!Asked(familyName, styleBits)) RememberAsked(familyName, styleBits, face);
    return face;
}

const TFontFace& TFontService::ResolvedFace(std::string_view familyName, std::uint8_t styleBits) {
    const TFamilyAlias* alias = FindAlias(familyName);
    const std::uint8_t style = static_cast<std::uint8_t>((styleBits | (alias ? alias->style : 0)) & 3);
    const std::string expected = alias ? alias->face : Trim(familyName);
    // Keyed by the resolved family, so "Arial" and "Helvetica" in bold share the one face
    // "liberation sans/1".
    const std::string key = LowerCase(expected) + "/" + std::to_string(style);
    // Held while the face is opened too: a second thread asking for the same key waits and finds
    // it, and faces are not opened in the shared FreeType library at the same time.
    std::lock_guard lock(mutex_);
    if (auto it = faces_.find(key); it != faces_.end()) return *it->second;
    // The families the layouts name are the Liberation faces: where the
    // package put them they are opened at once, without starting fontconfig
    // (reading its configuration and caches is most of a first PDF's time).
    if (alias) {
        if (std::unique_ptr<TFontFace> face = InstalledLiberationFace(expected, style)) {
            // Taken before the pointer is moved into the map; the face itself stays where it is on
            // the heap.
            const TFontFace& ref = *face;
            faces_.emplace(key, std::move(face));
            return ref;
        }
    }
    StartFontconfig();
    const TMatch match = MatchFamily(expected, style);
    const bool familyOk = !match.file.empty() && SameText(match.family, expected);
    // Both tests work in both directions: a bold face is refused for a regular request just as a
    // regular one is for bold. Weights above bold count as bold, and an oblique slant counts as
    // italic.
    const bool weightOk = ((style & 1) != 0) == (match.weight >= FC_WEIGHT_BOLD);
    const bool slantOk = ((style & 2) != 0) == (match.slant != FC_SLANT_ROMAN);
    if (!familyOk || !weightOk || !slantOk) {
        std::string msg = "Font \"" + std::string(familyName) + "\" (style " + std::to_string(style) +
                          ") has no metric-compatible face: expected \"" + expected + "\", fontconfig offers \"" +
                          match.family + "\"";
        if (alias) msg += "; install the package fonts-liberation2";
        throw EFontError(msg);
    }
    auto face = std::make_unique<TFontFace>(library_, match.file, match.family, style);
    const TFontFace& ref = *face;
    faces_.emplace(key, std::move(face));
    return ref;
}

// ---- Measuring ------------------------------------------------------------

const TFontFace& FontFaceOf(const TFont& font) {
    // The mask drops underline and strike-out, which do not select another face.
    return TFontService::Instance().Face(font.Name(), static_cast<std::uint8_t>(FontStylesToBits(font.Style) & 3));
}

namespace {

// `face` is the font's face, or null to look it up only when it is needed
// (a positive height is a cell height, measured against the face).
int PixelSize(const TFont& font, const TFontFace* face) {
    // Sizes beyond what a face can be scaled to are capped (damaged pages).
    constexpr int kMaxPixelSize = 16384;
    // The clamp also bounds the products computed from the height and makes the negation below
    // free of overflow.
    const int height = std::clamp(font.Height(), -kMaxPixelSize, kMaxPixelSize);
    if (height < 0) return -height;
    // Height 0 stands for 8 points: at 96 pixels per inch 8 * 96 / 72 is about 10.67 pixels.
    if (height == 0) return MulDiv(8, font.PixelsPerInch(), 72);
    const TFaceDesign& d = (face ? *face : FontFaceOf(font)).Design();
    const int cell = d.WinAscent + d.WinDescent;
    // The cell is ascent plus descent, so the em is its share of the height. With 2048 units per
    // em and a cell of 2288 units, height 20 gives 20 * 2048 / 2288 = 17.9, hence 18. A face
    // without a usable cell takes the height as the em size.
    return cell > 0 ? ScaleHalfAway(height, d.UnitsPerEm, cell) : height;
}

}  // namespace

int FontPixelSize(const TFont& font) { return PixelSize(font, nullptr); }

int FontPixelSize(const TFont& font, const TFontFace& face) { return PixelSize(font, &face); }

// A hit touches neither the service's mutex nor the face's, since the memory belongs to the
// thread.
const TFontSizeMetrics& FontMetricsOf(const TFont& font) {
    // Layouts measure many captions in a row with a few fonts (a caption
    // font and a value font, alternating): the last answers of this thread
    // are kept, the oldest replaced first (faces and their sizes live as
    // long as the service).
    struct TRecent {
        std::string name;
        std::uint8_t style = 0xFF;
        int height = 0;
        int ppi = 0;
        // Null marks an entry not filled yet, which matches no font.
        const TFontSizeMetrics* metrics = nullptr;
    };
    constexpr std::size_t kRecent = 8;
    thread_local std::array<TRecent, kRecent> recent;
    thread_local std::size_t next = 0;
    thread_local std::size_t lastHit = 0;  // most runs of measures use one font: it is tried first
    const std::uint8_t style = static_cast<std::uint8_t>(FontStylesToBits(font.Style) & 3);
    const int height = font.Height();
    const int ppi = font.PixelsPerInch();
    const auto same = [&](const TRecent& r) {
        // The resolution is part of the key because a height of 0 is converted with it. The name,
        // the costliest comparison, comes last.
        return r.metrics && r.style == style && r.height == height && r.ppi == ppi && r.name == font.Name();
    };
    if (same(recent[lastHit])) return *recent[lastHit].metrics;
    for (std::size_t i = 0; i < kRecent; ++i)
        if (same(recent[i])) {
            lastHit = i;
            return *recent[i].metrics;
        }
    const TFontFace& face = FontFaceOf(font);
    // The face just found is passed along so that a positive height does not look it up again.
    const TFontSizeMetrics& metrics = face.AtPixelSize(FontPixelSize(font, face));
    recent[next] = TRecent{font.Name(), style, height, ppi, &metrics};
    lastHit = next;
    // The entries form a ring: after index 7 comes 0. A hit does not move next, so the entry
    // stored longest ago is replaced even if it was used recently.
    next = (next + 1) % kRecent;
    return metrics;
}

// Sums advances already rounded: three characters of 7.23 pixels measure 21, not the 22 that
// rounding their total would give. Empty text is 0 wide.
int MeasureTextWidth(const TFont& font, std::string_view ansi) {
    const TFontSizeMetrics& m = FontMetricsOf(font);
    int width = 0;
    // Without the cast a byte such as 0xE9 would be a negative index where char is signed.
    for (const char c : ansi) width += m.Widths[static_cast<unsigned char>(c)];
    return width;
}

int MeasureTextHeight(const TFont& font) { return FontMetricsOf(font).CellHeight(); }

}  // namespace vrel
