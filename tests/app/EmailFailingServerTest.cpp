// The invoice e-mail workflow against servers that fail in every way we
// know, several passes each: an invoice is booked as sent only when every
// address got its message, nothing is delivered twice, every failure for
// good (or of uncertain outcome) is status 6 with its E07 row, and a server
// that cannot be reached leaves the invoices pending.
#include <gtest/gtest.h>

#include <algorithm>

#include "EmailRoadFixture.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

struct ServerCase {
    const char* name;
    std::vector<std::string> args;
    bool stopped;        // no server listening at all
    int expectedFailed;   // invoices that end at status 6
    int expectedPending;  // invoices left at status 1 after a transient failure
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class EmailFailingServerTest : public EmailRoad, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(EmailFailingServerTest, NothingBookedAsSentUndeliveredNothingDeliveredTwice) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const ServerCase& c = GetParam();
    if (c.stopped) {
        StartServer();
        server_.reset();  // the port is now closed
    } else {
        StartServer(c.args);
    }
    limits_ = {1500, 2};
    const auto n = Seed({"03", "04", "06"}, 1000);
    struct Invoice {
        std::string numord, nnf;
        std::vector<std::string> addresses;
    };
    const std::vector<Invoice> invoices{
        {n.at("03"), "47649", {"a@cliente.example", "b@cliente.example"}},
        {n.at("04"), "1687", {"c@cliente.example", "bloqueado@cliente.example"}},
        {n.at("06"), "47678", {"d@cliente.example"}},
    };
    for (const auto& i : invoices) SetPartyEmails(i.numord, i.addresses);
    PlaceXml("03");
    PlaceXml("04");
    PlaceXml("06");

    for (int pass = 0; pass < 3; ++pass) RunInvoicePass();

    std::map<std::pair<std::string, std::string>, int> stored;  // (subject, rcpt) -> messages
    for (const auto& r : Received()) ++stored[{r.at("header.subject"), r.at("envelope.rcpt")}];
    for (const auto& [message, count] : stored) {
        EXPECT_EQ(count, 1) << message.first << " to " << message.second << " delivered " << count << " times";
    }
    int failed = 0, pending = 0;
    for (const auto& i : invoices) {
        SCOPED_TRACE(i.numord);
        const std::string status = Status(i.numord);
        if (status == "1") {
            ++pending;
            EXPECT_TRUE(Inconsistencies(i.numord).empty());
            continue;
        }
        if (status == "2") {
            for (const auto& a : i.addresses) {
                EXPECT_EQ(stored.count({"NF-e " + i.nnf, a}), 1u) << a << " booked as sent, nothing stored";
            }
            continue;
        }
        ++failed;
        EXPECT_EQ(status, "6");
        const auto rows = Inconsistencies(i.numord);
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) {
            EXPECT_TRUE(StartsStr("'E07'|'Erro ao enviar NFe via e-mail. Mensagem: ", row)) << row;
        }
        const auto history = History(i.numord);
        // History rows are cut at 254 characters; a row holding an apostrophe
        // is quoted with double quotes.
        const std::string failure = "Erro ao enviar NFe via e-mail. Mensagem: ";
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      history.begin(), history.end(),
                      [&](const std::string& h) { return !h.empty() && StartsStr(failure, h.substr(1)); })),
                  rows.size())
            << ::testing::PrintToString(history);
    }
    EXPECT_EQ(failed, c.expectedFailed);
    EXPECT_EQ(pending, c.expectedPending);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, EmailFailingServerTest,
    ::testing::Values(
        ServerCase{"RcptRefusedForOneAddress", {"--fail-rcpt", "bloqueado@cliente.example|550|mailbox unavailable|-1"},
                   false, 1, 0},
        ServerCase{"FirstMessageRefusedAfterData", {"--fail-data", "554|message rejected|1"}, false, 1, 0},
        ServerCase{"ConnectionDroppedAfterData", {"--drop-after-data", "1"}, false, 1, 0},
        ServerCase{"ServerStalledAfterData", {"--stall-after-data", "1"}, false, 1, 0},
        ServerCase{"EveryMessageRefusedForNowAfterData", {"--fail-data", "451|try again later|-1"}, false, 0, 3},
        ServerCase{"ServerStopped", {}, true, 0, 3}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel::test
