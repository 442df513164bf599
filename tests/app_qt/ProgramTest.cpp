// The program itself, started as an operator starts it: a copy of the
// executable beside its settings file and a real SQLite database, offscreen,
// stopped with SIGTERM.
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "TestSupport.h"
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
    EXPECT_NE(GeneralLog().find("Verifique as configurações setadas no arquivo .ini para [Banco de Dados]."),
              std::string::npos);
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
