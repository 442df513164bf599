// The settings applied to the NF-e component and the DANFE printer.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/ApplySettings.h"
#include "app/EmailFileNames.h"
#include "platform/Text.h"

namespace vrel::test {
namespace {

// Checks that stored settings reach both the NF-e component's configuration and the DANFE printer.
// The fixture gives the two objects their form defaults; a test then changes fields of s_, calls
// Apply and reads the results back from the objects. Apply may run several times in one test on
// the same pair, so a later call also shows what an earlier one leaves behind. The last test does
// without the fixture and applies the printer settings to a printer that has no component.
class ApplySettingsNFe : public ::testing::Test {
protected:
    void SetUp() override {
        // Form defaults go in before any setting, so the tests can see a setting override them:
        // the top margin reads 0.7 before Apply and 7 after it.
        SetConfigurationFormDefaults(nfe_->Configuracoes());
        SetDANFEFormDefaults(danfe_);
        s_.numSerieCert = "0A";
        s_.localArquivo = dir_.path().string();
    }
    void Apply() { ApplySettings(*nfe_, *printer_, s_, dir_.path().string() + "/"); }

    TempDir dir_;
    std::unique_ptr<TVrelNFe> nfe_ = TVrelDFe::Criar<TVrelNFe>();
    std::unique_ptr<TVrelNFeDANFeRL> printer_ = std::make_unique<TVrelNFeDANFeRL>();
    // Bound to *printer_, so it must stay declared after printer_: members are initialised in the
    // order of their declaration.
    TVrelNFeDANFEClass& danfe_ = *printer_;
    TSettings s_;
};

TEST_F(ApplySettingsNFe, DocumentOptionsFoldersAndTheLinkedPrinter) {
    EXPECT_FALSE(danfe_.ExibeCampoFatura) << "form value before any setting";
    EXPECT_DOUBLE_EQ(danfe_.MargemSuperior(), 0.7);
    // This setting is a negative: true makes CamposFatObrigatorios false, yet it turns
    // ExibeCampoFatura on.
    s_.naoMostrarFatDesc = true;
    s_.gerarTag938 = true;
    s_.localNfe = "/srv/nfe";
    s_.localCan = "/srv/eventos";
    s_.localInu = "/srv/inu";
    s_.emissaoPathNFe = true;
    s_.localPdf = dir_.path().string() + "/pdf";
    // The stored numbers are not the digit counts themselves: 2 gives 4 decimals for the quantity,
    // and 1 on the next line gives 3 for the unit value.
    s_.impCasasDecimaisQtd = 2;
    s_.impCasasDecimaisValor = 1;
    s_.impDesc = s_.impValLiq = s_.unComercialTributavel = true;
    s_.impExpLogo = false;
    s_.site = "www.exemplo.com.br";
    s_.impressora = "Laser";
    Apply();
    // A reference into the component, not a copy, so the checks after the second Apply read the
    // new values through it.
    const TConfiguracoesNFe& c = nfe_->Configuracoes();
    EXPECT_EQ(c.Geral().VersaoDF(), ve400);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
    EXPECT_FALSE(c.Geral().CamposFatObrigatorios());
    EXPECT_EQ(c.Geral().ForcarGerarTagRejeicao938(), fgtSempre);
    EXPECT_EQ(c.Arquivos().PathNFe, "/srv/nfe");
    EXPECT_EQ(c.Arquivos().PathEvento, "/srv/eventos");
    EXPECT_EQ(c.Arquivos().PathInu, "/srv/inu");
    EXPECT_TRUE(c.Arquivos().EmissaoPathNFe);
    // Apply links the pair both ways: the component points to the printer and the printer back to
    // the component.
    ASSERT_EQ(nfe_->DANFE(), &danfe_);
    EXPECT_EQ(danfe_.VrelNFe(), nfe_.get());
    EXPECT_TRUE(danfe_.ExibeCampoFatura);
    EXPECT_FALSE(danfe_.QuebraLinhaEmDetalhamentos);
    EXPECT_TRUE(danfe_.ImprimeDescPorPercentual);
    EXPECT_EQ(danfe_.ImprimeValor, iuComercialETributavel);
    EXPECT_EQ(danfe_.CasasDecimais().qCom(), 4);
    EXPECT_EQ(danfe_.CasasDecimais().vUnCom(), 3);
    EXPECT_TRUE(danfe_.ImprimeTotalLiquido);
    EXPECT_FALSE(danfe_.ExpandeLogoMarca);
    EXPECT_FALSE(danfe_.MostraPreview);
    EXPECT_EQ(danfe_.Sistema, " ");
    EXPECT_EQ(danfe_.Site, "www.exemplo.com.br");
    EXPECT_EQ(danfe_.Impressora, "Laser");
    EXPECT_DOUBLE_EQ(danfe_.MargemSuperior(), 7);
    EXPECT_DOUBLE_EQ(danfe_.MargemEsquerda(), 5);
    // The folder was set without a final slash, and the printer holds it with one.
    EXPECT_EQ(danfe_.PathPDF(), dir_.path().string() + "/pdf/");

    // Options switched off again follow, except the unit choice, which keeps its value.
    s_.naoMostrarFatDesc = s_.gerarTag938 = s_.unComercialTributavel = false;
    Apply();
    EXPECT_TRUE(c.Geral().CamposFatObrigatorios());
    EXPECT_EQ(c.Geral().ForcarGerarTagRejeicao938(), fgtNunca);
    EXPECT_EQ(danfe_.ImprimeValor, iuComercialETributavel);
}

TEST_F(ApplySettingsNFe, OnlyTypeTwoPrintsLandscape) {
    // 3 comes after 2 on the same printer, so it also shows a landscape printer going back to
    // portrait.
    const std::pair<int, TvogTipoImpressao> cases[] = {{0, tiRetrato}, {1, tiRetrato}, {2, tiPaisagem}, {3, tiRetrato}};
    for (const auto& [stored, expected] : cases) {
        s_.tipoDanfe = stored;
        Apply();
        EXPECT_EQ(danfe_.TipoDANFE(), expected) << stored;
    }
}

// The PDF folder setting is a folder whatever its name: the printer writes
// the DANFE exactly where the e-mail command looks for it, also when the
// folder's name has a dot ("pdf.v2" was once split into a folder and a file
// name, so the printer wrote one file "pdf.v2" for every invoice).
TEST_F(ApplySettingsNFe, ThePrinterWritesTheDanfeWhereTheEmailCommandLooksForIt) {
    TNFe nfe;
    nfe.infNFe.ID = "NFe35200714200166000187550010000000071123456780";
    const std::string base = dir_.path().string();
    // A plain name, a dot in the last folder, blanks around a path that already ends in a slash,
    // and dots in both the parent and the last folder.
    const std::string settings[] = {base + "/pdf", base + "/pdf.v2", "  " + base + "/pdf.v2/  ", base + "/v1.5/pdf.d"};
    for (const std::string& setting : settings) {
        SCOPED_TRACE(setting);
        s_.localPdf = setting;
        Apply();
        // Blanks go and a slash is added only where it is missing, so the third setting gives
        // base/pdf.v2/ with one slash. The file name is the invoice ID without its "NFe" prefix.
        const std::string esperado = Trim(setting) + (EndsStr("/", Trim(setting)) ? "" : "/") +
                                     "35200714200166000187550010000000071123456780-nfe.pdf";
        EXPECT_EQ(printer_->NomeArquivoPDF(nfe), esperado);
        EXPECT_EQ(DanfePdfFileName(setting, nfe.infNFe.ID), esperado);
        // A folder name with a dot must not leave its last part behind as the document name.
        EXPECT_EQ(danfe_.NomeDocumento(), "");
    }
}

TEST(ApplyDANFePrinterSettings, FontsLineHeightAndWatermarkComeFromTheSettings) {
    TVrelNFeDANFeRL printer;
    TSettings s;
    s.impFonteRazaoSocial = 12;
    s.impFonteEndereco = 9;
    s.impFonteDemais = 7;
    s.impAlturaCampos = 40;
    s.marcadagua = "/srv/marca.png";
    ApplyDANFePrinterSettings(printer, s);
    EXPECT_EQ(printer.Fonte().TamanhoFonteRazaoSocial, 12);
    EXPECT_EQ(printer.Fonte().TamanhoFonteEndereco, 9);
    EXPECT_EQ(printer.Fonte().TamanhoFonteDemaisCampos, 7);
    EXPECT_EQ(printer.AltLinhaComun, 40);
    EXPECT_EQ(printer.MarcadAgua, "/srv/marca.png");
}

}  // namespace
}  // namespace vrel::test
