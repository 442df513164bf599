// The font service measured against fontTools reading the same faces, and the
// font size conversions.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ReportTestSupport.h"
#include "platform/Text.h"
#include "report/RLMetaVCL.h"
#include "report/graphics/FontService.h"
#include "tests/TempFiles.h"

namespace vrel {
namespace {

using test::SplitWords;

// Expected values parsed from the script's output, keyed by strings the tests split again on '|'.
// In a widths list index 0 is the cell height, so character code c sits at index c + 1. A negative
// width marks a code the tests leave uncompared.
struct Oracle {
    std::map<std::string, std::string> faces;               // "family|bold" -> "resolved|file"
    std::map<std::string, std::vector<int>> widths;          // "family|bold|pt" -> cell, widths...
    std::map<std::string, std::map<std::string, std::string>> metrics;  // "family|bold" -> key -> value
};

// The script runs once per process, inside the initializer of a function static, and later calls
// return the same maps. Output without any tagged lines leaves the maps empty rather than raising,
// which is why the fixture counts the widths before a test uses them.
const Oracle& LoadOracle() {
    static Oracle oracle = [] {
        Oracle o;
        const auto run = test::RunCommand("/usr/bin/python3 " + test::ReportScript("font_oracle.py"));
        std::istringstream in(run.output);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            const std::string tag = line.substr(0, space);
            std::string rest = line.substr(space + 1);
            if (tag == "FACE") {
                // The search for the space starts at the bar, because a family name may hold
                // spaces itself: "Times New Roman|0 ..." gives the key "Times New Roman|0". The
                // remainder, with its own bar between resolved family and file, is stored whole.
                const auto sep = rest.find(' ', rest.find('|'));
                o.faces[rest.substr(0, sep)] = rest.substr(sep + 1);
            } else if (tag == "W") {
                // key may contain spaces (family names): the key ends at the last '|' field
                const auto keyEnd = rest.find(' ', rest.rfind('|'));
                const std::string key = rest.substr(0, keyEnd);
                std::vector<int> values;
                for (const std::string& w : SplitWords(rest.substr(keyEnd + 1))) values.push_back(std::stoi(w));
                o.widths[key] = values;
            } else if (tag == "M") {
                // A metrics key has a single bar, so the first one is enough here, where a widths
                // key needs the last of its two.
                const auto keyEnd = rest.find(' ', rest.find('|'));
                const std::string key = rest.substr(0, keyEnd);
                for (const std::string& kv : SplitWords(rest.substr(keyEnd + 1))) {
                    // Each word is split at its first '='. The per-character widths arrive as one
                    // comma-separated word, so they stay a single value until the metrics test
                    // splits them.
                    const auto eq = kv.find('=');
                    o.metrics[key][kv.substr(0, eq)] = kv.substr(eq + 1);
                }
            }
        }
        return o;
    }();
    return oracle;
}

// Fixture for the tests that compare against the script. SetUp runs before each of them, but only
// the first call to LoadOracle starts Python. The tests further down that need no expected values
// from it use plain TEST.
class FontServiceOracle : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_PYTHON_MODULE("fontTools");
        VREL_REQUIRE_PROGRAM("fc-match");
        // A fatal failure in SetUp keeps the test body from running. Without this count, a loop
        // over an empty widths map would pass having compared nothing.
        ASSERT_EQ(LoadOracle().widths.size(), 36u) << "the oracle printed no widths";
    }
};

TEST_F(FontServiceOracle, FamiliesResolveToTheLiberationFacesFcMatchShows) {
    for (const auto& [key, face] : LoadOracle().faces) {
        const auto parts = SplitWords(key, '|');
        // The stored value is cut at its first bar: the resolved family before it, the file after
        // it.
        const std::string resolved = face.substr(0, face.find('|'));
        const std::string file = face.substr(face.find('|') + 1);
        const TFontFace& ours = TFontService::Instance().Face(parts[0], parts[1] == "1" ? 1 : 0);
        EXPECT_EQ(ours.FamilyName(), resolved) << key;
        EXPECT_EQ(ours.FileName(), file) << key;
        // Agreement with the oracle alone would also hold on a machine where both resolve to some
        // other family, so the family itself is pinned too.
        EXPECT_TRUE(StartsText("Liberation", ours.FamilyName())) << key;
    }
}

TEST_F(FontServiceOracle, EveryPrintableCharacterAndCellHeightMatchTheOracle) {
    for (const auto& [key, values] : LoadOracle().widths) {
        const auto parts = SplitWords(key, '|');
        TFont font;
        font.SetName(parts[0]);
        if (parts[1] == "1") font.Style.Include(fsBold);
        font.SetSize(std::stoi(parts[2]));
        EXPECT_EQ(MeasureTextHeight(font), values[0]) << key;
        int mismatches = 0;
        for (int code = 0; code < 256; ++code) {
            // The + 1 steps over the cell height: 'A', code 65, is read from index 66.
            const int expected = values[static_cast<std::size_t>(code) + 1];
            if (expected < 0) continue;
            const std::string ch(1, static_cast<char>(code));
            // The counter rises only when the widths differ, as && stops before it otherwise. The
            // first four differences are reported one by one; later ones are only counted, and the
            // total fails the check after the loop.
            if (MeasureTextWidth(font, ch) != expected && ++mismatches < 5)
                ADD_FAILURE() << key << " code " << code << ": " << MeasureTextWidth(font, ch) << " != " << expected;
        }
        EXPECT_EQ(mismatches, 0) << key;
    }
}

TEST_F(FontServiceOracle, TextWidthIsTheSumOfRoundedAdvances) {
    // A long DANFE-like caption: the sum of per-character widths, not the
    // rounded width of the whole run.
    TFont font;
    font.SetName("Arial");
    font.SetSize(6);
    // Converting to code page 1252 makes every character one byte, which both the byte loop below
    // and the 256-entry width list rely on. In UTF-8 the Ç alone would be two bytes. The text has
    // to keep to codes with a real width, since a negative entry would be added to the sum as it
    // is.
    const std::string text = Utf8ToCp1252("DESCRIÇÃO DO PRODUTO / SERVIÇO – “ÚNICO” € 1.234,56");
    const auto& w = LoadOracle().widths.at("Arial|0|6");
    int expected = 0;
    // The cast matters where char is signed: Ç is 0xC7, which would index as -57 instead of 199.
    // With the cell height skipped, its width is at index 200.
    for (const char c : text) expected += w[static_cast<unsigned char>(c) + 1];
    EXPECT_EQ(MeasureTextWidth(font, text), expected);
}

TEST_F(FontServiceOracle, OutlineMetricsAt750PointsMatchTheOracle) {
    for (const auto& [key, m] : LoadOracle().metrics) {
        const auto parts = SplitWords(key, '|');
        TRLMetaFontMetrics metrics;
        GetFontMetrics(parts[0], parts[1] == "1" ? 1 : 0, metrics);
        const TRLMetaFontDescriptor& d = metrics.FontDescriptor;
        EXPECT_EQ(d.FontBBox.Left, std::stoi(m.at("bboxLeft"))) << key;
        EXPECT_EQ(d.FontBBox.Top, std::stoi(m.at("bboxTop"))) << key;
        EXPECT_EQ(d.FontBBox.Right, std::stoi(m.at("bboxRight"))) << key;
        EXPECT_EQ(d.FontBBox.Bottom, std::stoi(m.at("bboxBottom"))) << key;
        EXPECT_EQ(d.Ascent, std::stoi(m.at("ascent"))) << key;
        EXPECT_EQ(d.Descent, std::stoi(m.at("descent"))) << key;
        EXPECT_EQ(d.Leading, std::stoi(m.at("leading"))) << key;
        EXPECT_EQ(d.CapHeight, std::stoi(m.at("capHeight"))) << key;
        EXPECT_EQ(d.XHeight, std::stoi(m.at("xHeight"))) << key;
        EXPECT_EQ(d.AvgWidth, std::stoi(m.at("avgWidth"))) << key;
        EXPECT_EQ(d.MaxWidth, std::stoi(m.at("maxWidth"))) << key;
        EXPECT_EQ(d.ItalicAngle, std::stoi(m.at("italicAngle"))) << key;
        // The style text comes from the requested bold flag, and a regular face must give an empty
        // string.
        EXPECT_EQ(d.Styles, parts[1] == "1" ? "Bold" : "") << key;
        const auto widths = SplitWords(m.at("widths"), ',');
        // LastChar is included. Both lists are indexed by the character code itself, without the +
        // 1 of the pixel widths, because no cell height precedes them.
        for (int c = metrics.FirstChar; c <= metrics.LastChar; ++c) {
            const int expected = std::stoi(widths[static_cast<std::size_t>(c)]);
            if (expected >= 0) {
                EXPECT_EQ(metrics.Widths[static_cast<std::size_t>(c)], expected) << key << " code " << c;
            }
        }
    }
}

TEST(FontService, WinAnsiWidthsOfTheUpperControlRangeAreTheirCharacters) {
    // 0x80 is the euro sign and 0x96 the en dash in code page 1252; measured
    // as Unicode control characters they would get the missing-glyph width.
    TRLMetaFontMetrics metrics;
    GetFontMetrics("Arial", 0, metrics);
    const auto& face = TFontService::Instance().Face("Arial", 0);
    // PDF widths are in thousandths of the em, hence the scale of 1000. This line alone would
    // still pass if both sides measured the wrong character, so the lines below compare with an
    // unassigned code, 0x81, and with fixed numbers.
    EXPECT_EQ(metrics.Widths[0x80], face.Scale(face.AdvanceUnits(0x80), 1000));
    EXPECT_NE(metrics.Widths[0x80], metrics.Widths[0x81]) << "the euro sign measured as a missing glyph";
    EXPECT_EQ(metrics.Widths[0x80], 556);   // the euro sign of Arial's metrics
    EXPECT_EQ(metrics.Widths[0x96], 556);   // en dash
    EXPECT_EQ(metrics.Widths[0x85], 1000);  // ellipsis
}

// The style may come from the name as well as from the argument: "Helvetica-Bold" asked for with
// style 0 must still give style bits 1, while "Courier" takes its bits from the argument.
TEST(FontService, StandardPdfNamesCarryTheirStyle) {
    const auto& bold = TFontService::Instance().Face("Helvetica-Bold", 0);
    EXPECT_EQ(bold.FamilyName(), "Liberation Sans");
    EXPECT_EQ(bold.StyleBits(), 1);
    EXPECT_EQ(TFontService::Instance().Face("Times-Roman", 0).FamilyName(), "Liberation Serif");
    EXPECT_EQ(TFontService::Instance().Face("Courier", 2).StyleBits(), 2);
}

// A request is answered again from the faces asked for before: the same
// name and style find the same face, another style or family its own, a
// name spelt otherwise the face it resolves to, and a failed request is
// refused again, not remembered.
TEST(FontService, RequestsAskedAgainFindTheFaceOfTheirOwnNameAndStyle) {
    TFontService& service = TFontService::Instance();
    const struct {
        const char* name;
        std::uint8_t style;
        const char* family;
        int bits;
    } cases[] = {
        {"Arial", 0, "Liberation Sans", 0},           {"Arial", 1, "Liberation Sans", 1},
        {"Arial", 3, "Liberation Sans", 3},           {"ARIAL", 2, "Liberation Sans", 2},
        {"Times New Roman", 0, "Liberation Serif", 0}, {"times new roman", 1, "Liberation Serif", 1},
        {"Helvetica-Bold", 0, "Liberation Sans", 1},  {"Courier New", 0, "Liberation Mono", 0},
    };
    // The second round repeats each request after all the others have been made, so an answer
    // remembered under the wrong name or style would show up there.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style) + " round " + std::to_string(round));
            const TFontFace& face = service.Face(c.name, c.style);
            EXPECT_EQ(face.FamilyName(), c.family);
            EXPECT_EQ(face.StyleBits(), c.bits);
            // Addresses are compared, not contents: callers keep pointers to a face, as the font
            // metrics do, so a repeated request must return the same object.
            EXPECT_EQ(&service.Face(c.name, c.style), &face);
        }
    EXPECT_EQ(&service.Face("ARIAL", 0), &service.Face("Arial", 0));
    EXPECT_NE(&service.Face("Arial", 0), &service.Face("Arial", 1));
    for (int round = 0; round < 2; ++round)
        EXPECT_THROW(service.Face("No Such Family Here", 0), EFontError);
}

TEST(FontService, AFamilyWithoutAMetricFaceIsAnError) {
    const std::string message = test::ErrorTextOf<EFontError>(
        [] { TFontService::Instance().Face("No Such Family Here", 0); });
    EXPECT_NE(message.find("No Such Family Here"), std::string::npos) << message;
    EXPECT_NE(message.find("metric-compatible"), std::string::npos) << message;
}

// A face is opened from its file mapped once; a file FreeType cannot read as
// a scalable face is refused with its name, whatever stage finds it.
TEST(FontService, AFileThatIsNotAScalableFaceIsRefused) {
    // The test opens its own FreeType library because TFontFace takes one as an argument. It is
    // released last, after every face tried with it has gone out of scope inside its lambda.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const test::TempDir dir;
    test::WriteFile(dir.path() / "empty.ttf", "");
    test::WriteFile(dir.path() / "text.ttf", "this is not a font, only some text\n");
    // The length of 8 is given explicitly because the literal starts with a zero byte; built as a
    // C string it would be empty. With the zeros appended the file is 208 bytes long.
    test::WriteFile(dir.path() / "header.ttf", std::string("\x00\x01\x00\x00\x00\x0a\x00\x80", 8) + std::string(200, '\0'));
    // The first name is not written above, so that case covers a file that does not exist.
    for (const char* name : {"missing.ttf", "empty.ttf", "text.ttf", "header.ttf"}) {
        const std::string file = (dir.path() / name).string();
        const std::string message =
            test::ErrorTextOf<EFontError>([&] { TFontFace face(library, file, "Liberation Sans", 0); });
        EXPECT_NE(message.find(file), std::string::npos) << name << ": " << message;
    }
    FT_Done_FreeType(library);
}

// Heights are negative for an em size: 8 pt at 96 ppi is 8 * 96 / 72 = 10.67, stored as -11. Going
// back, 11 * 72 / 96 = 8.25 gives 8 again. Each case checks both roundings.
TEST(FontSize, SizeAndHeightConvertAsMulDiv) {
    struct Case {
        int points, ppi, height, sizeBack;
    } cases[] = {
        {6, 96, -8, 6}, {7, 96, -9, 7}, {8, 96, -11, 8}, {9, 96, -12, 9}, {10, 96, -13, 10},
        {12, 96, -16, 12}, {750, 96, -1000, 750}, {8, 300, -33, 8}, {5, 96, -7, 5},
    };
    for (const Case& c : cases) {
        TFont font;
        // The resolution is set before the size, so that the points are converted at the ppi of
        // the case.
        font.SetPixelsPerInch(c.ppi);
        font.SetSize(c.points);
        EXPECT_EQ(font.Height(), c.height) << c.points << " pt at " << c.ppi;
        EXPECT_EQ(font.Size(), c.sizeBack) << c.points << " pt at " << c.ppi;
    }
    EXPECT_EQ(MulDiv(3, 1, 2), 2);    // halves away from zero
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    // A zero divisor returns -1 instead of dividing.
    EXPECT_EQ(MulDiv(5, 3, 0), -1);
}

TEST(FontSize, APositiveHeightIsTheCellHeight) {
    TFont font;
    font.SetName("Arial");
    font.SetHeight(15);  // cell of 15 px: em of 15 * 2048 / (1854 + 434)
    // The formula above gives 13.4, so the em is 13 pixels. Measured back, 13 * 2288 / 2048 is
    // about 14.5, and the next line expects the full 15 again.
    EXPECT_EQ(FontPixelSize(font), 13);
    EXPECT_EQ(MeasureTextHeight(font), 15);
}

// The metrics of a font name the face they were taken from: the text
// placement takes the glyphs' advances from it.
TEST(FontSize, MetricsNameTheFaceOfTheirFont) {
    const struct {
        const char* name;
        TFontStyles style;
    } cases[] = {{"Arial", {}}, {"Arial", {fsBold}}, {"Times New Roman", {fsItalic}}, {"Courier New", {}}};
    for (const auto& c : cases)
        for (const int size : {6, 7, 12}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            TFont font;
            font.SetName(c.name);
            font.Style = c.style;
            font.SetSize(size);
            const TFontSizeMetrics& metrics = FontMetricsOf(font);
            EXPECT_EQ(metrics.Face, &FontFaceOf(font));
            // The stored width must equal the face's own advance scaled to the same pixel size;
            // otherwise glyphs placed by the face's advances would drift from the measured text.
            EXPECT_EQ(metrics.Widths[static_cast<unsigned char>('W')],
                      metrics.Face->Scale(metrics.Face->AdvanceUnits('W'), metrics.PixelSize));
        }
}

TEST(FontSize, TheFaceAlreadyLookedUpGivesTheSamePixelSize) {
    TFont font;
    font.SetName("Arial");
    // One lookup serves the whole loop, because only the height changes and the name and style
    // stay the same.
    const TFontFace& face = FontFaceOf(font);
    // Positive heights are cells and negative ones ems; zero and the two extremes cover the ends
    // of the conversion. The loop proves only that the two overloads agree, so the last lines also
    // pin one known value.
    for (const int height : {15, 100, 0, -11, -40, 20000, -20000}) {
        font.SetHeight(height);
        EXPECT_EQ(FontPixelSize(font, face), FontPixelSize(font)) << "height " << height;
    }
    font.SetHeight(15);
    EXPECT_EQ(FontPixelSize(font, face), 13);
}

}  // namespace
}  // namespace vrel
