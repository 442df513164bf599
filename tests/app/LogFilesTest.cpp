// Log names, line forms and trimming, compared with coreutils' tail.
#include <gtest/gtest.h>

#include <regex>

#include "TestSupport.h"
#include "app/LogFiles.h"

namespace vrel {
namespace {

// Pins the log file rules from name to trimming. MakeLogFileNames derives each path from the
// executable's path, LogLine or TimeStamped builds a text, AppendLogText flattens it to one
// stamped line ended by CR LF, and the trim functions cut a file to its newest lines while
// reporting to a TMemo. The tests write real files in a temporary folder and compare bytes, so
// line ends count as much as the words. Where a loop reuses one file name, each round must first
// remove or overwrite what the last one left.
TEST(LogFiles, NamesFromTheExecutablePath) {
    struct Case {
        const char* exe;
        const char* general;
        const char* ini;
    } cases[] = {
        {"/opt/zorv/ZorvNFeEmail", "/opt/zorv/ZorvNFeEmailGeral.txt", "/opt/zorv/ZorvNFeEmail.ini"},
        {"/opt/zorv/X.exe", "/opt/zorv/XGeral.txt", "/opt/zorv/X.ini"},
        {"/opt/z.v1/prog", "/opt/z.v1/progGeral.txt", "/opt/z.v1/prog.ini"},
    };
    // Only an extension of the last path part is dropped: X.exe gives XGeral.txt, while the dot in
    // the folder z.v1 stays and prog simply gets the suffix.
    for (const Case& c : cases) {
        EXPECT_EQ(MakeLogFileNames(c.exe).arqLogGeral, c.general);
        EXPECT_EQ(SettingsFileName(c.exe), c.ini);
    }
    const TLogFileNames n = MakeLogFileNames("/a/ZorvNFeEmail");
    EXPECT_EQ(n.arqLogEmail, "/a/ZorvNFeEmailEmail.txt");
    EXPECT_EQ(n.arqLogFsda, "/a/ZorvNFeEmailFsda.txt");
    EXPECT_EQ(n.arqLogCartaCorrecao, "/a/ZorvNFeEmailCartaCorrecao.txt");
}

TEST(LogFiles, LineFormsAndAppending) {
    // regex_match needs the whole string to fit, so LogLine itself carries no line end;
    // AppendLogText adds it.
    EXPECT_TRUE(std::regex_match(LogLine(true, "x"), std::regex(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d OK\] x)")));
    EXPECT_TRUE(std::regex_match(LogLine(false, "y"), std::regex(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d ERRO\] y)")));
    test::TempDir dir;
    const std::string file = (dir / "a.txt").string();
    const std::string stamped = LogLine(true, "um");
    AppendLogText(file, stamped);
    AppendLogText(file, TimeStamped("] dois ç"));
    // An empty file name must not raise, unlike the missing folder below.
    AppendLogText("", "nothing");
    // The first 20 characters are the bracket, date, space and time (1 + 10 + 1 + 8). The text
    // that came already stamped must not get a second stamp.
    EXPECT_EQ(test::ReadFile(file), stamped + "\r\n" + stamped.substr(0, 20) + "] dois ç\r\n");
    // Missing folders are not created: the append raises.
    EXPECT_THROW(AppendLogText((dir / "no" / "b.txt").string(), "x"), std::exception);
}

// Every line of a log file is one line with its time stamp, and a failure
// is never tagged " OK]".
TEST(LogFiles, EveryLineIsOneLineWithItsTimeStamp) {
    const std::regex stampedError(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d ERRO\] (.*))");
    // A CR LF pair becomes one space, as does a lone CR or LF, so two pairs in a row leave two
    // spaces. Text without a stamp is expected to gain one tagged ERRO.
    struct Case {
        std::string written;
        std::string text;  // after " ERRO] "
    } cases[] = {
        // Database and settings routines write their sentence alone.
        {"Erro ao tentar inserir registro. Script:insert x.Erro: locked", "Erro ao tentar inserir registro. Script:insert x.Erro: locked"},
        {"SMTP Error: Unable to Login.\r\n10061 - Connection refused", "SMTP Error: Unable to Login. 10061 - Connection refused"},
        {"a\nb\rc\r\n\r\nd", "a b c  d"},
        {LogLine(false, "x\r\ny"), "x y"},
        // A bracket that is not a time stamp is text.
        {"[Banco de Dados] vazio", "[Banco de Dados] vazio"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string file = (dir / "l.txt").string();
        // Appending would otherwise add to the previous case's line, and the file must hold just
        // one.
        std::filesystem::remove(file);
        AppendLogText(file, c.written);
        const std::string content = test::ReadFile(file);
        // With fewer than two bytes, the unsigned size() - 2 below would wrap around, so the test
        // stops here.
        ASSERT_GE(content.size(), 2u);
        EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
        const std::string line = content.substr(0, content.size() - 2);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.written;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stampedError)) << line;
        EXPECT_EQ(m[1].str(), c.text);
    }
    // A stamped success keeps its tag; its text is flattened too.
    EXPECT_EQ(LogFileLine(LogLine(true, "a\r\nb")).substr(20), " OK] a b");
    // The day needs both digits; a stamp with no OK or ERRO tag, as in the next line, still
    // counts.
    EXPECT_FALSE(HasTimeStamp("[1/12/2026 10:00:00 OK] x"));
    EXPECT_TRUE(HasTimeStamp("[01/12/2026 10:00:00] x"));
}

TEST(LogFiles, TrimKeepsTheLastLinesLikeTail) {
    VREL_REQUIRE_PROGRAM("tail");
    test::TempDir dir;
    std::string text;
    for (int i = 1; i <= 12000; ++i) text += "linha " + std::to_string(i) + "\r\n";
    struct Case {
        int lines;  // of the file
        int limit;
    } cases[] = {{12000, 5000}, {12000, 7000}, {5000, 5000}, {10, 9}};
    for (const Case& c : cases) {
        const std::string file = (dir / "log.txt").string();
        std::string content;
        for (int i = 1; i <= c.lines; ++i) content += "linha " + std::to_string(i) + "\r\n";
        test::WriteFile(file, content);
        TMemo memo;
        EXPECT_TRUE(TrimLogToLimit(file, c.limit, memo, (dir / "g.txt").string()));
        // The log was trimmed in place, so tail needs its own copy of the untrimmed content.
        test::WriteFile(file + ".orig", content);
        EXPECT_EQ(test::ReadFile(file),
                  test::RunCommand("tail -n " + std::to_string(c.limit) + " " + test::ShellQuote(file + ".orig")).output)
            << c.lines << "/" << c.limit;
        // A file exactly at its limit (5000 of 5000) is left unreported; one line over (10 against
        // 9) is already trimmed and gives three memo lines.
        if (c.lines <= c.limit) {
            EXPECT_EQ(memo.Count(), 0);
        } else {
            ASSERT_EQ(memo.Count(), 3);
            EXPECT_EQ(memo.Lines[0], "Ajustando o tamanho do arquivo: " + file);
            EXPECT_EQ(memo.Lines[1], "Numero de Linhas atual: " + std::to_string(c.lines));
            EXPECT_EQ(memo.Lines[2], "Reduzindo para: " + std::to_string(c.limit) + " linhas");
        }
    }
    TMemo memo;
    const std::string file = (dir / "log.txt").string();
    // The log still holds the 9 lines of the last case, so a limit of 0 is tried on a file with
    // content. Like an absent file, it counts as success and reports nothing.
    EXPECT_TRUE(TrimLogToLimit(file, 0, memo, ""));
    EXPECT_TRUE(TrimLogToLimit((dir / "absent.txt").string(), 5, memo, ""));
    EXPECT_EQ(memo.Count(), 0);
}

TEST(LogFiles, AnUnreadableLogIsReportedAndTheOthersAreTrimmed) {
    test::TempDir dir;
    const TLogFileNames names = MakeLogFileNames((dir / "ZorvNFeEmail").string());
    for (const std::string* f : {&names.arqLogGeral, &names.arqLogCancelamento, &names.arqLogEnvio,
                                 &names.arqLogCartaCorrecao})
        test::WriteFile(*f, "a\r\nb\r\nc\r\n");
    // A regular file that no one can read, root included.
    std::filesystem::create_symlink("/proc/self/clear_refs", names.arqLogEmail);
    TMemo memo;
    TrimAllLogs(names, 1, memo);
    for (const std::string* f : {&names.arqLogCancelamento, &names.arqLogEnvio, &names.arqLogCartaCorrecao})
        EXPECT_EQ(test::ReadFile(*f), "c\r\n") << *f;
    // The general log was trimmed first, then received the error line.
    const std::string general = test::ReadFile(names.arqLogGeral);
    // With a limit of 1, trimming after the error was written would have left the error line
    // alone; finding c in front proves the order.
    EXPECT_EQ(general.substr(0, 3), "c\r\n");
    EXPECT_NE(general.find(" ERRO] Erro ao ajustar o tamanho do arquivo " + names.arqLogEmail), std::string::npos);
    // The memo also receives the ordinary trimming messages, so only lines tagged ERRO are
    // counted, each comparison adding 0 or 1. The Fsda log was never created and must not add a
    // second error.
    int errors = 0;
    for (const std::string& line : memo.Lines) errors += line.find(" ERRO] ") != std::string::npos;
    EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace vrel
