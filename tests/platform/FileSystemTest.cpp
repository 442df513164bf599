/*
 * Checks path handling as pure text, then file operations and mask searches against real files.
 * The path cases need no files, apart from those that use the current folder or the running
 * program. The tests that touch the disk create their own temporary folder and fill it first, so
 * they do not depend on each other. Within one test the order matters, since later checks use the
 * files that earlier steps created, renamed or deleted.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "TestSupport.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace vrel {
namespace {

TEST(FileSystemPaths, SplittingAndJoining) {
    struct Case {
        std::string path, filePath, fileDir, fileName, fileExt;
    };
    // The file path keeps its closing slash and the folder drops it, except for the root, where
    // both are "/". The extension runs from the last dot of the name, so app.tar.gz gives .gz and
    // .bashrc is all extension.
    const Case cases[] = {
        {"/var/log/app.log", "/var/log/", "/var/log", "app.log", ".log"},
        {"/var/log/", "/var/log/", "/var/log", "", ""},
        {"app.tar.gz", "", "", "app.tar.gz", ".gz"},
        {"/dir.d/noext", "/dir.d/", "/dir.d", "noext", ""},  // a dot in a folder is no extension
        {"/root", "/", "/", "root", ""},
        {".bashrc", "", "", ".bashrc", ".bashrc"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(ExtractFileDir(c.path), c.fileDir);
        EXPECT_EQ(ExtractFileName(c.path), c.fileName);
        EXPECT_EQ(ExtractFileExt(c.path), c.fileExt);
    }
    EXPECT_EQ(ChangeFileExt("/a/b.exe", ".ini"), "/a/b.ini");
    EXPECT_EQ(ChangeFileExt("/a.d/b", ".ini"), "/a.d/b.ini");
    // An empty extension removes just the last one.
    EXPECT_EQ(ChangeFileExt("b.tar.gz", ""), "b.tar");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    // The root keeps its slash, because stripping it would leave an empty path.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
    EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
    // Going up from the root stays at the root.
    EXPECT_EQ(ExpandFileName("/.."), "/");
    EXPECT_EQ(ExpandFileName("x/y"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x/y");
}

TEST(FileSystemPaths, ApplicationPathIsTheTestProgramsFolder) {
    const std::string exe = ApplicationExeName();
    // The expected name is that of the built test program, so renaming the program means changing
    // this line.
    EXPECT_EQ(ExtractFileName(exe), "platform_tests");
    EXPECT_TRUE(FileExists(exe));
    EXPECT_EQ(ApplicationPath(), ExtractFilePath(exe));
    EXPECT_EQ(ApplicationPath().back(), '/');
}

TEST(FileSystemFiles, CreateQueryRenameDelete) {
    test::TempDir dir;
    const std::string nested = (dir / "a" / "b" / "c").string();
    EXPECT_TRUE(ForceDirectories(nested + "/"));
    EXPECT_TRUE(DirectoryExists(nested));
    EXPECT_FALSE(FileExists(nested));
    EXPECT_TRUE(ForceDirectories(nested));  // already there
    // An empty path raises, whereas a path blocked by a file, checked further down, just returns
    // false.
    EXPECT_THROW(ForceDirectories(""), EInOutError);

    const std::string file = nested + "/f.txt";
    test::WriteFile(file, "12345");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_EQ(FileSize(file), 5);
    EXPECT_FALSE(ForceDirectories(file + "/sub"));  // a file is in the way

    const std::string other = nested + "/g.txt";
    test::WriteFile(other, "x");
    // The POSIX rename call would silently replace g.txt, so the refusal has to come from
    // RenameFile itself. Reading the target afterwards proves that its content survived.
    EXPECT_FALSE(RenameFile(file, other));  // never replaces
    EXPECT_EQ(test::ReadFile(other), "x");
    EXPECT_TRUE(RenameFile(file, nested + "/h.txt"));
    EXPECT_FALSE(FileExists(file));

    EXPECT_FALSE(DeleteFile(nested));  // not a file
    EXPECT_TRUE(DeleteFile(other));
    EXPECT_FALSE(DeleteFile(other));
    // A missing file reports -1, which keeps it distinct from an empty file of size 0.
    EXPECT_EQ(FileSize(other), -1);
}

TEST(FileSystemFiles, FileAgeIsTheLocalModificationTime) {
    test::TempDir dir;
    const std::string file = (dir / "f.txt").string();
    test::WriteFile(file, "x");
    const std::time_t stamp = 1700000000;  // 2023-11-14 22:13:20 UTC
    // The first entry is the access time and the second the modification time. Only the second has
    // the extra half second, so using the wrong one would be off by about 5.8e-6 days, far outside
    // the tolerance of 1e-8, which is just under a millisecond.
    struct timespec times[2] = {{stamp, 0}, {stamp, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::tm local{};
    ::localtime_r(&stamp, &local);
    // The C structure counts years from 1900 and months from 0, hence the two corrections.
    const TDateTime expected = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                              local.tm_min, local.tm_sec, 500);
    EXPECT_NEAR(FileAge(file), expected, 1e-8);
    TDateTime age = 0;
    EXPECT_FALSE(FileAge((dir / "none").string(), age));
    EXPECT_EQ(FileAge((dir / "none").string()), -1);
}

TEST(FileSystemSearch, MasksAndFindFiles) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // Matching ignores case, for accented letters too. The mask *.* accepts a name without a dot,
    // ? needs exactly one character, and an empty mask matches nothing.
    const Case cases[] = {
        {"nota.xml", "*.xml", true},     {"NOTA.XML", "*.xml", true},  {"nota.xml.bak", "*.xml", false},
        {"nota", "*.*", true},           {"a1.txt", "a?.txt", true},   {"a.txt", "a?.txt", false},
        {"ação.txt", "AÇÃO.*", true},    {"abc", "a*c*", true},        {"ab", "a*c", false},
        {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;

    test::TempDir dir;
    test::WriteFile(dir / "1.xml", "a");
    test::WriteFile(dir / "2.XML", "bb");
    test::WriteFile(dir / "3.txt", "c");
    std::filesystem::create_directory(dir / "sub.xml");
    auto entries = FindFiles((dir / "*.xml").string());
    // The file system gives no fixed listing order, so the entries are sorted before they are
    // checked by index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    // Folders are matched as well as files, so sub.xml counts beside the two files, whatever the
    // case of their extension.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "1.xml");
    EXPECT_EQ(entries[1].Name, "2.XML");
    EXPECT_EQ(entries[1].Size, 2);
    EXPECT_FALSE(entries[1].IsDirectory);
    EXPECT_EQ(entries[2].Name, "sub.xml");
    EXPECT_TRUE(entries[2].IsDirectory);
    EXPECT_GT(entries[0].Modified, EncodeDate(2000, 1, 1));
    EXPECT_EQ(FindFiles((dir / "*").string()).size(), 4u);  // "." and ".." never listed
    // A folder that does not exist gives an empty list and not an exception.
    EXPECT_TRUE(FindFiles((dir / "missing" / "*").string()).empty());
}

}  // namespace
}  // namespace vrel
