// Page storage: the four file versions written and read back, cross-read by
// a Python reader written from the byte layout, hand-made fixtures, damaged
// files, the page cache and the user count.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ReportTestSupport.h"
#include "platform/Component.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLConsts.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaVCL.h"
#include "report/RLLegacyPages.h"
#include "report/RLStreamIO.h"

namespace vrel {
namespace {

// A page with every kind of record, using only values every version keeps.
std::unique_ptr<TRLGraphicSurface> EveryKindPage(int n) {
    // The number n changes the macro, the rectangle's right edge and the first text, so that pages
    // can be told apart. The 13 objects are added in a fixed order that other tests rely on: the
    // clip reset is second to last and the arc is last.
    auto s = std::make_unique<TRLGraphicSurface>();
    s->Width = 794;
    s->Height = 1123;
    s->Macros.Add("PageNo=" + std::to_string(n + 1));
    s->Font.SetName("Times New Roman");
    s->Font.SetSize(8);
    s->Font.Style.Include(fsBold);
    s->Pen.Color = 0x102030;
    s->Pen.Width = 2;
    s->Pen.Style = psDot;
    s->Pen.Mode = pmXor;
    // TColor has red in its low byte, so this brush is described as 96/80/64. The round trip test
    // looks for exactly that text.
    s->Brush.Color = 0x405060;
    s->Brush.Style = bsCross;
    auto& pixel = s->AddObject<TRLPixelObject>();
    pixel.BoundsRect = TRLMetaRect{5, 6, 6, 7};
    pixel.Color = TRLMetaColor{1, 2, 3};
    auto& line = s->AddObject<TRLLineObject>();  // bounds as a legacy record carries them
    line.FromPoint = {30, 40};
    line.ToPoint = {10, 50};
    line.BoundsRect = TRLMetaRect{10, 40, 30, 50};
    line.Pen.Width = 3;
    s->Rectangle(1, 2, 300 + n, 400);
    // Page texts are held in Windows-1252, one byte per letter, so the UTF-8 literal is converted
    // first.
    s->TextOut(11, 12, Utf8ToCp1252("Descrição Nº " + std::to_string(n)));
    s->TextRectEx(Rect(10, 20, 200, 40), 10, 20, "Direita", 2, 1, 4);
    s->FillRect(Rect(3, 4, 5, 6));
    s->Ellipse(7, 8, 90, 100);
    s->Polygon({{0, 0}, {10, 0}, {5, 8}});
    s->Polyline({{1, 1}, {2, 5}, {9, 9}});
    TBitmap logo(3, 2, clRed);
    s->Draw(50, 60, &logo, false);
    s->SetClipRect(Rect(0, 0, 100, 100));
    s->ResetClipRect();
    // The box is 10,10 to 50,50, and the last four numbers are the two end points, (50,30) and
    // (10,30). Keep this call last, since the round trip tests edit the final description as the
    // arc's.
    s->Arc(10, 10, 50, 50, 50, 30, 10, 30);
    return s;
}

// Turns an object into one line of text, so that two pages can be compared and a difference read
// in the failure message. With legacy set, the group number and a line's brush are left out of the
// comparison.
std::string Describe(const TRLGraphicObject& o, bool legacy) {
    std::ostringstream out;
    const auto& b = o.BoundsRect;
    // The casts to int make small enumerations and colour bytes print as numbers and not as
    // characters.
    out << int(o.Kind()) << " [" << b.Left << "," << b.Top << "," << b.Right << "," << b.Bottom << "]";
    if (!legacy) out << " g" << o.GroupId;
    auto pen = [&](const TRLMetaPen& p) {
        out << " pen " << int(p.Color.Red) << "/" << int(p.Color.Green) << "/" << int(p.Color.Blue) << " m"
            << int(p.Mode) << " s" << int(p.Style) << " w" << p.Width;
    };
    auto brush = [&](const TRLMetaBrush& br) {
        out << " brush " << int(br.Color.Red) << "/" << int(br.Color.Green) << "/" << int(br.Color.Blue) << " s"
            << int(br.Style);
    };
    if (auto* p = dynamic_cast<const TRLPixelObject*>(&o)) out << " c" << FromMetaColor(p->Color);
    if (auto* l = dynamic_cast<const TRLLineObject*>(&o)) {
        out << " " << l->FromPoint.X << "," << l->FromPoint.Y << "-" << l->ToPoint.X << "," << l->ToPoint.Y;
        pen(l->Pen);
        if (!legacy) brush(l->Brush);
    }
    if (auto* r = dynamic_cast<const TRLPenBrushObject*>(&o)) {
        pen(r->Pen);
        brush(r->Brush);
    }
    // The end points are printed after the pen and the brush, so a caller can drop them by cutting
    // the line at " arc ".
    if (auto* a = dynamic_cast<const TRLArcObject*>(&o))
        out << " arc " << a->ArcRect.Left << "," << a->ArcRect.Top << "," << a->ArcRect.Right << "," << a->ArcRect.Bottom;
    if (auto* t = dynamic_cast<const TRLTextObject*>(&o)) {
        out << " '" << t->Text << "' a" << int(t->Alignment) << " l" << int(t->Layout) << " f" << t->TextFlags << " @"
            << t->Origin.X << "," << t->Origin.Y << " font " << t->Font.Name() << " " << t->Font.Size << " "
            << t->Font.Height << " " << int(t->Font.Style) << " " << t->Font.PixelsPerInch << " p" << int(t->Font.Pitch);
        brush(t->Brush);
    }
    if (auto* f = dynamic_cast<const TRLFillRectObject*>(&o)) brush(f->Brush);
    if (auto* p = dynamic_cast<const TRLPolygonObject*>(&o)) {
        pen(p->Pen);
        brush(p->Brush);
        for (const auto& pt : p->Points) out << " " << pt.X << "," << pt.Y;
    }
    if (auto* p = dynamic_cast<const TRLPolylineObject*>(&o)) {
        pen(p->Pen);
        for (const auto& pt : p->Points) out << " " << pt.X << "," << pt.Y;
    }
    // Only the size of the image data is compared, not its bytes.
    if (auto* i = dynamic_cast<const TRLImageObject*>(&o)) out << " img " << i->Data().size() << " " << i->Parity;
    return out.str();
}

std::vector<std::string> DescribePage(const TRLGraphicSurface& s, bool legacy) {
    // The page size takes the first entry, so object i is found at entry i + 1.
    std::vector<std::string> out{std::to_string(s.Width) + "x" + std::to_string(s.Height)};
    for (int i = 0; i < s.ObjectCount(); ++i) out.push_back(Describe(s.Objects(i), legacy));
    return out;
}

// A user of a storage, standing for a report or a preview.
struct User : TComponent {};

class StorageFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string Path(const std::string& name) { return (dir / name).string(); }
};

TEST_F(StorageFiles, EveryVersionRoundTripsEveryKind) {
    // The storage lives as long as it has users, so each storage in this test gets one and is
    // released by unlinking it.
    User report;
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(&report);
    storage->SetPaperWidth(210);
    storage->SetPaperHeight(297);
    storage->SetOrientation(1);
    storage->SetTitle("DANFE");
    // Both descriptions are taken before Add, because Add takes the page over and a page that has
    // been through the page stream no longer has its arc end points.
    std::vector<std::vector<std::string>> expected, expectedLegacy;
    // Seven pages are more than the five the cache holds, so saving also has to fetch pages that
    // were already moved to the temporary file.
    for (int n = 0; n < 7; ++n) {
        auto page = EveryKindPage(n);
        expected.push_back(DescribePage(*page, false));
        expectedLegacy.push_back(DescribePage(*page, true));
        storage->Add(std::move(page));
    }
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        storage->SetFileVersion(version);
        const std::string file = Path("v" + std::to_string(version) + ".rlp");
        storage->SaveToFile(file);
        User reader;
        TRLGraphicStorage* loaded = TRLGraphicStorage::Create(&reader);
        loaded->LoadFromFile(file);
        EXPECT_EQ(loaded->FileVersion(), version);
        ASSERT_EQ(loaded->PageCount(), 7);
        EXPECT_DOUBLE_EQ(loaded->PaperWidth(), version == 1 ? 0 : 210);  // version 1 has no macros
        // This holds for version 1 too, so 1 is also the orientation of a storage that has no
        // macro for it.
        EXPECT_EQ(loaded->Orientation(), 1);
        EXPECT_EQ(loaded->Title(), version == 1 ? "" : "DANFE");  // version 1 has no macros
        for (int n = 0; n < 7; ++n) {
            TRLGraphicSurface* page = loaded->Pages(n);
            ASSERT_NE(page, nullptr);
            std::vector<std::string> got = DescribePage(*page, version <= 2);
            std::vector<std::string> want = version <= 2 ? expectedLegacy[n] : expected[n];
            // Pages pass through the page stream, which carries no arc end
            // points; legacy records read an arc's pen only, and a reset clip
            // takes the rectangle it returns to.
            const std::string arc = want.back();
            // Cuts the arc's description at its end points and puts zeros in their place, as the
            // page stream returns them.
            want.back() = arc.substr(0, arc.find(" arc ")) + " arc 0,0,0,0";
            if (version <= 2) {
                // The brush that was not read stays at its initial value, black with style 1, in
                // place of the cross brush set on the page.
                want.back() = StringReplace(want.back(), "brush 96/80/64 s7", "brush 0/0/0 s1", {});
                // The list has 14 entries, the size and 13 objects, so this is entry 12, the clip
                // reset. Its rectangle is the whole page, 794 by 1123.
                want[want.size() - 2] = "11 [0,0,794,1123]";
            }
            EXPECT_EQ(got, want) << "page " << n;
        }
        EXPECT_TRUE(loaded->Unlink(&reader));
    }
    EXPECT_TRUE(storage->Unlink(&report));
}

TEST_F(StorageFiles, APythonReaderParsesWhatWeWrite) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    // The same macro is added twice, the second time in small letters and with spaces around the
    // name and the value, to see which versions rewrite it.
    storage->Macros.Add("Orientation=2");
    storage->Macros.Add("  orientation = 2  ");
    storage->Macros.Add(Utf8ToCp1252("Title=Relatório"));
    storage->Add(EveryKindPage(0));
    storage->Add(EveryKindPage(1));
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        storage->SetFileVersion(version);
        const std::string file = Path("py" + std::to_string(version));
        storage->SaveToFile(file);
        const auto run = test::RunCommand("/usr/bin/python3 " + test::ReportScript("storage_tool.py") + " read " + file +
                                          " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string& out = run.output;
        EXPECT_NE(out.find("version " + std::to_string(version) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("pages 2\n"), std::string::npos) << out;
        // Version 2 stores the orientation one lower, so 2 is written as 1, and the spaces around
        // the name and the value are dropped. Later versions write the macros unchanged. Version 1
        // has no macros, so nothing is looked for.
        if (version == 2) {
            EXPECT_NE(out.find("macro Orientation=1\n"), std::string::npos) << out;
            EXPECT_NE(out.find("macro orientation=1\n"), std::string::npos) << out;
        } else if (version > 2) {
            EXPECT_NE(out.find("macro Orientation=2\n"), std::string::npos) << out;
            EXPECT_NE(out.find("macro   orientation = 2  \n"), std::string::npos) << out;
        }
        if (version >= 3) {
            // The reader counts pages from 0, so page 1 is the second one, made with n = 1. That
            // is why its text ends in 1.
            EXPECT_NE(out.find("page 1 794x1123 objects 13"), std::string::npos) << out;
            EXPECT_NE(out.find("text=Descrição Nº 1|align=1|layout=1|origin=11,12|flags=5|font=Times New Roman,8,-11,1"),
                      std::string::npos)
                << out;
            // The points span 0,0 to 10,8, and the bounds are one unit wider on each side, drawn
            // with a pen of width 2.
            EXPECT_NE(out.find("kind=7|bounds=-1,-1,11,9|points=0,0;10,0;5,8"), std::string::npos) << out;
            // The image has the size of its bitmap: 50 + 3 = 53 and 60 + 2 = 62.
            EXPECT_NE(out.find("kind=9|bounds=50,60,53,62|image=BMP:"), std::string::npos) << out;
        } else {
            // One more record: the arc's companion.
            EXPECT_NE(out.find("page 1 794x1123 objects 14"), std::string::npos) << out;
            EXPECT_NE(out.find("legacy=13|bounds=0,0,0,0"), std::string::npos) << out;
        }
    }
    // The loaded version 2 orientation goes back up by one.
    User reader;
    TRLGraphicStorage* loaded = TRLGraphicStorage::Create(&reader);
    loaded->LoadFromFile(Path("py2"));
    // The value 1 in the file is 2 again after loading. The spaces dropped on writing do not come
    // back, as the second macro shows.
    EXPECT_EQ(loaded->Macros[0], "Orientation=2");
    EXPECT_EQ(loaded->Macros[1], "orientation=2");
    EXPECT_EQ(loaded->Orientation(), 2);
    loaded->Unlink(&reader);
    // A storage created without a user is let go by unlinking null.
    storage->Unlink(nullptr);
}

TEST_F(StorageFiles, HeadersAsXxdShowsThem) {
    VREL_REQUIRE_PROGRAM("xxd");
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    storage->Add(EveryKindPage(0));
    // The hyphens only break up the digits for reading and are removed before the comparison.
    const struct {
        int version;
        const char* hex;
    } cases[] = {
        {1, "546176726-96e204d657461666-96c651a"},
        {2, "525046321a"},
        {3, "524c477261706869635374-6f7261676533-1a"},
        {4, "524c477261706869635374-6f7261676534-1a"},
    };
    for (const auto& c : cases) {
        storage->SetFileVersion(c.version);
        const std::string file = Path("h" + std::to_string(c.version));
        storage->SaveToFile(file);
        std::string want = c.hex;
        want.erase(std::remove(want.begin(), want.end(), '-'), want.end());
        // Two digits stand for one byte, so half the length of the text is the number of bytes to
        // dump: 5 for version 2 and 18 for version 3.
        const auto run = test::RunCommand("xxd -p -l " + std::to_string(want.size() / 2) + " " + file);
        EXPECT_EQ(Trim(run.output), want) << "version " << c.version;
    }
    // Versions 3 and 4: the first offset points at the page record's length word.
    storage->SetFileVersion(3);
    storage->SaveToFile(Path("o3"));
    const std::string bytes = LoadFileBytes(Path("o3"));
    TRLReader r(bytes);
    // The version 3 header takes 18 bytes. The macro count, the page count and one offset follow,
    // 4 bytes each, so the first page record starts at 18 + 12 = 30.
    r.Seek(18);
    const std::int32_t macros = r.Int32();
    // A macro would put its text between the two counts, and the fixed positions read here would
    // no longer fit.
    ASSERT_EQ(macros, 0);
    ASSERT_EQ(r.Int32(), 1);
    const std::int32_t offset = r.Int32();
    EXPECT_EQ(offset, static_cast<std::int32_t>(r.Position()));
    storage->Unlink(nullptr);
}

TEST_F(StorageFiles, HandMadeFixtures) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // The lambda returns a value, so it has to use EXPECT_EQ: the ASSERT macros of gtest work only
    // where the function returns void.
    auto make = [&](const std::string& name) {
        const std::string file = Path(name);
        const auto run = test::RunCommand("/usr/bin/python3 " + test::ReportScript("storage_tool.py") + " make " + name +
                                          " " + file + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return file;
    };
    const TRLLocaleStrings& ls = ActiveLocaleStrings();
    // Gives the error text and, for each page, whether it could be read. Damage found while
    // loading throws and leaves the list empty, while damage inside one page shows up as a null
    // page.
    auto load = [&](const std::string& name) {
        User user;
        TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
        std::string error;
        std::vector<bool> readable;
        try {
            s->LoadFromFile(make(name));
            for (int i = 0; i < s->PageCount(); ++i) readable.push_back(s->Pages(i) != nullptr);
        } catch (const Exception& e) {
            error = e.what();
        }
        // Runs after a failed load as well, and while user still exists, so the storage is
        // released on both paths.
        s->Unlink(&user);
        return std::make_pair(error, readable);
    };

    {  // version 1: texts of kind 4 and 3
        User user;
        TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
        s->LoadFromFile(make("v1"));
        ASSERT_EQ(s->PageCount(), 2);
        // A cast to a reference throws when the object has another type, which fails the test
        // before any wrong field is read.
        const auto& t4 = dynamic_cast<const TRLTextObject&>(s->Pages(0)->Objects(0));
        EXPECT_EQ(t4.Alignment, 3);
        // The two old text kinds come back as one class and differ in their flags: 4 for kind 4
        // and 5 for kind 3.
        EXPECT_EQ(t4.TextFlags, 4);
        EXPECT_EQ(t4.Text, "Ol\xe1");
        EXPECT_EQ(t4.Font.Name(), "Arial");
        EXPECT_EQ(t4.Font.Size, 8);
        EXPECT_EQ(t4.Origin, (TRLMetaPoint{1, 2}));
        const auto& t3 = dynamic_cast<const TRLTextObject&>(s->Pages(0)->Objects(1));
        EXPECT_EQ(t3.TextFlags, 5);
        EXPECT_EQ(t3.Alignment, 1);
        s->Unlink(&user);
    }
    {  // version 2: an arc with its companion counted among the records
        User user;
        TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
        s->LoadFromFile(make("v2"));
        TRLGraphicSurface* page = s->Pages(0);
        ASSERT_NE(page, nullptr);
        // The companion is read with its arc (and counted): the fill rectangle follows.
        ASSERT_EQ(page->ObjectCount(), 2);
        EXPECT_EQ(page->Objects(0).Kind(), gkArc);
        EXPECT_EQ(page->Objects(1).Kind(), gkFillRect);
        // The page answers with the same orientation as the storage it belongs to.
        EXPECT_EQ(s->Orientation(), 2);
        EXPECT_EQ(page->Orientation(), 2);
        EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
        s->Unlink(&user);
    }
    EXPECT_EQ(load("v3").second, (std::vector<bool>{true, true}));
    EXPECT_EQ(load("v4").second, (std::vector<bool>{true}));
    {
        User user;
        TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
        s->LoadFromFile(make("unknownkind"));
        // A record of unknown kind adds no object and does not stop the page from being read.
        ASSERT_EQ(s->Pages(0)->ObjectCount(), 1);
        EXPECT_EQ(s->Pages(0)->Objects(0).Kind(), gkFillRect);
        s->Unlink(&user);
    }
    // The damage stays with its own page: the pages before and after it are still given, and the
    // load reports no error.
    EXPECT_EQ(load("damagedpage2"), std::make_pair(std::string(), std::vector<bool>{true, false, true}));
    // The message quotes the header as it was read, including the closing 0x1A character.
    EXPECT_EQ(load("version5").first,
              StringReplace(ls.LS_FileCorruptedHeader, "%s", "RLGraphicStorage5\x1A", {}));
    EXPECT_EQ(load("no26").first, StringReplace(ls.LS_FileCorruptedHeader, "%s", "ABCDEFGHIJKLMNOPQRST", {}));
    for (const char* damaged : {"pagepastend", "hugemacros", "offsetpastend", "legacybadstring"})
        EXPECT_EQ(load(damaged).first, ls.LS_FileCorrupted) << damaged;
    // Damaged page streams are refused when the page is read, not trusted.
    EXPECT_EQ(load("hugecount").second, (std::vector<bool>{false}));
    EXPECT_EQ(load("hugetext").second, (std::vector<bool>{false}));
}

// Each file version is its own row, so that one case stays cheap beside a
// loaded machine's other work.
class StorageFilesDamaged : public StorageFiles, public ::testing::WithParamInterface<int> {};

TEST_P(StorageFilesDamaged, TruncationsAndBitFlipsNeverCrash) {
    const int version = GetParam();
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    for (int n = 0; n < 3; ++n) storage->Add(EveryKindPage(n));
    storage->SetFileVersion(version);
    // The file is built in memory once and each round damages a fresh copy of it.
    TStringStream saved;
    storage->SaveToStream(saved);
    const std::string file = saved.DataString();
    storage->Unlink(nullptr);
    // The seed depends on the version, so each version gets its own damage, the same in every run.
    std::mt19937 gen(18 + version);
    int refused = 0, loaded = 0;
    for (int round = 0; round < 150; ++round) {
        std::string bytes = file;
        // Every third round cuts the file, 50 of the 150. The others flip 1 to 4 bits: round 7,
        // for example, flips 1 + 7 % 4 = 4.
        if (round % 3 == 0) {
            bytes.resize(gen() % bytes.size());
        } else {
            for (int k = 0; k < 1 + round % 4; ++k) bytes[gen() % bytes.size()] ^= static_cast<char>(1 << (gen() % 8));
        }
        User user;
        TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
        try {
            TStringStream in(bytes);
            s->LoadFromStream(in);
            // Reading and painting the pages belongs to the test, because a file that loads may
            // still hold a damaged page. Null pages are passed over.
            for (int i = 0; i < s->PageCount(); ++i)
                if (TRLGraphicSurface* page = s->Pages(i)) {
                    TBitmap bmp(100, 140);
                    // A page that refuses to be painted is caught here, so that the pages after it
                    // are still tried.
                    try {
                        page->PaintTo(bmp.Canvas(), Rect(0, 0, 100, 140));
                    } catch (const Exception&) {
                    }
                }
            // Counts files whose load threw nothing, even if some of their pages were null or
            // could not be painted.
            ++loaded;
        } catch (const Exception&) {
            ++refused;
        }
        s->Unlink(&user);
    }
    // Both outcomes have to occur. Otherwise the damage would be too slight to be noticed or too
    // heavy for any page to be reached.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// Names the cases v1 to v4, so that a failure shows its file version.
INSTANTIATE_TEST_SUITE_P(EveryVersion, StorageFilesDamaged, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "v" + std::to_string(info.param); });

// A turned text drawn at a scale of its font keeps the scale through the
// page files that carry turned texts, and the text after it reads intact; a
// page with a scale of 0 or beyond a hundredfold is damaged and not given.
TEST_F(StorageFiles, AScaledTextKeepsItsScaleAndAnImpossibleScaleIsRefused) {
    // The scale 1.2345 has four decimals, so it is stored in ten-thousandths without loss. The
    // second text follows the scaled one directly and would be misread if the scale's bytes were
    // not consumed exactly.
    auto page = [] {
        auto s = std::make_unique<TRLGraphicSurface>();
        s->Font.SetName("Times New Roman");
        s->TextRectEx(Rect(10, 20, 24, 110), 10, 20, "TRANSPORTADOR", 3, 3, 4 | kMetaTextTurned90, 1.2345);
        s->TextOut(30, 40, "depois");
        return s;
    };
    for (int version = 3; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        TRLGraphicStorage* storage = TRLGraphicStorage::Create();
        storage->Add(page());
        storage->SetFileVersion(version);
        TStringStream out;
        storage->SaveToStream(out);
        storage->Unlink(nullptr);
        const std::string bytes = out.DataString();
        auto load = [](const std::string& data, double& scale, std::string& after) {
            User user;
            TRLGraphicStorage* s = TRLGraphicStorage::Create(&user);
            std::string error;
            try {
                TStringStream in(data);
                s->LoadFromStream(in);
                TRLGraphicSurface* p = s->Pages(0);
                // A null page is turned into an exception, so that it ends in the same error text
                // as a failed load.
                if (!p) throw Exception("no page");
                const auto& t = dynamic_cast<const TRLTextObject&>(p->Objects(0));
                // The caller passed only the alignment of the flags it wanted and the turn; the
                // scaled flag was added because a scale was given.
                EXPECT_EQ(t.TextFlags, 4 | kMetaTextTurned90 | kMetaTextScaled);
                scale = t.Scale;
                after = dynamic_cast<const TRLTextObject&>(p->Objects(1)).Text;
            } catch (const Exception& e) {
                error = e.what();
            }
            s->Unlink(&user);
            return error;
        };
        double scale = 0;
        std::string after;
        EXPECT_EQ(load(bytes, scale, after), "");
        EXPECT_DOUBLE_EQ(scale, 1.2345);
        EXPECT_EQ(after, "depois");
        // the scale in ten-thousandths, little-endian: 12345 = 0x3039
        const std::size_t at = bytes.find(std::string("\x39\x30\x00\x00", 4));
        ASSERT_NE(at, std::string::npos);
        // The second value is 0x0F4241 = 1000001, one step above 1000000, which stands for a scale
        // of exactly 100. The lengths are given because both strings contain null bytes.
        for (const std::string& impossible : {std::string(4, '\0'), std::string("\x41\x42\x0F\x00", 4)}) {
            std::string damaged = bytes;
            // Four bytes replace four, so all offsets and lengths in the file stay valid and only
            // the scale is wrong.
            damaged.replace(at, 4, impossible);
            EXPECT_EQ(load(damaged, scale, after), "no page");
        }
    }
}

// A stream whose positions start just below 2 GiB, to reach the 32-bit limit.
class FarStream : public TStringStream {
public:
    // This is 256 below 2^31, so a position more than 255 bytes into the stream no longer fits a
    // signed 32-bit number.
    static constexpr std::int64_t kBase = 0x7FFFFF00;
    std::int64_t Position() const override { return TStringStream::Position() + kBase; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // Only a seek from the beginning carries the added base and has to lose it. Seeking to
        // kBase + 10 moves the inner stream to 10 and returns kBase + 10. The other origins are
        // relative and pass unchanged.
        if (origin == soBeginning) offset -= kBase;
        return TStringStream::Seek(offset, origin) + kBase;
    }
};

TEST_F(StorageFiles, OffsetsBeyondWhatVersionsOneToThreeHoldAreRefused) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    storage->Add(EveryKindPage(0));
    // Two pages are needed: the first record starts close to the front and still fits, while the
    // second lies behind a whole page and goes over the limit.
    storage->Add(EveryKindPage(1));
    // Version 3 holds stream positions; versions 1 and 2 count from the end
    // of the offset table, and version 4 has 64-bit offsets.
    storage->SetFileVersion(3);
    FarStream far3;
    EXPECT_THROW(storage->SaveToStream(far3), ERLGraphicError);
    for (int version : {1, 2, 4}) {
        storage->SetFileVersion(version);
        FarStream far;
        EXPECT_NO_THROW(storage->SaveToStream(far)) << version;
    }
    storage->Unlink(nullptr);
}

TEST(LegacyPages, ArcsCountTheirCompanionAndKeepTheirEndPoints) {
    TRLGraphicSurface page;
    page.Width = 100;
    page.Height = 80;
    page.Arc(0, 0, 40, 40, 40, 20, 0, 20);
    page.FillRect(Rect(1, 1, 2, 2));
    const std::string bytes = WriteLegacyPage(page);
    TRLReader counts(bytes);
    // Skips the first 8 bytes and the count of the string list, which is 0 on this page, to reach
    // the number of records.
    counts.Seek(8 + 4);
    EXPECT_EQ(counts.Int32(), 3) << "arc, companion and fill rectangle are all counted";
    TRLReader reader(bytes);
    TRLGraphicSurface back;
    ReadLegacyPage(reader, back);
    ASSERT_EQ(back.ObjectCount(), 2);
    // The rectangle holds the two end points and not a box, so its left side may be greater than
    // its right: (40,20) and (0,20).
    EXPECT_EQ(dynamic_cast<const TRLArcObject&>(back.Objects(0)).ArcRect, (TRLMetaRect{40, 20, 0, 20}));
    EXPECT_EQ(back.Objects(1).Kind(), gkFillRect);
    // The reader must end exactly at the last byte. Anything left over would mean that the
    // companion record was written but not read.
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(LegacyPages, TextKindsAndFlagsBothWays) {
    TRLGraphicSurface page;
    page.Font.SetName("Arial");
    page.TextOutEx(1, 2, "out", 5);
    page.TextRectEx(Rect(0, 0, 50, 10), 0, 0, "rect", 3, 1, 4);
    const std::string bytes = WriteLegacyPage(page);
    TRLReader r(bytes);
    r.Seek(8);
    // The string list stands before the records and varies in length, so its strings are read and
    // dropped to get to the record count.
    for (std::size_t n = r.Count(4); n > 0; --n) r.String();
    ASSERT_EQ(r.Int32(), 2);
    // Records have a fixed length of 120 bytes and the two reads run in order, so first is the
    // text drawn without a rectangle.
    const std::string_view first = r.Bytes(120), second = r.Bytes(120);
    // Byte 28 holds the kind: 3 for the text drawn at a point and 4 for the one drawn in a
    // rectangle.
    EXPECT_EQ(first[28], 3);
    // The text with flags 5 has 0 and 1 in bytes 116 and 117, and the one with flags 4 has 2 and
    // 0.
    EXPECT_EQ(first[116], 0);
    EXPECT_EQ(first[117], 1);
    EXPECT_EQ(second[28], 4);
    EXPECT_EQ(second[116], 2);
    EXPECT_EQ(second[117], 0);
}

TEST(LegacyPages, APolygonKeepsItsPointsAndItsRecordedBounds) {
    TRLGraphicSurface page;
    auto& polygon = page.AddObject<TRLPolygonObject>();
    polygon.Points = {{0, 0}, {10, 0}, {5, 8}};
    // These bounds are deliberately not the box of the points, so a reader that worked them out
    // again from the points would be noticed.
    polygon.BoundsRect = TRLMetaRect{-5, -5, 50, 50};
    const std::string bytes = WriteLegacyPage(page);
    TRLReader r(bytes);
    r.Seek(8);
    // This is the string list again: a polygon's points are kept there as one string, so the next
    // number is its length, 3 * 8 = 24.
    ASSERT_EQ(r.Int32(), 1);
    EXPECT_EQ(r.Int32(), 24) << "8 bytes per point";
    TRLReader reader(bytes);
    TRLGraphicSurface back;
    ReadLegacyPage(reader, back);
    const auto& p = dynamic_cast<const TRLPolygonObject&>(back.Objects(0));
    EXPECT_EQ(p.Points, polygon.Points);
    EXPECT_EQ(p.BoundsRect, (TRLMetaRect{-5, -5, 50, 50}));
}

TEST(Storage, FileVersionOutsideOneToFourIsRefused) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    EXPECT_EQ(test::ErrorTextOf<ERLFileCorrupted>([&] { storage->SetFileVersion(7); }),
              StringReplace(ActiveLocaleStrings().LS_FileVersion, "%d", "7", {}));
    // The refused value changes nothing: the storage still has 3, the version it starts with.
    EXPECT_EQ(storage->FileVersion(), 3);
    storage->Unlink(nullptr);
}

TEST(Storage, CacheKeepsTheFiveLatestPagesAndWritesBackModifiedOnes) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    // The sixth page does not fit into the cache of five, so page 0, the oldest, is moved out.
    for (int n = 0; n < 6; ++n) storage->Add(EveryKindPage(n));
    EXPECT_EQ(storage->CachedPageIndexes(), (std::vector<int>{1, 2, 3, 4, 5}));
    // An index outside the pages gives null and does not throw.
    EXPECT_EQ(storage->Pages(-1), nullptr);
    EXPECT_EQ(storage->Pages(6), nullptr);
    // Reading does not reorder; page 0 comes back from the file and evicts page 1.
    TRLGraphicSurface* page0 = storage->Pages(0);
    ASSERT_NE(page0, nullptr);
    EXPECT_EQ(storage->CachedPageIndexes(), (std::vector<int>{2, 3, 4, 5, 0}));
    page0->FillRect(Rect(0, 0, 1, 1));  // modified while cached
    // The number is saved now because the reads below push page 0 out of the cache, after which
    // page0 must not be used.
    const int objects = page0->ObjectCount();
    // Starting from 2, 3, 4, 5, 0, page 1 pushes out 2, page 2 pushes out 3, and so on until page
    // 5 pushes out 0. Each read therefore has to go to the temporary file.
    for (int n = 1; n <= 5; ++n) ASSERT_NE(storage->Pages(n), nullptr);
    EXPECT_EQ(storage->CachedPageIndexes(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(storage->Pages(0)->ObjectCount(), objects) << "the evicted page was written back";
    storage->Clear();
    EXPECT_EQ(storage->PageCount(), 0);
    EXPECT_TRUE(storage->CachedPageIndexes().empty());
    EXPECT_EQ(FileSize(storage->TempFileName()), 0);
    storage->Unlink(nullptr);
}

// Pages are written to the temporary file only when they leave the cache:
// a short report is filtered from memory, and a page pushed out by the sixth
// comes back from the file as it was added.
TEST(Storage, OnlyPagesLeavingTheCacheAreWrittenAndTheyComeBackWhole) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    std::vector<std::vector<std::string>> expected;
    for (int n = 0; n < 5; ++n) {
        auto page = EveryKindPage(n);
        // Described before the move, since the pointer is empty afterwards.
        expected.push_back(DescribePage(*page, false));
        storage->Add(std::move(page));
    }
    EXPECT_EQ(FileSize(storage->TempFileName()), 0);
    // The sixth page pushes out page 0, which is the first moment anything has to be written.
    storage->Add(EveryKindPage(5));
    EXPECT_GT(FileSize(storage->TempFileName()), 0);
    EXPECT_EQ(storage->CachedPageIndexes(), (std::vector<int>{1, 2, 3, 4, 5}));
    for (int n = 0; n < 5; ++n) {
        TRLGraphicSurface* page = storage->Pages(n);
        ASSERT_NE(page, nullptr) << "page " << n;
        // A copy is edited, because the arc's end points were still present when the description
        // was taken.
        std::vector<std::string> want = expected[static_cast<std::size_t>(n)];
        want.back() = want.back().substr(0, want.back().find(" arc ")) + " arc 0,0,0,0";  // the page stream carries no arc end points
        EXPECT_EQ(DescribePage(*page, false), want) << "page " << n;
    }
    storage->Unlink(nullptr);
}

TEST(Storage, ReadingPagesZeroToFiveThroughAnEmptyCache) {
    test::TempDir dir;
    TRLGraphicStorage* writer = TRLGraphicStorage::Create();
    for (int n = 0; n < 6; ++n) writer->Add(EveryKindPage(n));
    writer->SaveToFile((dir / "six").string());
    writer->Unlink(nullptr);
    TRLGraphicStorage* reader = TRLGraphicStorage::Create();
    reader->LoadFromFile((dir / "six").string());
    // Loading put nothing in the cache, so each page is read from the file, and page 5 pushes out
    // page 0.
    for (int n = 0; n <= 5; ++n) ASSERT_NE(reader->Pages(n), nullptr);
    EXPECT_EQ(reader->CachedPageIndexes(), (std::vector<int>{1, 2, 3, 4, 5}));
    reader->Unlink(nullptr);
}

TEST(Storage, UsersKeepTheStorageAliveAndTheLastOneFreesIt) {
    // Held by a pointer so that this user can be destroyed in the middle of the test, before the
    // storage.
    auto first = std::make_unique<User>();
    User second, stranger;
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(first.get());
    storage->Link(&second);
    // Linking the same user twice counts once, so the first and second users make 2 and a single
    // Unlink is enough for the second.
    storage->Link(&second);
    EXPECT_EQ(storage->UserCount(), 2);
    // Unlinking someone who is not a user reports false and leaves the count alone.
    EXPECT_FALSE(storage->Unlink(&stranger));
    EXPECT_EQ(storage->UserCount(), 2);
    storage->Add(EveryKindPage(0));
    // The name is copied because it is needed after the storage has been freed.
    const std::string temp = storage->TempFileName();
    EXPECT_TRUE(FileExists(temp));
    first.reset();  // a destroyed user is unlinked by its notification
    EXPECT_EQ(storage->UserCount(), 1);
    // This is the last user, so the storage is gone after this line and must not be used again.
    EXPECT_TRUE(storage->Unlink(&second));
    EXPECT_FALSE(FileExists(temp)) << "the temporary file goes with the storage";
}

TEST(Storage, DestroyingASurfaceTakesItOutOfTheCache) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create();
    storage->Add(EveryKindPage(0));
    TRLGraphicSurface* page = storage->Pages(0);
    ASSERT_NE(page, nullptr);
    page->SetStorage(nullptr);  // moved out: forgotten, not freed
    EXPECT_TRUE(storage->CachedPageIndexes().empty());
    // The page no longer belongs to a storage, so the test has to free it.
    delete page;
    // The page comes back as a new object. It had only been in the cache until then, so its data
    // must have been written when it was taken out.
    EXPECT_NE(storage->Pages(0), nullptr);
    storage->Unlink(nullptr);
}

}  // namespace
}  // namespace vrel
