// Every answer booked on the key it is about, and every key that went out
// remembered: the commands run end to end on the SQLite business database
// against three independent fake authorities (the state's, SVC-AN and
// SVC-RS: each knows only the keys sent to it), and each inconsistency is
// followed as an operator would (cancel either key, query the key it names,
// send again once the state's authority answers, issue a third key). Each
// scenario reads back the row, the key record, the history, the
// inconsistencies, the files written, what is printed and what is mailed.
#include <gtest/gtest.h>

#include "AuthorityCommandFixture.h"
#include "nfe_model/XmlLint.h"

namespace vrel::test {
namespace {

constexpr const char* kLostQueries = R"("consulta": {"mode": "lost", "times": 100})";

class KeyBookingTest : public AuthorityCommandRoad {
protected:
    void SetUp() override {
        AuthorityCommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        // The processed files go where the e-mail pass looks for them.
        saveDir_ = xmlDir_ / ("20" + key_.substr(2, 4));
        nfe_->Configuracoes().Arquivos().SetPathSalvar(saveDir_.string());
        authority_.reset();  // the three below stand in for it
        FreshStart();
    }
    // Three fresh authorities sharing the key material (one client
    // certificate and CA), the services table pointing the state's services
    // at the first and SVC-AN's and SVC-RS's at the others; the invoice back
    // in normal emission, never sent, nothing booked.
    void FreshStart() {
        home_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        ASSERT_TRUE(home_->Ok()) << home_->Stderr();
        svcAn_ = std::make_unique<AutoridadeFalsa>("90954334000197", home_.get(), 5000000);
        svcRs_ = std::make_unique<AutoridadeFalsa>("90954334000197", home_.get(), 9000000);
        ASSERT_TRUE(svcAn_->Ok() && svcRs_->Ok()) << svcAn_->Stderr() << svcRs_->Stderr();
        home_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        nfe_->Configuracoes().WebServices().SetTentativas(2);
        const std::string table = home_->Path("servicos-tres.ini");
        WriteFile(table, home_->TabelaServicos({"SP"}) + svcAn_->TabelaServicos({"SVC-AN"}, "", false) +
                             svcRs_->TabelaServicos({"SVC-RS"}, "", false));
        nfe_->Configuracoes().Arquivos().SetIniServicos(table);
        nfe_->Configuracoes().WebServices().LerParams();
        nfe_->CarregarTabelaServicos(false);
        ResetRow();
        Sql("DELETE FROM NOTA_ELETRONICA_XML; UPDATE complementonfsaida SET numeroprotocolocancelamento = NULL, "
            "dhcancelamento = NULL, numeroprotocoloinutilizacao = NULL;");
        IssueAs(1);
        std::filesystem::remove_all(saveDir_);
        std::filesystem::remove_all(pdfDir_);
        std::filesystem::create_directories(pdfDir_);
        printer_.prints = 0;
        printer_.canceladas.clear();
    }
    // The business system issues the invoice under an emission form (1, or
    // 6 and 7 for SVC-AN and SVC-RS): the key it gets.
    std::string IssueAs(int form) {
        if (form == 1)
            Sql("UPDATE dadosnotanfe SET tpemis = 1, xjust = NULL, dhcont = NULL WHERE numord = " + numord_ + ";");
        else
            Sql("UPDATE dadosnotanfe SET tpemis = " + std::to_string(form) +
                ", xjust = 'Falha de comunicacao com a autorizadora do estado', dhcont = strftime('%Y-%m-%d "
                "%H:%M:%S.000', 'now', '-3 hours') WHERE numord = " + numord_ + ";");
        return form == 1 ? key_ : KeyWith(34, static_cast<char>('0' + form));
    }
    static std::string Lost(const char* service) {
        return std::string(R"({"hostile": {")") + service + R"(": {"mode": "lost", "times": 100}}})";
    }
    static std::string LostSendAndQueries() {
        return std::string(R"({"hostile": {"autorizacao": {"mode": "lost"}, )") + kLostQueries + "}}";
    }
    // The key's record: authority, state, protocol stored, cancellation protocol stored.
    std::string Record(const std::string& key) const {
        return Rows("select autorizadora, situacao, protocolo is not null, protocolocancelamento is not null from "
                    "CHAVETRANSMITIDANFE where chave = " + Quoted(key));
    }
    std::string RecordedProtocol(const std::string& key) const {
        const std::string p = Rows("select protocolo from CHAVETRANSMITIDANFE where chave = " + Quoted(key));
        return p.size() > 3 ? p.substr(1, p.size() - 3) : p;
    }
    std::string RowProtocol() const {
        const std::string p = Rows("select numeroprotocolo from complementonfsaida where numord = " + numord_);
        return p.substr(0, p.size() - 1);
    }
    std::string RowCancellation() const {
        return Rows("select numeroprotocolocancelamento from complementonfsaida where numord = " + numord_);
    }
    std::string G(const char* code) const {
        return Rows("select descricao from inconsistencianfe where codmensagem = '" + std::string(code) + "'");
    }
    std::string Xml(const std::string& key) const { return ReadFile(saveDir_ / (key + "-nfe.xml")); }
    std::string SchemaErrors(const std::string& xml, const char* xsd) const {
        return XmlLintErrors(xml, SchemasDir() / "PL_009_V4" / xsd);
    }
    static std::string Between(const std::string& text, const std::string& open, const std::string& close) {
        const std::size_t begin = text.find(open);
        if (begin == std::string::npos) return {};
        const std::size_t end = text.find(close, begin + open.size());
        return end == std::string::npos ? std::string() : text.substr(begin + open.size(), end - begin - open.size());
    }
    // History rows cut at 254 characters in the middle of a number (the
    // digit the row ends with goes on in the text that was written).
    std::string CutNumbers() const {
        return Rows("select historico from historiconfe where length(historico) = 254 and substr(historico, 254, 1) "
                    "between '0' and '9'");
    }
    std::string Cancel(const std::string& key) {
        return Run("NFE.CancelarNFe(" + key + ",Cancelamento da nota emitida em duplicidade)");
    }
    std::string Query(const std::string& key, const char* mode) {
        return Run("NFE.ConsultarNFe(" + key + ",99," + mode + ",-1,\"" + (saveDir_ / (key + "-nfe.xml")).string() +
                   "\")");
    }
    // The first key's send reply and query were lost at the state's
    // authority (which authorised it); the invoice was issued again in
    // SVC-AN, which authorised it too, while the state's authority answers
    // again: both keys are authorised and the books keep the first. The
    // contingency key.
    std::string TwoAuthorisedKeys() {
        home_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'E'|0|0\n");
        const std::string svcKey = IssueAs(6);
        home_->DefinirComportamento("{}");
        Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
        EXPECT_EQ(printer_.prints, 0);
        return svcKey;
    }
    // Mails what the books hold: one message to the customer; the names of
    // its attachments.
    std::vector<std::string> Mailed() {
        StartServer();
        pdfFolder_ = pdfDir_.string();
        SetPartyEmails(numord_, {"compras@cliente.example"});
        RunInvoicePass();
        std::vector<std::string> names;
        const auto received = Received();
        EXPECT_EQ(received.size(), 1u) << EmailLog();
        if (received.size() != 1) return names;
        for (const auto& [field, value] : received[0])
            if (field.rfind("part.", 0) == 0 && field.find(".filename") != std::string::npos && !value.empty())
                names.push_back(value);
        return names;
    }

    std::unique_ptr<AutoridadeFalsa> home_, svcAn_, svcRs_;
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
        EXPECT_NE(History().find("'Chave " + kept + ", protocolo " + keptProtocol + ", chave " + cancelled +
                                 " cancelada, protocolo de cancelamento " + cancellation),
                  std::string::npos)
            << History();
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
        EXPECT_EQ(printer_.prints, 1);

        const std::vector<std::string> mailed = Mailed();
        EXPECT_EQ(mailed, (std::vector<std::string>{kept + "-nfe.xml", kept + "-nfe.pdf"}));
        for (const bool mark : printer_.canceladas) EXPECT_FALSE(mark);
        server_.reset();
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
// authorised and books both as a conflict, never replacing it silently.
TEST_F(KeyBookingTest, ARefusedReSendDoesNotMakeAnAttemptThatWentOutForgotten) {
    home_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.CriarEnviarNFe(1000,77)");
    home_->DefinirComportamento(R"({"blocked": true})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'E'|0|0\n");
    EXPECT_NE(History().find("'Chave " + key_ + " recusada pela SEFAZ: 656 "), std::string::npos) << History();

    const std::string svcKey = IssueAs(6);
    home_->DefinirComportamento(R"({"clock_offset": 7200})");
    Sql("DELETE FROM inconsistencianfe;");
    const std::size_t queries = home_->Requisicoes("consulta").size();
    Run("NFE.ContingenciaNFe(1000,88)");
    EXPECT_EQ(home_->Requisicoes("consulta").size(), queries + 1);
    EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
    EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
    EXPECT_NE(G("G07").find("; chave " + key_ + ", protocolo " + RecordedProtocol(key_) +
                            ": dados de autorização não gravados (as duas chaves autorizadas na SEFAZ"),
              std::string::npos)
        << Inconsistencies();
    EXPECT_EQ(printer_.prints, 0);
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
    home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "empty200"}}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    const std::string svcKey = IssueAs(6);
    home_->DefinirComportamento("{}");
    Run("NFE.ContingenciaNFe(1000,88)");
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
