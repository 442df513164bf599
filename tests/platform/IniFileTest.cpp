#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

namespace vrel {
namespace {

// A settings file as the Windows program left it: comments, blank lines,
// odd spacing, quoted values, a repeated section and a code page 1252 line.
const std::string kSettings =
    "; configuration\r\n"
    "[Email]\r\n"
    "  Host  =  smtp.example.com  \r\n"
    "Port=587\r\n"
    "From=\"  Vendas <vendas@example.com>  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    ";Port=25\r\n"
    "Subject=Nota fiscal n\xBA 1\r\n"
    "Empty=\r\n"
    "Port=999\r\n"
    "\r\n"
    "[ Banco ]\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$10\r\n"
    "Bad=12a\r\n"
    "Flag=1\r\n"
    "Off=0\r\n"
    "\r\n"
    "[email]\r\n"
    "Host=ignored.example.com\r\n"
    "Extra=only here\r\n";

std::vector<std::string> Items(const TStringList& list) { return list.ToVector(); }

TEST(IniFileRead, ProfileStringRules) {
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    test::WriteFile(path, kSettings);
    TIniFile file(path);
    TMemIniFile memory(path);
    for (const TCustomIniFile* ini : {static_cast<const TCustomIniFile*>(&file), static_cast<const TCustomIniFile*>(&memory)}) {
        SCOPED_TRACE(ini == &file ? "TIniFile" : "TMemIniFile");
        EXPECT_EQ(ini->ReadString("EMAIL", "host", "-"), "smtp.example.com");  // case, trimming
        EXPECT_EQ(ini->ReadString("Email", "From", "-"), "  Vendas <vendas@example.com>  ");
        EXPECT_EQ(ini->ReadString("Email", "Single", "-"), "x");
        EXPECT_EQ(ini->ReadString("Email", "Mismatched", "-"), "\"x'");
        EXPECT_EQ(ini->ReadString("Email", "Port", "-"), "587");  // first of repeated keys; comment skipped
        EXPECT_EQ(ini->ReadString("Email", "Subject", "-"), "Nota fiscal n\xC2\xBA 1");  // 1252 line read
        EXPECT_EQ(ini->ReadString("Email", "Empty", "-"), "");
        EXPECT_EQ(ini->ReadString("Email", "Extra", "-"), "-");  // the repeated section is not read
        EXPECT_EQ(ini->ReadString("Email", "Missing", "dflt"), "dflt");
        EXPECT_EQ(ini->ReadString("Nowhere", "Host", "dflt"), "dflt");
        EXPECT_EQ(ini->ReadString("banco", "Hex", "-"), "0x1F");  // blanks inside brackets trimmed

        EXPECT_EQ(ini->ReadInteger("Email", "Port", 0), 587);
        EXPECT_EQ(ini->ReadInteger("Banco", "Hex", 0), 31);
        EXPECT_EQ(ini->ReadInteger("Banco", "Dollar", 0), 16);
        EXPECT_EQ(ini->ReadInteger("Banco", "Bad", -7), -7);
        EXPECT_EQ(ini->ReadInteger("Email", "Empty", 5), 5);
        EXPECT_TRUE(ini->ReadBool("Banco", "Flag", false));
        EXPECT_FALSE(ini->ReadBool("Banco", "Off", true));
        EXPECT_TRUE(ini->ReadBool("Banco", "Bad", true));
        EXPECT_FALSE(ini->ReadBool("Banco", "Missing", false));

        TStringList list;
        ini->ReadSections(list);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"Email", "Banco"}));
        ini->ReadSection("email", list);
        EXPECT_EQ(Items(list),
                  (std::vector<std::string>{"Host", "Port", "From", "Single", "Mismatched", "Subject", "Empty"}));
        ini->ReadSectionValues("Banco", list);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"Hex=0x1F", "Dollar=$10", "Bad=12a", "Flag=1", "Off=0"}));
        EXPECT_TRUE(ini->SectionExists("BANCO"));
        EXPECT_FALSE(ini->SectionExists("Other"));
        EXPECT_TRUE(ini->ValueExists("Email", "empty"));
        EXPECT_FALSE(ini->ValueExists("Email", "Extra"));
    }
}

TEST(IniFileRead, MissingFileReadsAsDefaults) {
    test::TempDir dir;
    TIniFile file((dir / "none.ini").string());
    TMemIniFile memory((dir / "none.ini").string());
    EXPECT_EQ(file.ReadString("a", "b", "d"), "d");
    EXPECT_EQ(memory.ReadInteger("a", "b", 3), 3);
    EXPECT_FALSE(file.SectionExists("a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

TEST(IniFileWrite, TIniFileWritesEveryChangeAtOnce) {
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    test::WriteFile(path,
                    "; keep me\n"
                    "[Email]\n"
                    "Host=old\n"
                    "Port=25\n"
                    "\n"
                    "[Db]\n"
                    "Name=x\n");
    TIniFile ini(path);
    ini.WriteString("email", "HOST", "new.example.com");  // replaces the line in place
    ini.WriteInteger("Email", "Timeout", 30);              // new key: end of its section, before the blank line
    ini.WriteBool("Log", "Enabled", true);                 // new section at the end
    EXPECT_EQ(test::ReadFile(path),
              "; keep me\r\n"
              "[Email]\r\n"
              "HOST=new.example.com\r\n"
              "Port=25\r\n"
              "Timeout=30\r\n"
              "\r\n"
              "[Db]\r\n"
              "Name=x\r\n"
              "[Log]\r\n"
              "Enabled=1\r\n");
    // Every write reaches the file at once: a second object sees it.
    EXPECT_EQ(TIniFile(path).ReadString("Email", "Host", ""), "new.example.com");

    ini.DeleteKey("Email", "port");
    ini.EraseSection("DB");
    EXPECT_EQ(test::ReadFile(path),
              "; keep me\r\n"
              "[Email]\r\n"
              "HOST=new.example.com\r\n"
              "Timeout=30\r\n"
              "\r\n"
              "[Log]\r\n"
              "Enabled=1\r\n");

    // Writing to a missing file creates it.
    TIniFile fresh((dir / "fresh.ini").string());
    fresh.WriteString("S", "K", "v");
    EXPECT_EQ(test::ReadFile(dir / "fresh.ini"), "[S]\r\nK=v\r\n");
}

TEST(IniFileWrite, TMemIniFileWritesOnlyOnUpdateFile) {
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    test::WriteFile(path, "[A]\nx=1\n");
    TMemIniFile ini(path);
    ini.WriteString("A", "y", "2");
    ini.WriteFloat("B", "f", 2.5);
    EXPECT_EQ(test::ReadFile(path), "[A]\nx=1\n");
    EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("B", "f", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "y", 0), 2.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("A", "missing", 7.5), 7.5);

    const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 45, 10, 0);
    ini.WriteDate("B", "d", when);
    ini.WriteDateTime("B", "dt", when);
    EXPECT_DOUBLE_EQ(ini.ReadDate("B", "d", 0), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(ini.ReadDateTime("B", "dt", 0), when, 1e-8);
    ini.WriteString("B", "bad", "tomorrow");
    EXPECT_DOUBLE_EQ(ini.ReadDate("B", "bad", -1), -1);  // not a date

    ini.UpdateFile();
    TMemIniFile reread(path);
    EXPECT_EQ(reread.ReadString("A", "y", ""), "2");
    EXPECT_DOUBLE_EQ(reread.ReadFloat("B", "f", 0), 2.5);

    TStringList lines;
    lines.SetText("[S]\nk = v\n");
    ini.SetStrings(lines);
    EXPECT_EQ(ini.ReadString("s", "K", ""), "v");
    EXPECT_EQ(ini.ReadString("A", "x", "gone"), "gone");
    ini.GetStrings(lines);
    EXPECT_EQ(Items(lines), (std::vector<std::string>{"[S]", "k = v"}));

    ini.Rename((dir / "other.ini").string(), false);
    ini.UpdateFile();
    EXPECT_EQ(test::ReadFile(dir / "other.ini"), "[S]\r\nk = v\r\n");
}

// A line break in a written name or value would start a line of its own on
// reading: a settings field could inject keys. Such writes are refused and
// change nothing, in the file and in memory.
TEST(IniFileWrite, LineBreaksAreRefused) {
    struct Case {
        std::string section, key, value, refused;
    };
    const Case cases[] = {
        {"S", "nl", "a\r\nb=c", "INI value holds a line break: [S] nl"},
        {"S", "nl", "a\nb=c", "INI value holds a line break: [S] nl"},
        {"S", "nl", "a\rb=c", "INI value holds a line break: [S] nl"},
        {"S", "nl", "tail\r\n", "INI value holds a line break: [S] nl"},
        {"S", "k\r\n[Other]\r\nx", "v", "INI key name holds a line break: [S] k"},
        {"S]\n[T", "k", "v", "INI section name holds a line break: [S]] k"},
    };
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    const std::string before = "[S]\r\nnl=old\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        test::WriteFile(path, before);
        TIniFile file(path);
        EXPECT_EQ(test::ErrorTextOf<EArgumentException>([&] { file.WriteString(c.section, c.key, c.value); }),
                  c.refused);
        EXPECT_EQ(test::ReadFile(path), before);

        TMemIniFile memory(path);
        EXPECT_EQ(test::ErrorTextOf<EArgumentException>([&] { memory.WriteString(c.section, c.key, c.value); }),
                  c.refused);
        memory.UpdateFile();
        TStringList sections;
        TStringList keys;
        TMemIniFile reread(path);
        reread.ReadSections(sections);
        reread.ReadSection("S", keys);
        EXPECT_EQ(Items(sections), (std::vector<std::string>{"S"}));
        EXPECT_EQ(Items(keys), (std::vector<std::string>{"nl"}));
        EXPECT_EQ(reread.ReadString("S", "nl", ""), "old");
    }
    // Other control characters and '=' in a value stay inside their line.
    TIniFile file(path);
    file.WriteString("S", "nl", "a\tb=c\x01" "d");
    EXPECT_EQ(file.ReadString("S", "nl", ""), "a\tb=c\x01" "d");
    EXPECT_FALSE(file.ValueExists("S", "b"));
}

// A write goes to a new file in the same folder that replaces the old one:
// a write cut short (here by a file-size limit, as a full disk would) leaves
// the old content and no stray file; permissions and links are kept.
TEST(IniFileWrite, ReplacesTheFileWhole) {
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    const std::string before = "[S]\r\nk=old\r\n" + std::string(200, ';') + "\r\n";
    test::WriteFile(path, before);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int code = 1;
        try {
            TIniFile(path).WriteString("S", "k", "new");
        } catch (const EFCreateError& e) {
            code = std::string(e.what()).find(path) != std::string::npos ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write did not raise the file error naming the file";
    EXPECT_EQ(test::ReadFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file stayed";

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string link = (dir / "link.ini").string();
    std::filesystem::create_symlink(path, link);
    TIniFile(link).WriteString("S", "k", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", ""), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Replacing the file must not get around its protection: a settings file the
// process may not write is refused as writing in place refused it. (Run as
// an unprivileged user in a child when the tests run as root.)
TEST(IniFileWrite, ReadOnlyFileIsRefused) {
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    test::WriteFile(path, "[S]\r\nk=old\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the folder itself stays writable
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(4);
        int code = 1;
        try {
            TIniFile(path).WriteString("S", "k", "new");
        } catch (const EFCreateError&) {
            code = 0;
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "skipped: cannot switch to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only settings file was written";
    EXPECT_EQ(test::ReadFile(path), "[S]\r\nk=old\r\n");
}

TEST(IniFileWrite, ByteOrderMarkIsKept) {
    struct Case {
        std::string file, written;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF[A]\r\nx=1\r\n", "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n"},
        {"[A]\r\nx=1\r\n", "[A]\r\nx=1\r\ny=2\r\n"},
        // UTF-16 is read and written back as UTF-8, still marked as Unicode.
        {std::string("\xFF\xFE[\0A\0]\0\r\0\n\0x\0=\0""1\0\r\0\n\0", 22), "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n"},
    };
    test::TempDir dir;
    const std::string path = (dir / "app.ini").string();
    for (const Case& c : cases) {
        test::WriteFile(path, c.file);
        TIniFile file(path);
        EXPECT_EQ(file.ReadString("A", "x", ""), "1");  // the mark is no part of the first line
        file.WriteString("A", "y", "2");
        EXPECT_EQ(test::ReadFile(path), c.written);

        test::WriteFile(path, c.file);
        TMemIniFile memory(path);
        memory.WriteString("A", "y", "2");
        memory.UpdateFile();
        EXPECT_EQ(test::ReadFile(path), c.written);
    }
}

TEST(IniFileRead, ReadAllGivesWhatReadStringGives) {
    const TIniDocument doc = TIniDocument::FromBytes(kSettings);
    const std::vector<TIniDocument::Section> all = doc.ReadAll();
    std::vector<std::string> nomes;
    for (const auto& secao : all) {
        nomes.push_back(secao.Name);
        for (const auto& [chave, valor] : secao.Values) {
            std::string lido;
            ASSERT_TRUE(doc.ReadValue(secao.Name, chave, lido)) << secao.Name << " " << chave;
            // A repeated key shows again; ReadValue reads the first one.
            if (chave != "Port" || valor == "587") {
                EXPECT_EQ(lido, valor) << secao.Name << " " << chave;
            }
        }
    }
    // The repeated section [email] is left out, as ReadValue never reaches its keys.
    EXPECT_EQ(nomes, (std::vector<std::string>{"Email", "Banco"}));
    EXPECT_EQ(all[0].Values[2], (std::pair<std::string, std::string>{"From", "  Vendas <vendas@example.com>  "}));
}

}  // namespace
}  // namespace vrel
