// A correction letter the business system registers at the authority is
// mailed by the letters' pass as the correction of the invoice only when
// the authority linked it to the invoice (135). For a key the authority
// does not hold (the order never sent: its row empty, no key record) it
// registers the letter without linking it (136): the pass tells it in the
// history and the inconsistencies, naming the 136, flags the letter as not
// sent (2) and mails nothing.
#include <gtest/gtest.h>

#include "ThreeAuthoritiesFixture.h"

namespace vrel::test {
namespace {

class UnlinkedLetterTest : public ThreeAuthoritiesRoad {};

TEST_F(UnlinkedLetterTest, IsToldAndNotMailedAsTheInvoicesCorrection) {
    VREL_REQUIRE_AIOSMTPD();
    struct Case {
        const char* name;
        bool sent;  // the invoice was sent and authorised before the letter
    };
    for (const Case& c : {Case{"the invoice authorised", true}, Case{"the invoice never sent", false}}) {
        SCOPED_TRACE(c.name);
        FreshStart();
        Sql("DELETE FROM CARTACORRECAO;");
        if (c.sent) {
            Run("NFE.CriarEnviarNFe(1000,77)");
            ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
            Sql("UPDATE dadosnotanfe SET femail = 2; DELETE FROM historiconfe;");
        }
        const std::string got = RegisterLetter(key_, 1, 9);
        ASSERT_EQ(got.substr(0, 4), c.sent ? "135 " : "136 ") << got;
        const std::string protocol = got.substr(4);
        StartServer();
        SetPartyEmails(numord_, {"compras@cliente.example"});
        RunLetterPass();
        const std::string told = "Carta Correção nº: CC-9, chave " + key_ + ", protocolo " + protocol +
                                 ": a SEFAZ registrou o evento sem vinculá-lo a uma NF-e (136 ";
        // Booked either way (1, or 2 for the 136 answer), its request ended with the booking.
        EXPECT_EQ(Rows("select count(*) from PEDIDOENVIOEMAIL"), "0\n");
        EXPECT_NE(History().find("'Envio da Carta Correção nº: CC-9 encerrado"), std::string::npos) << History();
        if (c.sent) {
            EXPECT_EQ(Received().size(), 1u) << History();
            EXPECT_EQ(Rows("select email from CARTACORRECAO"), "1\n");
            EXPECT_EQ(History().find(told), std::string::npos) << History();
        } else {
            EXPECT_EQ(Received().size(), 0u) << History();
            EXPECT_EQ(Rows("select email from CARTACORRECAO"), "2\n");
            EXPECT_NE(History().find("'" + told), std::string::npos) << History();
            EXPECT_NE(G("G07").find(told), std::string::npos) << Inconsistencies();
            EXPECT_EQ(History().find("Enviando e-mail Carta Correção"), std::string::npos) << History();
            // Told once: a later pass does not take the letter again.
            RunLetterPass();
            EXPECT_EQ(Received().size(), 0u);
            EXPECT_EQ(Rows("select count(*) from inconsistencianfe"), "1\n") << Inconsistencies();
        }
        server_.reset();
    }
}

}  // namespace
}  // namespace vrel::test
