// What the e-mail road keeps across a restart: the journal beside the
// settings file gives back the delivered addresses, the server's wait and
// every item's window and own wait as they were written, refuses whole a
// file cut short, garbled or edited (the state untouched), and is replaced
// whole at each write. The retry rule's own
// wait for an item whose recipient deferred it leaves the server's wait
// alone and gives that recipient up after the window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "TestSupport.h"
#include "app/MailJournal.h"
#include "app/MailRetryRule.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

// Facts with the journal's first line (of the version given) and the last
// line sealing both.
std::string Sealed(const std::string& facts, const std::string& version = "4") {
    const std::string body = "versao\t" + version + "\n" + facts;
    char seal[64];
    std::snprintf(seal, sizeof seal, "fim\t%zu\t%08lx\n", body.size(),
                  crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return body + seal;
}

TEST(MailJournal, AStateWrittenIsReadBackWhole) {
    test::TempDir dir;
    const std::string file = MailJournalFileName((dir / "ZorvNFeEmail.ini").string());
    EXPECT_EQ(file, (dir / "ZorvNFeEmail.envios").string());

    TDeliveredAddresses delivered{{"1000", {"ana@cliente.example", "auditoria@empresa.example"}},
                                  {"1001", {"bia@cliente.example"}}};
    TMailRetryState retry;
    const TDateTime now = 46000.5;
    RecordTransientFailure(retry, {}, "NF 1002", now);
    RecordDeferredRecipient(retry, {}, "NF 1003", "caio@cliente.example", now);
    RecordDeferredRecipient(retry, {}, "NF 1003", "caio@cliente.example", now + 20 * kSecond);
    // Each invoice's addresses with the request they were delivered for.
    const TDeliveryRequests requests{{"1000", 3}, {"1001", 1}};
    WriteMailJournal(file, delivered, retry, requests);

    TDeliveredAddresses readDelivered;
    TMailRetryState readRetry;
    TDeliveryRequests readRequests;
    ReadMailJournal(file, readDelivered, readRetry, &readRequests);
    EXPECT_EQ(readDelivered, delivered);
    EXPECT_EQ(readRequests, requests);
    EXPECT_EQ(readRetry.failuresInARow, 1);
    EXPECT_DOUBLE_EQ(readRetry.nextTry, retry.nextTry);
    // Each window with what it counted; this run's monotonic clock stays behind.
    ASSERT_EQ(readRetry.windows.size(), retry.windows.size());
    for (const auto& [key, window] : retry.windows) {
        SCOPED_TRACE(key);
        ASSERT_EQ(readRetry.windows.count(key), 1u);
        const TRetryWindow& read = readRetry.windows[key];
        EXPECT_EQ(read.first, window.first);
        EXPECT_EQ(read.counted, window.counted);
        EXPECT_EQ(read.lastTry, window.lastTry);
        EXPECT_FALSE(read.steadyAtLastTry);
    }
    ASSERT_EQ(readRetry.itemWaits.count("NF 1003"), 1u);
    EXPECT_EQ(readRetry.itemWaits["NF 1003"].failuresInARow, 2);
    EXPECT_DOUBLE_EQ(readRetry.itemWaits["NF 1003"].nextTry, retry.itemWaits["NF 1003"].nextTry);

    // Booked invoices leave it: the file is replaced, not added to.
    WriteMailJournal(file, {}, {});
    TDeliveredAddresses after;
    TMailRetryState afterRetry;
    ReadMailJournal(file, after, afterRetry);
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(afterRetry.windows.empty());
    EXPECT_EQ(afterRetry.nextTry, 0);
}

// Only a missing file is no journal. The writer never leaves an empty
// file (even an empty state has its first line and seal), so an empty one
// was emptied or cut to nothing and would forget every delivered address.
TEST(MailJournal, AMissingFileIsAnEmptyJournalAnEmptyFileIsDamage) {
    test::TempDir dir;
    TDeliveredAddresses delivered;
    TMailRetryState retry;
    ReadMailJournal((dir / "nada.envios").string(), delivered, retry);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(retry.failuresInARow, 0);
    EXPECT_NE(MailJournalText({}, {}), "");
    ReplaceFileBytes((dir / "vazio.envios").string(), "");
    try {
        ReadMailJournal((dir / "vazio.envios").string(), delivered, retry);
        ADD_FAILURE() << "an empty file was read as an empty journal";
    } catch (const EMailJournalEmpty& e) {
        // When it was last changed tells the earlier version's file apart.
        EXPECT_NE(std::string(e.what()).find("vazio (0 bytes, alterado em "), std::string::npos) << e.what();
    }
}

// A journal that is not whole would leave out an address already delivered,
// and the customer would get a second copy: every damage is refused whole,
// and what the state held before stays as it was.
TEST(MailJournal, ADamagedJournalIsRefusedWhole) {
    TMailRetryState retry;
    RecordTransientFailure(retry, {}, "NF 1002", 46000.5);
    const std::string text = MailJournalText({{"1000", {"ana@cliente.example", "auditoria@empresa.example"}},
                                              {"1001", {"bia@cliente.example"}}},
                                             retry);
    const std::string body = text.substr(0, text.rfind("fim\t"));
    std::vector<std::pair<std::string, std::string>> damaged = {
        {"written before the seal", body},
        {"a letter changed", [&] { std::string t = text; t[t.find("bia") + 1] = 'x'; return t; }()},
        {"garbage in front", std::string("\0\xff\0\xff", 4) + text},
        {"a line not of the journal", "outra coisa\n" + body},
        {"bytes after the seal", text + "entregue\t1002\tcaio@cliente.example\n"},
        {"sealed, with a line not of the journal", Sealed("entregue\t1000\n")},
        {"empty", ""},
        // Fields and numbers the writer cannot write, each under a sound seal.
        {"a field ending in CR", Sealed("entregue\t1000\tana@cliente.example\t1\r\n")},
        {"a control character in a field", Sealed("entregue\t1000\tana@cli\x01ente.example\t1\n")},
        {"an empty item", Sealed("janela\t\t46000.5\t0\t46000.5\n")},
        {"a time that is not a number", Sealed("servidor\t1\tnan\n")},
        {"an infinite time", Sealed("janela\tNF 1\tinf\t0\t46000.5\n")},
        {"a negative infinite time", Sealed("espera\tNF 1\t2\t-inf\n")},
        {"a time in another spelling", Sealed("servidor\t1\t46000.50\n")},
        {"a time with an exponent", Sealed("janela\tNF 1\t4.60005e4\t0\t46000.5\n")},
        {"a count with a leading zero", Sealed("servidor\t01\t46000.5\n")},
        {"a negative count", Sealed("espera\tNF 1\t-1\t46000.5\n")},
        {"the server's wait twice", Sealed("servidor\t1\t46000.5\nservidor\t2\t46001\n")},
        {"an item's window twice",
         Sealed("janela\tNF 1\t46000.5\t0\t46000.5\njanela\tNF 1\t46001\t10\t46001\n")},
        // A window as each version writes it, and no other.
        {"a window without what it counted", Sealed("janela\tNF 1\t46000.5\n")},
        {"a window that counted less than nothing", Sealed("janela\tNF 1\t46000.5\t-1\t46000.5\n")},
        {"a window's last try that is not a time", Sealed("janela\tNF 1\t46000.5\t0\tinf\n")},
        {"version 2 with a window of version 3", Sealed("janela\tNF 1\t46000.5\t0\t46000.5\n", "2")},
        {"a version this program does not know", Sealed("entregue\t1000\tana@cliente.example\t1\n", "5")},
        {"a delivery twice", Sealed("entregue\t1000\ta@b.c\t1\nentregue\t1000\ta@b.c\t1\n")},
        // A delivery as each version writes it: from version 4 on with its
        // request, one request for all of an invoice's addresses.
        {"a delivery without its request", Sealed("entregue\t1000\ta@b.c\n")},
        {"a request with a leading zero", Sealed("entregue\t1000\ta@b.c\t01\n")},
        {"a request that is not a number", Sealed("entregue\t1000\ta@b.c\tx\n")},
        {"one invoice's addresses of two requests", Sealed("entregue\t1000\ta@b.c\t1\nentregue\t1000\tb@b.c\t2\n")},
        {"version 3 with a delivery naming its request", Sealed("entregue\t1000\ta@b.c\t1\n", "3")},
        // The earlier form with an editor's CR LF line ends.
        {"earlier version, CR LF", "entregue\t1000\tana@cliente.example\r\nservidor\t2\t46000.5\r\n"},
    };
    // The seal made here is the program's own: a sound line under it is read.
    TDeliveredAddresses sound;
    TMailRetryState soundRetry;
    TDeliveryRequests soundRequests;
    ReadMailJournalText(Sealed("entregue\t1000\tana@cliente.example\t2\n"), sound, soundRetry, &soundRequests);
    EXPECT_EQ(sound, (TDeliveredAddresses{{"1000", {"ana@cliente.example"}}}));
    EXPECT_EQ(soundRequests, (TDeliveryRequests{{"1000", 2}}));
    // A delivery of version 3 names no request: read, with request 0, which
    // is no request's (it spares no address of a request by itself).
    TDeliveredAddresses three;
    TMailRetryState threeRetry;
    TDeliveryRequests threeRequests{{"1000", 5}};
    ReadMailJournalText(Sealed("entregue\t1000\tana@cliente.example\n", "3"), three, threeRetry, &threeRequests);
    EXPECT_EQ(three, (TDeliveredAddresses{{"1000", {"ana@cliente.example"}}}));
    EXPECT_EQ(threeRequests, (TDeliveryRequests{{"1000", 0}}));
    // A journal of the earlier version (no first line, no seal) is read when
    // every line is a fact, so an upgrade between two addresses sends no
    // second copy; a bad or cut line in it is refused like any damage.
    const std::string earlier = "entregue\t1000\tana@cliente.example\nservidor\t2\t46000.5\n";
    TDeliveredAddresses upgraded;
    TMailRetryState upgradedRetry;
    ReadMailJournalText(earlier, upgraded, upgradedRetry);
    EXPECT_EQ(upgraded, (TDeliveredAddresses{{"1000", {"ana@cliente.example"}}}));
    EXPECT_EQ(upgradedRetry.failuresInARow, 2);
    // The windows of the versions before this one held their first failure
    // only: they have counted nothing yet, their last try that failure.
    for (const std::string& before : {Sealed("janela\tNF 1\t46000.5\n", "2"), std::string("janela\tNF 1\t46000.5\n")}) {
        TDeliveredAddresses none;
        TMailRetryState windows;
        ReadMailJournalText(before, none, windows);
        ASSERT_EQ(windows.windows.count("NF 1"), 1u) << before;
        EXPECT_EQ(windows.windows["NF 1"].first, 46000.5);
        EXPECT_EQ(windows.windows["NF 1"].counted, 0);
        EXPECT_EQ(windows.windows["NF 1"].lastTry, 46000.5);
    }
    damaged.push_back({"earlier version, a line not of the journal", earlier + "entregue\t1001\n"});
    damaged.push_back({"earlier version, cut in a line", earlier.substr(0, earlier.size() - 3)});
    // Cut short anywhere.
    for (std::size_t size = 1; size < text.size(); ++size)
        damaged.push_back({"cut to " + std::to_string(size) + " bytes", text.substr(0, size)});
    for (const auto& [what, bytes] : damaged) {
        TDeliveredAddresses delivered{{"999", {"antes@cliente.example"}}};
        TMailRetryState state;
        state.failuresInARow = 3;
        EXPECT_THROW(ReadMailJournalText(bytes, delivered, state), EMailJournalDamaged) << what;
        EXPECT_EQ(delivered, (TDeliveredAddresses{{"999", {"antes@cliente.example"}}})) << what;
        EXPECT_EQ(state.failuresInARow, 3) << what;
        EXPECT_TRUE(state.windows.empty()) << what;
    }
    // Not a file at all: a folder in its place is not taken for no journal.
    test::TempDir dir;
    std::filesystem::create_directory(dir / "pasta.envios");
    TDeliveredAddresses delivered;
    TMailRetryState state;
    EXPECT_THROW(ReadMailJournal((dir / "pasta.envios").string(), delivered, state), EMailJournalDamaged);
}

TEST(MailRetryRule, ADeferredRecipientWaitsAloneAndIsGivenUpAfterTheWindow) {
    double steady = 0;  // the monotonic clock, in seconds
    const TMailRetryPolicy policy{
        .firstWaitSeconds = 10, .maxWaitSeconds = 900, .windowHours = 24, .steadyClock = [&] { return steady; }};
    TMailRetryState state;
    const TDateTime start = 46000.0;
    // A deferral `seconds` after the start by both clocks.
    const auto deferAt = [&](double seconds, const std::string& item = "NF 1",
                             const std::string& recipient = "ana@cliente.example") {
        steady = seconds;
        return RecordDeferredRecipient(state, policy, item, recipient, start + seconds * kSecond);
    };
    EXPECT_FALSE(deferAt(0));
    EXPECT_TRUE(MaySendNow(state, start)) << "the server is not left alone";
    EXPECT_FALSE(MayTryItemNow(state, "NF 1", start + 9 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + 10 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 2", start)) << "other invoices go on";
    // The item's own wait doubles like the server's.
    EXPECT_FALSE(deferAt(10));
    EXPECT_FALSE(MayTryItemNow(state, "NF 1", start + 29 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + 30 * kSecond));
    // A delivery to another address of the invoice does not restart its window.
    RecordDelivery(state, "NF 1");
    // Tried at the longest wait, it is given up at the first try a day after
    // its first: 10 s, then 96 waits of 900 s.
    double at = 10;
    bool givenUp = false;
    while (!givenUp && at < 2 * 86400) givenUp = deferAt(at += 900);
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(at, 10 + 96 * 900);
    EXPECT_FALSE(DeferralRunning(state, "NF 1", "ana@cliente.example"));
    // Booked for good: its wait and windows are forgotten, another item's stay.
    deferAt(at, "NF 1", "bia@cliente.example");
    deferAt(at, "NF 10", "caio@cliente.example");
    ForgetItem(state, "NF 1");
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + at * kSecond));
    EXPECT_FALSE(DeferralRunning(state, "NF 1", "bia@cliente.example"));
    EXPECT_TRUE(DeferralRunning(state, "NF 10", "caio@cliente.example"));
    EXPECT_FALSE(MayTryItemNow(state, "NF 10", start + at * kSecond));
}

// A window counts the time that really passed between its tries: by the
// monotonic clock within a run, by the wall clock across a restart (the
// window read back from the journal), never less than nothing and never
// more than the longest wait between tries. A wall clock set ahead, or
// back, gives nothing up.
TEST(MailRetryRule, AWindowCountsTheTimeThatReallyPassed) {
    constexpr double kDay = 86400;
    struct Try {
        double wall;     // seconds after the first try, by the wall clock
        double steady;   // the same by the monotonic clock
        bool restarted;  // the program was started again before it
    };
    struct Case {
        const char* name;
        std::vector<Try> tries;  // after a first try at 0 by both clocks
        double counted;          // what the window counted after them
    } cases[] = {
        {"both clocks together", {{10, 10, false}, {30, 30, false}}, 30},
        {"the wall clock 30 days ahead for a try", {{30 * kDay + 10, 10, false}, {30, 30, false}}, 30},
        {"the wall clock three hours back", {{10 - 3 * 3600, 10, false}, {30 - 3 * 3600, 30, false}}, 30},
        {"started again with the wall clock 30 days ahead", {{30 * kDay, 20, true}}, 900},
        {"started again with the wall clock back", {{-3 * 3600, 20, true}}, 0},
        {"started again 20 seconds later", {{20, 5, true}, {40, 25, false}}, 40},
        {"a day between two tries of one run", {{kDay, kDay, false}}, 900},
    };
    const TDateTime start = 46000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double steady = 0;
        const TMailRetryPolicy policy{
            .firstWaitSeconds = 10, .maxWaitSeconds = 900, .windowHours = 24, .steadyClock = [&] { return steady; }};
        TMailRetryState state;
        EXPECT_FALSE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start));
        for (const Try& t : c.tries) {
            if (t.restarted) {
                // What the journal gave back; the monotonic clock starts anew.
                TDeliveredAddresses delivered;
                TMailRetryState read;
                ReadMailJournalText(MailJournalText({}, state), delivered, read);
                state = read;
            }
            steady = t.steady;
            EXPECT_FALSE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start + t.wall * kSecond));
        }
        const std::string key = DeferredRecipientKey("NF 1", "ana@cliente.example");
        ASSERT_EQ(state.windows.count(key), 1u);
        EXPECT_NEAR(state.windows[key].counted, c.counted, 0.001);  // wall gaps are day fractions
        EXPECT_EQ(state.windows[key].first, start);
    }
    // The server's trouble counts the same way: a clock 30 days ahead at the
    // second failure of an invoice gives it up no sooner.
    double steady = 0;
    const TMailRetryPolicy policy{.windowHours = 24, .steadyClock = [&] { return steady; }};
    TMailRetryState state;
    EXPECT_FALSE(RecordTransientFailure(state, policy, "NF 2", start));
    steady = 10;
    EXPECT_FALSE(RecordTransientFailure(state, policy, "NF 2", start + 30));
    EXPECT_DOUBLE_EQ(state.windows["NF 2"].counted, 10);
}

// Times computed while the machine's clock was ahead, found after it was put
// right: a wait that ends further ahead than the longest wait is due now (its
// count of failures kept, so the next wait still doubles), a window begun
// after now begins now, what it counted kept; times within reach are left
// alone. What was changed is reported once: a second look finds nothing.
TEST(MailRetryRule, TimesTheClockCannotHaveGivenAreBroughtWithinReach) {
    const TMailRetryPolicy policy{.firstWaitSeconds = 10, .maxWaitSeconds = 900, .windowHours = 24};
    const TDateTime now = 46000.5;
    const TDateTime ahead = now + 30;  // computed with the clock 30 days ahead
    const std::string ana = DeferredRecipientKey("NF 1", "ana@cliente.example");
    TMailRetryState state;
    state.failuresInARow = 3;
    state.nextTry = ahead + 40 * kSecond;
    state.itemWaits["NF 1"] = {2, now + 3.0 / 24};   // three hours ahead
    state.itemWaits["NF 2"] = {1, now + 900 * kSecond};  // as long as a wait can be: kept
    state.windows["NF 1"] = {.first = ahead, .lastTry = ahead};
    state.windows[ana] = {.first = ahead, .counted = 600, .lastTry = ahead + 600 * kSecond};
    state.windows["NF 3"] = {.first = now - 0.5, .counted = 40000, .lastTry = now - 0.01};  // twelve hours ago: kept

    const TTimesAhead found = BringTimesWithinReach(state, policy, now);
    EXPECT_EQ(found.waits, 2);
    EXPECT_EQ(found.windows, 2);
    EXPECT_DOUBLE_EQ(found.furthest, ahead + 40 * kSecond);
    EXPECT_TRUE(MaySendNow(state, now));
    EXPECT_EQ(state.failuresInARow, 3);
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", now));
    EXPECT_FALSE(MayTryItemNow(state, "NF 2", now + 899 * kSecond));
    EXPECT_DOUBLE_EQ(state.windows["NF 1"].first, now);
    EXPECT_DOUBLE_EQ(state.windows[ana].first, now);
    EXPECT_DOUBLE_EQ(state.windows[ana].lastTry, now);
    EXPECT_DOUBLE_EQ(state.windows[ana].counted, 600);
    EXPECT_DOUBLE_EQ(state.windows["NF 3"].first, now - 0.5);
    EXPECT_DOUBLE_EQ(state.windows["NF 3"].counted, 40000);
    const std::string text = TimesAheadText(found);
    EXPECT_NE(text.find("2 esperas de reenvio"), std::string::npos) << text;
    EXPECT_NE(text.find("2 janelas de reenvio"), std::string::npos) << text;

    TMailRetryState sound;
    RecordTransientFailure(sound, policy, "NF 4", now);
    RecordDeferredRecipient(sound, policy, "NF 5", "bia@cliente.example", now);
    const TMailRetryState before = sound;
    EXPECT_FALSE(BringTimesWithinReach(sound, policy, now).Any());
    EXPECT_DOUBLE_EQ(sound.nextTry, before.nextTry);
    for (const auto& [key, window] : before.windows) EXPECT_EQ(sound.windows[key].first, window.first) << key;
    EXPECT_FALSE(BringTimesWithinReach(state, policy, now + 1.0).Any()) << "told once";
}

// Items that left their queue take their waits and windows with them;
// those of the other items, and of the other kind, stay.
TEST(MailRetryRule, ItemsThatLeftTheQueueAreForgotten) {
    const TMailRetryPolicy policy{};
    const TDateTime now = 46000.5;
    TMailRetryState state;
    RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", now);
    RecordTransientFailure(state, policy, "NF 1", now);
    RecordDeferredRecipient(state, policy, "NF 2", "bia@cliente.example", now);
    RecordDeferredRecipient(state, policy, "NF 10", "caio@cliente.example", now);
    RecordDeferredRecipient(state, policy, "CC 1", "ana@cliente.example", now);
    const TDateTime serverWait = state.nextTry;

    ForgetItemsOtherThan(state, "NF ", {"NF 2"});
    EXPECT_EQ(state.windows.count("NF 1"), 0u);
    EXPECT_EQ(state.windows.count(DeferredRecipientKey("NF 1", "ana@cliente.example")), 0u);
    EXPECT_EQ(state.windows.count(DeferredRecipientKey("NF 10", "caio@cliente.example")), 0u);
    EXPECT_EQ(state.itemWaits.count("NF 1") + state.itemWaits.count("NF 10"), 0u);
    EXPECT_EQ(state.windows.count(DeferredRecipientKey("NF 2", "bia@cliente.example")), 1u);
    EXPECT_EQ(state.itemWaits.count("NF 2"), 1u);
    EXPECT_EQ(state.windows.count(DeferredRecipientKey("CC 1", "ana@cliente.example")), 1u);
    EXPECT_EQ(state.itemWaits.count("CC 1"), 1u);
    EXPECT_DOUBLE_EQ(state.nextTry, serverWait) << "the server's wait is not an item's";
}

}  // namespace
}  // namespace vrel
