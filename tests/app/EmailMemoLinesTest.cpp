// What the invoice e-mail pass writes for a person to read: the memo's
// "nothing to send" note once until something changes, and a refused mail
// server told as such, tagged as an error, on one log line.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "EmailRoadFixture.h"
#include "app/LogFiles.h"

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
    EXPECT_EQ(Count(" ERRO] Numord: " + n.at("03") + ". Erro ao enviar email. SMTP Error: " + refused), 1)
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

}  // namespace
}  // namespace vrel::test
