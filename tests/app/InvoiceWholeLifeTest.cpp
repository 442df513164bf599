// The whole life of an invoice in one run: its rows seeded in the business
// database, "criarenviarnfe" builds, signs, validates and sends it to the
// fake authority, the batch answered "in process" first, the protocol
// written back, the window's DANFE printer writing the PDF with the
// protocol, the invoice made pending for e-mail; one e-mail work tick later
// it reaches the customer with that DANFE.
#include <gtest/gtest.h>

#include "CommandFixture.h"
#include "PdfTools.h"
#include "authority/FakeAuthority.h"
#include "danfe/VrelNFeDANFeRL.h"

namespace vrel::test {
namespace {

class InvoiceWholeLife : public CommandRoad {
protected:
    void SetUp() override {
        CommandRoad::SetUp();
        if (HasFailure() || IsSkipped()) return;
        authority_ = std::make_unique<AutoridadeFalsa>("90954334000197");
        if (!authority_->Ok()) GTEST_SKIP() << "skipped: the fake authority did not start: " << authority_->Stderr();
        authority_->ConfigurarComponente(*nfe_, "SP", taHomologacao);
        nfe_->Configuracoes().WebServices().SetTentativas(2);
        danfe_.MostraPreview = false;
        danfe_.SetPathPDF(pdfDir_.string());
        nfe_->SetDANFE(&danfe_);
    }
    std::unique_ptr<AutoridadeFalsa> authority_;
    TVrelNFeDANFeRL danfe_;
};

TEST_F(InvoiceWholeLife, SeededInvoiceIsAuthorisedPrintedAndMailed) {
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdftotext");
    VREL_REQUIRE_PROGRAM("qpdf");
    const std::string numord = SeedForCreation();
    SetPartyEmails(numord, {"compras@cliente.example"});
    // The program saves the created XML where the e-mail road looks for it.
    // (the month folder of the invoice's emission).
    const std::string month = Rows("select strftime('%Y%m', demi) from dadosnotanfe where numord = " + numord);
    ASSERT_EQ(month.size(), 9u) << month;
    nfe_->Configuracoes().Arquivos().SetPathSalvar((xmlDir_ / month.substr(1, 6)).string());
    authority_->DefinirComportamento(R"({"ret105": 2})");

    Run("NFE.CriarEnviarNFe(" + numord + ",1)", numord);

    const std::string row = Rows("select situacaonfe, numeroprotocolo, chavedeacessonfe from complementonfsaida");
    ASSERT_EQ(row.rfind("'6'|", 0), 0u) << row << Rows("select * from inconsistencianfe");
    const std::string protocol = row.substr(4, row.find('|', 4) - 4);
    const std::string key = row.substr(row.find("|'") + 2, 44);
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "1\n");
    const std::filesystem::path pdf = pdfDir_ / (key + "-nfe.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(QpdfCheck(pdf));
    EXPECT_NE(PdfText(pdf).find(protocol), std::string::npos) << "the DANFE shows the protocol " << protocol;

    StartServer();
    pdfFolder_ = pdfDir_.string();
    RunInvoicePass();
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u) << EmailLog();
    EXPECT_EQ(received[0].at("header.to"), "compras@cliente.example");
    EXPECT_EQ(received[0].at("part.3.filename"), key + "-nfe.pdf");
    const std::filesystem::path parts(received[0].at("parts"));
    EXPECT_EQ(ReadFile(parts / "part-3.bin"), ReadFile(pdf));
    EXPECT_EQ(Rows("select femail from dadosnotanfe"), "2\n") << EmailLog();
}

}  // namespace
}  // namespace vrel::test
