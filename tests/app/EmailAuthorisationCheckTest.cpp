// The e-mail road mails an invoice file only as the tax authority
// authorised it: sample 03 signed with a test certificate of its issuer (its
// protocol's digVal naming the new digest), then changed in each way a file
// may drift from its authorisation (a changed total signed anew by someone
// else's certificate among them; an issuer that is a person; a branch's
// invoice signed by its head office, and one signed by a company of another
// CNPJ root), a file beyond
// the XML parser's limits, and samples 03 and 07 as shipped (03 edited after
// signing; 07 genuine, indented after signing), run through the road with the window's DANFE
// printer against aiosmtpd. Every status, history and inconsistency row is
// read back, and what reached the server and the PDF folder.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "PdfTools.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

// The text with the first occurrence of `from` replaced (the whole text
// when it is absent, which the caller's check then catches).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The text without the element that starts with `open` and ends with `close`.
std::string Without(std::string text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    const std::size_t end = text.find(close, start);
    if (start != std::string::npos && end != std::string::npos) text.erase(start, end + close.size() - start);
    return text;
}

enum class Change {
    None,
    TotalEdited,
    DigValOther,
    NoSignature,
    PrettyPrinted,
    AsShipped,
    ForgedBySomeoneElse,  // the total changed, signed anew with another company's certificate, digVal to match
    IssuerAPerson,        // the issuer a CPF, signed with a certificate of that person
    IssuerAPersonForged,  // the same, signed with another person's certificate
    IssuerBranch,         // the issuer a branch (0002) of the company, signed with its head office's (0001) certificate
    AnotherRoot,          // signed as it is with the certificate of a company of another CNPJ root
    HugeComment,          // a comment beyond the XML parser's limits beside a sound signature
    CharacterReferences,  // the total and number written with character references, the signature untouched
    ProtocolDropped       // the signed NF-e alone, its protocol gone (a backup put back over the processed file)
};

struct Case {
    const char* name;
    const char* sample;
    Change change;
    bool mailed;
    const char* reason;        // what the refusal names ("" when mailed)
    const char* named = "";    // also named in the reason (the issuer's CNPJ or CPF)
    bool unreadable = false;   // refused as a file that cannot be read, not as one unlike its authorisation
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EmailAuthorisationCheck : public EmailRoadWithDanfe, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        EmailRoadWithDanfe::SetUp();
        if (HasFailure()) return;
        nfe_->SetDANFE(&printer_);
    }

    // The sample's text changed as the case says.
    std::string Changed(const std::string& sample, Change change) {
        const std::string shipped = ReadFile(SamplesDir() / Samples().at(sample).file);
        if (change == Change::AsShipped) return shipped;
        const std::string signedText = SignedSample(sample);
        switch (change) {
            case Change::TotalEdited: {
                const std::string edited = Replaced(signedText, "<vNF>", "<vNF>1");
                EXPECT_NE(edited, signedText);
                return edited;
            }
            case Change::DigValOther: {
                // The shipped file's own digVal: sound base64, another digest.
                const std::size_t at = shipped.find("<digVal>");
                const std::string other = shipped.substr(at + 8, shipped.find("</digVal>") - at - 8);
                const std::size_t mine = signedText.find("<digVal>");
                const std::string own = signedText.substr(mine + 8, signedText.find("</digVal>") - mine - 8);
                EXPECT_NE(other, own);
                return Replaced(signedText, "<digVal>" + own, "<digVal>" + other);
            }
            case Change::NoSignature: {
                const std::string bare = Without(signedText, "<Signature", "</Signature>");
                EXPECT_EQ(bare.find("Signature"), std::string::npos);
                return bare;
            }
            case Change::CharacterReferences: {
                // The same document: the total 879.68 and the number 47649
                // written with character references, the signature untouched.
                const std::string written = Replaced(Replaced(signedText, "<vNF>879.68</vNF>", "<vNF>&#56;79.68</vNF>"),
                                                     "<nNF>47649</nNF>", "<nNF>4&#55;649</nNF>");
                EXPECT_EQ(written.find("<vNF>879.68</vNF>"), std::string::npos);
                EXPECT_EQ(written.find("<nNF>47649</nNF>"), std::string::npos);
                return written;
            }
            case Change::ProtocolDropped: {
                const std::size_t start = signedText.find("<NFe");
                const std::size_t end = signedText.find("</NFe>");
                EXPECT_NE(end, std::string::npos);
                return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + signedText.substr(start, end + 6 - start);
            }
            case Change::ForgedBySomeoneElse: {
                const std::string edited = Replaced(signedText, "<vNF>", "<vNF>9");
                EXPECT_NE(edited, signedText);
                return Signed(edited, "11222333000181");
            }
            case Change::IssuerAPerson:
            case Change::IssuerAPersonForged: {
                const std::size_t emit = shipped.find("<emit>");
                const std::size_t start = shipped.find("<CNPJ>", emit);
                const std::size_t end = shipped.find("</CNPJ>", start) + 7;
                std::string person = shipped;
                person.replace(start, end - start, "<CPF>12345678909</CPF>");
                return Signed(person, change == Change::IssuerAPersonForged ? "98765432100" : "");
            }
            case Change::IssuerBranch: {
                std::string branch = shipped;
                const std::size_t at = branch.find("<CNPJ>34128745000152</CNPJ>", branch.find("<emit>"));
                EXPECT_NE(at, std::string::npos);
                if (at != std::string::npos) branch.replace(at + 6, 14, "34128745000233");
                return Signed(branch, "34128745000152");
            }
            case Change::AnotherRoot:
                return Signed(shipped, "34128746000105");
            case Change::HugeComment: {
                // Between the signed NFe and the protocol: nothing a signature covers.
                const std::string huge = Replaced(signedText, "<protNFe", "<!--" + std::string(10'500'000, 'x') + "--><protNFe");
                EXPECT_NE(huge, signedText);
                return huge;
            }
            case Change::PrettyPrinted: {
                const std::filesystem::path flat = dir_ / "flat.xml";
                WriteFile(flat, signedText);
                const CommandResult r = RunCommand("xmllint --format " + ShellQuote(flat.string()));
                EXPECT_EQ(r.exitCode, 0) << r.output;
                EXPECT_NE(r.output.find(">\n  <"), std::string::npos) << "indented";
                return r.output;
            }
            default:
                return signedText;
        }
    }
};

TEST_P(EmailAuthorisationCheck, MailsOnlyWhatTheAuthorityAuthorised) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("openssl");
    VREL_REQUIRE_PROGRAM("xmllint");
    const Case& c = GetParam();
    StartServer();
    const std::string numord = Seed({c.sample}, 1000).at(c.sample);
    SetPartyEmails(numord, {"compras@cliente.example"});
    const SampleInvoice& s = Samples().at(c.sample);
    const std::filesystem::path xml = xmlDir_ / s.month / (s.key + "-nfe.xml");
    std::filesystem::create_directories(xml.parent_path());
    WriteFile(xml, Changed(c.sample, c.change));
    const std::filesystem::path pdf = pdfDir_ / (s.key + "-nfe.pdf");

    RunInvoicePass();

    const std::vector<std::string> selected{
        "'Nota selecionada para envio via e-mail com êxito'",
        "'E-mail: compras@cliente.example'",
        "'Arquivo a ser enviado via e-mail selecionado com sucesso: " + xml.string() + "'",
    };
    const auto history = History(numord);
    const auto inconsistencies = Inconsistencies(numord);
    if (c.mailed) {
        EXPECT_EQ(Status(numord), "2");
        std::vector<std::string> booked = selected;
        booked.push_back("'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'");
        EXPECT_EQ(history, booked);
        EXPECT_TRUE(inconsistencies.empty());
        const auto received = Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].at("envelope.rcpt"), "compras@cliente.example");
        EXPECT_EQ(ReadFile(std::filesystem::path(received[0].at("parts")) / "part-2.bin"), ReadFile(xml));
        EXPECT_EQ(received[0].at("part.3.filename"), pdf.filename().string());
        EXPECT_TRUE(std::filesystem::exists(pdf));
        if (c.change == Change::CharacterReferences && HasProgram("pdftotext")) {
            // The DANFE shows the authorised total and number.
            const std::string text = PdfText(pdf);
            EXPECT_NE(text.find("000.047.649"), std::string::npos) << text.substr(0, 2000);
            EXPECT_NE(text.find("879,68"), std::string::npos) << text.substr(0, 2000);
        }
        return;
    }
    EXPECT_EQ(Status(numord), "4");
    const std::string head =
        std::string("Erro ao enviar NFe via e-mail. Mensagem: ") +
        (c.unreadable ? "Arquivo XML inválido [" : "O arquivo XML não confere com a autorização da SEFAZ [") +
        xml.string() + "]: " + c.reason;
    ASSERT_EQ(inconsistencies.size(), 1u) << ::testing::PrintToString(inconsistencies);
    EXPECT_TRUE(StartsStr("'E04'|'" + head, inconsistencies[0])) << inconsistencies[0];
    // The failure's row, then the row ending the request its booking ends.
    ASSERT_EQ(history.size(), selected.size() + 2) << ::testing::PrintToString(history);
    EXPECT_EQ(std::vector<std::string>(history.begin(), history.end() - 2), selected);
    EXPECT_TRUE(StartsStr("'" + head.substr(0, 200), history[history.size() - 2])) << history[history.size() - 2];
    EXPECT_EQ(history.back(), "'Envio da nota por e-mail encerrado; um novo pedido de envio vai a todos os endereços.'");
    EXPECT_NE(EmailLog().find(" ERRO] " + head), std::string::npos) << EmailLog();
    EXPECT_NE(inconsistencies[0].find(c.named), std::string::npos) << inconsistencies[0];
    EXPECT_TRUE(server_->Messages().empty()) << "nothing delivered";
    EXPECT_FALSE(std::filesystem::exists(pdf)) << "nothing printed";
    EXPECT_EQ(nfe_->NotasFiscais().Count(), 0) << "the refused invoice is not kept for another address";

    // Booked once: the next pass finds nothing to send.
    const std::string rows = Rows("SELECT COUNT(*) FROM historiconfe") + Rows("SELECT COUNT(*) FROM inconsistencianfe");
    RunInvoicePass();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM historiconfe") + Rows("SELECT COUNT(*) FROM inconsistencianfe"), rows);
    EXPECT_EQ(Status(numord), "4");
    EXPECT_TRUE(server_->Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, EmailAuthorisationCheck,
    ::testing::Values(Case{"Signed", "03", Change::None, true, ""},
                      Case{"PrettyPrintedAfterSigning", "03", Change::PrettyPrinted, true, ""},
                      // A genuine signature, the file indented by its publisher afterwards.
                      Case{"ShippedSample07PrettyPrintedByItsPublisher", "07", Change::AsShipped, true, ""},
                      Case{"CharacterReferencesInSignedValues", "03", Change::CharacterReferences, true, ""},
                      Case{"TotalEditedAfterSigning", "03", Change::TotalEdited, false,
                           "assinatura digital inválida (DigestValue não confere"},
                      Case{"ProtocolDigValOfAnotherDigest", "03", Change::DigValOther, false,
                           "o DigestValue da assinatura ("},
                      // Sound and signed by the issuer, but not the authorised invoice the row books.
                      Case{"AuthorisedRowsFileWithoutItsProtocol", "03", Change::ProtocolDropped, false,
                           "o arquivo não traz o protocolo de autorização "},
                      Case{"NoSignature", "03", Change::NoSignature, false, "assinatura digital inválida ("},
                      Case{"ShippedSample03EditedByItsPublisher", "03", Change::AsShipped, false,
                           "assinatura digital inválida (DigestValue não confere"},
                      // A sound signature and digVal, but not the issuer's: the forger's own certificate.
                      Case{"TotalChangedAndSignedBySomeoneElse", "03", Change::ForgedBySomeoneElse, false,
                           "o certificado que assinou (CNPJ/CPF \"11222333000181\", ",
                           "não é do emitente (CNPJ/CPF \"34128745000152\")"},
                      Case{"IssuerAPersonSignedByThatPerson", "03", Change::IssuerAPerson, true, ""},
                      // A company signs with its head office's certificate: the CNPJ root decides.
                      Case{"BranchInvoiceSignedByTheHeadOffice", "03", Change::IssuerBranch, true, ""},
                      Case{"SignedByACompanyOfAnotherRoot", "03", Change::AnotherRoot, false,
                           "o certificado que assinou (CNPJ/CPF \"34128746000105\", ",
                           "não é do emitente (CNPJ/CPF \"34128745000152\")"},
                      Case{"IssuerAPersonSignedBySomeoneElse", "03", Change::IssuerAPersonForged, false,
                           "o certificado que assinou (CNPJ/CPF \"98765432100\", ",
                           "não é do emitente (CNPJ/CPF \"12345678909\")"},
                      // The signature is sound; the verifier's parser cannot take the file.
                      Case{"CommentBeyondTheParsersLimits", "03", Change::HugeComment, false,
                           "o arquivo excede os limites do leitor de XML (",
                           "); a assinatura digital não pôde ser verificada", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vrel::test
