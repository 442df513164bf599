// The landscape's boxes that page 1 cannot hold even with its rows, values
// and additional data at their smallest (the places, instalments and the
// service tax box on a page shortened by its margins): on the page they
// move to, each box is laid out as on page 1, from the margin the stub no
// longer takes, no divider across a caption or value and no two texts on
// each other; the item table follows them, every item once, and its heading
// is the table's own when no item went before it.
#include <algorithm>

#include "DanfeSupport.h"
#include "PalavrasCortadas.h"
#include "danfe/frlDANFeRLPaisagem.h"

namespace vrel::test {
namespace {

constexpr double kPt = 0.75;                                                  // points per report pixel
constexpr double kLateral = TfrlDANFeRLPaisagem::kLarguraLateral * kPt;  // the stub and the cut line

class DanfePaisagemQuadros : public DanfeTest {
protected:
    DanfePaisagemQuadros() : DanfeTest({kSample01, kSample04}) {}
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.SetTipoDANFE(tiPaisagem);
    }
    std::vector<std::vector<PdfWord>> Imprimir(TNFe& nfe) {
        danfe.ImprimirDANFEPDF(&nfe);
        pdf = danfe.ArquivoPDF();
        return PdfWordsByPage(pdf);
    }
    std::string pdf;
};

// A box of the page: the page it is on and its top, found by a caption word
// of its first row (the box's rows are 30 px high).
struct Caixa {
    int pagina = 0;
    double topo = 0;
};
Caixa Achar(const std::vector<std::vector<PdfWord>>& paginas, const std::string& ancora) {
    for (std::size_t p = 0; p < paginas.size(); ++p)
        for (const PdfWord& w : paginas[p])
            if (w.text == ancora) return {static_cast<int>(p) + 1, w.yMin - 2};
    ADD_FAILURE() << "no caption " << ancora;
    return {};
}

// A box's captions (the small texts; the values are 9 pt), each with its
// place from the box's top and from the page's left; left of `x0` (the
// stub) nothing is the box's.
std::vector<std::tuple<std::string, double, double>> Legendas(const std::vector<PdfWord>& pagina, const Caixa& c,
                                                              int linhas, double x0) {
    std::vector<std::tuple<std::string, double, double>> legendas;
    for (const PdfWord& w : pagina)
        if (w.xMin >= x0 && w.yMin >= c.topo && w.yMax <= c.topo + linhas * 30 * kPt && w.yMax - w.yMin < 7.5)
            legendas.emplace_back(w.text, w.xMin, w.yMin - c.topo);
    std::sort(legendas.begin(), legendas.end());
    return legendas;
}

TEST_F(DanfePaisagemQuadros, BoxesMovedToPageTwoAreLaidOutAsOnPageOne) {
    // the boxes looked at: an anchor caption of its first row, and its rows
    struct Quadro {
        const char* ancora;
        int linhas;
    };
    const Quadro transporte{"ANTT", 3}, imposto{"ICMS", 2};
    struct Caso {
        const char* nome;
        std::function<void(TNFe&)> extra;  // what pushes the boxes off page 1
        std::vector<Quadro> movidos;
        std::vector<Quadro> ficam = {};  // boxes page 1 keeps, with the room its fit takes
    };
    const auto volumes = [](TNFe& n, int quantos) {
        for (int i = 0; i < quantos; ++i) n.Transp.Vol.New()->qVol = 100 + i;
    };
    const std::vector<Caso> casos = {
        {"delivery place, ISSQN and twenty-four volumes, two items",
         [&](TNFe& n) {
             n.Entrega.xLgr = "Rua da Entrega";
             n.Entrega.xNome = "Local de entrega";
             danfe.ExibeDadosISSQN = true;
             volumes(n, 24);
         },
         // the carrier's box starts on page 1, its volumes continue on page 2
         {}},
        {"pickup and delivery places, more instalments, ten volumes",
         [&](TNFe& n) {
             n.Retirada.xLgr = "Rua da Retirada";
             n.Entrega.xLgr = "Rua da Entrega";
             for (int i = 0; i < 8; ++i) {
                 TDupCollectionItem* d = n.Cobr.Dup.New();
                 d->nDup = "X" + std::to_string(i);
                 d->vDup = Currency(5);
             }
             danfe.ExibeDadosISSQN = true;
             volumes(n, 10);
             // a shorter page: its volumes continuing is not enough; with
             // the room the fit takes the taxes stay on page 1
             danfe.SetMargemSuperior(35);
             danfe.SetMargemInferior(35);
         },
         {transporte},
         {imposto}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 2, true);
        danfe.ExibeDadosISSQN = false;
        const auto referencia = Imprimir(*nota);
        ASSERT_EQ(referencia.size(), 1u) << "without the extra boxes everything fits on page 1";
        const double superior = danfe.MargemSuperior(), inferior = danfe.MargemInferior();
        caso.extra(*nota);
        const auto paginas = Imprimir(*nota);
        danfe.ExibeDadosISSQN = false;
        danfe.SetMargemSuperior(superior);
        danfe.SetMargemInferior(inferior);
        ASSERT_GE(paginas.size(), 2u);
        if (caso.movidos.empty()) {
            EXPECT_EQ(Achar(paginas, transporte.ancora).pagina, 1);
        }
        for (const Quadro& q : caso.ficam) EXPECT_EQ(Achar(paginas, q.ancora).pagina, 1) << q.ancora;
        for (const Quadro& q : caso.movidos) {
            SCOPED_TRACE(q.ancora);
            const Caixa antes = Achar(referencia, q.ancora), depois = Achar(paginas, q.ancora);
            ASSERT_EQ(antes.pagina, 1);
            ASSERT_EQ(depois.pagina, 2) << "the box should not fit on page 1";
            // the captions at page 1's places across, moved left by the
            // stub's width, in the box's rows (lowered as page 1's are
            // where the page-1 fit took room: not at the reference's heights)
            const auto esperadas = Legendas(referencia[0], antes, q.linhas, kLateral);
            ASSERT_FALSE(esperadas.empty());
            const auto vistas = Legendas(paginas[1], depois, q.linhas, 0);
            for (const auto& esperada : esperadas) {
                const auto& texto = std::get<0>(esperada);
                const auto x = std::get<1>(esperada);
                const auto y = std::get<2>(esperada);
                const bool achada = std::any_of(vistas.begin(), vistas.end(), [&](const auto& v) {
                    return std::get<0>(v) == texto && std::abs(std::get<1>(v) - (x - kLateral)) <= 0.5 &&
                           std::get<2>(v) <= y + 0.5;
                });
                EXPECT_TRUE(achada) << texto << " not at its place across in the moved box";
            }
        }
        // no divider across a text, no text on another, on any page
        for (int p = 1; p <= static_cast<int>(paginas.size()); ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            const std::vector<PdfWord>& words = paginas[static_cast<std::size_t>(p - 1)];
            const std::vector<PdfWord> retos = Retas(words);  // the turned titles and stub texts are read across
            EXPECT_EQ(Cortadas(pdf, p, retos, dir.path()), std::vector<std::string>{});
            EXPECT_EQ(Sobrepostas(retos), std::vector<std::string>{});
        }
        // the items once, after the moved boxes; the table not continued
        // when nothing of it came before
        const std::vector<std::string> textos = PdfTextOfPages(pdf);
        for (const std::string& codigo : Codigos(*nota)) {
            int vezes = 0;
            for (const std::string& t : textos) vezes += Count(t, codigo);
            EXPECT_EQ(vezes, 1) << codigo;
        }
        for (const std::string& t : textos)
            if (Count(t, "C10000") == 1) {
                EXPECT_EQ(Count(t, "CONTINUAÇÃO DOS DADOS DO PRODUTO"), 0);
                EXPECT_EQ(Count(t, "DADOS DO PRODUTO / SERVIÇOS"), 1);
            }
    }
}

// Sample 04 with a pickup place and a carrier of twenty-four volumes: the boxes
// fill page 1 and its items start page 2, under the table's own heading.
TEST_F(DanfePaisagemQuadros, ItemsThatStartOnPageTwoHaveTheTablesOwnHeading) {
    TNFe& nfe = c.Nota(1);
    nfe.Retirada.xLgr = "Rua da Retirada";
    for (int i = 0; i < 24; ++i) nfe.Transp.Vol.New()->qVol = 100 + i;
    const auto paginas = Imprimir(nfe);
    ASSERT_GE(paginas.size(), 2u);
    const std::string p1 = PdfText(pdf, 1), p2 = PdfText(pdf, 2);
    EXPECT_EQ(Count(p1, "DADOS DO PRODUTO"), 0) << "no room for the items on page 1";
    EXPECT_EQ(Count(p2, "CONTINUAÇÃO DOS DADOS DO PRODUTO"), 0);
    EXPECT_EQ(Count(p2, "DADOS DO PRODUTO / SERVIÇOS"), 1);
    const std::string codigo = Codigos(nfe).front();
    EXPECT_EQ(Count(p2, codigo), 1) << codigo;
}

}  // namespace
}  // namespace vrel::test

namespace vrel::test {
namespace {

// The receipt sentence of the stub, turned up the page in its strip left of
// the summary (or of the line when there is none): every word printed, in
// order, inside the strip, at 6 points at least, whatever the issuer's name
// (a strip that one line at 6 points does not fill is widened for the
// further lines, the summary and the line moving right with it).
TEST_F(DanfePaisagemQuadros, StubSentenceLiesWholeInsideItsStrip) {
    constexpr double kMargem = 19 * kPt, kTopo = 26 * kPt;  // the page's left and top margins
    struct Caso {
        const char* nome;
        std::string emitente;
        bool resumo;
    };
    const std::string base = c.Nota(0).Emit.xNome;
    const std::vector<Caso> casos = {
        {"sample's issuer, with the summary", base, true},
        {"sample's issuer, without the summary", base, false},
        {"a long issuer name", "COMERCIO E INDUSTRIA DE PRODUTOS ALIMENTICIOS SAO JOAO LTDA", true},
        {"a very long issuer name",
         "COOPERATIVA AGROINDUSTRIAL DOS PRODUTORES RURAIS DO VALE DO RIO PARDO E REGIAO METROPOLITANA DE "
         "PORTO ALEGRE LTDA",
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 2, true);
        nota->Emit.xNome = caso.emitente;
        danfe.ExibeResumoCanhoto = caso.resumo;
        const std::vector<PdfWord> pagina = Imprimir(*nota).front();
        // the strip: from the stub's left to the summary (13 px) or the line
        // (15 px, the signature's caption 3 px right of it), or further when
        // the sentence takes more lines; from under the number's part (172
        // px) to the stub's foot
        const PdfWord* vizinha = nullptr;
        for (const PdfWord& w : pagina)
            if (w.text == (caso.resumo ? "EMISSÃO:" : "IDENTIFICAÇÃO") && w.xMax < kMargem + 57 * kPt &&
                (!vizinha || w.xMin < vizinha->xMin))
                vizinha = &w;
        ASSERT_NE(vizinha, nullptr);
        const double esquerda = kMargem, direita = caso.resumo ? vizinha->xMin : vizinha->xMin - 3 * kPt;
        EXPECT_GE(direita, kMargem + (caso.resumo ? 13 : 15) * kPt - 0.6);
        const double topo = kTopo + 172 * kPt, base = kTopo + 742 * kPt;
        std::vector<PdfWord> frase;
        for (const PdfWord& w : pagina)
            if (w.xMin < direita - 1 && w.xMax < direita + 3 && w.yMax > topo - 30) frase.push_back(w);
        // read as printed: line by line from the left, each up the page
        std::sort(frase.begin(), frase.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::abs(a.xMin - b.xMin) > 1 ? a.xMin < b.xMin : a.yMax > b.yMax;
        });
        std::string lida;
        for (const PdfWord& w : frase) {
            lida += (lida.empty() ? "" : " ") + w.text;
            EXPECT_GE(w.xMin, esquerda - 0.6) << w.text;
            EXPECT_LE(w.xMax, direita + 0.6) << w.text;
            EXPECT_GE(w.yMin, topo + 3 * kPt - 0.5) << w.text;
            EXPECT_LE(w.yMax, base - 3 * kPt + 0.5) << w.text;
            // a turned word's box is as wide as its glyphs are tall
            EXPECT_GE((w.xMax - w.xMin) / 1.11, 6 - 0.3) << w.text;
        }
        EXPECT_EQ(lida, "RECEBEMOS DE " + caso.emitente +
                            " OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO");
    }
}

}  // namespace
}  // namespace vrel::test
