// History, inconsistency, e-mail queue, failure booking and transmission
// bookkeeping routines against the seeded SQLite database; rows read back
// with Python. Failures are provoked by renaming a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "AppDatabaseFixture.h"
#include "ChildProcess.h"
#include "app/DatabaseBooking.h"
#include "app/EmailQueueQueries.h"
#include "app/FailureBooking.h"
#include "app/HistoryRows.h"
#include "app/TerminationRequest.h"
#include "app/TransmissionBookkeeping.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// Invoice 10 outbound (customer 1001, order 50, carrier CNPJ of person 3001),
// invoice 20 inbound (supplier 2001), invoice 30 outbound carried by an own branch.
constexpr const char* kInvoices =
    "INSERT INTO dadosnotanfe (numord, tpnf, femail, nnf, vnf, EMITIRGNRE) VALUES (10, 1, 1, 1234, 100.5, 1);"
    "INSERT INTO dadosnotanfe (numord, tpnf, femail, nnf, vnf, EMITIRGNRE) VALUES (20, 0, 1, 77, 10, 0);"
    "INSERT INTO dadosnotanfe (numord, tpnf, femail, nnf, vnf) VALUES (30, 1, 8, 3, 1);"
    "INSERT INTO nfsaidacad (numord, filial, numnota, modelonf, codclie, numped, tpo) VALUES "
    "(10, '01', 1234, '55', 1001, 50, '2.01');"
    "INSERT INTO nfsaidacad (numord, filial, numnota, modelonf, codclie, numped, tpo) VALUES "
    "(30, '01', 3, '55', 1002, 0, '2.01');"
    "INSERT INTO nfentracad (numord, filial, numnota, modelonf, codfor, tpo) VALUES (20, '01', 77, '55', 2001, '6.01');"
    "INSERT INTO pediclicomplemento (numped, email) VALUES (50, 'pedido@cliente.example');"
    "INSERT INTO dadostransportenfe (numord, cnpj, cpf) VALUES (10, '77888999000110', '');"
    "INSERT INTO dadostransportenfe (numord, cnpj, cpf) VALUES (30, '12345678000195', '');"
    "INSERT INTO complementonfsaida (numord, chavedeacessonfe, situacaonfe, recibodpec) VALUES "
    "(10, '31231211222333000181550010000012341000012345', 'A', '  ');"
    "INSERT INTO complementonfsaida (numord, chavedeacessonfe, situacaonfe, recibodpec) VALUES (30, '', 'T', "
    "'135230000012345');"
    "INSERT INTO complementonfentra (numord, chavedeacessonfe, situacaonfe) VALUES (20, '', NULL);"
    "INSERT INTO filanfe (filial, numord, tipoNfe) VALUES ('01', 10, 'S');"
    "INSERT INTO filanfe (filial, numord, tipoNfe) VALUES ('02', 20, 'E');";

// Fixture for the booking tests. A test starts from the seeded database of the base class plus
// three invoices, calls one or more routines with connection_ and log_, and checks four traces of
// the call: the rows, the log file, the statements caught in trace_ and, for the selects, the
// value handed back. The second argument of the routines picks the dialect: 0 writes getdate(), 1
// writes sysdate.
class Booking : public test::AppDatabase {
protected:
    void SetUp() override {
        // The base set-up comes first because the invoice inserts need the database and tables it
        // prepares.
        AppDatabase::SetUp();
        Sql(kInvoices);
        // The branch list cache is not a member of this fixture, so a list left by an earlier test
        // in the same process is dropped before the test body runs.
        ClearBranchListCache();
    }
    // Ordering by rowid gives the rows in the order they were inserted, so the expected strings
    // also fix the order of the bookings. The date column is left out because it changes with the
    // clock.
    std::string History() const { return Rows("select numord, historico, usuario from historiconfe order by rowid"); }
    std::string Inconsistencies() const {
        return Rows("select numord, codmensagem, descricao from inconsistencianfe order by rowid");
    }
};

// Covers what both insert routines do to a text before storing it (line breaks, quotes, length)
// and what they leave behind when a required value is empty. The limits differ: 254 characters for
// a history row, 500 for an inconsistency row.
TEST_F(Booking, HistoryAndInconsistencyTexts) {
    // Both texts exceed their column's limit, 300 against 254 and 600 against 500, so a cut that
    // is missing or uses the other table's limit shows in the comparison.
    const std::string longText(300, 'h'), longDesc(600, 'd');
    std::string words;  // 41 words of 6 characters: 286 with their blanks
    // Adding 100000 and dropping the first digit keeps five digits with leading zeros, giving
    // p00000, p00001 and so on. With its blank a word takes 7 characters, so 36 words fill 252 and
    // the cut at 254 falls two characters into the 37th word.
    for (int i = 0; i < 41; ++i) words += (i ? " p" : "p") + std::to_string(100000 + i).substr(1);
    InsertHistory(connection_, 0, log_, "it's", "10", "1");
    InsertHistory(connection_, 0, log_, longText, "10", "1");
    InsertHistory(connection_, 0, log_, "linha 1\r\nlinha 2\nfim\r\n", "10", "1");
    InsertHistory(connection_, 0, log_, words, "10", "1");
    std::string accents;  // 60 words of 4 characters and a blank, 300 characters, 360 bytes
    for (int i = 0; i < 60; ++i) accents += "ação ";
    InsertHistory(connection_, 0, log_, accents, "10", "1");
    InsertInconsistency(connection_, 0, log_, "E04", "it's", "10", "1");
    InsertInconsistency(connection_, 0, log_, "E04", longDesc, "10", "1");
    InsertInconsistency(connection_, 0, log_, "E07", "Falha SMTP.\r\n550 recusado\nfim\r\n", "10", "1");
    // Lines keep a blank between them; a long text keeps its first 254
    // characters, wherever they end (in a word, after a blank, inside a
    // two-byte character's word).
    std::string accents254;
    // 50 words with their blanks make 250 characters, and the word added after the loop brings
    // them to 254. In UTF-8 this text takes 356 bytes, so a cut that counted bytes would end
    // earlier and fail here.
    for (int i = 0; i < 50; ++i) accents254 += "ação ";
    accents254 += "ação";
    // Rows prints text as Python does, which is why the value holding an apostrophe appears in
    // double quotes. The history keeps that apostrophe, and the break at the end of the three-line
    // text leaves no blank behind.
    EXPECT_EQ(History(), "'10'|\"it's\"|'1'\n'10'|'" + std::string(254, 'h') + "'|'1'\n'10'|'linha 1 linha 2 fim'|'1'\n'10'|'" +
                             words.substr(0, 254) + "'|'1'\n'10'|'" + accents254 + "'|'1'\n");
    // Unlike the history, the inconsistency row loses the apostrophe: it's is stored as its.
    // Anyone comparing the two tables for the same message has to allow for that.
    EXPECT_EQ(Inconsistencies(), "'10'|'E04'|'its'\n'10'|'E04'|'" + std::string(500, 'd') +
                                     "'\n'10'|'E07'|'Falha SMTP. 550 recusado fim'\n");
    // In LIKE an underscore stands for exactly one character, so the pattern demands a date, a
    // time and three digits of milliseconds. The count of 5 says that every history row written so
    // far has that form.
    EXPECT_EQ(Rows("select count(*) from historiconfe where dataprocessamento like '____-__-__ __:__:__.___'"), "5\n");
    EXPECT_EQ(Log(), "");
    // Missing inputs write no row, only their fixed lines.
    InsertHistory(connection_, 0, log_, "x", "", "1");
    // Only the code is empty here and the invoice number is present, so the refusal can still be
    // told in a history row of invoice 10. The history call before it has no invoice number and
    // can only leave its log line.
    InsertInconsistency(connection_, 0, log_, "", "x", "10", "1");
    EXPECT_EQ(Log(),
              "Erro ao tentar inserir registro na tabela [historiconfe]. Erro: campos numOrd, descricao e/ou usuario "
              "vazios.\r\nErro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos  codMensagem, "
              "descricao e/ou numOrd vazios.\r\n");
    // The five rows written above hold rowids 1 to 5, so this reads just what the refused calls
    // added: one row, from the inconsistency. Its text has one blank after "campos" where the log
    // line has two, and both are compared exactly.
    EXPECT_EQ(Rows("select historico from historiconfe where rowid > 5"),
              "'Erro ao tentar inserir registro na tabela [inconsistencianfe]. Erro: campos codMensagem, descricao "
              "e/ou numOrd vazios.'\n");
}

// Walks down the chain of fallbacks. An inconsistency that cannot be inserted becomes a history
// row, and a history row that cannot be inserted leaves only the log line. Renaming the table
// makes the statement fail while the connection and the other tables go on working.
TEST_F(Booking, FailedInconsistencyInsertFallsBackToHistory) {
    Sql("ALTER TABLE inconsistencianfe RENAME TO inconsistencianfe_x;");
    InsertInconsistency(connection_, 0, log_, "E01", "falhou", "10", "1");
    // The statement begins with a blank, and the history row is the database's error followed
    // directly by the statement. Together they stay under 254 characters, so the row holds the
    // whole text and can be compared in full.
    const std::string statement =
        " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
        ":_codMensagem, :_descricao, getdate())";
    EXPECT_EQ(History(), "'10'|'no such table: inconsistencianfe" + statement + "'|'1'\n");
    EXPECT_EQ(Log(), "Erro ao tentar inserir registro na tabela [inconsistencianfe]. Script:" + statement +
                         ".Erro: no such table: inconsistencianfe\r\n");
    // Now both tables are gone, so no row can tell the failure. The log still holds the line of
    // the first failure, hence the search for a part of it instead of an exact comparison.
    Sql("ALTER TABLE historiconfe RENAME TO historiconfe_x;");
    InsertHistory(connection_, 0, log_, "x", "10", "1");
    EXPECT_NE(Log().find("Erro ao tentar inserir registro na tabela [historiconfe]. Script: insert into historiconfe "
                         "(dataprocessamento, numord, historico, usuario) values (getdate(), :_numOrd , :_descricao , "
                         ":_usuario ).Erro: no such table: historiconfe\r\n"),
              std::string::npos);
}

// A status of 1 is the special case: the routine first reads whether the invoice is inbound (tpnf
// 0) and then writes 7 in place of 1. Other statuses are written as given without that read, as
// invoice 30 shows by going from 8 to 2.
TEST_F(Booking, EmailStatus) {
    UpdateEmailStatus(connection_, 0, log_, "20", "1", "1");  // inbound: 1 becomes 7
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "1");
    UpdateEmailStatus(connection_, 0, log_, "30", "1", "2");
    EXPECT_EQ(Rows("select numord, femail from dadosnotanfe order by numord"), "10|1\n20|7\n30|2\n");
    // Without an invoice number there is no row to update and none to attach an inconsistency to,
    // so the log line is the only trace.
    UpdateEmailStatus(connection_, 0, log_, "", "1", "2");
    EXPECT_EQ(Log(), "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd vazio.\r\n");
    // Values that are not digits run no statement.
    trace_.clear();
    // The number and the status become part of the statement's text instead of being bound, so
    // each must consist of digits before a statement is built. The first call breaks the rule with
    // its number, the second with its status.
    UpdateEmailStatus(connection_, 0, log_, "10 or 1=1", "1", "2");
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "2; drop table x");
    // The trace need not be empty, because the refusals are themselves inserted as E01 rows. What
    // must not appear is a statement that names the invoice table.
    for (const auto& t : trace_) EXPECT_EQ(t.sql.find("dadosnotanfe"), std::string::npos) << t.sql;
    EXPECT_EQ(Rows("select codmensagem, descricao from inconsistencianfe"),
              "'E01'|'Valor inválido: 10 or 1=1'\n'E01'|'Valor inválido: 2; drop table x'\n");
    // Failures of both statements.
    Sql("ALTER TABLE dadosnotanfe RENAME TO dadosnotanfe_x;");
    // Status 1 is used so that both statements run against the missing table. The failed read of
    // tpnf is booked as E07 and does not stop the routine: the update is still tried, with the
    // status as given, and its failure is booked as E01.
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "1");
    // The first two rows belong to the refused values above. These two join the error and the
    // statement without a separator, so "dadosnotanfe" runs straight into "select" or "update".
    EXPECT_EQ(Rows("select codmensagem, descricao from inconsistencianfe where rowid > 2"),
              "'E07'|'no such table: dadosnotanfeselect tpnf from dadosnotanfe where tpnf = 0 and numord = 10'\n"
              "'E01'|'no such table: dadosnotanfeupdate dadosnotanfe set femail = 1 where numord = 10'\n");
    EXPECT_NE(Log().find("Erro ao tentar selecionar registro tpnf na tabela [dadosnotanfe]. Script:select tpnf from "
                         "dadosnotanfe where tpnf = 0 and numord = 10.Erro: no such table: dadosnotanfe\r\n"),
              std::string::npos);
}

// What the refused-writes rule counts: a status taken is a booking; the
// rows telling that a status was refused, and the monitoring mark, are not,
// so a database that refuses every status still ends the program.
TEST_F(Booking, OnlyWritesThatBookCountAsTaken) {
    // Taking the tally also sets it back to zero, so this call throws away whatever was counted
    // before and the next one sees the status write alone.
    connection_.TakeWriteTally();
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "2");
    EXPECT_EQ(connection_.TakeWriteTally().taken, 1);

    // The trigger refuses the status while the table stays in place, so reads of it and writes to
    // other tables still succeed. That separates a database that refuses one kind of write from
    // one where everything fails.
    Sql("CREATE TRIGGER recusa_status BEFORE UPDATE OF femail ON dadosnotanfe BEGIN SELECT RAISE(ABORT, 'recusado'); "
        "END;");
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "3");
    MarkMonitorAlive(connection_, 0, log_, "dbuser", "ZorvNFeEmail");
    // Three writes were tried since the last tally: the status (refused), the row telling the
    // refusal and the monitor mark. The refused status gives the single failure, and the two that
    // succeeded must leave the taken count at 0.
    const TSQLConnection::TWriteTally tally = connection_.TakeWriteTally();
    EXPECT_EQ(tally.taken, 0);
    EXPECT_EQ(tally.failed, 1);
    // The rows telling the refusal are written all the same.
    EXPECT_NE(Rows("select codmensagem from inconsistencianfe").find("'E01'"), std::string::npos);
    // The mark did reach its table. The tally leaves it out because of what it is, not because it
    // failed.
    EXPECT_EQ(Rows("select CONTROLE from MONITORA_APLICATIVO"), "1\n");
}

// Another process (Python's sqlite3) holds the write lock: one booking
// waits for it once. Its first statement fails after the driver's bounded
// wait; the rows that would tell the failure are not tried after it (each
// leaves its log line), so nothing waits a second time. Once the lock is
// gone the next booking writes.
TEST_F(Booking, ABookingOnABusyDatabaseWaitsOnce) {
    // The child's output goes to files because the test has to learn from outside when the lock is
    // held: it waits for a word to appear in the first file and shows the second if that never
    // happens.
    const std::filesystem::path out = dir_ / "holder.out", err = dir_ / "holder.err";
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing a row.
    // isolation_level=None keeps Python from opening or closing transactions by itself, and the
    // flushed "held" is printed only after the lock is taken. The long sleep keeps the lock for
    // the rest of the test unless the child is ended sooner.
    auto holder = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-c",
                                 "import sqlite3,sys,time\n"
                                 "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                 "c.execute('BEGIN IMMEDIATE')\n"
                                 "print('held',flush=True)\n"
                                 "time.sleep(120)\n",
                                 db_.string()},
        out, err);
    ASSERT_TRUE(test::WaitForText(out, "held", 20000, holder.get())) << test::ReadFile(err);

    // Counts the traced statements that mention a table. As the trace holds statements that failed
    // too, this is the number of attempts, not of rows written.
    const auto attempts = [this](const std::string& table) {
        return std::count_if(trace_.begin(), trace_.end(),
                             [&](const test::TracedStatement& t) { return t.sql.find(table) != std::string::npos; });
    };
    // A status write and the rows of its failure.
    trace_.clear();
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "2");
    // Comparing the whole list proves more than a count: the update was tried once, and neither
    // the inconsistency nor its history fallback reached the database after it.
    EXPECT_EQ(TracedSql(), std::vector<std::string>{"update dadosnotanfe set femail = 2 where numord = 10"});
    // A failure booked as history, inconsistency and status.
    trace_.clear();
    {
        // The scope joins the three calls into one booking. The first insert uses up the single
        // wait, and the inconsistency and the status that follow are refused without being sent.
        // Without the scope each call would be a booking of its own with its own wait.
        const TBookingScope booking(connection_);
        InsertHistory(connection_, 0, log_, "Falha", "10", "1");
        InsertInconsistency(connection_, 0, log_, "E07", "Falha", "10", "1");
        UpdateEmailStatus(connection_, 0, log_, "10", "1", "6");
        // A read still runs: the lock does not hold it up, and a refused
        // read would look like an invoice without its key.
        std::string key;
        SelectAccessKey(connection_, 0, log_, "10", "S", "1", key);
        EXPECT_EQ(key, "31231211222333000181550010000012341000012345");
    }
    // The two statements are the history insert that met the lock and the read of the key. A third
    // would mean that a later write of the same booking had been sent to the locked database.
    EXPECT_EQ(trace_.size(), 2u);
    EXPECT_EQ(attempts("historiconfe"), 1);
    // Every statement left its line: the first booking's update, the
    // inconsistency with its history fallback, the history and the failure's
    // own line (4); the second booking's history, inconsistency with its
    // fallback (3) and its update like the first (4); later the session's end.
    const auto lockedLines = [this] {
        // The log is read afresh on each call because it grows between the checks. Occurrences of
        // the text are counted, not lines, so the expected numbers hold only while each failure
        // names the error once.
        const std::string log = Log();
        std::size_t locked = 0;
        for (std::size_t at = log.find("database is locked"); at != std::string::npos;
             at = log.find("database is locked", at + 1))
            ++locked;
        return locked;
    };
    // The first status write gives 4 occurrences, and the scope gives 3 for its history and
    // inconsistency and 4 for its status, 11 in all. Writes that were skipped still log the lock
    // error as their reason, so nothing of the booking is lost from the log.
    EXPECT_EQ(lockedLines(), 11u) << Log();
    EXPECT_NE(Log().find("Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Script:update dadosnotanfe set "
                         "femail = 2 where numord = 10.Erro: database is locked\r\n"),
              std::string::npos);

    // Ending while the lock is held: the session's end is tried once, and
    // the connection is closed even so (the window disconnects twice).
    RequestTermination();
    trace_.clear();
    // With termination requested, the update of the session row is tried once. It meets the lock
    // and the call returns false, but the connection must be closed all the same.
    EXPECT_FALSE(DisconnectDatabase(connection_, 0, log_, 8));
    EXPECT_FALSE(connection_.Connected());
    // On a closed connection the call has nothing left to do and returns true. The attempts
    // counted below stay at 1, so this second call sends no statement.
    EXPECT_TRUE(DisconnectDatabase(connection_, 0, log_, 8));
    // The request is not tied to the connection or the fixture, so it is withdrawn before the rest
    // of the test and later tests run.
    ClearTerminationRequest();
    EXPECT_EQ(attempts("SESSAOAPLICATIVO"), 1);
    EXPECT_EQ(lockedLines(), 12u) << Log();

    // Ending the child process releases its lock. The connection was closed by the disconnect
    // above and has to be opened again before the next booking.
    holder.reset();
    connection_.Open();
    trace_.clear();
    UpdateEmailStatus(connection_, 0, log_, "10", "1", "2");
    EXPECT_EQ(attempts("dadosnotanfe"), 1);
    EXPECT_EQ(Rows("select femail from dadosnotanfe where numord = 10"), "2\n");
    // The rows skipped or failed during the lock are not kept for later: once the database accepts
    // writes only the new status arrives, and both tables stay empty.
    EXPECT_EQ(Inconsistencies(), "");
    EXPECT_EQ(History(), "");
}

// The three selects return their addresses in one string joined by semicolons. Whatever the reason
// for finding none (no match, missing number, failed statement), the string must come back empty
// and not hold the addresses of the previous call.
TEST_F(Booking, RecipientAddresses) {
    std::string a;
    SelectPartyEmails(connection_, 0, log_, "10", "1", 1, a);
    const std::set<std::string> customer{"compras@cliente.example", "fiscal@cliente.example"};
    // The order of the two addresses is not fixed, so the length is compared first: 23 + 1 + 22 =
    // 46 characters. One address given twice would make 47 or 45, so length and membership
    // together prove that each appears once.
    EXPECT_EQ(a.size(), std::string("compras@cliente.example;fiscal@cliente.example").size());
    EXPECT_TRUE(customer.count(a.substr(0, a.find(';'))) && customer.count(a.substr(a.find(';') + 1))) << a;
    // The direction argument chooses the party: 1 looks for the customer of an outbound invoice, 0
    // for the supplier of an inbound one, here supplier 2001 of invoice 20.
    SelectPartyEmails(connection_, 0, log_, "20", "1", 0, a);
    EXPECT_EQ(a, "nfe@fornecedor.example");
    SelectOrderEmails(connection_, 0, log_, "10", "1", 1, a);
    EXPECT_EQ(a, "pedido@cliente.example");
    // The same variable still holds the order's address from the call above, so the empty result
    // also shows that the routine clears it.
    SelectOrderEmails(connection_, 1, log_, "10", "1", 1, a);  // only on SQL Server
    EXPECT_EQ(a, "");
    SelectCarrierEmails(connection_, 0, log_, "10", "1", a);
    EXPECT_EQ(a, "coleta@transportadora.example");
    // The carrier's CNPJ on invoice 30 is that of an own branch. The select leaves out people
    // listed as branches, so a company carrying its own goods gets no carrier mail, and that is
    // not an error.
    SelectCarrierEmails(connection_, 0, log_, "30", "1", a);  // the carrier is an own branch
    EXPECT_EQ(a, "");
    EXPECT_EQ(Log(), "");
    SelectPartyEmails(connection_, 0, log_, "", "1", 1, a);
    SelectCarrierEmails(connection_, 0, log_, "", "1", a);
    EXPECT_EQ(Log(),
              "Erro = 2 ao tentar selecionar registro (email do cliente) na tabela [comunicacao]. Erro: campo numOrd "
              "vazio.\r\nErro = 2 ao tentar selecionar registro (email da transportadora) na tabela [comunicacao]. "
              "Erro: campo numOrd vazio.\r\n");
    Sql("ALTER TABLE comunicacao RENAME TO comunicacao_x; ALTER TABLE pediclicomplemento RENAME TO p_x;");
    SelectPartyEmails(connection_, 0, log_, "10", "1", 1, a);
    EXPECT_EQ(a, "");
    SelectOrderEmails(connection_, 0, log_, "10", "1", 1, a);
    SelectCarrierEmails(connection_, 0, log_, "10", "1", a);
    // The code tells which select failed only in part: party and order share E02, and the carrier
    // has E08. The log lines name the party, so they are needed to tell the first two apart.
    EXPECT_EQ(Rows("select codmensagem from inconsistencianfe"), "'E02'\n'E02'\n'E08'\n");
    EXPECT_NE(Log().find("Erro = 1 ao tentar selecionar registro (email do Pedido) na tabela [pediclicomplemento]. "
                         "Script:select distinct email as email from pediclicomplemento where email is not null and "
                         "email <> '' and numped in(select numped from nfsaidacad where numord =  10 and numped > 7 "
                         "and tpo like '2_%').Erro: no such table: pediclicomplemento\r\n"),
              std::string::npos);
}

// The two reads treat a missing row differently. For the access key it is an ordinary empty
// result. For the DPEC receipt it returns "0" and is booked under G24, as the checks below show.
TEST_F(Booking, AccessKeyAndDpecReceipt) {
    std::string key;
    SelectAccessKey(connection_, 0, log_, "10", "S", "1", key);
    EXPECT_EQ(key, "31231211222333000181550010000012341000012345");
    SelectAccessKey(connection_, 0, log_, "99", "S", "1", key);
    EXPECT_EQ(key, "");
    // The missing value here is the invoice type, which decides between the outbound and the
    // inbound table. The inconsistency names both required fields, while the log line names only
    // numOrd.
    SelectAccessKey(connection_, 0, log_, "10", "", "1", key);
    EXPECT_EQ(Inconsistencies(), "'10'|'G06'|'Erro ao tentar selecionar registro na tabela [complementonfsaida]. Erro: "
                                 "campos tipoNfe e/ou numOrd vazios.'\n");
    EXPECT_EQ(Log(), "Erro ao tentar selecionar registro na tabela [complementonfsaida]. Erro: campo numOrd vazio.\r\n");
    // The starting "x" makes sure that the "0" comes from the routine. Invoice 10 holds two blanks
    // as its receipt, which count as no receipt, so callers need to test for "0" only.
    std::string receipt = "x";
    SelectDpecReceipt(connection_, 0, "10", "S", log_, "1", receipt);
    EXPECT_EQ(receipt, "0");  // blank
    SelectDpecReceipt(connection_, 0, "30", "S", log_, "1", receipt);
    EXPECT_EQ(receipt, "135230000012345");
    SelectDpecReceipt(connection_, 0, "99", "S", log_, "1", receipt);
    EXPECT_EQ(receipt, "0");
    EXPECT_NE(Log().find("Erro ao tentar buscar registro de recibodpec na tabela [complementonfsaida]. Script:select "
                         "recibodpec from complementonfsaida where numord = 99.Erro: Registro não encontrado.\r\n"),
              std::string::npos);
    EXPECT_EQ(Rows("select descricao from inconsistencianfe where codmensagem = 'G24'"),
              "'Buscar registro de recibodpec na tabela [complementonfsaida]select recibodpec from complementonfsaida "
              "where numord = 99'\n");
    Sql("ALTER TABLE complementonfsaida RENAME TO c_x;");
    SelectAccessKey(connection_, 0, log_, "10", "S", "1", key);
    EXPECT_NE(Log().find("Erro ao tentar selecionar registro na tabela [complementonfsaida]. Script:select "
                         "chavedeacessonfe from complementonfsaida where numord = 10. Erro: no such table: "
                         "complementonfsaida\r\n"),
              std::string::npos);
}

TEST_F(Booking, MonitorMarkAndBranchList) {
    MarkMonitorAlive(connection_, 0, log_, "dbuser", "ZorvNFeEmail");
    EXPECT_EQ(Rows("select CONTROLE from MONITORA_APLICATIVO"), "1\n");
    Sql("ALTER TABLE MONITORA_APLICATIVO RENAME TO m_x;");
    MarkMonitorAlive(connection_, 0, log_, "dbuser", "ZorvNFeEmail");
    // The mark belongs to no invoice, so its failure is kept under number 1 with the database user
    // in the user column. It goes to the history and not to the inconsistencies.
    EXPECT_EQ(History(), "'1'|'no such table: MONITORA_APLICATIVOUPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE "
                         "NOME_APLICATIVO =:_NOME '|'dbuser'\n");
    // The setting is split at its commas and each item is quoted for an SQL IN list. A comma
    // inside double quotes does not split, a blank after a comma stays in the item (' 02' is not
    // '02'), and an empty setting gives one empty item.
    struct Case {
        const char* setting;
        const char* list;
    } cases[] = {{"01", "( '01' )"}, {"01,02", "( '01', '02' )"}, {"01, 02", "( '01', ' 02' )"},
                 {"\"0,1\",2", "( '0,1', '2' )"}, {"", "( '' )"}};
    for (const Case& c : cases) {
        // Clearing before each case makes this loop test how the list is built. The loop after it
        // leaves the cache filled and so tests how it is reused.
        ClearBranchListCache();
        EXPECT_EQ(BranchListText(c.setting), c.list) << c.setting;
    }
    // The cache never answers for another setting: each call of a row of
    // settings, without clearing, gets the list of its own argument.
    for (const Case& c : cases) EXPECT_EQ(BranchListText(c.setting), c.list) << c.setting;
    EXPECT_EQ(BranchListText("03"), "( '03' )");
}

// Follows an invoice through the queue it waits in, the queue of results and its situation letter,
// then gives each routine missing values. Tables differ by invoice type: S uses the outbound
// complement table, E the inbound one.
TEST_F(Booking, QueuesAndSituation) {
    // Invoice 10 is queued for branch 01. A deletion for branch 02 matches no row and is not
    // treated as a failure.
    DeleteFromQueue(connection_, 0, log_, "10", "02", "S", "1");  // other branch: kept
    EXPECT_EQ(Rows("select numord from filanfe order by numord"), "10\n20\n");
    ClearBranchListCache();
    DeleteFromQueue(connection_, 0, log_, "20", "", "E", "1");  // no branch setting: removed
    EXPECT_EQ(Rows("select numord from filanfe"), "10\n");
    // With an empty setting the branch condition is left out altogether. If it were written as (
    // '' ) instead, the row of branch 02 would not match and would stay queued.
    EXPECT_EQ(trace_.back().sql, " delete from filanfe where numord = 20 and tipoNfe = 'E'");
    // The row is found by number and type together. The first call inserts it, the second changes
    // its letter from A to C, and the third has another type and so adds a second row.
    UpsertReturnQueue(connection_, 0, log_, "A", "10", "S", "1");
    UpsertReturnQueue(connection_, 0, log_, "C", "10", "S", "1");
    UpsertReturnQueue(connection_, 0, log_, "A", "10", "E", "1");
    EXPECT_EQ(Rows("select numord, tipoes, situacaonfe from filaretornonfe order by rowid"), "10|'S'|'C'\n10|'E'|'A'\n");
    UpdateInvoiceSituation(connection_, 0, log_, "C", "30", "S", "1");  // T is kept
    UpdateInvoiceSituation(connection_, 0, log_, "C", "10", "S", "1");
    // In SQL a comparison with NULL is not true, so a plain "not T" condition would pass over this
    // row. An invoice that has no letter yet must still receive one.
    UpdateInvoiceSituation(connection_, 0, log_, "A", "20", "E", "1");  // a NULL letter is changed
    EXPECT_EQ(Rows("select numord, situacaonfe from complementonfsaida order by numord"), "10|'C'\n30|'T'\n");
    EXPECT_EQ(Rows("select situacaonfe from complementonfentra"), "'A'\n");
    // The history is written even when the letter is kept: the first row reads T then C although
    // invoice 30 stays at T. These rows record what was asked, so the table itself has to be read
    // for the actual situation. A NULL letter prints as nothing.
    EXPECT_EQ(Rows("select historico from historiconfe order by rowid"),
              "'Situacao anterior: T atual: C'\n'Situacao anterior: A atual: C'\n'Situacao anterior:  atual: A'\n");
    // A missing invoice gives an empty letter and leaves the log untouched.
    EXPECT_EQ(SelectInvoiceSituation(connection_, 0, log_, "99", "S", "1"), "");
    EXPECT_EQ(Log(), "");
    DeleteFromQueue(connection_, 0, log_, "10", "", "", "1");
    UpsertReturnQueue(connection_, 0, log_, "", "10", "S", "1");
    UpdateInvoiceSituation(connection_, 0, log_, "A", "10", "", "1");
    EXPECT_EQ(Rows("select codmensagem, descricao from inconsistencianfe"),
              "'02'|'Erro ao tentar excluir registro na tabela [filanfe]. Erro: campos tipoNfe e/ou numOrd vazios.'\n"
              "'03'|'Erro ao tentar incluir/atualizar registro na tabela [filaretornonfe]. Erro: campos situacaoNfe, "
              "tipoNfe e/ou numOrd vazios.'\n"
              "'G04'|'Erro ao tentar atualizar registro na tabela [complementonfsaida]. Erro: campos situacaoNfe, "
              "tipoNfe e/ou numOrd vazios.'\n");
    // The routine looks for an existing row before it chooses between insert and update, so with
    // the table gone it is that first select which fails and is logged.
    Sql("ALTER TABLE filaretornonfe RENAME TO f_x;");
    UpsertReturnQueue(connection_, 0, log_, "A", "10", "S", "1");
    EXPECT_NE(Log().find("Erro ao tentar selecionar registro na tabela [filaretornonfe]. Script:select numord from "
                         "filaretornonfe where numord = 10 and tipoes = 'S'.Erro: no such table: filaretornonfe\r\n"),
              std::string::npos);
}

// Covers the single-value writers that complete an invoice after an event, followed by the XML
// archive. The protocol writers add the event's date only when they are given one.
TEST_F(Booking, ProtocolsNumbersJustificationAndXmlArchive) {
    const TDateTime when = EncodeDateTime(2023, 12, 18, 14, 5, 9, 0);
    WriteCancellationProtocol(connection_, 0, "10", "S", "135230000099999", log_, "1", when);
    // A date of 0 means none: the statement carries only the protocol, and the date column stays
    // NULL, read back below as None.
    WriteVoidingProtocol(connection_, 0, "20", "E", "135230000088888", log_, "1", 0);
    WriteDpecReceipt(connection_, 0, "10", "S", "DP'1", log_, "1", when);
    EXPECT_EQ(Rows("select numeroprotocolocancelamento, dhcancelamento, recibodpec, dhrecibodpec from "
                   "complementonfsaida where numord = 10"),
              "135230000099999|'2023-12-18 14:05:09.000'|\"DP'1\"|'2023-12-18 14:05:09.000'\n");
    EXPECT_EQ(Rows("select numeroprotocoloinutilizacao, dhinutilizacao from complementonfentra"), "135230000088888|None\n");
    // The three writers above run one statement each, so index 1 is the voiding. The protocol is
    // passed as a binding, while the invoice number stands in the text.
    EXPECT_EQ(trace_[1].sql, "update complementonfentra set numeroprotocoloinutilizacao = :_numero where numord = 20");
    ASSERT_EQ(trace_[1].bindings.size(), 1u);
    EXPECT_EQ(trace_[1].bindings[0].Value, "135230000088888");
    // The number comes back with zeros in front up to nine digits, 1234 as 000001234. That is the
    // form in which an access key holds it, so the result can be searched for inside a key.
    EXPECT_EQ(SelectInvoiceNumber(connection_, 0, log_, "10", "1"), "000001234");
    EXPECT_EQ(SelectInvoiceNumber(connection_, 0, log_, "99", "1"), "");
    EXPECT_TRUE(SelectInvoiceValueText(connection_, 0, log_, "10", "1"));
    WriteVoidingJustification(connection_, 0, "20", "erro de digitação d'água", log_, "1");
    EXPECT_EQ(Rows("select justificativainutilizacao from dadosnotanfe where numord = 20"), "\"erro de digitação d'água\"\n");
    // Missing inputs and a value that is not a number.
    WriteCancellationProtocol(connection_, 0, "10", "", "1", log_, "1", when);
    WriteVoidingProtocol(connection_, 0, "10", "S", "1 or 1=1", log_, "1", when);
    // Digits, but not a protocol of the layout (15 or 17 digits): refused as well.
    WriteCancellationProtocol(connection_, 0, "10", "S", "13523000009999912345", log_, "1", when);
    // Each refusal has its own code: G14 for the missing type, G15 and G13 for a value refused by
    // the voiding and by the cancellation.
    EXPECT_EQ(Rows("select codmensagem, descricao from inconsistencianfe"),
              "'G14'|'Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela [complementonfsaida]. "
              "Erro: campos tipoNfe e/ou numOrd vazios.'\n'G15'|'Valor inválido: 1 or 1=1'\n"
              "'G13'|'Valor inválido: 13523000009999912345'\n");
    // The refused calls must leave the protocol written at the start of the test as it was.
    EXPECT_EQ(Rows("select numeroprotocolocancelamento from complementonfsaida where numord = 10"), "135230000099999\n");
    EXPECT_NE(Log().find("Erro ao tentar atualizar registro [protocolo de cancelamento] na tabela [complementonfsaida]. "
                         "Erro: campo numOrd vazio.\r\n"),
              std::string::npos);

    // XML archive: kind 6 without the always flag reads and stores nothing.
    const std::string xml = (dir_ / "nota.xml").string();
    // The line ends and the accented letter are there to show that the archive stores the text
    // unchanged, which the comparison below confirms.
    test::WriteFile(xml, "<?xml version=\"1.0\"?>\r\n<NFe>ç</NFe>\r\n");
    trace_.clear();
    StoreInvoiceXmlRecord(connection_, 0, 6, log_, "10", "1", "KEY", "S", xml, false);
    EXPECT_TRUE(trace_.empty());
    // Without the always flag, kind 1 is stored only for an invoice whose EMITIRGNRE is 1, so this
    // call adds no row and the next one, for invoice 10, does.
    StoreInvoiceXmlRecord(connection_, 0, 1, log_, "20", "1", "KEY", "E", xml, false);  // EMITIRGNRE 0
    StoreInvoiceXmlRecord(connection_, 0, 1, log_, "10", "1", "KEY10", "S", xml, false);  // EMITIRGNRE 1
    StoreInvoiceXmlRecord(connection_, 0, 5, log_, "20", "1", "KEY20", "E", xml, true);
    StoreInvoiceXmlRecord(connection_, 0, 5, log_, "20", "1", "KEY20", "E", (dir_ / "absent.xml").string(), true);
    // Four calls leave two rows. The absent file adds none even with the always flag set, and
    // TIPO_OPERACAO is 1 for type S and 0 for type E.
    EXPECT_EQ(Rows("select NUMORD, TIPO_OPERACAO, TIPOXML, CHAVE_SEF, ARQ_XML from NOTA_ELETRONICA_XML order by rowid"),
              "'10'|1|1|'KEY10'|'<?xml version=\"1.0\"?>\\r\\n<NFe>ç</NFe>\\r\\n'\n"
              "'20'|0|5|'KEY20'|'<?xml version=\"1.0\"?>\\r\\n<NFe>ç</NFe>\\r\\n'\n");
    Sql("ALTER TABLE NOTA_ELETRONICA_XML RENAME TO n_x;");
    StoreInvoiceXmlRecord(connection_, 0, 5, log_, "20", "1", "KEY20", "E", xml, true);
    // A failed archive insert is told in the history alone. No inconsistency is raised for it.
    EXPECT_EQ(Rows("select count(*) from inconsistencianfe where descricao like 'no such table%'"), "0\n");
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico like 'no such table: NOTA_ELETRONICA_XML%'"), "1\n");
}

// The write-back refuses data that does not belong to the invoice. The tests come in order: the
// key must hold the invoice number, must not differ from a stored key, and must not replace a DPEC
// receipt. Setting nnf between the calls lets each one pass the earlier tests and stop at the
// intended one.
TEST_F(Booking, AuthorizationWriteBackGuards) {
    const std::string key10 = "31231211222333000181550010000012341000012345";
    const TDateTime when = EncodeDateTime(2023, 12, 18, 14, 5, 9, 0);
    // Same key again with the protocol: written.
    WriteAuthorizationData(connection_, 0, "10", "S", "135230000011111", "351000000022222", "77", key10, log_, "1", when);
    EXPECT_EQ(Rows("select numeroprotocolo, recibonfe, lotenfe, dhprotocolo from complementonfsaida where numord = 10"),
              "135230000011111|351000000022222|'77'|'2023-12-18 14:05:09.000'\n");
    // A key without the invoice number, another stored key, a normal key over a DPEC receipt: nothing written.
    const std::string otherKey = "31231211222333000181550010000099991000012345";
    // The key carries 000009999 in the place of the invoice number while the invoice is 1234, so
    // the first test refuses it.
    WriteAuthorizationData(connection_, 0, "10", "S", "999", "", "", otherKey, log_, "1", 0);
    // With the number changed to 9999 the same key passes the first test, and the call now stops
    // because the row already holds another key.
    Sql("UPDATE dadosnotanfe SET nnf = 9999 WHERE numord = 10;");
    WriteAuthorizationData(connection_, 0, "10", "S", "999", "", "", otherKey, log_, "1", 0);
    // Invoice 30 has no stored key and the number now matches the key below, so the only obstacle
    // left is its DPEC receipt.
    Sql("UPDATE dadosnotanfe SET nnf = 3 WHERE numord = 30;");
    const std::string dpecKey = "31231211222333000181550010000000031000012345";
    WriteAuthorizationData(connection_, 0, "30", "S", "", "12", "5", dpecKey, log_, "1", 0);
    EXPECT_EQ(Rows("select numord, chavedeacessonfe, numeroprotocolo from complementonfsaida order by numord"),
              "10|'" + key10 + "'|135230000011111\n30|''|None\n");
    // These refusals are looked up in the history: the G07 rows read at the end of the test hold
    // only the values that broke the layout.
    const std::string history = History();
    EXPECT_NE(history.find("Chave " + otherKey + ", protocolo 999, recibo , lote : dados de autorização não "
                           "gravados (numero da nota 000001234 ausente na chave)."),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("Chave " + otherKey + ", protocolo 999, recibo , lote ; chave " + key10 +
                           ": dados de autorização não gravados (outra chave já gravada)."),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("(recibo DPEC 135230000012345 registrado)"), std::string::npos) << history;
    EXPECT_NE(Log().find(": dados de autorização não gravados ("), std::string::npos);
    // A one-character protocol is left out; a protocol that is not a number runs nothing.
    trace_.clear();
    // A protocol of one character counts as none. With key, receipt and batch empty too, nothing
    // is left to write and the routine does not even run the reads of its tests.
    WriteAuthorizationData(connection_, 0, "20", "E", "1", "", "", "", log_, "1", 0);
    EXPECT_TRUE(trace_.empty());
    Sql("UPDATE dadosnotanfe SET nnf = 77 WHERE numord = 20;");
    const std::string key20 = "31231244555666000172550010000000771000012345";
    WriteAuthorizationData(connection_, 0, "20", "E", "1", "", "", key20, log_, "1", 0);
    // The same one-character protocol next to a valid key does not stop the write; the statement
    // sets the key alone.
    EXPECT_EQ(trace_.back().sql, "update complementonfentra set chavedeacessonfe = :_chave where numord = 20");
    EXPECT_EQ(Rows("select chavedeacessonfe from complementonfentra where numord = 20"), "'" + key20 + "'\n");
    // Values the layout does not allow (not digits, a 20-digit protocol, a
    // 14-digit receipt, a 16-digit batch) write nothing at all.
    Sql("UPDATE complementonfentra SET chavedeacessonfe = NULL WHERE numord = 20;");
    // In each of these calls the key is good and one other value is not. The key must stay
    // unwritten as well, because a row with half of its authorisation would look like a key still
    // waiting for a protocol.
    WriteAuthorizationData(connection_, 0, "20", "E", "13x", "", "", key20, log_, "1", 0);
    WriteAuthorizationData(connection_, 0, "20", "E", "13523000001111112345", "", "", key20, log_, "1", 0);
    WriteAuthorizationData(connection_, 0, "20", "E", "135230000011111", "35100000002222", "", key20, log_, "1", 0);
    WriteAuthorizationData(connection_, 0, "20", "E", "135230000011111", "", "1234567890123456", key20, log_, "1", 0);
    EXPECT_EQ(Rows("select descricao from inconsistencianfe where codmensagem = 'G07'"),
              "'Valor inválido: 13x'\n'Valor inválido: 13523000001111112345'\n'Valor inválido: 35100000002222'\n"
              "'Valor inválido: 1234567890123456'\n");
    EXPECT_EQ(Rows("select chavedeacessonfe, numeroprotocolo from complementonfentra where numord = 20"), "None|None\n");
}

// The estimate is written into the statement as a number, so 2.5 is accepted and 1.2.3 is refused
// before a statement is built.
TEST_F(Booking, EstimatedTime) {
    UpdateEstimatedTime(connection_, 0, "10", "2.5", log_, "1");
    EXPECT_EQ(Rows("select tempomedioestimado from filanfe where numord = 10"), "2.5\n");
    UpdateEstimatedTime(connection_, 0, "", "3", log_, "1");
    UpdateEstimatedTime(connection_, 0, "10", "1.2.3", log_, "1");
    // Without numord no row can be written (the rows need it): only the log line.
    EXPECT_EQ(Rows("select codmensagem, descricao from inconsistencianfe"), "'G09'|'Valor inválido: 1.2.3'\n");
    EXPECT_NE(Log().find("Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Erro: campo numOrd vazio.\r\n"),
              std::string::npos);
    Sql("ALTER TABLE filanfe RENAME TO f_x;");
    UpdateEstimatedTime(connection_, 0, "10", "4", log_, "1");
    EXPECT_NE(Log().find("Erro ao tentar atualizar registro [tmed] na tabela [filanfe]. Script:update filanfe set "
                         "tempomedioestimado = 4 where numord = 10.Erro: no such table: filanfe\r\n"),
              std::string::npos);
}

// One schema error goes to several places in two forms. The short message becomes the
// inconsistency, the full log line goes to the log file and the memo, and the invoice leaves its
// queue and is marked R in the result queue and in its own row.
TEST_F(Booking, SchemaMessageBookedEverywhereInOrder) {
    const std::string ns = "{http://www.portalfiscal.inf.br/nfe}";
    const std::string message = "Element '" + ns + "CEP': [facet 'pattern'] The value '1' is not a valid value of the "
                                "local atomic type.";
    const std::string logLine = "[18/12/2023 14:05:09 ERRO] NF-e 1234: Element '" + ns +
                                "xNome' with value 'x' violates pattern constraint of 'y'. failed to parse. "
                                "is not a valid value of the local atomic type.";
    TMemo memo;
    TranslateSchemaMessage(connection_, 0, "10", "S", "", "1", log_, "R", "G01", logLine, message, "Rejeitada", memo);
    // The namespace in braces and the English words are translated away, and the quotes are
    // missing as in any inconsistency row. The log line below keeps its quotes around the names
    // and values.
    EXPECT_EQ(Inconsistencies(),
              "'10'|'G01'|'Elemento CEP: [facet pattern] The value 1 é inválido de acordo com seu tipo de dados.'\n");
    const std::string translated = "[18/12/2023 14:05:09 ERRO] NF-e 1234: Elemento 'xNome' com valor 'x' viola a "
                                   "restrição de padrão de 'y'. Falha ao analisar. é inválido de acordo com seu tipo de "
                                   "dados";
    EXPECT_EQ(test::ReadFile(log_), translated + "\r\n");
    ASSERT_EQ(memo.Count(), 1);
    EXPECT_EQ(memo.Lines[0], translated);
    // The branch setting passed is empty, so the row is removed whatever branch it was queued for.
    EXPECT_EQ(Rows("select count(*) from filanfe where numord = 10"), "0\n");
    EXPECT_EQ(Rows("select situacaonfe from filaretornonfe"), "'R'\n");
    EXPECT_EQ(Rows("select situacaonfe from complementonfsaida where numord = 10"), "'R'\n");
    // The caller's text is booked before the change of situation, so the history reads as reason
    // first and effect second.
    EXPECT_EQ(Rows("select historico from historiconfe order by rowid"),
              "'Rejeitada'\n'Situacao anterior: A atual: R'\n");
}

// The Oracle dialect, checked as text: statements and bindings as traced.
TEST_F(Booking, OracleStatementsThroughTheTrace) {
    const TDateTime when = EncodeDateTime(2023, 12, 18, 14, 5, 9, 0);
    // A case holds a call and the statement it must send. An empty statement means that the call
    // must send none; empty bindings mean that they are not compared. The database is still
    // SQLite, so a statement may fail there: it is traced either way, and only its text and
    // bindings matter.
    struct Case {
        std::function<void()> call;
        std::string sql;
        std::vector<TSQLTraceBinding> bindings;
    } cases[] = {
        {[&] { InsertHistory(connection_, 1, log_, "h", "10", "1"); },
         " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (sysdate, :_numOrd , "
         ":_descricao , :_usuario )",
         {{"_numOrd", "10"}, {"_descricao", "h"}, {"_usuario", "1"}}},
        {[&] { InsertInconsistency(connection_, 1, log_, "E01", "d", "10", "1"); },
         " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values (:_numOrd , "
         ":_codMensagem, :_descricao, sysdate)",
         {{"_numOrd", "10"}, {"_codMensagem", "E01"}, {"_descricao", "d"}}},
        {[&] { WriteCancellationProtocol(connection_, 1, "10", "S", "135230000099999", log_, "1", when); },
         "update complementonfsaida set numeroprotocolocancelamento = :_numero ,dhcancelamento = "
         "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 10",
         {{"_numero", "135230000099999"}, {"_dataOcorrencia", "18/12/2023 14:05:09"}}},
        {[&] { WriteDpecReceipt(connection_, 1, "10", "E", "R1", log_, "1", when); },
         "update complementonfentra set recibodpec = :_numero ,dhrecibodpec = to_date(:_dataOcorrencia,'dd/mm/yyyy "
         "hh24:mi:ss') where numord = 10",
         {{"_numero", "R1"}, {"_dataOcorrencia", "18/12/2023 14:05:09"}}},
        {[&] { SelectInvoiceValueText(connection_, 1, log_, "10", "1"); },
         "select vnf+1 as valornf, replace(to_char(vnf+1),'.', ',') as stringnf from dadosnotanfe where numord = 10",
         {}},
        {[&] { std::string a; SelectCarrierEmails(connection_, 1, log_, "10", "1", a); },
         "select valor as email from comunicacao where ritem in (select p.oid from dadostransportenfe t, pessoa p "
         "where t.cnpj <> ' ' and replace(replace(replace(p.identificador,'.',''),'/',''),'-','') = t.cnpj and "
         "numord = 10) and rtipo = 32979 and ritem not in(select oid from filial_r) union select valor as email "
         "from comunicacao where ritem in (select p.oid from dadostransportenfe t, pessoa p where t.cpf <> ' ' and "
         "replace(replace(replace(p.identificador,'.',''),'/',''),'-','') = t.cpf and numord = 10) and rtipo = "
         "32979 and ritem not in(select oid from filial_r)",
         {}},
        {[&] { StoreInvoiceXmlRecord(connection_, 1, 6, log_, "10", "1", "K", "S", log_, true); },
         "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
         "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)",
         {}},
        {[&] { WriteAuthorizationData(connection_, 1, "30", "S", "", "", "", "", log_, "1", when); }, "", {}},
        {[&] {
             // The receipt is empty and its column is left out of the statement, while the other
             // values appear in a fixed order with the date last. The protocol has 17 digits, the
             // longer of the two lengths accepted.
             WriteAuthorizationData(connection_, 1, "30", "S", "13523000009999912", "", "77", "x", log_, "1", when);
         },
         "update complementonfsaida set chavedeacessonfe = :_chave ,numeroprotocolo = :_protocolo ,lotenfe = :_lote "
         ",dhprotocolo = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 30",
         {{"_chave", "x"}, {"_protocolo", "13523000009999912"}, {"_lote", "77"},
          {"_dataOcorrencia", "18/12/2023 14:05:09"}}},
        {[&] { UpdateEmailStatus(connection_, 1, log_, "10", "1", "2"); },
         "update dadosnotanfe set femail = 2 where numord = 10", {}},
        {[&] { UpdateEmailStatus(connection_, 1, log_, "20", "1", "1"); },
         "select tpnf from dadosnotanfe where tpnf = 0 and numord = 20", {}},
        {[&] { std::string a; SelectPartyEmails(connection_, 1, log_, "20", "1", 0, a); },
         "select distinct valor as email from comunicacao where ritem = (select codfor "
         "from nfentracad where numord = 20) and rtipo = 32979",
         {}},
        {[&] { std::string a; SelectOrderEmails(connection_, 1, log_, "10", "1", 1, a); }, "", {}},
        {[&] { std::string k; SelectAccessKey(connection_, 1, log_, "20", "E", "1", k); },
         "select chavedeacessonfe from complementonfentra where numord = 20", {}},
        {[&] { std::string r; SelectDpecReceipt(connection_, 1, "10", "S", log_, "1", r); },
         "select recibodpec from complementonfsaida where numord = 10", {}},
        {[&] { MarkMonitorAlive(connection_, 1, log_, "u", "Monitor"); },
         "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ", {{"_NOME", "Monitor"}}},
        {[&] { ClearBranchListCache(); DeleteFromQueue(connection_, 1, log_, "10", "01,02", "S", "1"); },
         " delete from filanfe where filial in ( '01', '02' ) and numord = 10 and tipoNfe = 'S'", {}},
        {[&] { UpsertReturnQueue(connection_, 1, log_, "A", "10", "S", "1"); },
         "select numord from filaretornonfe where numord = 10 and tipoes = 'S'", {}},
        {[&] { UpdateInvoiceSituation(connection_, 1, log_, "A", "10", "S", "1"); },
         "select situacaonfe from complementonfsaida where numord = 10", {}},
        {[&] { WriteVoidingProtocol(connection_, 1, "20", "E", "135230000088888", log_, "1", when); },
         "update complementonfentra set numeroprotocoloinutilizacao = :_numero ,dhinutilizacao = "
         "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 20",
         {{"_numero", "135230000088888"}, {"_dataOcorrencia", "18/12/2023 14:05:09"}}},
        {[&] { SelectInvoiceNumber(connection_, 1, log_, "10", "1"); },
         "select nnf from dadosnotanfe where numord = 10", {}},
        {[&] { WriteVoidingJustification(connection_, 1, "20", "it's", log_, "1"); },
         "update dadosnotanfe set justificativainutilizacao = 'it''s' where numord = 20", {}},
        {[&] { UpdateEstimatedTime(connection_, 1, "10", "1.5", log_, "1"); },
         "update filanfe set tempomedioestimado = 1.5 where numord = 10", {}},
        {[&] { DisconnectDatabase(connection_, 1, log_, 8); },
         "UPDATE SESSAOAPLICATIVO SET TERMINO =   SYSDATE  WHERE OID = 8", {}},
    };
    AppendLogText(log_, "<xml/>");  // something for the archive to store
    // The cases share one connection and run in the order listed, so the one that disconnects has
    // to stay last.
    for (Case& c : cases) {
        trace_.clear();
        c.call();
        if (c.sql.empty()) {
            EXPECT_TRUE(trace_.empty());
            continue;
        }
        // The routine's own statement: the first one run, or for the authorization
        // write-back the one after its guards' reads.
        ASSERT_FALSE(trace_.empty()) << c.sql;
        // This statement is recognised by its beginning because its routine reads the invoice
        // first. For the others the expected statement must be the very first one sent, which
        // would catch a new read placed in front of it.
        const bool afterGuards = c.sql.rfind("update complementonfsaida set chavedeacessonfe", 0) == 0;
        const auto found = std::find_if(trace_.begin(), trace_.end(),
                                        [&](const test::TracedStatement& t) { return t.sql == c.sql; });
        ASSERT_TRUE(found != trace_.end()) << c.sql << "\nfirst traced: " << trace_[0].sql;
        if (!afterGuards) {
            EXPECT_TRUE(found == trace_.begin()) << c.sql;
        }
        if (c.bindings.empty()) continue;
        // The sizes are compared with an assertion that ends the test, so that the loop below
        // never indexes past the traced bindings.
        ASSERT_EQ(found->bindings.size(), c.bindings.size()) << c.sql;
        for (std::size_t i = 0; i < c.bindings.size(); ++i) {
            EXPECT_EQ(found->bindings[i].Name, c.bindings[i].Name);
            EXPECT_EQ(found->bindings[i].Value, c.bindings[i].Value);
        }
    }
}

}  // namespace
}  // namespace vrel
