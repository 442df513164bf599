// The command processor: its dispatch table and stand-ins, and the e-mail
// method's PDF handling through the workflow (existing, missing, truncated
// and cancelled PDFs; printers that work, raise or are not there; the DPEC
// protocol and the cancelled mark set for one print only).
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "PdfTools.h"
#include "app/EmailFileNames.h"
#include "app/InvoiceAuthorisationCheck.h"
#include "app/NFeCommandProcessor.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

// Adds two helpers to EmailRoad. Run executes a single command and hands back its reply, while the
// printer tests seed the database, set pdfFolder_ and call RunInvoicePass, so there the e-mail
// method is reached through the workflow.
class NFeCommandProcessorTest : public EmailRoad {
protected:
    // The command's reply (its Resposta).
    std::string Run(const std::string& command) {
        TVrelNFeCmd cmd;
        cmd.SetComando(command);
        // The inputs are filled by position, so a new field shifts the ones after it. The port is
        // fixed at 25 instead of serverPort_: a command that has to deliver mail needs inputs of
        // its own, as the authorisation test builds.
        ProcessNFeCommand(TNFeCommandInputs{*nfe_, connection_, 0, log_, "1000", "S", "1", "", "", "127.0.0.1", "25",
                                            "", "", "", "", nullptr, false, false, false, false, cmd, false, mail_});
        return cmd.Resposta();
    }
    // Returns the bytes written, so that a test can later tell whether the file was left alone or
    // printed again.
    std::string MakePdf(const std::filesystem::path& file, const std::string& text) {
        EXPECT_TRUE(MakeTestPdf(file, text));
        return ReadFile(file);
    }
};

// The three commands miss the table in different ways: a name one letter too long, a name without
// arguments and an assignment. Each must raise with the whole command text in the message,
// arguments included.
TEST_F(NFeCommandProcessorTest, UnknownMethodsAreRefused) {
    ASSERT_EQ(CommandMethodNames().size(), 23u);
    for (const std::string command : {"NFE.EnviarEmails(a)", "NFE.Status", "NFE.Valor := 5"}) {
        try {
            Run(command);
            // Reached only when Run returns normally. The failure does not throw, so the loop goes
            // on to the other commands.
            ADD_FAILURE() << command << " raised nothing";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Comando inválido (" + command + ")");
        }
    }
}

// Two outcomes are kept apart: a path that does not exist is answered in the reply, while a file
// that exists but holds no invoice raises EInvalidInvoiceFile with its name.
TEST_F(NFeCommandProcessorTest, EmailMethodAnswersForMissingAndEmptyFiles) {
    EXPECT_EQ(Run("NFE.EnviarEmail(a@x.example,\"" + (dir_ / "nada.xml").string() + "\",0,,)"),
              "Arquivo " + (dir_ / "nada.xml").string() + " não encontrado.");
    // A file that holds no invoice is refused, never read past the collection.
    WriteFile(dir_ / "vazio.xml", "<?xml version=\"1.0\"?><procEventoNFe/>");
    try {
        Run("NFE.EnviarEmail(a@x.example,\"" + (dir_ / "vazio.xml").string() + "\",0,,)");
        ADD_FAILURE() << "no error";
    } catch (const EInvalidInvoiceFile& e) {
        EXPECT_EQ(e.FileName(), (dir_ / "vazio.xml").string());
    }
}

// A caller of the command gets the refusal as an error, never a reply: the
// same file is answered as sent while it matches its authorisation.
TEST_F(NFeCommandProcessorTest, EmailMethodRefusesAFileChangedAfterItsAuthorisation) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("openssl");
    StartServer();
    const std::filesystem::path xml = PlaceXml("03");
    const std::string command = "NFE.EnviarEmail(a@x.example,\"" + xml.string() + "\",0,,)";
    const std::string authorised = ReadFile(xml);
    // Puts a 1 before every total, so 150.00 would become 1150.00. The XML stays well formed, but
    // the signed content no longer matches its signature.
    WriteFile(xml, StringReplace(authorised, "<vNF>", "<vNF>1", {rfReplaceAll}));
    try {
        const std::string reply = Run(command);
        ADD_FAILURE() << "answered " << reply;
    } catch (const EInvoiceNotAuthorised& e) {
        EXPECT_EQ(e.FileName(), xml.string());
        // Only the start is compared, up to the opening parenthesis; the detail inside it is left
        // free.
        EXPECT_TRUE(StartsStr("O arquivo XML não confere com a autorização da SEFAZ [" + xml.string() +
                                  "]: assinatura digital inválida (",
                              e.Message()))
            << e.Message();
    }
    EXPECT_TRUE(server_->Messages().empty());
    // Exactly the signed bytes go back, since a signature depends on the content as it was signed.
    WriteFile(xml, authorised);
    TVrelNFeCmd cmd;
    cmd.SetComando(command);
    // Unlike Run, these inputs carry the test server's port and a sender address, so the message
    // can be delivered and counted.
    TNFeCommandInputs in{*nfe_, connection_, 0, log_, "1000", "S", "1", "", "", "127.0.0.1", serverPort_,
                         "nfe@emitente.example", "", "", "", nullptr, false, false, false, false, cmd, false, mail_};
    ProcessNFeCommand(in);
    EXPECT_EQ(cmd.Resposta(), kEmailSentReply);
    EXPECT_EQ(server_->Messages().size(), 1u);
}

// One row of the table below. Printing and attaching are separate expectations because a sound PDF
// is attached without being printed.
struct PdfCase {
    const char* name;
    const char* printer;  // "danfe" (the window's printer), "base", "none"
    const char* existing; // "sound", "truncated", "none"
    bool cancelled;
    // When false, only pdfFolder_ is left empty; the printers still have their own path, so the
    // case shows that the workflow's setting decides.
    bool pdfFolder;
    bool expectPrint;
    // The femail value after the pass: with "2" exactly one message must have arrived, with any
    // other value none.
    const char* status;
    bool expectPdfAttached;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PdfCase.
// Failures then show the case name instead of the raw bytes.
void PrintTo(const PdfCase& c, std::ostream* os) { *os << c.name; }

class PdfRoadTest : public NFeCommandProcessorTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfRoadTest, AttachesOnlyASoundPdf) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdftotext");
    VREL_REQUIRE_PROGRAM("qpdf");
    const PdfCase& c = GetParam();
    StartServer();
    const auto n = Seed({"03"}, 1000, c.cancelled ? std::vector<std::string>{"--cancelled"} : std::vector<std::string>{});
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    PlaceXml("03");
    const std::string key = Samples().at("03").key;
    const std::filesystem::path pdf = pdfDir_ / (key + "-nfe.pdf");
    // Stays empty when there is no earlier PDF, so any file with content found after the pass
    // counts as printed.
    std::string before;
    if (std::string(c.existing) == "sound") before = MakePdf(pdf, "DANFE anterior");
    if (std::string(c.existing) == "truncated") {
        before = MakePdf(pdf, "DANFE anterior");
        // Cutting the file in half loses the end of the PDF, where its trailer stands. The file
        // still exists and is not empty, so a check for existence alone would accept it.
        before.resize(before.size() / 2);
        WriteFile(pdf, before);
    }
    // Proves the starting point: without it, a reprint caused by a bad test PDF would look like a
    // fault of the workflow.
    if (std::string(c.existing) == "sound") {
        EXPECT_TRUE(QpdfCheck(pdf));
    }
    // The cancellation event, in the month of sending.
    const std::filesystem::path event =
        eventDir_ / MonthFolderOf(Now()) / ("110111" + key + "01-procEventoNFe.xml");
    // The event is written in every case, also for invoices that are not cancelled, so that its
    // absence from their message means something.
    std::filesystem::create_directories(event.parent_path());
    WriteFile(event, "<procEventoNFe>cancelamento</procEventoNFe>");

    TVrelNFeDANFeRL printer;
    printer.MostraPreview = false;
    TVrelNFeDANFEClass base;
    // With "none" neither line runs and the pass starts with no printer linked.
    if (std::string(c.printer) == "danfe") nfe_->SetDANFE(&printer);
    if (std::string(c.printer) == "base") nfe_->SetDANFE(&base);
    printer.SetPathPDF(pdfDir_.string());
    base.SetPathPDF(pdfDir_.string());
    pdfFolder_ = c.pdfFolder ? pdfDir_.string() : "";

    RunInvoicePass();
    // The printers are local to the test, so the link is cut before they are destroyed.
    nfe_->SetDANFE(nullptr);

    EXPECT_EQ(Status(n.at("03")), c.status);
    // A new DANFE was printed when the folder holds a file other than the one
    // before: a sound PDF with the key, marked cancelled for a cancelled invoice.
    const bool printed = std::filesystem::exists(pdf) && ReadFile(pdf) != before;
    EXPECT_EQ(printed, c.expectPrint);
    if (printed) {
        EXPECT_TRUE(QpdfCheck(pdf));
        const std::string text = PdfText(pdf);
        EXPECT_NE(text.find(FormatAccessKey(key)), std::string::npos);
        // Compares two booleans, so the mark must be there for a cancelled invoice and must be
        // missing from a normal one.
        EXPECT_EQ(text.find("NF-e CANCELADA") != std::string::npos, c.cancelled);
    }
    const auto received = Received();
    if (std::string(c.status) != "2") {
        EXPECT_TRUE(received.empty());
        return;
    }
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    const std::filesystem::path parts(r.at("parts"));
    // The PDF, when attached, is part 3 and the event comes after it: part 4 in
    // CancelledPrintedAgainWithEvent, part 3 in CancelledWithoutPdfFolder.
    int part = 3;
    if (c.expectPdfAttached) {
        EXPECT_EQ(r.at("part.3.filename"), pdf.filename().string());
        EXPECT_EQ(ReadFile(parts / "part-3.bin"), ReadFile(pdf));
        if (!c.expectPrint) {
            EXPECT_EQ(ReadFile(pdf), before);
        }
        ++part;
    }
    const std::string p = "part." + std::to_string(part);
    if (c.cancelled) {
        EXPECT_EQ(r.at(p + ".filename"), event.filename().string());
        EXPECT_EQ(ReadFile(parts / ("part-" + std::to_string(part) + ".bin")), ReadFile(event));
    } else {
        // For a normal invoice the message ends here; no further part may follow.
        EXPECT_EQ(r.count(p + ".type"), 0u);
    }
}

// SoundPdfReused and CancelledPrintedAgainWithEvent start from the same sound PDF: the normal
// invoice keeps it, the cancelled one is printed again because the old sheet lacks the mark.
INSTANTIATE_TEST_SUITE_P(
    Pdf, PdfRoadTest,
    ::testing::Values(PdfCase{"NoPdfFolder", "danfe", "sound", false, false, false, "2", false},
                      PdfCase{"SoundPdfReused", "danfe", "sound", false, true, false, "2", true},
                      PdfCase{"MissingPdfPrinted", "danfe", "none", false, true, true, "2", true},
                      PdfCase{"TruncatedPdfPrintedAgain", "danfe", "truncated", false, true, true, "2", true},
                      PdfCase{"CancelledPrintedAgainWithEvent", "danfe", "sound", true, true, true, "2", true},
                      PdfCase{"CancelledWithoutPdfFolder", "danfe", "none", true, false, false, "2", false},
                      PdfCase{"BasePrinterFails", "base", "none", false, true, false, "6", false},
                      PdfCase{"NoPrinterLinked", "none", "none", false, true, false, "6", false}),
    [](const ::testing::TestParamInfo<PdfCase>& info) { return std::string(info.param.name); });

TEST_F(NFeCommandProcessorTest, PrinterFailuresAreBookedAndNothingIsSent) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03"}, 1000);
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    PlaceXml("03");
    TVrelNFeDANFEClass base;
    base.SetPathPDF(pdfDir_.string());
    nfe_->SetDANFE(&base);
    pdfFolder_ = pdfDir_.string();
    RunInvoicePass();
    nfe_->SetDANFE(nullptr);
    // Three messages nested in one: the sending, the creation of the file and the printer's own.
    // The comparison is exact, including the two spaces after "arquivo".
    const std::string text = "Erro ao enviar NFe via e-mail. Mensagem: Erro ao criar o arquivo  ImprimirDANFEPDF não "
                             "implementado em: TVrelNFeDANFEClass";
    EXPECT_EQ(Status(n.at("03")), "6");
    EXPECT_EQ(Inconsistencies(n.at("03")), std::vector<std::string>{"'E07'|'" + text + "'"});
    // The search starts after the time stamp, which changes with every run.
    EXPECT_NE(EmailLog().find(" ERRO] Numord: " + n.at("03") + ". Número: 47649. Envio para compras@cliente.example: " +
                              text + "\r\n"),
              std::string::npos)
        << EmailLog();
}

TEST_F(NFeCommandProcessorTest, DpecProtocolIsSetForOnePrintOnly) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const auto n = Seed({"03", "04"}, 1000);
    for (const auto& [sample, numord] : n) SetPartyEmails(numord, {"compras@cliente.example"});
    // 03 in DPEC contingency with its receipt in the database; 04 normal.
    const std::filesystem::path xml = PlaceXml("03");
    std::string text = ReadFile(xml);
    const std::size_t at = text.find("<tpEmis>1</tpEmis>");
    ASSERT_NE(at, std::string::npos);
    // 18 is the length of the replaced text: 8 for the opening tag, 1 for the digit and 9 for the
    // closing tag.
    text.replace(at, 18, "<tpEmis>4</tpEmis>");
    // Authorised as it now stands.
    WriteFile(xml, Signed(text));
    PlaceXml("04");
    Sql("UPDATE complementonfsaida SET recibodpec = '333180000000077' WHERE numord = " + n.at("03") + ";");
    TTestDANFE printer;
    printer.SetPathPDF(pdfDir_.string());
    nfe_->SetDANFE(&printer);
    pdfFolder_ = pdfDir_.string();

    RunInvoicePass();

    // 04 is the older invoice and goes first.
    EXPECT_EQ(printer.protocols, (std::vector<std::string>{"", "333180000000077"}));
    // Empty again after 03's print, otherwise the next invoice would be printed with 03's
    // protocol.
    EXPECT_EQ(printer.Protocolo, "");
    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_EQ(Status(n.at("04")), "2");

    // Restored also when the print raises; a protocol already set stays.
    Sql("UPDATE dadosnotanfe SET femail = 1;");
    // Without this the PDFs of the first pass would be reused and the raising printer would not be
    // called.
    std::filesystem::remove_all(pdfDir_);
    std::filesystem::create_directories(pdfDir_);
    printer.raise = true;
    printer.Protocolo = "";
    RunInvoicePass();
    EXPECT_EQ(printer.Protocolo, "");
    EXPECT_EQ(Status(n.at("03")), "6");
    // Status 1 puts both invoices back in the queue after the failed pass.
    Sql("UPDATE dadosnotanfe SET femail = 1;");
    printer.raise = false;
    printer.protocols.clear();
    // A protocol set beforehand takes precedence: 03 is printed with 999 and not with its own
    // receipt, and the value is still there afterwards.
    printer.Protocolo = "999";
    RunInvoicePass();
    EXPECT_EQ(printer.protocols, (std::vector<std::string>{"999", "999"}));
    EXPECT_EQ(printer.Protocolo, "999");
    nfe_->SetDANFE(nullptr);
}

TEST_F(NFeCommandProcessorTest, CancelledReprintIsMarkedCancelledForThatPrintOnly) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    // 04 normal, 03 cancelled; both samples keep the 4.00 protocol's status 100.
    const auto normal = Seed({"04"}, 1000);
    // Seeded in a call of its own because the option applies to the whole call. With the same
    // protocol status in both files, the mark has to come from the seeded rows.
    const auto cancelled = Seed({"03"}, 1100, {"--cancelled"});
    SetPartyEmails(normal.at("04"), {"compras@cliente.example"});
    SetPartyEmails(cancelled.at("03"), {"compras@cliente.example"});
    PlaceXml("04");
    PlaceXml("03");
    TTestDANFE printer;
    printer.SetPathPDF(pdfDir_.string());
    nfe_->SetDANFE(&printer);
    pdfFolder_ = pdfDir_.string();

    RunInvoicePass();

    // 04 is the older invoice and goes first.
    EXPECT_EQ(printer.canceladas, (std::vector<bool>{false, true}));
    EXPECT_FALSE(printer.Cancelada);
    EXPECT_EQ(Status(normal.at("04")), "2");
    EXPECT_EQ(Status(cancelled.at("03")), "2");

    // Cleared also when the print raises: the next DANFE is not marked.
    Sql("UPDATE dadosnotanfe SET femail = 1 WHERE numord = " + cancelled.at("03") + ";");
    printer.raise = true;
    printer.canceladas.clear();
    RunInvoicePass();
    // Only the cancelled invoice was queued, hence one entry. It is recorded although the print
    // raises, which shows that the mark was set before the failure.
    EXPECT_EQ(printer.canceladas, std::vector<bool>{true});
    EXPECT_FALSE(printer.Cancelada);
    EXPECT_EQ(Status(cancelled.at("03")), "6");
    // 04 is not cancelled, so its PDF from the first pass would be reused and no print would be
    // recorded. 03 needed no such removal.
    std::filesystem::remove(pdfDir_ / (Samples().at("04").key + "-nfe.pdf"));
    Sql("UPDATE dadosnotanfe SET femail = 1 WHERE numord = " + normal.at("04") + ";");
    printer.raise = false;
    printer.canceladas.clear();
    RunInvoicePass();
    EXPECT_EQ(printer.canceladas, std::vector<bool>{false});
    EXPECT_EQ(Status(normal.at("04")), "2");
    nfe_->SetDANFE(nullptr);
}

TEST_F(NFeCommandProcessorTest, CancelledReprintByTheDanfePrinterShowsTheCancellation) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    VREL_REQUIRE_PROGRAM("pdftotext");
    StartServer();
    const auto n = Seed({"03"}, 1000, {"--cancelled"});
    SetPartyEmails(n.at("03"), {"compras@cliente.example"});
    PlaceXml("03");
    const std::filesystem::path pdf = pdfDir_ / (Samples().at("03").key + "-nfe.pdf");
    // A sound PDF without the mark: a normal invoice would have it reused, so its replacement is
    // due to the cancellation.
    MakePdf(pdf, "DANFE anterior");
    // The window's own DANFE printer.
    const auto owner = std::make_unique<TVrelNFeDANFeRL>();
    // Used through the base class, the type SetDANFE is given; the owner keeps the object alive
    // until the test ends.
    TVrelNFeDANFEClass& printer = *owner;
    printer.MostraPreview = false;
    printer.SetPathPDF(pdfDir_.string());
    nfe_->SetDANFE(&printer);
    pdfFolder_ = pdfDir_.string();

    RunInvoicePass();
    nfe_->SetDANFE(nullptr);

    EXPECT_EQ(Status(n.at("03")), "2");
    EXPECT_FALSE(printer.Cancelada);
    const CommandResult text = PdfToText(pdf);
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.output.find("NF-e CANCELADA"), std::string::npos) << text.output.substr(0, 400);
    EXPECT_EQ(text.output.find("DANFE anterior"), std::string::npos);
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    // The attachment equals the file now in the folder, so the new print was sent and not the
    // earlier one.
    EXPECT_EQ(ReadFile(std::filesystem::path(received[0].at("parts")) / "part-3.bin"), ReadFile(pdf));
}

// Calls BookCommandFailure directly, without the processor. One call must reach the memo, the log,
// the history, the inconsistency table and the invoice's situation.
TEST_F(NFeCommandProcessorTest, FailuresAreBookedEverywhereThroughOneRoutine) {
    VREL_REQUIRE_PATH(SamplesDir());
    const auto n = Seed({"03"}, 1000);
    TVrelNFeCmd cmd;
    TCommandMemos memos;
    const TNFeCommandInputs in{*nfe_, connection_, 0, log_, n.at("03"), "S", "1", "", "", "", "", "", "", "", "",
                               nullptr, false, false, false, false, cmd, false, mail_, &memos};
    // Fixes the time so that the stamped line can be compared whole.
    const TClockOverride clock(EncodeDateTime(2024, 3, 5, 7, 8, 9, 0));
    // The failure text is passed twice: the first form begins with ". " because it is joined to
    // "Numord: " and the order number in the memo and the log, the second is stored as the
    // inconsistency's description.
    BookCommandFailure(in, memos.mCriacao, "R", "G10", ". Rejeição: 539 - Duplicidade", "Rejeição: 539 - Duplicidade",
                       "Nota rejeitada");
    const std::string line = "[05/03/2024 07:08:09 ERRO] Numord: " + n.at("03") + ". Rejeição: 539 - Duplicidade";
    EXPECT_EQ(memos.mCriacao.Lines.Text(), line + "\r\n");
    EXPECT_EQ(EmailLog(), line + "\r\n");
    // Two history rows are expected in this order: the text given by the caller, then the change
    // of situation.
    EXPECT_EQ(History(n.at("03")),
              (std::vector<std::string>{"'Nota rejeitada'", "'Situacao anterior: A atual: R'"}));
    EXPECT_EQ(Inconsistencies(n.at("03")), std::vector<std::string>{"'G10'|'Rejeição: 539 - Duplicidade'"});
    EXPECT_EQ(Trim(Rows("SELECT situacaonfe FROM complementonfsaida WHERE numord = " + n.at("03"))), "'R'");
}

}  // namespace
}  // namespace vrel::test
