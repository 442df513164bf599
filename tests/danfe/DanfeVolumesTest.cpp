// The transport box's volumes across pages, portrait and landscape, from
// none to thousands: the box starts on page 1 right after the taxes with
// the volumes that fit there, the rest follow on the next pages, each page's
// volumes under the volumes' captions; every volume once and in order, the
// items after the last one, no text cut or on another, the sheet numbers
// right. Each layout and count of volumes is a test of its own, its PDF read
// once for every check. VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <ostream>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
#include "TextosRecortados.h"

namespace vrel::test {
namespace {

// A word of the document and the page it is on (from 1).
struct Lugar {
    int pagina = 0;
    PdfWord palavra;
    bool operator<(const Lugar& o) const {
        return pagina != o.pagina ? pagina < o.pagina : palavra.yMin < o.palavra.yMin - 0.5;
    }
};

// The words of the volumes' captions, one of each caption.
const std::vector<std::string> kLegendas = {"QUANTIDADE", "ESPÉCIE", "MARCA", "NUMERAÇÃO", "BRUTO", "LÍQUIDO"};

// Each volume's numbering and count: a word of its own on its line.
std::string Numeracao(int v) {
    char s[16];
    std::snprintf(s, sizeof s, "NV%05d", v + 1);
    return s;
}
std::string Quantidade(int v) { return std::to_string(100001 + v); }

// One row: the layout and the count of volumes.
struct Volumes {
    TvogTipoImpressao tipo;
    int quantos;
    std::string Nome() const { return std::string(tipo == tiRetrato ? "portrait" : "landscape") + "_" + std::to_string(quantos); }
};

void PrintTo(const Volumes& v, std::ostream* os) { *os << v.Nome(); }

class DanfeVolumes : public DanfeTest, public ::testing::WithParamInterface<Volumes> {
protected:
    std::string Imprimir(TNFe& nota, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nota);
        return GuardarPdf(danfe.ArquivoPDF(), dir.path(), nome);
    }
};

// The words of each page joined by blanks in pdftotext's reading order: the
// page's text with its blank runs and line ends as single blanks.
std::vector<std::string> TextosDasPaginas(const std::vector<std::vector<PdfWord>>& paginas) {
    std::vector<std::string> textos;
    for (const auto& pagina : paginas) {
        std::string texto;
        for (const PdfWord& w : pagina) texto += (texto.empty() ? "" : " ") + w.text;
        textos.push_back(texto);
    }
    return textos;
}

// Every header field at its largest, three items and `volumes` volumes of
// their own numbering and count.
std::unique_ptr<TNFe> NotaComVolumes(const TNFe& base, int volumes) {
    std::vector<std::string> textos;
    auto nota = NotaNoMaximo(base, textos);
    TVolCollection& vol = nota->Transp.Vol;
    vol.Clear();
    for (int v = 0; v < volumes; ++v) {
        TVolCollectionItem& item = *vol.New();
        item.qVol = 100001 + v;
        item.esp = "CAIXA";
        item.marca = "MARCA";
        item.nVol = Numeracao(v);
        item.pesoB = Currency(12.5);
        item.pesoL = Currency(10);
    }
    return nota;
}

TEST_P(DanfeVolumes, VolumesContinueOnTheNextPagesUnderTheirCaptions) {
    const TvogTipoImpressao tipo = GetParam().tipo;
    const int volumes = GetParam().quantos;
    auto nota = NotaComVolumes(c.Nota(0), volumes);
    const PdfLido pdf(Imprimir(*nota, tipo, "volumes-" + GetParam().Nome()));
    const auto& paginas = pdf.palavras;
    const std::vector<std::string> textos = TextosDasPaginas(paginas);
    ASSERT_FALSE(paginas.empty());
    const int total = static_cast<int>(paginas.size());
    // the box's title and its first row on page 1
    const std::string titulo = tipo == tiRetrato ? "TRANSPORTADOR / VOLUMES TRANSPORTADOS" : "TRANSPORTADOR";
    EXPECT_NE(textos[0].find(titulo), std::string::npos);
    EXPECT_NE(textos[0].find("FRETE POR CONTA"), std::string::npos);
    // where each word of the document lies
    std::map<std::string, std::vector<Lugar>> lugaresDe;
    for (int p = 0; p < total; ++p)
        for (const PdfWord& w : paginas[static_cast<std::size_t>(p)]) lugaresDe[w.text].push_back({p + 1, w});
    const auto achar = [&](const std::string& texto) {
        const auto it = lugaresDe.find(texto);
        return it == lugaresDe.end() ? std::vector<Lugar>{} : it->second;
    };
    // each volume once, on the line of its count
    std::vector<Lugar> lugares;
    for (int v = 0; v < volumes; ++v) {
        const std::vector<Lugar> achados = achar(Numeracao(v)), quantidades = achar(Quantidade(v));
        ASSERT_EQ(achados.size(), 1u) << Numeracao(v);
        ASSERT_EQ(quantidades.size(), 1u) << Quantidade(v);
        EXPECT_EQ(quantidades[0].pagina, achados[0].pagina) << Numeracao(v);
        EXPECT_NEAR(quantidades[0].palavra.yMax, achados[0].palavra.yMax, 1) << Numeracao(v);
        lugares.push_back(achados[0]);
    }
    // in order, page by page and down each page
    for (std::size_t v = 1; v < lugares.size(); ++v)
        EXPECT_TRUE(lugares[v - 1] < lugares[v]) << Numeracao(static_cast<int>(v)) << " before the one above it";
    if (volumes > 0) {
        EXPECT_EQ(lugares.front().pagina, 1) << "the first volume is not on page 1";
    }
    // on each page with volumes, every caption above its first volume, in the box
    for (int p = 1; p <= total; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const auto primeiro = std::find_if(lugares.begin(), lugares.end(), [&](const Lugar& l) { return l.pagina == p; });
        if (primeiro == lugares.end()) continue;
        for (const std::string& legenda : kLegendas) {
            const bool acima = std::any_of(paginas[static_cast<std::size_t>(p - 1)].begin(),
                                           paginas[static_cast<std::size_t>(p - 1)].end(), [&](const PdfWord& w) {
                                               return w.text == legenda && w.yMax <= primeiro->palavra.yMin + 0.5 &&
                                                      w.yMin > primeiro->palavra.yMin - 30;
                                           });
            EXPECT_TRUE(acima) << legenda << " is not above the page's first volume";
        }
    }
    // page 1 holds as many volumes as fit: its last one right above the footer's box
    if (volumes > 0 && lugares.back().pagina > 1) {
        double ultimo = 0;
        for (const Lugar& l : lugares)
            if (l.pagina == 1) ultimo = std::max(ultimo, l.palavra.yMax);
        double rodape = 1e9;
        for (const PdfWord& w : paginas[0])
            if (w.text == "COMPLEMENTARES" && w.yMin > ultimo) rodape = std::min(rodape, w.yMin);
        EXPECT_LT(rodape - ultimo, 45) << "a blank strip under page 1's last volume";
    }
    // the items after the last volume, each once
    const std::vector<std::string> codigos = Codigos(*nota);
    for (const std::string& codigo : codigos) {
        const std::vector<Lugar> achados = achar(codigo);
        ASSERT_EQ(achados.size(), 1u) << codigo;
        if (!lugares.empty()) {
            EXPECT_TRUE(lugares.back() < achados[0]) << codigo << " is not after the last volume";
        }
    }
    // the sheet numbers
    for (int p = 1; p <= total; ++p)
        EXPECT_TRUE(std::regex_search(textos[static_cast<std::size_t>(p - 1)],
                                      std::regex("fl\\.\\s*" + std::to_string(p) + "\\s*/\\s*" +
                                                 std::to_string(total) + "\\b")))
            << "page " << p;
    // no text cut by its cell, lying on another or crossed by a rule
    ConferirCelulas(pdf, dir.path());
}

std::vector<Volumes> Linhas() {
    std::vector<Volumes> linhas;
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem})
        for (const int quantos : {0, 1, 3, 30, 40, 200, 2000}) linhas.push_back({tipo, quantos});
    return linhas;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DanfeVolumes, ::testing::ValuesIn(Linhas()),
                         [](const ::testing::TestParamInfo<Volumes>& info) { return info.param.Nome(); });

}  // namespace
}  // namespace vrel::test
