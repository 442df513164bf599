// Every sample invoice and invoices of many items made from sample 01, exported
// by the printer and checked page by page.
#include <gtest/gtest.h>

#include "DanfeSupport.h"

namespace vrel::test {

// Each test loads its own samples.
class DanfeDocument : public DanfeTest {
protected:
    DanfeDocument() : DanfeTest({}) {}
};

TEST_F(DanfeDocument, EverySampleInvoicePassesTheDocumentChecks) {
    for (const char* sample : {kSample01, "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml",
                               kSample04, "06_nfeProc55_prod_ICMS20_semPagamento90.xml",
                               "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml",
                               "09_NFe65_NFCe_qrcode_signed_sigOK.xml"}) {
        SCOPED_TRACE(sample);
        c.Limpar();
        c.Carregar(Sample(sample));
        danfe.ImprimirDANFEPDF(&c.Nota(0));
        ConferirDocumento(danfe.ArquivoPDF(), c.Nota(0), dir.path());
    }
}

// One test per size, so the long invoices are checked side by side and none
// of them carries the others' time.
class DanfeDocumentItens : public DanfeDocument, public ::testing::WithParamInterface<int> {};

TEST_P(DanfeDocumentItens, ManyItemInvoicesPrintEveryItemOnceWithRightSheetNumbers) {
    c.Carregar(Sample(kSample01));
    const int itens = GetParam();
    auto nota = NotaComItens(c.Nota(0), itens);
    TNFe& nfe = *nota;
    danfe.ImprimeValor = iuComercialETributavel;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    danfe.ImprimirDANFEPDF(&nfe);
    ConferirDocumento(danfe.ArquivoPDF(), nfe, dir.path());
    if (itens == 990) {
        EXPECT_GT(PdfPages(danfe.ArquivoPDF()), 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Itens, DanfeDocumentItens, ::testing::Values(1, 41, 150, 500, 990));

}  // namespace vrel::test
