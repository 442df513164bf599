// The DANFE's lists across pages: instalments and payments past their
// boxes, in every layout, print each entry once and in order, and every page
// that holds entries of a list shows them under the list's title and column
// captions. One CTest case per layout and list; each PDF read once.
// VREL_DANFE_OUT=<folder> keeps the PDFs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CamposNoMaximo.h"
#include "DanfeSupport.h"

namespace vrel::test {
namespace {

enum class Lista { Duplicatas, Pagamentos };

struct CasoDeLista {
    const char* nome;
    TvogTipoImpressao tipo;
    Lista lista;
    int quantas;
    int itens = 3;  // one-line items (the simplified DANFE goes on to sheets past about 110)
};

// Entry `i`'s own word: its number (instalments) or its description (payments).
std::string Entrada(Lista lista, int i) {
    char s[16];
    std::snprintf(s, sizeof s, lista == Lista::Duplicatas ? "DP%04d" : "FORMA%04d", i + 1);
    return s;
}

// `itens` one-line items and the list's `quantas` entries.
std::unique_ptr<TNFe> NotaComLista(const TNFe& base, Lista lista, int quantas, int itens) {
    auto nota = NotaComItens(base, itens, true);
    nota->Cobr.Dup.Clear();
    nota->pag.Clear();
    for (int i = 0; i < quantas; ++i) {
        if (lista == Lista::Duplicatas) {
            TDupCollectionItem& d = *nota->Cobr.Dup.New();
            d.nDup = Entrada(lista, i);
            d.dVenc = EncodeDate(2027, 1 + i % 12, 10);
            d.vDup = Currency(1000 + i);
        } else {
            TpagCollectionItem& p = *nota->pag.New();
            p.tPag = fpOutro;
            p.xPag = Entrada(lista, i);
            p.vPag = Currency(2000 + i);
        }
    }
    return nota;
}

// A word and the page it is on (from 1).
struct Lugar {
    int pagina = 0;
    PdfWord w;
};

// Each entry once, in order (page by page, row by row, left to right), and
// on every page with entries the list's title and a column caption above
// its first entry.
void ConferirLista(const std::vector<std::vector<PdfWord>>& paginas, Lista lista, int quantas) {
    const std::set<std::string> titulos = lista == Lista::Duplicatas
                                              ? std::set<std::string>{"DUPLICATAS", "DUPLICATA", "DUPL"}
                                              : std::set<std::string>{"PAGAMENTOS", "PAGAMENTO", "PAGT"};
    const std::string legenda = lista == Lista::Duplicatas ? "VENC." : "DESCRIÇÃO";
    std::vector<Lugar> lugares;
    for (int i = 0; i < quantas; ++i) {
        std::vector<Lugar> achados;
        for (std::size_t p = 0; p < paginas.size(); ++p)
            for (const PdfWord& w : paginas[p])
                if (w.text == Entrada(lista, i)) achados.push_back({static_cast<int>(p) + 1, w});
        ASSERT_EQ(achados.size(), 1u) << Entrada(lista, i) << " printed " << achados.size() << " times";
        lugares.push_back(achados[0]);
    }
    const auto antes = [](const Lugar& a, const Lugar& b) {
        if (a.pagina != b.pagina) return a.pagina < b.pagina;
        if (std::abs(a.w.yMin - b.w.yMin) > 2) return a.w.yMin < b.w.yMin;
        return a.w.xMin < b.w.xMin;
    };
    for (std::size_t i = 1; i < lugares.size(); ++i)
        EXPECT_TRUE(antes(lugares[i - 1], lugares[i])) << Entrada(lista, static_cast<int>(i)) << " before the one above it";
    std::set<int> comEntradas;
    for (const Lugar& l : lugares) comEntradas.insert(l.pagina);
    for (const int p : comEntradas) {
        SCOPED_TRACE("page " + std::to_string(p));
        double primeira = 1e9;
        for (const Lugar& l : lugares)
            if (l.pagina == p) primeira = std::min(primeira, l.w.yMin);
        const std::vector<PdfWord>& pagina = paginas[static_cast<std::size_t>(p - 1)];
        EXPECT_TRUE(std::any_of(pagina.begin(), pagina.end(), [&](const PdfWord& w) {
            return w.text == legenda && w.yMax <= primeira + 0.5 && w.yMin > primeira - 30;
        })) << legenda << " is not right above the page's first entry";
        EXPECT_TRUE(std::any_of(pagina.begin(), pagina.end(), [&](const PdfWord& w) {
            return titulos.count(w.text) && w.yMin <= primeira && w.yMin > primeira - 45;
        })) << "no title above the page's first entry";
    }
}

class DanfeListasContinuam : public DanfeTest, public ::testing::WithParamInterface<CasoDeLista> {};

TEST_P(DanfeListasContinuam, EveryEntryOnceInOrderUnderItsTitleAndCaptionsOnEveryPage) {
    const CasoDeLista& caso = GetParam();
    auto nota = NotaComLista(c.Nota(0), caso.lista, caso.quantas, caso.itens);
    danfe.SetTipoDANFE(caso.tipo);
    danfe.ExibeCampoDePagamento = eipQuadro;
    danfe.ImprimirDANFEPDF(nota.get());
    const std::string pdf = GuardarPdf(danfe.ArquivoPDF(), dir.path(), caso.nome);
    EXPECT_TRUE(QpdfCheck(pdf));
    ConferirLista(PdfWordsByPage(pdf), caso.lista, caso.quantas);
}

INSTANTIATE_TEST_SUITE_P(
    Listas, DanfeListasContinuam,
    ::testing::Values(CasoDeLista{"simplificado_duplicatas_120", tiSimplificado, Lista::Duplicatas, 120, 100},
                      CasoDeLista{"retrato_duplicatas_500", tiRetrato, Lista::Duplicatas, 500},
                      CasoDeLista{"paisagem_duplicatas_500", tiPaisagem, Lista::Duplicatas, 500},
                      CasoDeLista{"retrato_pagamentos_17", tiRetrato, Lista::Pagamentos, 17},
                      CasoDeLista{"retrato_pagamentos_100", tiRetrato, Lista::Pagamentos, 100},
                      CasoDeLista{"paisagem_pagamentos_17", tiPaisagem, Lista::Pagamentos, 17},
                      CasoDeLista{"paisagem_pagamentos_100", tiPaisagem, Lista::Pagamentos, 100}),
    [](const ::testing::TestParamInfo<CasoDeLista>& info) { return std::string(info.param.nome); });

// The top of the first word of the page that reads `texto` below `abaixoDe`
// points; none when there is none.
std::optional<double> Topo(const std::vector<PdfWord>& pagina, const std::string& texto, double abaixoDe = 0) {
    std::optional<double> topo;
    for (const PdfWord& w : pagina)
        if (w.text == texto && w.yMin > abaixoDe && (!topo || w.yMin < *topo)) topo = w.yMin;
    return topo;
}

struct CasoDeMargem {
    const char* nome;
    TvogTipoImpressao tipo;
    double mm;  // top and bottom margins
};

// Each box by a caption of its own: invoice, instalments, taxes,
// transport, the items' heading.
const std::vector<std::string> kMarcas = {"ORIGINAL", "VENC.", "ACESS.", "ANTT", "CFOP"};

// What each box takes on a page (from its caption to the next box's; the
// items' heading to under the first item's code), in points; -1 for a box
// not on it.
std::vector<double> AlturasDosQuadros(const std::vector<PdfWord>& pagina, const std::string& codigo) {
    std::vector<double> alturas(kMarcas.size(), -1);
    for (std::size_t k = 0; k < kMarcas.size(); ++k) {
        const std::optional<double> topo = Topo(pagina, kMarcas[k]);
        if (!topo) continue;
        const std::optional<double> fim =
            k + 1 < kMarcas.size() ? Topo(pagina, kMarcas[k + 1], *topo) : Topo(pagina, codigo, *topo);
        // the heading's title strip above its captions, the row under the code
        if (fim) alturas[k] = *fim - *topo + (k + 1 < kMarcas.size() ? 0 : 20);
    }
    return alturas;
}

class DanfeMargensVerticais : public DanfeTest, public ::testing::WithParamInterface<CasoDeMargem> {
protected:
    // Every header field at its largest, printed between top and bottom
    // margins of `mm`; the PDF's words page by page.
    std::vector<std::vector<PdfWord>> Imprimir(const TNFe& nota, TvogTipoImpressao tipo, double mm,
                                               const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.SetMargemSuperior(mm);
        danfe.SetMargemInferior(mm);
        danfe.ImprimirDANFEPDF(const_cast<TNFe*>(&nota));
        return PdfWordsByPage(GuardarPdf(danfe.ArquivoPDF(), dir.path(), nome));
    }
};

// Every header field at its largest between top and bottom margins of 10
// to 40 mm: a box (invoice, instalments, taxes, transport, the items'
// heading with the first item) goes to page 2 only when page 1's room
// above the additional data is less than the box takes where 10 mm margins
// leave room for every box on page 1 (the least the page-1 fit is known to
// bring it to), and only when the boxes above it take no more room than
// they take there.
TEST_P(DanfeMargensVerticais, ABoxLeavesPageOneOnlyWhenPageOneHasNoRoomForIt) {
    const CasoDeMargem& caso = GetParam();
    std::vector<std::string> textos;
    const auto nota = NotaNoMaximo(c.Nota(0), textos);
    const std::string codigo = Codigos(*nota).front();
    const auto referencia = Imprimir(*nota, caso.tipo, 10, std::string(caso.nome) + "_10mm");
    ASSERT_GE(referencia.size(), 1u);
    const std::vector<double> alturas = AlturasDosQuadros(referencia[0], codigo);
    for (std::size_t k = 0; k < kMarcas.size(); ++k) ASSERT_GT(alturas[k], 0) << kMarcas[k] << " at 10 mm";
    const auto paginas = Imprimir(*nota, caso.tipo, caso.mm, caso.nome);
    ASSERT_GE(paginas.size(), 1u);
    // the first box (or the first item) not on page 1
    std::size_t falta = 0;
    while (falta < kMarcas.size() && Topo(paginas[0], kMarcas[falta])) ++falta;
    if (falta == kMarcas.size() && Topo(paginas[0], codigo)) return;  // all on page 1
    falta = std::min(falta, kMarcas.size() - 1);
    // page 1's room: from under its last text above the additional data
    // (turned texts, taller than wide, aside: the landscape's stub and
    // titles) to the additional data's top
    double rodape = 1e9;
    for (const PdfWord& w : paginas[0])
        if (w.text == "COMPLEMENTARES" || w.text == "ADICIONAIS" || w.text == "ADIC.") rodape = std::min(rodape, w.yMin);
    ASSERT_LT(rodape, 1e9);
    double ultimo = 0;
    for (const PdfWord& w : paginas[0])
        if (w.yMax < rodape - 0.5 && w.yMax - w.yMin < w.xMax - w.xMin) ultimo = std::max(ultimo, w.yMax);
    // the boxes above take no more room than where page 1 held every box:
    // the recipient's rows (from its first row's caption to its third's)
    const auto linhas = [](const std::vector<PdfWord>& pagina) {
        const std::optional<double> emissao = Topo(pagina, "EMISSÃO");
        const std::optional<double> hora = emissao ? Topo(pagina, "HORA", *emissao) : std::nullopt;
        return hora ? *hora - *emissao : -1.0;
    };
    ASSERT_GT(linhas(referencia[0]), 0);
    EXPECT_LE(linhas(paginas[0]), linhas(referencia[0]) + 0.5)
        << "boxes left page 1 while the recipient's rows kept room they give where all fit";
    // the last box's value ends within 3 points above its frame, the
    // footer's caption starts within 1.5 under its own
    EXPECT_LT(rodape - ultimo, alturas[falta] + 4.5)
        << kMarcas[falta] << "'s box (" << alturas[falta] << " pt at 10 mm) moved off page 1 with "
        << rodape - ultimo << " pt of room there";
}

INSTANTIATE_TEST_SUITE_P(
    Margens, DanfeMargensVerticais,
    ::testing::Values(CasoDeMargem{"retrato_10mm", tiRetrato, 10}, CasoDeMargem{"retrato_15mm", tiRetrato, 15},
                      CasoDeMargem{"retrato_20mm", tiRetrato, 20}, CasoDeMargem{"retrato_25mm", tiRetrato, 25},
                      CasoDeMargem{"retrato_30mm", tiRetrato, 30}, CasoDeMargem{"retrato_40mm", tiRetrato, 40},
                      CasoDeMargem{"paisagem_10mm", tiPaisagem, 10}, CasoDeMargem{"paisagem_13mm", tiPaisagem, 13},
                      CasoDeMargem{"paisagem_15mm", tiPaisagem, 15}, CasoDeMargem{"paisagem_20mm", tiPaisagem, 20},
                      CasoDeMargem{"paisagem_25mm", tiPaisagem, 25}, CasoDeMargem{"paisagem_30mm", tiPaisagem, 30},
                      CasoDeMargem{"paisagem_40mm", tiPaisagem, 40}),
    [](const ::testing::TestParamInfo<CasoDeMargem>& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace vrel::test
