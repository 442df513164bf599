#include "platform/StringList.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vrel {
namespace {

std::vector<std::string> Items(const TStringList& list) { return list.ToVector(); }

TEST(StringListText, SplitsOnEveryLineBreakKind) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},       // a final break adds no empty line
        {"a\rb\r", {"a", "b"}},       // lone CR
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},   // LF then CR are two breaks
        {"\n", {""}},
        {"x\r\n\r\n", {"x", ""}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines) << "text: " << testing::PrintToString(c.text);
    }
}

TEST(StringListText, JoinsWithLineBreakAfterEveryItem) {
    TStringList list{"a", "", "b"};
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
    list.SetLineBreak("\n");
    EXPECT_EQ(list.Text(), "a\n\nb\n");
    EXPECT_EQ(TStringList().Text(), "");

    // A line break of another kind splits on that text only.
    list.SetLineBreak("||");
    list.SetText("a||b\nc||");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b\nc"}));
}

TEST(StringListItems, IndexErrorsCarryTheIndex) {
    TStringList list{"a"};
    try {
        list.Strings(5);
        FAIL() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
    EXPECT_THROW(list.Delete(-1), EStringListError);
    EXPECT_THROW(list.Insert(2, "x"), EStringListError);
    list.Insert(1, "b");  // inserting at Count is allowed
    list.Insert(0, "z");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"z", "a", "b"}));
    list.Move(0, 2);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "z"}));
    list.Exchange(0, 2);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"z", "b", "a"}));
}

TEST(StringListItems, MovingAppendEmptiesTheSourceAndKeepsSortedOrder) {
    TStringList target{"a"};
    TStringList source{"c", "b"};
    target.AddStrings(std::move(source));
    EXPECT_EQ(Items(target), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(source.Count(), 0);  // NOLINT(bugprone-use-after-move): emptied on purpose
    // A sorted list places each item as Add does, duplicates ignored.
    TStringList sorted{"m"};
    sorted.SetSorted(true);
    TStringList more{"z", "a", "m"};
    sorted.AddStrings(std::move(more));
    EXPECT_EQ(Items(sorted), (std::vector<std::string>{"a", "m", "z"}));
    EXPECT_EQ(more.Count(), 0);  // NOLINT(bugprone-use-after-move)
    // Appending a list to itself doubles it.
    TStringList self{"x", "y"};
    self.AddStrings(std::move(self));
    EXPECT_EQ(Items(self), (std::vector<std::string>{"x", "y", "x", "y"}));
}

TEST(StringListNameValue, NamesValuesAndEditing) {
    TStringList list;
    list.SetText("Host=mail.example.com\nPort=587\nnoseparator\n=empty name\nPath=a=b");
    EXPECT_EQ(list.Values("host"), "mail.example.com");  // names ignore case by default
    EXPECT_EQ(list.Values("PORT"), "587");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Values("Path"), "a=b");             // first separator splits
    EXPECT_EQ(list.Names(2), "");                      // no separator: no name
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.Names(3), "");
    EXPECT_EQ(list.ValueFromIndex(3), "empty name");
    EXPECT_EQ(list.IndexOfName("noseparator"), -1);
    EXPECT_EQ(list.IndexOfName("path"), 4);

    list.SetValues("Port", "465");
    EXPECT_EQ(list.Strings(1), "Port=465");
    list.SetValues("User", "joe");
    EXPECT_EQ(list.Strings(list.Count() - 1), "User=joe");
    list.SetValues("Host", "");  // an empty value removes the line
    EXPECT_EQ(list.IndexOfName("Host"), -1);
    EXPECT_EQ(list.Count(), 5);

    list.SetNameValueSeparator(':');
    list.Add("Content-Type: text/xml");
    EXPECT_EQ(list.Values("content-type"), " text/xml");

    list.SetCaseSensitive(true);
    EXPECT_EQ(list.Values("content-type"), "");
    EXPECT_EQ(list.Values("Content-Type"), " text/xml");
}

TEST(StringListDelimited, QuotesOnlyWhatNeedsIt) {
    TStringList list{"a", "b c", "d\"e", "", "f,g"};
    EXPECT_EQ(list.DelimitedText(), "a,\"b c\",\"d\"\"e\",,\"f,g\"");
    list.SetStrictDelimiter(true);
    EXPECT_EQ(list.DelimitedText(), "a,b c,\"d\"\"e\",,\"f,g\"");
    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    EXPECT_EQ(list.DelimitedText(), "a;b c;d\"e;;f,g");
    EXPECT_EQ(list.CommaText(), "a,\"b c\",\"d\"\"e\",,\"f,g\"");  // fixed settings

    EXPECT_EQ(TStringList{""}.DelimitedText(), "\"\"");  // one empty item
    EXPECT_EQ(TStringList().DelimitedText(), "");
}

TEST(StringListDelimited, ParsesLikeTheClassLibrary) {
    struct Case {
        std::string text;
        bool strict;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"a, b ,\"c,d\",", false, {"a", "b", "c,d", ""}},
        {"a b,c", false, {"a", "b", "c"}},          // blanks separate without strict
        {"a b,c", true, {"a b", "c"}},
        {" a , b", true, {" a ", " b"}},
        {"\"x\"\"y\",z", false, {"x\"y", "z"}},
        {"\"ab\"cd,e", false, {"ab", "cd", "e"}},   // text after a closing quote is a new item
        {"\"open", false, {"open"}},                // a missing closing quote takes the rest
        {",", false, {"", ""}},
        {"", false, {}},
        {"  ", false, {}},
        // A NUL outside quotes separates like a blank (it once stalled the
        // scanner); inside quotes and with a strict delimiter it is kept.
        {std::string("a\0b", 3), false, {"a", "b"}},
        {std::string("\0", 1), false, {}},
        {std::string("a,\0", 3), false, {"a"}},  // as "a, " reads
        {std::string("\"x\0y\",z", 7), false, {std::string("x\0y", 3), "z"}},
        {std::string("a\0b,c", 5), true, {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetStrictDelimiter(c.strict);
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Items(list), c.items) << "text: " << c.text << " strict: " << c.strict;
    }

    TStringList list;
    list.SetStrictDelimiter(true);
    list.SetDelimiter(';');
    list.SetCommaText("p q,r");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"p", "q", "r"}));
    EXPECT_EQ(list.Delimiter(), ';');  // CommaText leaves the list's own settings
    EXPECT_TRUE(list.StrictDelimiter());
}

// An unsorted list finds the first entry equal to the text: without regard
// to ASCII case by default, byte for byte when case-sensitive; a prefix or a
// longer text is no match.
TEST(StringListUnsorted, IndexOfFindsTheFirstEqualEntry) {
    TStringList list;
    for (const char* s : {"Times New Roman", "Arial", "ARIAL", "Ari", "Arial Black", ""}) list.Add(s);
    const struct {
        const char* text;
        int insensitive;
        int sensitive;
    } cases[] = {
        {"Arial", 1, 1}, {"arial", 1, -1}, {"ARIAL", 1, 2}, {"Ari", 3, 3}, {"Aria", -1, -1},
        {"arial black", 4, -1}, {"times new roman", 0, -1}, {"", 5, 5}, {"Arial ", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        list.SetCaseSensitive(false);
        EXPECT_EQ(list.IndexOf(c.text), c.insensitive);
        list.SetCaseSensitive(true);
        EXPECT_EQ(list.IndexOf(c.text), c.sensitive);
    }
}

TEST(StringListSorted, InsertsInOrderUnderTheDuplicatesPolicy) {
    TStringList list;
    list.SetSorted(true);
    for (const char* s : {"pear", "Apple", "banana", "apple"}) list.Add(s);
    // Case-insensitive by default, so "apple" is a duplicate of "Apple" and ignored.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "banana", "pear"}));
    EXPECT_EQ(list.Add("APPLE"), 0);
    int index = -1;
    EXPECT_TRUE(list.Find("BANANA", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("cherry", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list.IndexOf("PEAR"), 2);
    EXPECT_EQ(list.IndexOf("plum"), -1);

    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);

    list.SetDuplicates(dupError);
    try {
        list.Add("pear");
        FAIL() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    list.SetDuplicates(dupAccept);
    list.Add("pear");
    list.Add("cherry");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"Apple", "banana", "cherry", "pear", "pear"}));

    // Switching to case-sensitive order re-sorts: upper case sorts first.
    TStringList cs;
    cs.SetText("b\nB\na\nA");
    cs.SetCaseSensitive(true);
    cs.SetSorted(true);
    EXPECT_EQ(Items(cs), (std::vector<std::string>{"A", "B", "a", "b"}));
    cs.SetCaseSensitive(false);
    EXPECT_EQ(CompareText(cs[0], cs[1]), 0);  // A/a together, then B/b
    EXPECT_EQ(CompareText(cs[2], cs[3]), 0);
    EXPECT_LT(CompareText(cs[1], cs[2]), 0);
}

TEST(StringListSorted, CustomSortAndIndexOfOnUnsortedList) {
    TStringList list{"ccc", "a", "bb"};
    list.CustomSort([](const TStringList& l, int i, int j) {
        return static_cast<int>(l[i].size()) - static_cast<int>(l[j].size());
    });
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_FALSE(list.Sorted());
    EXPECT_EQ(list.IndexOf("BB"), 1);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("BB"), -1);
}

TEST(StringListFiles, LoadDetectsEncodingAndSaveWritesUtf8) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "caf\xC3\xA9\r\nx", {"caf\xC3\xA9", "x"}},             // UTF-8 with BOM
        {"caf\xC3\xA9\nx", {"caf\xC3\xA9", "x"}},                               // valid UTF-8
        {"caf\xE9\r\na\x80", {"caf\xC3\xA9", "a\xE2\x82\xAC"}},                 // code page 1252
        {std::string("\xFF\xFE" "c\0\xE9\0\n\0=\xD8\0\xDE", 12), {"c\xC3\xA9", "\xF0\x9F\x98\x80"}},  // UTF-16 LE, surrogates
        {std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), {"a", "b"}},                // UTF-16 BE
        // A log carried over from the old program: a code page 1252 line among
        // UTF-8 lines is read as 1252 without encoding the UTF-8 lines twice.
        {"a\xC3\xA7\xC3\xA3o\r\nS\xE3o Paulo\r\n\xE2\x82\xAC 5\n", {"a\xC3\xA7\xC3\xA3o", "S\xC3\xA3o Paulo", "\xE2\x82\xAC 5"}},
        {"S\xE3o\rdepois\r\r\xC3\xA9", {"S\xC3\xA3o", "depois", "", "\xC3\xA9"}},  // lone CR line ends
    };
    const std::string path = (dir / "list.txt").string();
    for (const auto& c : cases) {
        test::WriteFile(path, c.bytes);
        TStringList list;
        list.LoadFromFile(path);
        EXPECT_EQ(Items(list), c.lines) << testing::PrintToString(c.bytes);
    }

    TStringList list{"ação", "", "fim"};
    list.SaveToFile(path);
    EXPECT_EQ(test::ReadFile(path), "ação\r\n\r\nfim\r\n");

    TMemoryStream stream;
    list.SaveToStream(stream);
    stream.SetPosition(0);
    TStringList back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back, list);

    EXPECT_THROW(list.LoadFromFile((dir / "missing.txt").string()), EFOpenError);
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

TEST(StringListAddStrings, AppendsOtherListsAndItself) {
    TStringList list;
    list.Add("a");
    TStringList other;
    other.Add("b");
    other.Add("c");
    list.AddStrings(other);
    list.AddStrings(list);
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\na\r\nb\r\nc\r\n");
    EXPECT_EQ(other.Count(), 2);
}

}  // namespace
}  // namespace vrel
