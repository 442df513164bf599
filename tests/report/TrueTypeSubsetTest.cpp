// The TrueType subset checked against fontTools reading the original face,
// and damaged fonts refused with an error instead of a broken program.
#include <gtest/gtest.h>

#include <map>

#include "ReportTestSupport.h"
#include "platform/Text.h"
#include "report/graphics/FontService.h"
#include "report/graphics/TrueTypeSubset.h"

namespace vrel {
namespace {

// Goes through code page 1252 because the face is asked for glyphs by that page's byte, while the
// subset records the Unicode value: "€" is three bytes in UTF-8, becomes the single byte 0x80, and
// is stored as U+20AC with the glyph of 0x80.
std::vector<TSubsetChar> CharsOf(const TFontFace& face, const std::string& utf8) {
    std::vector<TSubsetChar> chars;
    for (const char c : Utf8ToCp1252(utf8)) {
        // Where char is signed, accented letters would be negative without this cast.
        const auto b = static_cast<unsigned char>(c);
        chars.push_back({Cp1252ToUnicode(b), face.GlyphIndex(b)});
    }
    return chars;
}

TEST(TrueTypeSubset, KeepsTheOutlinesAndMetricsOfTheCharactersShown) {
    VREL_REQUIRE_PYTHON_MODULE("fontTools");
    // accented capitals are composite glyphs in these faces: their parts come along
    const std::string shown = "AÁÇçãõ€ 1,(x)Ñ";
    struct Case {
        const char* family;
        std::uint8_t style;
    };
    for (const Case& c : {Case{"Arial", 0}, Case{"Arial", 1}, Case{"Times New Roman", 0}, Case{"Courier New", 1}}) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.style));
        const TFontFace& face = TFontService::Instance().Face(c.family, c.style);
        const std::string program = SubsetTrueType(face, CharsOf(face, shown));
        ASSERT_FALSE(program.empty());
        test::TempDir dir;
        test::WriteFile(dir / "subset.ttf", program);
        const auto check = test::RunCommand("/usr/bin/python3 " + test::ReportScript("ttf_subset_check.py") + " " +
                                            test::ShellQuote((dir / "subset.ttf").string()) + " " +
                                            test::ShellQuote(face.FileName()) + " " + test::ShellQuote(shown) + " 2>&1");
        // The command merges stderr into the output, so a Python traceback or warning also breaks
        // this exact match and shows in the failure.
        EXPECT_EQ(check.output, "ok\n");
        EXPECT_LT(program.size(), 40000u);
    }
}

// The tables of a real face, some of them damaged by the case.
class DamagedFont {
public:
    DamagedFont() {
        const TFontFace& face = TFontService::Instance().Face("Arial", 0);
        // Each table is copied into a string of its own, so a case can cut or erase it without
        // touching the face. Tags have four characters, hence the space in "cvt ".
        for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "post", "cvt ", "fpgm", "prep", "OS/2"}) {
            tables[SfntTag(tag)] = std::string(face.SfntTable(SfntTag(tag)));
        }
        chars = {{U'A', face.GlyphIndex('A')}, {U'\u00C1', face.GlyphIndex(0xC1)}};
    }
    // An erased table reaches the subsetter as an empty view; a bare at() would throw
    // std::out_of_range instead. The views point into the map, which stays unchanged during the
    // call.
    std::string Subset() const {
        return SubsetTrueType(
            [this](std::uint32_t t) { return tables.count(t) ? std::string_view(tables.at(t)) : std::string_view(); },
            chars);
    }
    std::map<std::uint32_t, std::string> tables;
    std::vector<TSubsetChar> chars;
};

TEST(TrueTypeSubset, ADamagedFontRaisesInsteadOfGivingABrokenProgram) {
    ASSERT_FALSE(DamagedFont().Subset().empty());  // the undamaged tables give a program
    struct Case {
        const char* what;
        void (*damage)(DamagedFont&);
    };
    // The cuts fall below what the characters need: 8 bytes of hmtx hold two four-byte entries,
    // and 10 bytes of loca hold five short offsets or two long ones.
    const Case cases[] = {
        {"glyph data cut short", [](DamagedFont& f) { f.tables[SfntTag("glyf")].resize(100); }},
        {"location table cut short", [](DamagedFont& f) { f.tables[SfntTag("loca")].resize(10); }},
        {"metrics cut short", [](DamagedFont& f) { f.tables[SfntTag("hmtx")].resize(8); }},
        {"no head table", [](DamagedFont& f) { f.tables.erase(SfntTag("head")); }},
        {"a glyph beyond the count", [](DamagedFont& f) { f.chars.push_back({U'Z', 0xFFF0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh font for each case keeps one damage from adding to the next.
        DamagedFont font;
        c.damage(font);
        EXPECT_THROW(font.Subset(), ETrueTypeError);
    }
}

TEST(TrueTypeSubset, AFontWithoutTrueTypeOutlinesGivesNoProgram) {
    DamagedFont font;
    // Unlike a glyf table cut short, which raises, an absent one gives an empty program.
    font.tables.erase(SfntTag("glyf"));
    EXPECT_EQ(font.Subset(), "");
}

}  // namespace
}  // namespace vrel
