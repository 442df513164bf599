// Whatever the state's authority decided on a key, every command that meets
// the key books that decision the same way: the operator's query, the
// cancellation (which asks before its event), the voiding of the invoice's
// number (which asks before voiding), a re-send, the e-mail pass and the
// contingency issue of the same sale, in the process that built the
// invoice or in a new one, with the saved invoice as written, deleted,
// moved to another folder, put back bare (without its protocol), prefixed
// with a byte-order mark, or with its signature's digest edited. One row per
// road (they run side by side); each reads back the row, the key's record,
// the saved invoice, the cancellation's event file, the archive rows and
// what the e-mail pass mails.
#include <gtest/gtest.h>

#include <algorithm>

#include "ThreeAuthoritiesFixture.h"

namespace vrel::test {
namespace {

enum class TDecision { Authorised, Cancelled, Denied };
enum class TCommand { Query, Cancellation, Voiding, ReSend, Pass, Contingency };
enum class TFile { AsWritten, Deleted, Moved, Bare, Prefixed, DigestEdited };

struct TRoad {
    TDecision decision;
    TCommand command;
    bool newProcess;
    TFile file;
};

std::string RoadName(const TRoad& r) {
    static const char* const decisions[] = {"Authorised", "Cancelled", "Denied"};
    static const char* const commands[] = {"Query", "Cancellation", "Voiding", "ReSend", "Pass", "Contingency"};
    static const char* const files[] = {"FileAsWritten", "FileDeleted", "FileMoved",
                                        "FileBare",      "FilePrefixed", "FileDigestEdited"};
    return std::string(decisions[static_cast<int>(r.decision)]) + "_" + commands[static_cast<int>(r.command)] + "_" +
           (r.newProcess ? "NewProcess" : "SameProcess") + "_" + files[static_cast<int>(r.file)];
}

void PrintTo(const TRoad& road, std::ostream* os) { *os << RoadName(road); }

// The saved invoice as something outside the program left it.
void Alter(const std::filesystem::path& file, TFile how) {
    const std::string text = ReadFile(file);
    switch (how) {
        case TFile::AsWritten: return;
        case TFile::Deleted: std::filesystem::remove(file); return;
        case TFile::Moved: {
            const std::filesystem::path elsewhere = file.parent_path().parent_path() / "movidos";
            std::filesystem::create_directories(elsewhere);
            std::filesystem::rename(file, elsewhere / file.filename());
            return;
        }
        case TFile::Bare: {
            // A backup of the signed NF-e put back over the processed file.
            const std::size_t begin = text.find("<NFe");
            const std::size_t end = text.find("</NFe>");
            ASSERT_TRUE(begin != std::string::npos && end != std::string::npos) << text;
            WriteFile(file.string(), R"(<?xml version="1.0" encoding="UTF-8"?>)" +
                                         text.substr(begin, end + 6 - begin));
            return;
        }
        case TFile::Prefixed: WriteFile(file.string(), "\xEF\xBB\xBF" + text); return;
        case TFile::DigestEdited: {
            const std::size_t at = text.find("<DigestValue>");
            ASSERT_NE(at, std::string::npos) << text;
            std::string edited = text;
            char& c = edited[at + 13];
            c = c == 'A' ? 'B' : 'A';
            WriteFile(file.string(), edited);
            return;
        }
    }
}

class KeyDecisionRoadsTest : public ThreeAuthoritiesRoad, public testing::WithParamInterface<TRoad> {
protected:
    std::string Denial() const {
        return R"("remember_denials": true, "rejections": {")" + key_ +
               R"(": [302, "Uso Denegado: Irregularidade fiscal do destinatario"]})";
    }
    // The state's authority authorised the key and the send's reply and its
    // recovery query were lost: the row awaits the answer.
    void AuthorisedWithTheReplyLost() {
        home_->DefinirComportamento(LostSendAndQueries());
        Run("NFE.CriarEnviarNFe(1000,77)");
        ASSERT_EQ(Row(), "'A'|0|" + Quoted(key_) + "|0\n") << Inconsistencies();
        ASSERT_EQ(Record(key_), "'SP'|'E'|0|0\n");
        home_->DefinirComportamento("{}");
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
            case TCommand::Pass:
                StartServer();
                pdfFolder_ = pdfDir_.string();
                SetPartyEmails(numord_, {"compras@cliente.example"});
                RunInvoicePass();
                return {};
            case TCommand::Contingency:
                // The business system issues the sale again in SVC-AN.
                IssueAs(6);
                return Run("NFE.ContingenciaNFe(1000,88)");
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
    // The authorisation protocol the saved invoice carries for the key, if any.
    std::string FileProtocolStatus() const {
        const std::string xml = Xml(key_);
        const std::size_t at = xml.find("<protNFe");
        return at == std::string::npos ? std::string() : Between(xml.substr(at), "<cStat>", "</cStat>");
    }
    // A saved invoice the program can still mail as the authority holds it.
    static bool Usable(TFile file) { return file == TFile::AsWritten || file == TFile::Prefixed; }
};

TEST_P(KeyDecisionRoadsTest, TheDecisionIsBookedWholeAndToldTruly) {
    VREL_REQUIRE_PROGRAM("xmllint");
    VREL_REQUIRE_AIOSMTPD();
    const TRoad& road = GetParam();
    storeAlways_ = true;
    std::filesystem::remove_all(eventDir_);
    std::filesystem::create_directories(eventDir_);
    switch (road.decision) {
        case TDecision::Authorised: AuthorisedWithTheReplyLost(); break;
        case TDecision::Cancelled: CancelledElsewhere(); break;
        case TDecision::Denied: DeniedWithTheReplyLost(); break;
    }
    if (HasFatalFailure()) return;
    Sql("DELETE FROM inconsistencianfe;");
    const std::string rowBefore = Row();
    const std::string recordBefore = Record(key_);
    Alter(saveDir_ / (key_ + "-nfe.xml"), road.file);
    if (HasFatalFailure()) return;
    if (road.newProcess) nfe_->NotasFiscais().Clear();
    const std::size_t events = home_->Requisicoes("evento").size();
    const std::size_t voidings = home_->Requisicoes("inutilizacao").size();

    Ask(road.command);

    // Nothing goes out about a key the authority decided: no event, no voiding.
    EXPECT_EQ(home_->Requisicoes("evento").size(), events);
    EXPECT_EQ(home_->Requisicoes("inutilizacao").size(), voidings);
    // Whatever the row held is never turned into a valid invoice of a key
    // cancelled or denied, and the protocol mailed is the authorisation.
    EXPECT_EQ(History().find(road.decision == TDecision::Authorised ? "Nota denegada" : "NFe autorizada na SEFAZ"),
              std::string::npos)
        << History();
    if (road.command == TCommand::Pass) {
        // The pass asks no authority: it books nothing new about the key,
        // and mails nothing the row does not hold as valid.
        EXPECT_EQ(Row(), rowBefore) << Inconsistencies();
        EXPECT_EQ(Record(key_), recordBefore);
        EXPECT_EQ(Received().size(), 0u) << EmailLog();
        server_.reset();
        storeAlways_ = false;
        return;
    }
    const std::string held = State();
    if (road.decision == TDecision::Authorised) {
        const std::string protocol = RecordedProtocol(key_);
        EXPECT_EQ(Record(key_), "'SP'|'A'|1|0\n") << History();
        // A refused voiding leaves its letter "Q" beside the protocol.
        const std::string letter = road.command == TCommand::Voiding ? "'Q'" : "'6'";
        EXPECT_EQ(Row().rfind(letter + "|1|" + Quoted(key_) + "|", 0), 0u) << Row() << Inconsistencies() << History();
        EXPECT_EQ(RowProtocol(), protocol);
        if (road.command == TCommand::Voiding) {
            EXPECT_NE(G("I07").find("NFe autorizada na SEFAZ (protocolo " + protocol + ")"), std::string::npos)
                << Inconsistencies();
        }
        // A re-send, which builds the invoice again, and the query in the
        // process that built it write the authorised file whatever became of
        // the saved one.
        if (Usable(road.file) || road.file == TFile::Bare || road.command == TCommand::ReSend ||
            (!road.newProcess && road.command == TCommand::Query)) {
            // The saved invoice takes the authorisation, is archived and mailed with it.
            EXPECT_EQ(FileProtocolStatus(), "100") << Xml(key_);
            EXPECT_NE(Xml(key_).find("<nProt>" + protocol + "</nProt>"), std::string::npos);
            const std::string archived = ArchiveRows(1);
            EXPECT_EQ(std::count(archived.begin(), archived.end(), '\n'), 1) << archived << History();
            const std::vector<std::string> mailed = Mailed();
            EXPECT_NE(std::find(mailed.begin(), mailed.end(), key_ + "-nfe.xml"), mailed.end()) << EmailLog();
        } else {
            // Without a file that carries it, nothing is archived or mailed as authorised.
            EXPECT_EQ(ArchiveRows(1), "") << History();
            MailNothing();
        }
    } else if (road.decision == TDecision::Cancelled && road.command == TCommand::Contingency) {
        // The contingency issue of a sale booked authorised does not ask the
        // booked key: the row keeps it, the contingency key's data are not
        // written over it (G07 says so) and nothing more is mailed.
        EXPECT_EQ(Row(), "'6'|1|" + Quoted(key_) + "|2\n") << Inconsistencies() << History();
        EXPECT_NE(G("G07").find("chave " + key_ + ", protocolo "), std::string::npos) << Inconsistencies();
        EXPECT_EQ(ArchiveRows(6), "");
        MailNothing();
    } else if (road.decision == TDecision::Cancelled) {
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
        }
        // The customer gets the cancellation with its event, never a valid
        // invoice; without the saved invoice nothing goes, and the pass says why.
        printer_.canceladas.clear();
        const bool missing = road.file == TFile::Deleted || road.file == TFile::Moved;
        if (missing && road.command != TCommand::ReSend) {
            MailNothing();
            EXPECT_NE(Inconsistencies().find("Arquivo para envio não encontrado"), std::string::npos)
                << Inconsistencies();
        } else if (road.file == TFile::DigestEdited) {
            MailNothing();
        } else {
            std::vector<std::string> mailed = Mailed();
            EXPECT_NE(std::find(mailed.begin(), mailed.end(), "110111" + key_ + "01-procEventoNFe.xml"), mailed.end())
                << EmailLog();
            EXPECT_FALSE(printer_.canceladas.empty());
        }
        for (const bool mark : printer_.canceladas) EXPECT_TRUE(mark);
    } else if (road.command == TCommand::Contingency) {
        // The contingency key, authorised in SVC-AN, takes the row; the denial
        // of the first key is recorded and told, and only the contingency
        // key's authorised file is mailed.
        const std::string svcKey = KeyWith(34, '6');
        EXPECT_EQ(Row(), "'9'|1|" + Quoted(svcKey) + "|1\n") << Inconsistencies() << History();
        EXPECT_EQ(Rows("select situacao, cstat from CHAVETRANSMITIDANFE where chave = " + Quoted(key_)), "'D'|302\n");
        EXPECT_NE(G("G07").find("Chave " + key_ + " denegada na SEFAZ (302 "), std::string::npos) << Inconsistencies();
        EXPECT_EQ(ArchiveRows(1), "");
        const std::vector<std::string> mailed = Mailed();
        EXPECT_NE(std::find(mailed.begin(), mailed.end(), svcKey + "-nfe.xml"), mailed.end()) << EmailLog();
        EXPECT_EQ(std::find(mailed.begin(), mailed.end(), key_ + "-nfe.xml"), mailed.end()) << EmailLog();
    } else {
        ASSERT_NE(held.find("D " + key_ + " 302"), std::string::npos) << held;
        EXPECT_EQ(Row(), "'B'|0|" + Quoted(key_) + "|0\n") << Inconsistencies() << History();
        EXPECT_EQ(Rows("select situacao, cstat, protocolo is not null from CHAVETRANSMITIDANFE where chave = " +
                       Quoted(key_)),
                  "'D'|302|1\n");
        // (A re-send's poll books the denial with its own texts.)
        if (road.command != TCommand::ReSend) {
            EXPECT_NE(History().find("Nota denegada"), std::string::npos) << History();
        }
        if (road.command == TCommand::Voiding) {
            EXPECT_NE(G("I07").find("NF-e denegada na SEFAZ (302 "), std::string::npos) << Inconsistencies();
        }
        // The saved invoice carries no authorisation: at most the denial's protocol.
        const std::string status = FileProtocolStatus();
        if (!status.empty()) {
            EXPECT_EQ(status, "302");
        }
        EXPECT_EQ(ArchiveRows(1), "");
        EXPECT_EQ(ArchiveRows(6), "");
        MailNothing();
    }
    server_.reset();
    storeAlways_ = false;
}

std::vector<TRoad> Roads() {
    std::vector<TRoad> roads;
    for (const TDecision decision : {TDecision::Authorised, TDecision::Cancelled, TDecision::Denied})
        for (const TCommand command : {TCommand::Query, TCommand::Cancellation, TCommand::Voiding, TCommand::ReSend,
                                       TCommand::Pass, TCommand::Contingency})
            for (const bool newProcess : {false, true})
                for (const TFile file : {TFile::AsWritten, TFile::Deleted, TFile::Moved, TFile::Bare,
                                         TFile::Prefixed, TFile::DigestEdited}) {
                    // A cancellation of an authorised key sends its event: that road
                    // is the cancellation's own.
                    if (decision == TDecision::Authorised && command == TCommand::Cancellation) continue;
                    // The file's other shapes matter where it is read back: in a new process.
                    if (!newProcess && file != TFile::AsWritten && file != TFile::Deleted) continue;
                    roads.push_back({decision, command, newProcess, file});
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
