// Socket-library utilities: mail dates (cross-checked with Python's
// email.utils), ticks, byte helpers, text splitting, header fields, URLs and
// MIME boundary scanning.
#include "foundation/Quibutil.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

// Sets TZ for the scope of a test and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// A fixed zone three hours west of UTC, without daylight saving.
constexpr const char* kUtcMinus3 = "<-03>3";

std::int64_t UnixOfLocal(TDateTime local) { return DateTimeToUnix(LocalToUtc(local)); }

std::string MailDatesTool() { return std::string(VREL_SOURCE_DIR) + "/tests/foundation/mail_dates.py"; }

// ---- Dates ----------------------------------------------------------------------

TEST(SocketUtilDate, LocalOffset) {
    {
        ScopedTimeZone tz(kUtcMinus3);
        EXPECT_EQ(LocalUtcOffsetMinutes(), -180);
        EXPECT_EQ(LocalUtcOffsetText(), "-0300");
    }
    {
        ScopedTimeZone tz("<+0530>-5:30");
        EXPECT_EQ(LocalUtcOffsetMinutes(), 330);
        EXPECT_EQ(LocalUtcOffsetText(), "+0530");
    }
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(LocalUtcOffsetText(), "+0000");
}

TEST(SocketUtilDate, FormatRfc822Date) {
    ScopedTimeZone tz(kUtcMinus3);
    EXPECT_EQ(FormatRfc822Date(EncodeDateTime(2024, 3, 5, 14, 3, 9, 0)), "Tue, 5 Mar 2024 14:03:09 -0300");
    EXPECT_EQ(FormatRfc822Date(EncodeDateTime(1999, 12, 31, 23, 59, 59, 999)), "Fri, 31 Dec 1999 23:59:59 -0300");
    EXPECT_EQ(FormatRfc822Date(EncodeDateTime(2023, 1, 1, 0, 0, 0, 0)), "Sun, 1 Jan 2023 00:00:00 -0300");
}

TEST(SocketUtilDate, OffsetFollowsTheDateNotTheClock) {
    VREL_REQUIRE_PATH(std::filesystem::path("/usr/share/zoneinfo/America/Sao_Paulo"));
    ScopedTimeZone tz("America/Sao_Paulo");
    // Summer time was in force in January 2018 and is not in 2024.
    const TDateTime summer = EncodeDateTime(2018, 1, 15, 12, 0, 0, 0);
    EXPECT_EQ(FormatRfc822Date(summer), "Mon, 15 Jan 2018 12:00:00 -0200");
    EXPECT_EQ(FormatRfc822Date(EncodeDateTime(2024, 3, 5, 14, 3, 9, 0)), "Tue, 5 Mar 2024 14:03:09 -0300");
    EXPECT_NEAR(ParseRfc822Date("Mon, 15 Jan 2018 14:00:00 GMT"), summer, 1e-8);
}

TEST(SocketUtilDate, ParsesTheClassicForms) {
    ScopedTimeZone tz(kUtcMinus3);
    const TDateTime expected = EncodeDateTime(1994, 11, 6, 5, 49, 37, 0);  // 08:49:37 UTC
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "6 nov 1994 05:49:37 -0300", "06 NOV 1994 09:19:37 +0030",
                             "Sun, 6 Nov 1994 03:49:37 EST"}) {
        EXPECT_NEAR(ParseRfc822Date(text), expected, 1e-8) << text;
    }
    EXPECT_EQ(ParseRfc822Date(""), 0);
}

TEST(SocketUtilDate, ParseRules) {
    ScopedTimeZone tz("UTC0");
    struct Case {
        const char* text;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {"1 Jan 31 00:00:00 GMT", 2031, 1, 1, 0, 0, 0},
        {"1 Jan 32 00:00:00 GMT", 1932, 1, 1, 0, 0, 0},
        {"1 Jan 99 00:00:00 GMT", 1999, 1, 1, 0, 0, 0},
        {"15 Mar 10:20:30", 1980, 3, 15, 10, 20, 30},            // no year
        {"15 Mar 2020 10:20 GMT", 2020, 3, 15, 0, 0, 0},         // one colon: no time
        {"31 Feb 2023 12:00:00 GMT", 2023, 2, 28, 12, 0, 0},     // day clamped
        {"29 Feb 2024 12:00:00 GMT", 2024, 2, 29, 12, 0, 0},
        {"Mar 2020", 2020, 3, 1, 0, 0, 0},                       // no day
        {"1 Jan 2020 12:00:00 +0130", 2020, 1, 1, 10, 30, 0},    // 90 minutes east
        {"1 Jan 2020 12:00:00 EST DST", 2020, 1, 1, 16, 0, 0},   // EST + 1 hour
        {"1 Jan 2020 12:00:00 -0000", 2020, 1, 1, 12, 0, 0},     // local time
        {"1 Jan 2020 12:00:00 NZDT", 2019, 12, 31, 23, 0, 0},
        {"1 Jan 2020 12:00:00 IDLW", 2020, 1, 2, 0, 0, 0},
        {"2 Okt 2020 01:02:03 GMT", 2020, 10, 2, 1, 2, 3},
        {"2 déc 2020 01:02:03 GMT", 2020, 12, 2, 1, 2, 3},
        {"2 Mär 2020 01:02:03 GMT", 2020, 3, 2, 1, 2, 3},
        {"2 Øíj 2020 01:02:03 GMT", 2020, 10, 2, 1, 2, 3},
        {"2020-05-17 01:02:03 GMT", 2020, 1, 5, 1, 2, 3},        // numeric order: 05 is the day
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ParseRfc822Date(c.text), EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0),
                    1e-8)
            << c.text;
    }
}

TEST(SocketUtilDate, ZoneNamesAndMonths) {
    int minutes = 7;
    EXPECT_FALSE(DecodeZoneName("XYZ", minutes));
    EXPECT_EQ(minutes, 7);
    const std::pair<const char*, int> zones[] = {
        {"UT", 0},       {"CEST", 120},    {"NZDT", 780}, {"IDLW", -720}, {"EAST", -600},
        {"+0130", 90},   {"-0245", -165},  {"+1400", 840},
    };
    for (const auto& [name, expected] : zones) {
        ASSERT_TRUE(DecodeZoneName(name, minutes)) << name;
        EXPECT_EQ(minutes, expected) << name;
    }
    minutes = 55;
    EXPECT_TRUE(DecodeZoneName("+01", minutes));  // accepted, sets nothing
    EXPECT_EQ(minutes, 55);
    {
        ScopedTimeZone tz(kUtcMinus3);
        EXPECT_TRUE(DecodeZoneName("-0000", minutes));
        EXPECT_EQ(minutes, -180);
    }

    const std::pair<const char*, int> months[] = {
        {"OKT", 10}, {"okt", 10}, {"déc", 12}, {"DÉC", 12}, {"Mär", 3}, {"MÄR", 3}, {"aou", 8},
        {"Kvì", 5},  {"jan", 1},  {"DEC", 12}, {"xyz", 0},  {"", 0},    {"Sept", 0},
    };
    for (const auto& [name, month] : months) EXPECT_EQ(MonthNumber(name), month) << name;

    const auto saved = CustomMonthNames();
    auto custom = saved;
    custom[6] = "Julho";
    SetCustomMonthNames(custom);
    EXPECT_EQ(MonthNumber("JULHO"), 7);
    SetCustomMonthNames(saved);
    EXPECT_EQ(MonthNumber("JULHO"), 0);
}

TEST(SocketUtilDate, TimeFromText) {
    EXPECT_NEAR(TimeFromText("08:49:37"), EncodeTime(8, 49, 37, 0), 1e-9);
    EXPECT_NEAR(TimeFromText("08:49:37123"), EncodeTime(8, 49, 37, 0), 1e-9);  // cut after two digits
    EXPECT_NEAR(TimeFromText("23:05"), EncodeTime(23, 5, 0, 0), 1e-9);
    EXPECT_EQ(TimeFromText("ab:cd:ef"), -1);
    EXPECT_EQ(TimeFromText("25:00:00"), -1);
}

TEST(SocketUtilDate, AgreesWithPythonEmailUtils) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    ScopedTimeZone tz(kUtcMinus3);
    TempDir dir;
    // Python writes dates in many zones; we read them.
    const auto generated = RunCommand("/usr/bin/python3 " + ShellQuote(MailDatesTool()) + " format 300 17");
    ASSERT_EQ(generated.exitCode, 0);
    std::istringstream lines(generated.output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::int64_t unix = std::stoll(line.substr(0, tab));
        EXPECT_EQ(UnixOfLocal(ParseRfc822Date(line.substr(tab + 1))), unix) << line;
        ++count;
    }
    EXPECT_EQ(count, 300);
    // We write dates; Python reads them.
    std::string ours;
    std::vector<std::int64_t> instants;
    for (std::int64_t t = 631152000; t < 2145916800; t += 15485863) {
        instants.push_back(t);
        ours += FormatRfc822Date(UtcToLocal(UnixToDateTime(t))) + "\n";
    }
    WriteFile(dir / "dates", ours);
    const auto parsed =
        RunCommand("/usr/bin/python3 " + ShellQuote(MailDatesTool()) + " parse " + ShellQuote((dir / "dates").string()));
    ASSERT_EQ(parsed.exitCode, 0);
    std::istringstream results(parsed.output);
    for (std::int64_t t : instants) {
        ASSERT_TRUE(std::getline(results, line));
        EXPECT_EQ(line, std::to_string(t));
    }
}

// ---- Ticks ------------------------------------------------------------------------

TEST(SocketUtilTicks, SpanAcrossTheWrap) {
    EXPECT_EQ(TickSpan(4294967000u, 100u), 396u);
    EXPECT_EQ(TickSpan(1000u, 500u), 500u);  // backwards without a wrap: the distance
    EXPECT_EQ(TickSpan(500u, 1000u), 500u);
    EXPECT_EQ(TickSpan(7u, 7u), 0u);
    EXPECT_EQ(TickSpan(0x80000000u, 0x7FFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(TickSpan(0x7FFFFFFFu, 0u), 0x7FFFFFFFu);

    const std::uint32_t before = MillisecondTicks();
    SleepMilliseconds(30);
    const std::uint32_t elapsed = TickSpan(before, MillisecondTicks());
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

// ---- Bytes and numbers ------------------------------------------------------------

TEST(SocketUtilBytes, ByteOrderAndHex) {
    EXPECT_EQ(EncodeWordBE(0x1234), "\x12\x34");
    EXPECT_EQ(EncodeLongBE(0x01020304), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(SwapByteOrder(0x01020304), 0x04030201u);
    EXPECT_EQ(DecodeWordBE("\x12\x34\x56", 1), 0x1234);
    EXPECT_EQ(DecodeWordBE("\x12\x34\x56", 2), 0x3456);
    EXPECT_EQ(DecodeWordBE("\x12\x34\x56", 3), 0);  // a lone last byte is not read
    EXPECT_EQ(DecodeWordBE("\x12\x34", 0), 0);
    EXPECT_EQ(DecodeWordBE("", 1), 0);
    EXPECT_EQ(BytesToLowerHex(std::string("\x00\xAB\x7f", 3)), "00ab7f");
    EXPECT_EQ(IntToBinaryDigits(5, 8), "00000101");
    EXPECT_EQ(IntToBinaryDigits(0, 0), "0");
    EXPECT_EQ(IntToBinaryDigits(255, 4), "11111111");
    EXPECT_EQ(BinaryDigitsToInt("0101x11"), 5);
    EXPECT_EQ(BinaryDigitsToInt(""), 0);
    EXPECT_EQ(ReplaceAllBytes("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(ReplaceAllBytes("a.b.c", ".", "\r\n"), "a\r\nb\r\nc");
    EXPECT_EQ(ReplaceAllBytes("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAllBytes("", "a", "x"), "");

    TMemoryStream stream;
    WriteBytesToStream(stream, std::string("ab\0cd", 5));
    stream.SetPosition(1);
    EXPECT_EQ(ReadBytesFromStream(stream, 3), std::string("b\0c", 3));
    EXPECT_EQ(ReadBytesFromStream(stream, 100), "d");
    EXPECT_EQ(ReadBytesFromStream(stream, 100), "");

    char buffer[8];
    EXPECT_STREQ(CopyCharsBounded(buffer, "abcdefghij", 4), "abcd");
    EXPECT_STREQ(CopyCharsBounded(buffer, "ab", 4), "ab");
    EXPECT_EQ(CompareCharsBounded("abcX", "abcY", 3), 0);
    EXPECT_LT(CompareCharsBounded("abcX", "abcY", 4), 0);
    const char text[] = "0123";
    EXPECT_EQ(static_cast<const char*>(OffsetPointer(text, 2)), text + 2);
}

// ---- Text splitting and quoting ---------------------------------------------------

TEST(SocketUtilText, SeparatorsAndTrimming) {
    EXPECT_EQ(TrimSpaces("  a b\t "), "a b\t");
    EXPECT_EQ(TrimSpacesLeft("  a "), "a ");
    EXPECT_EQ(TrimSpacesRight("  a "), "  a");
    EXPECT_EQ(TrimSpaces("   "), "");
    EXPECT_EQ(TextBeforeSeparator("key: value: x", ": "), "key");
    EXPECT_EQ(TextAfterSeparator("key: value: x", ": "), "value: x");
    EXPECT_EQ(TextBeforeSeparator("none", ":"), "none");
    EXPECT_EQ(TextAfterSeparator("none", ":"), "none");

    std::string rest = "one,two,,three";
    EXPECT_EQ(FetchPart(rest, ","), "one");
    EXPECT_EQ(rest, "two,,three");
    EXPECT_EQ(FetchPart(rest, ","), "two");
    EXPECT_EQ(FetchPart(rest, ","), "");
    EXPECT_EQ(FetchPart(rest, ","), "three");
    EXPECT_EQ(rest, "");
    rest = "  a  :  b c  ";
    EXPECT_EQ(FetchTrimmed(rest, ":"), "a");
    EXPECT_EQ(rest, "b c");

    rest = "a=\"x;y\"; b=2;c";
    EXPECT_EQ(TakeQuotedToken(rest, ";", '"'), "a=\"x;y\"");
    EXPECT_EQ(rest, " b=2;c");
    EXPECT_EQ(TakeQuotedToken(rest, ";", '"'), " b=2");
    EXPECT_EQ(TakeQuotedToken(rest, ";", '"'), "c");
    EXPECT_EQ(rest, "");
    rest = "\"open;quote";
    EXPECT_EQ(TakeQuotedToken(rest, ";", '"'), "\"open;quote");

    EXPECT_EQ(QuoteWith("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    const std::pair<const char*, const char*> unquoted[] = {
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"\"", ""},
        {"", ""},
        {"plain", "plain"},
        {"\"a\" and \"b\"", "a and b"},
        {"\"unterminated", "unterminated"},
    };
    for (const auto& [in, out] : unquoted) EXPECT_EQ(UnquoteText(in, '"'), out) << in;
    EXPECT_EQ(UnquoteText(QuoteWith("it's", '\''), '\''), "it's");

    EXPECT_EQ(CountChar("a.b.c", '.'), 2);
    EXPECT_EQ(LastPos("ab", "xabyab"), 5u);
    EXPECT_EQ(LastPos("ab", "xyz"), 0u);
    EXPECT_EQ(LastPos("é", "aébé"), 4u);  // positions count characters
    EXPECT_EQ(LastPosBefore("ab", "xabyab", 6), 5u);
    EXPECT_EQ(LastPosBefore("ab", "xabyab", 5), 2u);
    EXPECT_EQ(LastPosBefore("ab", "xabyab", 2), 0u);
    EXPECT_EQ(LastPosBefore("b", "ébéb", 3), 2u);

    std::string terminator;
    const std::pair<const char*, std::pair<int, const char*>> ends[] = {
        {"abc\r\ndef", {4, "\r\n"}}, {"abc\n\rdef", {4, "\n\r"}}, {"abc\ndef", {4, "\n"}},
        {"abc\r", {4, "\r"}},         {"\r\r\n", {1, "\r"}},       {"abc", {-1, ""}},
    };
    for (const auto& [bytes, expected] : ends) {
        EXPECT_EQ(FindLineEnd(bytes, terminator), expected.first) << bytes;
        EXPECT_EQ(terminator, expected.second);
    }
}

// ---- Header fields, mail addresses and URLs -------------------------------------

TEST(SocketUtilHeader, ParamValues) {
    const std::string value = "text/plain; charset=\"utf-8\"; name=\"nota; 1.xml\"; format=flowed";
    EXPECT_EQ(HeaderParamValue(value, "charset"), "utf-8");
    EXPECT_EQ(HeaderParamValue(value, "CHARSET"), "utf-8");
    EXPECT_EQ(HeaderParamValue(value, "name"), "nota; 1.xml");
    EXPECT_EQ(HeaderParamValue(value, "format"), "flowed");
    EXPECT_EQ(HeaderParamValue(value, "char"), "");
    EXPECT_EQ(HeaderParamValue(value, "boundary"), "");
    EXPECT_EQ(HeaderParamValue("attachment; filename = \"a \"\"b\"\".pdf\"", "filename"), "a \"b\".pdf");
    // A name without a value stops the search.
    EXPECT_EQ(HeaderParamValue("x; charset; charset=latin1", "charset"), "");
}

TEST(SocketUtilHeader, FoldedLines) {
    TStringList headers{"Subject: a long", "\tsubject line", "  continued  ", "To: someone", " <x@y>", "",
                        "body"};
    int index = 0;
    EXPECT_EQ(ReadFoldedHeader(headers, index), "Subject: a long subject line continued");
    EXPECT_EQ(index, 3);
    EXPECT_EQ(ReadFoldedHeader(headers, index), "To: someone <x@y>");
    EXPECT_EQ(index, 5);
    EXPECT_EQ(ReadFoldedHeader(headers, index), "");
    EXPECT_EQ(index, 6);
    // The list's last line is never joined.
    TStringList tail{"X-A: 1", " 2"};
    index = 0;
    EXPECT_EQ(ReadFoldedHeader(tail, index), "X-A: 1");
    EXPECT_EQ(index, 1);

    EXPECT_EQ(IndexOfLinePrefix("to:", headers), 3);
    EXPECT_EQ(IndexOfLinePrefix("cc:", headers), -1);
}

TEST(SocketUtilHeader, MailAddresses) {
    struct Case {
        const char* text;
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"\"Fulano de Tal\" <fulano@example.com>", "fulano@example.com", "Fulano de Tal"},
        {"Fulano <fulano@example.com>", "fulano@example.com", "Fulano"},
        {"fulano@example.com (Fulano)", "fulano@example.com (Fulano)", "Fulano"},
        {"  fulano@example.com  ", "fulano@example.com", ""},
        {"<fulano@example.com>", "fulano@example.com", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MailAddressPart(c.text), c.address) << c.text;
        EXPECT_EQ(MailDisplayName(c.text), c.name) << c.text;
    }
}

TEST(SocketUtilUrl, SplitUrl) {
    struct Case {
        const char* url;
        const char* result;
        const char* protocol;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        const char* path;
        const char* parameters;
    };
    const Case cases[] = {
        {"http://[2001:db8::1]:8080/a/b?x=1", "/a/b?x=1", "http", "", "", "2001:db8::1", "8080", "/a/b", "x=1"},
        {"https://example.com", "/", "https", "", "", "example.com", "443", "/", ""},
        {"HTTPS://example.com:8443/ws", "/ws", "HTTPS", "", "", "example.com", "8443", "/ws", ""},
        {"ftp://joe:secret@files.example.com/pub/", "/pub/", "ftp", "joe", "secret", "files.example.com", "21", "/pub/",
         ""},
        {"example.com/path?q", "/path?q", "http", "", "", "example.com", "80", "/path", "q"},
        {"http://user@host", "/", "http", "user", "", "host", "80", "/", ""},
        {"http:///only/path", "/only/path", "http", "", "", "localhost", "80", "/only/path", ""},
        {"http://host/a@b", "/a@b", "http", "", "", "host", "80", "/a@b", ""},
        {"http://[::1]/", "/", "http", "", "", "::1", "80", "/", ""},
    };
    for (const auto& c : cases) {
        std::string protocol, user, password, host, port, path, parameters;
        EXPECT_EQ(SplitUrl(c.url, protocol, user, password, host, port, path, parameters), c.result) << c.url;
        EXPECT_EQ(protocol, c.protocol) << c.url;
        EXPECT_EQ(user, c.user) << c.url;
        EXPECT_EQ(password, c.password) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(parameters, c.parameters) << c.url;
    }
}

// ---- Raw-buffer scanning ----------------------------------------------------------

TEST(SocketUtilScan, LinesAndBlankLines) {
    const char raw[] = "\r\n\r\nFrom: a\r\nTo: b\nX: c\r\n\r\nbody\0tail";
    const std::string data(raw, sizeof raw - 1);  // keep the zero byte
    const char* cursor = data.data();
    const char* end = data.data() + data.size();
    SkipEmptyLines(cursor, end);
    EXPECT_EQ(cursor, data.data() + 4);
    TStringList lines;
    CollectLinesUntilBlank(cursor, end, lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"From: a", "To: b", "X: c"}));
    EXPECT_EQ(std::string_view(cursor, 4), "body");
    lines.Clear();
    CollectLinesUntilBlank(cursor, end, lines);  // stops at the zero byte
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"body"}));
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(ScanLine(cursor, end), "");

    EXPECT_EQ(BytesFromRange(data.data(), data.data() + 2), "\r\n");
    EXPECT_EQ(BytesFromRange(data.data() + 2, data.data()), "");
    EXPECT_EQ(BytesFromRange(nullptr, data.data()), "");
}

TEST(SocketUtilScan, MimeBoundaries) {
    const std::string b = "----=_Part_1";
    const std::string message = "preamble\r\n--" + b + "\r\nContent-Type: text/plain\r\n\r\nfirst part\r\nline -- two\r\n--" +
                                b + "\r\n\r\nsecond\r\n--" + b + "--\r\nepilogue";
    const char* begin = message.data();
    const char* end = begin + message.size();

    const char* cursor = begin;
    const char* first = FindNextBoundary(cursor, end, b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, begin + 8);  // at the CR LF before the line
    EXPECT_EQ(std::string_view(cursor, 12), "Content-Type");

    TStringList lines;
    CollectLinesUntilBlank(cursor, end, lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"Content-Type: text/plain"}));
    lines.Clear();
    CollectLinesUntilBoundary(cursor, end, b, lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"first part", "line -- two"}));
    EXPECT_EQ(std::string_view(cursor, 2), "\r\n");  // after the boundary line's CR LF: the empty line
    SkipEmptyLines(cursor, end);
    lines.Clear();
    CollectLinesUntilBoundary(cursor, end, b, lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(std::string_view(cursor, static_cast<std::size_t>(end - cursor)), "epilogue");  // after the closing one

    const std::string closing = "\r\n--" + b + "--\r\nx";
    EXPECT_EQ(MatchClosingBoundary(closing.data(), closing.data() + closing.size(), b),
              closing.data() + closing.size() - 1);
    EXPECT_EQ(MatchBoundaryLine(closing.data(), closing.data() + closing.size(), b), closing.data() + 4 + b.size());
    const std::string other = "--other\r\n";
    EXPECT_EQ(MatchBoundaryLine(other.data(), other.data() + other.size(), b), nullptr);
    EXPECT_EQ(MatchClosingBoundary(other.data(), other.data() + other.size(), b), nullptr);
    // Too short to hold the boundary.
    const std::string cut = "--" + b.substr(0, 4);
    EXPECT_EQ(MatchBoundaryLine(cut.data(), cut.data() + cut.size(), b), nullptr);
    const char* none = other.data();
    EXPECT_EQ(FindNextBoundary(none, other.data() + other.size(), b), nullptr);
    EXPECT_EQ(none, other.data());
}

TEST(SocketUtilScan, ZeroByteInsidePartDoesNotStallTheScan) {
    const std::string b = "B";
    const std::string part = std::string("bin\0ary\r\n--B--\r\n", 16);
    const char* cursor = part.data();
    const char* end = part.data() + part.size();
    TStringList lines;
    CollectLinesUntilBoundary(cursor, end, b, lines);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"bin", "ary"}));
    EXPECT_EQ(cursor, end);
}

}  // namespace
}  // namespace vrel
