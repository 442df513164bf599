// Every answer booked on the key it is about, and every key that went out
// remembered: the commands run end to end on the SQLite business database
// against three independent fake authorities (the state's, SVC-AN and
// SVC-RS: each knows only the keys sent to it), and each inconsistency is
// followed as an operator would (cancel either key, query the key it names,
// send again once the state's authority answers, issue a third key). Each
// scenario reads back the row, the key record, the history, the
// inconsistencies, the files written, what is printed and what is mailed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ThreeAuthoritiesFixture.h"

namespace vrel::test {
namespace {

class KeyBookingTest : public ThreeAuthoritiesRoad {
protected:
    // The key is sent again while the state's authority refuses every send
    // (656): the refusal is history and the earlier attempt stays of
    // unknown outcome. The block over, the invoice is issued in SVC-AN and
    // sent: the contingency key; `queries` gets the key queries the state's
    // authority answered during that send.
    std::string ReSendRefusedThenContingency(std::size_t& queries) {
        home_->DefinirComportamento(R"({"blocked": true})");
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'E'|0|0\n") << History();
        EXPECT_NE(History().find("'Chave " + key_ + " recusada pela SEFAZ: 656 "), std::string::npos) << History();
        const std::string svcKey = IssueAs(6);
        home_->DefinirComportamento(R"({"clock_offset": 7200})");
        Sql("DELETE FROM inconsistencianfe;");
        const std::size_t before = home_->Requisicoes("consulta").size();
        Run("NFE.ContingenciaNFe(1000,88)");
        queries = home_->Requisicoes("consulta").size() - before;
        return svcKey;
    }
    // The state's authority answered the first send with an empty reply,
    // without processing it; the invoice was issued in SVC-AN and sent
    // while the state's authority answers again: the contingency key.
    std::string ContingencyAfterAnUnprocessedSend() {
        home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "empty200"}}})");
        Run("NFE.CriarEnviarNFe(1000,77)");
        const std::string svcKey = IssueAs(6);
        home_->DefinirComportamento("{}");
        Run("NFE.ContingenciaNFe(1000,88)");
        return svcKey;
    }
};

// Both keys of a sale were authorised (G07). Whichever the operator
// cancels, the cancellation goes out where that key was issued and is kept
// in its record, and the other key is the sale's invoice: booked on the row
// with its own protocol, its processed file saved, printed and mailed
// without a cancelled mark. The row never takes the cancellation.
TEST_F(KeyBookingTest, CancellingEitherOfTwoAuthorisedKeysLeavesTheOtherOnTheRow) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    struct Case {
        const char* name;
        bool cancelTheFirst;
    };
    for (const Case& c : {Case{"the contingency copy is cancelled", false}, Case{"the first key is cancelled", true}}) {
        SCOPED_TRACE(c.name);
        FreshStart();
        const std::string svcKey = TwoAuthorisedKeys();
        // The conflict's history row keeps every number whole.
        EXPECT_EQ(CutNumbers(), "") << History();
        // The protocols as the authorities hold them, and as the record keeps them.
        TNFeConsulta& query = nfe_->WebServices().Consulta();
        query.SetNFeChave(key_);
        query.Executar();
        const std::string firstProtocol = query.Protocolo();
        const std::string svcProtocol = Between(Xml(svcKey), "<nProt>", "</nProt>");
        ASSERT_EQ(firstProtocol.size(), 15u);
        ASSERT_EQ(svcProtocol.size(), 15u);
        EXPECT_EQ(RecordedProtocol(key_), firstProtocol);
        EXPECT_EQ(RecordedProtocol(svcKey), svcProtocol);
        EXPECT_NE(History().find("'Chave " + svcKey + ", protocolo " + svcProtocol + ", recibo "), std::string::npos)
            << History();

        const std::string cancelled = c.cancelTheFirst ? key_ : svcKey;
        const std::string kept = c.cancelTheFirst ? svcKey : key_;
        const std::string keptProtocol = c.cancelTheFirst ? svcProtocol : firstProtocol;
        Sql("DELETE FROM inconsistencianfe;");
        const std::string reply = Cancel(cancelled);
        ASSERT_EQ(reply.rfind("[CANCELAMENTO]\r\n", 0), 0u) << reply << Inconsistencies();
        const std::string cancellation = Between(reply, "NProt=", "\r\n");
        EXPECT_EQ(home_->Requisicoes("evento").size(), c.cancelTheFirst ? 1u : 0u);
        EXPECT_EQ(svcAn_->Requisicoes("evento").size(), c.cancelTheFirst ? 0u : 1u);

        EXPECT_EQ(Row(), (c.cancelTheFirst ? "'9'|1|" : "'6'|1|") + Quoted(kept) + "|1\n")
            << Inconsistencies() << History();
        EXPECT_EQ(RowProtocol(), keptProtocol);
        EXPECT_EQ(RowCancellation(), "None\n");
        EXPECT_EQ(Record(cancelled), std::string(c.cancelTheFirst ? "'SP'" : "'SVC-AN'") + "|'C'|1|1\n");
        EXPECT_EQ(Record(kept), std::string(c.cancelTheFirst ? "'SVC-AN'" : "'SP'") + "|'A'|1|0\n");
        EXPECT_EQ(Rows("select protocolocancelamento from CHAVETRANSMITIDANFE where chave = " + Quoted(cancelled)),
                  Quoted(cancellation) + "\n");
        if (!c.cancelTheFirst) {
            EXPECT_EQ(G("G13").rfind("'NFe " + svcKey + " cancelada na SEFAZ (protocolo de cancelamento " +
                                         cancellation + "), cancelamento não registrado: a nota registra a chave " +
                                         key_,
                                     0),
                      0u)
                << Inconsistencies();
        }
        // The first key was booked when it was learned authorised; the copy
        // takes the row when the first is cancelled.
        if (c.cancelTheFirst) {
            EXPECT_NE(History().find("'Chave " + kept + ", protocolo " + keptProtocol + ", chave " + cancelled +
                                     " cancelada, protocolo de cancelamento " + cancellation),
                      std::string::npos)
                << History();
        }
        // The cancelled key's processed event, as the authority registered it.
        std::string event;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
            if (e.path().filename() == "110111" + cancelled + "01-procEventoNFe.xml") event = ReadFile(e.path());
        EXPECT_EQ(SchemaErrors(event, "procEventoCancNFe_v1.00.xsd"), "");
        EXPECT_NE(event.find("<nProt>" + cancellation + "</nProt>"), std::string::npos);
        // The kept key's processed file carries its own protocol.
        const std::string xml = Xml(kept);
        EXPECT_EQ(SchemaErrors(xml, "procNFe_v4.00.xsd"), "");
        EXPECT_EQ(Between(xml, "<nProt>", "</nProt>"), keptProtocol);
        // The first key was printed when it was booked; the survivor when it took the row.
        EXPECT_EQ(printer_.prints, c.cancelTheFirst ? 2 : 1);

        const std::vector<std::string> mailed = Mailed();
        EXPECT_EQ(mailed, (std::vector<std::string>{kept + "-nfe.xml", kept + "-nfe.pdf"}));
        for (const bool mark : printer_.canceladas) EXPECT_FALSE(mark);
        server_.reset();
    }
}

// However the cancellation is learned (its event's own answer, the query
// that settles a lost answer at once, a later query or a second
// cancellation after the answer and that query were lost, or a duplicate
// because another installation registered it first), the books are the
// same: the row cancelled with the event's protocol, the event file the
// authority registered in the event folder, the archive row naming that
// file, and one message to the customer with the DANFE marked cancelled
// and the event attached.
// One gtest case per road (they run side by side).
class ACancellationIsBookedWhole : public KeyBookingTest, public testing::WithParamInterface<std::string> {};

TEST_P(ACancellationIsBookedWhole, WhicheverWayItIsLearned) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    struct Case {
        std::string name;
        std::string behaviour;                // the state's authority while the cancellation goes out
        std::function<void()> settle;         // how the outcome is learned afterwards, when it is not at once
    };
    const std::string lostBoth = R"({"hostile": {"evento": {"mode": "lost"}, "consulta": {"mode": "lost", "skip": 1}}})";
    const Case cases[] = {
        {"TheEventsOwnAnswer", "{}", nullptr},
        {"AnswerLostSettledByTheQueryAtOnce", R"({"hostile": {"evento": {"mode": "lost"}}})", nullptr},
        {"AnswerAndQueryLostSettledByALaterQuery", lostBoth,
         [&] {
             home_->DefinirComportamento("{}");
             Query(key_, "criacao");
         }},
        {"AnswerAndQueryLostSettledByASecondCancellation", lostBoth,
         [&] {
             home_->DefinirComportamento("{}");
             Cancel(key_);
         }},
        {"AnotherInstallationRegisteredItFirst573",
         R"({"cancel_elsewhere": [")" + key_ + R"("], "cancel_elsewhere_before": ["evento"]})", nullptr},
    };
    storeAlways_ = true;
    const Case* found = nullptr;
    for (const Case& c : cases)
        if (c.name == GetParam()) found = &c;
    ASSERT_NE(found, nullptr) << GetParam();
    {
        const Case& c = *found;
        std::filesystem::remove_all(eventDir_);
        std::filesystem::create_directories(eventDir_);
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        Sql("UPDATE dadosnotanfe SET femail = 2;");  // the valid invoice was mailed
        home_->DefinirComportamento(c.behaviour);
        Cancel(key_);
        if (c.settle) c.settle();
        const std::string held = ReadFile(home_->Log() + ".state");
        const std::size_t at = held.find("C " + key_ + " ");
        ASSERT_NE(at, std::string::npos) << held;
        const std::string cancellation = held.substr(at + 47, held.find('\n', at) - at - 47);
        ASSERT_EQ(cancellation.size(), 15u) << held;
        EXPECT_EQ(Row(), "'8'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(RowCancellation(), cancellation + "\n");
        // The archive names the event file, which holds the registered event.
        const std::string archived =
            Rows("select nome_arquivo from nota_eletronica_xml where tipoxml = 6 and chave_sef = " + Quoted(key_));
        ASSERT_EQ(std::count(archived.begin(), archived.end(), '\n'), 1) << archived << History();
        const std::string file = archived.substr(1, archived.size() - 3);
        ASSERT_TRUE(std::filesystem::exists(file)) << file << "\n" << History();
        EXPECT_EQ(std::filesystem::path(file).filename(), "110111" + key_ + "01-procEventoNFe.xml");
        const std::string event = ReadFile(file);
        EXPECT_EQ(SchemaErrors(event, "procEventoCancNFe_v1.00.xsd"), "") << event;
        EXPECT_NE(event.find("<nProt>" + cancellation + "</nProt>"), std::string::npos) << event;
        // One message: the invoice, its DANFE marked cancelled and the event.
        printer_.canceladas.clear();
        std::vector<std::string> mailed = Mailed();
        std::sort(mailed.begin(), mailed.end());
        EXPECT_EQ(mailed, (std::vector<std::string>{"110111" + key_ + "01-procEventoNFe.xml", key_ + "-nfe.pdf",
                                                    key_ + "-nfe.xml"}))
            << EmailLog();
        EXPECT_EQ(printer_.canceladas, std::vector<bool>{true});
        EXPECT_EQ(History().find("Arquivo de cancelamento não encontrado"), std::string::npos) << History();
        server_.reset();
    }
    storeAlways_ = false;
}

INSTANTIATE_TEST_SUITE_P(Roads, ACancellationIsBookedWhole,
                         testing::Values("TheEventsOwnAnswer", "AnswerLostSettledByTheQueryAtOnce",
                                         "AnswerAndQueryLostSettledByALaterQuery",
                                         "AnswerAndQueryLostSettledByASecondCancellation",
                                         "AnotherInstallationRegisteredItFirst573"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The send's answer and the query after it were lost; the authority had
// authorised the invoice, which was then cancelled elsewhere. The query that
// learns the cancellation also attaches the authorisation to the saved
// invoice, so the customer's message carries the authorised invoice beside
// its event, as when the authorisation was booked before the cancellation.
TEST_F(KeyBookingTest, ACancellationLearnedAfterALostSendAnswerLeavesTheInvoiceFileAuthorised) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "lost"}, "consulta": {"mode": "lost"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Xml(key_).find("<protNFe"), std::string::npos) << "the outcome is unknown";
    home_->DefinirComportamento(R"({"cancel_elsewhere": [")" + key_ + R"("]})");
    Query(key_, "criacao");
    EXPECT_EQ(Row(), "'8'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
    const std::string held = ReadFile(home_->Log() + ".state");
    const std::size_t at = held.find("A " + key_ + " ");
    ASSERT_NE(at, std::string::npos) << held;
    const std::string authorisation = held.substr(at + 47, 15);
    const std::string xml = Xml(key_);
    EXPECT_EQ(SchemaErrors(xml, "procNFe_v4.00.xsd"), "") << xml.substr(0, 200);
    EXPECT_EQ(Between(xml, "<nProt>", "</nProt>"), authorisation);
    std::vector<std::string> mailed = Mailed();
    std::sort(mailed.begin(), mailed.end());
    EXPECT_EQ(mailed, (std::vector<std::string>{"110111" + key_ + "01-procEventoNFe.xml", key_ + "-nfe.pdf",
                                                key_ + "-nfe.xml"}))
        << EmailLog();
    server_.reset();
}

// The first key's send answer and queries were lost at the state's
// authority, which authorised it; the contingency booking asks about it
// once, learns it authorised and books it on the row: the answer it got
// attaches the protocol to the saved invoice (no second query of the key
// for that), which is printed once.
TEST_F(KeyBookingTest, TheRowsOwnKeyLearnedAuthorisedIsBookedFromTheAnswerItGot) {
    home_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    IssueAs(6);
    home_->DefinirComportamento("{}");
    const std::size_t before = home_->Requisicoes("consulta").size();
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(home_->Requisicoes("consulta").size() - before, 1u);
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    const std::string xml = Xml(key_);
    EXPECT_EQ(SchemaErrors(xml, "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(Between(xml, "<nProt>", "</nProt>"), RowProtocol());
    EXPECT_EQ(printer_.prints, 1);
}

// The first key went out with its outcome unknown (the state's authority
// authorised it, its answers lost) and its record was set by hand to
// "refused" or "cancelled", with nothing the authority answered behind
// it. The contingency booking asks about the key before the contingency
// key takes the row, finds it authorised, keeps it on the row and names
// both keys.
TEST_F(KeyBookingTest, AStateSetByHandIsAskedAboutBeforeAnotherKeyTakesTheRow) {
    for (const char* state : {"R", "C"}) {
        SCOPED_TRACE(state);
        FreshStart();
        home_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Record(key_), "'SP'|'E'|0|0\n");
        Sql("UPDATE CHAVETRANSMITIDANFE SET situacao = '" + std::string(state) + "';");
        const std::string svcKey = IssueAs(6);
        home_->DefinirComportamento("{}");
        const std::size_t before = home_->Requisicoes("consulta").size();
        Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_EQ(home_->Requisicoes("consulta").size() - before, 1u);
        EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
        EXPECT_NE(G("G07").find("as duas chaves autorizadas na SEFAZ"), std::string::npos) << Inconsistencies();
        EXPECT_NE(G("G07").find(svcKey), std::string::npos) << Inconsistencies();
    }
}

// The replaced first key was left unknown (G07: "consultar a chave").
// The query the operator makes books the first key's answer in its record
// and names it, never on the row that holds the authorised contingency key:
// a denial, or an authorisation and then its cancellation.
TEST_F(KeyBookingTest, AnswersAboutTheReplacedFirstKeyNeverReachTheContingencyRow) {
    struct Case {
        const char* name;
        bool denied;
    };
    const std::string denial = R"("remember_denials": true, "rejections": {")" + key_ +
                               R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]})";
    for (const Case& c : {Case{"the first key was denied", true}, Case{"the first key was authorised", false}}) {
        SCOPED_TRACE(c.name);
        FreshStart();
        const std::string home = c.denied ? denial + ", " : std::string();
        home_->DefinirComportamento("{" + home + R"("hostile": {"autorizacao": {"mode": "lost"}, )" + kLostQueries +
                                    "}}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        const std::string svcKey = IssueAs(6);
        Run("NFE.ContingenciaNFe(1000,88)");
        ASSERT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
        const std::string svcProtocol = RowProtocol();
        EXPECT_NE(G("G07").find("Chave " + key_ + " transmitida com resultado desconhecido: consultar a chave " + key_),
                  std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'E'|0|0\n");

        Sql("DELETE FROM inconsistencianfe;");
        home_->DefinirComportamento(c.denied ? "{" + denial + "}" : std::string("{}"));
        const int prints = printer_.prints;
        const std::string reply = Query(key_, "criacao");
        EXPECT_NE(reply.find(c.denied ? "CStat=302\r\n" : "CStat=100\r\n"), std::string::npos) << reply;
        EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(RowProtocol(), svcProtocol);
        EXPECT_EQ(printer_.prints, prints);
        if (c.denied) {
            EXPECT_EQ(Record(key_), "'SP'|'D'|1|0\n");
            EXPECT_EQ(G("G07"), "'Chave " + key_ + " (a nota registra a chave " + svcKey +
                                    ") [302]: Nota denegada. Mensagem: Uso Denegado: Irregularidade fiscal do "
                                    "destinatario'\n");
            continue;
        }
        EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
        EXPECT_NE(G("G07").find("; chave " + svcKey + ", protocolo " + svcProtocol +
                                ": dados de autorização não gravados (outra chave já gravada com seu protocolo)"),
                  std::string::npos)
            << Inconsistencies();

        // The operator cancels the first key: the cancellation goes out and
        // is kept in its record; the contingency row stays as it was.
        Sql("DELETE FROM inconsistencianfe;");
        const std::string cancelReply = Cancel(key_);
        ASSERT_EQ(cancelReply.rfind("[CANCELAMENTO]\r\n", 0), 0u) << cancelReply;
        EXPECT_EQ(home_->Requisicoes("evento").size(), 1u);
        EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(RowProtocol(), svcProtocol);
        EXPECT_EQ(RowCancellation(), "None\n");
        EXPECT_EQ(Record(key_), "'SP'|'C'|1|1\n");
        EXPECT_NE(G("G13").find("'NFe " + key_ + " cancelada na SEFAZ (protocolo de cancelamento "), std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(History().find("'NFe cancelada com êxito'"), std::string::npos) << History();
        EXPECT_EQ(printer_.prints, prints);
    }
}

// The first key was cancelled while the contingency key's outcome was
// unknown (its reply and query lost at SVC-AN): the row took the
// cancellation and the unknown key was named. Once SVC-AN answers, the
// query of the contingency key finds it authorised: it becomes the row's
// key, the cancelled one's columns emptied, and it is printed and queued.
TEST_F(KeyBookingTest, SurvivingContingencyKeyIsBookedAfterTheFirstWasCancelled) {
    VREL_REQUIRE_PROGRAM("xmllint");
    home_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.CriarEnviarNFe(1000,77)");
    const std::string svcKey = IssueAs(6);
    svcAn_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.ContingenciaNFe(1000,88)");
    ASSERT_EQ(Row().substr(4), "0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    EXPECT_EQ(Record(svcKey), "'SVC-AN'|'E'|0|0\n");

    home_->DefinirComportamento("{}");
    Sql("DELETE FROM inconsistencianfe;");
    Cancel(key_);
    EXPECT_EQ(Row(), "'8'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'C'|1|1\n");
    EXPECT_NE(G("G07").find("Chave " + svcKey + " transmitida com resultado desconhecido: consultar a chave " + svcKey),
              std::string::npos)
        << Inconsistencies();

    svcAn_->DefinirComportamento("{}");
    Sql("DELETE FROM inconsistencianfe;");
    const std::string reply = Query(svcKey, "contingencia");
    EXPECT_NE(reply.find("CStat=100\r\n"), std::string::npos) << reply;
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies() << History();
    EXPECT_EQ(RowProtocol(), RecordedProtocol(svcKey));
    EXPECT_EQ(RowCancellation(), "None\n");
    EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
    EXPECT_EQ(Record(key_), "'SP'|'C'|1|1\n");
    EXPECT_EQ(Inconsistencies(), "");
    EXPECT_NE(History().find("'Chave " + key_ + " cancelada substituída pela chave autorizada " + svcKey + ".'"),
              std::string::npos)
        << History();
    EXPECT_EQ(SchemaErrors(Xml(svcKey), "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(printer_.prints, 1);
}

// The first attempt reached the state's authority, which authorised it,
// and its reply and query were lost; a re-send of the same key was refused
// (656). The refusal of the re-send says nothing of the first attempt: the
// contingency key's authorisation asks about the first key, finds it
// authorised and books both as a conflict, never replacing it silently;
// the row says what was learned: the first key authorised, with its
// protocol, printed and queued for mailing.
TEST_F(KeyBookingTest, ARefusedReSendDoesNotMakeAnAttemptThatWentOutForgotten) {
    home_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.CriarEnviarNFe(1000,77)");
    std::size_t queries = 0;
    const std::string svcKey = ReSendRefusedThenContingency(queries);
    // One query asks about the first key, and its answer attaches the protocol to the key's file.
    EXPECT_EQ(queries, 1u);
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
    EXPECT_EQ(RowProtocol(), RecordedProtocol(key_));
    EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
    EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
    EXPECT_NE(G("G07").find("; chave " + key_ + ", protocolo " + RecordedProtocol(key_) +
                            ": dados de autorização não gravados (as duas chaves autorizadas na SEFAZ"),
              std::string::npos)
        << Inconsistencies();
    EXPECT_EQ(SchemaErrors(Xml(key_), "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(Between(Xml(key_), "<nProt>", "</nProt>"), RowProtocol());
    EXPECT_EQ(printer_.prints, 1);
}

// The first key was sent while the state's authority answered without
// processing it, and the query by key found it not held; the re-send was
// refused (656). "Not held" then did not tell that the batch was never
// processed, and the refusal of the re-send says nothing of it either: the
// key stays of unknown outcome and is asked about before the contingency
// key replaces it.
TEST_F(KeyBookingTest, ARefusedReSendAfterANotHeldAnswerKeepsTheKeyUnknown) {
    home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "http400"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Record(key_), "'SP'|'N'|0|0\n") << Inconsistencies();
    std::size_t queries = 0;
    const std::string svcKey = ReSendRefusedThenContingency(queries);
    EXPECT_EQ(queries, 1u);
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'N'|0|0\n");
    EXPECT_NE(History().find("'Chave " + key_ + " sem protocolo substituída pela chave autorizada " + svcKey +
                             ". Consulta da chave " + key_ + ": 217 "),
              std::string::npos)
        << History();
}

// A booking asks at most five of the order's keys of unknown outcome; those
// beyond are named for the operator to ask about.
TEST_F(KeyBookingTest, ABookingAsksAtMostFiveKeysAndNamesTheRest) {
    std::vector<std::string> unknown;
    for (char digit = '1'; digit <= '7'; ++digit) {
        const std::string key = KeyWith(36, digit == key_[36] ? '0' : digit);
        unknown.push_back(key);
        Sql("INSERT INTO CHAVETRANSMITIDANFE (chave, numord, tipoes, autorizadora, tpemis, situacao, dataenvio, "
            "dataatualizacao) VALUES ('" + key + "', 1000, 'S', 'SP', 1, 'E', '2025-01-0" + std::string(1, digit) +
            " 10:00:00', '2025-01-01 10:00:00');");
    }
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
    EXPECT_EQ(home_->Requisicoes("consulta").size(), 5u);
    const std::string g07 = G("G07");
    int named = 0;
    for (const std::string& key : unknown) {
        const bool asked = Record(key) == "'SP'|'N'|0|0\n";
        const bool isNamed = g07.find(UnknownKeyStart(key)) != std::string::npos;
        EXPECT_NE(asked, isNamed) << key << "\n" << g07;
        named += isNamed ? 1 : 0;
    }
    EXPECT_EQ(named, 2) << g07;
    EXPECT_NE(g07.find("não consultada: limite de consultas desta operação"), std::string::npos) << g07;
}

// A key of the order other than the row's, whose outcome is unknown and
// which cannot be asked about, is named beside the key that is booked: the
// first key refused (656), the SVC-AN copy's reply and queries lost, a third
// key issued in SVC-RS and authorised.
TEST_F(KeyBookingTest, AnotherKeyOfUnknownOutcomeIsNamedBesideTheBookedKey) {
    home_->DefinirComportamento(R"({"blocked": true})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Record(key_), "'SP'|'R'|0|0\n");
    const std::string svcAnKey = IssueAs(6);
    svcAn_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.ContingenciaNFe(1000,88)");
    ASSERT_EQ(Record(svcAnKey), "'SVC-AN'|'E'|0|0\n");
    Sql("DELETE FROM inconsistencianfe;");
    const std::string svcRsKey = IssueAs(7);
    Run("NFE.ContingenciaNFe(1000,99)");
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcRsKey) + "|1\n") << Inconsistencies();
    const std::string g07 = G("G07");
    EXPECT_EQ(g07.rfind("'" + UnknownKeyStart(svcAnKey) + " (se autorizada, uma das duas deve ser cancelada). Chave "
                        "autorizada " + svcRsKey + ", protocolo " + RowProtocol() + ". Consulta da chave " + svcAnKey +
                        ": ",
                        0),
              0u)
        << g07;
    EXPECT_EQ(std::count(g07.begin(), g07.end(), '\n'), 1) << g07;
}

// A voiding of the sale's number stops on each valid key the books or the
// authority know of, each check on its own: a key only the record knows,
// authorised when asked; the row's own key authorised (no record); the key
// asked about authorised while the books forgot it (no record, no key on
// the row).
TEST_F(KeyBookingTest, VoidingStopsOnEachValidKeyOnItsOwn) {
    const std::string year = key_.substr(2, 2);
    const std::string number = std::to_string(std::stoi(key_.substr(25, 9)));
    const auto voidIt = [&](const std::string& key) {
        return Run("NFE.CancelarInutilizarNFe(90954334000197,Nota emitida por engano ok," + year + ",55,1," + number +
                   "," + number + "," + key + ")");
    };
    const auto voidRange = [&] {
        return Run("NFE.InutilizarNFe(90954334000197,Numeracao pulada por erro no sistema," + year + ",55,1," +
                   number + "," + number + ")");
    };
    const auto voidings = [&] {
        return home_->Requisicoes("inutilizacao").size() + svcAn_->Requisicoes("inutilizacao").size();
    };
    {
        SCOPED_TRACE("an authorised key only the record knows");
        home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "empty200"}}})");
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Record(key_), "'SP'|'N'|0|0\n");
        const std::string svcKey = IssueAs(6);
        svcAn_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.ContingenciaNFe(1000,88)");
        ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        ASSERT_EQ(Record(svcKey), "'SVC-AN'|'E'|0|0\n");
        svcAn_->DefinirComportamento("{}");
        Sql("DELETE FROM inconsistencianfe;");
        voidIt(key_);
        EXPECT_EQ(voidings(), 0u);
        EXPECT_NE(Inconsistencies().find("'I07'|'Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (chave " +
                                         svcKey),
                  std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
        voidRange();
        EXPECT_EQ(Rows("select numeroprotocoloinutilizacao from complementonfsaida"), "None\n");
        EXPECT_NE(G("G15").find(", chave " + svcKey + ", protocolo "), std::string::npos) << Inconsistencies();
    }
    FreshStart();
    Sql("DROP TABLE CHAVETRANSMITIDANFE;");
    const std::string svcKey = ContingencyAfterAnUnprocessedSend();
    ASSERT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    {
        SCOPED_TRACE("the row's key is authorised, no record");
        Sql("DELETE FROM inconsistencianfe;");
        voidIt(key_);
        EXPECT_EQ(voidings(), 0u);
        EXPECT_NE(G("G07").find("[I07]: Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (chave " + svcKey),
                  std::string::npos)
            << Inconsistencies();
        voidRange();
        EXPECT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao from complementonfsaida"), "'9'|None\n");
        EXPECT_NE(G("G15").find(", chave " + svcKey + ", protocolo "), std::string::npos) << Inconsistencies();
    }
    {
        SCOPED_TRACE("the key asked about is authorised, the books forgot it");
        Sql("DELETE FROM inconsistencianfe; UPDATE complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL, "
            "chavedeacessonfe = NULL;");
        const std::size_t before = voidings();
        voidIt(svcKey);
        EXPECT_EQ(voidings(), before);
        EXPECT_NE(
            Inconsistencies().find("'I07'|'Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (protocolo "),
            std::string::npos)
            << Inconsistencies();
    }
}

// A contingency key whose reply and query were lost at SVC-AN is kept in
// the order's record and asked about when another key of the sale is
// booked: when the state's authority answers again and the first key is
// sent again (a duplicate, then booked), or when a third key is issued in
// SVC-RS. SVC-AN authorised it, so it is named beside the booked key.
TEST_F(KeyBookingTest, ContingencyKeyWhoseReplyWasLostIsAskedAboutAndNamed) {
    struct Case {
        const char* name;
        int thirdForm;  // 1: the first key sent again; 7: a third key in SVC-RS
    };
    for (const Case& c : {Case{"the first key is sent again", 1}, Case{"a third key is issued in SVC-RS", 7}}) {
        SCOPED_TRACE(c.name);
        FreshStart();
        home_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.CriarEnviarNFe(1000,77)");
        const std::string svcKey = IssueAs(6);
        svcAn_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'E'|0|0\n");
        const std::string svcAnQueries = std::to_string(svcAn_->Requisicoes("consulta").size());

        svcAn_->DefinirComportamento("{}");
        Sql("DELETE FROM inconsistencianfe;");
        const std::string booked = IssueAs(c.thirdForm);
        if (c.thirdForm == 1) {
            home_->DefinirComportamento("{}");
            Run("NFE.CriarEnviarNFe(1000,77)");
            EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
        } else {
            Run("NFE.ContingenciaNFe(1000,99)");
            EXPECT_NE(ReadFile(svcRs_->Log()).find("/SVC-RS/NFeAutorizacao4"), std::string::npos);
            EXPECT_EQ(Record(booked), "'SVC-RS'|'A'|1|0\n");
            // The first key, still unanswered at the state's authority, is named too.
            EXPECT_EQ(Row(), "'9'|1|" + Quoted(booked) + "|1\n") << Inconsistencies() << History();
            EXPECT_NE(G("G07").find("Chave " + key_ + " transmitida com resultado desconhecido"), std::string::npos)
                << Inconsistencies();
        }
        EXPECT_EQ(std::to_string(svcAn_->Requisicoes("consulta").size()), std::to_string(std::stoul(svcAnQueries) + 1));
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
        EXPECT_NE(G("G07").find("Chave " + svcKey + ", protocolo " + RecordedProtocol(svcKey) + ", e chave " + booked +
                                ", protocolo " + RowProtocol() +
                                ": as duas chaves autorizadas na SEFAZ para a mesma nota; uma delas deve ser cancelada."),
                  std::string::npos)
            << Inconsistencies();
        EXPECT_EQ(SchemaErrors(Xml(booked), "procNFe_v4.00.xsd"), "");
    }
}

// The state's authority denied the first key: its denial is the last word
// on the invoice number, so the contingency key that takes its place is
// booked with an inconsistency that names the denial (and the denied key
// is not asked about again).
TEST_F(KeyBookingTest, FirstKeyDeniedAtHomeIsNamedWhenTheContingencyKeyTakesItsPlace) {
    home_->DefinirComportamento(R"({"rejections": {")" + key_ +
                                R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'D'|1|0\n");
    const std::string svcKey = IssueAs(6);
    Sql("DELETE FROM inconsistencianfe;");
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(home_->Requisicoes("consulta").size(), 0u);
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    EXPECT_EQ(G("G07"), "'Chave " + key_ +
                            " denegada na SEFAZ (302 Uso Denegado: Irregularidade fiscal do destinatario), decisão "
                            "definitiva sobre o número da nota; substituída pela chave autorizada " + svcKey +
                            ", protocolo " + RowProtocol() + ": verificar a situação do número na SEFAZ.'\n");
    EXPECT_EQ(printer_.prints, 1);
}

// The number of a sale whose contingency key is authorised is never voided
// over it: "cancelarinutilizarnfe" of the first key (not held at the
// state's authority) sends no voiding, and a voiding of a range booked for
// the order is named beside the valid key instead of marking the row "7".
TEST_F(KeyBookingTest, NumberOfAValidKeyIsNeverVoidedOverIt) {
    const std::string svcKey = ContingencyAfterAnUnprocessedSend();
    ASSERT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    const std::string number = std::to_string(std::stoi(key_.substr(25, 9)));

    Sql("DELETE FROM inconsistencianfe;");
    const std::string year = key_.substr(2, 2);
    Run("NFE.CancelarInutilizarNFe(90954334000197,Nota emitida por engano ok," + year + ",55,1," + number + "," +
        number + "," + key_ + ")");
    EXPECT_EQ(home_->Requisicoes("inutilizacao").size(), 0u);
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'N'|0|0\n");
    EXPECT_NE(G("G07").find("Chave " + key_ + " (a nota registra a chave " + svcKey + ") [I07]: Erro ao inutilizar "
                            "NFe. Mensagem: NFe autorizada na SEFAZ (chave " + svcKey),
              std::string::npos)
        << Inconsistencies();

    Sql("DELETE FROM inconsistencianfe;");
    const std::string voided = Run("NFE.InutilizarNFe(90954334000197,Numeracao pulada por erro no sistema," + year +
                                   ",55,1," + number + "," + number + ")");
    EXPECT_NE(voided.find("[INUTILIZACAO]\r\n"), std::string::npos) << voided;
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocoloinutilizacao from complementonfsaida"), "'9'|None\n");
    EXPECT_NE(G("G15").find(", chave " + svcKey + ", protocolo "), std::string::npos) << Inconsistencies();
}

// A database made for an earlier version, without the record: the commands
// book as before (the stored key without protocol is asked about before it
// is replaced) and the log says once that the record is missing.
TEST_F(KeyBookingTest, WithoutTheRecordTheCommandsBookAsBeforeAndSaySoOnce) {
    Sql("DROP TABLE CHAVETRANSMITIDANFE;");
    home_->DefinirComportamento(R"({"blocked": true})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    const std::string svcKey = IssueAs(6);
    home_->DefinirComportamento(R"({"clock_offset": 7200})");
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(home_->Requisicoes("consulta").size(), 1u);
    EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies();
    const std::string log = ReadFile(log_);
    const std::string line = "A tabela CHAVETRANSMITIDANFE não existe no banco de dados: ";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace vrel::test
