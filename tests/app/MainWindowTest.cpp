// The main window's logic under the headless shell: start-up, Start, Pause
// and Exit, the two ticks with their guards, the save and its refusals,
// against a real SQLite business database and a settings file in a
// temporary program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "AppDatabaseFixture.h"
#include "DatabaseTestSupport.h"
#include "app/DatabaseBooking.h"
#include "app/HistoryRows.h"
#include "app/InvoiceClaim.h"
#include "IsolatedUserSettings.h"
#include "app/UPrincipalEmail.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "platform/IniFile.h"

namespace vrel::test {
namespace {

// Reads one key back with Python's configparser, so a check of the saved settings does not rest on
// the program's own TMemIniFile. Setting optionxform to str keeps the case of the keys, and
// switching interpolation off keeps a percent sign literal. A missing key or section gives the
// text <absent>, which cannot be mistaken for an empty value. No newline is printed, so callers
// compare with the bare value.
std::string PythonIni(const std::filesystem::path& ini, const std::string& section, const std::string& key) {
    return RunCommand("/usr/bin/python3 -c " +
                      ShellQuote("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                                 "c.optionxform=str\nc.read(sys.argv[1],encoding='utf-8')\n"
                                 "print(c.get(sys.argv[2],sys.argv[3],fallback='<absent>'),end='')") +
                      " " + ShellQuote(ini.string()) + " " + ShellQuote(section) + " " + ShellQuote(key))
        .output;
}

// Each test gets its own program folder, database and headless shell. The usual order is to change
// base_, call WriteIni, call Create, and then drive the window by calling its click and timer
// methods directly. No real timer or message loop runs, so a tick happens only where a test calls
// it.
class MainWindow : public ::testing::Test {
protected:
    // Puts the settings into base_ only; no ini file exists until a test calls WriteIni, which is
    // why tests can still change a value first. The ini and the general log take their names from
    // the program path ZorvNFeEmail in the same folder.
    void SetUp() override {
        exe_ = (dir_ / "ZorvNFeEmail").string();
        ini_ = dir_ / "ZorvNFeEmail.ini";
        db_ = dir_ / "negocio.db";
        // The three scripts run as one, tables first, so the seed rows find the tables they go
        // into. A fatal failure here makes GoogleTest skip the test body, so no test runs against
        // a half-built database.
        ASSERT_TRUE(CreateDatabase(db_, AppSqlScript("schema-sqlserver.sql") + AppSqlScript("sqlite-catalogue.sql") +
                                            AppSqlScript("seed-reference.sql")));
        // Both folders must exist, because a save warns about a missing one and the extra message
        // would upset the tests that expect none. Tests of the warning point the setting at
        // another path.
        std::filesystem::create_directories(dir_ / "nfe");
        std::filesystem::create_directories(dir_ / "inu");
        // The schema-checked mark lives outside the window and would survive from one test to the
        // next. Clearing it here and in TearDown makes the first connection of each test probe
        // that test's own database.
        SetSchemaChecked(false);
        base_.tipoBd = 0;
        base_.hostBd = "sqlite";
        base_.nomeBd = db_.string();
        base_.usuarioBd = "operador";
        base_.senhaBd = "segredo";
        base_.numSerieCert = "0A1B";
        base_.localNfe = (dir_ / "nfe").string();
        base_.localInu = (dir_ / "inu").string();
        base_.hostSmtp = "127.0.0.1";
        base_.ufWs = "SP";
        base_.ambienteWs = 2;
    }
    void TearDown() override { SetSchemaChecked(false); }

    // The settings file from the base values, then raw keys on top.
    void WriteIni(const std::vector<std::array<std::string, 3>>& raw = {}) {
        WriteSettingsFile(base_, ini_.string());
        // Loaded only after WriteSettingsFile has written the file, so the raw keys land on top of
        // the complete settings. Raw text lets a test store what the typed settings are not meant
        // to hold, such as the port "abc" or the database type 7.
        TMemIniFile ini(ini_.string());
        for (const auto& [section, key, value] : raw) ini.WriteString(section, key, value);
        // The strings set above are held in memory until this call writes them to disk; without it
        // the window would read the plain base values.
        ini.UpdateFile();
    }
    // Builds the window and runs its start-up inside Guarded, as the program's own hook does for
    // an event. The window is returned even when start-up has ended the program, so a caller must
    // look at shell_.endCode before it relies on a started window. The settings file has to be
    // written beforehand.
    std::unique_ptr<TfrmPrincipal> Create(TFormatSettings locale = BrazilianFormatSettings()) {
        auto frm = std::make_unique<TfrmPrincipal>(shell_, exe_, locale);
        frm->Guarded([&] { frm->FormCreate(); });
        return frm;
    }
    // Runs a script against the database that SetUp made, apart from the window's connection.
    // Tests use it to add triggers, rename a table or reset a value while a window exists.
    bool Sql(const std::string& script) { return CreateDatabase(db_, script); }
    std::string GeneralLog() const { return ReadFile(dir_ / "ZorvNFeEmailGeral.txt"); }
    // True when a line of the memo contains the part; log lines carry more than the text looked
    // for, so an exact comparison would not do.
    static bool Has(const TMemo& memo, const std::string& part) {
        for (int i = 0; i < memo.Count(); ++i)
            if (memo.Lines[i].find(part) != std::string::npos) return true;
        return false;
    }

    // Declared first and so destroyed last, which keeps the folder in place while the other
    // members go. Windows are locals of the test bodies and are gone before any fixture member.
    TempDir dir_;
    std::string exe_;
    std::filesystem::path ini_, db_;
    TSettings base_;
    THeadlessShell shell_;
    // The Save button reads and changes the user's record of refused PINs.
    IsolatedUserSettings userSettings_;
};

TEST_F(MainWindow, CreationFillsListsAndPagesAndStaysStoppedInManualMode) {
    // Set before Create, because the printer list is filled from the shell during start-up and a
    // later change would not reach the page.
    shell_.printers = {"PDF", "Laser"};
    WriteIni({{"Geral", "Filial", "01,02"}});
    auto frm = Create();
    EXPECT_FALSE(shell_.endCode);
    EXPECT_TRUE(shell_.messages.empty());
    const std::pair<const char*, std::size_t> lists[] = {
        {"cbSSLLib", 6}, {"cbCryptLib", 4}, {"cbHttpLib", 5}, {"cbXmlSignLib", 5}, {"cbSSLType", 8}};
    for (const auto& [name, count] : lists) EXPECT_EQ(frm->pages[name].items.size(), count) << name;
    EXPECT_EQ(frm->pages["cbSSLType"].items[6], "LT_TLSv1_3");
    EXPECT_EQ(frm->pages["cbxImpressora"].items, shell_.printers);
    EXPECT_EQ(frm->pages["edtFilial"].text, "01,02");
    EXPECT_EQ(frm->pages["edtSenhaBd"].text, "segredo");
    EXPECT_EQ(frm->pages["cbUF"].SelectedText(), "SP");
    // The stored environment is 2 while the item index counts from zero, so 2 shows as item 1.
    EXPECT_EQ(frm->pages["rgTipoAmb"].itemIndex, 1);
    EXPECT_EQ(frm->arqIni, ini_.string());
    EXPECT_EQ(frm->logs.arqLogGeral, (dir_ / "ZorvNFeEmailGeral.txt").string());
    // Each flag is true while its tick is not running. A tick that finds its flag false returns
    // without work, so both must be true after start-up or the first tick would do nothing.
    EXPECT_TRUE(frm->terminouCriacaoEnvio && frm->terminouMonitoramento);
    EXPECT_FALSE(frm->tCriarEnviarNFe.Enabled());
    EXPECT_FALSE(frm->tMonitoramento.Enabled()) << "no monitor name: the monitor timer goes off";
    EXPECT_EQ(frm->State(), TWindowState::Stopped);
    EXPECT_EQ(frm->oidSessaoAplicativo, 0);
    EXPECT_FALSE(shell_.visible);
    // The component took the settings: the stored back-ends and the state.
    EXPECT_EQ(frm->zorvNFe->Configuracoes().WebServices().UF(), "SP");
}

// The slash in a pattern stands for the date separator, so the check looks at the result and not
// at the pattern alone: dd/MM/yyyy with the separator '.' becomes dd.MM.yyyy and is reported in
// that form. When both the date and the decimal separator are off, two notices come, the date
// first.
TEST_F(MainWindow, LocaleNoticesCompareTheEffectiveDatePatternAndTheSeparator) {
    WriteIni();
    struct Case {
        std::string pattern;
        char dateSeparator, decimal;
        std::vector<std::string> notices;
    } cases[] = {
        {"dd/MM/yyyy", '/', ',', {}},
        {"dd/MM/yyyy", '.', ',', {"Favor verificar formato da Data dd.MM.yyyy"}},
        {"d/M/yyyy", '/', ',', {"Favor verificar formato da Data d/M/yyyy"}},
        {"dd/MM/yyyy", '/', '.', {"Favor verificar formato do separador dos decimais"}},
        {"MM/dd/yyyy", '/', '.',
         {"Favor verificar formato da Data MM/dd/yyyy", "Favor verificar formato do separador dos decimais"}},
    };
    for (const Case& c : cases) {
        // A fresh shell drops the messages of the case before. The previous window was destroyed
        // at the end of the loop body, so the shell is replaced while no window uses it.
        shell_ = THeadlessShell();
        TFormatSettings locale = BrazilianFormatSettings();
        locale.ShortDateFormat = c.pattern;
        locale.DateSeparator = c.dateSeparator;
        locale.DecimalSeparator = c.decimal;
        auto frm = Create(locale);
        EXPECT_EQ(shell_.Notices(), c.notices) << c.pattern << " " << c.dateSeparator << " " << c.decimal;
    }
}

TEST_F(MainWindow, BadSettingsFileEndsWithCodeOneAndItsLine) {
    // Cleared before WriteIni so that the blank user reaches the file. The reader refuses the
    // section during start-up, before the window is shown, and the refusal still finds its way to
    // the general log beside the program.
    base_.usuarioBd.clear();
    WriteIni();
    auto frm = Create();
    ASSERT_TRUE(shell_.endCode);
    EXPECT_EQ(*shell_.endCode, 1);
    EXPECT_NE(GeneralLog().find("[Banco de Dados]"), std::string::npos);
    EXPECT_EQ(frm->State(), TWindowState::Ended);
    EXPECT_FALSE(shell_.visible);
    EXPECT_FALSE(frm->tMonitoramento.Enabled());
}

TEST_F(MainWindow, AutomaticModeShowsStartsTrimsLogsAndHidesInTheTray) {
    base_.modoExecucao = 1;
    base_.nomeAppMonitoramento = "ZorvNFeEmail";
    // The 9 is a marker: the file holds 1 after start-up, which only a save made by the automatic
    // Start can explain.
    WriteIni({{"Geral", "QuantidadeLote", "9"}});
    std::string general;
    // Writes 5003 lines, numbered 0 to 5002, just over the 5000 that the log is cut to. The file
    // must exist before Create, since the trimming is part of the automatic start.
    for (int i = 0; i < 5003; ++i) general += "linha " + std::to_string(i) + "\r\n";
    WriteFile(dir_ / "ZorvNFeEmailGeral.txt", general);
    auto frm = Create();
    ASSERT_FALSE(shell_.endCode);
    // The order matters here: the window is shown first, then gets its tray icon, and is hidden
    // last.
    const std::vector<std::string> expected{"show", "tray ZorvNFeEmail - ", "hide"};
    EXPECT_EQ(shell_.events, expected);
    EXPECT_FALSE(frm->showMainForm);
    EXPECT_TRUE(frm->tCriarEnviarNFe.Enabled());
    EXPECT_TRUE(frm->tMonitoramento.Enabled());
    EXPECT_EQ(frm->State(), TWindowState::Running);
    // While work is running the pages, Save and Start are locked and only Pause is open, so the
    // settings cannot change under a running pass. Pause turns all of this round again, as checked
    // below.
    for (bool enabled : frm->pages.pageEnabled) EXPECT_FALSE(enabled);
    EXPECT_FALSE(frm->BitBtn1.enabled || frm->btnSalvarConfig.enabled || frm->Start1.enabled);
    EXPECT_TRUE(frm->BitBtn2.enabled && frm->Pause1.enabled);
    EXPECT_TRUE(Has(frm->mResp, "Ajustando o tamanho do arquivo: " + frm->logs.arqLogGeral));
    EXPECT_TRUE(Has(frm->mResp, "Reduzindo para: 5000 linhas"));
    EXPECT_EQ(PythonIni(ini_, "Geral", "QuantidadeLote"), "1") << "Start saved the settings";

    // Pause stops the work timer only. The monitor timer follows the monitor name, which is set
    // here, so it goes on.
    frm->BitBtn2Click();
    EXPECT_FALSE(frm->tCriarEnviarNFe.Enabled());
    EXPECT_TRUE(frm->tMonitoramento.Enabled()) << "a monitor name keeps the monitor timer on";
    EXPECT_TRUE(frm->BitBtn1.enabled && frm->Start1.enabled && !frm->Pause1.enabled);
    for (bool enabled : frm->pages.pageEnabled) EXPECT_TRUE(enabled);
    EXPECT_EQ(frm->State(), TWindowState::Stopped);
}

TEST_F(MainWindow, WorkTickRunsBothPassesOrNothingWithoutAServer) {
    // The second host is blanks only and counts as no server at all. The tick still opens the
    // database in that case, but neither pass is called.
    for (const std::string host : {"127.0.0.1", "  "}) {
        base_.hostSmtp = host;
        WriteIni();
        shell_ = THeadlessShell();
        auto frm = Create();
        std::vector<std::string> ran;
        // Replaces the two passes by recorders, the invoice e-mails first and the correction
        // letters second, so the test sees the order without sending anything.
        frm->passes = {[&] { ran.push_back("nfe"); }, [&] { ran.push_back("cce"); }};
        frm->tCriarEnviarNFeTimer();
        // A second tick shows that the first one released its guard: with a server the record
        // reads nfe, cce, nfe, cce, and not just the first pair.
        frm->tCriarEnviarNFeTimer();
        EXPECT_TRUE(frm->zorvConexao.Connected()) << host;
        EXPECT_TRUE(frm->terminouCriacaoEnvio) << host;
        const std::vector<std::string> expected =
            host == "127.0.0.1" ? std::vector<std::string>{"nfe", "cce", "nfe", "cce"} : std::vector<std::string>{};
        EXPECT_EQ(ran, expected) << host;
        EXPECT_TRUE(shell_.messages.empty());
        // The next round opens a new connection in the same test, so the mark that SetUp cleared
        // has to be cleared again.
        SetSchemaChecked(false);
    }
}

TEST_F(MainWindow, FailedConnectionInAWorkTickEndsWithCodeOne) {
    WriteIni();
    auto frm = Create();
    // The file was still there during start-up, so the loss is met first by the tick. The tick
    // must report it and not go on with an empty database that SQLite would create under the same
    // name.
    std::filesystem::remove(db_);
    int passes = 0;
    frm->passes.invoiceEmail = [&] { ++passes; };
    frm->tCriarEnviarNFeTimer();
    // The box names the general log the program really writes.
    const std::string message = "Fechar aplicativo não está conseguindo conectar no banco! Verificar arquivo " +
                                (dir_ / "ZorvNFeEmailGeral.txt").string();
    // Standard error and the log also say why, before the closing text.
    const std::string reason = "o arquivo do banco de dados " + db_.string() + " não existe mais.";
    // The display is there and the mode is manual, so one box appears, with the closing text
    // alone. Standard error gets two lines, the reason and then the closing text, and the log
    // holds both.
    EXPECT_EQ(shell_.Errors(), std::vector<std::string>{message});
    EXPECT_EQ(shell_.standardError, (std::vector<std::string>{reason, message}));
    EXPECT_NE(GeneralLog().find(" ERRO] " + reason + "\r\n"), std::string::npos);
    EXPECT_NE(GeneralLog().find(" ERRO] " + message + "\r\n"), std::string::npos);
    ASSERT_TRUE(shell_.endCode);
    EXPECT_EQ(*shell_.endCode, 1);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(frm->State(), TWindowState::Ended);
}

// A restore (another file renamed over the database's name) between two
// work ticks ends the program with code 1 and one closing line that says
// so: the database was reached to the end, it is not one that cannot be
// connected to.
TEST_F(MainWindow, ADatabaseFileReplacedWhileRunningEndsWithOneLineSayingSo) {
    WriteIni();
    auto frm = Create();
    int passes = 0;
    frm->passes.invoiceEmail = [&] { ++passes; };
    // The first tick opens the connection and runs normally, which ties the window to the file
    // that is about to be replaced.
    frm->tCriarEnviarNFeTimer();
    ASSERT_EQ(passes, 1);
    ASSERT_FALSE(shell_.endCode);
    // The rename puts a different file under the name, while the open connection still holds the
    // old one. Writing into the existing file would keep its identity and would not show the case.
    // The copy has the same contents, so only the identity of the file can give the change away.
    std::filesystem::copy_file(db_, dir_ / "restaurado.db");
    std::filesystem::rename(dir_ / "restaurado.db", db_);
    frm->tCriarEnviarNFeTimer();
    const std::string line = "Fechar aplicativo: o arquivo do banco de dados " + db_.string() +
                             " foi substituído por outro enquanto o programa rodava; o programa termina para abrir o "
                             "novo arquivo no próximo início.";
    EXPECT_EQ(shell_.standardError, std::vector<std::string>{line});
    EXPECT_EQ(shell_.Errors(), std::vector<std::string>{line});
    EXPECT_NE(GeneralLog().find(" ERRO] " + line + "\r\n"), std::string::npos) << GeneralLog();
    EXPECT_EQ(GeneralLog().find("conectar no banco"), std::string::npos) << GeneralLog();
    ASSERT_TRUE(shell_.endCode);
    EXPECT_EQ(*shell_.endCode, 1);
    // Still 1 from the first tick: the replacement is noticed before the second tick calls its
    // pass, so no work is done on the file that has lost its name.
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(frm->zorvConexao.Connected());
}

// A database that takes none of the writes of three work ticks in a row (a
// file replaced under an ODBC driver that cannot tell, a read-only
// database) ends the program with code 1 and the last error: nothing could
// be booked. A tick that writes nothing, or meets a lock another process
// holds, is neither, and a write refused between ticks (the monitor's)
// does not count; one write that changed a row starts the count again.
TEST_F(MainWindow, ADatabaseThatTakesNoWriteThroughThreeTicksEndsTheProgram) {
    WriteIni();
    // The trigger fails with the text SQLite uses for a lock, so the test can play a lock held by
    // another process without starting one. It covers only inconsistencianfe; the other statements
    // go to other tables.
    ASSERT_TRUE(Sql("CREATE TRIGGER vrel_ocupado BEFORE INSERT ON inconsistencianfe BEGIN "
                    "SELECT RAISE(ABORT, 'database is locked'); END;"));
    auto frm = Create();
    // Names a table that does not exist, so the write fails every time. The name also turns up in
    // the error text, and the test looks for it in the closing line.
    const std::string refused = "insert into historiconfe_somente_leitura values (1)";
    const std::string taken = "insert into historiconfe (numord, historico, usuario) values ('1', 'gravado', '1')";
    const std::string nothing = "update historiconfe set usuario = usuario where numord = '-1'";  // no row changed
    const std::string busy = "insert into inconsistencianfe (numord) values ('1')";
    std::vector<std::string> writes;  // what the next tick's pass writes
    // Runs the statements chosen for the tick and swallows their errors. The pass then returns
    // normally, so the end can come only from the count of refused writes and not from a pass that
    // failed.
    frm->passes.invoiceEmail = [&] {
        for (const std::string& statement : writes) {
            try {
                ExecuteStatement(frm->zorvConexao, statement);
            } catch (const std::exception&) {
            }
        }
    };
    // One row is one tick. The count of ticks in a row without an accepted write goes 1, 1, 2, 0,
    // 1, 1, 2, 3: the idle tick and the lock leave it alone, the accepted insert clears it, and
    // the third refusal ends the program. A tick with several refused writes adds one, not one for
    // each write.
    const struct {
        std::vector<std::string> writes;
        bool ends;
        bool refusedBefore = false;  // a write refused between ticks
    } ticks[] = {
        {{refused}, false},          // 1 refused
        {{}, false, true},           // writes nothing
        {{refused, refused, nothing}, false}, // 2: a write that changed no row shows nothing
        {{refused, taken}, false},   // one taken: from nothing again
        {{refused}, false},          // 1
        {{busy}, false},             // a lock of another process
        {{refused}, false},          // 2
        {{refused}, true},           // 3: ends
    };
    int number = 0;
    for (const auto& tick : ticks) {
        SCOPED_TRACE(++number);
        writes = tick.writes;
        // This write fails outside a tick, as one of the monitor's might. If it were counted, the
        // end would come earlier than the table says.
        if (tick.refusedBefore) {
            try {
                ExecuteStatement(frm->zorvConexao, refused);
            } catch (const std::exception&) {
            }
        }
        frm->tCriarEnviarNFeTimer();
        EXPECT_EQ(shell_.endCode.has_value(), tick.ends);
        // Once the program has ended, further ticks would prove nothing, so the loop stops and the
        // checks below look at the end itself.
        if (shell_.endCode) break;
    }
    ASSERT_TRUE(shell_.endCode);
    EXPECT_EQ(*shell_.endCode, 1);
    ASSERT_EQ(shell_.standardError.size(), 1u);
    const std::string& line = shell_.standardError[0];
    EXPECT_TRUE(StartsStr("Fechar aplicativo: o banco de dados não aceitou nenhuma gravação em 3 ciclos de trabalho "
                          "seguidos; o programa termina para abrir o banco de dados de novo no próximo início. Último "
                          "erro: ",
                          line))
        << line;
    EXPECT_NE(line.find("historiconfe_somente_leitura"), std::string::npos) << line;
    EXPECT_NE(GeneralLog().find(line), std::string::npos) << GeneralLog();
    EXPECT_FALSE(frm->zorvConexao.Connected());
}

// An end of the program's own decision hands back the claims this start
// holds, where the database takes the write, so another installation goes
// on at once instead of waiting the take-over interval: the Exit button, a
// pass that fails on the business tables (unattended), and bookings the
// database refuses for three work ticks while it still takes the claims'
// own rows (which book nothing, so they never keep the program running).
enum class TOwnEnd { ExitButton, PassFails, BookingsRefused };

// Joins the fixture above with a parameter, so the same body runs once for each way of ending and
// has the same folder, database and shell set-up.
class MainWindowEnd : public MainWindow, public ::testing::WithParamInterface<TOwnEnd> {};

TEST_P(MainWindowEnd, HandsTheClaimsBack) {
    // Automatic mode makes the window start by itself and counts as unattended, so a failing pass
    // ends the program. In manual mode with a display it would show a box and halt.
    base_.modoExecucao = 1;
    WriteIni();
    if (GetParam() == TOwnEnd::BookingsRefused) {
        // Refuses new history rows only. The claims are kept in TRAVAEMAILNFE, which still takes
        // writes, and that is the mix this ending needs.
        ASSERT_TRUE(Sql("CREATE TRIGGER vrel_recusa BEFORE INSERT ON historiconfe BEGIN "
                        "SELECT RAISE(ABORT, 'gravacao recusada'); END;"));
    }
    auto frm = Create();
    ASSERT_FALSE(shell_.endCode);
    // Built from the ini path and the start of this very window, so the claim taken below belongs
    // to this run. Only claims held by this start are handed back at the end.
    const std::string identity = InstallationIdentity(ini_.string(), frm->InstallationStart());
    int ticks = 0;
    frm->passes.invoiceEmail = [&] {
        ++ticks;
        TClaimTableWatch& watch = frm->emailState.invoiceClaims;
        watch.found = watch.shared = true;
        // Taken at the first tick, renewed (a write taken) at every other.
        ASSERT_EQ(ClaimInvoice(frm->zorvConexao, 1000, identity, watch, ClaimClockNow()), TClaimOutcome::Claimed);
        // Thrown after the claim is taken, so there is something to hand back when the failure
        // ends the program.
        if (GetParam() == TOwnEnd::PassFails) throw std::runtime_error("no such table: dadosnotanfe");
        // For refused bookings the trigger rejects this row, yet the refusal does not leave the
        // pass as an error; otherwise the program would end at the first tick, as it does for a
        // failing pass, and not at the third.
        InsertHistory(frm->zorvConexao, 0, (dir_ / "ZorvNFeEmailEmail.txt").string(),
                      "Nota selecionada para envio via e-mail com êxito", "1000", "1");
    };
    if (GetParam() == TOwnEnd::ExitButton) {
        frm->tCriarEnviarNFeTimer();
        ASSERT_FALSE(shell_.endCode);
        frm->BitBtn3Click();
    } else {
        // Six ticks are an upper limit, so a program that does not end fails the check below
        // instead of looping for ever. Refused bookings need three.
        for (int tick = 0; tick < 6 && !shell_.endCode; ++tick) frm->tCriarEnviarNFeTimer();
    }
    ASSERT_TRUE(shell_.endCode) << "after " << ticks << " ticks";
    // An end asked for by the user gives 0. The other two give 1, which a supervisor can take as a
    // reason to start the program again.
    EXPECT_EQ(*shell_.endCode, GetParam() == TOwnEnd::ExitButton ? 0 : 1);
    if (GetParam() == TOwnEnd::BookingsRefused) {
        EXPECT_EQ(ticks, 3);
    }
    // Read by a separate Python process, so the value seen is what was really committed to the
    // file. A handed-back claim keeps its row with validade set to 0; the newline comes from the
    // query's output.
    EXPECT_EQ(PythonQuery(db_, "select validade from TRAVAEMAILNFE where numord = 1000"), "0\n")
        << "the claim is handed back; " << GeneralLog();
    EXPECT_NE(GeneralLog().find("1 reserva(s) de envio da tabela TRAVAEMAILNFE devolvida(s) ao encerrar"),
              std::string::npos)
        << GeneralLog();
}

// GoogleTest adds the returned text to the test name, which may hold letters, digits and
// underscores only. A new way of ending needs a value in the list and a case of its own here, or
// it would share the default name and clash.
INSTANTIATE_TEST_SUITE_P(Ends, MainWindowEnd,
                         ::testing::Values(TOwnEnd::ExitButton, TOwnEnd::PassFails, TOwnEnd::BookingsRefused),
                         [](const auto& info) {
                             switch (info.param) {
                                 case TOwnEnd::ExitButton: return std::string("ExitButton");
                                 case TOwnEnd::PassFails: return std::string("PassFails");
                                 default: return std::string("BookingsRefused");
                             }
                         });

TEST_F(MainWindow, WorkflowErrorIsRecordedThenHaltsUntilRestart) {
    WriteIni();
    auto frm = Create();
    int calls = 0;
    frm->passes.invoiceEmail = [&] {
        ++calls;
        // The line break in the error is there on purpose. The box keeps it as it is, while the
        // memo and the log turn it into one space, giving "falhou na linha 2", so one entry stays
        // one line.
        throw std::runtime_error("falhou\r\nna linha 2");
    };
    frm->BitBtn1Click();
    frm->tCriarEnviarNFeTimer();
    EXPECT_EQ(shell_.Errors(),
              std::vector<std::string>{"Fechar aplicativo não está processando corretamente!falhou\r\nna linha 2"});
    EXPECT_TRUE(Has(frm->mResp, " ERRO] falhou na linha 2"));
    EXPECT_NE(GeneralLog().find(" ERRO] falhou na linha 2\r\n"), std::string::npos);
    EXPECT_FALSE(frm->zorvConexao.Connected());
    EXPECT_EQ(frm->State(), TWindowState::Halted);

    // Tries each way back to work: another tick, Pause, Start and a tick again. The call count
    // stays at 1 and no second box appears, since the halted state outlasts both buttons.
    frm->tCriarEnviarNFeTimer();
    frm->BitBtn2Click();
    frm->BitBtn1Click();
    frm->tCriarEnviarNFeTimer();
    EXPECT_EQ(calls, 1) << "Pause and Start do not resume work";
    EXPECT_EQ(shell_.Errors().size(), 1u);
    EXPECT_FALSE(shell_.endCode);
}

TEST_F(MainWindow, MonitorTickMarksOnlyInAutomaticModeAndStopsAfterAFailure) {
    // Reads the mark from the file with a separate process, so it sees what other programs would
    // see and not what the window believes it wrote.
    const auto control = [this] {
        return PythonQuery(db_, "select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO='ZorvNFeEmail'");
    };
    base_.nomeAppMonitoramento = "ZorvNFeEmail";
    WriteIni();
    {
        // The block ends the manual window before the automatic one is created, so two windows
        // never share the database and settings file in this test.
        auto manual = Create();
        manual->tMonitoramentoTimer();
        EXPECT_EQ(control(), "0\n") << "manual mode never marks";
    }
    base_.modoExecucao = 1;
    WriteIni();
    auto frm = Create();
    // Puts the mark back to 0 after the automatic start, so the 1 found next can come only from
    // the tick called here.
    ASSERT_TRUE(Sql("update MONITORA_APLICATIVO set CONTROLE = 0"));
    frm->tMonitoramentoTimer();
    EXPECT_EQ(control(), "1\n");
    EXPECT_TRUE(frm->terminouMonitoramento);

    // The mark fails and its log line cannot be written: the marks stop.
    ASSERT_TRUE(Sql("update MONITORA_APLICATIVO set CONTROLE = 0; alter table MONITORA_APLICATIVO rename to M2"));
    // A directory with the log's name makes each attempt to write the log fail. The file must go
    // first, since a directory cannot be created over it.
    std::filesystem::remove(dir_ / "ZorvNFeEmailGeral.txt");
    std::filesystem::create_directory(dir_ / "ZorvNFeEmailGeral.txt");
    frm->tMonitoramentoTimer();
    // With the mark and its log line both failed, the flag is left false, and that is what blocks
    // the later ticks.
    EXPECT_FALSE(frm->terminouMonitoramento);
    // The table is brought back so that a mark would succeed again. The 0 found afterwards
    // therefore shows that the tick refused to run, not that the table was missing.
    ASSERT_TRUE(Sql("alter table M2 rename to MONITORA_APLICATIVO"));
    frm->tMonitoramentoTimer();
    EXPECT_EQ(control(), "0\n") << "no mark until the program starts again";
    EXPECT_FALSE(shell_.endCode);
}

TEST_F(MainWindow, NestedTicksAndStartInsideAPassReturnAtOnce) {
    base_.modoExecucao = 1;
    base_.nomeAppMonitoramento = "ZorvNFeEmail";
    WriteIni();
    auto frm = Create();
    ASSERT_EQ(frm->State(), TWindowState::Running);
    int opens = 0;
    // Counts the schema probe by a piece of its SQL text as seen in the connection's trace. If the
    // wording of that query changes, the count stays at 0 and the check for at least one fails.
    frm->zorvConexao.OnTrace = [&](const std::string& sql, const auto&) {
        if (sql.find("FROM SYSOBJECTS WHERE NAME LIKE") != std::string::npos) ++opens;
    };
    std::vector<std::string> ran;
    // True only while the invoice pass pumps messages, so the hook acts inside a pass and not at
    // some other moment when the window happens to pump.
    bool probing = false;
    frm->passes.invoiceEmail = [&] {
        ran.push_back("nfe");
        probing = true;
        shell_.ProcessMessages();
        probing = false;
    };
    frm->passes.correctionLetter = [&] { ran.push_back("cce"); };
    // Plays events arriving in the middle of a pass. The mark is cleared before the nested calls,
    // because one of them may pump messages itself and would otherwise enter the hook again
    // without end.
    shell_.onPump = [&] {
        if (!probing) return;
        probing = false;
        frm->tCriarEnviarNFeTimer();
        frm->tMonitoramentoTimer();
        frm->BitBtn1Click();
    };
    frm->tCriarEnviarNFeTimer();
    // One entry for each pass shows that the nested work tick and the nested Start ran nothing.
    // Had the guard let them through, "nfe" would appear twice.
    EXPECT_EQ(ran, (std::vector<std::string>{"nfe", "cce"}));
    EXPECT_TRUE(frm->terminouCriacaoEnvio);
    // A probe may take more than one statement, so the test asks for at least one and then checks
    // that the next tick adds none.
    EXPECT_GE(opens, 1);
    const int probesAfterFirstPass = opens;
    frm->tCriarEnviarNFeTimer();
    EXPECT_EQ(opens, probesAfterFirstPass) << "the schema is probed once per run";
}

// Without a display, or in automatic mode, nobody can answer a box: the
// reason goes to the general log and standard error and the program ends
// with code 1 (a supervisor starts it again). With a display in manual mode
// the box stays.
TEST_F(MainWindow, UnattendedFailuresEndWithCodeOneAndNoBox) {
    enum class Fault { MissingIni, CutIni, BadDatabaseType, NoDatabase, WorkflowRaises, BadPort };
    // One way to fail, under one combination of display and mode. The reason is a part of the
    // text, searched for in the last standard error line, the log and, where allowed, the box;
    // ends says whether the program stops.
    struct Case {
        const char* name;
        Fault fault;
        bool display;
        int mode;
        std::string reason;  // part of the log line and the standard error line
        bool ends;
    } cases[] = {
        {"missing ini, no display", Fault::MissingIni, false, 0, "arquivo de configurações não encontrado: ", true},
        {"missing ini, display", Fault::MissingIni, true, 0, "arquivo de configurações não encontrado: ", true},
        // Cut before its mode: the box shows where there is a display.
        {"cut ini, display", Fault::CutIni, true, 1, "[Certificado]: a seção não existe", true},
        {"cut ini, no display", Fault::CutIni, false, 1, "[Certificado]: a seção não existe", true},
        {"database type 7, automatic", Fault::BadDatabaseType, true, 1, "[Banco de Dados]: a chave \"Tipo\" vale 7",
         true},
        {"database gone, no display", Fault::NoDatabase, false, 0, "não está conseguindo conectar no banco", true},
        {"database gone, automatic", Fault::NoDatabase, true, 1, "não está conseguindo conectar no banco", true},
        {"queue query fails, automatic", Fault::WorkflowRaises, true, 1,
         "não está processando corretamente! no such table: dadosnotanfe x", true},
        {"queue query fails, no display", Fault::WorkflowRaises, false, 0,
         "não está processando corretamente! no such table: dadosnotanfe x", true},
        {"queue query fails, display, manual", Fault::WorkflowRaises, true, 0,
         "não está processando corretamente!no such table", false},
        {"bad port, automatic", Fault::BadPort, true, 1, "Campo \"Porta\" (página Email): \"abc\" não é uma porta",
         true},
    };
    for (const Case& c : cases) {
        shell_ = THeadlessShell();
        shell_.display = c.display;
        // Removes the log of the case before, so a reason found in it must have been written by
        // this case.
        std::filesystem::remove(dir_ / "ZorvNFeEmailGeral.txt");
        base_.modoExecucao = c.mode;
        std::filesystem::remove(ini_);
        if (c.fault == Fault::CutIni) {
            WriteIni();
            const std::string text = ReadFile(ini_);
            // Keeps the part before [Certificado] and drops the rest, as a write broken off
            // half-way would leave it. The mode is lost with the rest, so the 1 in base_ does not
            // reach the program.
            WriteFile(ini_, text.substr(0, text.find("[Certificado]")));
        } else if (c.fault == Fault::BadDatabaseType) {
            WriteIni({{"Banco de Dados", "Tipo", "7"}});
        } else if (c.fault == Fault::BadPort) {
            WriteIni({{"Email", "Port", "abc"}});
        } else if (c.fault != Fault::MissingIni) {
            WriteIni();
        }
        auto frm = Create();
        // Only these two faults show themselves in a tick, after a good start. The others stop the
        // start-up, so for them the checks follow Create directly.
        if (c.fault == Fault::NoDatabase || c.fault == Fault::WorkflowRaises) {
            ASSERT_FALSE(shell_.endCode) << c.name;
            // Changes the settings in memory, not the file. The folder "nada" does not exist, so
            // the database cannot be opened there.
            if (c.fault == Fault::NoDatabase) frm->settings.nomeBd = (dir_ / "nada" / "x.db").string();
            // The text holds a line break to show the difference between the outputs: the
            // unattended cases look for "dadosnotanfe x" on one line, while the box case looks
            // only for the text before the table name. With the database gone, the connection
            // fails first and this pass is not reached.
            frm->passes.invoiceEmail = [] { throw std::runtime_error("no such table: dadosnotanfe\r\nx"); };
            // Opens the guard and drops any connection left from an automatic start, so the tick
            // that follows is sure to run and has to connect afresh with the settings as they are
            // now.
            frm->terminouCriacaoEnvio = true;
            frm->zorvConexao.Close();
            frm->tCriarEnviarNFeTimer();
        }
        // A box needs a display and manual mode, except for the cut file, whose mode cannot be
        // read and does not count as automatic. With a display, the cut file in mode 1 gives one
        // box, while database type 7 in mode 1 gives none.
        const bool boxAllowed = c.display && (c.mode == 0 || c.fault == Fault::CutIni);
        EXPECT_EQ(shell_.endCode.has_value(), c.ends) << c.name;
        if (c.ends) {
            EXPECT_EQ(*shell_.endCode, 1) << c.name;
            ASSERT_FALSE(shell_.standardError.empty()) << c.name;
            // Takes the last line, because a lost database writes its cause first and the closing
            // text after it.
            EXPECT_NE(shell_.standardError.back().find(c.reason), std::string::npos)
                << c.name << ": " << shell_.standardError.back();
            EXPECT_NE(GeneralLog().find(c.reason), std::string::npos) << c.name << ": " << GeneralLog();
            EXPECT_EQ(frm->State(), TWindowState::Ended) << c.name;
        }
        EXPECT_EQ(shell_.Errors().size(), boxAllowed ? 1u : 0u) << c.name;
        if (boxAllowed) {
            EXPECT_NE(shell_.Errors().back().find(c.reason), std::string::npos) << c.name;
        }
    }
}

// Notices and the folder warnings of a save are lines, not boxes, when
// nobody can answer them; the start goes on.
TEST_F(MainWindow, UnattendedNoticesAreLoggedAndWorkStarts) {
    base_.modoExecucao = 1;
    // This folder is never created, so the save made by the automatic start has something to warn
    // about without being stopped by it.
    base_.localInu = (dir_ / "sem-pasta").string();
    WriteIni();
    TFormatSettings locale = BrazilianFormatSettings();
    locale.DecimalSeparator = '.';
    auto frm = Create(locale);
    EXPECT_TRUE(shell_.messages.empty());
    EXPECT_FALSE(shell_.endCode);
    EXPECT_EQ(frm->State(), TWindowState::Running);
    const std::string log = GeneralLog();
    EXPECT_NE(log.find(" OK] Favor verificar formato do separador dos decimais"), std::string::npos) << log;
    EXPECT_NE(log.find(" ERRO] Por favor, selecione um diretório para armazenar arquivos processados de inutilização"),
              std::string::npos)
        << log;
    // Exactly two lines, one for the decimal separator and one for the missing folder. Neither is
    // an ending, so work has started all the same.
    EXPECT_EQ(shell_.standardError.size(), 2u);
}

// A save refuses a value the program cannot work with, names the field,
// shows its page and writes nothing.
TEST_F(MainWindow, SaveRefusesInvalidFieldsNamingThem) {
    WriteIni();
    // The ports cover a text that is no number and both sides of the range 1 to 65535, with 0 and
    // 70000. The page is the index that the window must switch to, 4 for the e-mail fields and 5
    // for the database ones.
    struct Case {
        const char* field;
        std::string value;
        int page;
        std::string message;
    } cases[] = {
        {"edtSmtpPort", "abc", 4, "Campo \"Porta\" (página Email): \"abc\" não é uma porta (número de 1 a 65535)."},
        {"edtSmtpPort", "70000", 4,
         "Campo \"Porta\" (página Email): \"70000\" não é uma porta (número de 1 a 65535)."},
        {"edtSmtpPort", "0", 4, "Campo \"Porta\" (página Email): \"0\" não é uma porta (número de 1 a 65535)."},
        {"edtSmtpHost", "smtp .example", 4,
         "Campo \"Servidor SMTP\" (página Email): \"smtp .example\" não é um nome de servidor (tem espaço)."},
        {"edtNomeBd", "/nao/existe/negocio.db", 5,
         "Campo \"Banco de Dados\" (página Banco de Dados): o arquivo do banco de dados \"/nao/existe/negocio.db\" "
         "não existe."},
    };
    for (const Case& c : cases) {
        shell_ = THeadlessShell();
        auto frm = Create();
        // Taken after Create, so anything start-up may have written is already in it and a
        // difference can come only from the refused save.
        const std::string before = ReadFile(ini_);
        frm->pages[c.field].text = c.value;
        EXPECT_FALSE(frm->btnSalvarConfigClick()) << c.field;
        ASSERT_FALSE(shell_.Errors().empty()) << c.field;
        EXPECT_EQ(shell_.Errors().back(), c.message);
        EXPECT_EQ(frm->pages.activePage, c.page) << c.field;
        EXPECT_EQ(ReadFile(ini_), before) << c.field;
        EXPECT_FALSE(shell_.endCode) << c.field;
    }
    // Good values pass: a port, a blank port (the mail component's own), an existing file.
    for (const char* port : {"587", ""}) {
        shell_ = THeadlessShell();
        auto frm = Create();
        frm->pages["edtSmtpPort"].text = port;
        EXPECT_TRUE(frm->btnSalvarConfigClick()) << port;
        EXPECT_EQ(frm->settings.portaSmtp, port);
    }
}

// Only a PIN the user typed into its field is handed again to a token that
// refused it (and vouched for at a token's last try): a Save of any page
// with the field untouched, and the save that Start makes (at every start
// in automatic mode), keep the refusal of the PIN that stands in the field.
// The store certificate's PIN is the empty one.
TEST_F(MainWindow, OnlyAPinTypedIntoItsFieldIsHandedBackToATokenThatRefusedIt) {
    // The four parts are joined by the character 0x1F. The literal is split before "0123" because
    // a hex escape in C++ takes in every hex digit that follows, so "\x1F0123" would be read as
    // one number that does not fit a char. The other parts begin with letters that are not hex
    // digits and need no split.
    const std::string token = "Fabricante\x1FModelo\x1F" "0123\x1Frotulo";
    // The second value is the first with one more bit set, 0x10000 + 0x20000 = 0x30000, so it
    // stands for a token that is low on tries and also at its last one.
    constexpr unsigned long kPoucas = 0x10000, kUltima = 0x30000;  // CKF_USER_PIN_COUNT_LOW, + FINAL_TRY
    struct Caso {
        const char* nome;
        bool digitar;  // the user types the PIN into the field
        bool iniciar;  // Start instead of Save
        bool esquecido;
    };
    for (const Caso c : {Caso{"Save, the PIN field untouched", false, false, false},
                         Caso{"Save after the PIN was typed", true, false, true},
                         Caso{"Start after the PIN was typed", true, true, true},
                         Caso{"Start, the PIN field untouched", false, true, false}}) {
        SCOPED_TRACE(c.nome);
        // Gives each case a configuration folder of its own, so the record of refused PINs starts
        // empty and nothing carries over from the case before.
        const test::ScopedEnv config("XDG_CONFIG_HOME", (dir_ / c.nome).string());
        // Registers two refused PINs for one token: the empty one, which stands in the field, and
        // "4321", which does not. The second shows that forgetting one PIN leaves the others
        // alone.
        TPINsRecusados::Registrar(token, "", kPoucas, {});
        TPINsRecusados::Registrar(token, "4321", kPoucas, {});
        shell_ = THeadlessShell();
        // In automatic mode Create would already press Start and save, before the test has typed
        // anything.
        base_.modoExecucao = 0;
        WriteIni();
        auto frm = Create();
        frm->pages["edtSmtpHost"].text = "smtp.example.com";
        if (c.digitar) {
            frm->pages["edtSenha"].text = "";
            // The text was empty before and stays empty; it is this mark alone that tells a typed
            // PIN from an untouched one. Without it the case would be the same as the first.
            frm->pages["edtSenha"].typed = true;
        }
        if (c.iniciar) {
            frm->BitBtn1Click();
            // Save is locked while work is running, so Pause opens it again for the save further
            // down.
            frm->BitBtn2Click();
        } else {
            ASSERT_TRUE(frm->btnSalvarConfigClick());
        }
        // The two answers must be opposites. A typed PIN is no longer refused and is vouched for;
        // an untouched one is still refused and is not vouched for.
        EXPECT_NE(TPINsRecusados::Recusado(token, "", kPoucas, {}), c.esquecido);
        EXPECT_EQ(TPINsRecusados::Abonado(token, "", {}), c.esquecido) << "vouched for at a last try";
        EXPECT_TRUE(TPINsRecusados::Recusado(token, "4321", kPoucas, {})) << "another PIN's refusal stays";
        EXPECT_TRUE(TPINsRecusados::Recusado(token, "4321", kUltima, {}));
        // Typed once: the next Save, the field untouched, vouches for nothing more.
        TPINsRecusados::Registrar(token, "", kPoucas, {});
        ASSERT_TRUE(frm->btnSalvarConfigClick());
        // The refusal was registered again and the second save must keep it, which shows that the
        // first save used up the typed mark.
        EXPECT_TRUE(TPINsRecusados::Recusado(token, "", kPoucas, {}));
    }
}

// The fill of the settings pages at creation takes the PIN field's text
// from the settings file: a typed mark the field had before (a toolkit
// setting its text while it builds the window) is cleared, so a Save with
// the field untouched keeps the refusal of that PIN and vouches for nothing.
TEST_F(MainWindow, TheFillOfThePagesClearsThePinFieldsTypedMark) {
    const std::string token = "Fabricante\x1FModelo\x1F" "0123\x1Frotulo";
    constexpr unsigned long kPoucas = 0x10000;  // CKF_USER_PIN_COUNT_LOW
    const test::ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "config").string());
    base_.modoExecucao = 0;
    // A PIN that is not empty lets the test see that the field's text really came from the
    // settings file.
    base_.senhaCert = "2468";
    base_.caminhoCert = (dir_ / "certificado.pfx").string();
    WriteIni();
    TPINsRecusados::Registrar(token, "2468", kPoucas, {});
    // Done by hand because Create would run the start-up at once, and the typed mark has to be set
    // between the constructor and FormCreate.
    auto frm = std::make_unique<TfrmPrincipal>(shell_, exe_, BrazilianFormatSettings());
    frm->pages["edtSenha"].typed = true;
    frm->Guarded([&] { frm->FormCreate(); });
    ASSERT_FALSE(shell_.endCode);
    EXPECT_EQ(frm->pages["edtSenha"].text, "2468");
    EXPECT_FALSE(frm->pages["edtSenha"].typed);
    ASSERT_TRUE(frm->btnSalvarConfigClick());
    EXPECT_TRUE(TPINsRecusados::Recusado(token, "2468", kPoucas, {}));
    EXPECT_FALSE(TPINsRecusados::Abonado(token, "2468", {}));
}

TEST_F(MainWindow, ExitPausesDisconnectsClosesAndEndsWithZero) {
    WriteIni();
    auto frm = Create();
    frm->BitBtn1Click();
    // Start alone does not prove a connection; this tick opens one, so that the exit has something
    // to close.
    frm->tCriarEnviarNFeTimer();
    ASSERT_TRUE(frm->zorvConexao.Connected());
    // Drops the events of the start, so the list compared below holds only what the exit does: the
    // window closes first and the program ends with 0 after it.
    shell_.events.clear();
    frm->EncerrarMonitor1Click();
    EXPECT_FALSE(frm->zorvConexao.Connected());
    EXPECT_FALSE(frm->tCriarEnviarNFe.Enabled());
    EXPECT_EQ(shell_.events, (std::vector<std::string>{"close", "end 0"}));
    EXPECT_EQ(frm->State(), TWindowState::Ended);
}

TEST_F(MainWindow, SaveRefusesWhatTheReaderWouldRefuseAndWritesNothing) {
    WriteIni();
    // These fields may not be empty, and the message is the one the reader of the settings file
    // would give at the next start. Refusing them on save keeps the program from writing a file it
    // could not start with.
    struct Case {
        const char* field;
        int page;
        const char* message;
    } cases[] = {
        {"edtUsuarioBd", 5,
         "Verifique as configurações setadas no arquivo .ini para [Banco de Dados]: a chave \"Usuario\" está vazia."},
        {"edtSenhaBd", 5,
         "Verifique as configurações setadas no arquivo .ini para [Banco de Dados]: a chave \"Senha\" está vazia."},
        {"edtNumSerie", 0,
         "Verifique as configurações setadas no arquivo .ini para [Certificado]: a chave \"NumSerie\" está vazia."},
    };
    for (const Case& c : cases) {
        shell_ = THeadlessShell();
        auto frm = Create();
        const std::string before = ReadFile(ini_);
        frm->pages[c.field].text.clear();
        // Goes through Start and not Save, so it also shows that a refused save stops the start:
        // the work timer stays off and the Start button stays open.
        frm->BitBtn1Click();
        EXPECT_EQ(shell_.Errors().back(), c.message) << c.field;
        EXPECT_EQ(frm->pages.activePage, c.page) << c.field;
        EXPECT_EQ(ReadFile(ini_), before) << c.field;
        EXPECT_FALSE(shell_.endCode) << c.field;
        EXPECT_FALSE(frm->tCriarEnviarNFe.Enabled()) << c.field;
        EXPECT_TRUE(frm->BitBtn1.enabled) << c.field;
        // The name with ".novo" must not be left behind either, so a refusal leaves the folder as
        // it was.
        EXPECT_FALSE(std::filesystem::exists(ini_.string() + ".novo"));
    }
}

TEST_F(MainWindow, SaveKeepsHiddenNumbersAndUnknownStateAndClampsVisibleOnes) {
    // Mixes values the pages do not show with values below the minimum of a visible field. Timeout
    // 1000, Tentativa 12, Intervalo 2 and QuantideProd 77 must come back unchanged, while
    // FonteEndereco 0 becomes 4 and LimiteLog 100 becomes 5000.
    WriteIni({{"WebService", "Timeout", "1000"},
              {"WebService", "Tentativa", "12"},
              {"WebService", "Intervalo", "2"},
              {"WebService", "Sincrono", "1"},
              {"WebService", "UF", "XX"},
              {"DANFE", "QuantideProd", "77"},
              {"DANFE", "FonteEndereco", "0"},
              {"Geral", "LimiteLog", "100"}});
    auto frm = Create();
    EXPECT_EQ(frm->pages["edtAguardar"].Value(), 5) << "the forced 1 shows as the minimum";
    EXPECT_EQ(frm->pages["seFonteEndereco"].Value(), 4);
    EXPECT_EQ(frm->pages["sedLogLinhas"].Value(), 5000);
    // "XX" is not in the list, so nothing is selected. The save must then keep the stored text and
    // not write an empty state over it, as the check on UF shows.
    EXPECT_EQ(frm->pages["cbUF"].itemIndex, -1);
    ASSERT_TRUE(frm->btnSalvarConfigClick());
    const std::pair<std::array<const char*, 2>, const char*> expected[] = {
        {{"WebService", "Timeout"}, "1000"}, {{"WebService", "Tentativa"}, "12"},
        {{"WebService", "Intervalo"}, "2"},  {{"WebService", "UF"}, "XX"},
        {{"DANFE", "QuantideProd"}, "77"},   {{"DANFE", "FonteEndereco"}, "4"},
        {{"Geral", "LimiteLog"}, "5000"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(PythonIni(ini_, key[0], key[1]), value) << key[1];

    // Well above the minimum of 5000, so it is stored as typed, both in the file and in the
    // settings held in memory.
    frm->pages["sedLogLinhas"].text = "20000";
    ASSERT_TRUE(frm->btnSalvarConfigClick());
    EXPECT_EQ(PythonIni(ini_, "Geral", "LimiteLog"), "20000");
    EXPECT_EQ(frm->settings.limLog, 20000);
    frm->pages["sedLogLinhas"].text = "muitas";
    ASSERT_TRUE(frm->btnSalvarConfigClick());
    EXPECT_EQ(PythonIni(ini_, "Geral", "LimiteLog"), "5000") << "a text that is not a number reads as the minimum";
}

TEST_F(MainWindow, ValidationWarnsNormalisesFoldersAndEmptiesTheMonitorNameInManualMode) {
    base_.nomeAppMonitoramento = "Monitor";
    WriteIni();
    auto frm = Create();
    // The folder is missing and its path ends in a slash. The save warns, moves to that page and
    // field, and still stores the path without the slash.
    frm->pages["edtPathNFe"].text = (dir_ / "falta").string() + "/";
    // Blanks around the path and the slash at its end are all removed. Left in, they would make an
    // existing folder look like a missing one.
    frm->pages["edtPathLogs"].text = "  " + (dir_ / "nfe").string() + "/ ";
    frm->pages["edtPathPDF"].text = "/tmp/pdf/";
    ASSERT_TRUE(frm->btnSalvarConfigClick()) << "validation only warns";
    EXPECT_EQ(shell_.Errors(), std::vector<std::string>{
                                   "Por favor, selecione um diretório para armazenar arquivos processados da NFe."});
    EXPECT_EQ(frm->pages.activePage, 2);
    EXPECT_EQ(frm->pages.focused, "edtPathNFe");
    EXPECT_EQ(frm->settings.localNfe, (dir_ / "falta").string());
    EXPECT_EQ(frm->settings.localArquivo, (dir_ / "nfe").string());
    EXPECT_EQ(frm->settings.localPdf, "/tmp/pdf");
    // In manual mode nothing marks the monitor table, and the save drops the name "Monitor" that
    // came from the file.
    EXPECT_EQ(frm->settings.nomeAppMonitoramento, "");
}

TEST_F(MainWindow, LibraryChoiceMovesTheOtherListsToItsPreset) {
    WriteIni();
    auto frm = Create();
    // Setting the index does not tell the window anything, so the change handler has to be called
    // by hand after it.
    frm->pages["cbSSLLib"].itemIndex = 2;  // libCapicom
    frm->LibraryChoiceChange("cbSSLLib");
    EXPECT_EQ(frm->pages["cbCryptLib"].SelectedText(), "cryCapicom");
    EXPECT_EQ(frm->pages["cbHttpLib"].SelectedText(), "httpWinINet");
    EXPECT_EQ(frm->pages["cbXmlSignLib"].SelectedText(), "xsMsXmlCapicom");
    EXPECT_FALSE(frm->pages["cbSSLType"].enabled);
    frm->pages["cbSSLLib"].itemIndex = 1;  // libOpenSSL
    frm->LibraryChoiceChange("cbSSLLib");
    EXPECT_EQ(frm->pages["cbCryptLib"].SelectedText(), "cryOpenSSL");
    EXPECT_EQ(frm->pages["cbHttpLib"].SelectedText(), "httpOpenSSL");
    EXPECT_EQ(frm->pages["cbXmlSignLib"].SelectedText(), "xsLibXml2");
    // The SSL type was switched off by the choice before; going back to OpenSSL must open it again
    // and not only move the three lists.
    EXPECT_TRUE(frm->pages["cbSSLType"].enabled);
}

TEST_F(MainWindow, PickersNoticesAndTrayCallback) {
    WriteIni();
    auto frm = Create();
    frm->pages["edtLogoMarca"].text = "antes.jpg";
    // No file has been set in the shell yet, which stands for a cancelled dialog.
    frm->sbtnLogoMarcaClick();
    EXPECT_EQ(frm->pages["edtLogoMarca"].text, "antes.jpg") << "a cancelled picker changes nothing";
    shell_.nextFile = "/x/marca.jpg";
    frm->btnMarcadaguaClick();
    EXPECT_EQ(frm->pages["edtMarcadagua"].text, "/x/marca.jpg");
    shell_.nextFile = "/x/cert.pfx";
    frm->sbtnCaminhoCertClick();
    EXPECT_EQ(frm->pages["edtCaminho"].text, "/x/cert.pfx");
    // The pickers open in the program's folder, written with a slash at its end. Each recorded
    // request joins the title, the default extension, the filters and this folder with bars.
    const std::string folder = dir_.path().string() + "/";
    EXPECT_EQ(shell_.pickerRequests,
              (std::vector<std::string>{
                  "Selecione o Logo|*.jpg|Arquivos JPG (*.jpg)|*.jpg|Todos os Arquivos (*.*)|*.*|" + folder,
                  "Selecione a Marca-dágua|*.jpg|Arquivos JPG (*.jpg)|*.jpg|Todos os Arquivos (*.*)|*.*|" + folder,
                  "Selecione o Certificado|*.pfx|Arquivos PFX (*.pfx)|*.pfx|Todos os Arquivos (*.*)|*.*|" +
                      folder}));
    shell_.pickerRequests.clear();
    shell_.nextFolder = "/srv/pdf";
    frm->pages["edtPathPDF"].text = "";
    frm->PathClick("edtPathPDF");
    // The first call finds an empty field and opens in the program's folder; the second opens in
    // the folder that the first one put into the field.
    frm->PathClick("edtPathPDF");
    EXPECT_EQ(shell_.pickerRequests, (std::vector<std::string>{folder, "/srv/pdf"}));

    frm->GetDefaultPrinterName();
    shell_.defaultPrinter = "Laser";
    frm->GetDefaultPrinterName();
    EXPECT_EQ(shell_.Notices(), (std::vector<std::string>{"Nenhuma impressora Padrão foi detectada", "Laser"}));

    // The store picker is not available with the OpenSSL back-end: the hook records why.
    frm->Guarded([&] { frm->sbtnGetCertClick(); });
    EXPECT_TRUE(Has(frm->mResp, "SelecionarCertificado"));
    EXPECT_NE(GeneralLog().find(" ERRO] "), std::string::npos);

    shell_.events.clear();
    // The double use of 515 below depends on this: it hides a visible window and shows a hidden
    // one, so the first call gives "hide" and the second "show".
    shell_.visible = true;
    frm->TrayCallback(516);
    frm->TrayCallback(515);
    frm->TrayCallback(515);
    frm->TrayCallback(513);
    EXPECT_EQ(shell_.events, (std::vector<std::string>{"popup", "hide", "show", "restore"}));
    shell_.trayAvailable = false;
    shell_.events.clear();
    // The tray icon is tried first, and when it cannot be had the window is minimised. Hiding it
    // instead would leave the user with no way to bring it back.
    frm->HideToTray();
    EXPECT_EQ(shell_.events, (std::vector<std::string>{"tray ZorvNFe", "minimise"}));
}

TEST_F(MainWindow, ValidityNoticeLoadsThePfxAndShowsItsExpiry) {
    VREL_REQUIRE_PROGRAM("openssl");
    const std::string pfx = (dir_ / "certificado.pfx").string();
    const std::string folder = ShellQuote(dir_.path().string());
    // Makes a self-signed certificate valid for 40 days and packs it with its key into a PFX,
    // whose password is the one put into the settings below.
    ASSERT_EQ(RunCommand("cd " + folder +
                         " && openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=EMPRESA:11222333000181' -days 40 "
                         "-keyout k.pem -out c.pem 2>/dev/null && openssl pkcs12 -export -inkey k.pem -in c.pem "
                         "-out certificado.pfx -passout pass:s3nha")
                  .exitCode,
              0);
    // Asks openssl for the end date and has date turn it into day/month/year, so the expected
    // value does not come from the program's own reading. The output ends with a newline, which
    // the comparison adds to the other side.
    const std::string expiry = RunCommand("cd " + folder +
                                          " && date -d \"$(openssl x509 -enddate -noout -in c.pem | cut -d= -f2)\" "
                                          "+%d/%m/%Y")
                                   .output;
    base_.caminhoCert = pfx;
    base_.senhaCert = "s3nha";
    base_.SSLLib = 1;
    base_.CryptLib = 1;
    base_.HttpLib = 3;
    base_.XmlSignLib = 4;
    WriteIni();
    auto frm = Create();
    frm->Guarded([&] { frm->ValidadeClick(); });
    ASSERT_EQ(shell_.Notices().size(), 1u) << (frm->mResp.Count() ? frm->mResp.Lines[0] : "");
    EXPECT_EQ(shell_.Notices()[0].substr(0, 10) + "\n", expiry);
    // The date takes 10 characters, and a blank with a time of the form 00:00:00 takes 9 more,
    // which gives 19.
    EXPECT_EQ(shell_.Notices()[0].size(), 19u) << shell_.Notices()[0];
}

TEST_F(MainWindow, StorePickerListsTheStoreAndFillsTheSerialNumber) {
    VREL_REQUIRE_PROGRAM("openssl");
    const auto store = dir_ / "certificados";
    std::filesystem::create_directories(store);
    ::chmod(store.c_str(), 0700);
    // The serial number is fixed so that the test can look for it. Certificate and key go into one
    // PEM file, and the temporary files are removed so that the store holds a single entry.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(store.string()) +
                         " && (openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=EMPRESA LOJA:11222333000181' "
                         "-set_serial 0x0ABC12 -days 40 -keyout k.tmp -out c.tmp && cat c.tmp k.tmp > loja.pem && "
                         "rm c.tmp k.tmp && chmod 600 loja.pem) >/dev/null 2>&1")
                  .exitCode,
              0);
    ::setenv("VREL_CERT_STORE", store.c_str(), 1);
    ::setenv("VREL_PKCS11_MODULE", "none", 1);
    base_.SSLLib = 4;  // libWinCrypt
    base_.CryptLib = 3;
    base_.HttpLib = 2;
    base_.XmlSignLib = 4;
    WriteIni();
    auto frm = Create();
    shell_.pickerRequests.clear();
    shell_.nextListChoice = std::nullopt;  // cancelled
    frm->Guarded([&] { frm->sbtnGetCertClick(); });
    // After a cancelled list the field is expected to be empty, not to show the 0A1B that base_
    // carries.
    EXPECT_EQ(frm->pages["edtNumSerie"].text, "");
    ASSERT_EQ(shell_.listItems.size(), 1u);
    // Nine characters are the six of the serial number and the three of " - ". The leading zero
    // must be kept, since the number is stored as text.
    EXPECT_EQ(shell_.listItems[0].substr(0, 9), "0ABC12 - ") << shell_.listItems[0];
    EXPECT_NE(shell_.listItems[0].find("CN=EMPRESA LOJA:11222333000181"), std::string::npos);
    EXPECT_EQ(shell_.pickerRequests,
              (std::vector<std::string>{"Selecione um Certificado|Selecione o Certificado que deseja utilizar:"}));

    // Index 0 picks the first and only entry. The field gets the serial number alone, without the
    // holder's name that the list shows after it.
    shell_.nextListChoice = 0;
    frm->Guarded([&] { frm->sbtnGetCertClick(); });
    EXPECT_EQ(frm->pages["edtNumSerie"].text, "0ABC12");
    ::unsetenv("VREL_CERT_STORE");
    ::unsetenv("VREL_PKCS11_MODULE");
}

}  // namespace
}  // namespace vrel::test
