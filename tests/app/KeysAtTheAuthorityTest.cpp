// No key the tax authority may hold is forgotten by the books: an invoice
// issued again in SVC contingency after an attempt whose outcome is unknown
// asks the authority about the first key before replacing it, and a query
// that finds an invoice cancelled (behind the program's back, or after its
// own cancellation's reply was lost) books the cancellation or names it.
// Each scenario runs the commands end to end against the fake authority on
// the SQLite business database and reads back the row, the history, the
// inconsistency rows, the files written and what is queued for mailing.
#include <gtest/gtest.h>

#include <functional>

#include "AuthorityCommandFixture.h"
#include "nfe_model/XmlLint.h"

namespace vrel::test {
namespace {

class KeysAtTheAuthorityTest : public AuthorityCommandRoad {
protected:
    // A fresh fake authority (it remembers every key it authorised) and the
    // invoice back in normal emission, never sent.
    void FreshStart() {
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        ASSERT_TRUE(authority_->Ok()) << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        nfe_->Configuracoes().WebServices().SetTentativas(2);
        ResetRow();
        Sql("DROP TRIGGER IF EXISTS refuse_cancellation; UPDATE complementonfsaida SET numeroprotocolocancelamento = "
            "NULL; UPDATE dadosnotanfe SET tpemis = 1, xjust = NULL, dhcont = NULL;");
    }
    // The path of the last request of the service, from the fake's log.
    std::string LastPath(const std::string& service) const {
        std::string path;
        const std::string log = ReadFile(authority_->Log());
        for (std::size_t at = log.find("\"service\": \"" + service + "\""); at != std::string::npos;
             at = log.find("\"service\": \"" + service + "\"", at + 1)) {
            const std::size_t line = log.rfind('\n', at);
            const std::size_t begin = log.find("\"path\": \"", line == std::string::npos ? 0 : line) + 9;
            path = log.substr(begin, log.find('"', begin) - begin);
        }
        return path;
    }
    static std::string Between(const std::string& text, const std::string& open, const std::string& close) {
        const std::size_t begin = text.find(open);
        if (begin == std::string::npos) return {};
        const std::size_t end = text.find(close, begin + open.size());
        return end == std::string::npos ? std::string() : text.substr(begin + open.size(), end - begin - open.size());
    }
    std::string SchemaErrors(const std::string& xml, const char* xsd) const {
        return XmlLintErrors(xml, SchemasDir() / "PL_009_V4" / xsd);
    }
    std::string G07() const { return Rows("select descricao from inconsistencianfe where codmensagem = 'G07'"); }
};

// The home authority authorised the invoice but its send reply was lost and
// the query by key failed too; the operator issued it again in SVC-AN.
// Before the contingency key replaces the first one, the first key is
// asked about once where it was issued (the state's service, although the
// command runs in SVC form).
TEST_F(KeysAtTheAuthorityTest, ContingencyIssueAfterATransmittedAttemptAsksAboutTheFirstKey) {
    VREL_REQUIRE_PROGRAM("xmllint");
    const char* const lostQueries = R"("consulta": {"mode": "lost", "times": 100})";
    struct Case {
        const char* name;
        bool authorityAnswers;
    };
    for (const Case& c : {Case{"the authority answers again: both keys are authorised", true},
                          Case{"the query cannot be answered", false}}) {
        SCOPED_TRACE(c.name);
        FreshStart();
        authority_->DefinirComportamento(std::string(R"({"hostile": {"autorizacao": {"mode": "lost"}, )") +
                                         lostQueries + "}}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        ASSERT_EQ(Requests("consulta"), 1u);

        const std::string svcKey = SwitchToSvcAn();
        authority_->DefinirComportamento(c.authorityAnswers ? std::string("{}")
                                                            : std::string(R"({"hostile": {)") + lostQueries + "}}");
        const int prints = printer_.prints;
        Sql("DELETE FROM inconsistencianfe;");
        Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_NE(ReadFile(authority_->Log()).find("/SVC-AN/NFeAutorizacao4"), std::string::npos);
        EXPECT_EQ(Requests("consulta"), 2u);
        EXPECT_NE(ReadFile(authority_->Requisicoes("consulta").back()).find("<chNFe>" + key_ + "</chNFe>"),
                  std::string::npos);
        EXPECT_EQ(LastPath("consulta").find("/SP/NFeConsultaProtocolo4"), 0u) << LastPath("consulta");

        const std::string svcXml = ReadFile(saveDir_ / (svcKey + "-nfe.xml"));
        EXPECT_EQ(SchemaErrors(svcXml, "procNFe_v4.00.xsd"), "");
        const std::string svcProtocol = Between(svcXml, "<nProt>", "</nProt>");
        EXPECT_EQ(svcProtocol.size(), 15u) << svcXml.substr(0, 200);
        if (c.authorityAnswers) {
            // Two authorised invoices for one sale: the books keep the first
            // key and the inconsistency names both keys and protocols.
            TNFeConsulta& query = nfe_->WebServices().Consulta();
            query.SetNFeChave(key_);
            query.Executar();
            const std::string firstProtocol = query.Protocolo();
            EXPECT_EQ(firstProtocol.size(), 15u);
            EXPECT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n");
            // The numbers first: a history row cut at 254 characters keeps them whole.
            const std::string g07 = Rows("select descricao from inconsistencianfe where codmensagem = 'G07' and "
                                         "descricao like '%dados de autorização não gravados%'");
            EXPECT_EQ(g07.rfind("'Chave " + svcKey + ", protocolo " + svcProtocol + ", recibo ", 0), 0u) << g07;
            EXPECT_NE(g07.find("; chave " + key_ + ", protocolo " + firstProtocol +
                               ": dados de autorização não gravados (as duas chaves autorizadas na SEFAZ; uma delas "
                               "deve ser cancelada)."),
                      std::string::npos)
                << g07;
            EXPECT_EQ(History().find("substituída"), std::string::npos) << History();
            EXPECT_EQ(printer_.prints, prints);
        } else {
            // The contingency key is booked, and the first key is named for
            // the operator to query when the authority answers again.
            EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
            EXPECT_NE(History().find("Chave " + key_ + " sem protocolo substituída pela chave autorizada " + svcKey),
                      std::string::npos)
                << History();
            EXPECT_NE(G07().find("Chave " + key_ + " transmitida com resultado desconhecido: consultar a chave " +
                                 key_ + " quando a SEFAZ voltar a responder"),
                      std::string::npos)
                << G07();
            EXPECT_NE(G07().find("Substituída pela chave autorizada " + svcKey + ", protocolo " + svcProtocol),
                      std::string::npos)
                << G07();
            EXPECT_EQ(printer_.prints, prints + 1);
        }
    }
}

// A first key the authority refused without processing it (656) never
// became an invoice: the contingency key replaces it as before, without a
// query and without an inconsistency.
TEST_F(KeysAtTheAuthorityTest, KeyRefusedBeforeProcessingIsReplacedWithoutAsking) {
    VREL_REQUIRE_PROGRAM("xmllint");
    authority_->DefinirComportamento(R"({"blocked": true})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    EXPECT_NE(History().find("Chave " + key_ + " recusada pela SEFAZ: 656 "), std::string::npos) << History();

    const std::string svcKey = SwitchToSvcAn();
    // Two hours later the block is over.
    authority_->DefinirComportamento(R"({"clock_offset": 7200})");
    Sql("DELETE FROM inconsistencianfe;");
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(Requests("consulta"), 0u);
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    EXPECT_EQ(Inconsistencies(), "");
    EXPECT_NE(History().find("Chave " + key_ + " sem protocolo substituída pela chave autorizada " + svcKey + "."),
              std::string::npos)
        << History();
    EXPECT_EQ(SchemaErrors(ReadFile(saveDir_ / (svcKey + "-nfe.xml")), "procNFe_v4.00.xsd"), "");
}

// A query that finds the invoice cancelled books the cancellation on a row
// not booked "8" yet, with the event's protocol apart from the
// authorisation's, and queues the cancellation for mailing; a row that
// cannot take it gets an inconsistency naming the key, and an invoice of
// that key leaves the mail queue instead of being mailed as valid.
TEST_F(KeysAtTheAuthorityTest, CancelledAnswerIsBookedOrNamed) {
    struct Case {
        const char* name;
        std::function<void()> before;  // after the invoice was authorised, before the query
        std::string row;               // letter, protocol stored, key, e-mail status
        bool cancellationBooked;
        const char* inconsistency;     // "" for none
    };
    const std::string cancelElsewhere = R"({"cancel_elsewhere": [")" + key_ + R"("]})";
    const Case cases[] = {
        {"cancelled behind the program's back", [&] { authority_->DefinirComportamento(cancelElsewhere); },
         "'8'|1|" + Quoted(key_) + "|1\n", true, ""},
        {"its own cancellation's reply was lost",
         [&] {
             authority_->DefinirComportamento(R"({"hostile": {"evento": {"mode": "lost"}}})");
             Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
             ASSERT_EQ(Row(), "'J'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
             Sql("DELETE FROM inconsistencianfe;");
         },
         "'8'|1|" + Quoted(key_) + "|1\n", true, ""},
        {"the cancellation protocol cannot be written",
         [&] {
             authority_->DefinirComportamento(cancelElsewhere);
             Sql("CREATE TRIGGER refuse_cancellation BEFORE UPDATE OF numeroprotocolocancelamento ON "
                 "complementonfsaida BEGIN SELECT RAISE(ABORT, 'protocolo recusado'); END;");
         },
         "'6'|1|" + Quoted(key_) + "|0\n", false,
         ", cancelamento não registrado: protocolo de cancelamento não gravado. E-mail retirado da fila."},
        {"the row holds another key",
         [&] {
             authority_->DefinirComportamento(cancelElsewhere);
             Sql("UPDATE complementonfsaida SET chavedeacessonfe = '" + OtherKey() + "';");
         },
         "'6'|1|" + Quoted(OtherKey()) + "|1\n", false,
         ", cancelamento não registrado: a nota registra a chave "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        const std::string authorisation = Rows("select numeroprotocolo from complementonfsaida");
        c.before();
        const std::string reply = Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"" +
                                      (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
        EXPECT_NE(reply.find("CStat=101\r\n"), std::string::npos) << reply;
        const std::string cancellation = Between(reply, "NProt=", "\r\n");
        ASSERT_EQ(cancellation.size(), 15u) << reply;
        EXPECT_EQ(Row(), c.row) << Inconsistencies() << History();
        // The authorisation's protocol stays; the event's goes to its own column.
        EXPECT_EQ(Rows("select numeroprotocolo from complementonfsaida"), authorisation);
        EXPECT_NE(authorisation, cancellation + "\n");
        EXPECT_EQ(Rows("select numeroprotocolocancelamento from complementonfsaida"),
                  c.cancellationBooked ? cancellation + "\n" : "None\n");
        if (c.cancellationBooked) {
            EXPECT_EQ(Inconsistencies(), "");
            EXPECT_NE(History().find("'NFe cancelada com êxito'"), std::string::npos) << History();
        } else {
            const std::string g13 = Rows("select descricao from inconsistencianfe where codmensagem = 'G13' and "
                                         "descricao like 'NFe %'");
            EXPECT_EQ(g13.rfind("'NFe " + key_ + " cancelada na SEFAZ (protocolo de cancelamento " + cancellation +
                                    ")",
                                0),
                      0u)
                << Inconsistencies();
            EXPECT_NE(g13.find(c.inconsistency), std::string::npos) << g13;
            EXPECT_EQ(History().find("'NFe cancelada com êxito'"), std::string::npos) << History();
        }
    }
}

}  // namespace
}  // namespace vrel::test
