// An invoice e-mailed through the mail component to the aiosmtpd peer,
// checked with Python's email package: the XML attachment named after the
// key with the bytes GravarStream writes, the printer's PDF, CC and
// Reply-To; the component's status during and after a send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NFeComponentSupport.h"
#include "TestDANFE.h"
#include "foundation/SocketTestSupport.h"
#include "net/SmtpPeers.h"
#include "net/VrelMail.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

using test::ComponenteNFe;

// The send is first refused for want of a mail component and then made with one, and the message
// is judged by what the peer received. Mail component and printer are handed over by address, so
// both locals must stay alive while an invoice is being sent.
TEST(NotaFiscalEmail, InvoiceWithXmlAndPdfThroughTheMailComponent) {
    VREL_REQUIRE_AIOSMTPD();
    test::SmtpServer server;
    ASSERT_TRUE(server.Ready()) << server.Log();

    ComponenteNFe c;
    TVrelMail mail;
    mail.SetHost("127.0.0.1");
    mail.SetPort(server.Port());
    mail.TimeOut = 5000;
    mail.From = "nfe@empresa.test";
    test::TTestDANFE danfe;
    danfe.SetPathPDF((c.pasta / "pdf").string());
    ForceDirectories((c.pasta / "pdf").string());
    c.nfe->SetDANFE(&danfe);

    NotaFiscal& nota = *c.Notas().Add();
    ASSERT_TRUE(nota.LerXML(test::NFeMinima(test::kChave1, 9, "EMPRESA AÇÚCAR")));

    // This call has to come before SetMAIL, since it depends on there being no mail component. The
    // status recorder is not yet in place either, so the refused call leaves nothing in the list
    // compared below.
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { nota.EnviarEmail("a@b.test", "x"); }),
              "Componente VrelMail não associado");
    c.nfe->SetMAIL(&mail);

    std::vector<TStatusVrelNFe> estados;
    // Status is read inside the callback, so the list holds the state at each notification, in
    // order.
    c.nfe->OnStatusChange = [&](TVrelDFe*) { estados.push_back(c.nfe->Status()); };
    TStringList mensagem, cc, replyTo;
    mensagem.Add("Segue a NF-e 9.");
    cc.Add("copia@cliente.test");
    replyTo.Add("resposta@empresa.test");
    nota.EnviarEmail("cliente@cliente.test", "NF-e 9", &mensagem, true, &cc, nullptr, &replyTo);
    EXPECT_EQ(estados, (std::vector<TStatusVrelNFe>{stNFeEmail, stIdle}));
    ASSERT_EQ(danfe.recebidas.size(), 1u);
    // Addresses are compared: the printer got the invoice's own model, not a copy of it.
    EXPECT_EQ(danfe.recebidas[0], &nota.NFe());

    const auto mensagens = server.WaitForMessages(1);
    ASSERT_EQ(mensagens.size(), 1u);
    const auto r = test::CheckMessage(mensagens[0].eml, mensagens[0].json, c.pasta / "partes");
    EXPECT_EQ(r.at("exit"), "0");
    EXPECT_EQ(r.at("header.subject"), "NF-e 9");
    EXPECT_EQ(r.at("header.to"), "cliente@cliente.test");
    EXPECT_EQ(r.at("header.cc"), "copia@cliente.test");
    EXPECT_EQ(r.at("header.reply-to"), "resposta@empresa.test");
    EXPECT_EQ(r.at("part.2.filename"), std::string(test::kChave1) + "-nfe.xml");
    // The expected bytes are written after the send and compared in full, so a changed line break
    // or a re-encoded accent in the attachment fails here.
    TMemoryStream xml;
    nota.GravarStream(xml);
    EXPECT_EQ(test::ReadFile(c.pasta / "partes" / "part-2.bin"),
              std::string(xml.Memory(), static_cast<std::size_t>(xml.Size())));
    EXPECT_EQ(r.at("part.3.filename"), std::string(test::kChave1) + "-nfe.pdf");
    EXPECT_EQ(test::ReadFile(c.pasta / "partes" / "part-3.bin"), test::ReadFile(danfe.ArquivoPDF()));
}

TEST(NotaFiscalEmail, StatusReturnsToIdleAfterARefusedSend) {
    ComponenteNFe c;
    TVrelMail mail;
    mail.SetHost("127.0.0.1");
    mail.SetPort(std::to_string(test::FreeLoopbackPort()));  // nothing listens there
    mail.TimeOut = 2000;
    mail.SetAttempts(1);
    c.nfe->SetMAIL(&mail);
    NotaFiscal& nota = *c.Notas().Add();
    ASSERT_TRUE(nota.LerXML(test::NFeMinima(test::kChave1, 9)));
    std::vector<TStatusVrelNFe> estados;
    c.nfe->OnStatusChange = [&](TVrelDFe*) { estados.push_back(c.nfe->Status()); };
    // No printer is attached in this test, so the PDF is switched off and the refused connection
    // is what makes the call throw. The exception type is left open; what matters is that the idle
    // state was announced before the exception reached the caller.
    EXPECT_ANY_THROW(nota.EnviarEmail("cliente@cliente.test", "NF-e 9", nullptr, false));
    EXPECT_EQ(estados, (std::vector<TStatusVrelNFe>{stNFeEmail, stIdle}));
    EXPECT_EQ(c.nfe->Status(), stIdle);
}

}  // namespace
}  // namespace vrel
