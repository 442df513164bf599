// The program itself along the e-mail road (email_road_check.py): a server
// that is down for the first tick, one that answers 451 after the dot more
// often than one send tries and drops a connection after storing a message, one that refuses a message for
// good, another process committing to the database all through the pass, the
// write lock held by another process while the program is killed and
// started again, two copies started together, a customer's mailbox that
// defers every message (the audit copy of its invoice told once in its
// history), a restart after invoices were delivered to some of
// their addresses only, SIGTERM while the reply to a message is awaited,
// the database locked over the first work tick, SIGTERM while the database
// is locked by another process and a delivery waits for its booking, the
// database file removed while the program runs, or replaced by another
// file at the same name (a restore) between two ticks or in the middle of a
// pass, and two installations (two
// folders, two settings files) started together on one database, reaching it
// embedded or through the SQLite ODBC driver, a journal of delivered
// addresses garbled, emptied or given CR LF line ends between two runs, a
// PDF folder too full for a DANFE (a small tmpfs, as root only), an
// installation killed with invoices and letters delivered in part and another
// finishing them (each take-over told), the same after the claim rows were
// deleted by hand, an installation frozen while another takes its invoice
// over, two installations with one host name and one folder path (as cloned
// machines), two installations whose clocks are 11 minutes apart, a
// letter whose mailbox defers while the rest goes out, a letter delivered in
// part and a restart, a journal that cannot be written while an invoice
// is delivered in part (with and without the claim tables), the machine's
// clock 30 days ahead and put right (live and across a restart), a deferred
// invoice taken back and asked for again a day later, a kill while a
// letter's second address is tried, the clock set 30 days ahead for a
// while as a mailbox defers (live and across a restart), resends of
// invoices once delivered in part, the database file replaced under the
// SQLite ODBC driver, a database that takes no write any more, a holder
// stopped between an invoice's (or a letter's) two addresses and resumed
// after another installation finished it, a claim taken from its holder as
// it records a delivery, a machine image copied and started while the
// program runs, the lock file saved by an editor or deleted under the
// running program with a second copy started, starts killed in a row, a
// seeded walk of such operator actions, and every invoice held by another
// installation for more work ticks than writes refused are borne, a holder
// stopped at each step of an invoice's and a letter's delivery (the claim
// taken, its rows, the SMTP session, between every two statements of the
// booking's transaction and after its commit), frozen or killed, while
// another installation finishes it, a resend after a sending finished by an installation whose
// clock is 3 hours behind the one that began it, and an installation that
// ends by its own decision (its lock file taken by a second copy, SIGTERM)
// handing its claims to the copy or installation left, and a resend after a
// request left pending with the customer served, its first holder frozen,
// ended, killed, its database restored, killed inside or right after its booking, or
// the invoice taken back while it is stopped or runs, or while another
// installation runs, the history purged or the rows ending the requests
// deleted, or its journal rewritten as an earlier version wrote it (embedded
// and through the SQLite ODBC driver): every address gets the resend. The script
// counts the messages stored per invoice and address and reads every status
// row.
#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"
#include "TestSupport.h"

namespace vrel::test {
namespace {

class EmailRoadProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(EmailRoadProgram, EveryInvoiceDeliveredOnceAndBookedAsItWent) {
    if (RunCommand("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "skipped: /usr/bin/python3 with aiosmtpd (python3-aiosmtpd) needed";
    const std::string scenario = GetParam();
    std::string extra;
    if (scenario.ends_with("-odbc")) {
        const std::string driver = FindSQLiteOdbcDriver();
        if (driver.empty()) GTEST_SKIP() << "skipped: the SQLite ODBC driver (libsqliteodbc) is not installed";
        extra = " --odbc-driver " + ShellQuote(driver);
    }
    const TempDir dir;
    const std::string source = VREL_SOURCE_DIR;
    const CommandResult r = RunCommand(
        "timeout 280 /usr/bin/python3 " + ShellQuote(source + "/tests/app_qt/email_road_check.py") + " " +
        GetParam() + " --program " + ShellQuote(ZORVNFEEMAIL_PATH) + " --make-invoices " +
        ShellQuote(std::string(VREL_BINARY_DIR) + "/make-demo-invoices") + " --source " + ShellQuote(source) +
        " --work " + ShellQuote((dir / "road").string()) + " --stop-shim " + ShellQuote(STOP_AT_PATH) +
        extra + " 2>&1");
    if (r.exitCode == 0 && r.output.find("SKIPPED: ") != std::string::npos) GTEST_SKIP() << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("OK"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EmailRoadProgram,
                         ::testing::Values("flaky-server", "misbehaving", "refusal", "other-writer", "locked-kill",
                                           "two-copies", "busy-mailbox", "partial-kill", "partial-term",
                                           "term-at-dot", "term-at-dot-long", "term-in-data-wait",
                                           "term-in-slow-server", "locked-tick", "removed-db",
                                           "two-installations", "two-installations-odbc", "term-locked",
                                           "journal-damaged", "journal-emptied", "journal-crlf", "pdf-full",
                                           "replaced-db", "replaced-db-pass", "takeover-partial", "frozen-holder",
                                           "claims-deleted", "cloned-installations", "skewed-clocks",
                                           "letter-deferred", "letter-partial", "journal-unwritable",
                                           "journal-unwritable-noclaims", "clock-put-right",
                                           "clock-put-right-restart", "deferral-left-queue", "letter-journal-first",
                                           "clock-jump-ahead", "clock-jump-ahead-restart", "resend-partial",
                                           "replaced-db-odbc", "writes-refused-odbc", "frozen-journal",
                                           "letter-frozen-journal", "claim-lost-at-record", "clone-running",
                                           "lock-edited", "lock-deleted", "kill-loop", "random-walk",
                                           "held-elsewhere", "frozen-invoice-claimed", "frozen-invoice-selected",
                                           "frozen-invoice-first-rows", "frozen-invoice-session",
                                           "frozen-invoice-second-rows", "frozen-invoice-booking",
                                           "frozen-letter-claimed", "frozen-letter-rows", "frozen-letter-session",
                                           "frozen-letter-recorded", "frozen-letter-booking", "frozen-invoice-booking-status",
                                           "frozen-invoice-booking-request", "frozen-invoice-booking-row",
                                           "frozen-invoice-booked", "frozen-letter-booking-flag",
                                           "frozen-letter-booking-request", "frozen-letter-booking-row",
                                           "frozen-letter-booked", "killed-invoice-claimed",
                                           "killed-invoice-selected", "killed-invoice-first-rows",
                                           "killed-invoice-session", "killed-invoice-second-rows",
                                           "killed-invoice-booking", "killed-invoice-booking-status",
                                           "killed-invoice-booking-request", "killed-invoice-booking-row",
                                           "killed-invoice-booked", "killed-letter-claimed", "killed-letter-rows",
                                           "killed-letter-session", "killed-letter-recorded",
                                           "killed-letter-booking", "killed-letter-booking-flag",
                                           "killed-letter-booking-request", "killed-letter-booking-row",
                                           "killed-letter-booked", "resend-clocks-apart",
                                           "lock-deleted-handback", "term-handback", "resend-road-frozen",
                                           "resend-road-term", "resend-road-kill", "resend-road-restored",
                                           "resend-road-booked-kill", "resend-road-booking-kill",
                                           "resend-road-purged", "resend-road-row-deleted",
                                           "resend-road-taken-back-other", "resend-road-taken-back-other-odbc",
                                           "resend-road-journal-v1", "resend-road-journal-v2",
                                           "resend-road-journal-v3", "frozen-invoice-booking-odbc",
                                           "frozen-invoice-booking-status-odbc", "frozen-invoice-booked-odbc",
                                           "frozen-letter-booking-odbc", "frozen-letter-booking-flag-odbc",
                                           "frozen-letter-booked-odbc", "resend-road-taken-back-stopped",
                                           "resend-road-taken-back-running", "resend-road-frozen-odbc",
                                           "resend-road-term-odbc", "resend-road-kill-odbc",
                                           "resend-road-restored-odbc", "resend-road-booked-kill-odbc",
                                           "resend-road-booking-kill-odbc",
                                           "resend-road-taken-back-stopped-odbc",
                                           "resend-road-taken-back-running-odbc", "resend-letter-road-frozen",
                                           "resend-letter-road-term", "resend-letter-road-kill",
                                           "resend-letter-road-frozen-odbc", "resend-letter-road-term-odbc",
                                           "resend-letter-road-kill-odbc"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) {
                                 if (*c != '-') name += *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace vrel::test
