// The command road against three independent fake authorities: the
// state's, SVC-AN and SVC-RS (each knows only the keys sent to it), sharing
// one client certificate and CA; the services table points the state's
// services at the first and SVC-AN's and SVC-RS's at the others. The
// processed files go where the e-mail pass looks for them. Helpers read back
// the row, the key record and the inconsistencies, run the operator's
// commands and mail what the books hold.
#pragma once

#include "AuthorityCommandFixture.h"
#include "app/DatabaseBooking.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_model/XmlLint.h"

namespace vrel::test {

inline constexpr const char* kLostQueries = R"("consulta": {"mode": "lost", "times": 100})";

class ThreeAuthoritiesRoad : public AuthorityCommandRoad {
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
    // The start of the G07 text that names a key of unknown outcome.
    static std::string UnknownKeyStart(const std::string& key) {
        return "Chave " + key + " transmitida com resultado desconhecido: consultar a chave " + key +
               " quando a SEFAZ voltar a responder";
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
    // again: both keys are authorised, the books keep the first, now booked
    // with its protocol, printed and queued. The contingency key.
    std::string TwoAuthorisedKeys() {
        home_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.CriarEnviarNFe(1000,77)");
        EXPECT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'E'|0|0\n");
        const std::string svcKey = IssueAs(6);
        home_->DefinirComportamento("{}");
        Run("NFE.ContingenciaNFe(1000,88)");
        EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n");
        EXPECT_EQ(Record(svcKey), "'SVC-AN'|'A'|1|0\n");
        EXPECT_EQ(RowProtocol(), RecordedProtocol(key_));
        EXPECT_EQ(printer_.prints, 1);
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

    // The business system registers a correction letter of the key (its
    // sequence) at the authority it was issued at (the program only mails
    // it) and, once the authority registered it (135, or 136: registered
    // without being linked to an invoice it holds), writes the letter's row
    // `oid` for the letters' pass. What the authority answered: "<cStat>
    // <nProt>", or the failure.
    std::string RegisterLetter(const std::string& key, int sequence, int oid) {
        TEventoNFe& request = nfe_->EventoNFe();
        request.Evento.Clear();
        request.idLote = 1;
        TInfEvento& event = request.Evento.New()->InfEvento;
        event.chNFe = key;
        event.CNPJ = key.substr(6, 14);
        event.dhEvento = Now();
        event.tpEvento = teCCe;
        event.nSeqEvento = sequence;
        event.detEvento.xCorrecao = "Endereco do destinatario corrigido para Rua das Flores, 100";
        bool ok = false;
        const TvogTipoEmissao previous = nfe_->Configuracoes().Geral().FormaEmissao();
        nfe_->Configuracoes().Geral().SetFormaEmissao(CodeToTipoEmissao(ok, key.substr(34, 1)));
        std::string got;
        try {
            nfe_->EnviarEvento(1);
            const TRetEventoNFe& answer = nfe_->WebServices().EnvEvento().EventoRetorno();
            if (answer.retEvento.Count() > 0) {
                const TRetInfEvento& result = answer.retEvento.Items(0)->RetInfEvento;
                got = std::to_string(result.cStat) + " " + Trim(result.nProt);
                if ((result.cStat == 135 || result.cStat == 136) && !Trim(result.nProt).empty())
                    ExecuteStatement(connection_,
                                     "insert into CARTACORRECAO (OID, TWNUMORDNFS, CHAVENFE, NOME, CODIGO, PROTOCOLO, "
                                     "DATAPROTOCOLO, CORRECAO, EMAIL, RSITUACAO) values (" + std::to_string(oid) +
                                         ", " + numord_ + ", '" + key + "', 'CC-" + std::to_string(oid) + "', '" +
                                         std::to_string(sequence) + "', '" + Trim(result.nProt) +
                                         "', strftime('%Y-%m-%d %H:%M:%S.000', 'now'), "
                                         "'Endereco do destinatario corrigido.', 0, 35914)");
            }
        } catch (const std::exception& e) {
            got = e.what();
        }
        nfe_->Configuracoes().Geral().SetFormaEmissao(previous);
        return got;
    }

    std::unique_ptr<AutoridadeFalsa> home_, svcAn_, svcRs_;
};

}  // namespace vrel::test
