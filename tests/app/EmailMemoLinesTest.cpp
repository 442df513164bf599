// What the invoice e-mail pass writes for a person to read: the memo's
// "nothing to send" note once until something changes, a refused mail
// server told as such, tagged as an error, on one log line, every failed
// address's lines naming the invoice and the address, and a copy accepted
// while its invoice stays pending told once in the invoice's history.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "ChildProcess.h"
#include "EmailRoadFixture.h"
#include "app/LogFiles.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class EmailMemoLines : public EmailRoad {
protected:
    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& line : mEmail_.Lines)
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(EmailMemoLines, NothingToSendIsNotedOnceUntilSomethingChanges) {
    const std::string note = "] Não existe NF-e para ser enviada";
    for (int tick = 0; tick < 3; ++tick) RunInvoicePass();
    EXPECT_EQ(mEmail_.Count(), 1);
    EXPECT_EQ(Count(note), 1);
    mEmail_.Add(LogLine(true, "Enviado e-mail para responsável"));
    for (int tick = 0; tick < 3; ++tick) RunInvoicePass();
    EXPECT_EQ(mEmail_.Count(), 3) << MemoText();
    EXPECT_EQ(Count(note), 2);
    // An emptied memo gets the note again.
    mEmail_.Clear();
    RunInvoicePass();
    EXPECT_EQ(mEmail_.Count(), 1);
}

TEST_F(EmailMemoLines, RefusedServerIsAnErrorLineNamingHostAndPort) {
    VREL_REQUIRE_PATH(SamplesDir());
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    serverPort_ = std::to_string(FreeLoopbackPort());  // nobody listens there
    limits_ = {3000, 2};
    RunInvoicePass();

    const std::string refused = "conexão recusada por 127.0.0.1:" + serverPort_;
    EXPECT_EQ(Count(" ERRO] Numord: " + n.at("03") + ". Erro ao enviar email. Erro SMTP: " + refused), 1)
        << MemoText();
    for (const std::string& line : mEmail_.Lines) {
        EXPECT_TRUE(line.find(" OK] ") == std::string::npos || line.find("Erro") == std::string::npos) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    const std::string log = EmailLog();
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_EQ(log.find("10061"), std::string::npos) << log;
    for (const std::string& line : Lines(log)) {
        EXPECT_TRUE(HasTimeStamp(line)) << line;
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        if (line.find(refused) != std::string::npos) {
            EXPECT_EQ(line.find(" OK] "), std::string::npos) << line;
        }
    }
}

// How an address can fail: for good, with an uncertain outcome, for now
// (a server that answers 451, one that never greets).
struct FailureCase {
    const char* name;
    std::vector<std::string> server;  // empty: a listener that never speaks
    std::string kind;                 // a text only the booking line of this kind holds
};
const std::vector<FailureCase>& FailureCases() {
    static const std::vector<FailureCase> cases{
        {"permanent", {"--fail-rcpt", "compras@cliente.example|550|5.1.1 mailbox unavailable|-1"},
         "Erro ao enviar NFe via e-mail. Mensagem: "},
        {"uncertain", {"--drop-after-data", "1"}, "Erro ao enviar NFe via e-mail. Mensagem: "},
        {"transient", {"--fail-data", "451|4.3.0 try again later|-1"}, "Falha temporária do servidor de e-mail"},
        {"timed out", {}, "Falha temporária do servidor de e-mail"},
    };
    return cases;
}

// A loop-back port that takes connections and never says a word.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::listen(fd_, 4) != 0)
            throw std::runtime_error("cannot listen on loop-back");
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string Port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

class EmailFailureLines : public EmailMemoLines {
protected:
    // One invoice with one address, one pass against the case's server,
    // from a clean state.
    void RunCase(const FailureCase& c) {
        if (numord_.empty()) {
            numord_ = Seed({"03"}, 1000).at("03");
            PlaceXml("03");
            SetPartyEmails(numord_, {"compras@cliente.example"});
        }
        Sql("UPDATE dadosnotanfe SET femail = 1; DELETE FROM historiconfe; DELETE FROM inconsistencianfe;");
        std::filesystem::remove(log_);
        mEmail_.Clear();
        state_ = {};
        limits_ = {1500, 1};
        std::optional<SilentListener> silent;
        if (c.server.empty()) {
            server_.reset();
            silent.emplace();
            serverPort_ = silent->Port();
        } else {
            StartServer(c.server);
        }
        RunInvoicePass();
    }
    std::vector<std::string> MemoLines() const {
        return std::vector<std::string>(mEmail_.Lines.begin(), mEmail_.Lines.end());
    }
    std::string numord_;
};

// The log line and the memo line that book a failed address name the
// invoice (numord and number) and the address.
TEST_F(EmailFailureLines, EveryFailedAddressLineNamesTheInvoiceAndTheAddress) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        RunCase(c);
        const std::string invoice = " ERRO] Numord: " + numord_ + ". Número: 47649.";
        const auto booking = [&](const std::vector<std::string>& lines) {
            int found = 0;
            for (const std::string& line : lines) {
                if (line.find(c.kind) == std::string::npos) continue;
                ++found;
                EXPECT_NE(line.find(invoice), std::string::npos) << line;
                EXPECT_NE(line.find("compras@cliente.example"), std::string::npos) << line;
            }
            return found;
        };
        EXPECT_EQ(booking(Lines(EmailLog())), 1) << EmailLog();
        EXPECT_EQ(booking(MemoLines()), 1) << MemoText();
    }
}

// What the mail component, its SMTP client and the socket say reaches the
// lines and rows in Portuguese, numbers kept; the server's reply is quoted
// as the server sent it.
TEST_F(EmailFailureLines, EveryFailureIsToldInPortuguese) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const std::vector<std::string> english{"SMTP Error", "Unable to", "onnection", "timed out", "reset by peer",
                                           "refused", "was being sent", "delivered twice", "etwork"};
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        RunCase(c);
        std::vector<std::string> texts = Lines(EmailLog());
        for (const auto& rows : {MemoLines(), History(numord_), Inconsistencies(numord_)})
            texts.insert(texts.end(), rows.begin(), rows.end());
        for (const std::string& text : texts) {
            for (const std::string& word : english) EXPECT_EQ(text.find(word), std::string::npos) << text;
        }
        const std::string all = EmailLog() + MemoText();
        if (std::string(c.name) == "permanent") {
            EXPECT_NE(all.find("resposta do servidor: \"550 5.1.1 mailbox unavailable\""), std::string::npos) << all;
            ASSERT_EQ(Inconsistencies(numord_).size(), 1u);
            EXPECT_NE(Inconsistencies(numord_)[0].find("\"550 5.1.1 mailbox unavailable\""), std::string::npos);
        }
        if (std::string(c.name) == "timed out") {
            EXPECT_NE(all.find("10060 - "), std::string::npos) << all;
        }
    }
}

// One address accepted, the other deferred by its mailbox: the invoice stays
// pending and its history says which address already got its copy, once,
// neither at the next pass nor after a restart that reads the journal.
TEST_F(EmailMemoLines, ACopyAcceptedWhileTheInvoiceStaysPendingIsInItsHistoryOnce) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-rcpt", "fiscal@cliente.example|451|4.7.1 greylisted|-1"});
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example", "fiscal@cliente.example"});
    limits_ = {3000, 1};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const std::string journal = (dir_ / "vrel.envios").string();
    const auto pass = [&] {
        auto in = InvoiceInputs();
        in.journalFile = journal;
        RunInvoiceEmailWorkflow(in);
    };
    const auto rowsNaming = [&](const std::string& address) {
        int count = 0;
        for (const std::string& row : History(n.at("03"))) {
            if (row.find("entregue") != std::string::npos && row.find(address) != std::string::npos) ++count;
        }
        return count;
    };

    pass();
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(server_->CountCommands("DATA"), 1);
    EXPECT_EQ(rowsNaming("compras@cliente.example"), 1) << ::testing::PrintToString(History(n.at("03")));
    EXPECT_EQ(rowsNaming("fiscal@cliente.example"), 0);
    // The next pass after the wait, then a restart (the state read back from
    // the journal): the deferred address is tried again, the other is not,
    // and its row is not written again.
    now += 1.0 / 24;
    pass();
    state_ = {};
    now += 1.0 / 24;
    pass();
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(server_->CountCommands("DATA"), 1);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<fiscal@cliente.example>"), 3);
    EXPECT_EQ(rowsNaming("compras@cliente.example"), 1) << ::testing::PrintToString(History(n.at("03")));
    EXPECT_EQ(rowsNaming("fiscal@cliente.example"), 0);
}

// A mailbox that defers an invoice's message for hours is retried every few
// minutes; its history gets one row when the deferral starts and one when it
// ends, delivered (the invoice booked 2) or given up after the retry window
// (booked 6), and none for the retries between, whose memo and log lines
// stay. Before, each retry repeated the selection, address, file and
// deferral rows (hundreds a day per address).
TEST_F(EmailMemoLines, ADeferralWritesOneHistoryRowWhenItStartsAndOneWhenItEnds) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer({"--fail-rcpt", "fiscal@cliente.example|451|4.7.1 greylisted|3", "--fail-rcpt",
                 "lento@outro.example|452|4.2.2 mailbox full|-1"});
    const auto n = Seed({"03", "04"}, 1000);
    PlaceXml("03");
    PlaceXml("04");
    SetPartyEmails(n.at("03"), {"compras@cliente.example", "fiscal@cliente.example"});
    SetPartyEmails(n.at("04"), {"lento@outro.example"});
    limits_ = {3000, 1};
    // Passes 25 minutes apart, within the longest wait: each counts whole for the window.
    retryPolicy_ = {.firstWaitSeconds = 10, .maxWaitSeconds = 1800, .windowHours = 1};
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });
    const std::string journal = (dir_ / "vrel.envios").string();
    const auto pass = [&] {
        auto in = InvoiceInputs();
        in.journalFile = journal;
        RunInvoiceEmailWorkflow(in);
    };
    const auto logLines = [&](const std::string& part) {
        int count = 0;
        for (std::size_t at = EmailLog().find(part); at != std::string::npos; at = EmailLog().find(part, at + 1)) ++count;
        return count;
    };

    pass();  // 09:00 both deferrals start
    const std::vector<std::string> started03 = History(n.at("03")), started04 = History(n.at("04"));
    EXPECT_EQ(CountRows(started03, "'Entrega para fiscal@cliente.example adiada"), 1)
        << ::testing::PrintToString(started03);
    EXPECT_EQ(CountRows(started04, "'Entrega para lento@outro.example adiada"), 1)
        << ::testing::PrintToString(started04);
    // 09:25 and 09:50: deferred again; a restart between them reads the
    // running deferrals back from the journal.
    now += 25.0 / 1440;
    pass();
    state_ = {};
    now += 25.0 / 1440;
    pass();
    EXPECT_EQ(History(n.at("03")), started03);
    EXPECT_EQ(History(n.at("04")), started04);
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(Status(n.at("04")), "1");
    EXPECT_EQ(logLines("Entrega para fiscal@cliente.example adiada"), 3) << EmailLog();
    EXPECT_EQ(logLines("Entrega para lento@outro.example adiada"), 3) << EmailLog();

    // 10:15: the first mailbox takes it, the second is past its window.
    now += 25.0 / 1440;
    pass();
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "6");
    const std::vector<std::string> ended03 = History(n.at("03")), ended04 = History(n.at("04"));
    // Delivered: the deferral's closing row, and the row that ends the
    // sending left pending with its customer's copy out.
    ASSERT_EQ(ended03.size(), started03.size() + 2) << ::testing::PrintToString(ended03);
    EXPECT_EQ(CountRows(ended03, "'E-mail entregue para fiscal@cliente.example após adiamento"), 1)
        << ::testing::PrintToString(ended03);
    EXPECT_EQ(ended03.back(), "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'");
    // Given up: the closing row, the failure's booking row (E07) and the
    // row ending the request, written with every booking.
    ASSERT_EQ(ended04.size(), started04.size() + 3) << ::testing::PrintToString(ended04);
    EXPECT_EQ(ended04.back(), "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'");
    EXPECT_EQ(CountRows(ended04, "'Entrega para lento@outro.example adiada pelo servidor de e-mail há mais de 1 horas"),
              1)
        << ::testing::PrintToString(ended04);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<fiscal@cliente.example>"), 4);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 1);
}

// A journal that can be read but no longer written (here a name too long
// for the new file it is written through): nothing is sent, so no invoice is
// left delivered in part for a restart to send again.
TEST_F(EmailMemoLines, AJournalThatCannotBeWrittenStopsThePassBeforeAnySend) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000);
    PlaceXml("03");
    SetPartyEmails(n.at("03"), {"compras@cliente.example", "fiscal@cliente.example"});
    const auto pass = [&](const std::string& journal) {
        auto in = InvoiceInputs();
        in.journalFile = journal;
        RunInvoiceEmailWorkflow(in);
    };
    const std::string unwritable = (dir_ / (std::string(245, 'x') + ".envios")).string();
    pass(unwritable);
    state_ = {};  // a restart
    pass(unwritable);
    EXPECT_EQ(server_->CountCommands("DATA"), 0);
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_NE(EmailLog().find("Registro dos envios não gravado"), std::string::npos) << EmailLog();

    state_ = {};
    pass((dir_ / "vrel.envios").string());
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(server_->CountCommands("RCPT TO:<compras@cliente.example>"), 1);
    EXPECT_EQ(server_->CountCommands("RCPT TO:<fiscal@cliente.example>"), 1);
}

}  // namespace
}  // namespace vrel::test
