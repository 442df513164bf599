// Whatever the state's authority decided on a key, every command that asks
// the key before acting books that decision the same way: the operator's
// query, the cancellation (which asks before its event), the voiding of
// the invoice's number (which asks before voiding) and a re-send, in the
// process that built the invoice or in a new one, with the saved invoice as
// written or deleted. One row per road (they run side by side); each reads
// back the row, the key's record, the saved invoice, the cancellation's
// event file, the archive rows and what the e-mail pass mails.
#include <gtest/gtest.h>

#include <algorithm>

#include "ThreeAuthoritiesFixture.h"

namespace vrel::test {
namespace {

enum class TDecision { Cancelled, Denied };
enum class TCommand { Query, Cancellation, Voiding, ReSend };

struct TRoad {
    TDecision decision;
    TCommand command;
    bool newProcess;
    bool fileDeleted;
};

std::string RoadName(const TRoad& r) {
    static const char* const decisions[] = {"Cancelled", "Denied"};
    static const char* const commands[] = {"Query", "Cancellation", "Voiding", "ReSend"};
    return std::string(decisions[static_cast<int>(r.decision)]) + "_" + commands[static_cast<int>(r.command)] + "_" +
           (r.newProcess ? "NewProcess" : "SameProcess") + "_" + (r.fileDeleted ? "FileDeleted" : "FileAsWritten");
}

void PrintTo(const TRoad& road, std::ostream* os) { *os << RoadName(road); }

class KeyDecisionRoadsTest : public ThreeAuthoritiesRoad, public testing::WithParamInterface<TRoad> {
protected:
    std::string Denial() const {
        return R"("remember_denials": true, "rejections": {")" + key_ +
               R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]})";
    }
    // The state's authority holds the key cancelled by another installation
    // after this one booked it authorised and mailed it.
    void CancelledElsewhere() {
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|1\n") << Inconsistencies();
        Sql("UPDATE dadosnotanfe SET femail = 2;");  // the valid invoice was mailed
        home_->DefinirComportamento(R"({"cancel_elsewhere": [")" + key_ + R"("]})");
    }
    // The state's authority denied the key and the send's reply and its
    // recovery query were lost: the row awaits the answer.
    void DeniedWithTheReplyLost() {
        home_->DefinirComportamento("{" + Denial() + R"(, "hostile": {"autorizacao": {"mode": "lost"}, )" +
                                    kLostQueries + "}}");
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        ASSERT_EQ(Record(key_), "'SP'|'E'|0|0\n");
        home_->DefinirComportamento("{" + Denial() + "}");
    }
    std::string Ask(TCommand command) {
        const std::string number = std::to_string(std::stoi(key_.substr(25, 9)));
        switch (command) {
            case TCommand::Query: return Run("NFE.ConsultarNFe(" + key_ + ",99,criacao,0,\"\")");
            case TCommand::Cancellation: return Cancel(key_);
            case TCommand::Voiding:
                return Run("NFE.CancelarInutilizarNFe(90954334000197,Nota emitida por engano ok," +
                           key_.substr(2, 2) + ",55,1," + number + "," + number + "," + key_ + ")");
            case TCommand::ReSend: return Run("NFE.CriarEnviarNFe(1000,78)");
        }
        return {};
    }
    // The e-mail pass runs and mails nothing.
    void MailNothing() {
        StartServer();
        pdfFolder_ = pdfDir_.string();
        SetPartyEmails(numord_, {"compras@cliente.example"});
        RunInvoicePass();
        EXPECT_EQ(Received().size(), 0u) << EmailLog();
    }
    std::string State() const { return ReadFile(home_->Log() + ".state"); }
    std::string ArchiveRows(int kind) const {
        return Rows("select nome_arquivo from nota_eletronica_xml where tipoxml = " + std::to_string(kind) +
                    " and chave_sef = " + Quoted(key_));
    }
};

TEST_P(KeyDecisionRoadsTest, TheDecisionIsBookedWholeAndToldTruly) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    const TRoad& road = GetParam();
    storeAlways_ = true;
    std::filesystem::remove_all(eventDir_);
    std::filesystem::create_directories(eventDir_);
    if (road.decision == TDecision::Cancelled)
        CancelledElsewhere();
    else
        DeniedWithTheReplyLost();
    if (HasFatalFailure()) return;
    Sql("DELETE FROM inconsistencianfe;");
    if (road.fileDeleted) std::filesystem::remove(saveDir_ / (key_ + "-nfe.xml"));
    if (road.newProcess) nfe_->NotasFiscais().Clear();
    const std::size_t events = home_->Requisicoes("evento").size();
    const std::size_t voidings = home_->Requisicoes("inutilizacao").size();

    Ask(road.command);

    // Nothing goes out about a key the authority decided: no event, no voiding.
    EXPECT_EQ(home_->Requisicoes("evento").size(), events);
    EXPECT_EQ(home_->Requisicoes("inutilizacao").size(), voidings);
    const std::string held = State();
    if (road.decision == TDecision::Cancelled) {
        const std::size_t at = held.find("C " + key_ + " ");
        ASSERT_NE(at, std::string::npos) << held;
        const std::string cancellation = held.substr(at + 47, 15);
        EXPECT_EQ(Row(), "'8'|1|" + Quoted(key_) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(RowCancellation(), cancellation + "\n");
        EXPECT_EQ(Record(key_), "'SP'|'C'|1|1\n");
        // The event file the archive row names holds the registered event.
        const std::string archived = ArchiveRows(6);
        ASSERT_EQ(std::count(archived.begin(), archived.end(), '\n'), 1) << archived << History();
        const std::string event = ReadFile(archived.substr(1, archived.size() - 3));
        EXPECT_EQ(SchemaErrors(event, "procEventoCancNFe_v1.00.xsd"), "") << event;
        EXPECT_NE(event.find("<nProt>" + cancellation + "</nProt>"), std::string::npos);
        // A voiding refused says why truly: the key is cancelled.
        if (road.command == TCommand::Voiding) {
            EXPECT_NE(G("I07").find("NF-e cancelada na SEFAZ (protocolo " + cancellation + ")"), std::string::npos)
                << Inconsistencies();
            EXPECT_EQ(History().find("NFe autorizada na SEFAZ"), std::string::npos) << History();
        }
        // The customer gets the cancellation with its event, never a valid
        // invoice; without the saved invoice nothing goes, and the pass says why.
        printer_.canceladas.clear();
        if (road.fileDeleted) {
            MailNothing();
            EXPECT_NE(Inconsistencies().find("Arquivo para envio não encontrado"), std::string::npos)
                << Inconsistencies();
        } else {
            std::vector<std::string> mailed = Mailed();
            EXPECT_NE(std::find(mailed.begin(), mailed.end(), "110111" + key_ + "01-procEventoNFe.xml"), mailed.end())
                << EmailLog();
            EXPECT_FALSE(printer_.canceladas.empty());
        }
        for (const bool mark : printer_.canceladas) EXPECT_TRUE(mark);
    } else {
        ASSERT_NE(held.find("D " + key_ + " 302"), std::string::npos) << held;
        EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies() << History();
        EXPECT_EQ(Rows("select situacao, cstat, protocolo is not null from CHAVETRANSMITIDANFE where chave = " +
                       Quoted(key_)),
                  "'D'|302|1\n");
        EXPECT_EQ(History().find("NFe autorizada na SEFAZ"), std::string::npos) << History();
        // (A re-send's poll books the denial with its own texts.)
        if (road.command != TCommand::ReSend)
            EXPECT_NE(History().find("Nota denegada"), std::string::npos) << History();
        if (road.command == TCommand::Voiding)
            EXPECT_NE(G("I07").find("NF-e denegada na SEFAZ (302 "), std::string::npos) << Inconsistencies();
        // The saved invoice carries no authorisation: at most the denial's protocol.
        const std::string xml = Xml(key_);
        if (const std::size_t at = xml.find("<protNFe"); at != std::string::npos)
            EXPECT_EQ(Between(xml.substr(at), "<cStat>", "</cStat>"), "302");
        EXPECT_EQ(ArchiveRows(1), "");
        EXPECT_EQ(ArchiveRows(6), "");
        MailNothing();
    }
    server_.reset();
    storeAlways_ = false;
}

std::vector<TRoad> Roads() {
    std::vector<TRoad> roads;
    for (const TDecision decision : {TDecision::Cancelled, TDecision::Denied})
        for (const TCommand command : {TCommand::Query, TCommand::Cancellation, TCommand::Voiding, TCommand::ReSend})
            for (const bool newProcess : {false, true})
                for (const bool fileDeleted : {false, true}) {
                    // A re-send of a cancelled key builds the invoice again and is
                    // answered as the authority holds it; the saved file is rewritten.
                    if (command == TCommand::ReSend && decision == TDecision::Cancelled) continue;
                    roads.push_back({decision, command, newProcess, fileDeleted});
                }
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, KeyDecisionRoadsTest, testing::ValuesIn(Roads()),
                         [](const testing::TestParamInfo<TRoad>& info) { return RoadName(info.param); });

// The state's authority denied the key and the send's reply was lost; the
// re-send is refused 205, the authority's word that it holds the key
// denied: the key's record takes the denial with its protocol, so no later
// booking takes the key for one of unknown outcome.
class AReSendRefusedAsDenied : public ThreeAuthoritiesRoad {};

TEST_F(AReSendRefusedAsDenied, RecordsTheDenial) {
    const std::string denial = "135250000000042";
    home_->DefinirComportamento(R"({"hostile": {"autorizacao": {"mode": "lost"}, )" + std::string(kLostQueries) +
                                R"(}, "rejections": {")" + key_ +
                                R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]}})");
    Run("NFE.CriarEnviarNFe(1000,77)");
    ASSERT_EQ(Record(key_), "'SP'|'E'|0|0\n") << History();
    home_->DefinirComportamento(R"({"rejections": {")" + key_ +
                                R"(": [205, "Rejeicao: NF-e esta denegada na base de dados da SEFAZ [nProt:)" + denial +
                                R"(]"]}})");
    nfe_->NotasFiscais().Clear();
    Run("NFE.CriarEnviarNFe(1000,78)");
    EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies() << History();
    EXPECT_EQ(Rows("select situacao, cstat, protocolo from CHAVETRANSMITIDANFE where chave = " + Quoted(key_)),
              "'D'|205|'" + denial + "'\n")
        << History();
}

}  // namespace
}  // namespace vrel::test
