// Claims of invoices between installations on one database: two
// connections to one SQLite file stand for two installations (embedded,
// and one of them through the SQLite ODBC driver), each with its own clock
// given by the test: a claim is taken over only after its holder left it
// unchanged for the take-over interval of the taker's clock, whatever the
// two clocks read. Then the e-mail workflow against aiosmtpd: an invoice
// another installation holds is left alone until it is seen idle long
// enough, a part-delivered invoice keeps its claim with its delivered
// addresses and another installation finishing it sends only the others,
// and the claim is gone once the invoice is booked; a database without the
// claim table (or with the table of the program's earlier version) is
// served as before, and says so once. Correction letters and the daily
// stuck-invoice alert are claimed the same way in a table of their own:
// a letter, its invoice and the day never take each other's claim.
#include <gtest/gtest.h>

#include <thread>

#include "EmailRoadFixture.h"
#include "app/EmailFileNames.h"
#include "app/HistoryRows.h"
#include "app/InvoiceClaim.h"

namespace vrel::test {
namespace {

const std::string kThis = "maquina-a:/opt/a/ZorvNFeEmail.ini";
const std::string kOther = "maquina-b:/opt/b/ZorvNFeEmail.ini";

class InvoiceClaimTest : public AppDatabase {
protected:
    void OpenSecond(bool odbc) {
        if (odbc) {
            // A data source of this test's own: one name stands for one file per process.
            static int serial = 0;
            const std::string dsn = "VrelClaims" + std::to_string(++serial);
            OdbcTestConfig::Instance().AddDataSource(dsn, db_);
            second_.DriverKind = dkODBC;
            second_.Params.Add("DSN=" + dsn);
        } else {
            second_.DriverKind = dkSQLite;
            second_.Params.Add("Database=" + db_.string());
        }
        second_.Open();
    }
    std::string Claims() const { return Rows("select numord, instalacao from TRAVAEMAILNFE order by 1"); }
    // The invoices' claim table as the program's earlier version made it: no counter, no delivered addresses.
    void UseTheEarlierVersionsTable() {
        Sql("drop table TRAVAEMAILNFE; create table TRAVAEMAILNFE (numord INT NOT NULL PRIMARY KEY, instalacao "
            "VARCHAR(255) NOT NULL, validade BIGINT NOT NULL);");
    }
    // An installation's view of a claim table with the shared columns, on the clock it is given.
    static TClaimTableWatch Watch(std::int64_t& clock) {
        TClaimTableWatch watch;
        watch.found = watch.shared = true;
        watch.clock = [&clock] { return clock; };
        return watch;
    }

    TSQLConnection second_;
};

TEST_F(InvoiceClaimTest, TheTableIsFoundThroughTheCatalogue) {
    EXPECT_TRUE(ClaimTableExists(connection_, 0));
    EXPECT_TRUE(ClaimTableShared(connection_, 0, kInvoiceClaims));
    EXPECT_TRUE(ClaimTableShared(connection_, 0, kMailClaims));
    Sql("drop table TRAVAEMAILNFE;");
    EXPECT_FALSE(ClaimTableExists(connection_, 0));
    // Without the table a claim is an error, never "held by another".
    std::int64_t clock = 0;
    TClaimTableWatch watch = Watch(clock);
    EXPECT_THROW(ClaimInvoice(connection_, 1000, kThis, watch, 5000), std::exception);
}

// A table made for the program's earlier version (no counter, no
// delivered addresses) is used as that version did, by the clocks, and
// the line saying so comes once; once the columns are added it is shared.
TEST_F(InvoiceClaimTest, ATableOfTheEarlierVersionIsUsedByTheClocksAndSaidOnce) {
    UseTheEarlierVersionsTable();
    TClaimTableWatch watch;
    std::string warning;
    EXPECT_TRUE(ClaimTableInUse(connection_, 0, kInvoiceClaims, watch, "-", warning));
    EXPECT_FALSE(watch.shared);
    EXPECT_EQ(warning, "A tabela TRAVAEMAILNFE não tem as colunas contador e entregues: uma reserva de outra "
                       "instalação expira pelo relógio de cada máquina, que precisam estar acertados, e os endereços "
                       "já atendidos ficam só no registro de envios de cada instalação, até que elas sejam criadas.");
    EXPECT_TRUE(ClaimTableInUse(connection_, 0, kInvoiceClaims, watch, "-", warning));
    EXPECT_EQ(warning, "");
    TClaimTableWatch other = watch;
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, watch, 5000, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kOther, other, 5600, 600), TClaimOutcome::HeldByOther);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kOther, other, 5601, 600), TClaimOutcome::Claimed) << "run out";
    // Its former holder's renewal finds it lost, and says so.
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, watch, 5602, 600), TClaimOutcome::Lost);
    EXPECT_EQ(TakeClaimNotices(watch).back().kind, TClaimNotice::TKind::Lost);
    Sql("alter table TRAVAEMAILNFE add contador BIGINT DEFAULT 0 NOT NULL; alter table TRAVAEMAILNFE add entregues "
        "VARCHAR(4000);");
    EXPECT_TRUE(ClaimTableInUse(connection_, 0, kInvoiceClaims, watch, "-", warning));
    EXPECT_TRUE(watch.shared);
    EXPECT_EQ(warning, "");
}

// An identity is the installation's name (host and settings file) and the
// random value of the program's start: two running copies under one name
// (a cloned machine) are two installations, and a claim under this name
// made by another start (or by an earlier version, the name alone) is told
// apart from one of another name.
TEST_F(InvoiceClaimTest, IdentityNamesTheHostTheSettingsFileAndTheStart) {
    const std::string start = NewInstallationStart(), other = NewInstallationStart();
    EXPECT_EQ(start.size(), 16u);
    EXPECT_EQ(start.find_first_not_of("0123456789abcdef"), std::string::npos) << start;
    EXPECT_NE(start, other);
    const std::string name = InstallationName("/opt/a/ZorvNFeEmail.ini");
    EXPECT_EQ(name.substr(name.find(':')), ":/opt/a/ZorvNFeEmail.ini");
    EXPECT_EQ(name, InstallationName("/opt/a/./ZorvNFeEmail.ini"));
    const std::string mine = InstallationIdentity("/opt/a/ZorvNFeEmail.ini", start);
    EXPECT_EQ(mine, name + "#" + start);
    const std::string host = name.substr(0, name.find(':'));
    const struct {
        std::string holder;
        bool sameNameOtherStart;
    } holders[] = {
        {mine, false},                                                       // this start
        {name + "#" + other, true},                                          // another start, one name
        {name, true},                                                        // an earlier version's identity
        {InstallationIdentity("/opt/b/ZorvNFeEmail.ini", other), false},     // another folder
        {"x" + host + ":/opt/a/ZorvNFeEmail.ini#" + other, false},           // another machine
        {name + "#" + other.substr(1), false},                               // no start's value
    };
    for (const auto& h : holders) EXPECT_EQ(SameNameOtherStart(h.holder, mine), h.sameNameOtherStart) << h.holder;
    // A long path: the name's end is kept, the start's value always whole.
    const std::string deep = "/" + std::string(300, 'p') + "/ZorvNFeEmail.ini";
    const std::string cut = InstallationIdentity(deep, start);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(EndsStr("pp/ZorvNFeEmail.ini#" + start, cut)) << cut;
    EXPECT_TRUE(SameNameOtherStart(InstallationIdentity(deep, other), cut));
    const std::string deepName = InstallationName(deep);
    EXPECT_TRUE(SameNameOtherStart(deepName.substr(deepName.size() - 255), cut)) << "an earlier version's, cut";
}

// A renewal moves the counter: a holder renewing at one and the same wall
// time (so with the same validity) is still seen alive, however long the
// other installation watches.
TEST_F(InvoiceClaimTest, ARenewalMovesTheCounterWhateverTheValidity) {
    OpenSecond(false);
    std::int64_t clockA = 0, clockB = 0;
    TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
    ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
        EXPECT_EQ(Rows("select contador, validade from TRAVAEMAILNFE"), std::to_string(i) + "|5600\n");
        clockB += 600;
        EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther) << i;
    }
    EXPECT_TRUE(ClaimHeldBy(second_, kInvoiceClaims, 1000, kThis));
    EXPECT_FALSE(ClaimHeldBy(connection_, kInvoiceClaims, 1000, kOther));
    EXPECT_FALSE(ClaimHeldBy(connection_, kInvoiceClaims, 1001, kThis)) << "no claim";
}

// What a claim step meets is left in the watch for the workflow to tell:
// a claim under this installation's name by another start, once per
// holder, and each take-over with the holder it was taken from; with the
// table of shared claims and with the earlier version's.
TEST_F(InvoiceClaimTest, ATakeOverAndAClaimOfAnotherStartUnderThisNameAreNoted) {
    const std::string start = NewInstallationStart();
    const std::string mine = InstallationIdentity("/opt/a/ZorvNFeEmail.ini", start);
    const std::string clone = InstallationIdentity("/opt/a/ZorvNFeEmail.ini", NewInstallationStart());
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared claims" : "the earlier version's table");
        if (!shared)
            UseTheEarlierVersionsTable();
        std::int64_t clock = 0;
        TClaimTableWatch watch = Watch(clock), others = Watch(clock);
        watch.shared = others.shared = shared;
        ASSERT_EQ(ClaimInvoice(connection_, 1000, clone, others, 5000), TClaimOutcome::Claimed);
        ASSERT_EQ(ClaimInvoice(connection_, 1001, kOther, others, 5000), TClaimOutcome::Claimed);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ClaimInvoice(connection_, 1000, mine, watch, 5000), TClaimOutcome::HeldByOther);
            EXPECT_EQ(ClaimInvoice(connection_, 1001, mine, watch, 5000), TClaimOutcome::HeldByOther);
        }
        auto notices = TakeClaimNotices(watch);
        ASSERT_EQ(notices.size(), 1u) << "once per holder, none for another name";
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::SameNameHolder);
        EXPECT_EQ(notices[0].holder, clone);
        EXPECT_TRUE(watch.notices.empty());
        // Left alone (or run out) long enough: taken over, once.
        clock += 600;
        EXPECT_EQ(ClaimInvoice(connection_, 1000, mine, watch, 5601), TClaimOutcome::Claimed);
        EXPECT_EQ(ClaimInvoice(connection_, 1000, mine, watch, 5602), TClaimOutcome::Claimed);
        notices = TakeClaimNotices(watch);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::TakenOver);
        EXPECT_EQ(notices[0].key, "1000");
        EXPECT_EQ(notices[0].holder, clone);
        EXPECT_TRUE(ClaimHeldBy(connection_, kInvoiceClaims, 1000, mine));
    }
}

// Claims left by this installation's earlier starts proven ended (the
// lock file names them; two starts back too) are taken back at once and
// silently, their counters moved; a claim of any other start under this
// name still waits out the interval and is told; a day's alert stays the
// day's mark. With shared claims and with the earlier table.
TEST_F(InvoiceClaimTest, ClaimsOfEarlierStartsProvenEndedAreTakenBackAtOnce) {
    const std::string ini = "/opt/a/ZorvNFeEmail.ini";
    const std::string previous = InstallationIdentity(ini, NewInstallationStart());
    const std::string older = InstallationIdentity(ini, NewInstallationStart());
    const std::string mine = InstallationIdentity(ini, NewInstallationStart());
    const std::string clone = InstallationIdentity(ini, NewInstallationStart());
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared claims" : "the earlier version's table");
        if (!shared) {
            UseTheEarlierVersionsTable();
        }
        std::int64_t clock = 0;
        TClaimTableWatch before = Watch(clock), oldest = Watch(clock), cloned = Watch(clock), watch = Watch(clock);
        before.shared = oldest.shared = cloned.shared = watch.shared = shared;
        watch.ownEarlier = {previous, older};
        ASSERT_EQ(ClaimInvoice(connection_, 1000, previous, before, 5000), TClaimOutcome::Claimed);
        ASSERT_EQ(ClaimInvoice(connection_, 1001, clone, cloned, 5000), TClaimOutcome::Claimed);
        ASSERT_EQ(ClaimInvoice(connection_, 1002, older, oldest, 5000), TClaimOutcome::Claimed);
        const std::string counters = shared ? Rows("select contador from TRAVAEMAILNFE order by numord") : "";
        EXPECT_EQ(ClaimInvoice(connection_, 1000, mine, watch, 5001), TClaimOutcome::Claimed);
        EXPECT_EQ(ClaimInvoice(connection_, 1002, mine, watch, 5001), TClaimOutcome::Claimed) << "two starts back";
        EXPECT_TRUE(ClaimHeldBy(connection_, kInvoiceClaims, 1000, mine));
        EXPECT_TRUE(ClaimHeldBy(connection_, kInvoiceClaims, 1002, mine));
        if (shared) {
            EXPECT_EQ(Rows("select contador from TRAVAEMAILNFE order by numord"), "1\n0\n1\n")
                << "moved from " << counters;
        }
        EXPECT_EQ(ClaimInvoice(connection_, 1001, mine, watch, 5001), TClaimOutcome::HeldByOther);
        const auto notices = TakeClaimNotices(watch);
        ASSERT_EQ(notices.size(), 1u) << "only the other start's claim is told";
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::SameNameHolder);
        EXPECT_EQ(notices[0].holder, clone);
        // Taken back, they are this start's: renewed, and proven, by its counter.
        EXPECT_TRUE(ProveClaim(connection_, kInvoiceClaims, 1000, mine, watch, 5002));
        if (shared) {
            const TClaimKey day = DailyAlertClaimKey(EncodeDate(2026, 12, 14));
            ASSERT_EQ(Claim(connection_, kMailClaims, day, previous, before, 5000, 600, TTakeOver::Never),
                      TClaimOutcome::Claimed);
            EXPECT_EQ(Claim(connection_, kMailClaims, day, mine, watch, 5001, 600, TTakeOver::Never),
                      TClaimOutcome::HeldByOther);
            EXPECT_TRUE(TakeClaimNotices(watch).empty());
        }
        // An earlier start's claim of an item that left the queue is removed
        // by this start; another start's stays.
        ReleaseInvoiceClaim(connection_, 1001, mine, watch);
        EXPECT_TRUE(ClaimHeldBy(connection_, kInvoiceClaims, 1001, clone));
        ASSERT_EQ(ClaimInvoice(connection_, 1003, older, oldest, 5000), TClaimOutcome::Claimed);
        ReleaseInvoiceClaim(connection_, 1003, mine, watch);
        EXPECT_FALSE(ClaimHeldBy(connection_, kInvoiceClaims, 1003, older));
    }
}

// A holder proves its claim, in one statement, by its row and the counter
// it last wrote. Its row gone (the other installation booked the item and
// removed it) or moved (taken over, or renewed by a running copy cloned
// with this very identity) is a loss, noticed once: the claim is not made
// again by a renewal, nor written, nor removed. A claim under this very
// identity that this start does not hold is another copy's.
TEST_F(InvoiceClaimTest, AHolderProvesItsClaimByItsCounterAndNeverMakesALostOneAgain) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared claims" : "the earlier version's table");
        if (!shared) {
            UseTheEarlierVersionsTable();
        }
        std::int64_t clock = 0;
        TClaimTableWatch a = Watch(clock), copy = Watch(clock);
        a.shared = copy.shared = shared;
        ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
        EXPECT_TRUE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, a, 5000));
        // The other installation booked the invoice and removed its claim.
        Sql("delete from TRAVAEMAILNFE where numord = 1000;");
        EXPECT_FALSE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, a, 5000));
        EXPECT_FALSE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, a, 5000));
        EXPECT_EQ(ClaimInvoice(connection_, 1001, kThis, a, 5000), TClaimOutcome::Claimed);
        EXPECT_EQ(Claims(), "1001|'" + kThis + "'\n") << "a lost claim is never made again by a renewal";
        auto notices = TakeClaimNotices(a);
        ASSERT_EQ(notices.size(), 1u) << "the loss told once";
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::Lost);
        EXPECT_EQ(notices[0].key, "1000");
        if (!shared) continue;
        // A copy of this start cloned while it ran holds what it held, with
        // the same counters: whichever renews first keeps the claim.
        copy.held = a.held;
        EXPECT_TRUE(ProveClaim(connection_, kInvoiceClaims, 1001, kThis, copy, 5000));
        EXPECT_FALSE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1001, kThis, a, {"x@y.example"}, 1, 5000));
        EXPECT_TRUE(ClaimedDeliveries(connection_, kInvoiceClaims, 1001, 1).empty());
        ReleaseInvoiceClaim(connection_, 1001, kThis, a);
        EXPECT_EQ(Claims(), "1001|'" + kThis + "'\n") << "left to the copy that holds it";
        notices = TakeClaimNotices(a);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::Lost);
        // Met afresh, a row under this very identity is another copy's: it
        // waits out the interval, and is told.
        EXPECT_EQ(ClaimInvoice(connection_, 1001, kThis, a, 5000), TClaimOutcome::HeldByOther);
        notices = TakeClaimNotices(a);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::SameNameHolder);
        ReleaseInvoiceClaim(connection_, 1001, kThis, copy);
        EXPECT_EQ(Claims(), "");
    }
}

// A running copy cloned with this very identity holds the same counters:
// once one of them renewed the claim, the other's proof fails, whether it
// is a renewal (ProveClaim) or a row or status written with the claim's
// condition (ClaimWriteCondition). The row alone names both: only the
// counter tells them apart.
TEST_F(InvoiceClaimTest, ACopyUnderTheSameIdentityThatRenewedTheClaimKeepsItByTheCounter) {
    std::int64_t clock = 0;
    TClaimTableWatch a = Watch(clock), b = Watch(clock), renewing = Watch(clock);
    ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
    b.held = renewing.held = a.held;
    ASSERT_TRUE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, renewing, 5000));
    // A row written with the claim's condition: whether it had a condition to go with.
    const auto history = [&](TClaimTableWatch& watch, const std::string& text) {
        const std::optional<TWriteCondition> condition =
            ClaimWriteCondition(connection_, kInvoiceClaims, 1000, kThis, watch);
        if (condition) InsertHistory(connection_, 0, "", text, "1000", "1", &*condition);
        return condition.has_value();
    };
    // The renewal of a copy left behind fails.
    EXPECT_FALSE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, a, 5000));
    EXPECT_FALSE(history(a, "linha depois da perda")) << "nothing is written once lost";
    // So does a row written with the condition: the loss is noticed by it.
    EXPECT_TRUE(history(b, "linha da cópia atrasada"));
    EXPECT_EQ(b.held.count("1000"), 0u);
    for (TClaimTableWatch* stale : {&a, &b}) {
        const auto notices = TakeClaimNotices(*stale);
        ASSERT_EQ(notices.size(), 1u) << "the loss told once";
        EXPECT_EQ(notices[0].kind, TClaimNotice::TKind::Lost);
    }
    EXPECT_TRUE(history(renewing, "linha de quem renovou"));
    EXPECT_TRUE(ProveClaim(connection_, kInvoiceClaims, 1000, kThis, renewing, 5000));
    EXPECT_EQ(Rows("select historico from historiconfe where numord = '1000'"), "'linha de quem renovou'\n");
}

// An installation that ends hands back the claims it holds: each row stays
// with its delivered addresses and is taken at once by the next one that
// meets it, without waiting out the interval and without a take-over told.
// A holder that lost its claim hands back nothing of it, nor does it
// hand back what another installation holds now.
TEST_F(InvoiceClaimTest, ClaimsHandedBackAreTakenAtOnceWithTheirDeliveredAddresses) {
    OpenSecond(false);
    std::int64_t clockA = 0, clockB = 0;
    TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
    ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
    ASSERT_EQ(ClaimInvoice(connection_, 1001, kThis, a, 5000), TClaimOutcome::Claimed);
    ASSERT_TRUE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1000, kThis, a, {"ana@cliente.example"}, 1, 5000));
    // 1001 was taken over meanwhile (the counter moved): not this start's to hand back.
    Sql("update TRAVAEMAILNFE set instalacao = '" + kOther + "', contador = contador + 1 where numord = 1001;");
    EXPECT_EQ(HandBackClaims(connection_, kInvoiceClaims, kThis, a), 1);
    EXPECT_TRUE(a.held.empty());
    EXPECT_EQ(Rows("select numord, validade, entregues from TRAVAEMAILNFE order by 1"),
              "1000|0|'1 ana@cliente.example'\n1001|5600|None\n");
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::Claimed) << "taken at once";
    EXPECT_TRUE(TakeClaimNotices(b).empty());
    EXPECT_EQ(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 1), std::set<std::string>{"ana@cliente.example"});
    EXPECT_EQ(HandBackClaims(connection_, kInvoiceClaims, kThis, a), 0) << "nothing left to hand back";
}

class InvoiceClaimRoads : public InvoiceClaimTest, public ::testing::WithParamInterface<bool> {};

// One installation embedded, the other embedded or over ODBC: the same
// outcomes. The wall clocks the two pass are 11 minutes apart, as are
// their own clocks: neither matters.
TEST_P(InvoiceClaimRoads, ClaimHeldWhileRenewedTakenOverOnlyAfterSeenIdleReleasedOnlyByItsOwner) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    OpenSecond(GetParam());
    std::int64_t clockA = 1000, clockB = 1000 + 660;
    TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
    const std::int64_t wallA = 5000, wallB = 5000 + 660;
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, wallA), TClaimOutcome::Claimed);
    EXPECT_EQ(Claims(), "1000|'" + kThis + "'\n");
    // Renewed by its holder every 5 minutes: held against the other for 20 minutes of its clock.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, wallB + 300 * i), TClaimOutcome::HeldByOther) << i;
        clockA += 300;
        clockB += 300;
        EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, wallA + 300 * i), TClaimOutcome::Claimed) << i;
    }
    // Its holder gone quiet: seen unchanged from now on, taken over after
    // 10 minutes of the taker's clock, not a second earlier.
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, wallB), TClaimOutcome::HeldByOther);
    clockB += 599;
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, wallB + 99999), TClaimOutcome::HeldByOther);
    clockB += 1;
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, wallB), TClaimOutcome::Claimed);
    EXPECT_EQ(Claims(), "1000|'" + kOther + "'\n");
    // The former holder back (its clock run far ahead): its renewal finds
    // the claim lost, once, and it is held against it from then on.
    clockA += 100000;
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, wallA + 100000), TClaimOutcome::Lost);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, wallA + 100000), TClaimOutcome::HeldByOther);
    EXPECT_EQ(Claims(), "1000|'" + kOther + "'\n");
    // Another invoice is free for the first.
    EXPECT_EQ(ClaimInvoice(connection_, 1001, kThis, a, wallA), TClaimOutcome::Claimed);
    // Releasing removes only the releasing installation's claim.
    ReleaseInvoiceClaim(connection_, 1000, kThis, a);
    EXPECT_EQ(Claims(), "1000|'" + kOther + "'\n1001|'" + kThis + "'\n");
    ReleaseInvoiceClaim(second_, 1000, kOther, b);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, wallA), TClaimOutcome::Claimed);
    EXPECT_EQ(ClaimInvoice(second_, 1001, kOther, b, wallB), TClaimOutcome::HeldByOther);
}

// A claim the key refuses because another installation holds it is the
// database deciding, not a write it failed to take: the program ends after
// work ticks whose writes the database all refused, and an installation
// waiting for another's invoices must not. A claim removed between the
// refused insert and the read of its holder (the other installation booked
// the item meanwhile) leaves the item to the next pass. Both forms of the
// table, one installation embedded, the other embedded or over ODBC.
TEST_P(InvoiceClaimRoads, AClaimAnotherHoldsIsNoRefusedWriteAndOneRemovedMeanwhileWaitsForTheNextPass) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    OpenSecond(GetParam());
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared table" : "table of the earlier version");
        if (!shared) UseTheEarlierVersionsTable();
        std::int64_t clockA = 1000, clockB = 1000;
        TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
        a.shared = b.shared = shared;
        ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
        second_.TakeWriteTally();
        EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther);
        const TSQLConnection::TWriteTally tally = second_.TakeWriteTally();
        EXPECT_EQ(tally.failed, 0) << tally.lastError;
        EXPECT_EQ(tally.taken, 0);
        ReleaseInvoiceClaim(connection_, 1000, kThis, a);
        // The other installation claims the item just before this one's
        // insert, then books it and removes its claim before its holder is
        // read.
        bool inserting = false;
        second_.OnTrace = [&](const std::string& sql, const std::vector<TSQLTraceBinding>&) {
            if (sql.starts_with("insert into TRAVAEMAILNFE")) {
                inserting = true;
                EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
            } else if (inserting && sql.starts_with("select")) {
                inserting = false;
                ReleaseInvoiceClaim(connection_, 1000, kThis, a);
            }
        };
        EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther);
        second_.OnTrace = nullptr;
        EXPECT_EQ(Claims(), "");
        EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::Claimed);
        ReleaseInvoiceClaim(second_, 1000, kOther, b);
    }
}

// The delivered addresses live in the claim: written only by its holder,
// read by anyone, kept when the claim is taken over, gone with it. (Two
// embedded connections: the statements are the ones the roads above run.)
TEST_F(InvoiceClaimTest, DeliveredAddressesAreWrittenByTheHolderAndKeptOnATakeOver) {
    OpenSecond(false);
    std::int64_t clockA = 0, clockB = 0;
    TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
    const std::set<std::string> customer{"compras@cliente.example", "fiscal@cliente.example"};
    EXPECT_TRUE(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 1).empty()) << "no claim, nothing delivered";
    ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
    EXPECT_TRUE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1000, kThis, a, customer, 1, 5000));
    EXPECT_FALSE(RecordClaimedDeliveries(second_, kInvoiceClaims, 1000, kOther, b, {"outro@x.example"}, 1, 5000))
        << "not the holder";
    EXPECT_EQ(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 1), customer);
    // Recording renews the claim: the other installation's interval starts again.
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther);
    clockB += 300;
    EXPECT_TRUE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1000, kThis, a, customer, 1, 5000));
    clockB += 300;
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::HeldByOther);
    clockB += 600;
    ASSERT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5000), TClaimOutcome::Claimed);
    EXPECT_EQ(ClaimedDeliveries(connection_, kInvoiceClaims, 1000, 1), customer);
    EXPECT_FALSE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1000, kThis, a, {}, 1, 5000)) << "taken over";
    ReleaseInvoiceClaim(second_, 1000, kOther, b);
    EXPECT_TRUE(ClaimedDeliveries(connection_, kInvoiceClaims, 1000, 1).empty());
    // Each entry names its request: an entry of another request, or one of
    // the earlier version (the address alone), is no delivery of this one.
    ASSERT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000), TClaimOutcome::Claimed);
    ASSERT_TRUE(RecordClaimedDeliveries(connection_, kInvoiceClaims, 1000, kThis, a, customer, 2, 5000));
    EXPECT_TRUE(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 1).empty());
    EXPECT_EQ(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 2), customer);
    ExecuteStatement(connection_,
                     "update TRAVAEMAILNFE set entregues = 'compras@cliente.example;2 fiscal@cliente.example'");
    EXPECT_EQ(ClaimedDeliveries(second_, kInvoiceClaims, 1000, 2), std::set<std::string>{"fiscal@cliente.example"});
}

// A letter is claimed apart from its invoice (the same number), a day's
// alert apart from letters and other days; run-out alert claims are purged,
// nothing else is.
TEST_P(InvoiceClaimRoads, LettersInvoicesAndDaysAreClaimedApart) {
    if (GetParam()) VREL_REQUIRE_ODBC_SQLITE();
    OpenSecond(GetParam());
    const std::string letter = LetterClaimKey("1000");
    const std::string monday = DailyAlertClaimKey(EncodeDate(2026, 12, 14));
    const std::string tuesday = DailyAlertClaimKey(EncodeDate(2026, 12, 15));
    std::int64_t clockA = 0, clockB = 0;
    TClaimTableWatch a = Watch(clockA), b = Watch(clockB);
    EXPECT_EQ(ClaimInvoice(connection_, 1000, kThis, a, 5000, 600), TClaimOutcome::Claimed);
    // The invoice's claim does not hold its letter, nor the letter's the invoice.
    EXPECT_EQ(Claim(second_, kMailClaims, letter, kOther, b, 5000, 600), TClaimOutcome::Claimed);
    EXPECT_EQ(Claim(connection_, kMailClaims, letter, kThis, a, 5001, 600), TClaimOutcome::HeldByOther);
    EXPECT_EQ(ClaimInvoice(second_, 1000, kOther, b, 5001, 600), TClaimOutcome::HeldByOther);
    // A day's alert is held for the day against the other installation,
    // however long it is seen unchanged; the next day is free.
    EXPECT_EQ(Claim(second_, kMailClaims, monday, kOther, b, 5000, kDailyAlertClaimSeconds, TTakeOver::Never),
              TClaimOutcome::Claimed);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Claim(connection_, kMailClaims, monday, kThis, a, 5000 + kDailyAlertClaimSeconds, 600,
                        TTakeOver::Never),
                  TClaimOutcome::HeldByOther);
        clockA += kDailyAlertClaimSeconds;
    }
    EXPECT_EQ(Claim(connection_, kMailClaims, tuesday, kThis, a, 5000 + kDailyAlertClaimSeconds, 600, TTakeOver::Never),
              TClaimOutcome::Claimed);
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO order by 1"),
              "'" + monday + "'|'" + kOther + "'\n'" + tuesday + "'|'" + kThis + "'\n'" + letter + "'|'" + kOther +
                  "'\n");
    // Once Monday's ran out, the purge takes it alone: the letter's claim,
    // run out as well, is the letters' business.
    PurgeRunOutClaims(connection_, kMailClaims, kDailyAlertClaimPrefix, 5001 + kDailyAlertClaimSeconds);
    EXPECT_EQ(Rows("select chave from TRAVAEMAILENVIO order by 1"), "'" + tuesday + "'\n'" + letter + "'\n");
    ReleaseClaim(connection_, kMailClaims, letter, kThis, a);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "2\n");
    ReleaseClaim(second_, kMailClaims, letter, kOther, b);
    EXPECT_EQ(Rows("select chave from TRAVAEMAILENVIO"), "'" + tuesday + "'\n");
    EXPECT_EQ(Claims(), "1000|'" + kThis + "'\n");
}

INSTANTIATE_TEST_SUITE_P(Embedded, InvoiceClaimRoads, ::testing::Values(false),
                         [](const auto&) { return std::string("Embedded"); });
INSTANTIATE_TEST_SUITE_P(Odbc, InvoiceClaimRoads, ::testing::Values(true),
                         [](const auto&) { return std::string("OverOdbc"); });

class InvoiceClaimWorkflow : public EmailRoad {
protected:
    // One invoice pass of the installation, with its own state when given
    // one, and the stuck-invoice alert's address when given one.
    void RunAs(const std::string& installation, TInvoiceEmailState* state = nullptr,
               const std::string& responsible = "") {
        // The fixture's state stands for the installation's while it runs.
        if (state != nullptr) std::swap(state_, *state);
        TInvoiceEmailInputs in = InvoiceInputs();
        in.installation = installation;
        in.responsible = responsible;
        RunInvoiceEmailWorkflow(in);
        if (state != nullptr) std::swap(state_, *state);
    }
    void RunLettersAs(const std::string& installation, TCorrectionLetterState* state = nullptr) {
        TCorrectionLetterInputs in = LetterInputs();
        in.installation = installation;
        if (state != nullptr) in.state = state;
        RunCorrectionLetterWorkflow(in);
    }
    // Letters 2001 (sequence 1 of invoice 03) and 2002 (sequence 2 of invoice 04), their events in place.
    void SeedLetters(const std::map<std::string, std::string>& n) {
        Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
        Letter(2002, n.at("04"), kLetterKey, "2", "2018-10-02 10:00:00");
        PlaceEvent(kLetterKey, "201810", "01");
        PlaceEvent(kLetterKey, "201810", "02");
    }
    std::string LetterLog() const { return std::filesystem::exists(letterLog_) ? ReadFile(letterLog_) : ""; }
    std::string LetterMemo() const { return mCarta_.Lines.Text(); }
    static void ExpectSaidOnce(const std::string& log, const std::string& warning) {
        const auto first = log.find(warning);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << "said once per run";
    }
    // The invoice (sample 03) as the installation that lost its claim left
    // it: its rows end with the file row of the send during which the claim
    // went elsewhere, and the loss is said once, in one line. Its rows.
    std::vector<std::string> ExpectLeftWithItsClaimLost(const std::string& numord) {
        const auto history = History(numord);
        EXPECT_FALSE(history.empty());
        if (!history.empty()) {
            EXPECT_TRUE(StartsStr("'Arquivo a ser enviado via e-mail selecionado com sucesso: ", history.back()))
                << ::testing::PrintToString(history);
        }
        ExpectSaidOnce(EmailLog(), "Numord: " + numord + ". Número: 47649. A reserva de envio da nota passou para "
                                   "outra instalação do programa enquanto esta a enviava; esta instalação não grava "
                                   "mais nada sobre ela.");
        ExpectSaidOnce(EmailLog(), "passou para outra instalação");
        return history;
    }
    // Samples 03 and 04 (just 03 with `one`), each in its folder with one customer address.
    std::map<std::string, std::string> SeedInvoices(bool one = false) {
        const std::vector<std::string> samples = one ? std::vector<std::string>{"03"}
                                                     : std::vector<std::string>{"03", "04"};
        const auto n = Seed(samples, 1000);
        for (const auto& sample : samples) {
            PlaceXml(sample);
            SetPartyEmails(n.at(sample), {"cliente" + n.at(sample) + "@cliente.example"});
        }
        return n;
    }
};

TEST_F(InvoiceClaimWorkflow, AnInvoiceHeldByAnotherInstallationWaitsUntilItsClaimRunsOut) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    const std::string held = n.at("03"), free = n.at("04");
    // This installation's clock, from which the other's claim is seen.
    std::int64_t clock = 0;
    state_.invoiceClaims.clock = [&clock] { return clock; };
    const std::string live = std::to_string(ClaimClockNow() + 600);
    Sql("insert into TRAVAEMAILNFE (numord, instalacao, validade) values (" + held + ", '" + kOther + "', " + live +
        ");");

    RunAs(kThis);
    // The held one is neither sent, nor failed, nor booked; the other goes out.
    EXPECT_EQ(Status(held), "1");
    EXPECT_TRUE(History(held).empty());
    EXPECT_TRUE(Inconsistencies(held).empty());
    EXPECT_EQ(Status(free), "2");
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_NE(MemoText().find("Numord: " + held + ". Número: 47649. Nota em envio por outra instalação do programa; "
                              "ignorada nesta passagem."),
              std::string::npos)
        << MemoText();
    // Booked: its claim is gone; the other installation's stays.
    EXPECT_EQ(Rows("select numord, instalacao from TRAVAEMAILNFE"), held + "|'" + kOther + "'\n");

    // Renewed by the other installation: still held after 10 minutes.
    Sql("update TRAVAEMAILNFE set contador = contador + 1;");
    clock += 600;
    RunAs(kThis);
    EXPECT_EQ(Status(held), "1");
    // The other installation crashed: its claim unchanged for 10 minutes of
    // this installation's clock, the invoice is sent and booked.
    clock += 599;
    RunAs(kThis);
    EXPECT_EQ(Status(held), "1");
    clock += 1;
    RunAs(kThis);
    EXPECT_EQ(Status(held), "2");
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n");
    // The take-over is told once, naming the installation whose claim it was.
    RunAs(kThis);
    const std::string told = "Numord: " + held + ". Número: 47649. Reserva de envio da nota assumida da instalação " +
                             kOther + ": ela não a renovou por 10 minutos; a nota é enviada por esta instalação.";
    ExpectSaidOnce(EmailLog(), told);
    EXPECT_NE(MemoText().find(told), std::string::npos) << MemoText();
    EXPECT_EQ(CountRows(History(held), "'Reserva de envio da nota assumida da instalação " + kOther +
                                           ", que não a renovou por 10 minutos.'"),
              1)
        << ::testing::PrintToString(History(held));
}

// An installation stopped while it sends an invoice (SIGSTOP, a frozen
// machine) finds, when it goes on, that another installation took the
// invoice's claim over meanwhile (a trigger hands the claim over as the
// address named is about to be sent to, or as the delivery of the
// customer's copy is written into the claim): it says so once and writes
// nothing more about the invoice, neither the row of the copy it delivered
// nor the failure of its next address, and the message of an address whose
// send was under way when the claim went is withheld before its data. The
// invoice is the other installation's.
struct LostClaimCase {
    const char* name;
    bool takenAtAudit;  // the claim taken while the audit copy goes out (else the customer's)
    std::vector<std::string> server;
    bool atRecord = false;  // taken as the customer's delivery is recorded in it (the record refused)
};
void PrintTo(const LostClaimCase& c, std::ostream* os) { *os << c.name; }
class InvoiceClaimLost : public InvoiceClaimWorkflow, public ::testing::WithParamInterface<LostClaimCase> {};

TEST_P(InvoiceClaimLost, TheFormerHolderWritesNothingMoreAboutTheInvoice) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const LostClaimCase& c = GetParam();
    audit_ = "auditoria@empresa.example";
    StartServer(c.server);
    const auto n = SeedInvoices(true);
    const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
    const std::string takenAt = c.takenAtAudit ? audit_ : customer;
    if (c.atRecord) {
        Sql("create trigger taken_over before update of entregues on TRAVAEMAILNFE when new.entregues is not null "
            "begin update TRAVAEMAILNFE set instalacao = '" + kOther + "', contador = contador + 1 where numord = "
            "old.numord; select raise(ignore); end;");
    } else {
        // As the file row of the address named is written, its send next.
        Sql("create trigger taken_over after insert on historiconfe when new.historico like 'Arquivo a ser enviado%' "
            "and (select count(*) from historiconfe where historico like 'Arquivo a ser enviado%') = " +
            std::string(c.takenAtAudit ? "2" : "1") + " begin update TRAVAEMAILNFE set instalacao = '" + kOther +
            "', contador = contador + 1; end;");
    }

    RunAs(kThis);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), c.takenAtAudit ? 1 : 0);
    // The message of the address during whose send the claim went elsewhere
    // is withheld before its data: the customer's copy went out only when
    // the claim was taken later.
    EXPECT_EQ(Received().size(), c.takenAtAudit || c.atRecord ? 1u : 0u);
    EXPECT_EQ(Status(numord), "1");
    EXPECT_TRUE(Inconsistencies(numord).empty()) << ::testing::PrintToString(Inconsistencies(numord));
    // Nothing written after the send during which the claim was taken.
    const auto history = ExpectLeftWithItsClaimLost(numord);
    EXPECT_EQ(CountRows(history, "'E-mail: " + takenAt + "'"), 1) << ::testing::PrintToString(history);
    EXPECT_EQ(Rows("select instalacao from TRAVAEMAILNFE"), "'" + kOther + "'\n") << "left to its holder";
    // What went out stays known; the invoice is left to the other installation.
    EXPECT_EQ(state_.deliveredAddresses[numord].count(customer), c.takenAtAudit || c.atRecord ? 1u : 0u);
    RunAs(kThis);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1);
    EXPECT_EQ(History(numord).size(), history.size());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InvoiceClaimLost,
    ::testing::Values(LostClaimCase{"WhileTheCustomerCopyGoesOut", false, {}},
                      LostClaimCase{"WhileTheAuditCopyIsRefused", true,
                                    {"--fail-rcpt", "auditoria@empresa.example|550|5.1.1 no such user|-1"}},
                      LostClaimCase{"WhileTheCustomerCopyIsRecorded", false, {}, true}),
    [](const ::testing::TestParamInfo<LostClaimCase>& info) { return std::string(info.param.name); });

// A holder stopped right after it recorded its invoice's customer copy in
// the claim finds, when it goes on, that the other installation took the
// invoice over meanwhile, sent the audit copy, booked it and removed the
// claim (a trigger does it all as the copy is recorded). Its renewal before
// the audit copy must not make the claim again: nothing more is sent or
// written about the invoice, the loss is said once, no claim is left.
// Then the same for a correction letter: no audit copy, no flag, no row.
TEST_F(InvoiceClaimWorkflow, AClaimRemovedBetweenTwoAddressesIsNeverMadeAgain) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer();
    const auto n = SeedInvoices(true);
    const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
    Sql("create trigger finished_elsewhere after update of entregues on TRAVAEMAILNFE when new.entregues is not null "
        "begin delete from TRAVAEMAILNFE where numord = new.numord; update dadosnotanfe set femail = 2 where numord "
        "= new.numord; end;");
    RunAs(kThis);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 0);
    EXPECT_EQ(Status(numord), "2");
    const auto history = ExpectLeftWithItsClaimLost(numord);
    EXPECT_EQ(CountRows(history, "'E-mail: " + audit_ + "'"), 0) << ::testing::PrintToString(history);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n") << "the claim made again";
    RunAs(kThis);
    EXPECT_EQ(Received().size(), 1u);

    Letter(2001, numord, kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    Sql("create trigger letter_finished_elsewhere after update of entregues on TRAVAEMAILENVIO when new.entregues is "
        "not null begin delete from TRAVAEMAILENVIO where chave = new.chave; update CARTACORRECAO set EMAIL = 1 "
        "where OID = 2001; end;");
    const std::size_t rows = History(numord).size();
    RunLettersAs(kThis);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 2);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 0);
    EXPECT_EQ(Email(2001), "1");
    const auto letterRows = History(numord);
    ASSERT_EQ(letterRows.size(), rows + 1) << "the take-up row alone: " << ::testing::PrintToString(letterRows);
    EXPECT_TRUE(StartsStr("'Enviando e-mail Carta Correção nº: ", letterRows.back()));
    ExpectSaidOnce(LetterLog(), "Numord: " + numord + ". Número: 47649. Carta Correção sequência 1: a reserva de "
                                "envio da carta passou para outra instalação do programa enquanto esta a enviava; "
                                "esta instalação não grava mais nada sobre ela.");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "0\n") << "the claim made again";
}

// An invoice delivered to its customer while its audit copy is deferred
// keeps its claim, which records the customer: releasing it would let
// another installation send the customer a second copy. Once this
// installation stops for good, the other takes the claim over after
// seeing it idle for 10 minutes of its own clock and sends only the audit copy.
TEST_F(InvoiceClaimWorkflow, APartDeliveredInvoiceKeepsItsClaimAndWhoeverFinishesItSendsOnlyWhatIsMissing) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    audit_ = "auditoria@empresa.example";
    StartServer({"--fail-rcpt", audit_ + "|451|4.7.1 greylisted|-1"});
    const auto n = SeedInvoices(true);
    const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
    TInvoiceEmailState a, b;
    std::int64_t clockB = 0;
    b.invoiceClaims.clock = [&clockB] { return clockB; };

    RunAs(kThis, &a);
    EXPECT_EQ(Status(numord), "1");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1);
    // The customer recorded for the invoice's open request, by its identifier.
    const std::string request = Trim(Rows("select pedido from PEDIDOENVIOEMAIL where chave = 'NOTA " + numord + "'"));
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(Rows("select numord, instalacao, entregues from TRAVAEMAILNFE"),
              numord + "|'" + kThis + "'|'" + request + " " + customer + "'\n");
    // Still this installation's at its next pass (the deferred copy's wait runs).
    RunAs(kThis, &a);
    EXPECT_EQ(Rows("select instalacao from TRAVAEMAILNFE"), "'" + kThis + "'\n");

    // This installation stops for good; the other, on a healthy server, finishes the invoice.
    StartServer();
    RunAs(kOther, &b);
    EXPECT_EQ(Status(numord), "1") << "held while not seen idle for 10 minutes";
    clockB += 600;
    RunAs(kOther, &b);
    EXPECT_EQ(Status(numord), "2");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 0) << "no second copy";
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 1);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n");
    EXPECT_EQ(Rows("select count(*) from PEDIDOENVIOEMAIL"), "0\n") << "the booking ended the request";
}

// A journal that missed a delivery (it could not be written after the
// customer's copy was accepted) is completed from the business database
// before the invoice is sent again: by the invoice's claim, and by the
// history row that says the copy was accepted (on a database without the
// claim table, or when the claim row was deleted by hand and made anew
// without its addresses; also when that copy went out at the end of a
// deferral of its own, whose row says so after the address). A resend the
// business system asks for later starts afresh.
struct JournalMissedCase {
    bool claimTable;
    bool customerDeferredFirst;
    bool claimDeletedByHand = false;  // the claim row deleted before the restart
};
class InvoiceClaimJournalMissed : public InvoiceClaimWorkflow, public ::testing::WithParamInterface<JournalMissedCase> {};

TEST_P(InvoiceClaimJournalMissed, ADeliveryTheJournalMissedIsTakenFromTheDatabase) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const bool claimTable = GetParam().claimTable;
    const bool customerDeferredFirst = GetParam().customerDeferredFirst;
    {
        audit_ = "auditoria@empresa.example";
        const auto n = SeedInvoices(true);
        const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
        std::vector<std::string> faults = {"--fail-rcpt", audit_ + "|451|4.7.1 greylisted|-1"};
        if (customerDeferredFirst) faults.insert(faults.end(), {"--fail-rcpt", customer + "|451|4.7.1 greylisted|1"});
        StartServer(faults);
        if (!claimTable) Sql("drop table TRAVAEMAILNFE;");
        const std::string journal = (dir_ / "vrel.envios").string();
        std::string installation = kThis;
        const auto pass = [&] {
            TInvoiceEmailInputs in = InvoiceInputs();
            in.installation = installation;
            in.journalFile = journal;
            RunInvoiceEmailWorkflow(in);
        };
        TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
        const TClockOverride clock([&] { return now; });

        pass();
        if (customerDeferredFirst) {
            // deferred at first; delivered when its own wait is over
            now += 1.0 / 24;
            pass();
        }
        ASSERT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), customerDeferredFirst ? 2 : 1);
        ASSERT_NE(Status(numord), "2");
        // Restarted with the journal as it was before the copy went out.
        std::filesystem::remove(journal);
        if (GetParam().claimDeletedByHand) Sql("delete from TRAVAEMAILNFE;");
        // A new start, which proved the earlier one ended.
        state_ = {};
        installation = kThis + "-2";
        state_.invoiceClaims.ownEarlier = {kThis};
        StartServer();
        now += 1.0 / 24;
        pass();
        EXPECT_EQ(Status(numord), "2");
        EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 0) << "no second copy";
        EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 1);
        // The business system asks for a resend: every address gets it again.
        Sql("update dadosnotanfe set femail = 1;");
        now += 1.0 / 24;
        pass();
        EXPECT_EQ(Status(numord), "2");
        EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1);
        EXPECT_EQ(server_->CountCommands("RCPT TO:<" + audit_ + ">"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, InvoiceClaimJournalMissed,
                         ::testing::Values(JournalMissedCase{true, false}, JournalMissedCase{false, false},
                                           JournalMissedCase{true, true}, JournalMissedCase{false, true},
                                           JournalMissedCase{true, false, true}),
                         [](const auto& info) {
                             return std::string(info.param.claimTable ? "InTheClaim" : "InTheHistory") +
                                    (info.param.customerDeferredFirst ? "AfterADeferral" : "") +
                                    (info.param.claimDeletedByHand ? "DeletedByHandSoInTheHistory" : "");
                         });

// Each write about an item being sent proves the claim in its own
// statement, and the last word before a letter's data proves it too: the
// claim handed to another installation right before that step (a trigger on
// the row written just before it) leaves the step undone: an invoice's
// inconsistency row after its failure's history row, and a letter's first
// message after its take-up row. A booking (the status or the flag, with
// the row ending the request in its transaction) has no row of its own
// before it: the claim handed over while the server holds its reply to the
// item's last message leaves the whole booking unwritten. The loss is said
// once, and the line the step's outcome would tell, had the claim been
// kept, is never said: a refused write is no database error, the refused
// status no booking left for later, the refused flag no letter sent.
struct ClaimStepCase {
    const char* name;
    bool letter;
    const char* rowBefore;  // LIKE pattern of the history row written right before the step
    const char* neverSaid;  // a line of the log or the memo the step's outcome must not tell
    // For a booking: the message (1: the first) whose reply to its data the
    // server holds while the claim is handed over; `rowBefore` is then the
    // last row written. 0: a trigger on `rowBefore` hands it over.
    int heldReply = 0;
};
void PrintTo(const ClaimStepCase& c, std::ostream* os) { *os << c.name; }
class InvoiceClaimStep : public InvoiceClaimWorkflow, public ::testing::WithParamInterface<ClaimStepCase> {};

TEST_P(InvoiceClaimStep, TheStepAfterTheClaimWentElsewhereIsNotMade) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const ClaimStepCase& c = GetParam();
    audit_ = "auditoria@empresa.example";
    const bool refused = std::string(c.name) == "Inconsistency";
    const std::filesystem::path hold = dir_ / "hold";
    if (refused) {
        StartServer({"--fail-rcpt", "auditoria@empresa.example|550|5.1.1 no such user|-1"});
    } else if (c.heldReply > 0) {
        std::filesystem::create_directories(hold);
        StartServer({"--hold", "data|" + hold.string() + "|" + std::to_string(c.heldReply), "--stall-seconds", "30"});
    } else {
        StartServer();
    }
    const auto n = SeedInvoices(true);
    const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
    if (c.letter) {
        Sql("update dadosnotanfe set femail = 2;");
        Letter(2001, numord, kLetterKey, "1", "2018-10-01 10:00:00");
        PlaceEvent(kLetterKey, "201810", "01");
    }
    const std::string table = c.letter ? "TRAVAEMAILENVIO" : "TRAVAEMAILNFE";
    const std::string takeOver = "update " + table + " set instalacao = '" + kOther + "', contador = contador + 1;";
    if (c.heldReply == 0)
        Sql("create trigger taken_over after insert on historiconfe when new.historico like '" +
            std::string(c.rowBefore) + "' begin " + takeOver + " end;");
    std::thread pass([&] {
        if (c.letter) {
            RunLettersAs(kThis);
        } else {
            RunAs(kThis);
        }
    });
    if (c.heldReply > 0) {
        bool held = false;
        for (int i = 0; i < 1500 && !(held = std::filesystem::exists(hold / "held")); ++i) SleepMs(10);
        if (held) Sql(takeOver);
        WriteFile(hold / "release", "");
        pass.join();
        ASSERT_TRUE(held) << server_->Log();
    } else {
        pass.join();
    }
    EXPECT_EQ(Rows("select instalacao from " + table), "'" + kOther + "'\n") << "left to its holder";
    const auto history = History(numord);
    ASSERT_FALSE(history.empty());
    if (std::string(c.name) == "LastWordBeforeLetterData") {
        EXPECT_EQ(Received().size(), 0u) << "withheld before its data";
    } else {
        // Nothing written after the row the claim went with.
        EXPECT_TRUE(StartsStr("'" + std::string(c.rowBefore).substr(0, std::string(c.rowBefore).find('%')),
                              history.back()))
            << ::testing::PrintToString(history);
    }
    EXPECT_TRUE(Inconsistencies(numord).empty()) << ::testing::PrintToString(Inconsistencies(numord));
    EXPECT_EQ(Status(numord), c.letter ? "2" : "1");
    if (c.letter) {
        EXPECT_EQ(Email(2001), "0");
    }
    const std::string said = c.letter ? LetterLog() + LetterMemo() : EmailLog() + MemoText();
    ExpectSaidOnce(c.letter ? LetterLog() : EmailLog(),
                   c.letter ? "a reserva de envio da carta passou para outra instalação do programa"
                            : "A reserva de envio da nota passou para outra instalação do programa");
    EXPECT_EQ(said.find(c.neverSaid), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InvoiceClaimStep,
    ::testing::Values(ClaimStepCase{"Inconsistency", false, "Erro ao enviar NFe via e-mail%", "Erro ao tentar"},
                      ClaimStepCase{"InvoiceStatus", false, "Arquivo a ser enviado via e-mail%",
                                    "o status de enviado não foi gravado", 2},
                      ClaimStepCase{"LetterFlag", true, "Enviando e-mail Carta Correção nº:%",
                                    "E-mail enviado Carta Correção nº", 1},
                      ClaimStepCase{"LastWordBeforeLetterData", true, "Enviando e-mail Carta Correção nº:%",
                                    "E-mail enviado Carta Correção nº"}),
    [](const ::testing::TestParamInfo<ClaimStepCase>& info) { return std::string(info.param.name); });

TEST_F(InvoiceClaimWorkflow, AnInvoiceBookedByAnotherInstallationAfterTheQueueWasReadIsNotSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    // The other installation books the invoice still pending while this one sends the first.
    Sql("create trigger other_installation after update of femail on dadosnotanfe when new.femail = 2 begin "
        "update dadosnotanfe set femail = 2 where femail = 1; end;");
    RunAs(kThis);
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico = 'Nota selecionada para envio via e-mail "
                   "com êxito'"),
              "1\n");
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "0\n");
}

// Another installation books the invoice's cancellation (the protocol in
// its row, femail 1 so that the cancellation is mailed) while this one's
// pass mails the valid copy: the mail server holds the pass at the stage
// named, and the cancellation is booked through a connection of its own
// before the pass goes on. Booked while the valid copy's data is at the
// server, the pass's booking ends only the request that mailed it and
// leaves the invoice queued; booked before the data goes, the proof before
// the data withholds the valid copy. Either way the next pass mails the
// cancellation, and no status books the invoice until it went.
struct CancellationRaceCase {
    const char* name;
    const char* stage;  // where the server holds the pass
    bool validCopyDelivered;
};
void PrintTo(const CancellationRaceCase& c, std::ostream* os) { *os << c.name; }
class InvoiceCancelledWhileMailed : public InvoiceClaimWorkflow,
                                    public ::testing::WithParamInterface<CancellationRaceCase> {};

TEST_P(InvoiceCancelledWhileMailed, TheCancellationIsMailedAfterTheValidCopy) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const CancellationRaceCase& c = GetParam();
    const std::filesystem::path hold = dir_ / "hold";
    std::filesystem::create_directories(hold);
    StartServer({"--hold", std::string(c.stage) + "|" + hold.string(), "--stall-seconds", "30"});
    const auto n = SeedInvoices(true);
    const std::string numord = n.at("03"), customer = "cliente" + numord + "@cliente.example";
    const std::string key = Samples().at("03").key;
    const std::filesystem::path event = eventDir_ / MonthFolderOf(Now()) / ("110111" + key + "01-procEventoNFe.xml");
    std::filesystem::create_directories(event.parent_path());
    WriteFile(event, "<procEventoNFe>cancelamento</procEventoNFe>");

    std::thread pass([this] { RunAs(kThis); });
    bool held = false;
    for (int i = 0; i < 1500 && !(held = std::filesystem::exists(hold / "held")); ++i) SleepMs(10);
    if (held) {
        Sql("update complementonfsaida set situacaonfe = 'C', numeroprotocolocancelamento = 135180000000777, "
            "dhcancelamento = '2018-10-05 10:00:00' where numord = " + numord + "; update dadosnotanfe set femail = 1 "
            "where numord = " + numord + ";");
    }
    WriteFile(hold / "release", "");
    pass.join();
    ASSERT_TRUE(held) << server_->Log();

    EXPECT_EQ(Received().size(), c.validCopyDelivered ? 1u : 0u);
    EXPECT_EQ(Status(numord), "1") << "queued for the cancellation";
    RunAs(kThis);
    const auto received = Received();
    ASSERT_EQ(received.size(), c.validCopyDelivered ? 2u : 1u);
    const std::filesystem::path parts(received.back().at("parts"));
    EXPECT_EQ(ReadFile(parts / "part-3.bin"), ReadFile(event)) << "the last message carries the cancellation";
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 2) << "one envelope for each copy";
    EXPECT_EQ(Status(numord), "2");
    EXPECT_EQ(Rows("select count(*) from PEDIDOENVIOEMAIL"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InvoiceCancelledWhileMailed,
    ::testing::Values(CancellationRaceCase{"WhileTheValidCopyIsAtTheServer", "data", true},
                      CancellationRaceCase{"BeforeTheValidCopysData", "rcpt", false}),
    [](const ::testing::TestParamInfo<CancellationRaceCase>& info) { return std::string(info.param.name); });

TEST_F(InvoiceClaimWorkflow, WithoutTheClaimTableInvoicesAreSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices(true);
    Sql("drop table TRAVAEMAILNFE;");
    RunAs(kThis);
    RunAs(kThis);
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Received().size(), 1u);
    const std::string warning = "A tabela TRAVAEMAILNFE não existe no banco de dados: as notas são enviadas sem "
                                "reserva, e duas instalações do programa neste banco de dados podem enviar a mesma "
                                "nota duas vezes até que ela seja criada.";
    ExpectSaidOnce(EmailLog(), warning);
}

TEST_F(InvoiceClaimWorkflow, ALetterHeldByAnotherInstallationWaitsUntilItsClaimRunsOut) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    SeedLetters(n);
    std::int64_t clock = 0;
    letterState_.claims.clock = [&clock] { return clock; };
    const std::string live = std::to_string(ClaimClockNow() + 600);
    // The other installation holds letter 2001, and the invoice of letter 2002.
    Sql("insert into TRAVAEMAILENVIO (chave, instalacao, validade) values ('CARTA 2001', '" + kOther + "', " + live +
        ");");
    Sql("insert into TRAVAEMAILNFE (numord, instalacao, validade) values (" + n.at("04") + ", '" + kOther + "', " +
        live + ");");

    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "0");
    EXPECT_EQ(Email(2002), "1") << "the invoice's claim does not hold its letter";
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].at("envelope.rcpt"), "cliente" + n.at("04") + "@cliente.example");
    EXPECT_TRUE(History(n.at("03")).empty()) << ::testing::PrintToString(History(n.at("03")));
    EXPECT_NE(LetterMemo().find("Numord: " + n.at("03") + ". Número: 47649. Carta Correção sequência 1 em envio por "
                                "outra instalação do programa; ignorada nesta passagem."),
              std::string::npos)
        << LetterMemo();
    // Flagged: its claim is gone; the other installation's claims stay.
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO"), "'CARTA 2001'|'" + kOther + "'\n");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILNFE"), "1\n");

    // The other installation crashed: once its claim was seen unchanged for
    // 10 minutes of this installation's clock, the letter is sent and flagged.
    clock += 600;
    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "0\n");
}

// Two installations that read the same list: the second mails only what
// the first has not flagged since (here flagged while the first is sent).
TEST_F(InvoiceClaimWorkflow, ALetterFlaggedByAnotherInstallationAfterTheListWasReadIsNotSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices();
    SeedLetters(n);
    Sql("create trigger other_installation after update of EMAIL on CARTACORRECAO when new.EMAIL = 1 begin "
        "update CARTACORRECAO set EMAIL = 1 where EMAIL = 0; end;");
    RunLettersAs(kThis);
    EXPECT_EQ(Received().size(), 1u);
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico like 'Enviando e-mail Carta Correção%'"), "1\n");
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Email(2002), "1");
    EXPECT_EQ(Rows("select count(*) from TRAVAEMAILENVIO"), "0\n");
}

TEST_F(InvoiceClaimWorkflow, WithoutTheLettersClaimTableLettersAreSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = SeedInvoices(true);
    Letter(2001, n.at("03"), kLetterKey, "1", "2018-10-01 10:00:00");
    PlaceEvent(kLetterKey, "201810", "01");
    Sql("drop table TRAVAEMAILENVIO;");
    RunLettersAs(kThis);
    RunLettersAs(kThis);
    EXPECT_EQ(Email(2001), "1");
    EXPECT_EQ(Received().size(), 1u);
    const std::string warning = "A tabela TRAVAEMAILENVIO não existe no banco de dados: as cartas de correção são "
                                "enviadas sem reserva, e duas instalações do programa neste banco de dados podem "
                                "enviar a mesma carta duas vezes até que ela seja criada.";
    ExpectSaidOnce(LetterLog(), warning);
}

// Two installations, each with its own run's state, pass after pass over
// two days: the day's alert goes out once, from whichever came first.
TEST_F(InvoiceClaimWorkflow, TheDailyAlertIsSentByOneInstallationADay) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    Seed({"03", "04"}, 1000);
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0;");
    TDateTime now = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    const TClockOverride clock([&now] { return now; });
    TInvoiceEmailState a, b;
    const std::string responsible = "gerente@emitente.example";
    const auto alerts = [&] { return server_->CountCommands("RCPT TO:<" + responsible + ">"); };

    RunAs(kThis, &a, responsible);
    RunAs(kOther, &b, responsible);
    EXPECT_EQ(alerts(), 1);
    EXPECT_NE(MemoText().find("] E-mail para responsável (notas paradas) de hoje enviado por outra instalação do "
                              "programa"),
              std::string::npos)
        << MemoText();
    now = EncodeDateTime(2024, 5, 6, 23, 59, 0, 0);
    RunAs(kOther, &b, responsible);
    RunAs(kThis, &a, responsible);
    EXPECT_EQ(alerts(), 1);
    // The next day the other installation comes first.
    now = EncodeDateTime(2024, 5, 7, 0, 1, 0, 0);
    RunAs(kOther, &b, responsible);
    RunAs(kThis, &a, responsible);
    EXPECT_EQ(alerts(), 2);
    EXPECT_EQ(Rows("select chave, instalacao from TRAVAEMAILENVIO order by 1"),
              "'ALERTA 2024-05-06'|'" + kThis + "'\n'ALERTA 2024-05-07'|'" + kOther + "'\n");
}

TEST_F(InvoiceClaimWorkflow, WithoutTheClaimTableTheAlertIsSentAsBeforeAndTheLogSaysSoOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    Seed({"03"}, 1000);
    Sql("UPDATE complementonfsaida SET numeroprotocolo = 0; drop table TRAVAEMAILENVIO;");
    TDateTime now = EncodeDateTime(2024, 5, 6, 8, 0, 0, 0);
    const TClockOverride clock([&now] { return now; });
    RunAs(kThis, nullptr, "gerente@emitente.example");
    now = EncodeDateTime(2024, 5, 7, 8, 0, 0, 0);
    RunAs(kThis, nullptr, "gerente@emitente.example");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<gerente@emitente.example>"), 2);
    const std::string warning = "A tabela TRAVAEMAILENVIO não existe no banco de dados: o aviso diário de notas "
                                "paradas é enviado sem reserva, e cada instalação do programa neste banco de dados "
                                "pode enviá-lo até que ela seja criada.";
    ExpectSaidOnce(EmailLog(), warning);
}

}  // namespace
}  // namespace vrel::test
