// The invoice is booked as the tax authority decided, whatever came between:
// a contingency issue after a failed attempt, a lost receipt reply, a denial
// or a changed content found by the query after a lost send reply, the query
// of a cancelled invoice, and protocols that name another key. Each scenario
// runs the commands end to end against the fake authority on the SQLite
// business database and reads back the row, the history, the inconsistency
// rows, the files written, the DANFE prints and the e-mail status.
#include <gtest/gtest.h>

#include "AuthorityCommandFixture.h"

namespace vrel::test {
namespace {

class AuthorityDecisionBookingTest : public AuthorityCommandRoad {};

// The first attempt ended in a communication failure (the authority never
// processed it) and the invoice was issued again in SVC contingency: the
// authority, asked about the stored key that never got a protocol, does not
// hold it, and the authorised contingency key replaces it.
TEST_F(AuthorityDecisionBookingTest, ContingencyKeyAuthorisedAfterAFailedAttemptIsBooked) {
    authority_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "empty200"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();

    // The business system switches the invoice to SVC-AN and issues it again
    // (the same invoice number under emission form 6).
    const std::string svcKey = SwitchToSvcAn();
    authority_->DefinirComportamento("{}");
    const int prints = printer_.prints;
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies() << History();
    EXPECT_EQ(printer_.prints, prints + 1);
    // The first key was asked about first: the authority does not hold it.
    EXPECT_EQ(Requests("consulta"), 2u);
    EXPECT_NE(History().find("Chave " + key_ + " sem protocolo substituída pela chave autorizada " + svcKey +
                             ". Consulta da chave " + key_ + ": 217 "),
              std::string::npos)
        << History();
    EXPECT_EQ(Rows("select count(*) from inconsistencianfe where codmensagem = 'G07'"), "0\n");
    EXPECT_NE(ReadFile(saveDir_ / (svcKey + "-nfe.xml")).find("<nfeProc"), std::string::npos);
    EXPECT_NE(ReadFile(authority_->Log()).find("/SVC-AN/NFeAutorizacao4"), std::string::npos);

    // A later query of the authorised key finds the row in the same state.
    Sql("UPDATE complementonfsaida SET situacaonfe = 'B', numeroprotocolo = NULL, chavedeacessonfe = '" + key_ +
        "'; UPDATE dadosnotanfe SET femail = 0;");
    Run("NFE.ConsultarNFe(" + svcKey + ",99,contingencia,0,\"" + (saveDir_ / (svcKey + "-nfe.xml")).string() + "\")");
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();

    // A stored key that holds its own protocol is never replaced: the
    // authorisation of the other key is an inconsistency for the operator.
    Sql("DELETE FROM inconsistencianfe; UPDATE complementonfsaida SET situacaonfe = '6', numeroprotocolo = "
        "135230000000001, chavedeacessonfe = '" + key_ + "'; UPDATE dadosnotanfe SET femail = 0;");
    Run("NFE.ConsultarNFe(" + svcKey + ",99,contingencia,0,\"\")");
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo, chavedeacessonfe from complementonfsaida"),
              "'6'|135230000000001|" + Quoted(key_) + "\n");
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
    const std::string g07 = Rows("select descricao from inconsistencianfe where codmensagem = 'G07'");
    EXPECT_EQ(g07.rfind("'Chave " + svcKey + ", protocolo ", 0), 0u) << g07;
    EXPECT_NE(g07.find("; chave " + key_ + ", protocolo 135230000000001: dados de autorização não gravados (outra "
                       "chave já gravada com seu protocolo)."),
              std::string::npos)
        << g07;
}

TEST_F(AuthorityDecisionBookingTest, KeyOfAnotherInvoiceNumberNeverReplacesTheStoredOne) {
    // The invoice was issued and authorised; another number's key held by the row is not replaced.
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    const std::string other = OtherKey();
    Sql("DELETE FROM inconsistencianfe; UPDATE complementonfsaida SET situacaonfe = 'B', numeroprotocolo = NULL, "
        "chavedeacessonfe = '" + other + "'; UPDATE dadosnotanfe SET femail = 0;");
    Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"\")");
    EXPECT_EQ(Row(), "'B'|0|" + Quoted(other) + "|0\n");
    EXPECT_NE(Rows("select descricao from inconsistencianfe where codmensagem = 'G07'")
                  .find("; chave " + other + ": dados de autorização não gravados (outra chave já gravada)."),
              std::string::npos)
        << Inconsistencies();
}

// The receipt query's reply is lost after the authority authorised the
// invoice: the invoice is looked up by key, booked and printed.
TEST_F(AuthorityDecisionBookingTest, LostReceiptReplyIsRecoveredByTheKeyQuery) {
    authority_->DefinirComportamento(R"({"hostile": {"retautorizacao": {"mode": "lost"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Requests("autorizacao"), 1u);
    EXPECT_EQ(Requests("retautorizacao"), 1u);
    EXPECT_EQ(Requests("consulta"), 1u);
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    EXPECT_EQ(Inconsistencies(), "");
    EXPECT_EQ(printer_.prints, 1);
    EXPECT_NE(SavedXml().find("<nfeProc"), std::string::npos);
}

// A denied invoice whose send reply was lost is found by the query: it is
// booked as a denial, never as authorised, printed or mailed.
TEST_F(AuthorityDecisionBookingTest, DenialFoundByTheQueryAfterALostReplyIsBookedAsDenial) {
    const std::pair<int, const char*> denials[] = {
        {110, "Uso Denegado"},
        {301, "Uso Denegado: Irregularidade fiscal do emitente"},
        {302, "Uso Denegado: Irregularidade fiscal do destinatario"},
    };
    for (const auto& [status, reason] : denials) {
        SCOPED_TRACE(status);
        ResetRow();
        authority_->DefinirComportamento(R"({"remember_denials": true, "hostile": {"autorizacao": {"mode": "lost", "times": 9}}, )"
                                         R"("rejections": {")" + key_ + R"(": [)" + std::to_string(status) + ", \"" +
                                         reason + "\"]}}");
        const int prints = printer_.prints;
        const std::string reply = Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_NE(reply.find("CStat=" + std::to_string(status) + "\r\n"), std::string::npos) << reply;
        EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        EXPECT_EQ(Inconsistencies(), Quoted(std::to_string(status)) + "|'Nota denegada. Mensagem: " + reason + "'\n");
        EXPECT_EQ(History().find("NFe enviada com êxito"), std::string::npos) << History();
        EXPECT_EQ(printer_.prints, prints);
    }
}

// A cancellation asked for a denied invoice: the query that opens it
// answers with the denial's protocol, which the row never takes as an
// authorisation's; the invoice stays denied and is not cancelled.
TEST_F(AuthorityDecisionBookingTest, CancellingADeniedInvoiceLeavesTheDenialsProtocolOffTheRow) {
    authority_->DefinirComportamento(R"({"remember_denials": true, "rejections": {")" + key_ +
                                     R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    const std::string denied = "'B'|0|" + Quoted(key_) + "|0\n";
    ASSERT_EQ(Row(), denied) << Inconsistencies();
    const int prints = printer_.prints;
    const std::string reply = Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    EXPECT_EQ(Row(), denied) << reply << Inconsistencies();
    EXPECT_EQ(Rows("select numeroprotocolo is null or numeroprotocolo = '' from complementonfsaida"), "1\n");
    EXPECT_EQ(History().find("NFe cancelada"), std::string::npos) << History();
    EXPECT_EQ(authority_->Requisicoes("evento").size(), 0u) << "no event goes out for a denied invoice";
    EXPECT_NE(Inconsistencies().find("Nota denegada. Mensagem: Uso Denegado"), std::string::npos) << Inconsistencies();
    EXPECT_EQ(printer_.prints, prints);
}

// A query of a cancelled invoice neither brings it back to authorised nor
// writes the cancellation's protocol over the authorisation's.
TEST_F(AuthorityDecisionBookingTest, QueryOfACancelledInvoiceKeepsItCancelled) {
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    const std::string before = Rows("select situacaonfe, numeroprotocolo, numeroprotocolocancelamento from "
                                    "complementonfsaida");
    ASSERT_EQ(before.substr(0, 4), "'8'|") << Inconsistencies();
    Sql("UPDATE dadosnotanfe SET femail = 2; DELETE FROM inconsistencianfe;");
    const int prints = printer_.prints;
    const std::string reply = Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,-1,\"" +
                                  (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
    EXPECT_NE(reply.find("CStat=101\r\n"), std::string::npos) << reply;
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo, numeroprotocolocancelamento from complementonfsaida"), before);
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "2\n");
    EXPECT_EQ(printer_.prints, prints);
    EXPECT_EQ(Inconsistencies(), "");
}

// The authority's protocol carries the digest of another content (the
// invoice was changed after a lost reply): the authority's decision on the
// key is booked (the row authorised with its protocol), while the saved
// file keeps the invoice without it, and G07 says the protocol was not
// attached: nothing is printed, archived or mailed as the authorised invoice.
TEST_F(AuthorityDecisionBookingTest, ProtocolOfAnotherContentIsBookedWithoutTheFile) {
    authority_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "lost"}}, )"
                                     R"("digval": "AAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|0\n") << Inconsistencies();
    const std::string g07 = Rows("select descricao from inconsistencianfe where codmensagem = 'G07'");
    EXPECT_NE(g07.find("autorização registrada na nota sem o XML autorizado"), std::string::npos) << Inconsistencies();
    EXPECT_NE(g07.find("DigestValue do documento " + key_ + " não confere."), std::string::npos) << Inconsistencies();
    EXPECT_EQ(printer_.prints, 0);
    EXPECT_EQ(Rows("select count(*) from nota_eletronica_xml where tipoxml = 1"), "0\n");
    EXPECT_EQ(SavedXml().find("<nfeProc"), std::string::npos);
    EXPECT_NE(SavedXml().find("<NFe"), std::string::npos);
}

// Protocols that name another key are never attached, booked or taken as
// the invoice's: in the query after a lost reply, in the component's own
// recovery after a lost reply, and in a synchronous answer.
TEST_F(AuthorityDecisionBookingTest, ProtocolOfAnotherKeyIsAnErrorNamingBothKeys) {
    const std::string other = OtherKey();
    {
        SCOPED_TRACE("query after a lost reply");
        authority_->DefinirComportamento(R"({"sign_protocols": false, "prot_key": ")" + other +
                                         R"(", "hostile": {"autorizacao": {"mode": "lost"}}})");
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_NE(Row().rfind("'6'", 0), 0u) << Row();
        EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
        EXPECT_NE(Inconsistencies().find("da chave " + other + " recebido na consulta da chave " + key_),
                  std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(printer_.prints, 0);
        EXPECT_EQ(SavedXml().find("<nfeProc"), std::string::npos);
        EXPECT_EQ(History().find("NFe enviada com êxito"), std::string::npos) << History();
    }
    {
        SCOPED_TRACE("the component's recovery after a lost reply");
        authority_->DefinirComportamento(R"({"sign_protocols": false, "no_duplicity": true, "prot_key": ")" + other +
                                         R"(", "hostile": {"autorizacao": {"mode": "lost", "times": 9}}})");
        TNotasFiscais& notas = nfe_->NotasFiscais();
        notas.Clear();
        notas.LoadFromFile((saveDir_ / (key_ + "-nfe.xml")).string(), false);
        notas.GerarNFe();
        notas.Assinar();
        bool sent = false;
        std::string error;
        try {
            sent = nfe_->WebServices().Envia("91", false, false);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_FALSE(sent);
        EXPECT_NE(error.find(other), std::string::npos) << error;
        EXPECT_NE(error.find(key_), std::string::npos) << error;
        EXPECT_FALSE(notas.Items(0)->Confirmada());
        EXPECT_EQ(nfe_->WebServices().Consulta().Protocolo(), "");
        notas.Clear();
    }
    {
        SCOPED_TRACE("synchronous answer");
        ResetRow();
        synchronous_ = true;
        authority_->DefinirComportamento(R"({"sign_protocols": false, "no_duplicity": true, "prot_key": ")" + other +
                                         R"("})");
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_NE(Row().rfind("'6'", 0), 0u) << Row();
        EXPECT_EQ(Rows("select numeroprotocolo, femail from complementonfsaida c, dadosnotanfe d"), "None|0\n");
        EXPECT_EQ(nfe_->WebServices().Enviar().Protocolo(), "");
        EXPECT_NE(Inconsistencies().find("da chave " + other + " recebido para a chave " + key_), std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(printer_.prints, 0);
        EXPECT_EQ(SavedXml().find("<nfeProc"), std::string::npos);
    }
}

}  // namespace
}  // namespace vrel::test
