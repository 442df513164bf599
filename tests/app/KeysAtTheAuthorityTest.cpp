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
        // The first key asked about once (found authorised, that answer's protocol is attached to its file).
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
            // key, booked with its protocol as the authority decided, and the
            // inconsistency names both keys and protocols.
            TNFeConsulta& query = nfe_->WebServices().Consulta();
            query.SetNFeChave(key_);
            query.Executar();
            const std::string firstProtocol = query.Protocolo();
            EXPECT_EQ(firstProtocol.size(), 15u);
            EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
            EXPECT_EQ(Rows("select numeroprotocolo from complementonfsaida"), firstProtocol + "\n");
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
            EXPECT_EQ(printer_.prints, prints + 1);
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
        {"its own cancellation's reply and the query after it were lost",
         [&] {
             authority_->DefinirComportamento(
                 R"({"hostile": {"evento": {"mode": "lost"}, "consulta": {"mode": "lost", "skip": 1}}})");
             Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
             // The outcome is unknown: the invoice is not mailed as valid meanwhile.
             ASSERT_EQ(Row(), "'J'|1|" + Quoted(key_) + "|0\n") << Inconsistencies();
             Sql("DELETE FROM inconsistencianfe;");
             authority_->DefinirComportamento("{}");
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

// The cancellation event went out and its reply was lost: the key is asked
// about at once and what the authority answers is booked. Registered: the
// row is cancelled and the cancellation queued for mailing. Never reached
// the authority: the failure as before, the invoice valid and still queued.
// No answer to the query either: the failure, and the invoice, which may be
// cancelled, leaves the mail queue while a G13 names the key to ask about.
TEST_F(KeysAtTheAuthorityTest, LostCancellationReplyIsSettledByAskingAboutTheKey) {
    struct Case {
        const char* name;
        const char* behaviour;
        const char* letter;
        const char* email;
        bool cancelled;
        bool unknown;
    };
    const Case cases[] = {
        {"the event was registered", R"({"hostile": {"evento": {"mode": "lost"}}})", "8", "1", true, false},
        {"the event never reached the authority", R"({"hostile": {"evento": {"mode": "http400"}}})", "J", "1", false,
         false},
        {"the event was registered and the query's reply was lost too",
         R"({"hostile": {"evento": {"mode": "lost"}, "consulta": {"mode": "lost", "skip": 1}}})", "J", "0", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        authority_->DefinirComportamento(c.behaviour);
        const std::string reply = Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
        EXPECT_EQ(Requests("evento"), 1u);
        EXPECT_EQ(Requests("consulta"), 2u);
        EXPECT_EQ(Row(), "'" + std::string(c.letter) + "'|1|" + Quoted(key_) + "|" + c.email + "\n")
            << Inconsistencies() << History();
        const std::string held = ReadFile(authority_->Log() + ".state");
        if (c.cancelled) {
            ASSERT_EQ(reply.rfind("[CANCELAMENTO]\r\n", 0), 0u) << reply;
            const std::string cancellation = Between(reply, "NProt=", "\r\n");
            EXPECT_NE(held.find("C " + key_ + " " + cancellation + "\n"), std::string::npos) << held;
            EXPECT_EQ(Rows("select numeroprotocolocancelamento from complementonfsaida"), cancellation + "\n");
            EXPECT_EQ(Inconsistencies(), "");
            EXPECT_NE(History().find("'NFe cancelada com êxito'"), std::string::npos) << History();
            continue;
        }
        EXPECT_EQ(Rows("select numeroprotocolocancelamento from complementonfsaida"), "None\n");
        EXPECT_NE(Inconsistencies().find("'C08'|'Erro na consulta da chave para cancelamento. Mensagem: "),
                  std::string::npos)
            << Inconsistencies();
        const std::string g13 = Rows("select descricao from inconsistencianfe where codmensagem = 'G13'");
        if (c.unknown) {
            EXPECT_NE(held.find("C " + key_ + " "), std::string::npos) << held;
            EXPECT_EQ(g13.rfind("'NFe " + key_ + ": cancelamento transmitido com resultado desconhecido: consultar a "
                                "chave " + key_ + " quando a SEFAZ voltar a responder.",
                                0),
                      0u)
                << g13;
            EXPECT_NE(g13.find("E-mail retirado da fila."), std::string::npos) << g13;
        } else {
            EXPECT_EQ(held.find("C " + key_), std::string::npos) << held;
            EXPECT_EQ(g13, "");
        }
    }
}

// The EPEC event went to the national environment and its reply was lost:
// the key is asked about; the EPEC the answer carries is booked as one
// registered (its protocol as the receipt, situation "6"); without an answer
// the failure to reach the service is booked naming the key to ask about,
// never a refusal.
TEST_F(KeysAtTheAuthorityTest, LostEpecReplyIsSettledByAskingAboutTheKey) {
    struct Case {
        const char* name;
        const char* behaviour;
        bool registered;
    };
    const Case cases[] = {
        {"the EPEC was registered", R"({"hostile": {"evento": {"mode": "lost"}}})", true},
        {"the query's reply was lost too", R"({"hostile": {"evento": {"mode": "lost"}, "consulta": {"mode": "lost"}}})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        Sql("UPDATE complementonfsaida SET recibodpec = NULL;");
        nfe_->Configuracoes().Arquivos().PathEvento = eventDir_.string();
        authority_->DefinirComportamento(c.behaviour);
        const std::string reply = Run("NFE.EnviarEPECNFe(1000)");
        EXPECT_EQ(Requests("evento"), 1u);
        EXPECT_EQ(Requests("consulta"), 1u);
        const std::string key = Rows("select chavedeacessonfe from complementonfsaida").substr(1, 44);
        const std::string held = ReadFile(authority_->Log() + ".state");
        const std::size_t at = held.find("E " + key + " 110140 ");
        ASSERT_NE(at, std::string::npos) << held;
        const std::string protocol = held.substr(at + 54, held.find('\n', at) - at - 54);
        if (c.registered) {
            EXPECT_EQ(reply.rfind("[EPEC]\r\nVersao=", 0), 0u) << reply;
            EXPECT_EQ(Between(reply, "NProt=", "\r\n"), protocol);
            EXPECT_EQ(Rows("select situacaonfe, recibodpec from complementonfsaida"),
                      "'6'|'EPEC-" + protocol + "'\n")
                << Inconsistencies();
            EXPECT_EQ(Inconsistencies(), "");
        } else {
            EXPECT_EQ(Rows("select situacaonfe, recibodpec from complementonfsaida"), "'A'|None\n")
                << Inconsistencies();
            EXPECT_NE(Inconsistencies().find("'N08'|'Erro no webservice[EPEC]. Mensagem: "), std::string::npos)
                << Inconsistencies();
            EXPECT_NE(Inconsistencies().find("EPEC da chave " + key + " transmitido com resultado desconhecido: "
                                             "consultar a chave " + key),
                      std::string::npos)
                << Inconsistencies();
        }
    }
}

// An invoice authorised and already mailed (e-mail status 2), or cancelled
// and its cancellation mailed: an answer that repeats what the books hold
// (the operator queries it, sends it again and gets the duplicate, cancels
// it again, a second installation polls the same receipt) changes nothing,
// done twice: the row, its e-mail status, its processed file and the prints
// stay, and the history says so once.
TEST_F(KeysAtTheAuthorityTest, AnAnswerThatRepeatsTheBooksChangesNothing) {
    struct Case {
        const char* name;
        bool cancelled;
        std::function<std::string()> action;
        const char* said;  // the history row written once
        bool sameBytes = true;
    };
    const std::string file = (saveDir_ / (key_ + "-nfe.xml")).string();
    const auto query = [&] { return Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,-1,\"" + file + "\")"); };
    const Case cases[] = {
        {"the operator queries the invoice", false, query, "autorização já registrada na nota"},
        {"the invoice is sent again", false, [&] { return Run("NFE.CriarEnviarNFe(1000,78)"); },
         "autorização já registrada na nota"},
        {"a second installation polls the same receipt", false,
         [&] {
             const std::string receipt = Rows("select recibonfe from complementonfsaida");
             return Run("NFE.BuscarProtocoloNFe(\"" + file + "\"," + receipt.substr(0, receipt.size() - 1) + ",\"\")");
         },
         "autorização já registrada na nota", false},
        {"the cancelled invoice is cancelled again", true,
         [&] { return Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)"); },
         "cancelamento já registrado na nota"},
        {"the cancelled invoice is queried", true, query, ""},
        {"the cancelled invoice is sent again", true, [&] { return Run("NFE.CriarEnviarNFe(1000,78)"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        Run("NFE.CriarEnviarNFe(1000,77)");
        if (c.cancelled) Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
        Sql("UPDATE dadosnotanfe SET femail = 2;");
        const std::string row = Row();
        ASSERT_EQ(row, std::string(c.cancelled ? "'8'" : "'6'") + "|1|" + Quoted(key_) + "|2\n") << Inconsistencies();
        const std::string numbers =
            Rows("select numeroprotocolo, recibonfe, lotenfe, numeroprotocolocancelamento from complementonfsaida");
        const std::string processed = ReadFile(file);
        const int prints = printer_.prints;
        const std::string letters = Rows("select count(*) from historiconfe where historico like 'Situacao anterior%'");
        c.action();
        c.action();
        EXPECT_EQ(Row(), row) << Inconsistencies() << History();
        EXPECT_EQ(Rows("select numeroprotocolo, recibonfe, lotenfe, numeroprotocolocancelamento from "
                       "complementonfsaida"),
                  numbers);
        // The poll's component writes the processed invoice it completes
        // again (its empty signature elements closed short): the same
        // invoice, signature and protocol.
        if (c.sameBytes) {
            EXPECT_EQ(ReadFile(file), processed);
        } else {
            EXPECT_EQ(Between(ReadFile(file), "<protNFe", "</protNFe>"), Between(processed, "<protNFe", "</protNFe>"));
            EXPECT_EQ(Between(ReadFile(file), "<SignatureValue>", "</SignatureValue>"),
                      Between(processed, "<SignatureValue>", "</SignatureValue>"));
        }
        EXPECT_EQ(printer_.prints, prints);
        // No letter written again (the queues and the letter stay as they were).
        EXPECT_EQ(Rows("select count(*) from historiconfe where historico like 'Situacao anterior%'"), letters)
            << History();
        if (*c.said != '\0') {
            const std::string said = Rows("select count(*) from historiconfe where historico like '%" +
                                          std::string(c.said) + "%'");
            EXPECT_EQ(said, "1\n") << History();
        }
    }
}

// A command that gets no answer about the key the row holds with the
// authority's decision on it (authorised, cancelled, denied): the state's
// authority down for a query or a new send, or the query's reply lost. The
// failure is history and an inconsistency with its own code; the row keeps
// the letter, the protocol and the e-mail status the decision gave it.
TEST_F(KeysAtTheAuthorityTest, FailedCallAboutADecidedKeyLeavesTheRowAsDecided) {
    const std::string denial = R"("remember_denials": true, "rejections": {")" + key_ +
                               R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]})";
    struct Case {
        const char* name;
        const char* decision;  // "authorised", "cancelled" or "denied"
        std::string behaviour;
        const char* command;   // "query" or "send"
        const char* code;      // of the failure
    };
    const std::string down = R"("hostile": {"*": {"mode": "http400", "times": 1000}})";
    const std::string lost = R"("hostile": {"consulta": {"mode": "lost"}})";
    const Case cases[] = {
        {"authorised, queried while the authority is down", "authorised", "{" + down + "}", "query", "N12"},
        {"authorised, sent again while the authority is down", "authorised", "{" + down + "}", "send", "N12"},
        {"authorised, the query's reply lost", "authorised", "{" + lost + "}", "query", "N12"},
        {"cancelled, queried while the authority is down", "cancelled", "{" + down + "}", "query", "N12"},
        {"denied, queried while the authority is down", "denied", "{" + denial + ", " + down + "}", "query", "N12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        const std::string decision = c.decision;
        if (decision == "denied") authority_->DefinirComportamento("{" + denial + "}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        if (decision == "cancelled") Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
        const std::string row = Row();
        ASSERT_EQ(row.substr(0, 3), decision == "authorised" ? "'6'" : decision == "cancelled" ? "'8'" : "'B'")
            << Inconsistencies();
        Sql("DELETE FROM inconsistencianfe;");
        authority_->DefinirComportamento(c.behaviour);
        if (std::string(c.command) == "query")
            Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,-1,\"" + (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
        else
            Run("NFE.CriarEnviarNFe(1000,78)");
        EXPECT_EQ(Row(), row) << Inconsistencies() << History();
        EXPECT_EQ(Rows("select situacaonfe from filaretornonfe"), row.substr(0, 3) + "\n");
        EXPECT_NE(Inconsistencies().find("'" + std::string(c.code) + "'|'Chave " + key_ + " "), std::string::npos)
            << Inconsistencies();
        EXPECT_NE(Inconsistencies().find("mantida): Erro no webservice"), std::string::npos) << Inconsistencies();
    }
}

// The row holds its key authorised with its protocol and the key's record
// says so; the authority the key is asked at answers it does not hold it
// (217: it lost it, or it is not the one that authorised it). Whichever
// command asks (a query, a cancellation, a voiding of its number), the
// record keeps the authorisation and the row its protocol, and the answer
// is told in the history and a G07 naming that authority.
TEST_F(KeysAtTheAuthorityTest, ANotHeldAnswerNeverHidesABookedAuthorisation) {
    const std::string voiding = "NFE.CancelarInutilizarNFe(" + key_.substr(6, 14) + ",Numeracao nao utilizada," +
                                key_.substr(2, 2) + ",55," + key_.substr(22, 3) + "," + key_.substr(25, 9) + "," +
                                key_.substr(25, 9) + "," + key_ + ")";
    const std::pair<const char*, std::string> cases[] = {
        {"a query", "NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"" + (saveDir_ / (key_ + "-nfe.xml")).string() +
                        "\")"},
        {"a cancellation", "NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)"},
        {"a voiding of its number", voiding},
    };
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        FreshStart();
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        const std::string record = Rows("select situacao, protocolo from CHAVETRANSMITIDANFE");
        ASSERT_EQ(record.substr(0, 4), "'A'|") << record;
        const std::string protocol = record.substr(5, 15);
        // An authority that does not hold the key.
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        ASSERT_TRUE(authority_->Ok()) << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        Sql("DELETE FROM inconsistencianfe;");
        Run(command);
        EXPECT_EQ(Rows("select situacao, protocolo from CHAVETRANSMITIDANFE"), record) << History();
        EXPECT_EQ(Rows("select numeroprotocolo from complementonfsaida"), protocol + "\n");
        EXPECT_EQ(Rows("select numeroprotocoloinutilizacao from complementonfsaida"), "None\n");
        const std::string said = "Chave " + key_ + ", protocolo " + protocol + ", autorizada: a SEFAZ SP respondeu 217 ";
        EXPECT_NE(G07().find("'" + said), std::string::npos) << Inconsistencies();
        EXPECT_NE(History().find("'" + said), std::string::npos) << History();
    }
}

// The invoice's number was voided; it is sent all the same and the
// authority refuses it as voided (206), on the asynchronous road (the
// receipt's protocol) and the synchronous one (the send's own answer); or
// a cancellation of its key is refused as unknown. The row stays voided,
// with the voiding's protocol, and the refusal is told beside it.
TEST_F(KeysAtTheAuthorityTest, ARefusalOfAVoidedNumberKeepsItVoided) {
    struct Case {
        const char* name;
        bool synchronous;
        std::string command;
        const char* code;
    };
    const Case cases[] = {
        {"sent, refused on the receipt's answer", false, "NFE.CriarEnviarNFe(1000,77)", "'206'"},
        {"sent, refused on the synchronous answer", true, "NFE.CriarEnviarNFe(1000,77)", "'206'"},
        {"its key cancelled", false, "NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)", "'217'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        synchronous_ = c.synchronous;
        Sql("UPDATE complementonfsaida SET numeroprotocoloinutilizacao = NULL;");
        const std::string reply = Run("NFE.InutilizarNFe(" + key_.substr(6, 14) + ",Numeracao nao utilizada," +
                                      key_.substr(2, 2) + ",55," + key_.substr(22, 3) + "," + key_.substr(25, 9) +
                                      "," + key_.substr(25, 9) + ")");
        const std::string voided = Between(reply, "NProt=", "\r\n");
        ASSERT_EQ(voided.size(), 15u) << reply << Inconsistencies();
        ASSERT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao from complementonfsaida"),
                  "'7'|" + voided + "\n");
        Run(c.command);
        synchronous_ = false;
        EXPECT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao, numeroprotocolo from complementonfsaida"),
                  "'7'|" + voided + "|None\n")
            << Inconsistencies() << History();
        EXPECT_EQ(Rows("select situacaonfe from filaretornonfe"), "'7'\n");
        EXPECT_NE(Inconsistencies().find(std::string(c.code) + "|'Numeração inutilizada, protocolo de inutilização " +
                                         voided + " (situação 7 mantida)"),
                  std::string::npos)
            << Inconsistencies();
    }
}

// A send whose invoice can no longer be built from the business tables (its
// items deleted) fails before anything reaches the authority; the builder's
// own failure and the command's are told beside a row whose number the
// authority already decided, authorised or voided, and the row keeps it.
TEST_F(KeysAtTheAuthorityTest, ABuildFailureKeepsTheDecisionOnTheRow) {
    for (const bool voided : {false, true}) {
        SCOPED_TRACE(voided ? "voided number" : "authorised invoice");
        FreshStart();
        std::string expected;
        if (voided) {
            Sql("UPDATE complementonfsaida SET numeroprotocoloinutilizacao = NULL;");
            const std::string reply = Run("NFE.InutilizarNFe(" + key_.substr(6, 14) + ",Numeracao nao utilizada," +
                                          key_.substr(2, 2) + ",55," + key_.substr(22, 3) + "," +
                                          key_.substr(25, 9) + "," + key_.substr(25, 9) + ")");
            const std::string protocol = Between(reply, "NProt=", "\r\n");
            ASSERT_EQ(protocol.size(), 15u) << reply << Inconsistencies();
            expected = "'7'|" + protocol + "|None\n";
        } else {
            Run("NFE.CriarEnviarNFe(1000,77)");
            expected = Rows("select situacaonfe, numeroprotocoloinutilizacao, numeroprotocolo from complementonfsaida");
            ASSERT_EQ(expected.substr(0, 4), "'6'|") << expected << Inconsistencies();
        }
        Sql("DELETE FROM dadositemnfe WHERE numord = 1000; DELETE FROM inconsistencianfe;");
        const std::size_t sends = Requests("autorizacao");
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(Requests("autorizacao"), sends);
        EXPECT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao, numeroprotocolo from complementonfsaida"),
                  expected)
            << Inconsistencies() << History();
        const std::string told = Inconsistencies();
        EXPECT_NE(told.find("'N02'|"), std::string::npos) << told;
        EXPECT_NE(told.find(voided ? "(situação 7 mantida)" : "(situação 6 mantida)"), std::string::npos) << told;
    }
}

// The invoice was authorised and a cancellation of it refused ("N"): the
// authorisation learned again (a query) is the one the row holds, so
// nothing is booked again but the letter, which is the authorised one
// again; the e-mail status and the protocol stay.
TEST_F(KeysAtTheAuthorityTest, ARepeatedAuthorisationSetsAFailureLetterBack) {
    FreshStart();
    Run("NFE.CriarEnviarNFe(1000,77)");
    Sql("UPDATE dadosnotanfe SET femail = 2;");
    const std::string numbers = Rows("select numeroprotocolo, recibonfe from complementonfsaida");
    authority_->DefinirComportamento(R"({"events": {"110111": 596}})");
    Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
    ASSERT_EQ(Row(), "'N'|1|" + Quoted(key_) + "|2\n") << Inconsistencies();
    authority_->DefinirComportamento("{}");
    Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"" + (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|2\n") << History();
    EXPECT_EQ(Rows("select situacaonfe from filaretornonfe"), "'6'\n");
    EXPECT_EQ(Rows("select numeroprotocolo, recibonfe from complementonfsaida"), numbers);
    EXPECT_NE(History().find("autorização já registrada na nota; e-mail e arquivos mantidos."), std::string::npos)
        << History();
}

}  // namespace
}  // namespace vrel::test
