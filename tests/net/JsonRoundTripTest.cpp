// Parse and write round trips of a corpus of documents (nesting, escapes,
// Unicode, numbers at the edges of the integer kinds and of double
// precision, replies shaped like the localities service), checked against
// Python's json module: the parser must read each document (and Python's own
// texts of it) exactly as Python does, and Python must read every text the
// writer produces as the original document.
#include "net/Plix_Vrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "JsonTestSupport.h"
#include "TestSupport.h"
#include "foundation/Quibutil.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::TestDataDir;
using test::WriteFile;

// Turns parsed documents into flat text listings and lets a Python script judge them by its exit
// code. ListContainer and ListValue call each other down the tree, hence this declaration, and
// Listing starts them at the root. The corpus test first lets the script dump its own texts, then
// writes the listings and the writer's texts, and has them checked in one call. The date test
// works the same way under a fixed time zone, and the last test feeds the script wrong data.
void ListValue(const TJsonDataValue& value, const std::string& path, std::string& out);

// Writes the container's own line, with its item count, before the lines of its children. For
// {"a":[0.1]} the paths are $, $/k61 and $/k61/i0, since 61 is the hex code of the letter a.
void ListContainer(const TJsonBaseObject& container, const std::string& path, std::string& out) {
    if (const auto* array = dynamic_cast<const TJsonArray*>(&container)) {
        out += path + "\ta\t" + std::to_string(array->Count()) + "\n";
        for (int i = 0; i < array->Count(); ++i) ListValue(array->GetItem(i), path + "/i" + std::to_string(i), out);
        return;
    }
    const auto& object = static_cast<const TJsonObject&>(container);
    out += path + "\to\t" + std::to_string(object.Count()) + "\n";
    // Names go into the path as hex, as text values do below, so a slash, tab or line break in
    // them cannot split the path or the line.
    for (int i = 0; i < object.Count(); ++i)
        ListValue(object.ItemAt(i), path + "/k" + BytesToLowerHex(object.Names(i)), out);
}

// One line per node, in the form json_roundtrip.py reads.
void ListValue(const TJsonDataValue& value, const std::string& path, std::string& out) {
    switch (value.Typ()) {
        case jdtString: out += path + "\ts\t" + BytesToLowerHex(value.GetStringValue()) + "\n"; break;
        // The integer kinds share one letter, because Python has a single int type and the width
        // chosen by the parser has no counterpart there.
        case jdtInt:
        case jdtLong:
        case jdtULong: out += path + "\ti\t" + value.GetStringValue() + "\n"; break;
        case jdtFloat: {
            char buffer[40];
            // 17 significant digits tell any two doubles apart: 0.1 gives 0.10000000000000001 and
            // its upper neighbour 0.10000000000000002.
            std::snprintf(buffer, sizeof buffer, "%.17g", value.GetFloatValue());
            out += path + "\tf\t" + buffer + "\n";
            break;
        }
        case jdtBool: out += path + "\tb\t" + (value.GetBoolValue() ? "1" : "0") + "\n"; break;
        case jdtArray: ListContainer(*value.GetArrayValue(), path, out); break;
        case jdtObject:
            // JSON null is held as an object value with a null pointer, so this test must come
            // before the pointer is followed.
            if (value.GetObjectValue() == nullptr) out += path + "\tn\t\n";
            else ListContainer(*value.GetObjectValue(), path, out);
            break;
        default: out += path + "\t?\t\n"; break;
    }
}

std::string Listing(const TJsonBaseObject& document) {
    std::string out;
    ListContainer(document, "$", out);
    return out;
}

std::string Script() { return (std::filesystem::path(VREL_TEST_DATA_DIR) / ".." / "net" / "json_roundtrip.py").string(); }

std::vector<std::filesystem::path> Corpus() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(TestDataDir() / "json"))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    // The directory iterator has no specified order; sorting makes runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(JsonRoundTrip, CorpusAgreesWithPythonJson) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    const auto corpus = Corpus();
    // Without a lower bound, an empty folder would let the loop below pass with nothing tested.
    ASSERT_GE(corpus.size(), 6u);
    for (const auto& source : corpus) {
        SCOPED_TRACE(source.filename().string());
        TempDir dir;
        const std::string python = "/usr/bin/python3 " + ShellQuote(Script()) + " ";
        // The dump step puts ascii.json and pretty.json into the directory. Both are read below,
        // so a failure has to end the test here.
        ASSERT_EQ(RunCommand(python + "dump " + ShellQuote(source.string()) + " " + ShellQuote(dir.path().string()))
                      .exitCode,
                  0);

        // The parser's view of the file (byte and text tokenizers) and of
        // Python's own texts of it.
        auto fromFile = TJsonBaseObject::ParseFromFile(source.string());
        ASSERT_NE(fromFile, nullptr);
        auto fromText = TJsonBaseObject::Parse(ReadFile(source));
        auto fromAscii = TJsonBaseObject::ParseFromFile((dir / "ascii.json").string());
        auto fromPretty = TJsonBaseObject::ParseUtf8(ReadFile(dir / "pretty.json"));
        std::vector<std::string> listings;
        int n = 0;
        for (const TJsonBaseObject* doc : {fromFile.get(), fromText.get(), fromAscii.get(), fromPretty.get()}) {
            ASSERT_NE(doc, nullptr);
            const auto file = dir / ("listing" + std::to_string(n++) + ".txt");
            WriteFile(file, Listing(*doc));
            listings.push_back(ShellQuote(file.string()));
        }

        // The writer's texts: compact, indented, UTF-8 with mark, UTF-16.
        const auto compact = dir / "compact.json";
        const auto indented = dir / "indented.json";
        const auto marked = dir / "marked.json";
        const auto utf16 = dir / "utf16.json";
        WriteFile(compact, fromFile->ToJSON(true));
        WriteFile(indented, fromFile->ToJSON(false));
        // The first flag asks for compact text; the last one, being false, asks for the UTF-8
        // mark. The UTF-16 file is indented instead, so SaveToFile is tried with both layouts.
        fromFile->SaveToFile(marked.string(), true, jteUtf8, false);
        fromFile->SaveToFile(utf16.string(), false, jteUtf16LE);

        std::string command = python + "check " + ShellQuote(source.string()) + " --listing";
        for (const auto& listing : listings) command += " " + listing;
        command += " --written";
        for (const auto& file : {compact, indented, marked, utf16}) command += " " + ShellQuote(file.string());
        const auto result = RunCommand(command);
        EXPECT_EQ(result.exitCode, 0) << result.output;

        // Writing what the writer wrote changes nothing any more.
        auto reread = TJsonBaseObject::ParseFromFile(compact.string());
        // Texts are compared, not values, because most floats are cut to 15 digits:
        // 0.30000000000000004 goes out as 0.3 and must stay 0.3 from then on.
        EXPECT_EQ(reread->ToJSON(true), fromFile->ToJSON(true));
        EXPECT_EQ(TJsonBaseObject::ParseFromFile(indented.string())->ToJSON(false), fromFile->ToJSON(false));
    }
}

// Milliseconds since 1970-01-01 of a date-time taken as a wall-clock time.
long long WallMs(TDateTime value) { return std::llround((value - kUnixDateDelta) * 86400000.0); }

// "yyyy-mm-dd hh:nn:ss.zzz" as a date-time.
TDateTime WallTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // All seven fields must be present. The fraction is read as a whole number of milliseconds and
    // so needs three digits: .007 is 7 ms, but .5 would be 5 ms, not 500.
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &msec),
              7)
        << text;
    return EncodeDateTime(year, month, day, hour, minute, second, msec);
}

TEST(JsonRoundTrip, DateTextsAgreeWithPythonDatetime) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    // A zone with daylight-saving years, so that local and UTC differ by
    // different amounts over the corpus.
    VREL_REQUIRE_PATH(std::filesystem::path("/usr/share/zoneinfo/America/Sao_Paulo"));
    // Has to live until the end of the test, since writing and reading back both convert with this
    // zone. The script gets the same zone name as an argument.
    test::ScopedTimeZone zone("America/Sao_Paulo");
    const std::filesystem::path corpusFile = TestDataDir() / "json" / "dates.json";
    const auto parsed = TJsonBaseObject::ParseFromFile(corpusFile.string());
    auto* corpus = dynamic_cast<TJsonObject*>(parsed.get());
    ASSERT_NE(corpus, nullptr);

    // Reading: each text without and with conversion to local time.
    std::string readings;
    // The group name is also the first column of a line. A text that cannot be read as a date
    // gives 0, which WallMs turns into -2209161600000, 25569 days before 1970.
    for (const char* group : {"instants", "dates", "notDates"}) {
        for (const TJsonDataValue& item : *corpus->GetArray(group)) {
            const std::string text = item.GetStringValue();
            // The numbers are the UTC and the local reading. For 2019-03-15T13:05:09.007Z they are
            // 1552655109007 and 1552644309007, three hours apart.
            readings += std::string(group) + "\t" + BytesToLowerHex(text) + "\t" +
                        std::to_string(WallMs(TJsonBaseObject::JSONToDateTime(text, false))) + "\t" +
                        std::to_string(WallMs(TJsonBaseObject::JSONToDateTime(text, true))) + "\n";
        }
    }

    // Writing: local date-times as values (UTC with "Z") and with their
    // offset, UTC date-times as values.
    std::vector<TDateTime> locals, utcs;
    for (const TJsonDataValue& item : *corpus->GetArray("localTimes")) locals.push_back(WallTime(item.GetStringValue()));
    for (const TJsonDataValue& item : *corpus->GetArray("utcTimes")) utcs.push_back(WallTime(item.GetStringValue()));
    TJsonObject written;
    TJsonArray* local = written.GetArray("local");
    TJsonArray* offset = written.GetArray("offset");
    TJsonArray* utc = written.GetArray("utc");
    for (const TDateTime value : locals) {
        // A local time goes into both arrays at the same index, which the loop that reads the file
        // back relies on.
        local->AddDateTime(value);
        offset->Add(TJsonBaseObject::DateTimeToJSON(value, false));
    }
    for (const TDateTime value : utcs) utc->AddUtcDateTime(value);

    TempDir dir;
    WriteFile(dir / "read.txt", readings);
    written.SaveToFile((dir / "written.json").string(), false);
    const auto result =
        RunCommand("/usr/bin/python3 " + ShellQuote(Script()) + " dates America/Sao_Paulo " +
                   ShellQuote(corpusFile.string()) + " " + ShellQuote((dir / "read.txt").string()) + " " +
                   ShellQuote((dir / "written.json").string()));
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // The written texts read back as date-time values give the values again.
    const auto back = TJsonBaseObject::ParseFromFile((dir / "written.json").string());
    auto* object = dynamic_cast<TJsonObject*>(back.get());
    ASSERT_NE(object, nullptr);
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const int index = static_cast<int>(i);
        // Both forms must lead back to the same local time. Comparing whole milliseconds absorbs
        // the tiny errors of a day count kept in floating point.
        EXPECT_EQ(WallMs(object->GetArray("local")->GetItem(index).GetDateTimeValue()), WallMs(locals[i]));
        EXPECT_EQ(WallMs(object->GetArray("offset")->GetItem(index).GetDateTimeValue()), WallMs(locals[i]));
    }
    for (std::size_t i = 0; i < utcs.size(); ++i)
        EXPECT_EQ(WallMs(object->GetArray("utc")->GetItem(static_cast<int>(i)).GetUtcDateTimeValue()),
                  WallMs(utcs[i]));
}

TEST(JsonRoundTrip, CheckerCatchesADifference) {
    // The cross-check itself must fail on a wrong reading.
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    TempDir dir;
    const auto source = dir / "doc.json";
    WriteFile(source, R"({"a":[0.1,"x",18446744073709551616]})");
    auto doc = TJsonBaseObject::ParseFromFile(source.string());
    std::string listing = Listing(*doc);
    WriteFile(dir / "good.txt", listing);
    // Moves 0.1 to the next double, the smallest possible misreading. The text searched for has 19
    // characters; if it were not in the listing, replace would throw.
    listing.replace(listing.find("0.10000000000000001"), 19, "0.10000000000000002");
    WriteFile(dir / "bad.txt", listing);
    WriteFile(dir / "bad.json", R"({"a":[0.1,"y",18446744073709551616]})");
    const std::string python = "/usr/bin/python3 " + ShellQuote(Script()) + " check " + ShellQuote(source.string());
    // The true listing has to pass, or the failures expected next would prove nothing.
    EXPECT_EQ(RunCommand(python + " --listing " + ShellQuote((dir / "good.txt").string())).exitCode, 0);
    EXPECT_EQ(RunCommand(python + " --listing " + ShellQuote((dir / "bad.txt").string())).exitCode, 1);
    EXPECT_EQ(RunCommand(python + " --written " + ShellQuote((dir / "bad.json").string())).exitCode, 1);

    // The date-time judge as well: a reading one hour off, an offset of the wrong zone.
    const std::filesystem::path dates = TestDataDir() / "json" / "dates.json";
    // The first number is 3600000 ms too high; the second, the local reading, is right.
    WriteFile(dir / "read.txt",
              "instants\t" + BytesToLowerHex("2019-03-15T13:05:09.007Z") + "\t1552658709007\t1552644309007\n");
    // 10:05:09 at -02:00 is 12:05:09 UTC, but the zone stood at -03:00 on that day, which makes it
    // 13:05:09 UTC.
    WriteFile(dir / "written.json", R"({"local":["2019-03-15T13:05:09.007Z"],"offset":["2019-03-15T10:05:09.007-02:00"]})");
    const auto judged = RunCommand("/usr/bin/python3 " + ShellQuote(Script()) + " dates America/Sao_Paulo " +
                                   ShellQuote(dates.string()) + " " + ShellQuote((dir / "read.txt").string()) + " " +
                                   ShellQuote((dir / "written.json").string()));
    EXPECT_EQ(judged.exitCode, 1);
    // Python also exits with 1 on an uncaught exception, so the messages are checked too: they
    // show that the judge found these very differences.
    EXPECT_NE(judged.output.find("read ['1552658709007', '1552644309007'], expected ['1552655109007', '1552644309007']"),
              std::string::npos)
        << judged.output;
    EXPECT_NE(judged.output.find("written with offset as '2019-03-15T10:05:09.007-02:00'"), std::string::npos)
        << judged.output;
}

}  // namespace
}  // namespace vrel
