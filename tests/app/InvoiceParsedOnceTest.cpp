// The invoice XML is parsed once per invoice on the e-mail road: the send
// routine keeps the invoice the e-mail command loaded from the same file,
// and the command keeps it for the invoice's next address. A mark set on
// the loaded invoice in memory shows whether the file was parsed again.
#include <gtest/gtest.h>

#include "EmailRoadFixture.h"
#include "app/NFeCommandProcessor.h"
#include "app/SendMailMessage.h"
#include "nfe_component/VrelNFeNotasFiscais.h"

namespace vrel::test {
namespace {

constexpr int kMark = 424242;

class InvoiceParsedOnce : public EmailRoad {
protected:
    int LoadedNumber() {
        TNotasFiscais& notas = nfe_->NotasFiscais();
        return notas.Count() == 1 ? notas.Items(0)->NFe().Ide.nNF : -1;
    }
    void MarkLoaded() { nfe_->NotasFiscais().Items(0)->NFe().Ide.nNF = kMark; }
    std::string RunEmailCommand(const std::filesystem::path& xml, bool reuse) {
        TVrelNFeCmd cmd;
        cmd.SetComando("NFE.EnviarEmail(compras@cliente.example,\"" + xml.string() + "\",0,,)");
        TNFeCommandInputs in{*nfe_, connection_, 0, log_, "1000", "S", "1", "", "", "127.0.0.1", serverPort_,
                             "nfe@emitente.example", "", "", "NF-e", &body_, false, false, false, false, cmd, false,
                             mail_};
        in.mailLimits = limits_;
        in.reuseLoadedInvoice = reuse;
        ProcessNFeCommand(in);
        return cmd.Resposta();
    }
};

TEST_F(InvoiceParsedOnce, SendRoutineKeepsTheInvoiceLoadedFromTheSameFile) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const std::filesystem::path xml = PlaceXml("03");
    ASSERT_TRUE(nfe_->NotasFiscais().LoadFromFile(xml.string(), false));
    MarkLoaded();
    const TSmtpAccount account{.server = "127.0.0.1", .port = serverPort_, .sender = "nfe@emitente.example",
                               .limits = limits_};
    SendMailMessage(*nfe_, mail_, account, "compras@cliente.example", "NF-e", xml.string(), "", "", &body_);
    EXPECT_EQ(LoadedNumber(), kMark) << "the file was parsed again";
    // The message still carries the file's bytes.
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(ReadFile(std::filesystem::path(received[0].at("parts")) / "part-2.bin"), ReadFile(xml));

    // Another file, or none, is loaded (or cleared) as before.
    const std::filesystem::path copy = dir_ / "copia.xml";
    std::filesystem::copy_file(xml, copy);
    SendMailMessage(*nfe_, mail_, account, "compras@cliente.example", "NF-e", copy.string(), "", "", &body_);
    EXPECT_EQ(LoadedNumber(), 47649);
    SendMailMessage(*nfe_, mail_, account, "compras@cliente.example", "Aviso", "", "", "", &body_);
    EXPECT_EQ(nfe_->NotasFiscais().Count(), 0);
}

TEST_F(InvoiceParsedOnce, EmailCommandParsesForTheFirstAddressOnly) {
    VREL_REQUIRE_PATH(SamplesDir());
    VREL_REQUIRE_AIOSMTPD();
    StartServer();
    const std::filesystem::path xml = PlaceXml("03");
    struct Case {
        bool reuse;
        int number;  // of the invoice in the collection after the command
    } cases[] = {{true, kMark}, {false, 47649}};
    for (const Case& c : cases) {
        ASSERT_TRUE(nfe_->NotasFiscais().LoadFromFile(xml.string(), false));
        MarkLoaded();
        EXPECT_EQ(RunEmailCommand(xml, c.reuse), kEmailSentReply) << c.reuse;
        EXPECT_EQ(LoadedNumber(), c.number) << c.reuse;
    }
}

}  // namespace
}  // namespace vrel::test
