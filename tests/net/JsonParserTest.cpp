// JSON parser: document choice, tokens (numbers, strings, identifiers),
// errors with their line and column in both tokenizers, progress reports,
// member-name interning and the byte and UTF-16 entry points.
#include "net/Plix_Vrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vrel {
namespace {

// One parser failure in comparable form. Line and column start at 1 while position counts from 0,
// so the defaults 0 and -1 can't be mistaken for a real place and mark a parse that raised
// nothing.
struct ParseError {
    std::string message;
    int line = 0;
    int column = 0;
    std::int64_t position = -1;
};

// Runs the parse and copies what the exception carries, as the exception dies with the handler.
// Other exception types pass through and fail the test.
template <typename F>
ParseError ErrorOf(F&& parse) {
    try {
        parse();
    } catch (const EJsonParserException& e) {
        return {e.what(), e.LineNum(), e.Column(), e.Position()};
    }
    return {"(no error)"};
}

// The one member of {"v": <value>} as the parser stored it.
struct ParsedValue {
    // Owns the tree that value() refers into, so a ParsedValue has to be kept in a variable for as
    // long as the reference is used.
    std::unique_ptr<TJsonBaseObject> document;
    // The unchecked cast holds because ParseMember puts braces around the text, which makes the
    // document an object.
    const TJsonDataValue& value() const { return static_cast<TJsonObject&>(*document).ItemAt(0); }
};

ParsedValue ParseMember(const std::string& valueText) {
    return {TJsonBaseObject::ParseUtf8("{\"v\":" + valueText + "}")};
}

TEST(JsonParser, ChoosesTheDocumentByItsFirstCharacter) {
    EXPECT_EQ(TJsonBaseObject::Parse(""), nullptr);
    // The control character \x01 is skipped like a blank. Text made only of such characters counts
    // as no document: the result is null and no exception is raised.
    EXPECT_EQ(TJsonBaseObject::Parse(" \t\r\n\x01 "), nullptr);
    EXPECT_EQ(TJsonBaseObject::ParseUtf8(""), nullptr);
    EXPECT_EQ(TJsonBaseObject::ParseUtf8Bytes(nullptr, 0), nullptr);

    auto array = TJsonBaseObject::Parse("\n  [1, 2]");
    ASSERT_NE(dynamic_cast<TJsonArray*>(array.get()), nullptr);
    EXPECT_EQ(array->ToJSON(), "[1,2]");
    auto object = TJsonBaseObject::ParseUtf8(" {}");
    ASSERT_NE(dynamic_cast<TJsonObject*>(object.get()), nullptr);

    // Anything else is read as an object: a bare number fails just after it.
    const ParseError error = ErrorOf([] { TJsonBaseObject::Parse("123"); });
    // The error is placed just behind the offending token. The three digits have been consumed,
    // which gives position 3 and column 4.
    EXPECT_EQ(error.message, "Expected \"{\" but found value (1, 4)");
    EXPECT_EQ(error.position, 3);
}

TEST(JsonParser, ReportsSyntaxErrorsWithTheirPosition) {
    struct Row {
        const char* text;
        const char* message;  // with (line, column) of the UTF-8 tokenizer
    };
    // Most columns point just past the token that was read: in {"a":1,} the brace is character 8
    // and the report says 9. A symbol that can't start a token is reported where scanning stopped,
    // so the dot of .5 gives its own column 6 while # is consumed first and gives 7. A bad hex
    // digit is likewise reported at its own column, 11. In [01] the 0 is a complete number and the
    // 1 a second value without a comma.
    const Row rows[] = {
        {R"({"a":1,})", "Expected value but found \"}\" (1, 9)"},
        {R"([1,2,])", "Expected value but found \"]\" (1, 7)"},
        {R"({"a" 1})", "Expected \":\" but found value (1, 7)"},
        {R"({"a":1)", "Unexpected end of file where \",\" was expected (1, 7)"},
        {R"({"a":)", "Unexpected end of file where value was expected (1, 6)"},
        {R"({"a":1 "b":2})", "Expected \",\" but found value (1, 11)"},
        {R"({:1})", "Expected value but found \":\" (1, 3)"},
        {R"({"a":"x)", "String not closed (1, 8)"},
        {"{\"a\":\"x\\", "String not closed (1, 9)"},
        {"{\"a\":\"x\ny\"}", "Invalid character in string (1, 8)"},
        {"{\"a\":\"x\ry\"}", "Invalid character in string (1, 8)"},
        {R"({"a":"\u00G1"})", "Invalid hex number \"G\" (1, 11)"},
        {R"({"a":.5})", "Expected value but found invalid symbol (1, 6)"},
        {R"({"a":-})", "Expected value but found invalid symbol (1, 7)"},
        {R"({"a":-)", "Expected value but found invalid symbol (1, 7)"},
        {R"({"a":1e})", "Expected value but found invalid symbol (1, 8)"},
        {R"({"a":1e+})", "Expected value but found invalid symbol (1, 9)"},
        {R"({"a":#})", "Expected value but found invalid symbol (1, 7)"},
        {R"([01])", "Expected \",\" but found value (1, 4)"},
        {R"({"a":1} "open)", "String not closed (1, 14)"},
        {R"(["a" "b"])", "Expected \",\" but found value (1, 9)"},
        {R"([1 x])", "Expected \",\" but found identifier (1, 5)"},
        {R"({"a":})", "Expected value but found \"}\" (1, 7)"},
        {R"([)", "Unexpected end of file where \"]\" was expected (1, 2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ErrorOf([&] { TJsonBaseObject::ParseUtf8(row.text); }).message, row.message);
        // The text tokenizer reports the same error on line 1.
        EXPECT_EQ(ErrorOf([&] { TJsonBaseObject::Parse(row.text); }).message, row.message);
    }
    // A multi-byte character that is no token is consumed as one symbol.
    EXPECT_EQ(ErrorOf([] { TJsonBaseObject::ParseUtf8("{\"a\":\xC3\xA9}"); }).message,
              "Expected value but found invalid symbol (1, 8)");
    // The two bytes of é follow five characters. Counted in bytes the next column is 8, counted in
    // characters it is 7.
    EXPECT_EQ(ErrorOf([] { TJsonBaseObject::Parse("{\"a\":\xC3\xA9}"); }).message,
              "Expected value but found invalid symbol (1, 7)");
}

TEST(JsonParser, Utf8InputCountsLinesAndTextInputCountsCharacters) {
    const std::string text = "{\n  \"ação\": 1,\r\n  \"b\": 2\r  \"c\": 3\n}";
    // LF, CR LF (counted once) and a lone CR each start a line: the missing
    // comma is found at "c" on line 4, column in bytes.
    const ParseError utf8 = ErrorOf([&] { TJsonBaseObject::ParseUtf8(text); });
    EXPECT_EQ(utf8.message, "Expected \",\" but found value (4, 6)");
    EXPECT_EQ(utf8.line, 4);
    EXPECT_EQ(utf8.column, 6);
    // The position runs over the whole input and isn't reset at a line break, unlike the column.
    // The 3 steps over the name and its two quotes.
    EXPECT_EQ(utf8.position, static_cast<std::int64_t>(text.find("\"c\"") + 3));
    // The text tokenizer stays on line 1 and counts characters (ç and ã are
    // two bytes each) from the start.
    const ParseError plain = ErrorOf([&] { TJsonBaseObject::Parse(text); });
    const std::int64_t chars = static_cast<std::int64_t>(text.find("\"c\"") + 3) - 2;
    EXPECT_EQ(plain.line, 1);
    EXPECT_EQ(plain.position, chars);
    // With no line ever counted, the column is simply the position plus one, even though the text
    // has several line breaks.
    EXPECT_EQ(plain.column, chars + 1);

    // An error on the third line of UTF-8 input.
    const ParseError third = ErrorOf([] { TJsonBaseObject::ParseUtf8("{\n\"a\": 1,\n\"b\" 2}"); });
    EXPECT_EQ(third.message, "Expected \":\" but found value (3, 6)");
}

TEST(JsonParser, IgnoresTextAfterTheDocument) {
    // The token behind the closing brace is still scanned: the plain word here passes, whereas an
    // unclosed string in that place raises, as a row of the syntax test shows.
    auto doc = TJsonBaseObject::ParseUtf8(R"({"a":1} trailing [garbage)");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->ToJSON(), R"({"a":1})");
}

TEST(JsonParser, AcceptsIdentifiersAsNamesAndTexts) {
    // Bare words are taken as names and as texts. In the value place true, false and null keep
    // their meaning, while in the name place they, and numbers such as 12, are plain names.
    auto doc = TJsonBaseObject::Parse("{a:b, $c_1:true, d:null, e:false, 12:x, true:1, null:2}");
    auto& object = static_cast<TJsonObject&>(*doc);
    EXPECT_EQ(object.GetValueType("a"), jdtString);
    EXPECT_EQ(object.GetString("a"), "b");
    EXPECT_EQ(object.GetValueType("$c_1"), jdtBool);
    EXPECT_TRUE(object.RequireItem("$c_1").GetBoolValue());
    EXPECT_TRUE(object.IsNull("d"));
    EXPECT_EQ(object.GetValueType("d"), jdtObject);
    EXPECT_FALSE(object.RequireItem("e").GetBoolValue());
    // A literal in the name place is named by its own text.
    EXPECT_EQ(object.GetString("12"), "x");
    EXPECT_EQ(object.GetInt("true"), 1);
    EXPECT_EQ(object.GetInt("null"), 2);
    // Literals are lower case only.
    auto upper = TJsonBaseObject::Parse("[True, NULL]");
    // The quotes in the output prove that both words were stored as texts and not as a Boolean and
    // a null.
    EXPECT_EQ(upper->ToJSON(), R"(["True","NULL"])");
}

TEST(JsonParser, ClassifiesNumbersByTheirSize) {
    struct Row {
        const char* text;
        TJsonDataType typ;
        const char* asText;  // GetStringValue of the stored value
    };
    // A positive number is an int up to nine digits, so 1000000000 is already a long although it
    // fits 32 bits. Negative numbers stay int down to -2147483647. The lowest 64-bit value becomes
    // a float because its magnitude, 9223372036854775808, is too large for a signed long before
    // the sign is applied. An integer -0 loses its sign. An exponent of 400 is capped, giving
    // 1E308 and not infinity, and 1. is accepted without fraction digits.
    const Row rows[] = {
        {"123", jdtInt, "123"},
        {"-0", jdtInt, "0"},
        {"999999999", jdtInt, "999999999"},
        {"1000000000", jdtLong, "1000000000"},
        {"2147483647", jdtLong, "2147483647"},
        {"2147483648", jdtLong, "2147483648"},
        {"-1000000000", jdtInt, "-1000000000"},
        {"-2147483647", jdtInt, "-2147483647"},
        {"-2147483648", jdtLong, "-2147483648"},
        {"9223372036854775807", jdtLong, "9223372036854775807"},
        {"9223372036854775808", jdtULong, "9223372036854775808"},
        {"18446744073709551615", jdtULong, "18446744073709551615"},
        {"00000000000000000001", jdtInt, "0"},  // a leading 0 ends the number: checked below
        {"-9223372036854775807", jdtLong, "-9223372036854775807"},
        {"-9223372036854775808", jdtFloat, "-9.22337203685478E18"},
        {"-9999999999999999999", jdtFloat, "-1E19"},
        {"18446744073709551616", jdtFloat, "1.84467440737096E19"},
        {"99999999999999999999", jdtFloat, "1E20"},
        {"123456789012345678901", jdtFloat, "1.23456789012346E20"},
        {"0.1", jdtFloat, "0.1"},
        {"-0.5", jdtFloat, "-0.5"},
        {"1.", jdtFloat, "1"},
        {"1.5e3", jdtFloat, "1500"},
        {"1E+2", jdtFloat, "100"},
        {"25e-1", jdtFloat, "2.5"},
        {"1e400", jdtFloat, "1E308"},
        {"1e-400", jdtFloat, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // This row has no value to inspect. The number ends after its first 0 and the next digit
        // is an unexpected second value, so the other two columns are unused.
        if (std::string(row.text) == "00000000000000000001") {
            EXPECT_THROW(ParseMember(row.text), EJsonParserException);
            continue;
        }
        const ParsedValue parsed = ParseMember(row.text);
        EXPECT_EQ(parsed.value().Typ(), row.typ);
        // Floats are written with at most 15 significant digits, so 18446744073709551616 shows as
        // 1.84467440737096E19 although the stored value is more exact.
        EXPECT_EQ(parsed.value().GetStringValue(), row.asText);
    }
}

TEST(JsonParser, ReadsFloatsCorrectlyRounded) {
    struct Row {
        const char* text;
        double value;
    };
    // The rows sit where a simple multiply-and-scale reader goes wrong: the largest double, the
    // smallest normal one and the smallest subnormal one. 9007199254740993 is 2^53 + 1, midway
    // between two doubles, and goes to the even neighbour, 2^53.
    const Row rows[] = {
        {"0.1", 0.1},
        {"0.30000000000000004", 0.30000000000000004},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"123456789.12345678", 123456789.12345678},
        {"9007199254740993.0", 9007199254740992.0},  // halfway: ties to even
        {"0.0000000000000000000001", 1e-22},         // more than 18 fraction digits
        {"1e308", 1e308},
        {"1e-308", 1e-308},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const ParsedValue parsed = ParseMember(row.text);
        EXPECT_EQ(parsed.value().Typ(), jdtFloat);
        // Compared for exact equality, without a tolerance, so a result that is off by the last
        // bit fails.
        EXPECT_EQ(parsed.value().GetFloatValue(), row.value);
    }
    // Beyond the double range after capping the exponent.
    EXPECT_TRUE(std::isinf(ParseMember("10e308").value().GetFloatValue()));
    // Capping limits only the written exponent. 308 is within the cap, but ten times 1e308 is past
    // the largest double and becomes infinite, while 1e400 is capped and stays finite.
    EXPECT_EQ(ParseMember("-10e308").value().GetFloatValue(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ParseMember("1e-320").value().GetFloatValue(), 1e-320);  // a subnormal
    EXPECT_EQ(ParseMember("1e-99999").value().GetFloatValue(), 0.0);
    // Scaling zero by an overflowed power of ten would give zero times infinity, which is NaN. The
    // result has to remain zero.
    EXPECT_EQ(ParseMember("0e999").value().GetFloatValue(), 0.0);
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(ParseMember("-0.0").value().GetFloatValue()));
}

TEST(JsonParser, DecodesStringEscapes) {
    struct Row {
        // The text includes its own quotes, so it can be put behind a name or between brackets
        // without change.
        const char* json;
        // The expected bytes in UTF-8. Where a letter that is also a hex digit follows a \x
        // escape, the literal is split in two, or the compiler would read the letter as part of
        // the escape.
        const char* decoded;
    };
    const Row rows[] = {
        {R"("a\u0041\/")", "aA/"},
        {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
        {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},           // a surrogate pair
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},                  // lone high surrogate
        {R"("\ude00")", "\xEF\xBF\xBD"},                    // lone low surrogate
        {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},          // high surrogate, no low one
        {R"("x\u41")", "x41"},                              // too short: backslash and u dropped
        {R"("\q\'")", "q'"},                                // unknown escapes keep the character
        {"\"tab\there\x01\"", "tab\there\x01"},             // raw control characters are kept
        {"\"caf\xC3\xA9 \xE2\x82\xAC\"", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"\"bad\xFF byte\"", "bad\xEF\xBF\xBD byte"},        // ill-formed UTF-8 -> U+FFFD
        {"\"bad\xC3\"", "bad\xEF\xBF\xBD"},
        {"\"mix\xE9\\n\"", "mix\xEF\xBF\xBD\n"},
        // A backslash before a byte of 0x80 or above: the byte is kept and
        // checked like any other, so the result stays valid UTF-8.
        {"\"\\\xC3\"", "\xEF\xBF\xBD"},
        {"\"\\\xC3\xA9\"", "\xC3\xA9"},
        {"\"a\\\xFF\\n\"", "a\xEF\xBF\xBD\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const ParsedValue parsed = ParseMember(row.json);
        EXPECT_EQ(parsed.value().GetStringValue(), row.decoded);
        // The same text goes through the second tokenizer as an array element. Both must repair
        // ill-formed bytes alike, or a result would depend on the entry point used.
        auto viaText = TJsonBaseObject::Parse(std::string("[") + row.json + "]");
        EXPECT_EQ(static_cast<TJsonArray&>(*viaText).GetItem(0).GetStringValue(), row.decoded);
    }
    // Names are decoded the same way.
    auto doc = TJsonBaseObject::ParseUtf8(R"({"n\u00e3o":1})");
    // The lookup uses the decoded name, so an escaped and a plainly written ã lead to the same
    // member.
    EXPECT_EQ(static_cast<TJsonObject&>(*doc).GetInt("n\xC3\xA3o"), 1);
    auto odd = TJsonBaseObject::ParseUtf8("{\"\\\xC3\":1}");
    EXPECT_EQ(static_cast<TJsonObject&>(*odd).GetInt("\xEF\xBF\xBD"), 1);
}

TEST(JsonParser, InternsRepeatedMemberNames) {
    auto doc = TJsonBaseObject::ParseUtf8(
        R"([{"municipio":"A","codigo":1},{"municipio":"B","codigo":2},{"codigo":3,"municipio":"C"}])");
    auto& array = static_cast<TJsonArray&>(*doc);
    // Plain character pointers are kept on purpose: comparing them compares addresses and not
    // letters, which is what shows that the names share one storage.
    std::vector<const char*> texts;
    for (int i = 0; i < array.Count(); ++i) {
        TJsonObject* object = array.GetItem(i).GetObjectValue();
        // The index is looked up because the last object lists its members in the other order. The
        // address stays valid only while doc is alive.
        texts.push_back(object->Names(object->IndexOf("municipio")).data());
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(texts[0], texts[2]);
    // Many distinct names (the table grows) stay distinct and findable.
    std::string big = "{";
    for (int i = 0; i < 3000; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    big += "}";
    auto many = TJsonBaseObject::ParseUtf8(big);
    auto& object = static_cast<TJsonObject&>(*many);
    ASSERT_EQ(object.Count(), 3000);
    // Each name ends in its own value, so a name confused with another while the table grew would
    // return the wrong number.
    for (int i : {0, 16, 17, 2221, 2999}) EXPECT_EQ(object.GetInt("k" + std::to_string(i)), i);
}

TEST(JsonParser, ReportsProgress) {
    std::string text = "[";
    // The items take 7 to 9 bytes plus a comma and the whole text 1891 bytes. One percent is thus
    // about 19 bytes, which leaves enough tokens for nearly each percent to be reported.
    for (int i = 0; i < 200; ++i) text += (i ? ",\"item" : "\"item") + std::to_string(i) + "\"";
    text += "]";
    const auto size = static_cast<std::int64_t>(text.size());

    struct Call {
        int percentage;
        std::int64_t position;
        std::int64_t size;
    };
    // The threshold picks the reporting rule: 0 reports when the percentage rises, a positive
    // number asks for at least that many bytes between reports, and a negative one leaves just the
    // first and the last call.
    for (int threshold : {0, 100, -1}) {
        SCOPED_TRACE(threshold);
        std::vector<Call> calls;
        int tag = 7;
        TJsonReaderProgressRec progress;
        progress.Data = &tag;
        progress.Threshold = threshold;
        // The callback runs during the parse and records into calls by reference; the Data pointer
        // comes back unchanged, which is how a caller can reach its own state.
        progress.Progress = [&](void* data, int percentage, std::int64_t position, std::int64_t total) {
            EXPECT_EQ(data, &tag);
            calls.push_back({percentage, position, total});
        };
        ASSERT_NE(TJsonBaseObject::ParseUtf8(text, &progress), nullptr);
        ASSERT_GE(calls.size(), 2u);
        // Even the negative threshold gives these two calls, so a caller can rely on seeing 0 at
        // the start and 100 at the end.
        EXPECT_EQ(calls.front().percentage, 0);
        EXPECT_EQ(calls.front().position, 0);
        EXPECT_EQ(calls.back().percentage, 100);
        EXPECT_EQ(calls.back().position, size);
        for (const Call& call : calls) EXPECT_EQ(call.size, size);
        if (threshold < 0) {
            EXPECT_EQ(calls.size(), 2u);
        } else {
            // The loop starts at the third call and stops before the last. The closing report
            // comes when the input ends, whatever the distance from the one before, so the spacing
            // rule doesn't bind it.
            for (std::size_t i = 2; i + 1 < calls.size(); ++i) {
                if (threshold == 0) {
                    EXPECT_GT(calls[i].percentage, calls[i - 1].percentage);
                }
                else EXPECT_GE(calls[i].position - calls[i - 1].position, threshold);
            }
            if (threshold == 0) {
                // Slightly below 100, since a token longer than what is left of a percent step can
                // jump over a value.
                EXPECT_GE(calls.size(), 90u);
            }
            else EXPECT_GE(calls.size(), static_cast<std::size_t>(size / 100 - 1));
        }
    }
}

TEST(JsonParser, LimitsTheNestingDepth) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly 1000 levels are accepted, so the limit itself is still a legal depth.
    auto ok = TJsonBaseObject::Parse(nested(1000));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->ToJSON(), nested(1000));
    const ParseError error = ErrorOf([&] { TJsonBaseObject::Parse(nested(100000)); });
    // The parser stops at bracket 1001 and reports the column behind it, 1002, without going into
    // the other 98999 levels.
    EXPECT_EQ(error.message, "Nesting deeper than 1000 levels (1, 1002)");
    EXPECT_THROW(TJsonBaseObject::ParseUtf8("{\"a\":" + std::string(1001, '{')), EJsonParserException);
}

TEST(JsonParser, FillsAnExistingInstance) {
    TJsonObject object;
    object.AddItem("old").SetIntValue(1);
    // Reading into an existing instance replaces its members and doesn't merge them, so old is
    // gone afterwards.
    object.FromJSON(R"({"new":2})");
    EXPECT_EQ(object.ToJSON(), R"({"new":2})");
    // A malformed text leaves what was read before the error.
    EXPECT_THROW(object.FromUtf8JSON(R"({"a":1,"b":[2,)"), EJsonParserException);
    // The old content was cleared before reading began, so new is missing too. The unfinished
    // array was already attached to its parent, which is why its 2 survives the exception; callers
    // must expect a partly filled object.
    EXPECT_EQ(object.ToJSON(), R"({"a":1,"b":[2]})");
    // The instance's class decides the expected bracket.
    TJsonArray array;
    // The static Parse picks the class from the first bracket, but here the class is fixed, so the
    // wrong bracket is a syntax error.
    EXPECT_EQ(ErrorOf([&] { array.FromJSON("{}"); }).message, "Expected \"[\" but found \"{\" (1, 2)");
    // Input without a document raises here, whereas the static Parse answers it with a null
    // pointer.
    EXPECT_EQ(ErrorOf([&] { array.FromJSON(""); }).message, "Unexpected end of file where \"[\" was expected (1, 1)");
}

TEST(JsonParser, ParsesUtf16TextAndEncodedBytes) {
    const std::u16string text = u"{\"n\":\"\u00e7\U0001F600\",\n\"x\" 1}";
    // A length of -1 means that the text runs up to its terminating zero.
    const ParseError error = ErrorOf([&] { TJsonBaseObject::Parse(text.c_str(), -1); });
    // Line 1; the column counts characters from the start.
    EXPECT_EQ(error.message, "Expected \":\" but found value (1, 17)");
    // The length limits the input: twelve code units end after the comma
    // (the emoji is two units, one character).
    EXPECT_EQ(ErrorOf([&] { TJsonBaseObject::Parse(text.c_str(), 12); }).message,
              "Unexpected end of file where \"}\" was expected (1, 12)");
    // The explicit size counts UTF-16 code units, so the emoji adds two to it although it is one
    // character in error columns.
    const std::u16string valid = u"[\"\u00e7\U0001F600\", 5]";
    auto parsed = TJsonBaseObject::Parse(valid.c_str(), static_cast<std::int64_t>(valid.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->ToJSON(), "[\"\xC3\xA7\xF0\x9F\x98\x80\",5]");
    EXPECT_EQ(TJsonBaseObject::Parse(u"", -1), nullptr);

    const TBytes utf8{'x', '[', '1', ',', '2', ']', 'y'};
    // The last two arguments are the offset and the number of bytes, so the x and y around the
    // array are never read.
    EXPECT_EQ(TJsonBaseObject::Parse(utf8, jteDefault, 1, 5)->ToJSON(), "[1,2]");
    EXPECT_EQ(TJsonBaseObject::Parse(utf8, jteUtf8, 7), nullptr);       // outside
    EXPECT_EQ(TJsonBaseObject::Parse(utf8, jteUtf8, 1, 0), nullptr);    // empty
    // Offset 1 plus 7 bytes passes the end of the 7-byte buffer. Such a range is refused as a
    // whole with a null result; it isn't shortened to what is there.
    EXPECT_EQ(TJsonBaseObject::Parse(utf8, jteUtf8, 1, 7), nullptr);    // beyond the end
    EXPECT_EQ(TJsonBaseObject::Parse(utf8, jteUtf8, -1, 2), nullptr);
    // The low byte of each code unit comes first. 0xE7 is ç, which takes the two bytes C3 A7 in
    // the UTF-8 output.
    const TBytes utf16le{'[', 0, '"', 0, 0xE7, 0, '"', 0, ']', 0};
    EXPECT_EQ(TJsonBaseObject::Parse(utf16le, jteUtf16LE)->ToJSON(), "[\"\xC3\xA7\"]");
    const TBytes utf16be{0, '[', 0, '1', 0, ']'};
    EXPECT_EQ(TJsonBaseObject::Parse(utf16be, jteUtf16BE)->ToJSON(), "[1]");
    // In Windows-1252 the byte 0x80 is the euro sign, U+20AC, where Latin-1 has a control
    // character. The three bytes E2 82 AC in the output show that the code page table was applied.
    const TBytes cp1252{'[', '"', 0xE9, 0x80, '"', ']'};
    EXPECT_EQ(TJsonBaseObject::Parse(cp1252, jteAnsi)->ToJSON(), "[\"\xC3\xA9\xE2\x82\xAC\"]");
}

}  // namespace
}  // namespace vrel
