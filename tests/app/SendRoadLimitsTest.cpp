// The send and poll road against what real authorities do at its edges,
// each through the command processor on the SQLite business database: a
// contingency send asked to be synchronous, a single invoice refused as an
// asynchronous batch (452), a batch in process for longer than the receipt
// may be queried, a protocol that is not well-formed XML, and the services an
// invoice issued in SVC contingency is sent to and searched at.
#include <gtest/gtest.h>

#include <algorithm>

#include "AuthorityCommandFixture.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "platform/FileSystem.h"

namespace vrel::test {
namespace {

class SendRoadLimitsTest : public AuthorityCommandRoad {
protected:
    void SetUp() override {
        AuthorityCommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        ASSERT_EQ(key_.size(), 44u);
    }
    std::string Booking() const {
        return Rows("select c.situacaonfe, c.numeroprotocolo is not null, c.recibonfe is not null, d.femail from "
                    "complementonfsaida c, dadosnotanfe d where c.numord = d.numord");
    }
    // The request paths the fake received for one service, in order.
    std::vector<std::string> Paths(const std::string& service) const {
        std::vector<std::string> paths;
        for (const std::string& line : Split(ReadFile(authority_->Log()), '\n')) {
            if (line.find("\"service\": \"" + service + "\"") == std::string::npos) continue;
            const std::size_t p = line.find("\"path\": \"");
            if (p == std::string::npos) continue;
            paths.push_back(line.substr(p + 9, line.find('"', p + 9) - p - 9));
        }
        return paths;
    }
    static std::vector<std::string> Split(const std::string& text, char sep) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t p = text.find(sep); p != std::string::npos; p = text.find(sep, from = p + 1))
            parts.push_back(text.substr(from, p - from));
        if (from < text.size()) parts.push_back(text.substr(from));
        return parts;
    }
};

// "contingencianfe" sends as the synchronous input says; a single invoice
// refused as an asynchronous batch is booked with the authority's status and
// reason, and a batch without a receipt is never polled.
TEST_F(SendRoadLimitsTest, ContingencySendFollowsTheSynchronousInputAndBooksA452AsItIs) {
    struct Case {
        const char* name;
        bool synchronous;
        const char* booking;  // situation|protocol written|receipt written|e-mail status
        std::string failure;  // start of the inconsistency rows, "" for none
        const char* indSinc;
    } cases[] = {
        {"synchronous input set", true, "'9'|1|0|1", "", "<indSinc>1</indSinc>"},
        {"asynchronous single invoice refused", false, "'G'|0|0|0",
         "'452'|'Erro ao recuperar recibo. Mensagem: Rejeicao: Solicitada resposta assincrona para Lote com somente 1 "
         "(uma) NF-e'\n",
         "<indSinc>0</indSinc>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sql("DELETE FROM inconsistencianfe; DELETE FROM CHAVETRANSMITIDANFE; UPDATE complementonfsaida SET "
            "situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL; UPDATE dadosnotanfe SET femail = 0;");
        authority_->DefinirComportamento(R"({"no_duplicity": true, "reject_single_async": true})");
        synchronous_ = c.synchronous;
        const std::size_t sends = Requests("autorizacao");
        const std::size_t polls = Requests("retautorizacao");
        Run("NFE.ContingenciaNFe(1000,88)");
        ASSERT_EQ(Requests("autorizacao"), sends + 1);
        EXPECT_NE(ReadFile(authority_->Requisicoes("autorizacao").back()).find(c.indSinc), std::string::npos);
        EXPECT_EQ(Requests("retautorizacao"), polls) << "nothing to poll";
        EXPECT_EQ(Booking(), std::string(c.booking) + "\n") << Inconsistencies();
        EXPECT_EQ(Inconsistencies(), c.failure);
        const auto lines = Unstamped(memos_.mContingencia);
        ASSERT_FALSE(lines.empty());
        if (c.synchronous) {
            EXPECT_EQ(lines.back(), " ] Fim");
        }
    }
}

// A batch in process for long, with the program's usual fifteen attempts:
// the receipt is never queried past half the authority's hourly limit, and
// the invoice is booked as still in process with its receipt kept.
TEST_F(SendRoadLimitsTest, ABatchLongInProcessIsQueriedWithinTheLimitAndBookedInProcess) {
    nfe_->Configuracoes().WebServices().SetTentativas(15);
    authority_->DefinirComportamento(R"({"ret105": 100000})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    EXPECT_EQ(Requests("retautorizacao"), 20u);
    EXPECT_EQ(Booking(), "'A'|0|1|0\n") << Inconsistencies();
    EXPECT_EQ(Inconsistencies().rfind("'N13'|'Lote ainda em processamento na SEFAZ. Recibo: ", 0), 0u)
        << Inconsistencies();
}

// A protocol holding a raw "&": nothing is booked as authorised, nothing is
// printed or mailed, the saved invoice still parses, and the answer is
// reported as malformed.
TEST_F(SendRoadLimitsTest, ProtocolThatIsNotWellFormedNeverReplacesTheSavedInvoice) {
    authority_->DefinirComportamento(R"({"prot_motivo": "Autorizado o uso da NF-e & cia"})");
    synchronous_ = true;
    const int prints = printer_.prints;
    Run("NFE.CriarEnviarNFe(1000,77)");
    const std::string xml = (saveDir_ / (key_ + "-nfe.xml")).string();
    ASSERT_TRUE(FileExists(xml));
    EXPECT_NO_THROW(CheckNFeDocument(ReadFile(xml)));
    EXPECT_EQ(Rows("select situacaonfe <> '6', numeroprotocolo is null from complementonfsaida"), "1|1\n");
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "0\n");
    EXPECT_EQ(printer_.prints, prints);
    EXPECT_NE(Inconsistencies().find("Resposta do webservice malformada"), std::string::npos) << Inconsistencies();
}

// An invoice issued in SVC contingency (tpEmis 6) is sent to SVC-AN, and
// "buscarprotocolonfe" searches its receipt there too, although the
// component is back in normal emission when the search runs.
TEST_F(SendRoadLimitsTest, InvoiceIssuedInSvcIsSearchedAtTheServiceItWasSentTo) {
    const std::string table = (dir_ / "servicos-svc.ini").string();
    WriteFile(table, authority_->TabelaServicos({"SP", "SVC-AN"}));
    nfe_->Configuracoes().Arquivos().SetIniServicos(table);
    nfe_->Configuracoes().WebServices().LerParams();
    nfe_->CarregarTabelaServicos(false);
    Sql("UPDATE dadosnotanfe SET tpemis = 6, xjust = 'Falha de comunicacao com a SEFAZ do estado', "
        "dhcont = strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-3 hours');");
    authority_->DefinirComportamento(R"({"hostile": {"retautorizacao": {"mode": "lost", "times": 100000}}})");
    Run("NFE.ContingenciaNFe(1000,88)");
    ASSERT_EQ(Paths("autorizacao"), std::vector<std::string>{"/SVC-AN/NFeAutorizacao4"}) << Inconsistencies();
    std::string receipt = Rows("select recibonfe from complementonfsaida");
    ASSERT_EQ(receipt.size(), 16u) << Inconsistencies();
    receipt.pop_back();
    Sql("DELETE FROM inconsistencianfe;");
    authority_->DefinirComportamento("{}");
    const std::string xml = (saveDir_ / (Rows("select chavedeacessonfe from complementonfsaida").substr(1, 44) +
                                         "-nfe.xml"))
                                .string();
    ASSERT_TRUE(FileExists(xml));
    const std::size_t before = Paths("retautorizacao").size();
    Run("NFE.BuscarProtocoloNFe(\"" + xml + "\"," + receipt + ",\"\")");
    const std::vector<std::string> polls = Paths("retautorizacao");
    ASSERT_GT(polls.size(), before);
    EXPECT_TRUE(std::all_of(polls.begin(), polls.end(),
                            [](const std::string& p) { return p == "/SVC-AN/NFeRetAutorizacao4"; }));
    // The query of the key after the lost poll booked the SVC authorisation
    // ("9"); the search's answer repeats it and changes nothing.
    EXPECT_EQ(Rows("select situacaonfe, numeroprotocolo is not null from complementonfsaida"), "'9'|1\n")
        << Inconsistencies();
}

}  // namespace
}  // namespace vrel::test
