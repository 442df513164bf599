// The printer link between the NF-e component and its DANFE printer, and
// printing delegated by the collection and by an invoice.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "NFeComponentSupport.h"
#include "TestDANFE.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/FileSystem.h"

namespace vrel {
namespace {

using test::ComponenteNFe;
using test::TTestDANFE;

// Each object holds a plain pointer to the other, and the test keeps both in separate owners.
// Every step acts on one side and checks the pointer held by the other.
TEST(DANFeLink, TwoWayLinkFollowsEitherSideAndFreeing) {
    ComponenteNFe c;
    auto primeiro = std::make_unique<TTestDANFE>();
    c.nfe->SetDANFE(primeiro.get());
    EXPECT_EQ(primeiro->VrelNFe(), c.nfe.get());

    // A second printer, linked from its side, unlinks the first.
    auto segundo = std::make_unique<TTestDANFE>();
    segundo->SetVrelNFe(c.nfe.get());
    EXPECT_EQ(c.nfe->DANFE(), segundo.get());
    EXPECT_EQ(primeiro->VrelNFe(), nullptr);

    // Freeing the linked printer clears the component's link.
    segundo.reset();
    EXPECT_EQ(c.nfe->DANFE(), nullptr);

    // Freeing the component clears the printer's link.
    {
        // primeiro is free to be linked here because segundo displaced it earlier. The inner block
        // destroys outro while primeiro is still alive, so the check after it reads a printer that
        // outlived its component.
        ComponenteNFe outro;
        outro.nfe->SetDANFE(primeiro.get());
        EXPECT_EQ(primeiro->VrelNFe(), outro.nfe.get());
    }
    EXPECT_EQ(primeiro->VrelNFe(), nullptr);

    // Unlinking from the printer's side.
    c.nfe->SetDANFE(primeiro.get());
    primeiro->SetVrelNFe(nullptr);
    EXPECT_EQ(c.nfe->DANFE(), nullptr);
}

TEST(DANFeLink, NewInvoiceTakesThePrintersLayout) {
    ComponenteNFe c;
    TTestDANFE danfe;
    danfe.SetTipoDANFE(tiPaisagem);
    c.nfe->SetDANFE(&danfe);
    EXPECT_EQ(c.Notas().Add()->NFe().Ide.tpImp, tiPaisagem);
}

TEST(DANFeLink, PrintingWithoutAPrinter) {
    ComponenteNFe c;
    NotaFiscal& nota = *c.Notas().Add();
    const auto semPrinter = [](auto chamada) { return test::ErrorTextOf<EVrelNFeException>(chamada); };
    EXPECT_EQ(semPrinter([&] { c.Notas().ImprimirPDF(); }), "Componente DANFE não associado.");
    EXPECT_EQ(semPrinter([&] { c.Notas().Imprimir(); }), "Componente DANFE não associado.");
    EXPECT_EQ(semPrinter([&] { c.Notas().ImprimirResumido(); }), "Componente DANFE não associado.");
    // The invoice has its own message, spelled "DANFe" where the collection's says "DANFE". The
    // comparison is exact, so merging the two texts would fail here.
    EXPECT_EQ(semPrinter([&] { nota.ImprimirPDF(); }), "Componente DANFe não associado.");
    // The configured model picks the printer name in the invoice's message. After this change the
    // same missing link is reported as "DANFCe".
    c.nfe->Configuracoes().Geral().SetModeloDF(moNFCe);
    EXPECT_EQ(semPrinter([&] { nota.Imprimir(); }), "Componente DANFCe não associado.");
}

TEST(DANFeLink, CollectionPassesNoInvoiceAndAnInvoiceItself) {
    ComponenteNFe c;
    TTestDANFE danfe;
    danfe.SetPathPDF((c.pasta / "pdf").string());
    ForceDirectories((c.pasta / "pdf").string());
    c.nfe->SetDANFE(&danfe);
    // Two complete documents stand one after the other in a single string, and the load must make
    // one invoice of each.
    ASSERT_TRUE(c.Notas().LoadFromString(test::NFeMinima(test::kChave1, 1) + test::NFeMinima(test::kChave2, 2), false));

    c.Notas().ImprimirPDF();
    ASSERT_EQ(danfe.recebidas.size(), 1u);
    // A null invoice pointer tells the printer to print the whole collection. One call covers both
    // invoices, so recebidas grows by one and not by two.
    EXPECT_EQ(danfe.recebidas[0], nullptr);
    const std::string pasta = danfe.PathPDF();
    // ArquivoPDF lists a file per invoice, joined by CRLF with none after the last. The names
    // follow pasta directly because PathPDF already ends with the separator.
    EXPECT_EQ(danfe.ArquivoPDF(), pasta + test::kChave1 + "-nfe.pdf\r\n" + pasta + test::kChave2 + "-nfe.pdf");

    NotaFiscal& segunda = *c.Notas().Items(1);
    segunda.ImprimirPDF();
    ASSERT_EQ(danfe.recebidas.size(), 2u);
    // Comparing addresses proves that the printer gets the invoice's own model and not a copy.
    // ArquivoPDF is then replaced, not extended: it names the second key alone.
    EXPECT_EQ(danfe.recebidas[1], &segunda.NFe());
    EXPECT_EQ(danfe.ArquivoPDF(), pasta + test::kChave2 + "-nfe.pdf");
    EXPECT_TRUE(FileExists(danfe.ArquivoPDF()));

    segunda.Imprimir();
    EXPECT_EQ(danfe.recebidas.back(), &segunda.NFe());
}

TEST(DANFeLink, EntryPointsAPrinterDoesNotOverride) {
    ComponenteNFe c;
    TTestDANFE danfe;
    c.nfe->SetDANFE(&danfe);
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { c.Notas().ImprimirResumido(); }),
              "ImprimirDANFEResumido não implementado em: TTestDANFE");
    TMemoryStream pdf;
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { c.Notas().ImprimirResumidoPDF(pdf); }),
              "ImprimirDANFEResumidoPDF não implementado em: TTestDANFE");
    // With the base class used directly, the message carries its name instead of TTestDANFE, so
    // the name follows the object that was called.
    TVrelNFeDANFEClass base;
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { base.ImprimirEVENTOPDF(); }),
              "ImprimirEVENTOPDF não implementado em: TVrelNFeDANFEClass");
    EXPECT_EQ(test::ErrorTextOf<EVrelNFeException>([&] { base.ImprimirINUTILIZACAO(); }),
              "ImprimirINUTILIZACAO não implementado em: TVrelNFeDANFEClass");
}

TEST(DANFeLink, CanceladaOnlyWhileThePrintRuns) {
    ComponenteNFe c;
    TTestDANFE danfe;
    c.nfe->SetDANFE(&danfe);
    c.Notas().ImprimirCancelado();
    EXPECT_TRUE(danfe.canceladaDurante);
    EXPECT_FALSE(danfe.Cancelada);
    // The second run throws in the middle of printing. Cancelada must be put back on that path
    // too, or the next ordinary print would still be marked as cancelled.
    danfe.falharImpressao = true;
    EXPECT_THROW(c.Notas().ImprimirCancelado(), std::runtime_error);
    EXPECT_TRUE(danfe.canceladaDurante);
    EXPECT_FALSE(danfe.Cancelada);
}

TEST(DANFeLink, PdfFolderFollowsTheFirstInvoice) {
    ComponenteNFe c;
    TTestDANFE danfe;
    const std::string base = (c.pasta / "pdf").string();
    danfe.SetPathPDF(base);
    danfe.UsaSeparadorPathPDF = true;
    // Without a component or invoices the folder stays as it is.
    EXPECT_EQ(danfe.SepararPastaPDF(base), base);
    c.nfe->SetDANFE(&danfe);
    EXPECT_EQ(danfe.SepararPastaPDF(base), base);

    TArquivosConfNFe& arquivos = c.nfe->Configuracoes().Arquivos();
    arquivos.SetSepararPorCNPJ(true);
    arquivos.SetAdicionarLiteral(true);
    ASSERT_TRUE(c.Notas().LoadFromString(test::NFeMinima(test::kChave1, 1), false));
    // NFeMinima writes no model, so the test sets it by hand: 55 gives the folder "NFe" and 65
    // gives "NFCe". The CNPJ folder comes from the issuer in the loaded document.
    c.Notas().Items(0)->NFe().Ide.modelo = 55;
    // PathPDF returns the separated folder with a closing slash, while SepararPastaPDF, checked
    // below, returns it without one.
    EXPECT_EQ(danfe.PathPDF(), base + "/11222333000181/NFe/");
    c.Notas().Items(0)->NFe().Ide.modelo = 65;
    EXPECT_EQ(danfe.SepararPastaPDF(base), base + "/11222333000181/NFCe");
}

TEST(DANFeLink, StatusChangeIsAnnouncedOnce) {
    ComponenteNFe c;
    int avisos = 0;
    c.nfe->OnStatusChange = [&](TVrelDFe*) { ++avisos; };
    c.nfe->SetStatus(stNFeEmail);
    // Setting the status it already has raises no event. Of the three calls, the first and the
    // last change something, which makes 2.
    c.nfe->SetStatus(stNFeEmail);
    c.nfe->SetStatus(stIdle);
    EXPECT_EQ(avisos, 2);
}

}  // namespace
}  // namespace vrel
