// JSON writer (compact and indented text, escapes, value texts), the
// date-time texts, and saving and loading documents through streams, files
// and string lists with their encodings and byte-order marks.
#include "net/Plix_Vrel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "JsonTestSupport.h"
#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {
namespace {

using test::ReadFile;
using test::ScopedTimeZone;
using test::TempDir;
using test::WriteFile;

// Compares what the writer produces with exact literal texts, then mostly parses it again to see
// that the content survives. Documents come from ParseText or are built item by item, and go out
// as strings, lines, bytes, streams or files. ToJSON without an argument gives compact text, which
// serves as the common form for comparing documents. Tests that convert local times set a time
// zone first, because the result depends on the TZ of the process.
std::unique_ptr<TJsonBaseObject> ParseText(std::string_view text) { return TJsonBaseObject::ParseUtf8(text); }

// ---- Writer -----------------------------------------------------------------

TEST(JsonWriter, EscapesNamesAndTexts) {
    TJsonObject object;
    object.AddItem("q\"uote\nline").SetStringValue("a\"b\\c\nd\re\tf\bg\fh");
    object.AddItem("ctl").SetStringValue(std::string("\x01\x1f\x7f", 3));
    // The length is needed here: built from the bare literal, the string would end at the null
    // byte after a.
    object.AddItem("nul").SetStringValue(std::string("a\0b", 3));
    object.AddItem("kept").SetStringValue("/ação €");
    EXPECT_EQ(object.ToJSON(true),
              "{\"q\\\"uote\\nline\":\"a\\\"b\\\\c\\nd\\re\\tf\\bg\\fh\","
              "\"ctl\":\"\\u0001\\u001f\x7f\",\"nul\":\"a\\u0000b\",\"kept\":\"/ação €\"}");
    EXPECT_EQ(object.ToString(), object.ToJSON(true));
}

TEST(JsonWriter, IndentsWithTabsOneLinePerElement) {
    auto doc = ParseText(R"({"a":1,"b":[2,3],"c":{}})");
    // One tab per level, a space after the colon and a line break at the very end. An empty
    // container stays on one line.
    EXPECT_EQ(doc->ToJSON(false), "{\n\t\"a\": 1,\n\t\"b\": [\n\t\t2,\n\t\t3\n\t],\n\t\"c\": {}\n}\n");
    EXPECT_EQ(doc->ToJSON(true), R"({"a":1,"b":[2,3],"c":{}})");

    auto nested = ParseText(R"([{"x":[],"y":{"z":null}},[1],[],"s"])");
    EXPECT_EQ(nested->ToJSON(false),
              "[\n"
              "\t{\n"
              "\t\t\"x\": [],\n"
              "\t\t\"y\": {\n"
              "\t\t\t\"z\": null\n"
              "\t\t}\n"
              "\t},\n"
              "\t[\n"
              "\t\t1\n"
              "\t],\n"
              "\t[],\n"
              "\t\"s\"\n"
              "]\n");
    EXPECT_EQ(ParseText("{}")->ToJSON(false), "{}\n");
    EXPECT_EQ(ParseText("[]")->ToJSON(true), "[]");
    // Deep documents get indentation strings on demand.
    const std::string deep = std::string(8, '[') + "1" + std::string(8, ']');
    const std::string text = ParseText(deep)->ToJSON(false);
    // The 1 sits inside eight arrays, so its line must start with exactly eight tabs.
    EXPECT_NE(text.find("\n" + std::string(8, '\t') + "1\n"), std::string::npos);
    EXPECT_EQ(ParseText(text)->ToJSON(), deep);
}

TEST(JsonWriter, WritesEveryValueKind) {
    // In this POSIX form the number counts hours west of Greenwich, so 3 means UTC-3. The rule is
    // complete in itself and needs no zone files.
    ScopedTimeZone zone("<-03>3");
    TJsonArray array;
    array.SetCount(1);
    array.GetItem(0).Clear();  // jdtNone
    // The typed initializers pick the overload of Add, so that the limits of each integer width
    // are stored in their own kind.
    array.Add(std::int32_t{INT32_MIN});
    array.Add(std::int64_t{INT64_MIN});
    array.Add(std::uint64_t{UINT64_MAX});
    array.Add(true);
    array.Add(false);
    // The two empty pointers are written differently: a missing array gives [], a missing object
    // gives null.
    array.Add(std::unique_ptr<TJsonArray>());   // an array value without array
    array.Add(std::unique_ptr<TJsonObject>());  // null
    // Local 10:05 in UTC-3 and UTC 13:05 are the same instant, so this value and the next must
    // give the same text.
    array.AddDateTime(EncodeDateTime(2019, 3, 15, 10, 5, 9, 7));
    array.AddUtcDateTime(EncodeDateTime(2019, 3, 15, 13, 5, 9, 7));
    EXPECT_EQ(array.ToJSON(),
              "[null,-2147483648,-9223372036854775808,18446744073709551615,true,false,[],null,"
              "\"2019-03-15T13:05:09.007Z\",\"2019-03-15T13:05:09.007Z\"]");

    struct Row {
        double value;
        const char* text;
    };
    // Normal values get at most 15 significant digits: 123456789012345 fits as it stands, while
    // 1234567890123456 has 16 and is rounded to 1.23456789012346E15. DBL_MAX would round up to
    // 1.79769313486232E308, beyond the range of a double, and so keeps 17 digits.
    const Row floats[] = {
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100, "100"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {1.0 / 3, "0.333333333333333"},
        {0.30000000000000004, "0.3"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {5e-324, "4.94065645841247E-324"},
        // Rounded to 15 digits the largest doubles would overflow on reading:
        // they are written with the digits they need.
        {DBL_MAX, "1.7976931348623157E308"},
        {-DBL_MAX, "-1.7976931348623157E308"},
        {1.797693134862314e308, "1.79769313486231E308"},
        // JSON has no text for infinities and NaN.
        {HUGE_VAL, "null"},
        {-HUGE_VAL, "null"},
        {std::nan(""), "null"},
    };
    for (const Row& row : floats) {
        SCOPED_TRACE(row.text);
        TJsonArray one;
        one.Add(row.value);
        EXPECT_EQ(one.ToJSON(), std::string("[") + row.text + "]");
        // Asks for a finite value, not an equal one, since 15 digits can lose the last bits.
        // Infinities and NaN are left out because their text is null.
        if (std::isfinite(row.value)) {
            auto back = ParseText(one.ToJSON());
            EXPECT_TRUE(std::isfinite(static_cast<TJsonArray&>(*back).GetItem(0).GetFloatValue()));
        }
    }
}

TEST(JsonWriter, SavesToLinesAndByteArrays) {
    auto doc = ParseText(R"({"a":[1,{"b":"x"}]})");
    TStringList lines;
    // This line must be gone afterwards: saving replaces the content of the list.
    lines.Add("old");
    doc->SaveToLines(lines);
    // The line break that ends the indented text does not add an empty last line.
    const std::vector<std::string> expected{"{", "\t\"a\": [", "\t\t1,", "\t\t{", "\t\t\t\"b\": \"x\"", "\t\t}", "\t]", "}"};
    EXPECT_EQ(lines.ToVector(), expected);

    TBytes bytes;
    doc->ToUtf8JSON(bytes, true);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"a":[1,{"b":"x"}]})");
    // The same array is used again, so the call has to replace the earlier bytes rather than
    // append to them.
    doc->ToUtf8JSON(bytes, false);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), doc->ToJSON(false));
    EXPECT_EQ(doc->ToUtf8JSON(), doc->ToJSON());
}

// ---- Date-time texts --------------------------------------------------------

TEST(JsonDateText, WritesUtcAndOffsetForms) {
    const TDateTime local = EncodeDateTime(2019, 3, 15, 10, 5, 9, 7);
    // Stands outside the zone blocks because the value is already UTC and no offset is applied.
    EXPECT_EQ(TJsonBaseObject::UtcDateTimeToJSON(EncodeDateTime(2019, 3, 15, 13, 5, 9, 7)),
              "2019-03-15T13:05:09.007Z");
    {
        ScopedTimeZone zone("<-03>3");
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(local, true), "2019-03-15T13:05:09.007Z");
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(local, false), "2019-03-15T10:05:09.007-03:00");
        // Across midnight the UTC form moves to the next day.
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(EncodeDateTime(2019, 12, 31, 22, 30, 0, 0), true),
                  "2020-01-01T01:30:00.000Z");
    }
    {
        // The sign is reversed in this notation, so -5:30 lies east of Greenwich. Local 10:05 less
        // 5:30 gives 04:35 UTC.
        ScopedTimeZone zone("<+0530>-5:30");
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(local, false), "2019-03-15T10:05:09.007+05:30");
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(local, true), "2019-03-15T04:35:09.007Z");
    }
    {
        ScopedTimeZone zone("UTC0");
        // A zero offset is written as Z, not as +00:00.
        EXPECT_EQ(TJsonBaseObject::DateTimeToJSON(local, false), "2019-03-15T10:05:09.007Z");
    }
}

TEST(JsonDateText, ReadsIsoAndSlashDateForms) {
    ScopedTimeZone zone("<-03>3");
    const TDateTime utc = EncodeDateTime(2019, 3, 15, 13, 5, 9, 7);
    const TDateTime local = EncodeDateTime(2019, 3, 15, 10, 5, 9, 7);
    struct Row {
        const char* text;
        bool toLocal;
        TDateTime expected;
    };
    // An offset is subtracted to reach UTC: 18:35 at +05:30 is 13:05. Fractions are decimal, so .5
    // is 500 ms, and digits after the third are cut off. Texts of an unknown shape give 0. In the
    // slash form the number counts milliseconds from 1970-01-01, which is day 25569.
    const Row rows[] = {
        {"2019-03-15T13:05:09.007Z", true, local},
        {"2019-03-15T13:05:09.007Z", false, utc},
        {"2019-03-15T13:05:09.007", false, utc},  // the end means UTC
        {"2019-03-15T10:05:09.007-03:00", false, utc},
        {"2019-03-15T10:05:09.007-0300", false, utc},
        {"2019-03-15T18:35:09.007+05:30", false, utc},
        {"2019-03-15T13:05:09.5Z", false, EncodeDateTime(2019, 3, 15, 13, 5, 9, 500)},
        {"2019-03-15T13:05:09.123456Z", false, EncodeDateTime(2019, 3, 15, 13, 5, 9, 123)},
        {"2019-03-15T13:05Z", false, EncodeDateTime(2019, 3, 15, 13, 5, 0, 0)},
        {"2019-03-15T13Z", false, EncodeDate(2019, 3, 15)},  // hours alone are not read
        {"2019-03-15", true, EncodeDate(2019, 3, 15)},       // a date alone is not converted
        {"2019-3-5", false, EncodeDate(2019, 3, 5)},
        {"-2019-03-15", false, EncodeDate(2019, 3, 15)},
        {"2019-03-15T13:05:09X", false, 0},
        {"15/03/2019", true, 0},
        {"20190315", true, 0},
        {"", true, 0},
        {"/Date(0)/", false, 25569},
        {"/Date(0)/", true, 25569 - 3.0 / 24},
        {"/Date(1552655109007)/", false, utc},
        {"/Date(1552655109007-0300)/", false, utc},  // the zone is skipped
        {"/Date(1552655109007)/", true, local},
        {"/Date(1552655109007)", false, 0},
        {"/Date(1552655109007)/x", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.toLocal ? " (local)" : " (UTC)"));
        // The tolerance of 1e-9 days is about 0.09 ms, fine enough to notice a reading that is off
        // by one millisecond.
        EXPECT_NEAR(TJsonBaseObject::JSONToDateTime(row.text, row.toLocal), row.expected, 1e-9);
    }
    // A text of the right shape with an impossible day or hour throws, unlike the unknown shapes
    // above, which give 0.
    EXPECT_THROW(TJsonBaseObject::JSONToDateTime("2019-02-30", true), EConvertError);
    EXPECT_THROW(TJsonBaseObject::JSONToDateTime("2019-03-15T25:00:00Z", true), EConvertError);
    // Written and read back.
    EXPECT_NEAR(TJsonBaseObject::JSONToDateTime(TJsonBaseObject::DateTimeToJSON(local, false), true), local, 1e-9);
    EXPECT_NEAR(TJsonBaseObject::JSONToDateTime(TJsonBaseObject::DateTimeToJSON(local, true), true), local, 1e-9);
}

// ---- Files and streams ------------------------------------------------------

TEST(JsonFiles, SavingWritesTheByteOrderMarkOfTheEncoding) {
    auto doc = ParseText(R"({"n":"ação"})");
    const std::string utf8 = R"({"n":"ação"})";
    struct Row {
        TJsonTextEncoding encoding;
        bool utf8WithoutBOM;
        std::string expected;
    };
    // Twelve characters of two bytes make 24. The length must be given, as the text is full of
    // null bytes.
    const std::string utf16le("{\0\"\0n\0\"\0:\0\"\0a\0\xE7\0\xE3\0o\0\"\0}\0", 24);
    const std::string utf16be("\0{\0\"\0n\0\"\0:\0\"\0a\0\xE7\0\xE3\0o\0\"\0}", 24);
    // The flag decides about the mark for jteUtf8 alone: the UTF-16 rows have one even with true,
    // the ANSI rows have none even with false. For jteDefault the flag chooses between UTF-8 and
    // ANSI.
    const Row rows[] = {
        {jteDefault, true, utf8},
        {jteUtf8, true, utf8},
        {jteDefault, false, utf8},  // ANSI: no mark
        {jteAnsi, false, utf8},
        {jteAnsi, true, utf8},
        {jteUtf8, false, "\xEF\xBB\xBF" + utf8},
        {jteUtf16LE, true, "\xFF\xFE" + utf16le},
        {jteUtf16BE, false, "\xFE\xFF" + utf16be},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.encoding) * 10 + row.utf8WithoutBOM);
        TMemoryStream stream;
        doc->SaveToStream(stream, true, row.encoding, row.utf8WithoutBOM);
        EXPECT_EQ(stream.Bytes(), row.expected);
        // Read back, the mark chooses the encoding.
        stream.SetPosition(0);
        // Where no mark was written, the flag decides. The ANSI reading must still give ação from
        // these UTF-8 bytes, whereas a lone E9 byte is read by code page 1252 in the next test.
        auto back = TJsonBaseObject::ParseFromStream(stream, jteDefault, row.utf8WithoutBOM);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ToJSON(), utf8);
    }
    EXPECT_EQ(doc->ToUtf8JSON().substr(0, 3), "{\"n");
}

TEST(JsonFiles, LoadingChoosesTheEncodingByMarkAndFlag) {
    TempDir dir;
    const auto file = dir / "doc.json";
    const std::string latin = "[\"caf\xE9\"]";  // code page 1252 byte
    const std::string cafe = "[\"caf\xC3\xA9\"]";
    // The byte E9 followed by a quote is not valid UTF-8, so a UTF-8 reading puts U+FFFD, the
    // bytes EF BF BD, in its place.
    const std::string replaced = "[\"caf\xEF\xBF\xBD\"]";

    WriteFile(file, latin);
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), false)->ToJSON(), cafe);      // ANSI
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), true)->ToJSON(), replaced);   // UTF-8
    WriteFile(file, "\xEF\xBB\xBF" + latin);
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), false)->ToJSON(), replaced);  // mark wins
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), true)->ToJSON(), replaced);
    WriteFile(file, std::string("\xFF\xFE[\0\"\0\xE9\0\"\0]\0", 12));
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), true)->ToJSON(), "[\"\xC3\xA9\"]");
    // D83D DE00 is a surrogate pair that must be joined into U+1F600, four bytes in UTF-8.
    WriteFile(file, std::string("\xFE\xFF\0[\0\"\xD8\x3D\xDE\x00\0\"\0]", 14));
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string(), true)->ToJSON(), "[\"\xF0\x9F\x98\x80\"]");

    // The first mark begins with FF FE, the UTF-16 mark, so a loader has to look at all four bytes
    // before it settles on UTF-16.
    for (const std::string& mark : {std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)}) {
        WriteFile(file, mark + "[]");
        try {
            TJsonBaseObject::ParseFromFile(file.string(), true);
            ADD_FAILURE() << "a UTF-32 mark must be refused";
        } catch (const EJsonParserException&) {
            ADD_FAILURE() << "refused by the parser instead of the loader";
        } catch (const EJsonException& e) {
            EXPECT_STREQ(e.what(), "File encoding is not supported");
        }
    }

    WriteFile(file, "  \n");
    // A file of nothing but white space gives a null result without an exception, so callers have
    // to test for it.
    EXPECT_EQ(TJsonBaseObject::ParseFromFile(file.string()), nullptr);
    EXPECT_THROW(TJsonBaseObject::ParseFromFile((dir / "missing.json").string()), EFOpenError);

    // UTF-8 files report lines; decoded (ANSI) text reports line 1.
    WriteFile(file, "{\n\"a\": 1,\n\"b\" 2}");
    try {
        TJsonBaseObject::ParseFromFile(file.string(), true);
        ADD_FAILURE();
    } catch (const EJsonParserException& e) {
        EXPECT_EQ(e.LineNum(), 3);
    }
    try {
        TJsonBaseObject::ParseFromFile(file.string(), false);
        ADD_FAILURE();
    } catch (const EJsonParserException& e) {
        EXPECT_EQ(e.LineNum(), 1);
        // In decoded text the column runs on across line breaks: the 2 that stands where a colon
        // is due is character 15, and 16 is the position after it.
        EXPECT_EQ(e.Column(), 16);
    }
}

TEST(JsonFiles, LoadsIntoInstancesFromTheStreamPosition) {
    TStringStream stream("ignored[1,2]");
    // Skips the seven letters of "ignored"; loading starts at the current position and runs to the
    // end of the stream.
    stream.SetPosition(7);
    TJsonArray array;
    array.Add("old");
    array.LoadFromStream(stream);
    EXPECT_EQ(array.ToJSON(), "[1,2]");
    EXPECT_EQ(stream.Position(), stream.Size());

    TempDir dir;
    const auto file = dir / "obj.json";
    TJsonObject object;
    object.AddItem("k").SetStringValue("ç");
    object.SaveToFile(file.string(), false, jteUtf8, false);
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF{\n\t\"k\": \"ç\"\n}\n");
    TJsonObject loaded;
    // The false flag would mean ANSI, but the mark written above takes precedence.
    loaded.LoadFromFile(file.string(), false);
    EXPECT_EQ(loaded.GetString("k"), "ç");
    // An explicit encoding skips its own mark.
    TStringStream marked("\xEF\xBB\xBF{\"x\":1}");
    loaded.LoadFromStream(marked, jteUtf8, false);
    EXPECT_EQ(loaded.GetInt("x"), 1);
    TStringStream unmarked("{\"x\":\"\xE9\"}");
    loaded.LoadFromStream(unmarked, jteAnsi);
    EXPECT_EQ(loaded.GetString("x"), "é");
}

TEST(JsonFiles, LargeDocumentsAreWrittenInBlocks) {
    // Well over the 1 MB block size, in UTF-8 and in UTF-16.
    TJsonArray array;
    // An item takes up to 57 bytes, which makes over 2.2 MB in all. The accented letters have two
    // bytes in UTF-8, so characters and bytes do not run in step across the blocks.
    for (int i = 0; i < 40000; ++i) {
        TJsonObject* item = array.AddObject();
        item->AddItem("id").SetIntValue(i);
        item->AddItem("nome").SetStringValue("Município de São João nº " + std::to_string(i));
    }
    const std::string compact = array.ToJSON();
    // Makes sure that the text really spans more than two blocks, even if the items are changed.
    ASSERT_GT(compact.size(), 2u * 1048576);
    TMemoryStream utf8;
    array.SaveToStream(utf8);
    EXPECT_EQ(utf8.Bytes(), compact);

    TempDir dir;
    const auto file = dir / "big16.json";
    array.SaveToFile(file.string(), false, jteUtf16LE);
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    auto back = TJsonBaseObject::ParseFromFile(file.string());
    ASSERT_NE(back, nullptr);
    // The file was indented, but both sides are compared in compact form, so a character lost or
    // doubled between blocks would show.
    EXPECT_EQ(back->ToJSON(), compact);
}

}  // namespace
}  // namespace vrel
