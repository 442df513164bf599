// What the e-mail road keeps across a restart: the journal beside the
// settings file gives back the delivered addresses, the server's wait and
// every item's window and own wait as they were written, skips what it
// cannot read, and is replaced whole at each write. The retry rule's own
// wait for an item whose recipient deferred it leaves the server's wait
// alone and gives that recipient up after the window.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/MailJournal.h"
#include "app/MailRetryRule.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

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
    WriteMailJournal(file, delivered, retry);

    TDeliveredAddresses readDelivered;
    TMailRetryState readRetry;
    ReadMailJournal(file, readDelivered, readRetry);
    EXPECT_EQ(readDelivered, delivered);
    EXPECT_EQ(readRetry.failuresInARow, 1);
    EXPECT_DOUBLE_EQ(readRetry.nextTry, retry.nextTry);
    EXPECT_EQ(readRetry.firstFailure, retry.firstFailure);
    ASSERT_EQ(readRetry.itemWaits.count("NF 1003"), 1u);
    EXPECT_EQ(readRetry.itemWaits["NF 1003"].failuresInARow, 2);
    EXPECT_DOUBLE_EQ(readRetry.itemWaits["NF 1003"].nextTry, retry.itemWaits["NF 1003"].nextTry);

    // Booked invoices leave it: the file is replaced, not added to.
    WriteMailJournal(file, {}, {});
    TDeliveredAddresses after;
    TMailRetryState afterRetry;
    ReadMailJournal(file, after, afterRetry);
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(afterRetry.firstFailure.empty());
    EXPECT_EQ(afterRetry.nextTry, 0);
    EXPECT_EQ(LoadFileBytes(file), "");
}

TEST(MailJournal, MissingFileAndGarbledLinesGiveWhatCanBeRead) {
    test::TempDir dir;
    TDeliveredAddresses delivered;
    TMailRetryState retry;
    ReadMailJournal((dir / "nada.envios").string(), delivered, retry);
    EXPECT_TRUE(delivered.empty());

    ReadMailJournalText("entregue\t1000\tana@cliente.example\n"
                        "entregue\t1001\n"                  // no address
                        "servidor\tmuitas\t46000.5\n"       // not a count
                        "janela\tNF 1002\t46000,5\n"        // not a number
                        "espera\tNF 1003\t2\t46000.75\textra\n"
                        "outra coisa\n"
                        "entregue\t1000\tbia@cliente.example",  // the last line without its end
                        delivered, retry);
    EXPECT_EQ(delivered, (TDeliveredAddresses{{"1000", {"ana@cliente.example", "bia@cliente.example"}}}));
    EXPECT_EQ(retry.failuresInARow, 0);
    EXPECT_TRUE(retry.firstFailure.empty());
    EXPECT_TRUE(retry.itemWaits.empty());
}

TEST(MailRetryRule, ADeferredRecipientWaitsAloneAndIsGivenUpAfterTheWindow) {
    const TMailRetryPolicy policy{.firstWaitSeconds = 10, .maxWaitSeconds = 900, .windowHours = 24};
    TMailRetryState state;
    const TDateTime start = 46000.0;
    EXPECT_FALSE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start));
    EXPECT_TRUE(MaySendNow(state, start)) << "the server is not left alone";
    EXPECT_FALSE(MayTryItemNow(state, "NF 1", start + 9 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + 10 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 2", start)) << "other invoices go on";
    // The item's own wait doubles like the server's.
    EXPECT_FALSE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start + 10 * kSecond));
    EXPECT_FALSE(MayTryItemNow(state, "NF 1", start + 29 * kSecond));
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + 30 * kSecond));
    // A delivery to another address of the invoice does not restart its window.
    RecordDelivery(state, "NF 1");
    EXPECT_FALSE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start + 23.9 / 24.0));
    EXPECT_TRUE(RecordDeferredRecipient(state, policy, "NF 1", "ana@cliente.example", start + 1.0));
    // Booked for good: its wait and windows are forgotten, another item's stay.
    RecordDeferredRecipient(state, policy, "NF 1", "bia@cliente.example", start + 1.0);
    RecordDeferredRecipient(state, policy, "NF 10", "caio@cliente.example", start + 1.0);
    ForgetItem(state, "NF 1");
    EXPECT_TRUE(MayTryItemNow(state, "NF 1", start + 1.0));
    EXPECT_EQ(state.firstFailure.count(DeferredRecipientKey("NF 1", "bia@cliente.example")), 0u);
    EXPECT_EQ(state.firstFailure.count(DeferredRecipientKey("NF 10", "caio@cliente.example")), 1u);
    EXPECT_FALSE(MayTryItemNow(state, "NF 10", start + 1.0));
}

}  // namespace
}  // namespace vrel
