// The commands against authorities that dress their replies differently
// (the fake re-creates each form: the XML-DSig prefix declared once on the
// reply element or on the envelope, the reply as escaped text, every NF-e
// element under a prefix, only the protocols under a prefix, the reply with
// no result element around it, the 3.10 result elements, the reply in a
// CDATA section): every form books exactly what the plain form books and
// saves sound files.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "AuthorityCommandFixture.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

class AuthorityReplyFormsTest : public AuthorityCommandRoad {
protected:
    // What is wrong with a saved document: missing, not namespace-well-formed
    // or refused by its schema; "" when sound.
    static std::string Problem(const std::filesystem::path& file, const std::string& xsd) {
        if (!std::filesystem::exists(file)) return "missing: " + file.string();
        const CommandResult r = RunCommand("xmllint --noout " + ShellQuote(file.string()) + " 2>&1");
        if (r.exitCode != 0 || !r.output.empty()) return r.output;
        const std::string schema = (SchemasDir() / "PL_009_V4" / xsd).string();
        const CommandResult v =
            RunCommand("xmllint --noout --schema " + ShellQuote(schema) + " " + ShellQuote(file.string()) + " 2>&1");
        return v.exitCode == 0 ? std::string() : v.output;
    }
    // A fresh fake authority (nothing authorised, cancelled or voided yet)
    // answering in the form given, and the invoice back to "not sent", the
    // history and the stored XMLs gone.
    void Reset(const std::string& form) {
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        ASSERT_TRUE(authority_->Ok()) << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        nfe_->Configuracoes().WebServices().SetTentativas(2);
        authority_->DefinirComportamento(R"({"reply_form": ")" + form + R"("})");
        Sql("DELETE FROM inconsistencianfe; DELETE FROM historiconfe; DELETE FROM NOTA_ELETRONICA_XML; "
            "UPDATE complementonfsaida SET situacaonfe = NULL, numeroprotocolo = NULL, recibonfe = NULL, "
            "lotenfe = NULL, chavedeacessonfe = NULL, numeroprotocolocancelamento = NULL, "
            "numeroprotocoloinutilizacao = NULL; UPDATE dadosnotanfe SET femail = 0;");
        nfe_->NotasFiscais().Clear();
        for (const std::string& file : EventFiles()) std::filesystem::remove(file);
    }
    // The processed events saved anywhere below the test's folder.
    std::vector<std::string> EventFiles() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
            if (e.is_regular_file() && EndsStr("-procEventoNFe.xml", e.path().string())) files.push_back(e.path().string());
        return files;
    }
    // The road of one invoice: status, send, query, cancellation and a
    // voiding; what each command replied and the rows each left.
    std::vector<std::string> Road(int firstNumber) {
        std::vector<std::string> seen;
        const std::string status = Run("NFE.StatusServico", "2000");
        seen.push_back(status.find("CStat=107\r\n") != std::string::npos ? "status 107" : status);
        Run("NFE.CriarEnviarNFe(1000,77)");
        seen.push_back("sent " + Complement());
        const std::string file = (saveDir_ / (key_ + "-nfe.xml")).string();
        seen.push_back("nfeProc " + Problem(file, "procNFe_v4.00.xsd"));
        const std::string query = Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,-1,\"" + file + "\")");
        seen.push_back(query.find("CStat=100\r\n") != std::string::npos ? "query 100" : query);
        seen.push_back("nfeProc after the query " + Problem(file, "procNFe_v4.00.xsd"));
        const std::string cancel = Run("NFE.CancelarNFe(" + key_ + ",Cancelamento por erro de digitacao)");
        seen.push_back(cancel.rfind("[CANCELAMENTO]\r\n", 0) == 0 ? "cancelled" : cancel);
        seen.push_back("cancellation " + Rows("select situacaonfe, numeroprotocolocancelamento is not null from "
                                              "complementonfsaida"));
        const std::vector<std::string> events = EventFiles();
        seen.push_back("event files " + std::to_string(events.size()) + " " +
                       (events.empty() ? std::string() : Problem(events[0], "procEventoCancNFe_v1.00.xsd")));
        seen.push_back("event stored " + Rows("select count(*) from NOTA_ELETRONICA_XML where TIPOXML = 6 and "
                                              "ARQ_XML like '%<procEventoNFe%'"));
        const std::string n = std::to_string(firstNumber);
        const std::string voided = Run("NFE.InutilizarNFe(90954334000197,Numeracao pulada por erro no sistema,25,55,1," +
                                       n + "," + n + ")");
        seen.push_back(voided.find("[INUTILIZACAO]\r\n") != std::string::npos ? "voided" : voided);
        seen.push_back("voiding " + Rows("select situacaonfe, numeroprotocoloinutilizacao is not null from "
                                         "complementonfsaida"));
        seen.push_back("inconsistencies " + Inconsistencies());
        seen.push_back("history " + Rows("select count(*) from historiconfe"));
        return seen;
    }
};

// One test per form (each one CTest entry), each against the plain form's
// road made afresh, so that no test carries the time of every form.
const char* const kReadableForms[] = {"dsig_prefix", "dsig_prefix_envelope", "escaped", "nfe_prefix",
                                      "nfe_prefix_signed", "prot_prefix", "no_result", "result_310", "cdata"};

class AuthorityReplyForm : public AuthorityReplyFormsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AuthorityReplyForm, ReadableFormsBookWhatThePlainFormBooks) {
    ASSERT_EQ(key_.size(), 44u);
    VREL_REQUIRE_PROGRAM("xmllint");
    storeAlways_ = true;
    const std::vector<std::string> plain = Road(70000);
    ASSERT_EQ(plain[1], "sent '6'|1|1|'1000'|'" + key_ + "'\n");
    ASSERT_EQ(plain[7], "event files 1 ");
    ASSERT_EQ(plain[8], "event stored 1\n");
    ASSERT_EQ(plain.back().substr(0, 8), "history ");
    // The same road in the form under test.
    Reset(GetParam());
    if (HasFatalFailure()) return;
    EXPECT_EQ(Road(70100), plain);
}

INSTANTIATE_TEST_SUITE_P(Forms, AuthorityReplyForm, ::testing::ValuesIn(kReadableForms),
                         [](const auto& info) { return std::string(info.param); });

// A reply the reader refuses (its answer declared outside the NF-e's
// namespace) leaves no answer file that holds nothing but the XML
// declaration: nothing is written under the answer's name.
TEST_F(AuthorityReplyFormsTest, ARefusedAnswerLeavesNoEmptyAnswerFile) {
    ASSERT_EQ(key_.size(), 44u);
    nfe_->Configuracoes().Geral().SetSalvar(true);
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Complement().substr(0, 3), "'6'") << Inconsistencies();
    authority_->DefinirComportamento(R"({"hostile": {"consulta": {"mode": "foreign", "times": 10}}})");
    nfe_->NotasFiscais().Clear();
    Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"\")");
    ASSERT_GE(Requests("consulta"), 1u);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
        if (!e.is_regular_file() || !EndsStr(key_ + "-sit.xml", e.path().string())) continue;
        std::string text = ReadFile(e.path());
        if (text.rfind("<?xml", 0) == 0) text.erase(0, text.find("?>") + 2);
        EXPECT_NE(Trim(text), "") << e.path() << " holds only the XML declaration";
    }
    // The request itself was written: the files are kept for this query.
    bool request = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
        request = request || EndsStr(key_ + "-ped-sit.xml", e.path().string());
    EXPECT_TRUE(request);
}

}  // namespace
}  // namespace vrel::test
