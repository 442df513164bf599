// Polling for protocols after the first answer: the protocol search from a
// receipt of an earlier send, the contingency send's repeated polls, and the
// denials of use, each against the loopback fake authority. Every row checks
// the booking (situation, failure code and text), that the invoice went out
// once, and that nothing is booked as authorised without its protocol.
#include <gtest/gtest.h>

#include <algorithm>

#include "AuthorityCommandFixture.h"

namespace vrel::test {
namespace {

class ProtocolPollingTest : public AuthorityCommandRoad {
protected:
    void SetUp() override {
        AuthorityCommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        ASSERT_EQ(key_.size(), 44u);
        // One repetition inside each poll, one poll more after a 105.
        nfe_->Configuracoes().WebServices().SetTentativas(1);
    }
    void ResetInvoice() {
        Sql("DELETE FROM inconsistencianfe; DELETE FROM historiconfe; DELETE FROM CHAVETRANSMITIDANFE; UPDATE "
            "complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL, lotenfe = NULL, "
            "chavedeacessonfe = NULL; UPDATE dadosnotanfe SET femail = 0;");
        memos_ = TCommandMemos{};
    }
    // The invoice sent once and left in process: its own poll loses its
    // answer (whatever the query of the key that follows books is cleared,
    // the receipt is kept), and the receipt answers 105 `polls105` times
    // more before the answer the behaviour gives. Those queries of the key
    // stay clear of the authority's hourly limit.
    std::string SendAndLeaveInProcess(int polls105, const std::string& sendExtra) {
        ResetInvoice();
        authority_->DefinirComportamento(R"({"no_duplicity": true, "throttle": {"key_queries": 1000}, "ret105": )" +
                                         std::to_string(polls105 + 1) +
                                         R"(, "hostile": {"retautorizacao": {"mode": "lost", "times": 100000}})" +
                                         sendExtra + "}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        std::string receipt = Rows("select recibonfe from complementonfsaida");
        if (!receipt.empty() && receipt.back() == '\n') receipt.pop_back();
        ResetInvoice();
        return receipt;
    }
    std::string Rejecting(int status, const std::string& reason) const {
        return R"(, "rejections": {")" + key_ + R"(": [)" + std::to_string(status) + R"(, ")" + reason + R"("]})";
    }
    std::string Booking() const {
        return Rows("select c.situacaonfe, c.numeroprotocolo is not null, c.chavedeacessonfe is not null, c.lotenfe, "
                    "d.femail from complementonfsaida c, dadosnotanfe d where c.numord = d.numord");
    }
    static int Count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

const char* const kInProcess = " OK] Numord: 1000. Lote ainda em processamento na SEFAZ... [protocolo].";

// "buscarprotocolonfe": each outcome of the first and of a repeated poll.
TEST_F(ProtocolPollingTest, ProtocolSearchBooksEachOutcomeOfItsPolls) {
    struct Case {
        const char* name;
        int polls105;            // 105 answers before the final one
        std::string sendExtra;   // behaviour at the send (the invoice's fate)
        const char* pollBehaviour;
        const char* booking;     // situation|protocol written|key written|batch|e-mail status
        std::string failure;     // start of the inconsistency row, "" for none
        const char* history;     // a history text the booking must have written, "" for none
        int inProcessLines;      // ". Lote ainda em processamento" lines on the memo
        bool nestedQuery;
    } cases[] = {
        // The rows that refuse the invoice come first: after an authorisation
        // the fake's protocol query knows the key.
        // Duplicity at the first poll goes to the protocol query, which finds nothing.
        {"duplicity at the first poll", 0, Rejecting(206, "Rejeicao: Duplicidade de NF-e"), "{}", "'B'|0|0|None|0",
         "'N03'|'Erro. Mensagem: Erro ao recuperar protocolo[0]. Rejeicao: NF-e nao consta na base de dados da SEFAZ",
         "Erro ao recuperar protocolo.", 0, true},
        {"refused at the first poll", 0,
         Rejecting(539, "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso"), "{}", "'B'|0|1|'1000'|0",
         "'539'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[5a]. Rejeição: Duplicidade de NF-e com diferença",
         "Nota não confirmada pela SEFAZ.", 0, false},
        // A repeated poll books any other answer as it is: no duplicity query, no key written.
        {"refused in a repeated poll", 2, Rejecting(225, "Rejeicao: Duplicidade de NF-e [nRec:1]"), "{}",
         "'B'|0|0|None|0", "'225'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[4]. Rejeicao: Duplicidade de NF-e",
         "Nota não confirmada pela SEFAZ.", 3, false},
        {"communication text in the answer", 0, Rejecting(999, "Erro HTTP: 503 Servico indisponivel"), "{}",
         "'A'|0|0|None|0", "'N08'|'Erro no webservice[19]. Mensagem: Erro HTTP: 503 Servico indisponivel'",
         "Erro no webservice.", 0, false},
        {"denial of use", 0, Rejecting(302, "Uso Denegado: Irregularidade fiscal do destinatario"), "{}",
         "'B'|0|0|None|0", "'302'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[6]. Uso Denegado",
         "Nota não confirmada pela SEFAZ.", 0, false},
        // The recovery after a failed save closes only an authorised invoice,
        // never one whose protocol is a denial.
        {"denial naming an unsaved file", 0, Rejecting(110, R"(Uso Denegado: cannot open file \"\")"), "{}",
         "'B'|0|0|None|0", "'N03'|'Erro ao recuperar protocolo[5]. Mensagem: Uso Denegado: cannot open file \"\"'",
         "Erro ao recuperar protocolo.", 0, false},
        {"authorised at the first poll", 0, "", "{}", "'6'|1|1|'1000'|1", "", "NFe enviada com êxito", 0, false},
        {"authorised in a repeated poll", 2, "", "{}", "'6'|1|1|'1000'|1", "", "NFe enviada com êxito", 3, false},
        // A lost poll reply is followed by the query of the key, which finds the authorised invoice.
        {"first poll lost", 0, "",
         R"({"throttle": {"key_queries": 1000}, "hostile": {"retautorizacao": {"mode": "lost", "times": 100000}}})",
         "'6'|1|1|'1000'|1", "", "NFe enviada com êxito", 0, true},
        // A reply cut off in a repeated poll (its message names the HTTP error).
        {"repeated poll cut off", 2, "",
         R"({"throttle": {"key_queries": 1000}, "hostile": {"retautorizacao": {"mode": "close", "skip": 2}}})",
         "'6'|1|1|'1000'|1", "", "NFe enviada com êxito", 1, true},
        // The receipt queried too often: the refusal of the query is booked, never taken as an answer.
        {"656 in a repeated poll", 20, "", R"({"throttle": {"receipt_queries": 3}})", "'B'|0|0|None|0",
         "'656'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[4]. Rejeicao: Consumo Indevido'",
         "Nota não confirmada pela SEFAZ.", 1, false},
    };
    const std::string xml = (saveDir_ / (key_ + "-nfe.xml")).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t sends = Requests("autorizacao");
        const std::string receipt = SendAndLeaveInProcess(c.polls105, c.sendExtra);
        ASSERT_EQ(receipt.size(), 15u) << Inconsistencies();
        ASSERT_EQ(Requests("autorizacao"), sends + 1);
        authority_->DefinirComportamento(c.pollBehaviour);
        const std::size_t queries = Requests("consulta");
        const std::string command = "NFE.BuscarProtocoloNFe(\"" + xml + "\"," + receipt + ",\"\")";
        const std::string reply = Run(command);
        EXPECT_EQ(Requests("autorizacao"), sends + 1) << "never sent again";
        EXPECT_EQ(Booking(), std::string(c.booking) + "\n") << Inconsistencies();
        if (c.failure.empty())
            EXPECT_EQ(Inconsistencies(), "");
        else
            EXPECT_EQ(Inconsistencies().rfind(c.failure, 0), 0u) << Inconsistencies();
        if (*c.history) {
            EXPECT_NE(History().find(c.history), std::string::npos) << History();
        }
        EXPECT_EQ(Count(Unstamped(memos_.mCriacao), kInProcess), c.inProcessLines);
        EXPECT_EQ(Requests("consulta") > queries, c.nestedQuery);
        if (c.nestedQuery && c.failure.empty()) {
            // After a lost poll reply the key is asked alone ("99": nothing not found is booked).
            EXPECT_EQ(lastCommand_, "NFE.consultarnfe(" + key_ + ",99,criacao,-1,\"" + xml + "\")");
            EXPECT_NE(reply.find("\r\n[CONSULTA]\r\nVersao=FAKE-4.00\r\nTpAmb=2\r\nVerAplic=FAKE-4.00\r\nCStat=100\r\n"),
                      std::string::npos)
                << reply;
        } else if (c.nestedQuery) {
            // The recovery step runs on the same command: its text and its reply block.
            EXPECT_EQ(lastCommand_, "NFE.consultarnfe(" + key_ + "," + receipt + ",criacao,-1,\"" + xml + "\")");
            EXPECT_NE(reply.find("\r\n[CONSULTA]\r\nVersao=FAKE-4.00\r\nTpAmb=2\r\nVerAplic=FAKE-4.00\r\nCStat=217\r\n"
                                 "XMotivo=Rejeicao: NF-e nao consta na base de dados da SEFAZ\r\nCUF=35\r\nChNFe=" +
                                 key_ + "\r\nDhRecbto="),
                      std::string::npos)
                << reply;
            EXPECT_EQ(reply.substr(reply.size() - 8), "NProt=\r\n") << reply;
        } else {
            EXPECT_EQ(lastCommand_, command);
        }
    }
}

// "contingencianfe": the repeated polls after a 105, each way they can end.
// The invoice goes out once whatever happens, and only a protocol books it
// as issued ("9").
TEST_F(ProtocolPollingTest, ContingencyRepeatedPollsEndBookedAndNeverSendTwice) {
    struct Case {
        const char* name;
        std::string behaviour;   // at the send; the receipt answers 105 twice first (one whole poll)
        const char* booking;     // situation|protocol written|receipt written|e-mail status
        std::string failure;     // start of the inconsistency row, "" for none
        const char* nestedMode;  // the recovery query's mode, "" when none runs
    } cases[] = {
        // Duplicity: the protocol query, in the first poll spelled as the nested mode always was.
        {"duplicity at the first poll", R"("ret105": 0)" + Rejecting(206, "Rejeicao: Duplicidade de NF-e"),
         "'G'|0|1|0", "'T03'|'Erro. Mensagem: Erro ao recuperar protocolo[0]. Rejeicao: NF-e nao consta", "contigencia"},
        {"duplicity in a repeated poll", R"("ret105": 2)" + Rejecting(206, "Rejeicao: Duplicidade de NF-e"),
         "'G'|0|1|0", "'T03'|'Erro. Mensagem: Erro ao recuperar protocolo[0]. Rejeicao: NF-e nao consta", "contingencia"},
        {"rejection in a repeated poll",
         R"("ret105": 2)" + Rejecting(539, "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso"),
         "'G'|0|1|0", "'539'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[2]. Rejeição: Duplicidade", ""},
        // The reply of a repeated poll lost: the query of the key finds the invoice issued.
        {"reply lost in a repeated poll", R"("ret105": 2, "hostile": {"retautorizacao": {"mode": "close", "skip": 2}})",
         "'9'|1|1|1", "", "contingencia"},
        {"still in process past the bound", R"("ret105": 1000)", "'A'|0|1|0",
         "'T13'|'Lote ainda em processamento na SEFAZ. Recibo: ", ""},
        // The receipt queried too often: the refusal is booked on its own status, not taken as an answer.
        {"656 in a repeated poll", R"("ret105": 2, "throttle": {"receipt_queries": 2})", "'G'|0|1|0",
         "'656'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[2]. Rejeicao: Consumo Indevido'", ""},
        {"issued in a repeated poll", R"("ret105": 2)", "'9'|1|1|1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInvoice();
        authority_->DefinirComportamento(R"({"no_duplicity": true, )" + c.behaviour + "}");
        const std::size_t sends = Requests("autorizacao");
        const std::size_t queries = Requests("consulta");
        const std::string reply = Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_EQ(Requests("autorizacao"), sends + 1) << "sent once";
        EXPECT_EQ(Rows("select c.situacaonfe, c.numeroprotocolo is not null, c.recibonfe is not null, d.femail from "
                       "complementonfsaida c, dadosnotanfe d where c.numord = d.numord"),
                  std::string(c.booking) + "\n")
            << Inconsistencies();
        if (c.failure.empty())
            EXPECT_EQ(Inconsistencies(), "");
        else
            EXPECT_EQ(Inconsistencies().rfind(c.failure, 0), 0u) << Inconsistencies();
        const std::vector<std::string> lines = Unstamped(memos_.mContingencia);
        // Contingency polls write no in-process lines, and its lines go to its own memo.
        EXPECT_EQ(Count(lines, kInProcess), 0);
        EXPECT_EQ(Unstamped(memos_.mCriacao), std::vector<std::string>{});
        EXPECT_EQ(Requests("consulta") > queries, *c.nestedMode != 0);
        if (*c.nestedMode) {
            const std::string stored = Rows("select recibonfe from complementonfsaida");
            // After a lost poll reply the key is asked alone ("99").
            const std::string receipt = c.failure.empty() ? "99\n" : stored;
            EXPECT_EQ(lastCommand_, "NFE.consultarnfe(" + key_ + "," + receipt.substr(0, receipt.size() - 1) + "," +
                                        c.nestedMode + ",-1,\"" + (saveDir_ / (key_ + "-nfe.xml")).string() + "\")");
            EXPECT_EQ(reply.find("[RETORNO]"), std::string::npos) << "the query's reply replaces the reply";
            EXPECT_NE(reply.find("\r\n[CONSULTA]\r\nVersao=FAKE-4.00\r\n"), std::string::npos) << reply;
        } else if (c.booking[1] == '9') {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), " ] Fim");
            EXPECT_EQ(Count(lines, " OK] Numord: 1000. Protocolo recuperado com êxito: " +
                                       Rows("select numeroprotocolo from complementonfsaida").substr(0, 15)),
                      0)
                << "that line belongs to the first poll only";
        }
    }
}

// A denial of use (302) however it comes back: in the receipt's protocol, in
// a synchronous answer, in an asynchronous batch answered at once, to the
// contingency send, to the file send and to the receipt query. It is booked
// as the refusal it is, with the protocol left unwritten and no e-mail.
TEST_F(ProtocolPollingTest, DenialOfUseIsBookedAsRefusedByEveryCommand) {
    const std::string reason = "Uso Denegado: Irregularidade fiscal do destinatario";
    struct Case {
        const char* name;
        const char* command;
        bool synchronous;
        const char* behaviour;  // added to the denial
        const char* booking;    // situation|protocol written|e-mail status
        std::string failure;    // whole inconsistency row, "" for none
        const char* history;    // history of the booking, "" for none
        std::string reply;      // part of the reply
    } cases[] = {
        {"polled protocol", "NFE.CriarEnviarNFe(1000,77)", false, "", "'B'|0|0",
         "'302'|'Erro. Mensagem: Nota não confirmada pela SEFAZ. " + reason + "'", "Nota não confirmada pela SEFAZ.",
         "[NFE69916]\r\nVersao=FAKE-4.00\r\nTpAmb=2\r\nVerAplic=FAKE-4.00\r\nCStat=302\r\nXMotivo=" + reason},
        {"synchronous answer", "NFE.CriarEnviarNFe(1000,77)", true, "", "'B'|0|0", "'302'|'Mensagem: " + reason + "'",
         "Error", "CStat=302\r\nXMotivo=" + reason},
        {"asynchronous batch answered at once", "NFE.CriarEnviarNFe(1000,77)", false, R"(, "async_as_sync": true)",
         "'B'|0|0", "'302'|'Nota denegada. Mensagem: " + reason + "'", "Nota denegada.", "CStat=302\r\n"},
        {"contingency send", "NFE.ContingenciaNFe(1000,88)", false, "", "'G'|0|0",
         "'302'|'Erro. Mensagem: Nota não confirmada pela SEFAZ[3]. " + reason + "'", "Nota não confirmada pela SEFAZ.",
         "CStat=302\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInvoice();
        synchronous_ = c.synchronous;
        authority_->DefinirComportamento(R"({"no_duplicity": true)" + Rejecting(302, reason) + c.behaviour + "}");
        const std::size_t sends = Requests("autorizacao");
        const std::string reply = Run(c.command);
        EXPECT_EQ(Requests("autorizacao"), sends + 1);
        EXPECT_EQ(Requests("consulta"), 0u);
        EXPECT_EQ(Rows("select c.situacaonfe, c.numeroprotocolo is not null, d.femail from complementonfsaida c, "
                       "dadosnotanfe d where c.numord = d.numord"),
                  std::string(c.booking) + "\n");
        EXPECT_EQ(Inconsistencies(), c.failure + "\n");
        EXPECT_NE(History().find("'" + std::string(c.history) + "'"), std::string::npos) << History();
        EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
        EXPECT_EQ(printer_.prints, 0) << "no DANFE for a denied invoice";
    }
    synchronous_ = false;

    // The file send and the receipt query answer with the denial and book nothing.
    ResetInvoice();
    const std::string file = (saveDir_ / (key_ + "-nfe.xml")).string();
    const std::string sent = Run("NFE.EnviarNFe(\"" + file + "\",5)");
    EXPECT_NE(sent.find("[NFE69916]\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("CStat=302\r\nXMotivo=" + reason + "\r\n"), std::string::npos) << sent;
    const std::string receipt = sent.substr(sent.find("NRec=") + 5, 15);
    const std::string queried = Run("NFE.ReciboNFe(" + receipt + ")");
    EXPECT_NE(queried.find("\r\nMotivoNFe=" + reason + "\r\n"), std::string::npos) << queried;
    EXPECT_NE(queried.find("\r\nChNFe=" + key_ + "\r\n"), std::string::npos) << queried;
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo from complementonfsaida"), "None|None\n");
    EXPECT_EQ(Inconsistencies(), "");
}

}  // namespace
}  // namespace vrel::test
