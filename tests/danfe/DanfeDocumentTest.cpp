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

// One test per sample, each its own CTest entry.
class DanfeDocumentAmostra : public DanfeDocument, public ::testing::WithParamInterface<const char*> {};

TEST_P(DanfeDocumentAmostra, EverySampleInvoicePassesTheDocumentChecks) {
    c.Carregar(Sample(GetParam()));
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    ConferirDocumento(danfe.ArquivoPDF(), c.Nota(0), dir.path());
}

INSTANTIATE_TEST_SUITE_P(Amostras, DanfeDocumentAmostra,
                         ::testing::Values(kSample01, "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml", kSample04,
                                           "06_nfeProc55_prod_ICMS20_semPagamento90.xml",
                                           "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml",
                                           "09_NFe65_NFCe_qrcode_signed_sigOK.xml"),
                         // "Amostra01" ... by the number the file name starts with
                         [](const auto& info) { return "Amostra" + std::string(info.param).substr(0, 2); });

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
