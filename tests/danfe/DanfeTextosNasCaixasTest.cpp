// Every text of the DANFE inside its box and readable: the authority's
// reason for a refused invoice wraps inside its cell from its first word;
// the status of a security-form DANFE is not hidden behind a barcode; the
// contingency notice keeps its descenders; codes are printed whole; the
// landscape tax values keep their margin; the complementary information and
// the contingency text are apart; the simplified layout prints only what the
// invoice holds; the landscape puts items on page 1 when there is room; and,
// over every layout and situation, no word leaves the page, lies on another
// or is crossed by a line. VREL_DANFE_OUT=<folder> keeps a copy of each PDF.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>

#include "DanfeSupport.h"
#include "PalavrasCortadas.h"
#include "PdfTools.h"
#include "PilhasDePalavras.h"
#include "TempFiles.h"
#include "foundation/VrelValidador.h"

namespace vrel::test {
namespace {

constexpr double kPt = 0.75;  // points per report pixel

const std::string kRecusa =
    "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso "
    "[chNFe:35250512345678000190550010000000071000000070][nRec:351000012345678]";

const std::pair<TvogTipoImpressao, const char*> kLayouts[] = {{tiRetrato, "portrait"}, {tiPaisagem, "landscape"}};

// The width and height of a page in points, as pdfinfo gives them.
std::pair<double, double> TamanhoDaPagina(const std::string& pdf, int pagina) {
    const std::string p = std::to_string(pagina);
    const std::string info = RunCommand("pdfinfo -f " + p + " -l " + p + " " + ShellQuote(pdf) + " 2>&1").output;
    std::smatch m;
    const std::regex tamanho("Page +" + p + " size: +([\\d.]+) x ([\\d.]+)");
    if (!std::regex_search(info, m, tamanho)) {
        ADD_FAILURE() << info;
        return {0, 0};
    }
    return {std::stod(m[1]), std::stod(m[2])};
}

std::string Juntas(const std::vector<PdfWord>& words) {
    std::string all;
    for (const PdfWord& w : words) all += w.text + " ";
    return all;
}

const PdfWord* Palavra(const std::vector<PdfWord>& words, const std::string& text) {
    for (const PdfWord& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

// The words of `texto` read in order on the page, each after the one
// before (further down, or further right on its line), from the first
// word that starts them: as many as were found.
std::vector<PdfWord> Lidas(const std::vector<PdfWord>& words, const std::string& texto) {
    std::vector<std::string> tokens;
    std::istringstream in(texto);
    for (std::string t; in >> t;) tokens.push_back(t);
    std::vector<PdfWord> melhor;
    for (std::size_t inicio = 0; inicio < words.size(); ++inicio) {
        if (tokens.empty() || words[inicio].text != tokens[0]) continue;
        std::vector<PdfWord> lidas{words[inicio]};
        for (std::size_t k = 1; k < tokens.size(); ++k) {
            const PdfWord& antes = lidas.back();
            const double meio = (antes.yMin + antes.yMax) / 2;
            const PdfWord* proxima = nullptr;
            for (const PdfWord& w : words) {
                if (w.text != tokens[k]) continue;
                const double m = (w.yMin + w.yMax) / 2;
                const bool depois = std::abs(m - meio) < 2 ? w.xMin > antes.xMin : m > meio;
                if (!depois) continue;
                const double mp = proxima ? (proxima->yMin + proxima->yMax) / 2 : 0;
                if (!proxima || m < mp - 2 || (std::abs(m - mp) < 2 && w.xMin < proxima->xMin)) proxima = &w;
            }
            if (!proxima) break;
            lidas.push_back(*proxima);
        }
        if (lidas.size() > melhor.size()) melhor = lidas;
        if (melhor.size() == tokens.size()) break;
    }
    return melhor;
}

std::string Texto(const std::vector<PdfWord>& words) {
    std::string t;
    for (const PdfWord& w : words) t += (t.empty() ? "" : " ") + w.text;
    return t;
}

class DanfeCaixas : public DanfeTest {
protected:
    // The invoice's DANFE in the layout; its file is `pdf`.
    std::vector<std::vector<PdfWord>> Imprimir(TNFe& nfe, TvogTipoImpressao tipo, const std::string& nome) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nfe);
        pdf = danfe.ArquivoPDF();
        if (const char* copia = std::getenv("VREL_DANFE_OUT"))  // to look at them
            std::filesystem::copy_file(pdf, std::filesystem::path(copia) / (nome + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        return PdfWordsByPage(pdf);
    }
    std::unique_ptr<TNFe> Nota(int itens = 3) { return NotaComItens(c.Nota(0), itens, true); }

    // No word of any page leaves the page's margins (4.5 mm), lies on
    // another or is crossed by a line or a barcode's bars. The simplified
    // layout's page ends with its content: its foot has no margin.
    void ConferirPaginas(const std::vector<std::vector<PdfWord>>& paginas) {
        constexpr double kMargem = 4.5 / 25.4 * 72;
        const double pe = danfe.TipoDANFE() == tiSimplificado ? 0 : kMargem;
        for (std::size_t p = 0; p < paginas.size(); ++p) {
            const int pagina = static_cast<int>(p) + 1;
            SCOPED_TRACE("page " + std::to_string(pagina));
            const auto [largura, altura] = TamanhoDaPagina(pdf, pagina);
            for (const PdfWord& w : paginas[p]) {
                EXPECT_TRUE(w.xMin >= kMargem - 0.5 && w.xMax <= largura - kMargem + 0.5 && w.yMin >= kMargem - 0.5 &&
                            w.yMax <= altura - pe + 0.5)
                    << w.text << " leaves the page at " << w.xMin << "," << w.yMin << "-" << w.xMax << "," << w.yMax;
            }
            const std::vector<PdfWord> retas = Retas(paginas[p]);
            EXPECT_EQ(Sobrepostas(retas), std::vector<std::string>{});
            EXPECT_EQ(Cortadas(pdf, pagina, retas, dir.path()), std::vector<std::string>{});
        }
    }
    std::string pdf;
};

// A refused invoice's reason reads from its first word, whole, in the
// protocol's cell (which a refused invoice leaves empty): right of the
// DANFE box, under the key, inside the page, on no other text; the cell is
// closed on its left by the divider it shares with the nature of operation,
// as the protocol's cell is (a vertical line through the row between the
// nature's caption and the reason's first word).
TEST_F(DanfeCaixas, ARefusedInvoicesReasonWrapsInsideItsCellFromItsFirstWord) {
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nota = Nota();
        nota->procNFe.cStat = 539;
        nota->procNFe.xMotivo = kRecusa;
        const auto paginas = Imprimir(*nota, tipo, std::string("recusa-") + nome);
        const std::vector<PdfWord>& words = paginas.front();
        const std::vector<PdfWord> motivo = Lidas(words, kRecusa);
        EXPECT_EQ(Texto(motivo), kRecusa) << Juntas(words);
        const PdfWord* folha = Palavra(words, "fl.");  // in the DANFE box only
        const PdfWord* acesso = Palavra(words, "ACESSO");
        ASSERT_TRUE(folha && acesso);
        for (const PdfWord& w : motivo) {
            EXPECT_GT(w.xMin, folha->xMax + 10) << w.text << " under the DANFE box";
            EXPECT_GT(w.yMin, acesso->yMax) << w.text << " over the key";
            EXPECT_GE(w.yMax - w.yMin, 6.0) << w.text << " too small to read";
        }
        const PdfWord* natureza = Palavra(words, "NATUREZA");
        ASSERT_TRUE(!motivo.empty() && natureza);
        const PaginaEmCinza escuro(pdf, 1, dir.path() / "divisor");
        // down the row from its caption, 18 points (the row is 22.5)
        const int y0 = static_cast<int>(natureza->yMin * 2), y1 = static_cast<int>((natureza->yMin + 18) * 2);
        int divisor = -1;
        for (int x = static_cast<int>(motivo.front().xMin * 2); x > natureza->xMax * 2 && divisor < 0; --x)
            if (escuro.Linha(x, y0, x, y1)) divisor = x;
        EXPECT_GE(divisor, 0) << "no divider left of the reason";
        ConferirPaginas(paginas);
    }
}

// A refused invoice printed on a security form keeps the form's data where
// the form has it, as one without an answer does: "DADOS DA NF-E" and the
// 36 digits of the second barcode in 9 groups of 4, the same digits the
// barcode reads.
TEST_F(DanfeCaixas, ASecurityFormKeepsItsDataWhateverTheAuthorityAnswered) {
    for (const auto& [tipo, nome] : kLayouts)
        for (const int cStat : {0, 539}) {
            SCOPED_TRACE(std::string(nome) + " " + std::to_string(cStat));
            auto nota = Nota();
            nota->Ide.tpEmis = teFSDA;
            nota->procNFe.cStat = cStat;
            nota->procNFe.xMotivo = cStat ? kRecusa : "";
            if (cStat == 0) {
                nota->procNFe.nProt.clear();
                nota->procNFe.dhRecbto = 0;
            }
            const auto paginas = Imprimir(*nota, tipo, "fsda-dados-" + std::to_string(cStat) + "-" + nome);
            const std::string texto = Juntas(paginas.front());
            EXPECT_EQ(Count(texto, "DADOS DA NF-E"), 1) << texto;
            const std::string chave = DigitsOnly(nota->infNFe.ID);
            std::string dados;
            for (const std::string& b : Barcodes(pdf, 1, dir.path()))
                if (b.size() == 36) dados = b;
            ASSERT_EQ(dados.size(), 36u) << "the second barcode is not read";
            EXPECT_NE(texto.find(FormatAccessKey(dados)), std::string::npos) << dados << " not in " << texto;
            ConferirPaginas(paginas);
        }
}

// A DANFE printed on a security form (FS-DA) has a second barcode in the key
// box: its status (cancelled, denied, refused) is printed where no bar
// crosses it.
TEST_F(DanfeCaixas, TheStatusOfASecurityFormDanfeIsNotBehindABarcode) {
    const struct {
        int cStat;
        std::string status;
    } casos[] = {{135, "NF-e CANCELADA"}, {110, "NF-e DENEGADA"}, {539, kRecusa}};
    for (const auto& [tipo, nome] : kLayouts)
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(nome) + " " + std::to_string(caso.cStat));
            auto nota = Nota();
            nota->Ide.tpEmis = teFSDA;
            nota->procNFe.cStat = caso.cStat;
            nota->procNFe.xMotivo = kRecusa;
            const auto paginas = Imprimir(*nota, tipo, "fsda-" + std::to_string(caso.cStat) + "-" + nome);
            const std::vector<PdfWord> status = Lidas(paginas.front(), caso.status);
            EXPECT_EQ(Texto(status), caso.status);
            EXPECT_EQ(Cortadas(pdf, 1, status, dir.path()), std::vector<std::string>{});
            ConferirPaginas(paginas);
        }
}

// The contingency notice and the date line under it: the notice's box
// (ascent to descent) is clear of the date line, and the descenders of "g"
// and "p" are drawn (dark pixels in the lowest fifth of the word's box).
TEST_F(DanfeCaixas, TheContingencyNoticeKeepsItsDescenders) {
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nota = Nota();
        nota->Ide.tpEmis = teSVCAN;
        nota->Ide.dhCont = EncodeDate(2025, 5, 20) + EncodeTime(10, 30, 0, 0);
        nota->Ide.xJust = "Servidor da autorizadora fora do ar";
        const auto paginas = Imprimir(*nota, tipo, std::string("contingencia-") + nome);
        const std::vector<PdfWord>& words = paginas.front();
        const std::string texto = "DANFE em Contingência - Impresso em decorrência de problemas técnicos";
        const std::vector<PdfWord> aviso = Lidas(words, texto);
        ASSERT_EQ(Texto(aviso), texto) << Juntas(words);
        const PdfWord* data = Palavra(words, "Data");
        ASSERT_NE(data, nullptr);
        const GreyPicture g = ReadPgm(RenderGrey(pdf, 1, 288, dir.path() / "aviso"));
        const double escala = 288.0 / 72;
        for (const PdfWord& w : aviso) {
            EXPECT_LE(w.yMax, data->yMin + 0.2) << w.text << " reaches into the date line";
            if (w.text.find_first_of("gp") == std::string::npos) continue;
            SCOPED_TRACE(w.text);
            int escuros = 0;
            const int y0 = static_cast<int>((w.yMax - (w.yMax - w.yMin) / 5) * escala);
            for (int y = y0; y < static_cast<int>(w.yMax * escala); ++y)
                for (int x = static_cast<int>(w.xMin * escala); x < static_cast<int>(w.xMax * escala); ++x)
                    if (static_cast<unsigned char>(g.pixels[static_cast<std::size_t>(y) * g.width + x]) < 128)
                        ++escuros;
            EXPECT_GT(escuros, 4) << "no descender drawn";
        }
        ConferirPaginas(paginas);
    }
}

// Product codes and EANs are printed whole inside their column, smaller
// when they are wider than it and, past the product rows' 6 points, in
// pieces one under the other: a 13-digit EAN, a code of 12 letters, in
// every layout.
TEST_F(DanfeCaixas, CodesArePrintedWholeInsideTheirColumn) {
    const std::string ean = "7896554412009", letras = "XQZKWJXQZKWJ";
    for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"},
                                     std::pair{tiSimplificado, "simplified"}}) {
        SCOPED_TRACE(nome);
        danfe.SetTipoDANFE(tipo);
        if (tipo == tiPaisagem) danfe.SetExibeEAN(true);
        auto nota = Nota();
        nota->Det[0].Prod.cProd = ean;
        nota->Det[1].Prod.cProd = letras;
        nota->Det[2].Prod.cEAN = ean;
        const auto paginas = Imprimir(*nota, tipo, std::string("codigos-") + nome);
        const std::vector<PdfWord>& words = paginas.front();
        // every code whole; none of its pieces on its own
        const auto eans = Pilhas(words, ean, Alinhamento::Esquerda);
        const auto codigos = Pilhas(words, letras, Alinhamento::Esquerda);
        EXPECT_EQ(eans.size(), tipo == tiPaisagem ? 2u : 1u) << Juntas(words);
        EXPECT_EQ(codigos.size(), 1u) << Juntas(words);
        const auto lido = [&](const PdfWord& w) {
            for (const auto* pilhas : {&eans, &codigos})
                for (const auto& pedacos : *pilhas)
                    for (const PdfWord& p : pedacos)
                        if (p.xMin == w.xMin && p.yMin == w.yMin) return true;
            return false;
        };
        for (const PdfWord& w : words)
            EXPECT_FALSE(!lido(w) && (ean.find(w.text) != std::string::npos || letras.find(w.text) != std::string::npos) &&
                         w.text.size() >= 4)
                << "a piece of a code: " << w.text;
        ConferirPaginas(paginas);
    }
}

// The landscape tax box: every value ends as far from the divider on its
// right as the values of the other boxes (3 pixels), also with ten digits.
TEST_F(DanfeCaixas, LandscapeTaxValuesKeepTheirMarginFromTheNextDivider) {
  for (const TNomeFonte fonte : {nfTimesNewRoman, nfArial, nfCourierNew})
    for (const bool negrito : {false, true}) {
    SCOPED_TRACE(std::string(NomeDaFonte(fonte)) + (negrito ? " bold" : ""));
    danfe.Fonte().Nome = fonte;
    danfe.Fonte().Negrito = negrito;
    auto nota = Nota();
    TICMSTot& t = nota->Total.ICMSTot;
    t.vBC = Currency(9876543210.98);
    t.vICMS = Currency(830.33);
    t.vBCST = Currency(1234567.89);
    t.vST = Currency(830.33);
    t.vProd = Currency(9876543210.98);
    t.vNF = Currency(9876543210.98);
    t.vTotTrib = Currency(830.33);
    const auto paginas = Imprimir(*nota, tiPaisagem, "impostos");
    const std::vector<PdfWord> words = Retas(paginas.front());
    const GreyPicture g = ReadPgm(RenderGrey(pdf, 1, 288, dir.path() / "impostos"));
    const double escala = 288.0 / 72;
    // the gap from a word's right edge to the first vertical line right of it
    const auto folga = [&](const PdfWord& w) {
        const int y = static_cast<int>((w.yMin + w.yMax) / 2 * escala);
        for (int x = static_cast<int>(w.xMax * escala); x < g.width; ++x) {
            bool linha = true;
            for (int dy = -4; dy <= 4 && linha; ++dy)
                linha = static_cast<unsigned char>(g.pixels[static_cast<std::size_t>(y + dy) * g.width + x]) < 128;
            if (linha) return x / escala - w.xMax;
        }
        return 1e9;
    };
    int vistos = 0;
    for (const std::string valor : {"9.876.543.210,98", "830,33", "1.234.567,89"})
        for (const PdfWord& w : words)
            if (w.text == valor) {
                SCOPED_TRACE(valor);
                ++vistos;
                EXPECT_GE(folga(w), 2 * kPt) << valor << " touches the next divider";
            }
    EXPECT_GE(vistos, 5);
    ConferirPaginas(paginas);
    }
}

// The complementary information and the contingency text are two texts:
// the latter starts a line of its own.
TEST_F(DanfeCaixas, TheContingencyTextStartsItsOwnLineAfterTheComplementaryInformation) {
    for (const auto& [tipo, nome] : kLayouts) {
        SCOPED_TRACE(nome);
        auto nota = Nota();
        nota->Ide.tpEmis = teSVCAN;
        nota->InfAdic.infCpl = "ENTREGA CONFORME PEDIDO 4512 DESCRITO NO CUPOM";
        const auto paginas = Imprimir(*nota, tipo, std::string("complementar-") + nome);
        const std::vector<PdfWord>& words = paginas.front();
        const PdfWord* cupom = Palavra(words, "CUPOM");
        ASSERT_NE(cupom, nullptr) << Juntas(words);
        const PdfWord* danfe = nullptr;
        for (const PdfWord& w : words)
            if (w.text == "DANFE" && w.yMin > cupom->yMin - 1 && w.xMin < cupom->xMin) danfe = &w;
        ASSERT_NE(danfe, nullptr) << Juntas(words);
        EXPECT_GT(danfe->yMin, cupom->yMax - 1) << "on the line of the complementary information";
        ConferirPaginas(paginas);
    }
}

// The simplified DANFE prints what the invoice holds: no "EMISSÃO NORMAL"
// beside a contingency notice, no bare separators or captions for a
// recipient without data.
TEST_F(DanfeCaixas, TheSimplifiedLayoutPrintsOnlyWhatTheInvoiceHolds) {
    for (TvogTipoEmissao emissao : {teSVCAN, teOffLine, teFSDA}) {
        SCOPED_TRACE(static_cast<int>(emissao));
        auto nota = Nota();
        nota->Ide.tpEmis = emissao;
        const auto paginas = Imprimir(*nota, tiSimplificado, "simplificado-" + std::to_string(emissao));
        const std::string texto = Juntas(paginas.front());
        EXPECT_EQ(Count(texto, "DANFE em Contingencia"), 1) << texto;
        EXPECT_EQ(Count(texto, "NORMAL"), 0) << texto;
        ConferirPaginas(paginas);
    }
    auto nota = Nota();
    nota->Dest.xNome.clear();
    nota->Dest.CNPJCPF.clear();
    nota->Dest.IE.clear();
    nota->Dest.EnderDest = TenderDest{};
    const auto paginas = Imprimir(*nota, tiSimplificado, "simplificado-sem-destinatario");
    const std::string texto = Juntas(paginas.front());
    EXPECT_EQ(Count(texto, "DESTINATÁRIO"), 1);
    for (const char* vazio : {" , ", " ,", "/ ", "CPF/CNPJ:", "IE:  "})
        EXPECT_EQ(Count(texto.substr(texto.find("DESTINATÁRIO")), vazio), 0) << vazio << " in " << texto;
    // the issuer keeps its lines
    EXPECT_NE(texto.find("CNPJ: " + FormatCpfOrCnpj(nota->Emit.CNPJCPF)), std::string::npos) << texto;
    ConferirPaginas(paginas);
}

// A simplified DANFE split into sheets: a sheet has the items heading only
// when items are printed under it; the totals that end the document on a
// sheet of their own have none over them.
TEST_F(DanfeCaixas, ASimplifiedSheetHasTheItemsHeadingOnlyOverItems) {
    int ultimaSoComTotais = 0;
    for (int itens = 150; itens <= 170 && ultimaSoComTotais == 0; ++itens) {
        auto nota = Nota(itens);
        const auto paginas = Imprimir(*nota, tiSimplificado, "folhas-" + std::to_string(itens));
        ASSERT_GE(paginas.size(), 2u);
        for (std::size_t p = 0; p < paginas.size(); ++p) {
            const std::string texto = Juntas(paginas[p]);
            const bool item = std::regex_search(texto, std::regex("\\bITEM \\d+\\b"));
            if (p > 0) {
                EXPECT_EQ(Count(texto, "Descrição do Produto") > 0, item)
                    << itens << " items, sheet " << p + 1 << ": " << texto;
            }
            if (p + 1 == paginas.size() && !item) ultimaSoComTotais = itens;
        }
    }
    EXPECT_GT(ultimaSoComTotais, 0) << "no count whose last sheet holds only the totals";
}

// Every layout in every situation: no word leaves the page, lies on another
// or is crossed by a line.
TEST_F(DanfeCaixas, NoWordOfAnyLayoutLeavesItsBoxOrThePage) {
    const struct {
        const char* nome;
        std::function<void(TNFe&)> muda;
    } situacoes[] = {
        {"authorised", [](TNFe&) {}},
        {"cancelled", [](TNFe& n) { n.procNFe.cStat = 135; }},
        {"denied 205", [](TNFe& n) { n.procNFe.cStat = 205; }},
        {"refused", [](TNFe& n) { n.procNFe.cStat = 539; n.procNFe.xMotivo = kRecusa; }},
        {"never sent, homologation",
         [](TNFe& n) {
             n.procNFe.cStat = 0;
             n.procNFe.nProt.clear();
             n.procNFe.dhRecbto = 0;
             n.Ide.tpAmb = taHomologacao;
         }},
        {"FS-DA cancelled", [](TNFe& n) { n.Ide.tpEmis = teFSDA; n.procNFe.cStat = 101; }},
        {"SVC contingency, long complementary text",
         [](TNFe& n) {
             n.Ide.tpEmis = teSVCRS;
             n.Ide.dhCont = EncodeDate(2025, 5, 20);
             n.Ide.xJust = "Servidor da autorizadora fora do ar";
             for (int i = 0; i < 200; ++i) n.InfAdic.infCpl += "informacao" + std::to_string(i) + " ";
         }},
    };
    for (const auto& [tipo, nome] : {std::pair{tiRetrato, "portrait"}, std::pair{tiPaisagem, "landscape"},
                                     std::pair{tiSimplificado, "simplified"}})
        for (const auto& s : situacoes) {
            SCOPED_TRACE(std::string(nome) + ": " + s.nome);
            auto nota = Nota(12);
            s.muda(*nota);
            ConferirPaginas(Imprimir(*nota, tipo, std::string("geral-") + nome + "-" + s.nome));
        }
}

}  // namespace
}  // namespace vrel::test
