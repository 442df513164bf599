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

TEST_F(DanfeDocument, ManyItemInvoicesPrintEveryItemOnceWithRightSheetNumbers) {
    c.Carregar(Sample(kSample01));
    for (int itens : {1, 41, 150, 500, 990}) {
        SCOPED_TRACE(itens);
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
}

}  // namespace vrel::test
