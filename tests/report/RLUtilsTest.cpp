// Paper table, geometry, justification spacing, delimited fields, component
// names, temporary page files and the debug log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <set>

#include "ReportTestSupport.h"
#include "platform/Component.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLPaperSize.h"
#include "report/RLUtils.h"

namespace vrel {
namespace {

TEST(PaperSize, FindPaperSizeTakesTheFirstSpoolerRowWithinAHundredthOfAMillimetre) {
    // The tolerance applies to each side: 210.004 is off by 0.004 and matches, 210.02 is off by
    // 0.02 and falls to fpCustom.
    struct Case {
        double w, h;
        TRLPaperSize expected;
    } cases[] = {
        {210, 297, fpA4},          // not A4 Small or A4 Transverse, which come later
        {841, 1189, fpCustom},     // A0 is emulated
        {210.004, 297.004, fpA4},  // within the tolerance
        {210.02, 297, fpCustom},
        {215.9, 279.4, fpLetter},
        {304.8, 279.4, fp12x11},   // "Note 8" and "Letter Small 8" share these numbers but come later
        {0, 0, fpCustom},
    };
    for (const Case& c : cases) EXPECT_EQ(FindPaperSize(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(PaperSize, TableKeepsTheNumbersOfEachDescription) {
    EXPECT_DOUBLE_EQ(PaperInfo(fpEng_Demy).Width, 571.5);
    EXPECT_DOUBLE_EQ(PaperInfo(fpEng_Demy).Height, 444.5);
    EXPECT_DOUBLE_EQ(PaperInfo(fp9x11).Width, 228.6);
    EXPECT_DOUBLE_EQ(PaperInfo(fpRA4).Width, 215);
    EXPECT_EQ(PaperInfo(fpCustom).SystemCode, 256);
    EXPECT_TRUE(PaperInfo(fpA0).Emulated);
    EXPECT_FALSE(PaperInfo(fpA4).Emulated);
    EXPECT_EQ(PaperInfo(fpA4).SystemCode, 9);
}

// A size with no table row keeps its own measures under code 256. A match is snapped to the row,
// so 210.004 becomes 210. The flag selects orientation 2 when true and 1 when false.
TEST(PaperSize, ResolvePaperSize) {
    const auto custom = ResolvePaperSize(100, 150, true);
    EXPECT_EQ(custom.PaperCode, 256);
    EXPECT_DOUBLE_EQ(custom.Width, 100);
    EXPECT_DOUBLE_EQ(custom.Height, 150);
    EXPECT_EQ(custom.Orientation, 2);
    const auto a4 = ResolvePaperSize(210.004, 297, false);
    EXPECT_EQ(a4.PaperCode, 9);
    EXPECT_DOUBLE_EQ(a4.Width, 210);
    EXPECT_EQ(a4.Orientation, 1);
}

TEST(Geometry, ScaleRectAndPointTransforms) {
    // The smaller of 40/100 and 40/50 is used, giving 40 x 20; centred, the 20 left over in height
    // puts the top at 10.
    EXPECT_EQ(ScaleRect(Rect(0, 0, 100, 50), Rect(0, 0, 40, 40), false), Rect(0, 0, 40, 20));
    EXPECT_EQ(ScaleRect(Rect(0, 0, 100, 50), Rect(0, 0, 40, 40), true), Rect(0, 10, 40, 30));
    // An empty source is placed as a square on the shorter side of the target: 20 x 10 gives 10 x
    // 10.
    EXPECT_EQ(ScaleRect(Rect(0, 0, 0, 0), Rect(5, 5, 25, 15), false), Rect(5, 5, 15, 15));
    // Odd leftover: div truncates toward zero.
    EXPECT_EQ(ScaleRect(Rect(0, 0, 10, 10), Rect(0, 0, 5, 10), true), Rect(0, 2, 5, 7));

    TPointArray p{{10, 0}, {-10, 0}};
    // The points are changed in place. With y growing downwards, a positive angle turns
    // counterclockwise on screen: (10, 0) goes up to (0, -10).
    RotatePoints(p, 90);
    EXPECT_EQ(p, (TPointArray{{0, -10}, {0, 10}}));

    TPointArray s{{0, 0}, {10, 0}, {10, 5}};
    ScalePoints(s, Rect(100, 100, 120, 120));  // factors 2 and 4: the smaller one
    EXPECT_EQ(s, (TPointArray{{100, 100}, {120, 100}, {120, 110}}));
    TPointArray t{{0, 0}, {10, 0}, {10, 5}};
    // Stretching uses each axis's own factor, so the height 5 grows by 4 to 20 where ScalePoints
    // above made it 10.
    StretchPoints(t, Rect(100, 100, 120, 120));
    EXPECT_EQ(t, (TPointArray{{100, 100}, {120, 100}, {120, 120}}));
    // The points' own origin (3, 7) is moved to the target's corner before the factor 12 / 6 = 2
    // shows in the width.
    TPointArray flat{{3, 7}, {9, 7}};
    ScalePoints(flat, Rect(0, 0, 12, 40));  // empty height takes the width's factor
    EXPECT_EQ(flat, (TPointArray{{0, 0}, {12, 0}}));
    TPointArray c{{0, 0}, {4, 2}};
    // The size stays 4 x 2. The offsets are (11 - 4) / 2 = 3, truncated, and (10 - 2) / 2 = 4,
    // added to the corner (10, 10).
    CenterPoints(c, Rect(10, 10, 21, 20));
    EXPECT_EQ(c, (TPointArray{{13, 14}, {17, 16}}));
}

TEST(Geometry, RotateBitmapTurnsPixelsAndRefusesAnEmptyBitmap) {
    // The new size is the extent of the turned corner pixels (0,0)..(3,1).
    TBitmap source(4, 2, clWhite);
    source.SetPixel(3, 1, clRed);
    source.SetPixel(0, 0, clBlue);  // the background of uncovered pixels
    const auto turned = RotateBitmap(source, 90);
    // Extents are differences between corners, so a 4 x 2 source turns into 1 x 3, not 2 x 4.
    ASSERT_EQ(turned->Width(), 1);
    ASSERT_EQ(turned->Height(), 3);
    EXPECT_EQ(turned->Pixel(0, 0), clRed);
    // At 45 degrees the turned strip doesn't reach the corner of the result, so the corner shows
    // the fill colour taken from source pixel (0, 0).
    const auto half = RotateBitmap(source, 45);
    EXPECT_EQ(half->Pixel(0, 0), clBlue);
    TBitmap empty;
    EXPECT_THROW(RotateBitmap(empty, 30), EInvalidGraphic);
}

TEST(Text, InsertJustifySpaceWalksTheGapsLeftwardsAndWraps) {
    std::string text = "one two, three.";
    // The position starts at the end and is passed by reference. It carries the place of the last
    // insertion from call to call, so the same variable must be reused for one text.
    int pos = static_cast<int>(text.size());
    ASSERT_TRUE(InsertJustifySpace(text, pos));
    // The space goes in front of the comma, so punctuation counts as a gap too. The next call
    // moves left to "one two", and the third wraps round to the comma again.
    EXPECT_EQ(text, "one two , three.");
    ASSERT_TRUE(InsertJustifySpace(text, pos));
    EXPECT_EQ(text, "one  two , three.");
    ASSERT_TRUE(InsertJustifySpace(text, pos));
    EXPECT_EQ(text, "one  two  , three.");
    std::string word = "single";
    int wpos = 6;
    // Without a gap the call reports false and leaves the text alone, which lets a caller's
    // filling loop stop.
    EXPECT_FALSE(InsertJustifySpace(word, wpos));
    EXPECT_EQ(word, "single");
}

TEST(Text, DelimitedFieldsAndExtensions) {
    // Fields count from 1, and asking beyond the last gives an empty string, not an error.
    EXPECT_EQ(GetDelimitedField("a|b", 3), "");
    EXPECT_EQ(GetDelimitedField("a|b", 2), "b");
    EXPECT_EQ(GetDelimitedField("name|port", 1), "name");
    // Missing fields are filled in as empty ones: writing field 3 of a one-field text needs two
    // separators.
    EXPECT_EQ(SetDelimitedField("name", 3, "x"), "name||x");
    EXPECT_EQ(SetDelimitedField("name|?", 2, "LPT1:"), "name|LPT1:");
    EXPECT_EQ(SetDelimitedField("a|b|c", 2, "x"), "a|x|c");
    EXPECT_EQ(FormatFileExt("pdf"), ".pdf");
    EXPECT_EQ(FormatFileExt(".pdf"), ".pdf");
    // An empty extension stays empty instead of becoming a lone dot.
    EXPECT_EQ(FormatFileExt(""), "");
}

TEST(Text, HexHelpers) {
    EXPECT_EQ(ByteToHex(0xAF), "AF");
    EXPECT_EQ(ByteToHex(0x05), "05");
    EXPECT_EQ(HexToByte("af"), 0xAF);
    // Only the first two digits are read; the rest of the text is ignored.
    EXPECT_EQ(HexToByte("7F00"), 0x7F);
}

TEST(Text, NewComponentNameFollowsTheLargestNumber) {
    TComponent form;
    auto* a = new TComponent(&form);
    a->SetName("RLBand1");
    auto* b = new TComponent(&form);
    b->SetName("rlband3");
    auto* c = new TComponent(&form);
    c->SetName("RLBandX");
    // The class name loses its T to form the prefix. Names are compared without regard to case, so
    // "rlband3" counts and gives 4, while "RLBandX" has no number and is passed over.
    EXPECT_EQ(NewComponentName("TRLBand", &form), "RLBand4");
    EXPECT_EQ(NewComponentName("TRLLabel", &form), "RLLabel1");
    // With no owner there is nothing to search, and numbering starts at 1.
    EXPECT_EQ(NewComponentName("TRLBand", nullptr), "RLBand1");
}

TEST(Pictures, HexToBitmapAndHexToGraphicReadTheDataForms) {
    TBitmap bmp(2, 1, clBlue);
    TStringStream s;
    bmp.SaveToStream(s);
    const std::string file = s.DataString();
    auto hex = [](const std::string& bytes) {
        std::string out;
        // The unsigned type keeps bytes from 0x80 up from turning negative on their way to
        // ByteToHex.
        for (unsigned char ch : bytes) out += ByteToHex(ch);
        return out;
    };
    // The bitmap form is a four-byte little-endian length followed by the bitmap file.
    const std::string bitmapData = test::LE32(static_cast<std::int32_t>(file.size())) + file;
    auto loaded = HexToBitmap(hex(bitmapData));
    ASSERT_EQ(loaded->Width(), 2);
    EXPECT_EQ(loaded->Pixel(1, 0), clBlue);
    // The graphic form puts a class name in front, led by one byte with its length: 7 for
    // "TBitmap".
    auto graphic = HexToGraphic(hex("\x07TBitmap" + bitmapData));
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->Width(), 2);
    // A class name that isn't known yields null, whereas broken data throws, as the next two cases
    // show: a length beyond the data, and a character that isn't a hex digit.
    EXPECT_EQ(HexToGraphic(hex("\x09TJPEGFile")), nullptr);
    EXPECT_THROW(HexToBitmap(hex(test::LE32(1000) + file)), EInvalidGraphic);
    EXPECT_THROW(HexToBitmap("0G"), EInvalidGraphic);
}

TEST(TempFiles, PageFilesAreCreatedPrivateAndTheSharedGeneratorIsLeftAlone) {
    test::TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string name = NewTempFileName();
    // The environment is restored before any check, so a failing one can't leave later tests
    // pointing at the removed directory. A variable that was unset is unset again, not left empty.
    if (saved) setenv("TMPDIR", before.c_str(), 1);
    else unsetenv("TMPDIR");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(name.rfind(dir.path().string() + "/~pg", 0), 0u) << name;
    EXPECT_TRUE(EndsStr(".tmp", name));
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << "the page file exists as soon as its name is given";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempFiles, ProcessesCreatingPageFilesAtOnceNeverShareOne) {
    test::TempDir dir;
    const std::string list = (dir / "names").string();
    constexpr int kChildren = 6, kEach = 40;
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set in the child, the variable changes nothing for the parent or its other tests.
            setenv("TMPDIR", dir.path().c_str(), 1);
            std::string names;
            for (int i = 0; i < kEach; ++i) {
                const std::string n = NewTempFileName();
                // Registering the name is what puts the file on the list cleared below or at the
                // program's end.
                RegisterTempFile(n);
                names += n + "\n";
            }
            std::ofstream(list + std::to_string(c)) << names;
            // Half the children clear their files themselves, the others leave
            // it to the end of the program.
            if (c % 2) DeleteRegisteredTempFiles();
            std::fflush(nullptr);
            // std::exit runs the exit handlers and static destructors, which the even-numbered
            // children rely on for their clean-up; _exit would skip them.
            std::exit(0);
        }
        children.push_back(pid);
    }
    // The lists are read only after every child has ended, when both the names and the clean-up
    // are complete.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> all;
    for (int c = 0; c < kChildren; ++c) {
        std::ifstream in(list + std::to_string(c));
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_TRUE(all.insert(line).second) << "shared: " << line;
            EXPECT_FALSE(FileExists(line)) << "left behind: " << line;
        }
    }
    // 6 x 40 = 240 names; this also catches a list that came out short or missing.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kChildren * kEach));
}

TEST(DebugLog, AnEarlierLogSurvivesUntilTheRunWritesItsFirstLine) {
    test::TempDir dir;
    // The child gets its own working directory, and its log is started there without affecting the
    // test process.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Each step has its own exit code, 2 to 4, so the parent's final check shows which one
        // failed. _exit keeps the child from running the test program's exit handlers.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
        // The temporary stream closes at the end of the statement, so the text is on disk for the
        // read that follows.
        std::ofstream("rlib.log") << "kept by the user\n";
        // Start-up alone must not touch it: a fresh process that never logs.
        if (LoadFileBytes("rlib.log") != "kept by the user\n") ::_exit(3);
        DebugLog("first");
        DebugLog("second");
        const std::string text = LoadFileBytes("rlib.log");
        // The first call must replace the old content and the second must append, so both lines
        // are there and "kept" is gone.
        const bool ok = text.find("kept") == std::string::npos && text.find(": first\r\n") != std::string::npos &&
                        text.find(": second\r\n") != std::string::npos;
        ::_exit(ok ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vrel
