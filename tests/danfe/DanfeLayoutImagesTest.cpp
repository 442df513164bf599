// Page 1 of each of the other layouts rendered at 100 dpi and compared, pixel
// by pixel, with the reference rendering kept in tests/data/danfe (looked at
// when it was written): the landscape DANFE of sample 01, the simplified
// DANFE of five items, the correction letter of sample 12 and a voiding
// document. A block moved or missing changes more pixels than the bound
// lets through (checked on the landscape page shifted by a few pixels).
//
// VREL_UPDATE_DANFE_REFERENCES=1 writes the renderings as the new references.
#include <fstream>

#include "DanfeSupport.h"
#include "nfe_component/VrelNFe.h"

namespace vrel::test {
namespace {

constexpr int kDpi = 100;
constexpr double kLimite = 0.01;

class DanfeLayoutImages : public DanfeTest {
protected:
    // Page 1's rendering compared with the named reference; the rendering.
    std::string Comparar(const std::string& pdf, const std::string& referencia) {
        const std::string png = RenderizarPng(pdf, dir.path(), kDpi);
        const std::filesystem::path arquivo = TestDataDir() / "danfe" / (referencia + ".png");
        if (std::getenv("VREL_UPDATE_DANFE_REFERENCES")) std::ofstream(arquivo, std::ios::binary) << png;
        if (!std::filesystem::exists(arquivo)) {
            ADD_FAILURE() << "no reference " << arquivo << " (VREL_UPDATE_DANFE_REFERENCES=1 writes it)";
            return png;
        }
        const double d = DiferencaPng(png, LoadFileBytes(arquivo.string()));
        EXPECT_LT(d, kLimite) << referencia << ": " << d * 100 << " % of the pixels differ";
        return png;
    }
};

TEST_F(DanfeLayoutImages, EachLayoutLooksAsItsReference) {
    danfe.SetTipoDANFE(tiPaisagem);
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    const std::string paisagem = Comparar(danfe.ArquivoPDF(), "layout-paisagem");

    // a block moved by a few pixels is caught: the same page drawn 1 mm lower
    const std::filesystem::path deslocado = dir.path() / "deslocado";
    const CommandResult r = RunCommand("pdftoppm -gray -png -r " + std::to_string(kDpi) +
                                       " -f 1 -l 1 -singlefile -y -4 -H 827 -W 1170 " +
                                       ShellQuote(danfe.ArquivoPDF()) + " " + ShellQuote(deslocado.string()));
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_GT(DiferencaPng(LoadFileBytes(deslocado.string() + ".png"), paisagem), kLimite);

    danfe.SetTipoDANFE(tiSimplificado);
    auto nota = NotaComItens(c.Nota(0), 5, true);
    danfe.ImprimirDANFEPDF(nota.get());
    Comparar(danfe.ArquivoPDF(), "layout-simplificado");

    ASSERT_TRUE(c.Componente().EventoNFe().LerXML(Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml")));
    danfe.ImprimirEVENTOPDF(nullptr);
    Comparar(danfe.ArquivoPDF(), "layout-evento-cce");

    TinutNFe& inut = c.Componente().InutNFe();
    inut.ID = "ID35250345678901234567550010000000050000000009";
    inut.RetInutNFe.cUF = 35;
    inut.RetInutNFe.ano = 25;
    inut.RetInutNFe.Modelo = 55;
    inut.RetInutNFe.Serie = 1;
    inut.RetInutNFe.nNFIni = 5;
    inut.RetInutNFe.nNFFin = 9;
    inut.RetInutNFe.cStat = 102;
    inut.RetInutNFe.xMotivo = "Inutilizacao de numero homologado";
    inut.RetInutNFe.xJust = "Numeracao pulada por falha no sistema emissor";
    inut.RetInutNFe.nProt = "135250000987654";
    danfe.ImprimirINUTILIZACAOPDF(nullptr);
    Comparar(danfe.ArquivoPDF(), "layout-inutilizacao");
}

}  // namespace
}  // namespace vrel::test
