// A restore under the running program: the database file replaced by a
// copy renamed over it while an invoice is being sent (its DANFE printed,
// its first message about to go). The pass sends nothing more, that
// message included (the file is looked at right before its data), and
// writes nothing more into the file its connection still has open (every
// statement after the restore, as the connection traced them, only reads);
// the memo and the e-mail log say why the pass stopped. With the audit
// address and without it.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"

namespace vrel::test {
namespace {

class EmailRoadDatabaseReplaced : public EmailRoad, public ::testing::WithParamInterface<bool> {};

// Whether the statement writes (as opposed to reading).
bool Writes(const std::string& sql) {
    const std::string head = UpperCase(TrimLeft(sql)).substr(0, 6);
    return head == "INSERT" || head == "UPDATE" || head == "DELETE";
}

TEST_P(EmailRoadDatabaseReplaced, NothingMoreIsSentOrWrittenIntoTheFileTheConnectionHasOpen) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    const bool withAudit = GetParam();
    if (withAudit) audit_ = "auditoria@empresa.example";
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    for (const std::string sample : {"03", "04"}) {
        PlaceXml(sample);
        SetPartyEmails(n.at(sample), {"cliente" + n.at(sample) + "@cliente.example"});
    }
    // 04 is the older invoice and goes first.
    const std::string first = n.at("04"), customer = "cliente" + first + "@cliente.example";
    const std::filesystem::path restore = dir_ / "restaurado.db";
    std::filesystem::copy_file(db_, restore);
    TTestDANFE printer;
    printer.SetPathPDF(pdfDir_.string());
    pdfFolder_ = pdfDir_.string();
    std::size_t restoredAt = 0;
    printer.onPrint = [&] {
        if (restoredAt != 0) return;
        std::filesystem::rename(restore, db_);
        restoredAt = trace_.size();
    };
    nfe_->SetDANFE(&printer);
    TInvoiceEmailInputs in = InvoiceInputs();
    in.installation = "maquina-a:/opt/a/ZorvNFeEmail.ini";
    in.database = OpenedDatabaseFile(0, "sqlite", db_.string());

    RunInvoiceEmailWorkflow(in);
    nfe_->SetDANFE(nullptr);

    ASSERT_NE(restoredAt, 0u) << "no DANFE printed";
    // The message about to go when the file was replaced is withheld before its data.
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(server_->CountCommands("RCPT TO:<" + customer + ">"), 1) << "its envelope was given";
    EXPECT_EQ(server_->CountCommands("DATA"), 0);
    for (std::size_t i = restoredAt; i < trace_.size(); ++i)
        EXPECT_FALSE(Writes(trace_[i].sql)) << "written into the replaced file: " << trace_[i].sql;
    // Nothing was served: the start on the restored file sends the invoice whole.
    EXPECT_TRUE(state_.deliveredAddresses[first].empty());
    EXPECT_TRUE(state_.deliveredNotBooked.empty());
    const std::string line = "O arquivo do banco de dados " + db_.string() + " foi substituído por outro; envio "
                             "interrompido.";
    EXPECT_NE(MemoText().find(line), std::string::npos) << MemoText();
    const std::string log = EmailLog();
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";

    // A pass on the connection still open sends nothing at all.
    RunInvoiceEmailWorkflow(in);
    EXPECT_TRUE(Received().empty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, EmailRoadDatabaseReplaced, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "WithTheAuditAddress" : "WithoutIt");
                         });

}  // namespace
}  // namespace vrel::test
