// The e-mail road with the window's own DANFE printer: every message carries
// the invoice XML and the DANFE the printer wrote, byte for byte, a sound PDF
// showing the key; a DPEC invoice and the normal one after it each show
// their own protocol; a landscape setting sends the landscape DANFE.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "PdfTools.h"
#include "app/EmailFileNames.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel::test {
namespace {

class EmailRoadDanfe : public EmailRoadWithDanfe {
protected:
    std::filesystem::path PdfOf(const std::string& sample) const {
        return pdfDir_ / (Samples().at(sample).key + "-nfe.pdf");
    }

    // Sample 03 pending for one customer address, its XML in place; its order number.
    std::string Nota03Pendente() {
        const auto n = Seed({"03"}, 1000);
        SetPartyEmails(n.at("03"), {"compras@cliente.example"});
        PlaceXml("03");
        return n.at("03");
    }
};

TEST_F(EmailRoadDanfe, EachMessageCarriesTheXmlAndThePrintedDanfe) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdftotext");
    VREL_REQUIRE_PROGRAM("qpdf");
    StartServer();
    const std::vector<std::string> samples{"03", "04", "06", "07"};
    const auto n = Seed(samples, 1000);
    std::map<std::string, std::filesystem::path> xmls;
    for (const std::string& s : samples) {
        SetPartyEmails(n.at(s), {"compras" + s + "@cliente.example"});
        xmls[s] = PlaceXml(s);
    }
    nfe_->SetDANFE(&printer_);

    RunInvoicePass();

    std::map<std::string, int> messages;  // by the key of the attached PDF
    for (const auto& r : Received()) {
        const std::filesystem::path parts(r.at("parts"));
        const std::string pdfName = r.at("part.3.filename");
        ASSERT_EQ(pdfName.size(), 44u + 8u) << pdfName;
        const std::string key = pdfName.substr(0, 44);
        ++messages[key];
        const auto sample = std::find_if(samples.begin(), samples.end(),
                                         [&](const std::string& s) { return Samples().at(s).key == key; });
        ASSERT_NE(sample, samples.end()) << pdfName;
        SCOPED_TRACE(*sample);
        EXPECT_EQ(r.at("header.to"), "compras" + *sample + "@cliente.example");
        EXPECT_EQ(r.at("part.2.filename"), xmls.at(*sample).filename().string());
        EXPECT_EQ(ReadFile(parts / "part-2.bin"), ReadFile(xmls.at(*sample)));
        EXPECT_EQ(pdfName, key + "-nfe.pdf");
        const std::filesystem::path pdf = PdfOf(*sample);
        ASSERT_TRUE(std::filesystem::exists(pdf));
        EXPECT_EQ(ReadFile(parts / "part-3.bin"), ReadFile(pdf)) << "the attachment is the file in the PDF folder";
        EXPECT_TRUE(QpdfCheck(pdf));
        EXPECT_NE(PdfText(pdf).find(FormatAccessKey(key)), std::string::npos);
    }
    for (const std::string& s : samples) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Status(n.at(s)), "2");
        EXPECT_EQ(messages[Samples().at(s).key], 1);
    }
}

TEST_F(EmailRoadDanfe, DpecInvoiceThenNormalOneEachShowTheirOwnProtocol) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdftotext");
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    for (const auto& [sample, numord] : n) SetPartyEmails(numord, {"compras@cliente.example"});
    // 04 (the older invoice, sent first) in DPEC contingency, not yet
    // authorised, with its registration number in the database; 03 normal.
    const std::filesystem::path xml = PlaceXml("04");
    std::string text = ReadFile(xml);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"<tpEmis>1</tpEmis>", "<tpEmis>4</tpEmis>"},
                                   {"<nProt>126180042806970</nProt>", "<nProt></nProt>"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    // Authorised as it now stands.
    WriteFile(xml, Signed(text));
    PlaceXml("03");
    Sql("UPDATE complementonfsaida SET recibodpec = '333180000000077' WHERE numord = " + n.at("04") + ";");
    nfe_->SetDANFE(&printer_);

    RunInvoicePass();

    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(printer_.Protocolo, "");
    const std::string dpec = PdfText(PdfOf("04"));
    EXPECT_NE(dpec.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << dpec.substr(0, 600);
    EXPECT_NE(dpec.find("333180000000077"), std::string::npos);
    const std::string normal = PdfText(PdfOf("03"));
    EXPECT_EQ(normal.find("333180000000077"), std::string::npos) << "the DPEC number stayed on the printer";
    EXPECT_EQ(normal.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos);
    EXPECT_NE(normal.find("PROTOCOLO DE AUTORIZAÇÃO DE USO"), std::string::npos);
    // 03's own protocol number, as its XML carries it.
    const std::string xml03 = ReadFile(SamplesDir() / Samples().at("03").file);
    const std::size_t p = xml03.find("<nProt>");
    ASSERT_NE(p, std::string::npos);
    const std::string nProt = xml03.substr(p + 7, xml03.find("</nProt>", p) - p - 7);
    EXPECT_NE(normal.find(nProt), std::string::npos) << nProt;
}

TEST_F(EmailRoadDanfe, LandscapeSettingSendsTheLandscapeDanfe) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdfinfo");
    StartServer();
    const std::string numord = Nota03Pendente();
    // what the settings' DANFE type 2 gives the printer
    printer_.SetTipoDANFE(tiPaisagem);
    nfe_->SetDANFE(&printer_);

    RunInvoicePass();

    EXPECT_EQ(Status(numord), "2");
    EXPECT_TRUE(Inconsistencies(numord).empty());
    const std::filesystem::path pdf = PdfOf("03");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received.front();
    EXPECT_EQ(r.at("part.3.filename"), pdf.filename().string());
    EXPECT_EQ(ReadFile(std::filesystem::path(r.at("parts")) / "part-3.bin"), ReadFile(pdf));
    EXPECT_TRUE(QpdfCheck(pdf));
    EXPECT_NE(PdfInfo(pdf).find("842.25 x 595.5 pts"), std::string::npos) << "A4 turned";
    EXPECT_NE(PdfText(pdf).find(FormatAccessKey(Samples().at("03").key)), std::string::npos);
}

// A PDF folder whose name looks like a file name: given to the printer as
// the program gives it, the DANFE is written inside that folder, where the
// e-mail command finds it, and the invoice goes out with it (the printer
// once wrote a file "pdf.v2" and every invoice was booked 6).
TEST_F(EmailRoadDanfe, APdfFolderNamedLikeAFileReceivesTheDanfe) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const std::string numord = Nota03Pendente();
    const std::filesystem::path pasta = pdfDir_ / "pdf.v2";
    printer_.SetPathPDF(PdfFolderPath(pasta.string()));
    pdfFolder_ = pasta.string();
    nfe_->SetDANFE(&printer_);

    RunInvoicePass();

    EXPECT_EQ(Status(numord), "2");
    EXPECT_TRUE(std::filesystem::is_directory(pasta));
    const std::filesystem::path pdf = pasta / (Samples().at("03").key + "-nfe.pdf");
    EXPECT_TRUE(std::filesystem::is_regular_file(pdf));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].at("part.3.filename"), pdf.filename().string());
}

// A PDF folder that cannot take the DANFE (here a link to a folder that is
// gone; a full disk or a read-only folder look the same to the road) is the
// program's trouble, not the invoice's: the invoice stays pending with no
// failure booked, the pass stops with a log line naming the folder, and
// once the folder is back the invoice goes out, once.
TEST_F(EmailRoadDanfe, AnUnusablePdfFolderLeavesTheInvoicesPending) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    SetPartyEmails(n.at("04"), {"fiscal@outro.example"});
    PlaceXml("03");
    PlaceXml("04");
    const std::filesystem::path gone = pdfDir_ / "removida";
    const std::filesystem::path pasta = pdfDir_ / "danfes";
    std::filesystem::create_directory_symlink(gone, pasta);
    printer_.SetPathPDF(PdfFolderPath(pasta.string()));
    pdfFolder_ = pasta.string();
    nfe_->SetDANFE(&printer_);
    TDateTime now = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);
    const TClockOverride clock([&] { return now; });

    RunInvoicePass();
    EXPECT_EQ(Status(n.at("03")), "1");
    EXPECT_EQ(Status(n.at("04")), "1");
    EXPECT_TRUE(Received().empty());
    for (const auto& [sample, numord] : n) EXPECT_TRUE(Inconsistencies(numord).empty()) << sample;
    EXPECT_NE(EmailLog().find(". DANFE não gerado: pasta " + PdfFolderPath(pasta.string())), std::string::npos)
        << EmailLog();

    std::filesystem::create_directory(gone);
    now += 20.0 / 86400.0;
    RunInvoicePass();
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");
    EXPECT_EQ(Received().size(), 2u);
}

}  // namespace
}  // namespace vrel::test
