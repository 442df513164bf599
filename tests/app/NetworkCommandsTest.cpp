// The commands that talk to the tax authority, each run through
// TVrelNFeCmd and the processor against the loopback fake authority and the
// SQLite business database seeded with sample 01's rows: the replies, the
// rows read back with Python, and the faults that must not happen (a second
// send after a lost reply, a status query booking another invoice, a poll
// without end, a rejection written in capitals taken for success).
#include <gtest/gtest.h>

#include "AuthorityCommandFixture.h"

namespace vrel::test {
namespace {

class NetworkCommandsTest : public AuthorityCommandRoad {};

TEST_F(NetworkCommandsTest, CreateAndSendReachesTheProtocolAndClosesTheInvoice) {
    ASSERT_EQ(key_.size(), 44u);
    authority_->DefinirComportamento(R"({"ret105": 1})");
    const std::string reply = Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_NE(reply.find("[ENVIO]\r\nVersao="), std::string::npos) << reply;
    EXPECT_NE(reply.find("[RETORNO]\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("[NFE69916]\r\n"), std::string::npos) << reply;
    // The batch written while sending (77) gives way to the order number when the invoice is closed.
    EXPECT_EQ(Complement(), "'6'|1|1|'1000'|'" + key_ + "'\n") << Inconsistencies() << ReadFile(log_);
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n");
    EXPECT_EQ(Rows("select count(*) from filanfe"), "0\n");
    EXPECT_EQ(Requests("autorizacao"), 1u);
    EXPECT_EQ(printer_.prints, 1);
    // The saved XML is the signed invoice, valid against the schema.
    const std::string xml = (saveDir_ / (key_ + "-nfe.xml")).string();
    EXPECT_TRUE(FileExists(xml));
    const std::vector<std::string> lines = Unstamped(memos_.mCriacao);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), " OK] Numord: 1000. Gerando arquivo xml...");
}

TEST_F(NetworkCommandsTest, InvoiceBreakingABusinessRuleIsRefusedLocallyAndNeverSent) {
    // A state registration whose check digit is wrong.
    Sql("UPDATE dadosnotanfe SET ie = '110042490115' WHERE numord = 1000;");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_TRUE(authority_->Requisicoes().empty());
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo, chavedeacessonfe from complementonfsaida"), "'B'|None|None\n");
    EXPECT_NE(Inconsistencies().find("'N04'|'Erro ao validar arquivo NFe. Mensagem: Erro(s) nas Regras de negócios da "
                                     "nota: 69916"),
              std::string::npos)
        << Inconsistencies();
    EXPECT_NE(Inconsistencies().find("209-Rejeição: IE do emitente inválida"), std::string::npos) << Inconsistencies();
    EXPECT_FALSE(FileExists((saveDir_ / (key_ + "-nfe.xml")).string()));
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
}

TEST_F(NetworkCommandsTest, LostReplyIsFollowedByAQueryNeverByASecondSend) {
    authority_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "lost"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Requests("autorizacao"), 1u);
    EXPECT_GE(Requests("consulta"), 1u);
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'6'|1\n")
        << Inconsistencies();
}

// The send's answer and the query that follows it are both lost: one
// failure, booked once (one row, one history line), the invoice left in
// process for a later query.
TEST_F(NetworkCommandsTest, LostReplyAndLostQueryBookOneFailure) {
    authority_->DefinirComportamento(
        R"({"hostile": {"autorizacao": {"mode": "lost"}, "consulta": {"mode": "lost", "times": 10}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Requests("autorizacao"), 1u);
    EXPECT_GE(Requests("consulta"), 1u);
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is null from complementonfsaida"), "'A'|1\n");
    EXPECT_EQ(Rows("select codmensagem from inconsistencianfe"), "'N12'\n") << Inconsistencies();
    EXPECT_EQ(Rows("select count(*) from historiconfe where historico = 'Erro no webservice enviar'"), "1\n")
        << Rows("select historico from historiconfe");
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
}

// Faults of the send: whatever the authority does, the invoice is sent once,
// and it is booked as authorised only with its protocol.
TEST_F(NetworkCommandsTest, SendFaultsAreRepliedAndBookedNeverAsAuthorisedWithoutAProtocol) {
    struct Case {
        const char* name;
        const char* behaviour;
        const char* reply;          // part of the reply
        const char* row;            // situation, protocol written, e-mail status
        const char* inconsistency;  // start of the booked failure, or "" for none
    } cases[] = {
        // No answer to read: the nested query finds nothing, the invoice stays in process.
        {"empty 200", R"({"hostile": {"autorizacao": {"mode": "empty200"}}})", "CStat=217\r\n", "'A'|0|0",
         "'N12'|'Erro no webservice[25]. Mensagem: WebService Envio de Lote: - Inativo ou Inoperante tente "
         "novamente. Erro ao obter resposta do webservice.'"},
        // The authority authorised it but the answer came too late: the nested
        // query books the authority's own protocol, with no second send.
        {"time-out", R"({"hostile": {"autorizacao": {"mode": "delay", "delay_s": 4}}})", "CStat=100\r\n", "'6'|1|1",
         ""},
        {"656 throttling", R"({"blocked": true})", "CStat=656\r\n", "'B'|0|0",
         "'656'|'Erro ao recuperar recibo. Mensagem: Rejeicao: Consumo Indevido'"},
    };
    nfe_->Configuracoes().WebServices().SetTimeOut(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sale of its own: nothing of the key booked, in the row or in the key record.
        Sql("DELETE FROM inconsistencianfe; DELETE FROM CHAVETRANSMITIDANFE; UPDATE complementonfsaida SET "
            "situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL, lotenfe = NULL, chavedeacessonfe = NULL; "
            "UPDATE dadosnotanfe SET femail = 0;");
        authority_->DefinirComportamento(c.behaviour);
        const std::size_t before = Requests("autorizacao");
        const std::string reply = Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(Requests("autorizacao") - before, 1u);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
        EXPECT_EQ(Rows("select c.situacaonfe, c.numeroprotocolo is not null, d.femail from complementonfsaida c, "
                       "dadosnotanfe d where c.numord = d.numord"),
                  std::string(c.row) + "\n")
            << Inconsistencies();
        if (*c.inconsistency == 0)
            EXPECT_EQ(Inconsistencies(), "");
        else
            EXPECT_EQ(Inconsistencies().rfind(c.inconsistency, 0), 0u) << Inconsistencies();
    }
}

TEST_F(NetworkCommandsTest, DuplicitySendsTheInvoiceToTheProtocolQuery) {
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n") << Inconsistencies();
    const std::string protocol = Rows("select numeroprotocolo from complementonfsaida");
    // The business system sends the same invoice again: 204, then the query books the original protocol.
    Sql("UPDATE complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL;"
        "UPDATE dadosnotanfe SET femail = 0;");
    const std::string reply = Run("NFE.CriarEnviarNFe(1000,78)");
    EXPECT_EQ(Requests("autorizacao"), 2u);
    EXPECT_GE(Requests("consulta"), 1u);
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo from complementonfsaida"), "'6'|" + protocol)
        << Inconsistencies();
    // The recovery ran on the same command, for the receipt of this send, and its reply replaced the send's.
    const std::string receipt = Rows("select recibonfe from complementonfsaida");
    EXPECT_EQ(lastCommand_, "NFE.consultarnfe(" + key_ + "," + receipt.substr(0, receipt.size() - 1) + ",criacao,-1,\"" +
                                (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
    EXPECT_EQ(reply.find("[ENVIO]"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n[CONSULTA]\r\nVersao=FAKE-4.00\r\nTpAmb=2\r\nVerAplic=FAKE-4.00\r\nCStat=100\r\n"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\r\nChNFe=" + key_ + "\r\nDhRecbto="), std::string::npos) << reply;
    EXPECT_EQ(reply.substr(reply.size() - protocol.size() - 7), "NProt=" + protocol.substr(0, protocol.size() - 1) + "\r\n")
        << reply;
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n");
}

TEST_F(NetworkCommandsTest, RejectionIsBookedAsUnconfirmed) {
    authority_->DefinirComportamento(R"({"rejections": {")" + key_ + R"(": [539, "REJEIÇÃO: Duplicidade de NF-e com diferença na Chave de Acesso"]}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'B'|0\n");
    EXPECT_NE(Inconsistencies().find("'539'|'Erro. Mensagem: Nota não confirmada pela SEFAZ. REJEIÇÃO"),
              std::string::npos)
        << Inconsistencies();
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
}

TEST_F(NetworkCommandsTest, PollingEndsWithinItsBoundAndKeepsTheReceipt) {
    authority_->DefinirComportamento(R"({"ret105": 1000})");
    nfe_->Configuracoes().WebServices().SetTentativas(1);
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_LE(Requests("retautorizacao"), 6u);
    EXPECT_EQ(Rows("select situacaonfe, recibonfe is not null, numeroprotocolo is null from complementonfsaida"),
              "'A'|1|1\n");
    EXPECT_NE(Inconsistencies().find("Lote ainda em processamento na SEFAZ"), std::string::npos) << Inconsistencies();
}

TEST_F(NetworkCommandsTest, MalformedProtocolNumbersAreRefusedAndNothingIsBooked) {
    Sql("CREATE TABLE x (a INTEGER);");
    for (const std::string protocol : {"1'; DROP TABLE x; --", "35230000000000000001"}) {
        SCOPED_TRACE(protocol);
        Sql("DELETE FROM inconsistencianfe; UPDATE complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL, "
            "recibonfe = NULL, lotenfe = NULL, chavedeacessonfe = NULL; UPDATE dadosnotanfe SET femail = 0;");
        authority_->DefinirComportamento(R"({"no_duplicity": true, "sign_protocols": false, "nprot": ")" + protocol +
                                         R"("})");
        const int prints = printer_.prints;
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(printer_.prints, prints) << "no DANFE with a refused protocol";
        EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo from complementonfsaida"), "None|None\n");
        EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
        EXPECT_EQ(Rows("select count(*) from inconsistencianfe where codmensagem = 'G07' and descricao like "
                       "'Valor inválido: %'"),
                  "1\n")
            << Inconsistencies();
    }
    EXPECT_EQ(Rows("select count(*) from x"), "0\n");
    // A protocol of the layout's form is booked.
    authority_->DefinirComportamento(R"({"no_duplicity": true, "nprot": "35230000000000001"})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo from complementonfsaida"), "'6'|35230000000000001\n")
        << Inconsistencies();
}

TEST_F(NetworkCommandsTest, StatusQueryBooksNothingAgainstTheCurrentInvoice) {
    // An earlier send left a long average time in the send operation.
    authority_->DefinirComportamento(R"({"tMed": 600})");
    nfe_->NotasFiscais().Clear();
    Run("NFE.CriarEnviarNFe(1000,77)");
    Sql("DELETE FROM inconsistencianfe; DELETE FROM historiconfe;");
    const std::string reply = Run("NFE.StatusServico", "2000");
    EXPECT_NE(reply.find("[STATUS]\r\nVersao="), std::string::npos) << reply;
    EXPECT_NE(reply.find("CStat=107\r\n"), std::string::npos) << reply;
    EXPECT_EQ(Inconsistencies(), "");
    EXPECT_EQ(Rows("select count(*) from historiconfe"), "0\n");
}

TEST_F(NetworkCommandsTest, RegisterQueryAndReceiptQueryAnswer) {
    const std::string register_ = Run("NFE.ConsultaCadastro(SP,90954334000197,0)");
    EXPECT_NE(register_.find("cStat=111\r\n"), std::string::npos) << register_;
    Run("NFE.CriarEnviarNFe(1000,77)");
    const std::string receipt = Rows("select recibonfe from complementonfsaida");
    ASSERT_GT(receipt.size(), 2u);
    const std::string reply = Run("NFE.ReciboNFe(" + receipt.substr(0, receipt.size() - 1) + ")");
    EXPECT_NE(reply.find("[RETORNO]\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ChNFe=" + key_), std::string::npos) << reply;
}

TEST_F(NetworkCommandsTest, CancellationAndVoidingAreRecorded) {
    storeAlways_ = true;
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n") << Inconsistencies();
    Sql("UPDATE dadosnotanfe SET femail = 2;");
    // An authorised invoice's number is never voided; the caller is told why.
    const std::string refused = Run("NFE.CancelarInutilizarNFe(90954334000197,Nota emitida por engano ok,25,55,1,69916,69916," + key_ + ")");
    EXPECT_NE(refused.find("[CONSULTA]"), std::string::npos) << refused;
    EXPECT_EQ(Rows("select situacaonfe from complementonfsaida"), "'Q'\n");
    EXPECT_EQ(Requests("inutilizacao"), 0u);

    const std::string reply = Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    EXPECT_EQ(reply.rfind("[CANCELAMENTO]\r\nVersao=", 0), 0u) << reply << Inconsistencies();
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolocancelamento is not null from complementonfsaida"), "'8'|1\n")
        << Inconsistencies();
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n");
    EXPECT_EQ(Rows("select count(*) from NOTA_ELETRONICA_XML where TIPOXML = 6"), "1\n");

    const std::string voided = Run("NFE.InutilizarNFe(90954334000197,Numeracao pulada por erro no sistema,25,55,1,70000,70001)", "1000");
    EXPECT_NE(voided.find("[INUTILIZACAO]\r\n"), std::string::npos) << voided << Inconsistencies();
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao is not null from complementonfsaida"), "'7'|1\n");
}

// A failure while the cancellation event is being sent, before the
// authority processed it, is a failure to reach the cancellation (J/C08);
// the next cancellation books it.
TEST_F(NetworkCommandsTest, FailureWhileSendingTheCancellationEventIsBookedC08) {
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n") << Inconsistencies();
    authority_->DefinirComportamento(R"({"hostile": {"evento": {"mode": "http400"}}})");
    Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    EXPECT_EQ(Requests("evento"), 1u);
    const std::string rows = Inconsistencies();
    EXPECT_EQ(rows.rfind("'C08'|'Erro na consulta da chave para cancelamento. Mensagem: ", 0), 0u) << rows;
    EXPECT_EQ(Rows("select count(*) from inconsistencianfe"), "1\n") << rows;
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolocancelamento is null from complementonfsaida"), "'J'|1\n");
    authority_->DefinirComportamento("{}");
    Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolocancelamento is not null from complementonfsaida"), "'8'|1\n")
        << Inconsistencies();
}

// The event the authority registered whose reply was lost is found by the
// query of the key that follows at once, and booked.
TEST_F(NetworkCommandsTest, CancellationEventWhoseReplyWasLostIsFoundByTheKeyQuery) {
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n") << Inconsistencies();
    authority_->DefinirComportamento(R"({"hostile": {"evento": {"mode": "lost"}}})");
    const std::size_t queries = Requests("consulta");
    Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    EXPECT_GT(Requests("consulta"), queries);
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolocancelamento is not null from complementonfsaida"), "'8'|1\n")
        << Inconsistencies();
}

TEST_F(NetworkCommandsTest, CreateOnlyNeverContactsTheAuthority) {
    storeAlways_ = true;
    const std::string reply = Run("NFE.CriarNFe(1000,55)");
    EXPECT_EQ(reply, "NFe criada em: " + (saveDir_ / (key_ + "-nfe.xml")).string());
    EXPECT_TRUE(authority_->Requisicoes().empty());
    EXPECT_EQ(Rows("select chavedeacessonfe, lotenfe, situacaonfe from complementonfsaida"),
              "'" + key_ + "'|'55'|None\n");
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML"), "3\n");
    EXPECT_EQ(nfe_->Configuracoes().Geral().FormaEmissao(), teNormal);
}

// An asynchronous contingency send polls its receipt (a synchronous one is
// answered at once: SendRoadLimitsTest).
TEST_F(NetworkCommandsTest, ContingencySendPollsItsReceiptAndReportsOnItsMemo) {
    synchronous_ = false;
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_GE(Requests("retautorizacao"), 1u);
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'9'|1\n")
        << Inconsistencies();
    const auto lines = Unstamped(memos_.mContingencia);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " ] Fim");
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML"), "");  // kind 2 only when the store flag is on
}

TEST_F(NetworkCommandsTest, ProtocolSearchRecoversAnInvoiceFromItsReceipt) {
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n") << Inconsistencies();
    const std::string receipt = Rows("select recibonfe from complementonfsaida");
    Sql("UPDATE complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL; UPDATE dadosnotanfe SET femail = 0;");
    // Only the auxiliary file is there: it is saved under the main name first.
    const std::string main = (dir_ / "principal.xml").string();
    const std::string auxiliary = (saveDir_ / (key_ + "-nfe.xml")).string();
    Run("NFE.BuscarProtocoloNFe(\"" + main + "\"," + receipt.substr(0, receipt.size() - 1) + ",\"" + auxiliary + "\")");
    EXPECT_TRUE(FileExists(main));
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'6'|1\n")
        << Inconsistencies();
    // Neither file: booked, nothing sent.
    const std::size_t before = authority_->Requisicoes().size();
    Run("NFE.BuscarProtocoloNFe(\"" + (dir_ / "a.xml").string() + "\",1,\"" + (dir_ / "b.xml").string() + "\")");
    EXPECT_EQ(authority_->Requisicoes().size(), before);
    // The row keeps the authorisation it holds; the failure is an inconsistency.
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'6'|1\n");
    const std::string rows = Inconsistencies();
    EXPECT_EQ(rows.rfind("'N10'|", 0), 0u) << rows;
    EXPECT_NE(rows.find("Erro. Mensagem: Arquivo referente à nfe não encontrado."), std::string::npos) << rows;
}

TEST_F(NetworkCommandsTest, SecurityFormFileGoesToTheInvoicesOwnMonth) {
    storeAlways_ = true;
    nfe_->Configuracoes().Arquivos().SetSepararPorMes(true);
    const std::string folder = (dir_ / "fsda").string();
    const std::string reply = Run("NFE.CriarArquivoFSDA(1000,\"" + folder + "\")");
    const std::string file = folder + "/20" + key_.substr(2, 4) + "/" + key_ + "-nfe.xml";
    EXPECT_EQ(reply, "NFe criada em: " + file);
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(authority_->Requisicoes().empty());
    EXPECT_EQ(Rows("select situacaonfe from complementonfsaida"), "'6'\n");
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML"), "10\n");
    EXPECT_NE(Rows("select historico from historiconfe").find("NFe gerada FS-DA"), std::string::npos);
}

TEST_F(NetworkCommandsTest, DpecAndEpecRegistrationsAreRecorded) {
    storeAlways_ = true;
    nfe_->Configuracoes().Arquivos().PathEvento = eventDir_.string();
    const std::string dpec = Run("NFE.EnviarDPECNFe(1000)");
    EXPECT_NE(dpec.find("[DPEC]\r\n"), std::string::npos) << dpec << Inconsistencies();
    EXPECT_EQ(Rows("select situacaonfe, recibodpec like '% __/__/__ __:__:__' from complementonfsaida"), "'6'|1\n")
        << Inconsistencies();
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML"), "9\n");

    Sql("UPDATE complementonfsaida SET situacaonfe = NULL, recibodpec = NULL; DELETE FROM NOTA_ELETRONICA_XML;");
    const std::string epec = Run("NFE.EnviarEPECNFe(1000)");
    EXPECT_EQ(epec.rfind("[EPEC]\r\nVersao=", 0), 0u) << epec << Inconsistencies();
    EXPECT_EQ(Rows("select situacaonfe, recibodpec like 'EPEC-%' from complementonfsaida"), "'6'|1\n")
        << Inconsistencies();
    EXPECT_EQ(Rows("select TIPOXML from NOTA_ELETRONICA_XML"), "4\n");
}

TEST(RejectionSearch, FoldsCaseAndAccentsOverTheWholeText) {
    for (const char* text : {"Rejeição: 539", "REJEIÇÃO: 539", "rejeicao 539", "REJEICAO", "Erro: rEjEiÇãO"})
        EXPECT_TRUE(IsRejection(text)) << text;
    for (const char* text : {"Autorizado o uso da NF-e", "Rejeitado", ""}) EXPECT_FALSE(IsRejection(text)) << text;
    EXPECT_TRUE(ContainsFolded("Rejeição: DUPLICIDADE DE NF-E", "duplicidade de nf-e"));
}

}  // namespace
}  // namespace vrel::test
