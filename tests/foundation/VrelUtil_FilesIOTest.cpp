/*
 * Checks file helpers that write and log text, build paths, list files, compare versions, load INI
 * settings and scramble bytes. Tests that touch the disk work in their own temporary folder and
 * compare the exact bytes left there, line breaks and control characters included. Failures differ
 * by function: the writers throw, while the log helper drops the line. The INI checks share one
 * object across successive loads, so their order matters.
 */
#include "foundation/VrelUtil_FilesIO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/StringList.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

TEST(FilesIOWrite, AppendTruncateAndEmptyBytes) {
    test::TempDir dir;
    const std::string path = (dir / "out.txt").string();

    // The three flags mean append, end with a line break, and create missing folders.
    WriteFileBytes(path, "one", true, true, false);  // append to a new file creates it
    WriteFileBytes(path, "two", true, true, false);
    EXPECT_EQ(test::ReadFile(path), "one\r\ntwo\r\n");
    WriteFileBytes(path, "", true, true, false);     // appending nothing: no line break either
    EXPECT_EQ(test::ReadFile(path), "one\r\ntwo\r\n");
    WriteFileBytes(path, "new", false, false, false);
    EXPECT_EQ(test::ReadFile(path), "new");

    // Replacing the content with nothing leaves an empty file, not the old content.
    WriteFileText(path, "", false);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(test::ReadFile(path), "");

    // Returns without throwing even though folder creation is asked for.
    WriteFileBytes("", "ignored", true, true, true);  // empty path: nothing

    const std::string fresh = (dir / "fresh.txt").string();
    // When replacing, empty text still gets its line break; when appending, as above, it writes
    // nothing.
    WriteFileBytes(fresh, "", false, true, false);
    EXPECT_EQ(test::ReadFile(fresh), "\r\n");
    // The explicit length keeps the leading NUL, which would otherwise end the string. The bytes
    // must come back unchanged, with no conversion of encoding or line ends.
    const std::string binary("\0\xFF\r\n", 4);
    WriteFileText(fresh, binary, false);
    EXPECT_EQ(test::ReadFile(fresh), binary);
}

TEST(FilesIOWrite, MissingFolderRaisesUnlessCreated) {
    test::TempDir dir;
    const std::string path = (dir / "a" / "b" / "log.txt").string();
    try {
        WriteFileBytes(path, "x", true, true, false);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + path + "\". No such file or directory");
    }
    // Both missing levels, a and b, are created.
    WriteFileBytes(path, "x", true, true, true);
    EXPECT_EQ(test::ReadFile(path), "x\r\n");
}

TEST(FilesIOWrite, AnotherWriterIsRefusedWhileTheFileIsOpen) {
    test::TempDir dir;
    const std::string path = (dir / "log.txt").string();
    WriteFileBytes(path, "first", true, true, false);
    {
        // While this handle denies writing, appending fails as an open error and replacing as a
        // create error.
        TFileStream holder(path, fmOpenReadWrite | fmShareDenyWrite);
        EXPECT_THROW(WriteFileBytes(path, "second", true, true, false), EFOpenError);
        EXPECT_THROW(WriteFileText(path, "third", false), EFCreateError);
        AppendLogLine(path, "lost", false);  // swallowed
    }
    // The content also shows that the refused replacement did not truncate the file before
    // failing.
    EXPECT_EQ(test::ReadFile(path), "first\r\n");
}

TEST(FilesIOWrite, AppendLogLineDescribesControlCharacters) {
    test::TempDir dir;
    const std::string path = (dir / "log.txt").string();
    AppendLogLine("", "x", true);
    // The flag turns control characters and bytes such as 0xC8 (200) into bracketed names or
    // numbers. The line break added afterwards is written as real bytes.
    AppendLogLine(path, std::string("\0A\r\n\xC8", 5), true);
    AppendLogLine(path, "Nota fiscal nº 1", false);  // UTF-8 passes through
    AppendLogLine((dir / "no" / "log.txt").string(), "x", false);  // no folder: lost silently
    EXPECT_EQ(test::ReadFile(path), "[NUL]A[CR][LF][200]\r\nNota fiscal nº 1\r\n");
    EXPECT_FALSE(DirectoryExists((dir / "no").string()));

    std::string all;
    // Covers all 32 control codes: those without a name appear as decimal numbers. Below, ~ (126)
    // stays as it is while 127 is described.
    for (int b = 0; b < 32; ++b) all += static_cast<char>(b);
    all += "~\x7F";
    EXPECT_EQ(DescribeControlChars(all),
              "[NUL][SOH][STX][ETX][4][ENQ][ACK][7][BS][TAB][LF][11][FF][CR][14][15][16][WAK][18][19][20][NAK]"
              "[22][23][24][25][26][ESC][FS][GS][30][31]~[127]");
}

TEST(FilesIOPaths, TrailingDelimiterAndComposedNames) {
    EXPECT_EQ(WithTrailingBackslash("/dir"), "/dir/");
    EXPECT_EQ(WithTrailingBackslash(" /dir/ "), "/dir/");
    // Blank text must stay empty, because a lone delimiter would name the root folder.
    EXPECT_EQ(WithTrailingBackslash("   "), "");
    EXPECT_EQ(ApplicationFolder(), ExtractFilePath(ApplicationExeName()));

    std::string folder, base, ext;
    // The folder keeps its delimiter and the extension its dot, so joining the three parts gives
    // the original name back.
    SplitFileName("/out/123-nfe.pdf", folder, base, ext);
    EXPECT_EQ(folder, "/out/");
    EXPECT_EQ(base, "123-nfe");
    EXPECT_EQ(ext, ".pdf");
    SplitFileName("name", folder, base, ext);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(base, "name");
    EXPECT_EQ(ext, "");

    // The third argument is an optional name: blank falls back to the base name, one with a folder
    // is used whole, and a bare one is trimmed and gets the folder and extension.
    EXPECT_EQ(ComposeFileName("/pdf", "123-nfe", "  ", ".pdf"), "/pdf/123-nfe.pdf");
    EXPECT_EQ(ComposeFileName("/pdf", "123-nfe", "/out/x.txt", ".pdf"), "/out/x.txt");
    EXPECT_EQ(ComposeFileName("/pdf/", "123-nfe", " copy ", ".pdf"), "/pdf/copy.pdf");
    EXPECT_EQ(ComposeFileName("", "123-nfe", "", ".pdf"), "123-nfe.pdf");
}

TEST(FilesIOSearch, ListingOrders) {
    test::TempDir dir;
    // Names in one order, modification times in another.
    const std::pair<const char*, std::time_t> files[] = {
        {"b.xml", 1600000000}, {"C.xml", 1500000000}, {"a.xml", 1700000000}, {"d.txt", 1800000000}};
    for (const auto& [name, stamp] : files) {
        const std::string path = (dir / name).string();
        test::WriteFile(path, "x");
        // Access and modification times are set explicitly, since files written in quick
        // succession could tie. C.xml becomes the oldest match and a.xml the newest.
        struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string mask = (dir / "*.xml").string();
    TStringList list;
    // Must vanish at the first listing, which replaces the content of the list instead of adding
    // to it.
    list.Add("stale");

    // The flag asks for full paths; the next number picks the order, 1 by time and 2 by name, and
    // the last the direction, 1 ascending and 2 descending. Names compare without regard to case:
    // byte order would put C.xml first.
    ListMatchingFiles(mask, list, false, 2, 1);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a.xml", "b.xml", "C.xml"}));
    ListMatchingFiles(mask, list, false, 2, 2);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"C.xml", "b.xml", "a.xml"}));
    ListMatchingFiles(mask, list, true, 1, 2);  // newest first
    const std::string prefix = dir.path().string() + "/";
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{prefix + "a.xml", prefix + "b.xml", prefix + "C.xml"}));
    ListMatchingFiles(mask, list, false, 1, 1);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"C.xml", "b.xml", "a.xml"}));
    // Order 0 promises no sequence here, so only the count is checked.
    ListMatchingFiles(mask, list, false, 0, 1);
    EXPECT_EQ(list.Count(), 3);

    EXPECT_TRUE(AnyFileMatches((dir / "*.txt").string()));
    EXPECT_FALSE(AnyFileMatches((dir / "*.pdf").string()));
    // A missing folder yields an empty list, not an exception.
    ListMatchingFiles((dir / "missing" / "*").string(), list, true, 1, 2);
    EXPECT_EQ(list.Count(), 0);
}

TEST(FilesIOVersions, NormalizeAndCompare) {
    // Numeric parts are trimmed, padded with zeros to nine digits and cut after the ninth, so that
    // comparing them as text agrees with comparing numbers. Parts holding other characters stay as
    // they are.
    EXPECT_EQ(NormalizeVersionPart(""), "000000000");
    EXPECT_EQ(NormalizeVersionPart(" 10 "), "000000010");
    EXPECT_EQ(NormalizeVersionPart("12345678901"), "123456789");
    EXPECT_EQ(NormalizeVersionPart("0a"), "0a");

    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Missing parts count as zero, so 1.0 equals 1.0.0, and 2 sorts below 10 because parts compare
    // as numbers.
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1}, {"1.0", "1.0.0", 0},  {"1.0a", "1.0b", -1}, {" 2.1 ", "2.1", 0},
        {"2", "10", -1},        {"3.0.0.1", "3", 1},  {"1.2.3", "1.2.10", -1},
    };
    for (const auto& c : cases) {
        const double r = CompareVersionText(c.a, c.b, '.');
        // Only the sign is compared, as the size of the result depends on which parts differ.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b << " = " << r;
    }
    // The first differing part outweighs all later ones.
    EXPECT_GT(CompareVersionText("1.1.0.0", "1.0.9.9", '.'), 0);
    // The second part is higher and weighs 10, the third is lower and weighs 1, which gives 9.
    EXPECT_EQ(CompareVersionText("1.10.0", "1.9.9", '.'), 10 - 1);
}

TEST(FilesIOVersions, FileVersionOfTheRunningProgramOnly) {
    EXPECT_EQ(FileVersionString(ApplicationExeName()), std::string(VREL_VERSION) + ".0");
    test::TempDir dir;
    test::WriteFile(dir / "plain.bin", "x");
    EXPECT_EQ(FileVersionString((dir / "plain.bin").string()), "");
    EXPECT_EQ(FileVersionString((dir / "none").string()), "");
    EXPECT_EQ(LastErrorHex(0x1F), "0000001F");
    // Negative codes print as their unsigned 32-bit pattern.
    EXPECT_EQ(LastErrorHex(-1), "FFFFFFFF");
    // Set right before the call without arguments, which reads errno; a call in between could
    // change it.
    errno = ENOENT;
    EXPECT_EQ(LastErrorHex(), "00000002");
}

TEST(FilesIOIni, FromTextOrFile) {
    TMemIniFile ini("");
    // INI text with escapes: \x41 is "A" everywhere, bad escapes stay.
    LoadIniFromFileOrText("[Sec]\nkey=\\x41\\x41\nbad=\\x4\nother=\\xZZ\nacc=\\xE7\\xE3o\n", ini);
    EXPECT_EQ(ini.ReadString("Sec", "key", ""), "AA");
    EXPECT_EQ(ini.ReadString("Sec", "bad", ""), "\\x4");
    EXPECT_EQ(ini.ReadString("Sec", "other", ""), "\\xZZ");
    EXPECT_EQ(ini.ReadString("Sec", "acc", ""), "ção");  // escaped bytes read as code page 1252
    // An escape beside UTF-8 text leaves the text UTF-8: neither is lost.
    TMemIniFile outro("");
    LoadIniFromFileOrText("[Sec]\nname=São Paulo \\xE7\\x80 東京\n", outro);
    EXPECT_EQ(outro.ReadString("Sec", "name", ""), "São Paulo ç€ 東京");
    // A text in code page 1252 is read as such.
    LoadIniFromFileOrText("[Sec]\nname=S\xE3o\n", outro);
    EXPECT_EQ(outro.ReadString("Sec", "name", ""), "São");

    try {
        // 300 characters are too many for a file name and hold no INI syntax, so the text itself
        // is rejected. The short path below passes as a file name and fails as a missing file
        // instead.
        LoadIniFromFileOrText(std::string(300, 'a'), ini);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "String INI informada não é válida.");
    }
    try {
        LoadIniFromFileOrText("/nonexistent/settings.ini", ini);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Arquivo: /nonexistent/settings.ini não encontrado.");
    }
    EXPECT_EQ(ini.ReadString("Sec", "key", ""), "AA");  // failures leave the content

    test::TempDir dir;
    const std::string path = (dir / "conf.ini").string();
    // The byte-order mark must be dropped, or the first section header would not be recognised.
    test::WriteFile(path, "\xEF\xBB\xBF[File]\r\nname=Jo\xC3\xA3o\r\n");
    LoadIniFromFileOrText(path, ini);
    EXPECT_EQ(ini.ReadString("File", "name", ""), "João");
    // Loading replaces the whole content: the key from the earlier text is gone and the default
    // comes back.
    EXPECT_EQ(ini.ReadString("Sec", "key", "replaced"), "replaced");

    EXPECT_TRUE(LooksLikeIniText("[a]b=c"));
    EXPECT_FALSE(LooksLikeIniText("[a]"));
    EXPECT_TRUE(LooksLikeXml("<a/>"));
    EXPECT_FALSE(LooksLikeFileName(""));
    EXPECT_FALSE(LooksLikeFileName("<x>"));
    // 254 characters is the longest accepted name.
    EXPECT_TRUE(LooksLikeFileName(std::string(254, 'a')));
    EXPECT_FALSE(LooksLikeFileName(std::string(255, 'a')));
}

TEST(FilesIOScramble, XorKeepsBytesEqualToTheirKey) {
    EXPECT_EQ(XorScramble("data", ""), "data");
    EXPECT_EQ(XorScramble("", "key"), "");
    // The literal is split because C is a hex digit and would be read as part of the escape.
    const std::string data("AB\x01" "C", 4);
    const std::string key("A\x03", 2);
    // The two key bytes repeat: A meets A and stays, B ^ 0x03 is A, 0x01 ^ 0x41 is 0x40 and C ^
    // 0x03 is 0x40.
    const std::string scrambled = XorScramble(data, key);
    EXPECT_EQ(scrambled, "AA\x40\x40");  // the first 'A' equals its key byte: unchanged
    EXPECT_EQ(XorScramble(scrambled, key), data);
    // XOR gives zero only for equal bytes, so leaving those unchanged keeps NUL out of this
    // result.
    EXPECT_EQ(scrambled.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace vrel
