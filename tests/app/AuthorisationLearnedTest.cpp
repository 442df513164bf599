// An authorisation is booked whole however the program learns it: the send
// reply and its recovery query were lost (the state's authority authorised
// the key; the row awaits it, 'A', and the key record says "sent"), and the
// key is learned authorised afterwards by another road. Each road leaves
// the same books as the send's own reply: the saved invoice carries the
// protocol (nfeProc), the row holds it, the archive row names the saved
// invoice, and the e-mail pass mails the invoice once with its
// authorisation. One gtest case per road, so they run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ThreeAuthoritiesFixture.h"

namespace vrel::test {
namespace {

class AuthorisationLearnedTest;

struct TLearnedRoad {
    const char* name;
    // How the authorisation is learned (the fixture's state in hand).
    std::function<void(AuthorisationLearnedTest&)> learn;
    std::string letter;  // the row's letter afterwards
    const char* told;    // an inconsistency text the road leaves, or null
};

// A road is named by its name in test output.
void PrintTo(const TLearnedRoad& road, std::ostream* os) { *os << road.name; }

class AuthorisationLearnedTest : public ThreeAuthoritiesRoad, public testing::WithParamInterface<TLearnedRoad> {
public:
    using ThreeAuthoritiesRoad::Cancel;
    using ThreeAuthoritiesRoad::IssueAs;
    using ThreeAuthoritiesRoad::KeyWith;
    using ThreeAuthoritiesRoad::Run;
    // The invoice's number voided with the key checked first.
    std::string VoidKey(const std::string& key) {
        const std::string number = std::to_string(std::stoi(key_.substr(25, 9)));
        return Run("NFE.CancelarInutilizarNFe(90954334000197,Nota emitida por engano ok," + key_.substr(2, 2) +
                   ",55,1," + number + "," + number + "," + key + ")");
    }
    // A new program process: nothing of the invoice in memory.
    std::string QueryInANewProcess(const std::string& key) {
        nfe_->NotasFiscais().Clear();
        return Run("NFE.ConsultarNFe(" + key + ",99,criacao,0,\"\")");
    }
    // The saved invoice's archive rows (kind 1): the file each names.
    std::vector<std::string> Archived(const std::string& key) const {
        std::vector<std::string> files;
        const std::string rows =
            Rows("select nome_arquivo from nota_eletronica_xml where tipoxml = 1 and chave_sef = " + Quoted(key));
        for (std::size_t at = 0; at < rows.size();) {
            const std::size_t end = rows.find('\n', at);
            files.push_back(rows.substr(at + 1, end - at - 2));
            at = end + 1;
        }
        return files;
    }
    std::string Key() const { return key_; }
    AutoridadeFalsa& Home() { return *home_; }
    // A new program process sends the invoice again.
    void SendAgainInANewProcess() {
        nfe_->NotasFiscais().Clear();
        Run("NFE.CriarEnviarNFe(1000,78)");
    }
};

TEST_P(AuthorisationLearnedTest, IsBookedAsTheSendsOwnReplyBooksIt) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    const TLearnedRoad& road = GetParam();
    storeAlways_ = true;
    home_->DefinirComportamento(LostSendAndQueries());
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
    ASSERT_EQ(Record(key_), "'SP'|'E'|0|0\n");
    ASSERT_EQ(Xml(key_).find("<protNFe"), std::string::npos);
    home_->DefinirComportamento("{}");
    Sql("DELETE FROM inconsistencianfe; DELETE FROM nota_eletronica_xml;");

    road.learn(*this);

    const std::string protocol = RecordedProtocol(key_);
    ASSERT_EQ(protocol.size(), 15u) << Record(key_) << History();
    EXPECT_EQ(Rows("select situacaonfe from complementonfsaida"), road.letter + "\n") << Inconsistencies() << History();
    EXPECT_EQ(RowProtocol(), protocol) << History();
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n") << History();
    if (road.told != nullptr) {
        EXPECT_NE(Inconsistencies().find(road.told), std::string::npos) << Inconsistencies();
    }
    // The saved invoice carries the authority's protocol.
    const std::string xml = Xml(key_);
    EXPECT_EQ(SchemaErrors(xml, "procNFe_v4.00.xsd"), "") << xml.substr(0, 300);
    EXPECT_EQ(Between(xml, "<nProt>", "</nProt>"), protocol);
    // One archive row, naming the saved invoice with its protocol.
    const std::vector<std::string> archived = Archived(key_);
    ASSERT_EQ(archived.size(), 1u) << History();
    EXPECT_EQ(std::filesystem::path(archived[0]), saveDir_ / (key_ + "-nfe.xml"));
    // The e-mail pass mails the authorised invoice once, not marked cancelled.
    printer_.canceladas.clear();
    std::vector<std::string> mailed = Mailed();
    std::sort(mailed.begin(), mailed.end());
    EXPECT_EQ(mailed, (std::vector<std::string>{key_ + "-nfe.pdf", key_ + "-nfe.xml"})) << EmailLog();
    for (const bool mark : printer_.canceladas) EXPECT_FALSE(mark);
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "2\n");
    storeAlways_ = false;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AuthorisationLearnedTest,
    testing::Values(
        TLearnedRoad{"QueryInANewProcess", [](AuthorisationLearnedTest& t) { t.QueryInANewProcess(t.Key()); }, "'6'",
                     nullptr},
        TLearnedRoad{"QueryBeforeVoiding", [](AuthorisationLearnedTest& t) { t.VoidKey(t.Key()); }, "'Q'",
                     "Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (protocolo "},
        // The number voided naming another key (never sent): the booking
        // asks the row's own key before voiding and finds it authorised.
        TLearnedRoad{"RowKeyAskedBeforeVoidingAnotherKey",
                     [](AuthorisationLearnedTest& t) { t.VoidKey(t.KeyWith(34, '6')); }, "'6'",
                     "Erro ao inutilizar NFe. Mensagem: NFe autorizada na SEFAZ (chave "},
        // The cancellation asks the key first; its event is then refused.
        TLearnedRoad{"QueryBeforeARefusedCancellation",
                     [](AuthorisationLearnedTest& t) {
                         t.Home().DefinirComportamento(R"({"events": {"110111": 596}})");
                         t.Cancel(t.Key());
                     },
                     "'N'", "596"},
        // A contingency copy is sent: its booking asks the first key.
        TLearnedRoad{"ContingencyBookingAsksTheFirstKey",
                     [](AuthorisationLearnedTest& t) {
                         t.IssueAs(6);
                         t.Run("NFE.ContingenciaNFe(1000,88)");
                     },
                     "'6'", "as duas chaves autorizadas na SEFAZ"},
        // The same key sent again: answered as a duplicate, settled by its query.
        TLearnedRoad{"ReSentAndAnsweredAsADuplicate",
                     [](AuthorisationLearnedTest& t) { t.SendAgainInANewProcess(); },
                     "'6'", nullptr}),
    [](const testing::TestParamInfo<TLearnedRoad>& info) { return std::string(info.param.name); });

// The authority's protocol does not match the saved invoice (its digVal is
// not the invoice's digest: the content it authorised is not this one).
// Nothing is mailed or archived as the authorised invoice, and the key is
// asked once. Both roads book the authority's decision on the row and say
// in G07 that the protocol could not be attached (asking again would not
// change that): the contingency booking's question about the first key,
// and the operator's query in a new process, which loads the saved invoice
// as the process that built it would.
class AProtocolNotMatchingTheSavedInvoice : public ThreeAuthoritiesRoad {};

TEST_F(AProtocolNotMatchingTheSavedInvoice, IsNeitherArchivedNorMailed) {
    VREL_REQUIRE_AIOSMTPD();
    struct Case {
        const char* name;
        std::function<void()> learn;
        std::string row;   // letter and protocol stored
        std::string told;  // the inconsistency's text
    };
    const Case cases[] = {
        {"the contingency booking asks the first key",
         [&] {
             IssueAs(6);
             Run("NFE.ContingenciaNFe(1000,88)");
         },
         "'6'|1", "autorização registrada na nota sem o XML autorizado; protocolo não anexado ao arquivo"},
        {"the operator's query in a new process",
         [&] {
             nfe_->NotasFiscais().Clear();
             Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"\")");
         },
         "'6'|1", "DigestValue do documento " + key_ + " não confere."},
    };
    storeAlways_ = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshStart();
        home_->DefinirComportamento(R"({"digval": "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "hostile": {"autorizacao": )"
                                    R"({"mode": "lost"}, )" + std::string(kLostQueries) + "}}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        home_->DefinirComportamento("{}");
        Sql("DELETE FROM inconsistencianfe; DELETE FROM nota_eletronica_xml;");
        const std::size_t before = home_->Requisicoes("consulta").size();
        c.learn();
        EXPECT_EQ(home_->Requisicoes("consulta").size() - before, 1u);
        EXPECT_EQ(Row(), c.row + "|" + Quoted(key_) + "|0\n") << Inconsistencies() << History();
        EXPECT_NE(Inconsistencies().find(c.told), std::string::npos) << Inconsistencies();
        EXPECT_EQ(Xml(key_).find("<protNFe"), std::string::npos);
        EXPECT_EQ(Rows("select count(*) from nota_eletronica_xml where tipoxml = 1"), "0\n");
        // Nothing is mailed as the authorised invoice.
        StartServer();
        pdfFolder_ = pdfDir_.string();
        SetPartyEmails(numord_, {"compras@cliente.example"});
        RunInvoicePass();
        EXPECT_EQ(Received().size(), 0u) << EmailLog();
        server_.reset();
    }
    storeAlways_ = false;
}

}  // namespace
}  // namespace vrel::test
