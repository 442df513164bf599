// The program itself, started as an operator starts it: a copy of the
// executable beside its settings file and a real SQLite database, offscreen,
// stopped with SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "ChildProcess.h"
#include "DatabaseTestSupport.h"
#include "TestSupport.h"
#include "app/InstanceLock.h"
#include "app/SettingsFile.h"

namespace vrel::test {
namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(ZORVNFEEMAIL_PATH, dir_ / "ZorvNFeEmail");
        std::string script;
        for (const char* name : {"schema-sqlserver.sql", "sqlite-catalogue.sql", "seed-reference.sql"})
            script += ReadFile(std::filesystem::path(VREL_SOURCE_DIR) / "app" / "sql" / name);
        ASSERT_TRUE(CreateDatabase(dir_ / "negocio.db", script));
        std::filesystem::create_directories(dir_ / "nfe");
        s_.hostBd = "sqlite";
        s_.nomeBd = (dir_ / "negocio.db").string();
        s_.usuarioBd = "demo";
        s_.senhaBd = "demo";
        s_.numSerieCert = "0A";
        s_.localNfe = s_.localInu = (dir_ / "nfe").string();
        s_.modoExecucao = 1;
        s_.nomeAppMonitoramento = "ZorvNFeEmail";
    }
    // Starts the program, waits until the general log holds `until` (at
    // most `seconds`), sends SIGTERM and returns the exit code.
    int Run(const std::string& until, int seconds) {
        WriteSettingsFile(s_, (dir_ / "ZorvNFeEmail.ini").string());
        const std::string script =
            "cd " + ShellQuote(dir_.path().string()) +
            " || exit 99; (QT_QPA_PLATFORM=offscreen exec ./ZorvNFeEmail >program.out 2>&1) & pid=$!; "
            "for i in $(seq 1 " + std::to_string(seconds * 10) + "); do "
            "grep -qs " + ShellQuote(until) + " " + ShellQuote((dir_ / "ZorvNFeEmailGeral.txt").string()) +
            " && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
            "kill -TERM $pid 2>/dev/null; for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; "
            "done; kill -KILL $pid 2>/dev/null; wait $pid; echo $?";
        const CommandResult result = RunCommand("bash -c " + ShellQuote(script));
        return std::stoi(result.output);
    }
    std::string GeneralLog() const { return ReadFile(dir_ / "ZorvNFeEmailGeral.txt"); }

    TempDir dir_;
    TSettings s_;
};

TEST_F(Program, AutomaticModeWorksFromTheStartAndEndsWithZeroOnSigterm) {
    // Nothing pending: the first work tick connects, runs both workflows and
    // writes nothing to the general log.
    s_.hostSmtp = "127.0.0.1";
    EXPECT_EQ(Run(" ERRO] ", 7), 0);
    EXPECT_EQ(GeneralLog(), "");
    EXPECT_NE(ReadFile(dir_ / "ZorvNFeEmail.ini").find("QuantidadeLote=1"), std::string::npos)
        << "Start saved the settings";
}

TEST_F(Program, BadSettingsEndWithCodeOne) {
    s_.usuarioBd.clear();
    EXPECT_EQ(Run("[Banco de Dados]", 10), 1);
    EXPECT_NE(GeneralLog().find(" ERRO] Verifique as configurações setadas no arquivo .ini para [Banco de Dados]: "
                                "a chave \"Usuario\" está vazia."),
              std::string::npos)
        << GeneralLog();
}

// The program started directly, offscreen, with its output in files.
class ProgramOutcome : public Program {
protected:
    std::unique_ptr<ChildProcess> Start() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<ChildProcess>(std::vector<std::string>{(dir_ / "ZorvNFeEmail").string()},
                                              dir_ / "program.out", dir_ / "program.err");
    }
    std::string StandardError() const { return ReadFile(dir_ / "program.err"); }
};

// Nothing on screen can be answered offscreen: every reason the program
// cannot work ends it with code 1 and says why on standard error and in the
// general log, within a bounded time (one work tick for the database).
TEST_F(ProgramOutcome, UnusableSettingsOrDatabaseEndWithCodeOneAndTheReason) {
    enum class Fault { NoIni, CutIni, DamagedDatabase, BadPort };
    struct Case {
        const char* name;
        Fault fault;
        std::string reason;
    } cases[] = {
        {"no settings file", Fault::NoIni,
         "arquivo de configurações não encontrado: " + (dir_ / "ZorvNFeEmail.ini").string()},
        {"settings cut short", Fault::CutIni,
         "Verifique as configurações setadas no arquivo .ini para [Certificado]: a seção não existe no arquivo"},
        {"damaged database", Fault::DamagedDatabase, "não está conseguindo conectar no banco! Verificar arquivo " +
                                                         (dir_ / "ZorvNFeEmailGeral.txt").string()},
        {"port abc", Fault::BadPort, "Campo \"Porta\" (página Email): \"abc\" não é uma porta"},
    };
    const std::string database = ReadFile(dir_ / "negocio.db");
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "ZorvNFeEmail.ini");
        std::filesystem::remove(dir_ / "ZorvNFeEmailGeral.txt");
        WriteFile(dir_ / "negocio.db", database);
        TSettings s = s_;
        s.hostSmtp = "127.0.0.1";
        if (c.fault == Fault::BadPort) s.portaSmtp = "abc";
        if (c.fault != Fault::NoIni) WriteSettingsFile(s, (dir_ / "ZorvNFeEmail.ini").string());
        if (c.fault == Fault::CutIni) {
            const std::string ini = ReadFile(dir_ / "ZorvNFeEmail.ini");
            WriteFile(dir_ / "ZorvNFeEmail.ini", ini.substr(0, ini.find("[Certificado]")));
        }
        if (c.fault == Fault::DamagedDatabase) WriteFile(dir_ / "negocio.db", std::string(4096, 'x'));
        auto program = Start();
        EXPECT_EQ(program->Wait(20000), 1) << c.name << "\n" << StandardError();
        EXPECT_NE(StandardError().find(c.reason), std::string::npos) << c.name << "\n" << StandardError();
        EXPECT_NE(GeneralLog().find(" ERRO] "), std::string::npos) << c.name;
        EXPECT_NE(GeneralLog().find(c.reason), std::string::npos) << c.name << "\n" << GeneralLog();
    }
}

// A kill -9 between writing a replacement and renaming it leaves
// "<file>.tmp-XXXXXX" behind; the next start removes those of the program's
// own files, once it holds the instance lock (a second copy refused by the
// lock removes nothing: the running copy may be replacing one of them), and
// leaves every other name alone. Without a settings file the program ends
// with 1 right after the start's housekeeping.
TEST_F(ProgramOutcome, StaleTemporaryFilesRemovedAtStartOnceTheLockIsHeld) {
    const std::vector<std::string> stale = {"ZorvNFeEmail.envios.tmp-Ab12Cd", "ZorvNFeEmail.ini.tmp-x9Y8z7",
                                            "ZorvNFeEmailGeral.txt.tmp-QQQQQQ", "ZorvNFeEmailEmail.txt.tmp-000000"};
    const std::vector<std::string> others = {
        "ZorvNFeEmail.envios.tmp-Ab12C",       // not mkstemp's six
        "ZorvNFeEmail.envios.tmp-Ab12Cd.bak",  // a person's copy
        "ZorvNFeEmail.envios.tmp-Ab-2Cd",      // not mkstemp's letters
        "Outro.envios.tmp-Ab12Cd",             // another program's file
        "negocio.db.tmp-Ab12Cd",
        "ZorvNFeEmail.envios.bak"};
    for (const auto& name : stale) WriteFile(dir_ / name, "meio arquivo");
    for (const auto& name : others) WriteFile(dir_ / name, "de outro");
    std::filesystem::create_directory(dir_ / "ZorvNFeEmail.ini.tmp-Pasta1");  // not a file

    {
        const TInstanceLock running((dir_ / "ZorvNFeEmail.ini").string());
        ASSERT_TRUE(running.Acquired()) << running.Refusal();
        auto second = Start();
        EXPECT_EQ(second->Wait(20000), 1) << StandardError();
        EXPECT_NE(StandardError().find("outra cópia do programa"), std::string::npos) << StandardError();
        for (const auto& name : stale)
            EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name << " removed by a copy without the lock";
    }
    auto program = Start();
    EXPECT_EQ(program->Wait(20000), 1) << StandardError();
    EXPECT_NE(StandardError().find("arquivo de configurações não encontrado"), std::string::npos) << StandardError();
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name << " left";
    for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name << " removed";
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "ZorvNFeEmail.ini.tmp-Pasta1"));
}

// The ODBC road, the SQLite ODBC driver behind a private data-source folder:
// the program works over a good data source; a data source over a missing
// file and a name that is no data source end it with code 1 and the reason on
// standard error and in the log, and no database file is made.
TEST_F(ProgramOutcome, OdbcRoadWorksAndSaysWhyItCannot) {
    VREL_REQUIRE_ODBC_SQLITE();
    OdbcTestConfig& odbc = OdbcTestConfig::Instance();
    odbc.AddDataSource("vrel_programa", dir_ / "negocio.db");
    odbc.AddDataSource("vrel_programa_sem_arquivo", dir_ / "sumiu.db", true);
    s_.hostSmtp = "127.0.0.1";
    s_.hostBd = "vrel_programa";
    EXPECT_EQ(Run(" ERRO] ", 7), 0);
    EXPECT_EQ(GeneralLog(), "");

    struct Case {
        const char* host;
        std::vector<std::string> reasons;
    } cases[] = {
        {"vrel_programa_sem_arquivo",
         {"o arquivo do banco de dados \"" + (dir_ / "sumiu.db").string() + "\" não existe."}},
        {"NoSuchDsn",
         {"Servidor \"NoSuchDsn\" não é uma fonte de dados ODBC configurada", "vrel_programa",
          "ODBC Driver 18 for SQL Server, ODBC Driver 17 for SQL Server ou FreeTDS"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "ZorvNFeEmailGeral.txt");
        s_.hostBd = c.host;
        WriteSettingsFile(s_, (dir_ / "ZorvNFeEmail.ini").string());
        auto program = Start();
        EXPECT_EQ(program->Wait(20000), 1) << c.host << "\n" << StandardError();
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(StandardError().find(reason), std::string::npos) << c.host << "\n" << StandardError();
            EXPECT_NE(GeneralLog().find(reason), std::string::npos) << c.host << "\n" << GeneralLog();
        }
        EXPECT_NE(StandardError().find("não está conseguindo conectar no banco"), std::string::npos) << c.host;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "sumiu.db")) << "the driver made the business database";
}

// SIGTERM while a send waits on a server that never answers: the send gives
// up at once, the program ends by its close path with code 0 long before the
// send's 30 s time-out, and the invoice is not booked as sent.
TEST_F(ProgramOutcome, SigtermDuringAStalledSendEndsAtOnce) {
    std::filesystem::create_directories(dir_ / "eventos");
    const CommandResult made =
        RunCommand(ShellQuote(MAKE_DEMO_INVOICES_PATH) + " " + ShellQuote((dir_ / "nfe").string()) + " " +
                   ShellQuote((dir_ / "eventos").string()) + " " + ShellQuote((dir_ / "stage").string()) + " 1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const CommandResult seeded = RunCommand(
        "/usr/bin/python3 " + ShellQuote(std::string(VREL_SOURCE_DIR) + "/tools/seed-invoices.py") + " " +
        ShellQuote((dir_ / "negocio.db").string()) + " " + ShellQuote((dir_ / "stage" / "normal").string()) +
        " --first-numord 1000");
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
    ASSERT_EQ(PythonQuery(dir_ / "negocio.db", "select femail in (1, '1') from dadosnotanfe where numord = 1000"), "1\n");

    int port = 0;
    bool ready = false;
    const auto server = StartOnFreePort(
        port,
        [&](int p) {
            return std::vector<std::string>{"/usr/bin/python3",
                                            std::string(VREL_SOURCE_DIR) + "/tests/net/smtp_hostile.py",
                                            "--port", std::to_string(p), "--log", (dir_ / "smtp.log").string(),
                                            "--mode", "ehlo-stall", "--lifetime", "120"};
        },
        dir_ / "smtp.out", dir_ / "smtp.err", "READY", 10000, ready);
    ASSERT_TRUE(ready) << ReadFile(dir_ / "smtp.err");

    s_.hostSmtp = "127.0.0.1";
    s_.portaSmtp = std::to_string(port);
    s_.usuarioSmtp = "nfe@empresa.example.invalid";
    s_.filial = "01";
    WriteSettingsFile(s_, (dir_ / "ZorvNFeEmail.ini").string());
    auto program = Start();
    // The first work tick comes 5 s after the start; the greeting is answered by EHLO.
    ASSERT_TRUE(WaitForText(dir_ / "smtp.log", "recv EHLO", 30000))
        << ReadFile(dir_ / "smtp.log") << StandardError() << GeneralLog();
    const auto signalled = std::chrono::steady_clock::now();
    program->Signal(SIGTERM);
    const int code = program->Wait(15000);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(code, 0) << StandardError();
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(PythonQuery(dir_ / "negocio.db", "select femail in (2, '2') from dadosnotanfe where numord = 1000"),
              "0\n");
}

// The run command as a new user runs it, with two ordinary invoices: every
// kind of invoice ends with the status the e-mail road books for it.
TEST(RunDemo, EveryKindOfInvoiceIsBookedAndTheMessagesArrive) {
    VREL_REQUIRE_PROGRAM("openssl");
    const CommandResult run = RunCommand("VREL_BUILD_DIR=" + ShellQuote(VREL_BINARY_DIR) + " timeout 280 bash " +
                                         ShellQuote(std::string(VREL_SOURCE_DIR) + "/tools/run-demo.sh") + " 2 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto has = [&run](const std::string& line) { return run.output.find(line) != std::string::npos; };
    EXPECT_TRUE(has("== program ended with code 0")) << run.output;
    // numord, number, e-mail status: ordinary, no address (3, although the
    // audit copy goes out), missing XML, malformed key, cancelled, return, carrier only,
    // invoice of the correction letter.
    for (const char* row : {"\n1000 1 2\n", "\n1001 2 2\n", "\n2000 3 3\n", "\n3000 4 4\n", "\n4000 5 5\n",
                            "\n5000 6 2\n", "\n6000 7 2\n", "\n7000 8 2\n", "\n8000 9 2\n"})
        EXPECT_TRUE(has(row)) << row << run.output;
    EXPECT_TRUE(has("== correction letters (OID, EMAIL)\n8000 1\n")) << run.output;
    EXPECT_TRUE(has("msg-001: to cliente1@example.invalid | ")) << run.output;
    EXPECT_TRUE(has("-procEventoNFe.xml\n")) << "the cancellation and the letter carry their events";
    EXPECT_TRUE(has("to transportadora7000@example.invalid")) << run.output;
}

}  // namespace
}  // namespace vrel::test
