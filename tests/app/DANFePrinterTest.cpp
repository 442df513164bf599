// The DANFE printer's own options taken from the settings.
#include <gtest/gtest.h>

#include "app/DANFePrinter.h"
#include "app/SettingsFile.h"
#include "danfe/VrelNFeDANFeRL.h"

namespace vrel::test {
namespace {

// Fills a settings record with values that differ from each other, applies it to a fresh printer
// and reads each one back, so font sizes stored in the wrong fields would show. The last check
// wants DANFEClassOf to return the same object, seen as its TVrelNFeDANFEClass.
TEST(DANFePrinter, FontsLineHeightAndWatermarkComeFromTheSettings) {
    TDANFePrinterPtr printer = CreateDANFePrinter();
    TSettings s;
    s.impFonteRazaoSocial = 12;
    s.impFonteEndereco = 9;
    s.impFonteDemais = 7;
    s.impAlturaCampos = 40;
    s.marcadagua = "/srv/marca.png";
    ApplyDANFePrinterSettings(*printer, s);
    EXPECT_EQ(printer->Fonte().TamanhoFonteRazaoSocial, 12);
    EXPECT_EQ(printer->Fonte().TamanhoFonteEndereco, 9);
    EXPECT_EQ(printer->Fonte().TamanhoFonteDemaisCampos, 7);
    EXPECT_EQ(printer->AltLinhaComun, 40);
    EXPECT_EQ(printer->MarcadAgua, "/srv/marca.png");
    EXPECT_EQ(&DANFEClassOf(*printer), static_cast<TVrelNFeDANFEClass*>(printer.get()));
}

}  // namespace
}  // namespace vrel::test
