// Every value and code of the item rows inside its cell, in the portrait,
// landscape and simplified layouts: quantities and values from the smallest
// to the largest the invoice's fields hold are printed whole (no letter cut
// by the clip of its cell), values and codes of 1 to 60 characters never
// shrink below the product rows' 6 points and wrap onto further lines of
// their cell (a number only at its group separators), a row is as tall as
// its tallest cell and an alternate row is highlighted down to its last
// line. Measured with pdftotext's word boxes against the clip rectangle of
// each text and the sizes of the page's text runs. VREL_DANFE_OUT=<folder>
// keeps the PDFs.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "TamanhosDosTextos.h"
#include "PalavrasCortadas.h"
#include "TextosRecortados.h"

namespace vrel::test {
namespace {

const std::pair<TvogTipoImpressao, const char*> kLayouts[] = {
    {tiRetrato, "portrait"}, {tiPaisagem, "landscape"}, {tiSimplificado, "simplified"}};

// One item's amounts: quantity, unit value and total; the item's taxes take
// the total too.
struct Valores {
    double qCom;
    double vUnCom;
    double vProd;
};

class DanfeCelulas : public DanfeTest {
protected:
    std::string Imprimir(TNFe& nfe, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nfe);
        const std::string pdf = danfe.ArquivoPDF();
        if (const char* copia = std::getenv("VREL_DANFE_OUT"))
            std::filesystem::copy_file(pdf, std::filesystem::path(copia) / (nome + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        return pdf;
    }
};

// Quantities, unit values and totals from the smallest the printer's
// decimals show to the largest the invoice's fields hold (11 integer digits
// for quantities and unit values, 13 for totals), B2B quantities among
// them, with the fewest and the most decimals the options allow: each reads
// whole in its cell, in every layout, at 6 points at least, on one line or
// broken at its group separators onto further lines of its cell; so do the
// invoice's totals, instalments and approximate taxes at their largest.
TEST_F(DanfeCelulas, QuantitiesAndValuesReadWholeInsideTheirCells) {
    const struct {
        int casasQuantidade, casasValor;
        std::vector<Valores> itens;
    } tabelas[] = {
        {2, 2, {{1, 1, 1},
                {1000, 9.99, 9990},
                {9999.99, 12.5, 124999.88},
                {25000, 1.1, 27500},
                {250000, 3.25, 812500},
                {1250000.5, 999999.99, 9999999999.99},
                {99999999999.99, 99999999999.99, 9999999999999.99}}},
        {4, 10, {{0.0001, 0.0000000001, 0.01},
                 {25000.1234, 0.1234567891, 3086.42},
                 {99999999999.9999, 99999999999.9999, 9999999999999.99}}},
    };
    for (const auto& tabela : tabelas) {
        danfe.CasasDecimais().SetqCom(tabela.casasQuantidade);
        danfe.CasasDecimais().SetvUnCom(tabela.casasValor);
        auto nota = NotaComItens(c.Nota(0), static_cast<int>(tabela.itens.size()), true);
        std::vector<std::string> esperadas;
        for (std::size_t i = 0; i < tabela.itens.size(); ++i) {
            const Valores& v = tabela.itens[i];
            TProd& p = nota->Det[static_cast<int>(i)].Prod;
            p.qCom = Currency(v.qCom);
            p.qTrib = p.qCom;
            p.vUnCom = v.vUnCom;
            p.vUnTrib = v.vUnCom;
            p.vProd = Currency(v.vProd);
            TICMS& icms = nota->Det[static_cast<int>(i)].Imposto.ICMS;
            icms.vBC = p.vProd;
            icms.vICMS = p.vProd;
            icms.vBCST = p.vProd;
            icms.vICMSST = p.vProd;
            nota->Det[static_cast<int>(i)].Imposto.IPI.vIPI = p.vProd;
            esperadas.push_back(danfe.FormatarQuantidade(v.qCom, true));
            esperadas.push_back(danfe.FormatarValorUnitario(v.vUnCom));
            esperadas.push_back(FormatFloatBrazilian(v.vProd, ",0.00"));
        }
        // the invoice's own amounts at their largest
        const Currency maior(9999999999999.99);
        TICMSTot& t = nota->Total.ICMSTot;
        t.vNF = t.vProd = t.vBC = t.vICMS = t.vTotTrib = maior;
        nota->Cobr.Fat.nFat = "FAT-1";
        nota->Cobr.Fat.vOrig = nota->Cobr.Fat.vLiq = maior;
        nota->Cobr.Fat.vDesc = maior;
        if (nota->Cobr.Dup.Count() > 0) nota->Cobr.Dup[0].vDup = maior;
        esperadas.push_back(FormatFloatBrazilian(maior.ToDouble(), ",0.00"));
        for (const auto& [tipo, nome] : kLayouts) {
            SCOPED_TRACE(std::string(nome) + ", " + std::to_string(tabela.casasQuantidade) + "/" +
                         std::to_string(tabela.casasValor) + " decimals");
            if (tipo == tiPaisagem) danfe.SetExibeEAN(true);
            const std::string pdf = Imprimir(*nota, tipo, std::string("valores-") + nome + "-" +
                                                             std::to_string(tabela.casasValor));
            const auto paginas = PdfWordsByPage(pdf);
            const std::vector<std::vector<TextRun>> runsDaPagina = RunsDasPaginas(pdf);
            for (const std::string& valor : esperadas) {
                int lidos = 0;
                for (std::size_t p = 0; p < paginas.size(); ++p) {
                    const std::vector<TextRun>& runs = runsDaPagina[p];
                    for (const std::vector<PdfWord>& pedacos : Pilhas(paginas[p], valor, Alinhamento::Direita)) {
                        ++lidos;
                        EXPECT_EQ(QuebrasForaDosGrupos(pedacos), std::vector<std::string>{}) << valor;
                        for (const PdfWord& w : pedacos)
                            EXPECT_GE(TamanhoDaPalavra(runs, w), kMenorTamanhoDeCelula)
                                << valor << ": \"" << w.text << "\" below the product rows' floor";
                    }
                    // the simplified layout's approximate taxes, on as many lines as they take
                    if (tipo == tiSimplificado) {
                        for (const TextRun& r : runs) {
                            if (r.text.find("tributos") != std::string::npos || r.text.find("IBPT") != std::string::npos) {
                                EXPECT_GE(r.size, kMenorTamanhoDeCelula) << r.text;
                            }
                        }
                    }
                }
                EXPECT_GT(lidos, 0) << valor << " is not read whole";
            }
            ConferirCelulas(pdf, pdf, dir.path());
        }
    }
}

// A code of `n` characters of a part number's alphabet, its start shifted
// by `k` so that no two codes share their pieces.
std::string Codigo(std::size_t n, std::size_t k) {
    static const std::string alfabeto = "QX7ZK3WJ9VP5-H8";
    std::string c;
    for (std::size_t i = 0; i < n; ++i) c += alfabeto[(i + k) % alfabeto.size()];
    return c;
}

// Product codes of 1 to 60 characters (part numbers, an EAN-13, a GTIN-14)
// with descriptions of several lines, the last one an EAN line (the
// simplified layout's "InfAd" line): each code reads whole, in pieces under
// one another when it is too long for its cell, never smaller than the
// product rows' 6 points, each line clear of the column's divider as a
// one-line code is; the next row's rule, text and the values line stay below
// the description's last line (a row as tall as its tallest cell).
TEST_F(DanfeCelulas, CodesOfAnyLengthStayReadableAndTheirRowsHoldTheirDescriptions) {
    const std::vector<std::string> codigos = [] {
        std::vector<std::string> c;
        // one character outside the others' alphabet: no piece of them
        c.emplace_back("Y");
        for (std::size_t n : {8, 12, 14, 15, 17, 19, 20, 23, 26, 29, 30, 35, 40, 44, 50, 55, 60})
            c.push_back(Codigo(n, c.size()));
        for (const char* gtin : {"7896554412009", "17896554412006", "07896554412003", "789665544120097"})
            c.emplace_back(gtin);
        c.push_back(Codigo(14, 11));
        c.push_back(Codigo(60, 7));
        return c;
    }();
    auto nota = NotaComItens(c.Nota(0), static_cast<int>(codigos.size()), true);
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        TProd& p = nota->Det[static_cast<int>(i)].Prod;
        p.cProd = codigos[i];
        // long, short and middling descriptions: with the short ones the
        // code is the row's tallest cell; the middling ones take a line
        // less in the landscape's wider column from page 2 on
        const char* const resto[] = {" DE UM PRODUTO COM UM NOME LONGO O BASTANTE PARA TOMAR MAIS DE UMA LINHA DA SUA "
                                     "COLUNA NO DOCUMENTO",
                                     "", " COM UMA DESCRICAO QUE TOMA MAIS DE UMA LINHA DA SUA COLUNA"};
        p.xProd = "DESCRICAO " + std::to_string(i + 1) + resto[i % 3];
        nota->Det[static_cast<int>(i)].infAdProd = "EAN: 7891000315507";
    }
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        if (tipo == tiPaisagem) danfe.SetExibeEAN(true);
        const std::string pdf = Imprimir(*nota, tipo, std::string("codigos-") + nome);
        const auto paginas = PdfWordsByPage(pdf);
        std::vector<int> vistos(codigos.size(), 0);
        const std::vector<std::vector<TextRun>> runsDaPagina = RunsDasPaginas(pdf);
        for (std::size_t p = 0; p < paginas.size(); ++p) {
            const std::vector<TextRun>& runs = runsDaPagina[p];
            std::vector<std::vector<std::vector<PdfWord>>> pilhas;
            for (const std::string& codigo : codigos) pilhas.push_back(Pilhas(paginas[p], codigo, Alinhamento::Esquerda));
            // a line of a longer code may spell a shorter one (their
            // alphabet repeats): that is not where the shorter one reads
            const auto dentroDeOutro = [&](std::size_t i, const std::vector<PdfWord>& pedacos) {
                for (std::size_t j = 0; j < codigos.size(); ++j)
                    if (codigos[j].size() > codigos[i].size())
                        for (const std::vector<PdfWord>& outro : pilhas[j])
                            if (std::all_of(pedacos.begin(), pedacos.end(), [&](const PdfWord& w) {
                                    return std::any_of(outro.begin(), outro.end(), [&](const PdfWord& o) {
                                        return o.xMin == w.xMin && o.yMin == w.yMin;
                                    });
                                }))
                                return true;
                return false;
            };
            std::vector<PdfWord> linhasDeCodigos;
            for (std::size_t i = 0; i < codigos.size(); ++i)
                for (const std::vector<PdfWord>& pedacos : pilhas[i]) {
                    if (dentroDeOutro(i, pedacos)) continue;
                    ++vistos[i];
                    for (const PdfWord& w : pedacos) {
                        EXPECT_GE(TamanhoDaPalavra(runs, w), kMenorTamanhoDeCelula)
                            << codigos[i] << ": \"" << w.text << "\" below the product rows' floor";
                        linhasDeCodigos.push_back(w);
                    }
                }
            // every line of a code, of one line or broken, keeps the room
            // before the column's divider
            EXPECT_EQ(RentesAoDivisor(pdf, static_cast<int>(p) + 1, linhasDeCodigos, dir.path()),
                      std::vector<std::string>{});
        }
        for (std::size_t i = 0; i < codigos.size(); ++i)
            EXPECT_EQ(vistos[i], 1) << codigos[i] << " (" << codigos[i].size() << " characters) is not read whole";
        ConferirCelulas(pdf, pdf, dir.path());
    }
}

// With the commercial and the taxable unit both printed, a quantity or unit
// value that goes on to a further line keeps each number beside its own
// unit: the commercial pair from the commercial unit's line, the taxable pair
// from the taxable unit's, whatever lines the commercial numbers took. B2B
// quantities of tens of thousands with 4 decimals, and the fields' largest,
// with 2 and 4 decimals, in portrait and landscape.
TEST_F(DanfeCelulas, EachQuantityAndUnitValueStandsBesideItsOwnUnit) {
    struct Item {
        double qCom, qTrib, vUnCom, vUnTrib;
    };
    const struct {
        int casasQuantidade, casasValor;
        std::vector<Item> itens;
    } tabelas[] = {
        {4, 4, {{12345.6789, 30864.1973, 12345.6789, 47},
                {10000, 25000.5, 4.5, 1.8},
                {999.9999, 99999.9999, 1000000, 10},
                {1000000.1234, 2, 7.25, 3626000.2468},
                {99999999999.9999, 99999999999.9999, 99999999999.9999, 99999999999.9999}}},
        {2, 2, {{1000000, 2500000.5, 12.5, 5}, {99999999999.99, 1, 1, 99999999999.99}}},
    };
    danfe.ImprimeValor = iuComercialETributavel;
    for (const auto& tabela : tabelas) {
        danfe.CasasDecimais().SetqCom(tabela.casasQuantidade);
        danfe.CasasDecimais().SetvUnCom(tabela.casasValor);
        const int n = static_cast<int>(tabela.itens.size());
        auto nota = NotaComItens(c.Nota(0), n, true);
        std::vector<UnidadesENumeros> esperados;
        for (int i = 0; i < n; ++i) {
            const Item& it = tabela.itens[static_cast<std::size_t>(i)];
            TProd& p = nota->Det[i].Prod;
            // units no other item has: each number is looked for beside its own
            p.uCom = "CX" + std::to_string(i);
            p.uTrib = "KG" + std::to_string(i);
            p.qCom = Currency(it.qCom);
            p.qTrib = Currency(it.qTrib);
            p.vUnCom = it.vUnCom;
            p.vUnTrib = it.vUnTrib;
            esperados.push_back({p.uCom, p.uTrib, danfe.FormatarQuantidade(it.qCom, true),
                                 danfe.FormatarQuantidade(it.qTrib, true), danfe.FormatarValorUnitario(it.vUnCom),
                                 danfe.FormatarValorUnitario(it.vUnTrib)});
        }
        for (const auto& [tipo, nome] : {kLayouts[0], kLayouts[1]}) {
            SCOPED_TRACE(std::string(nome) + ", " + std::to_string(tabela.casasQuantidade) + " decimals");
            const std::string pdf = Imprimir(*nota, tipo, std::string("duas-unidades-") + nome + "-" +
                                                             std::to_string(tabela.casasQuantidade));
            EXPECT_TRUE(QpdfCheck(pdf));
            const auto paginas = PdfWordsByPage(pdf);
            const auto runs = RunsDasPaginas(pdf);
            int vistos = 0;
            for (std::size_t p = 0; p < paginas.size(); ++p) {
                SCOPED_TRACE("page " + std::to_string(p + 1));
                EXPECT_EQ(ForaDoLadoDaUnidade(paginas[p], esperados), std::vector<std::string>{});
                for (const UnidadesENumeros& e : esperados) {
                    if (std::none_of(paginas[p].begin(), paginas[p].end(), [&](const PdfWord& w) { return w.text == e[0]; }))
                        continue;
                    ++vistos;
                    for (int k = 2; k < 6; ++k)
                        for (const auto& pilha : Pilhas(paginas[p], e[static_cast<std::size_t>(k)], Alinhamento::Direita)) {
                            EXPECT_EQ(QuebrasForaDosGrupos(pilha), std::vector<std::string>{}) << e[k];
                            for (const PdfWord& w : pilha)
                                EXPECT_GE(TamanhoDaPalavra(runs[p], w), kMenorTamanhoDeCelula) << w.text;
                        }
                }
            }
            EXPECT_EQ(vistos, n) << "every item's units printed";
            ConferirCelulas(pdf, pdf, dir.path());
        }
    }
}

// A unit (at most 6 characters) and a GTIN (8, 12, 13 or 14 digits) are
// read whole, on one line of their cell at 6 points at least, in every
// layout: the unit and code columns make room for them (a GTIN-14 broken
// after 13 digits reads as an EAN-13, "PACO" over "TE" as no unit).
TEST_F(DanfeCelulas, UnitsAndGtinsReadWholeOnOneLine) {
    const std::vector<std::pair<std::string, std::string>> itens = {
        {"PACOTE", "17896554412006"}, {"FARDO", "7896554412009"}, {"METROS", "789665544120"},
        {"BOBINA", "78965544"},       {"CAIXA", "07896554412003"}, {"MILHEI", "C1"},
        {"GARRAF", "C2"},             {"WWWWWW", "C3"},           {"UN", "C4"}};
    auto nota = NotaComItens(c.Nota(0), static_cast<int>(itens.size()), true);
    for (std::size_t i = 0; i < itens.size(); ++i) {
        TProd& p = nota->Det[static_cast<int>(i)].Prod;
        p.uCom = p.uTrib = itens[i].first;
        p.cProd = itens[i].second;
    }
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        const std::string pdf = Imprimir(*nota, tipo, std::string("unidades-") + nome);
        EXPECT_TRUE(QpdfCheck(pdf));
        const auto paginas = PdfWordsByPage(pdf);
        const auto runs = RunsDasPaginas(pdf);
        for (const auto& [unidade, codigo] : itens)
            for (const std::string& texto : {unidade, codigo}) {
                int vistos = 0;
                for (std::size_t p = 0; p < paginas.size(); ++p)
                    for (const PdfWord& w : paginas[p])
                        if (w.text == texto) {
                            ++vistos;
                            EXPECT_GE(TamanhoDaPalavra(runs[p], w), kMenorTamanhoDeCelula) << texto;
                        }
                EXPECT_GE(vistos, 1) << texto << " is not read whole on one line";
            }
        ConferirCelulas(pdf, pdf, dir.path());
    }
}

// An alternate row taller than one line (a code on four lines, a
// description with its EAN line) is highlighted down to its last line, in
// both layouts that highlight rows: grey across the row at that line.
TEST_F(DanfeCelulas, AnAlternateRowIsHighlightedDownToItsLastLine) {
    danfe.AlternaCoresProdutos = true;
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Det[1].Prod.cProd = Codigo(60, 0);
    nota->Det[1].infAdProd = "EAN: 7891000315507";
    for (const auto& [tipo, nome] : {kLayouts[0], kLayouts[1]}) {
        SCOPED_TRACE(nome);
        const std::string pdf = Imprimir(*nota, tipo, std::string("destaque-") + nome);
        const PdfWord ean = PdfWordOf(pdf, 1, "7891000315507");
        const std::unique_ptr<TGraphic> imagem = GraphicFromBytes(RenderizarPng(pdf, dir.path(), 96));
        ASSERT_NE(imagem, nullptr);
        // the row across the item table: after the stub on the landscape's page 1
        const int x0 = tipo == tiPaisagem ? 19 + 73 + 2 : 19 + 2, x1 = tipo == tiPaisagem ? 19 + 1085 - 2 : 19 + 756 - 2;
        const int y = static_cast<int>((ean.yMin + ean.yMax) / 2 * 96 / 72);
        int cinza = 0;
        for (int x = x0; x < x1; ++x) {
            const unsigned v = imagem->PixelAt(x, y) & 0xFF;
            cinza += v > 200 && v < 245 ? 1 : 0;
        }
        EXPECT_GT(cinza, (x1 - x0) * 3 / 4) << "the row's last line is not highlighted";
    }
}

}  // namespace
}  // namespace vrel::test
