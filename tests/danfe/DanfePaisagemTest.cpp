// The landscape DANFE on the real samples and on long invoices: A4 turned on
// every page, consistent sheet numbers, the key and its barcode on every
// page, every item exactly once, nothing outside the page, the turned stub
// and box titles kept as words, the stub's width taken back from page 2 on,
// and the options that only this layout has.
#include <regex>
#include <set>

#include "DanfeSupport.h"
#include "danfe/frlDANFeRLPaisagem.h"
#include "foundation/VrelValidador.h"
#include "report/RLLabel.h"

namespace vrel::test {
namespace {

const char* const kSamplesPaisagem[] = {
    kSample01,
    "03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml",
    kSample04,
    "06_nfeProc55_prod_ICMS20_semPagamento90.xml",
    "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml",
};

// pdftotext's word boxes (text and box in points).
using Palavra = PdfWord;

// The key barcode read in the top right part of a page at 300 dpi (the key
// box on page 1, and the wider one of the later pages).
std::vector<std::string> BarrasDaChave(const std::string& pdf, int page, const std::filesystem::path& dir) {
    std::vector<std::string> codes;
    for (const std::string& line : BarcodeLines(pdf, page, 300, dir / ("pl" + std::to_string(page)),
                                                "-Sdisable -Scode128.enable", " -x 1700 -y 40 -W 1800 -H 420"))
        if (line.rfind("CODE-128:", 0) == 0) codes.push_back(line.substr(9));
    return codes;
}

class DanfePaisagem : public DanfeTest {
protected:
    DanfePaisagem() : DanfeTest({kSample01}) {}
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.SetTipoDANFE(tiPaisagem);
    }
    std::string Imprimir(TNFe& nfe) {
        danfe.ImprimirDANFEPDF(&nfe);
        return danfe.ArquivoPDF();
    }
};

// The checks every landscape DANFE passes; the barcode is read on every
// page, or on the pages given.
void ConferirPaisagem(const std::string& pdf, const TNFe& nfe, const std::filesystem::path& pasta,
                      const std::set<int>& paginasComBarras = {}) {
    SCOPED_TRACE(pdf);
    const std::string key = DigitsOnly(nfe.infNFe.ID);
    ASSERT_EQ(std::filesystem::path(pdf).filename().string(), key + "-nfe.pdf");
    EXPECT_TRUE(QpdfCheck(pdf));
    const int pages = PdfPages(pdf);
    ASSERT_GE(pages, 1);
    // every page A4 turned
    const std::string todas = RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " " + ShellQuote(pdf)).output;
    EXPECT_EQ(Count(todas, "842.25 x 595.5 pts"), pages) << todas;
    EXPECT_TRUE(FontsNotEmbeddedSubsets(pdf).empty());
    const std::vector<std::string> codes = Codigos(nfe);
    const std::set<std::string> codeSet(codes.begin(), codes.end());
    std::map<std::string, int> vistos;
    const auto palavras = PdfWordsByPage(pdf);
    ASSERT_EQ(static_cast<int>(palavras.size()), pages);
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string text = PdfText(pdf, p);
        EXPECT_TRUE(std::regex_search(text, std::regex("fl\\.\\s*" + std::to_string(p) + "\\s*/\\s*" +
                                                       std::to_string(pages) + "\\b")));
        EXPECT_NE(text.find(FormatAccessKey(key)), std::string::npos) << "the key in eleven groups";
        EXPECT_NE(text.find("CHAVE DE ACESSO"), std::string::npos);
        if (paginasComBarras.empty() || paginasComBarras.count(p) || (paginasComBarras.count(-1) && p == pages)) {
            const std::vector<std::string> barras = BarrasDaChave(pdf, p, pasta);
            ASSERT_EQ(barras.size(), 1u);
            EXPECT_EQ(barras[0], key);
        }
        // nothing outside the page (842.25 x 595.5 points); the item codes in
        // their column (left of 112 points on every page)
        int itensNaPagina = 0;
        for (const Palavra& w : palavras[static_cast<std::size_t>(p - 1)]) {
            EXPECT_GE(w.xMin, 0) << w.text;
            EXPECT_LE(w.xMax, 842.25) << w.text;
            EXPECT_GE(w.yMin, 0) << w.text;
            EXPECT_LE(w.yMax, 595.5) << w.text;
            if (w.xMin < 112 && codeSet.count(w.text)) {
                ++vistos[w.text];
                ++itensNaPagina;
            }
        }
        if (p == 1) {
            for (const char* t : {"RECEBEMOS DE", "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
                                  "DESTINATÁRIO", "REMETENTE", "CÁLCULO", "DO IMPOSTO", "TRANSPORTADOR",
                                  "VOL. TRANSP.", "DADOS", "ADICIONAIS", "INFORMAÇÕES COMPLEMENTARES",
                                  "RESERVADO AO FISCO", "BASE CALC", "ICMS S.T.", "NOTA FISCAL ELETRÔNICA"})
                EXPECT_NE(text.find(t), std::string::npos) << t;
            EXPECT_NE(text.find("SÉRIE " + std::to_string(nfe.Ide.serie)), std::string::npos);
            EXPECT_EQ(text.find("SÉRIE 00"), std::string::npos) << "the series without leading zeros";
        } else {
            for (const char* t : {"RECEBEMOS DE", "DATA DE RECEBIMENTO", "RESERVADO AO FISCO"})
                EXPECT_EQ(text.find(t), std::string::npos) << t;
            const bool continuacao = text.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES") != std::string::npos;
            EXPECT_TRUE(itensNaPagina > 0 || continuacao) << "a page without content";
        }
    }
    for (const std::string& c : codes) EXPECT_EQ(vistos[c], 1) << "item " << c;
}

TEST_F(DanfePaisagem, RealSamplesPrintEveryItemOnceWithTheKeyOnEveryPage) {
    for (const char* sample : kSamplesPaisagem) {
        SCOPED_TRACE(sample);
        ComponenteNFe outro;
        outro.LigarDANFE(&danfe);
        outro.Carregar(Sample(sample));
        TNFe& nfe = outro.Nota(0);
        ConferirPaisagem(Imprimir(nfe), nfe, dir.path());
    }
}

// Long invoices: every item once over consistent sheets; page 2 has no stub
// and its key box is wider.
TEST_F(DanfePaisagem, LongInvoicesContinueOnPagesWithoutTheStub) {
    int paginasAntes = 0;
    for (int itens : {1, 150, 500, 990}) {
        SCOPED_TRACE(itens);
        auto nota = NotaComItens(c.Nota(0), itens, true);
        const std::string pdf = Imprimir(*nota);
        // the barcode on every page up to 150 items; then on pages 1, 2 and the last
        ConferirPaisagem(pdf, *nota, dir.path(), itens <= 150 ? std::set<int>{} : std::set<int>{1, 2, -1});
        const int paginas = PdfPages(pdf);
        EXPECT_GT(paginas, paginasAntes);
        paginasAntes = paginas;
        if (paginas < 2) continue;
        auto x = [&](int pagina) {
            for (const Palavra& w : PdfWords(pdf, pagina))
                if (w.text == "CHAVE") return w.xMin;
            return -1.0;
        };
        // the key box takes the stub's 73 pixels (54.75 points): its texts,
        // centred in it, move left by half of them
        EXPECT_GT(x(1), 0);
        EXPECT_NEAR(x(1) - x(2), 54.75 / 2, 2);
    }
}

// Instalments beyond the box's first row are all printed, once.
TEST_F(DanfePaisagem, EveryInstalmentIsPrinted) {
    for (int parcelas : {4, 16, 40}) {
        SCOPED_TRACE(parcelas);
        auto nota = NotaComItens(c.Nota(0), 2, true);
        nota->Cobr.Dup.Clear();
        for (int i = 0; i < parcelas; ++i) {
            TDupCollectionItem* d = nota->Cobr.Dup.New();
            d->nDup = "P" + std::to_string(100 + i);
            d->vDup = Currency(10 + i);
        }
        const std::string pdf = Imprimir(*nota);
        std::string texto;
        for (int p = 1; p <= PdfPages(pdf); ++p) texto += PdfText(pdf, p);
        for (int i = 0; i < parcelas; ++i) EXPECT_EQ(Count(texto, "P" + std::to_string(100 + i)), 1) << i;
        EXPECT_NE(texto.find(parcelas < 6 ? "DUPL" : "DUPLICATA"), std::string::npos);
    }
}

// Instalments and payments: five cells a row, 196 pixels (147 points) wide
// and 12 pixels (9 points) apart; past the 15 cells of the box they continue
// in a block after the items, so that each prints exactly once.
TEST_F(DanfePaisagem, InstalmentsAndPaymentsFiveToARowNoneLeftOut) {
    struct Caso {
        int parcelas, pagamentos;
    };
    for (const Caso caso : {Caso{4, 3}, Caso{15, 15}, Caso{16, 16}, Caso{40, 40}, Caso{120, 100}}) {
        SCOPED_TRACE(std::to_string(caso.parcelas) + " instalments, " + std::to_string(caso.pagamentos) + " payments");
        auto nota = NotaComItens(c.Nota(0), 2, true);
        nota->Cobr.Dup.Clear();
        nota->pag.Clear();
        for (int i = 0; i < caso.parcelas; ++i) {
            TDupCollectionItem* d = nota->Cobr.Dup.New();
            d->nDup = "P" + std::to_string(1000 + i);
            d->vDup = Currency(10 + i);
        }
        for (int i = 0; i < caso.pagamentos; ++i) {
            TpagCollectionItem* p = nota->pag.New();
            p->tPag = fpOutro;
            p->xPag = "FORMA" + std::to_string(1000 + i);
            p->vPag = Currency(20 + i);
        }
        danfe.ExibeCampoDePagamento = eipQuadro;
        const std::string pdf = Imprimir(*nota);
        EXPECT_TRUE(QpdfCheck(pdf));
        std::map<std::string, std::vector<Palavra>> achadas;
        std::map<std::string, int> paginaDe;
        std::set<std::string> titulos;
        int pagina = 0;
        for (const auto& palavras : PdfWordsByPage(pdf)) {
            ++pagina;
            for (const Palavra& w : palavras) {
                if (std::regex_match(w.text, std::regex("(P|FORMA)1\\d{3}"))) {
                    achadas[w.text].push_back(w);
                    paginaDe[w.text] = pagina;
                }
                titulos.insert(w.text);
            }
        }
        for (const auto& [prefixo, n] : {std::pair<std::string, int>{"P", caso.parcelas}, {"FORMA", caso.pagamentos}}) {
            for (int i = 0; i < n; ++i) {
                const std::string t = prefixo + std::to_string(1000 + i);
                ASSERT_EQ(achadas[t].size(), 1u) << t;
                // same column as the cell five before, one row (12 px) under it;
                // the next column 196 px to the right on the first row
                const Palavra& w = achadas[t][0];
                const int k = i < 15 ? i : i - 15;  // in the box, or in its continuation after the items
                if (k >= 5) {
                    const Palavra& acima = achadas[prefixo + std::to_string(995 + i)][0];
                    EXPECT_NEAR(w.xMin, acima.xMin, 0.5) << t;
                    EXPECT_NEAR(w.yMin - acima.yMin, 9, 0.5) << t;
                } else if (k > 0) {
                    const Palavra& antes = achadas[prefixo + std::to_string(999 + i)][0];
                    // the continuation on a later page spreads over the stub's width too
                    EXPECT_NEAR(w.xMin - antes.xMin, paginaDe[t] == 1 ? 147 : (1012 + 73) / 5 * 0.75, 1) << t;
                    EXPECT_NEAR(w.yMin, antes.yMin, 0.5) << t;
                }
            }
        }
        EXPECT_EQ(titulos.count("DUPL"), caso.parcelas < 6 ? 1u : 0u);
        EXPECT_EQ(titulos.count("PAGT"), caso.pagamentos < 6 ? 1u : 0u);
    }
}

// The texts, fonts and places that set this layout apart from the portrait.
TEST_F(DanfePaisagem, LandscapeTextsFontsAndTaxDividers) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Total.ICMSTot.vTotTrib = Currency(12);
    std::string pdf = Imprimir(*nota);
    std::string texto = PdfText(pdf, 1);
    std::vector<TextRun> runs = TextRuns(pdf, 1);
    // the issuer's address: " CEP:" without the dash
    bool cep = false;
    for (const TextRun& r : runs)
        if (r.text.find("CEP:") != std::string::npos) {
            cep = true;
            EXPECT_EQ(r.text.find("- CEP:"), std::string::npos) << r.text;
        }
    EXPECT_TRUE(cep);
    // two consultation lines in the key box
    EXPECT_NE(FindRun(runs, "www.nfe.fazenda.gov.br/portal ou no site da Sefaz autorizadora"), nullptr);
    EXPECT_EQ(texto.find("Sefaz Autorizadora"), std::string::npos);
    // the recipient's name (a value field) one point over the other fields
    const TextRun* nome = FindRun(runs, Trim(nota->Dest.xNome));
    ASSERT_NE(nome, nullptr);
    EXPECT_EQ(nome->size, 9);
    // first tax row: the approximate taxes' divider 608 px after the title
    // column's, the three before it 152 px apart, the products' total at 760
    auto x = [&](const char* legenda) {
        const TextRun* r = FindRun(runs, legenda);
        EXPECT_NE(r, nullptr) << legenda;
        return r ? r->x : 0.0;
    };
    constexpr double px = 25.4 / 96;
    const double base = x("BASE DE CÁLCULO DO ICMS");
    EXPECT_NEAR(x("VALOR DO ICMS") - base, 152 * px, 0.3);
    EXPECT_NEAR(x("VALOR APROX. DOS TRIBUTOS") - base, 608 * px, 0.3);
    EXPECT_NEAR(x("VALOR TOTAL DOS PRODUTOS") - base, 760 * px, 0.3);
    EXPECT_NEAR(x("VALOR DO FRETE") - base, 0, 0.3);
    EXPECT_NEAR(x("VALOR DO IPI") - base, 608 * px, 0.3);
    // without the approximate taxes: 190 px apart
    nota->Total.ICMSTot.vTotTrib = Currency(0);
    runs = TextRuns(Imprimir(*nota), 1);
    EXPECT_EQ(FindRun(runs, "VALOR APROX. DOS TRIBUTOS"), nullptr);
    EXPECT_NEAR(x("VALOR DO ICMS") - x("BASE DE CÁLCULO DO ICMS"), 190 * px, 0.3);
    EXPECT_NEAR(x("VALOR TOTAL DOS PRODUTOS") - x("BASE DE CÁLCULO DO ICMS"), 760 * px, 0.3);

    // the recipient's, carrier's and service tax's own cells: each caption
    // 2 px right of where its cell begins, counted from the box's first
    // caption (at the title column's edge, like the taxes'). Captions named
    // in more than one box are taken from the box's rows, at most three rows
    // under its first. The run lister cannot read "NUMERAÇÃO", which qpdf
    // writes in hex; its cell lies between MARCA's and PESO BRUTO's.
    danfe.ExibeDadosISSQN = true;
    runs = TextRuns(Imprimir(*nota), 1);
    danfe.ExibeDadosISSQN = false;
    struct Caixa {
        const char* primeira;
        std::vector<std::pair<const char*, int>> celulas;  // caption, px from the first
    };
    const Caixa caixas[] = {
        {"NOME / RAZÃO SOCIAL",
         {{"CNPJ / CPF", 606}, {"DATA DA EMISSÃO", 822}, {"ENDEREÇO", 0}, {"BAIRRO / DISTRITO", 461},
          {"CEP", 677}, {"DATA SAÍDA / ENTRADA", 822}, {"MUNICÍPIO", 0}, {"FONE / FAX", 371}, {"UF", 559},
          {"INSCRIÇÃO ESTADUAL", 606}, {"HORA DA SAÍDA", 822}}},
        {"RAZÃO SOCIAL",
         {{"FRETE POR CONTA", 428}, {"CÓDIGO ANTT", 531}, {"PLACA DO VEÍCULO", 625}, {"CNPJ / CPF", 804},
          {"ENDEREÇO", 0}, {"MUNICÍPIO", 428}, {"UF", 766}, {"INSCRIÇÃO ESTADUAL", 804}, {"ESPÉCIE", 132},
          {"MARCA", 273}, {"PESO BRUTO", 616}, {"PESO LÍQUIDO", 804}}},
        {"INSCRIÇÃO MUNICIPAL",
         {{"VALOR TOTAL DOS SERVIÇOS", 244}, {"BASE DE CÁLCULO DO ISSQN", 488}, {"VALOR DO ISSQN", 732}}},
    };
    const double impostos = x("BASE DE CÁLCULO DO ICMS");
    for (const Caixa& caixa : caixas) {
        SCOPED_TRACE(caixa.primeira);
        const TextRun* primeira = FindRun(runs, caixa.primeira);
        ASSERT_NE(primeira, nullptr);
        EXPECT_NEAR(primeira->x - impostos, -1 * px, 0.3);
        for (const auto& [legenda, deslocamento] : caixa.celulas) {
            const TextRun* achada = nullptr;
            for (const TextRun& r : runs)
                if (r.text == legenda && r.y >= primeira->y - 0.5 && r.y < primeira->y + 25) {
                    achada = &r;
                    break;
                }
            ASSERT_NE(achada, nullptr) << legenda;
            EXPECT_NEAR(achada->x - primeira->x, deslocamento * px, 0.3) << legenda;
        }
    }

    // larger fields and Courier New: values at that size plus one; the
    // number in the DANFE box 3 points under its 10 (1 for every plain
    // caption with Courier, 2 more for the number; the portrait takes 4)
    danfe.Fonte().Nome = nfCourierNew;
    danfe.Fonte().TamanhoFonteDemaisCampos = 10;
    runs = TextRuns(Imprimir(*nota), 1);
    nome = FindRun(runs, Trim(nota->Dest.xNome));
    ASSERT_NE(nome, nullptr);
    EXPECT_EQ(nome->size, 11);
    EXPECT_NE(nome->font.find("Courier"), std::string::npos);
    double numero = 0;
    for (const TextRun& r : runs)
        if (std::regex_match(r.text, std::regex("Nº [0-9.]+")) && r.x > 100) numero = r.size;  // not the stub's
    EXPECT_EQ(numero, 7);
    danfe.Fonte().Nome = nfTimesNewRoman;
    danfe.Fonte().TamanhoFonteDemaisCampos = 8;

    // an earlier layout paid at sight; the grown additional data box's title
    nota->infNFe.SetVersao(3.10);
    nota->Ide.indPag = ipVista;
    danfe.ExpandirDadosAdicionaisAuto = true;
    texto = PdfText(Imprimir(*nota), 1);
    EXPECT_NE(texto.find("PAGAMENTO À VISTA"), std::string::npos);
    EXPECT_NE(texto.find("ADIC."), std::string::npos);
    EXPECT_EQ(texto.find("ADICIONAIS"), std::string::npos);
}

// Values are never cut: one too wide for its cell at the landscape's larger
// size shrinks until it fits (the freight mode's cell is 103 px wide).
TEST_F(DanfePaisagem, ValuesShrinkToTheirCellInsteadOfBeingCut) {
    struct Caso {
        TvogModalidadeFrete frete;
        std::string texto;
        bool negrito;
        int tamanho;
    };
    auto nota = NotaComItens(c.Nota(0), 2, true);
    for (const Caso& caso : {Caso{mfContaDestinatario, "1 - DESTINATARIO", false, 8},
                             Caso{mfContaDestinatario, "1 - DESTINATARIO", true, 8},
                             Caso{mfContaDestinatario, "1 - DESTINATARIO", true, 10},
                             Caso{mfSemFrete, "9 - SEM FRETE", true, 10}}) {
        SCOPED_TRACE(caso.texto + (caso.negrito ? " bold " : " ") + std::to_string(caso.tamanho));
        nota->Transp.modFrete = caso.frete;
        danfe.Fonte().Negrito = caso.negrito;
        danfe.Fonte().TamanhoFonteDemaisCampos = caso.tamanho;
        const std::string pdf = Imprimir(*nota);
        const auto runs = TextRuns(pdf, 1);
        const TextRun* valor = FindRun(runs, caso.texto);
        ASSERT_NE(valor, nullptr) << "the whole value";
        EXPECT_LE(valor->size, caso.tamanho + 1);
        EXPECT_GE(valor->size, 6);
        const std::string ultima = caso.texto.substr(caso.texto.rfind(' ') + 1);
        // the cell ends at its divider, 3 px (2.25 points) left of the next
        // caption (runs in mm, words in points)
        const TextRun* antt = FindRun(runs, "CÓDIGO ANTT");
        ASSERT_NE(antt, nullptr);
        const double inicio = valor->x * 72 / 25.4, divisor = antt->x * 72 / 25.4 - 2.25;
        int achadas = 0;
        for (const Palavra& w : PdfWords(pdf, 1)) {
            if (w.text != ultima || w.xMin < inicio || w.xMin > divisor) continue;
            ++achadas;
            EXPECT_LE(w.xMax, divisor) << "inside its cell";
        }
        EXPECT_EQ(achadas, 1);
    }
    danfe.Fonte().Negrito = false;
    danfe.Fonte().TamanhoFonteDemaisCampos = 8;
}

// The blocks of page 1 at their places on the turned A4 page (millimetres
// from its top left) for an invoice without invoice box, instalments or
// municipal service tax: each word's box inside its block within 1 mm; the
// stub's turned words inside the strip at the page's left. The
// header's split: the issuer's box 428 px, the DANFE box 150, the key box the
// rest, the registration row in three equal cells; the protocol and the
// issuer's CNPJ whole in the cells that end at the body's edge.
TEST_F(DanfePaisagem, PageOneBlocksAtTheirPlacesOnTheTurnedPage) {
    auto nota = NotaComItens(c.Nota(0), 3, true);
    nota->Cobr.Dup.Clear();
    nota->Cobr.Fat.nFat.clear();
    nota->pag.Clear();
    const std::string pdf = Imprimir(*nota);
    const std::vector<Palavra> palavras = PdfWords(pdf, 1);
    const std::string protocolo = nota->procNFe.nProt;
    const std::string cnpj = FormatCpfOrCnpj(nota->Emit.CNPJCPF);
    ASSERT_FALSE(protocolo.empty());
    struct Bloco {
        std::string palavra;
        double x0, x1, y0, y1;  // mm from the page's top left
        bool noCanhoto;
    };
    const Bloco blocos[] = {
        {"NF-e", 5.0, 20.1, 6.9, 52.4, true},            // stub: "NF-e", number, series
        {"RECEBEMOS", 5.0, 20.1, 52.4, 203.1, true},     // stub: the receipt sentence
        {"EMITENTE", 24.3, 137.6, 6.9, 37.9, false},      // the issuer's box
        {"ALEGRIA,", 24.3, 137.6, 6.9, 37.9, false},      // its address
        {"AUXILIAR", 137.6, 177.3, 6.9, 37.9, false},     // the DANFE box
        {"ELETRÔNICA", 137.6, 177.3, 6.9, 37.9, false},
        {"fl.", 137.6, 177.3, 6.9, 37.9, false},
        {protocolo, 177.3, 292.1, 37.8, 45.7, false},     // the protocol cell under the key box
        {"SUBST.", 113.5, 202.7, 45.8, 53.7, false},      // registration row: the middle cell
        {cnpj, 202.7, 292.1, 45.8, 53.7, false},          // and the last
        {"CHAVE", 177.8, 291.6, 18.8, 24.6, false},       // "CHAVE DE ACESSO"
        {"Consulta", 177.8, 291.6, 26.7, 34.6, false},    // the consultation lines
        {"Venda", 24.3, 177.3, 37.8, 45.7, false},        // nature of operation
        {"DESTINATARIO", 32.2, 292.1, 54.5, 79.1, false}, // recipient (after the title column)
        {"BASE", 32.2, 292.1, 79.1, 95.8, false},         // taxes
        {"TRANSPORTADORA", 32.2, 292.1, 95.8, 120.4, false},
        {"PRODUTO", 24.3, 292.1, 120.4, 129.6, false},    // "DADOS DO PRODUTO / SERVIÇOS"
        {"C10000", 24.3, 38.6, 129.6, 170.1, false},      // the first item's code
        {"COMPLEMENTARES", 32.3, 218.8, 170.1, 199.5, false},
        {"RESERVADO", 218.8, 292.1, 170.1, 199.5, false},
    };
    constexpr double mm = 25.4 / 72;
    for (const Bloco& b : blocos) {
        SCOPED_TRACE(b.palavra);
        const Palavra* achada = nullptr;
        for (const Palavra& w : palavras)
            if (w.text == b.palavra && (w.xMin * mm < 20.1) == b.noCanhoto) {
                achada = &w;
                break;
            }
        ASSERT_NE(achada, nullptr);
        EXPECT_GE(achada->xMin * mm, b.x0 - 1);
        EXPECT_LE(achada->xMax * mm, b.x1 + 1);
        EXPECT_GE(achada->yMin * mm, b.y0 - 1);
        EXPECT_LE(achada->yMax * mm, b.y1 + 1);
    }
    // the turned box titles, stretched: each line fitted into its share of
    // the 30 px title column (14 px for two lines, 28 for one) and into its
    // box's height, with its proportions kept, so it fills one or the other
    struct Titulo {
        std::string palavra;
        double y0, y1;
        int linhas;
    };
    const Titulo titulos[] = {
        {"DESTINATÁRIO", 54.5, 79.1, 2}, {"REMETENTE", 54.5, 79.1, 2},  {"CÁLCULO", 79.1, 95.8, 2},
        {"TRANSPORTADOR", 95.8, 120.4, 2}, {"ADICIONAIS", 170.1, 203.1, 2},
    };
    for (const Titulo& t : titulos) {
        SCOPED_TRACE(t.palavra);
        const auto w = std::find_if(palavras.begin(), palavras.end(), [&](const Palavra& p) {
            return p.text == t.palavra && p.xMin * mm > 20.1 && p.xMax * mm < 33;
        });
        ASSERT_NE(w, palavras.end());
        EXPECT_GE(w->xMin * mm, 24.3 - 0.5);
        EXPECT_LE(w->xMax * mm, 32.2 + 0.5);
        EXPECT_GE(w->yMin * mm, t.y0 - 0.5);
        EXPECT_LE(w->yMax * mm, t.y1 + 0.5);
        const double faixa = (30 - 2) / t.linhas * 25.4 / 96, caixa = t.y1 - t.y0;
        const double largura = (w->xMax - w->xMin) * mm, comprimento = (w->yMax - w->yMin) * mm;
        EXPECT_TRUE(largura >= 0.85 * faixa || comprimento >= 0.85 * caixa)
            << largura << " of " << faixa << " mm across, " << comprimento << " of " << caixa << " mm along";
    }
}

// The numeric item columns lie in a panel 631 px wide at the body's right
// (1104 px from the page's left on every page: one right of the 380 px left
// panel on page 1, moved right with the stub's width from page 2 on), each at
// its place in it: captions and the values of an item row stay inside their
// column.
TEST_F(DanfePaisagem, NumericColumnsAtTheirPlacesInTheirPanel) {
    auto nota = NotaComItens(c.Nota(0), 40, true);
    const std::string pdf = Imprimir(*nota);
    ASSERT_GE(PdfPages(pdf), 2);
    constexpr double px = 0.75, painel = (1104 - 631) * px;
    const std::vector<int> divisores{0, 48, 72, 98, 125, 180, 244, 290, 336, 388, 432, 484, 528, 572, 601, 631};
    const std::vector<std::pair<std::string, int>> legendas{
        {"NCM", 0}, {"CFOP", 2}, {"UNID.", 3}, {"QUANT.", 4}, {"UNITÁRIO", 5}, {"TOTAL", 6}, {"DESCONTO", 7}};
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::vector<Palavra> palavras = PdfWords(pdf, p);
        auto dentro = [&](const Palavra& w, int coluna) {
            EXPECT_GE(w.xMin, painel + divisores[coluna] * px - 0.5) << w.text;
            EXPECT_LE(w.xMax, painel + divisores[coluna + 1] * px + 0.5) << w.text;
        };
        // the captions: in the heading's lines, level with "NCM" or below it
        const auto ncm = std::find_if(palavras.begin(), palavras.end(), [&](const Palavra& w) {
            return w.text == "NCM" && w.xMin > painel - 1;
        });
        ASSERT_NE(ncm, palavras.end());
        const Palavra* primeiro = nullptr;
        int achadas = 0;
        for (const Palavra& w : palavras) {
            for (const auto& [texto, coluna] : legendas)
                if (w.text == texto && w.yMin > ncm->yMin - 8 && w.yMin < ncm->yMin + 12) {
                    dentro(w, coluna);
                    ++achadas;
                }
            if (!primeiro && std::regex_match(w.text, std::regex("C1\\d{4}")) && w.xMin < 112) primeiro = &w;
        }
        EXPECT_EQ(achadas, static_cast<int>(legendas.size()));
        // the first item row: every word right of the panel's start inside one column
        ASSERT_NE(primeiro, nullptr);
        int valores = 0;
        for (const Palavra& w : palavras) {
            if (std::abs(w.yMin - primeiro->yMin) > 1 || w.xMin < painel - 0.5) continue;
            ++valores;
            const auto d = std::upper_bound(divisores.begin(), divisores.end(), (w.xMin - painel) / px + 0.5);
            ASSERT_NE(d, divisores.begin()) << w.text;
            dentro(w, static_cast<int>(d - divisores.begin()) - 1);
        }
        EXPECT_GE(valores, 14) << "a value in every numeric column";
    }
}

// Item capacity of one-line items: page 1 and the continuation pages hold
// the counts of the reference stack (no invoice, instalments or ISSQN), each
// item printed once; with Courier New the rows are a pixel lower.
TEST_F(DanfePaisagem, ItemCapacityOfThePages) {
    struct Caso {
        TNomeFonte fonte;
        int primeira, seguintes;
    };
    for (const Caso caso : {Caso{nfTimesNewRoman, 13, 47}, Caso{nfCourierNew, 15, 52}}) {
        SCOPED_TRACE(NomeDaFonte(caso.fonte));
        danfe.Fonte().Nome = caso.fonte;
        auto nota = NotaComItens(c.Nota(0), caso.primeira + 2 * caso.seguintes + 1, true);
        nota->Cobr.Dup.Clear();
        nota->Cobr.Fat.nFat.clear();
        nota->pag.Clear();
        nota->InfAdic.infCpl.clear();
        nota->InfAdic.infAdFisco.clear();
        const std::string pdf = Imprimir(*nota);
        const std::vector<std::string> codes = Codigos(*nota);
        const std::set<std::string> codeSet(codes.begin(), codes.end());
        std::vector<int> porPagina;
        for (const auto& pagina : PdfWordsByPage(pdf)) {
            int n = 0;
            for (const Palavra& w : pagina) n += w.xMin < 112 && codeSet.count(w.text) ? 1 : 0;
            porPagina.push_back(n);
        }
        EXPECT_EQ(porPagina, (std::vector<int>{caso.primeira, caso.seguintes, caso.seguintes, 1}));
    }
}

// Alternating item rows: with the option on, the 2nd, 4th, ... printed rows
// (counted across the pages) carry the highlight across the whole row (after
// the stub on page 1, over the stub's width on page 2) and the others none;
// with the option off no row does. Read at 96 dpi on each row's middle line.
TEST_F(DanfePaisagem, AlternateRowsHighlightedAcrossTheRow) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    auto nota = NotaComItens(c.Nota(0), 30, true);
    const std::vector<std::string> codes = Codigos(*nota);
    const std::set<std::string> codeSet(codes.begin(), codes.end());
    for (const bool alterna : {true, false}) {
        SCOPED_TRACE(alterna ? "alternating" : "plain");
        danfe.AlternaCoresProdutos = alterna;
        const std::string pdf = Imprimir(*nota);
        const auto paginas = PdfWordsByPage(pdf, 1, 2);
        ASSERT_EQ(paginas.size(), 2u);
        int linha = 0;
        for (int p = 1; p <= 2; ++p) {
            SCOPED_TRACE("page " + std::to_string(p));
            const std::unique_ptr<TGraphic> imagem = GraphicFromBytes(RenderizarPng(pdf, dir.path(), 96, p));
            ASSERT_NE(imagem, nullptr);
            // the row's band: after the stub on page 1, the whole body later
            const int x0 = p == 1 ? 19 + 73 + 2 : 19 + 2, x1 = 19 + 1085 - 2;
            const int antes = linha;
            for (const Palavra& pal : paginas[static_cast<std::size_t>(p - 1)]) {
                if (pal.xMin > 112 || !codeSet.count(pal.text)) continue;
                const int y = static_cast<int>((pal.yMin + pal.yMax) / 2 * 96 / 72);
                int cinza = 0;
                for (int x = x0; x < x1; ++x) {
                    const unsigned v = imagem->PixelAt(x, y) & 0xFF;
                    cinza += v > 200 && v < 245 ? 1 : 0;
                }
                ++linha;
                const bool destacada = cinza > (x1 - x0) * 3 / 4;
                EXPECT_EQ(destacada, alterna && linha % 2 == 0) << pal.text << ": " << cinza << " grey pixels";
            }
            EXPECT_GT(linha - antes, 5);
        }
    }
}

// The highlight of an alternating row lies under the item table's column
// lines: in both layouts, the vertical lines that cross a plain row (dark
// over the whole height of its text) cross the highlighted rows too.
TEST_F(DanfePaisagem, ColumnLinesShowOverTheHighlightedRows) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    auto nota = NotaComItens(c.Nota(0), 6, true);
    const std::vector<std::string> codes = Codigos(*nota);
    const std::set<std::string> codeSet(codes.begin(), codes.end());
    danfe.AlternaCoresProdutos = true;
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem}) {
        SCOPED_TRACE(tipo == tiRetrato ? "portrait" : "landscape");
        danfe.SetTipoDANFE(tipo);
        const std::string pdf = Imprimir(*nota);
        const std::unique_ptr<TGraphic> imagem = GraphicFromBytes(RenderizarPng(pdf, dir.path(), 96, 1));
        ASSERT_NE(imagem, nullptr);
        std::vector<std::vector<int>> linhasPorItem;
        for (const Palavra& pal : PdfWords(pdf, 1)) {
            if (!codeSet.count(pal.text)) continue;
            const int y0 = static_cast<int>(pal.yMin * 96 / 72) + 1, y1 = static_cast<int>(pal.yMax * 96 / 72) - 1;
            std::vector<int> linhas;
            for (int x = 0; x < imagem->Width(); ++x) {
                bool escuro = true;
                for (int y = y0; y <= y1 && escuro; ++y) escuro = (imagem->PixelAt(x, y) & 0xFF) < 128;
                if (escuro) linhas.push_back(x);
            }
            linhasPorItem.push_back(linhas);
        }
        ASSERT_EQ(linhasPorItem.size(), codes.size());
        EXPECT_GE(linhasPorItem[0].size(), 12u) << "the column lines of a plain row";
        for (std::size_t i = 1; i < linhasPorItem.size(); ++i)
            EXPECT_EQ(linhasPorItem[i], linhasPorItem[0]) << "row " << i + 1 << (i % 2 ? " (highlighted)" : "");
    }
}

// Options of this layout: the EAN column, the discount as a percentage (the
// net-total option stays as the settings have it), the rotated-label switch
// put back, and a cancelled invoice's notice band.
TEST_F(DanfePaisagem, OptionsApplyToThisPrintOnly) {
    auto nota = NotaComItens(c.Nota(0), 3, false);
    nota->Det[0].Prod.cEAN = "7891234567895";
    nota->Det[0].Prod.vDesc = Currency(10);
    nota->Det[0].Prod.vUnCom = 50;
    nota->Det[0].Prod.qCom = 4;
    nota->Total.ICMSTot.vDesc = Currency(10);
    danfe.SetExibeEAN(true);
    danfe.ImprimeDescPorPercentual = true;
    danfe.ImprimeTotalLiquido = true;
    ASSERT_FALSE(StretchAngleLabels());
    std::string texto = PdfText(Imprimir(*nota), 1);
    EXPECT_TRUE(danfe.ImprimeTotalLiquido) << "the print left the setting as it was";
    EXPECT_FALSE(StretchAngleLabels()) << "the program-wide switch is put back";
    EXPECT_NE(texto.find("EAN"), std::string::npos);
    EXPECT_NE(texto.find("7891234567895"), std::string::npos);
    EXPECT_NE(texto.find("PERC.(%)"), std::string::npos);
    EXPECT_NE(texto.find("5,00"), std::string::npos) << "10 of 200 is 5 %";

    danfe.SetExibeEAN(false);
    danfe.ImprimeDescPorPercentual = false;
    texto = PdfText(Imprimir(*nota), 1);
    EXPECT_EQ(texto.find("7891234567895"), std::string::npos);
    EXPECT_EQ(texto.find("PERC.(%)"), std::string::npos);
    EXPECT_NE(texto.find("LÍQUIDO"), std::string::npos) << "the net total asked by the settings";

    for (int status : {135, 101}) {
        SCOPED_TRACE(status);
        nota->procNFe.cStat = status;
        texto = PdfText(Imprimir(*nota), 1);
        EXPECT_EQ(Count(texto, "NF-e CANCELADA"), 2) << "status text and notice band";
    }
}

// The layout's form on its own: landscape A4, the stub strip's width, and
// the switch set while a form lives.
TEST(DanfePaisagemForm, TurnsThePageAndHoldsTheSwitchWhileItLives) {
    SetStretchAngleLabels(false);
    {
        TfrlDANFeRLPaisagem form;
        EXPECT_EQ(form.RLNFe().PageSetup().Orientation(), poLandscape);
        EXPECT_TRUE(StretchAngleLabels());
        EXPECT_NE(form.Controle("rlbDestinatarioTituloGirado1"), nullptr);
    }
    EXPECT_FALSE(StretchAngleLabels());
}

}  // namespace
}  // namespace vrel::test
