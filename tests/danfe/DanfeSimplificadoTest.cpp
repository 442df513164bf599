// The simplified DANFE: 90 mm wide, one page as tall as its content (taller
// with more items), its texts, one entry per item, the key's barcode, every
// instalment, and the notices (the homologation text spelt right, a
// cancelled invoice said to be cancelled).
#include <cctype>
#include <functional>
#include <map>
#include <regex>

#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "TamanhosDosTextos.h"
#include "TestPictures.h"
#include "danfe/frlDANFeRLSimplificado.h"
#include "foundation/VrelUtil_DateTime.h"

namespace vrel::test {
namespace {

class DanfeSimplificado : public DanfeTest {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        danfe.SetTipoDANFE(tiSimplificado);
    }
    std::string Imprimir(TNFe& nfe) {
        danfe.ImprimirDANFEPDF(&nfe);
        return danfe.ArquivoPDF();
    }
    // No two words of the first page overlap and every word lies between
    // the 5 mm side margins.
    static void ExpectWordsApartAndInsideTheBody(const std::string& pdf) {
        const std::vector<PdfWord> words = PdfWords(pdf, 1);
        const double margem = 5 * 72 / 25.4;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const PdfWord& a = words[i];
            EXPECT_GE(a.xMin, margem - 0.5) << a.text;
            EXPECT_LE(a.xMax, 255.1 - margem + 0.5) << a.text;
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                const PdfWord& b = words[j];
                const double x = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
                const double y = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
                EXPECT_FALSE(x > 0.5 && y > 1) << "\"" << a.text << "\" over \"" << b.text << "\"";
            }
        }
    }
    // Page width and height in points of the single page.
    static std::pair<double, double> Tamanho(const std::string& pdf) {
        const std::string info = PdfInfo(pdf);
        std::smatch m;
        const bool ok = std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"));
        EXPECT_TRUE(ok) << info;
        return ok ? std::make_pair(std::stod(m[1]), std::stod(m[2])) : std::make_pair(0.0, 0.0);
    }
};

TEST_F(DanfeSimplificado, OnePageNinetyMillimetresWideGrowingWithTheItems) {
    double alturaAntes = 0;
    for (int itens : {1, 41, 90}) {
        SCOPED_TRACE(itens);
        auto nota = NotaComItens(c.Nota(0), itens, true);
        const std::string pdf = Imprimir(*nota);
        EXPECT_TRUE(QpdfCheck(pdf));
        EXPECT_EQ(PdfPages(pdf), 1);
        EXPECT_TRUE(FontsNotEmbeddedSubsets(pdf).empty());
        const auto [largura, altura] = Tamanho(pdf);
        EXPECT_NEAR(largura, 255.1, 0.6) << "90 mm";
        // as tall as the content: the last words (the tax line) near its bottom
        if (itens > 1) {
            EXPECT_GT(altura, alturaAntes);
        }
        alturaAntes = altura;
        const std::string texto = PdfText(pdf);
        const std::string key = DigitsOnly(nota->infNFe.ID);
        for (const char* t : {"DANFE Simplificado da NF-e", "CHAVE DE ACESSO", "Protocolo de Autorização",
                              "Número: 000.069.916 - Série: 001", "Qtde Total de Itens", "Valor Total",
                              "Valor aprox. dos tributos: ", "(Fonte: IBPT)", "DESTINATÁRIO"})
            EXPECT_NE(texto.find(t), std::string::npos) << t;
        EXPECT_NE(texto.find(FormatAccessKey(key)), std::string::npos);
        // each item once, numbered
        for (int i = 0; i < itens; ++i) {
            EXPECT_EQ(Count(texto, nota->Det[i].Prod.cProd), 1) << i;
            std::string numero = std::to_string(i + 1);
            while (numero.size() < 3) numero = "0" + numero;
            EXPECT_NE(texto.find(numero), std::string::npos) << numero;
        }
        // nothing outside the page
        double fundo = 0;
        for (const auto& pagina : PdfWordsByPage(pdf))
            for (const PdfWord& w : pagina) {
                EXPECT_LE(w.xMax, largura + 0.5);
                EXPECT_LE(w.yMax, altura + 0.5);
                fundo = std::max(fundo, w.yMax);
            }
        EXPECT_GT(fundo, altura - 40) << "no empty stretch at the page's end";
        // the key block at the top of the (possibly very tall) page
        const auto barras = BarcodeLines(pdf, 1, 300, dir.path() / "s", "-Sdisable -Scode128.enable",
                                         " -x 0 -y 0 -W 1063 -H 700");
        ASSERT_EQ(barras.size(), 1u);
        EXPECT_EQ(barras[0], "CODE-128:" + key);
    }
}

// An invoice too long for one safe page (990 items would make a page of
// 8 m, beyond the 200 inches viewers take and the length the print path
// draws) is split into sheets: each within a safe length, with the key, its
// barcode and "Folha k/N"; every item once, whole (its two lines on one
// sheet), the totals once on the last sheet.
TEST_F(DanfeSimplificado, ADocumentTooLongForOnePageIsSplitIntoNumberedSheets) {
    auto nota = NotaComItens(c.Nota(0), 990, true);
    const std::string pdf = Imprimir(*nota);
    EXPECT_TRUE(QpdfCheck(pdf));
    const int folhas = PdfPages(pdf);
    ASSERT_GT(folhas, 1);
    const std::string key = DigitsOnly(nota->infNFe.ID);
    std::map<std::string, int> vistos;
    int totais = 0;
    const std::vector<std::vector<PdfWord>> paginas = PdfWordsByPage(pdf);
    ASSERT_EQ(static_cast<int>(paginas.size()), folhas);
    for (int p = 1; p <= folhas; ++p) {
        SCOPED_TRACE("sheet " + std::to_string(p));
        const std::string info = RunCommand("pdfinfo -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                                            ShellQuote(pdf) + " 2>/dev/null").output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)")))
            << info;
        EXPECT_NEAR(std::stod(m[1]), 255.1, 0.6);
        EXPECT_LE(std::stod(m[2]), 1000 / 25.4 * 72) << "a safe length";
        const std::string texto = PdfText(pdf, p);
        EXPECT_NE(texto.find(FormatAccessKey(key)), std::string::npos);
        EXPECT_NE(texto.find("CHAVE DE ACESSO"), std::string::npos);
        EXPECT_TRUE(std::regex_search(texto, std::regex("Folha\\s*" + std::to_string(p) + "\\s*/\\s*" +
                                                        std::to_string(folhas) + "\\b")))
            << texto.substr(0, 600);
        totais += Count(texto, "Qtde Total de Itens");
        // an item's code and its value line (CFOP at the left edge) on the
        // same sheet
        int codigos = 0, cfops = 0;
        for (const PdfWord& w : paginas[p - 1]) {
            if (std::regex_match(w.text, std::regex("C1\\d{4}"))) {
                ++vistos[w.text];
                ++codigos;
            }
            if (w.xMin < 20 && std::regex_match(w.text, std::regex("\\d{4}"))) ++cfops;
        }
        EXPECT_EQ(codigos, cfops);
        if (p == 1 || p == 2 || p == folhas) {
            const std::vector<std::string> barras = Barcodes(pdf, p, dir.path());
            ASSERT_EQ(barras.size(), 1u);
            EXPECT_EQ(barras[0], key);
        }
    }
    for (const std::string& codigo : Codigos(*nota)) EXPECT_EQ(vistos[codigo], 1) << codigo;
    EXPECT_EQ(totais, 1);
    const std::string ultima = PdfText(pdf, folhas);
    for (const char* t : {"Valor Total", "Valor aprox. dos tributos: ", "990"})
        EXPECT_NE(ultima.find(t), std::string::npos) << t;
}

// The instalments: a grid of rows 13 pixels apart, number at the left, due
// date and value at the right; past the fifteenth the grid goes on, so each
// instalment prints exactly once, in order, with its date and value, and
// the tax line stays below the last row.
TEST_F(DanfeSimplificado, EveryInstalmentIsPrintedOnceInItsRow) {
    for (const int parcelas : {1, 15, 16, 40}) {
        SCOPED_TRACE(parcelas);
        auto nota = NotaComItens(c.Nota(0), 2, true);
        nota->Cobr.Dup.Clear();
        for (int i = 0; i < parcelas; ++i) {
            TDupCollectionItem* d = nota->Cobr.Dup.New();
            d->nDup = "Q" + std::to_string(100 + i);
            d->dVenc = EncodeDate(2031, 1 + i % 12, 1 + i % 28);
            d->vDup = Currency(7000 + i);
        }
        const std::string pdf = Imprimir(*nota);
        const std::string texto = PdfText(pdf);
        EXPECT_NE(texto.find("DUPLICATAS"), std::string::npos);
        const std::vector<TextRun> runs = TextRuns(pdf, 1);
        const TextRun* anterior = nullptr;
        double dataAnterior = 0, valorAnterior = 0;
        for (int i = 0; i < parcelas; ++i) {
            const std::string numero = "Q" + std::to_string(100 + i);
            EXPECT_EQ(Count(texto, numero), 1) << numero;
            const TextRun* r = FindRun(runs, numero);
            ASSERT_NE(r, nullptr) << numero;
            const TextRun* data = FindRun(runs, FormatDateBrazilian(nota->Cobr.Dup[i].dVenc));
            const TextRun* valor = FindRun(runs, FormatFloatBrazilian(7000 + i, ",0.00"));
            ASSERT_TRUE(data && valor) << numero;
            EXPECT_NEAR(data->y, r->y, 0.05) << numero;
            EXPECT_NEAR(valor->y, r->y, 0.05) << numero;
            EXPECT_LT(r->x, data->x);
            EXPECT_LT(data->x, valor->x);
            // the value ends at the body's right edge (5 mm margin of a 90 mm page)
            EXPECT_GT(valor->x, 70) << numero;
            if (anterior) {
                // one column each (the values alike in width, right-aligned)
                EXPECT_NEAR(r->x, anterior->x, 0.05);
                EXPECT_NEAR(data->x, dataAnterior, 0.05) << numero;
                EXPECT_NEAR(valor->x, valorAnterior, 0.05) << numero;
                EXPECT_NEAR((r->y - anterior->y) * 96 / 25.4, 13, 0.5) << numero;
            }
            anterior = r;
            dataAnterior = data->x;
            valorAnterior = valor->x;
        }
        const TextRun* tributos = nullptr;
        for (const TextRun& t : runs)
            if (t.text.find("Valor aprox. dos tributos") != std::string::npos) tributos = &t;
        ASSERT_TRUE(tributos && anterior);
        EXPECT_GT(tributos->y, anterior->y + 2) << "the tax line below the last instalment";
    }
}

// Without a logo the issuer's memo takes the logo's place at the top of its
// band, 80 pixels high; with a logo the band is 104 pixels and the memo sits
// below the picture. A memo longer than the band lengthens it by what it
// needs, so its last line stays above the general data.
TEST_F(DanfeSimplificado, WithoutALogoTheIssuerTakesItsPlace) {
    const std::string arquivo = (dir / "logo.png").string();
    GravarPng(arquivo);
    const struct {
        const char* nome;
        bool logo;
        std::string xNome;
        double banda;  // pixels; 0: taller than 80, as the memo needs
    } casos[] = {
        {"no logo", false, "", 80},
        {"logo", true, "", 104},
        {"no logo, long name", false, std::string(6, ' ') + "COMERCIO DE PRODUTOS ALIMENTICIOS E BEBIDAS "
                                                             "DISTRIBUIDORA REGIONAL DO NORDESTE E NORTE LTDA",
         0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 1, true);
        if (!caso.xNome.empty()) {
            nota->Emit.xNome = Trim(caso.xNome) + " " + Trim(caso.xNome);
            nota->Emit.xFant.clear();
        }
        danfe.Logo = caso.logo ? arquivo : "";
        const std::string pdf = Imprimir(*nota);
        const std::vector<TextRun> runs = TextRuns(pdf, 1);
        const TextRun* protocolo = FindRun(runs, "Protocolo de Autorização");
        const TextRun* numero = nullptr;
        const TextRun* cnpj = nullptr;
        const TextRun* emissao = FindRun(runs, "EMISSÃO NORMAL");
        for (const TextRun& r : runs) {
            if (!numero && r.text.find("Número: ") == 0) numero = &r;
            if (!cnpj && r.text.find("CNPJ: ") == 0) cnpj = &r;
        }
        ASSERT_TRUE(protocolo && numero && cnpj && emissao);
        // "Protocolo…" lies 90 pixels into the key block (124 high), "Número…"
        // 50 into the general data, in the same face: the issuer band between
        const double banda = (numero->y - protocolo->y) * 96 / 25.4 - (124 - 90 + 50);
        if (caso.banda > 0) {
            EXPECT_NEAR(banda, caso.banda, 0.5);
        } else {
            EXPECT_GT(banda, 80.5);
        }
        // the memo's last line above the general data's title
        EXPECT_LT(cnpj->y, emissao->y - 16 * 25.4 / 96 + 0.2);
        if (caso.logo) {
            EXPECT_GT((cnpj->y - protocolo->y) * 96 / 25.4, 34 + 56) << "the memo below the logo";
        }
        ExpectWordsApartAndInsideTheBody(pdf);
    }
}

// A value printed smaller than its line's size to fit its cell stands on
// the line's baseline as its neighbours do (it sat above them like an
// exponent): an item's quantity and unit value beside its CFOP, the total
// beside its caption, the invoice's values beside its payment text. A long
// recipient line, centred, stays whole inside the page's margins (it was
// centred with the blank it wrapped at and lost the left of its first
// letter).
TEST_F(DanfeSimplificado, ValuesShrunkToFitStandOnTheirLineAndCentredLinesStayInsideThePage) {
    danfe.CasasDecimais().SetqCom(4);
    danfe.CasasDecimais().SetvUnCom(10);
    auto nota = NotaComItens(c.Nota(0), 2, true);
    nota->Det[0].Prod.qCom = Currency(12345.6789);
    nota->Det[0].Prod.vUnCom = 0.1234567891;
    nota->Det[1].Prod.qCom = Currency(1250000.5);
    nota->Det[1].Prod.vUnCom = 99999.9999999999;
    nota->Total.ICMSTot.vNF = Currency(9999999999999.99);
    nota->Cobr.Fat.nFat = "FAT-1";
    nota->Cobr.Fat.vOrig = nota->Cobr.Fat.vLiq = Currency(99999999.99);
    auto& e = nota->Dest.EnderDest;
    e.xLgr = "AVENIDA DOS BANDEIRANTES PAULISTAS DA REGIAO METROPOLITANA SU";
    e.nro = "12345678901234567890";
    e.xCpl = "BLOCO B APARTAMENTO 1203 TORRE NORTE CONDOMINIO JARDIM DAS AG";
    e.xBairro = "JARDIM DAS PALMEIRAS IMPERIAIS DO NORTE DA CIDADE NOVA ALTA";
    const std::string pdf = Imprimir(*nota);
    EXPECT_TRUE(QpdfCheck(pdf));
    const std::vector<PdfWord> words = PdfWords(pdf, 1);
    const std::vector<TextRun> runs = RunsDasPaginas(pdf).front();
    // the first line of each value on the baseline of the word of its line
    const auto lado = [&](const std::string& valor, const std::string& vizinha) {
        SCOPED_TRACE(valor);
        const auto pilhas = Pilhas(words, valor, Alinhamento::Direita);
        ASSERT_FALSE(pilhas.empty()) << "not read whole";
        const PdfWord& primeira = pilhas.front().front();
        const PdfWord* ao = nullptr;
        for (const PdfWord& w : words)
            if (w.text == vizinha && (!ao || std::abs(w.yMax - primeira.yMax) < std::abs(ao->yMax - primeira.yMax)))
                ao = &w;
        ASSERT_NE(ao, nullptr) << vizinha;
        EXPECT_NEAR(LinhaDeBase(runs, primeira), LinhaDeBase(runs, *ao), 0.3) << "not on " << vizinha << "'s baseline";
    };
    lado(danfe.FormatarQuantidade(12345.6789, true), nota->Det[0].Prod.CFOP);
    lado(danfe.FormatarValorUnitario(0.1234567891), nota->Det[0].Prod.CFOP);
    lado(danfe.FormatarQuantidade(1250000.5, true), nota->Det[1].Prod.CFOP);
    lado("9.999.999.999.999,99", "Total");
    lado("99.999.999,99", "Fatura");
    // the recipient's lines: each centred across the body, inside the margins
    const double margem = 5 * 72 / 25.4, largura = 255.1;
    const auto titulo = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "DESTINATÁRIO"; });
    const auto itens = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "Item"; });
    ASSERT_TRUE(titulo != words.end() && itens != words.end());
    std::map<long, std::vector<PdfWord>> linhas;
    for (const PdfWord& w : words)
        if (w.yMin > titulo->yMax && w.yMax < itens->yMin) linhas[std::lround(w.yMax)].push_back(w);
    ASSERT_GE(linhas.size(), 3u);
    for (const auto& [y, linha] : linhas) {
        double esquerda = largura, direita = 0;
        for (const PdfWord& w : linha) esquerda = std::min(esquerda, w.xMin), direita = std::max(direita, w.xMax);
        EXPECT_GE(esquerda, margem - 0.1) << linha.front().text;
        EXPECT_LE(direita, largura - margem + 0.1) << linha.back().text;
        EXPECT_NEAR((esquerda + direita) / 2, largura / 2, 1) << linha.front().text << " not centred";
    }
}

// The notices of each environment and status, one case each: the texts
// present and absent, whole, apart, inside the body, above the recipient.
struct TAviso {
    const char* nome;
    std::function<void(TNFe&)> preparar;
    std::vector<std::string> presentes, ausentes;
};

const std::vector<TAviso>& Avisos() {
    static const std::vector<TAviso> casos = {
        {"homologation", [](TNFe& n) { n.Ide.tpAmb = taHomologacao; }, {"HOMOLOGAÇÃO - SEM VALOR FISCAL"},
         {"HOMOLOGAÇÂO"}},
        {"cancelled 135", [](TNFe& n) { n.procNFe.cStat = 135; }, {"NF-e CANCELADA"}, {}},
        {"cancelled 101", [](TNFe& n) { n.procNFe.cStat = 101; },
         {"NF-e CANCELADA", "Protocolo de Homologação de Cancelamento"}, {}},
        {"denied", [](TNFe& n) { n.procNFe.cStat = 110; }, {"NF-e DENEGADA", "Protocolo de Denegação de Uso"}, {}},
        {"authorised late", [](TNFe& n) { n.procNFe.cStat = 150; n.procNFe.xMotivo = "Autorizado fora de prazo"; },
         {"Protocolo de Autorização"}, {"Autorizado fora de prazo"}},
        // longer than the body's width: wrapped, whole, above the recipient
        {"contingency", [](TNFe& n) { n.Ide.tpEmis = teContingencia; },
         {"DANFE em Contingencia - impresso em decorrencia de problemas tecnicos", "CONTINGENCIA FS-DA"}, {}},
        // several notices at once, each whole, one under the other
        {"homologation, contingency, refused", [](TNFe& n) {
             n.Ide.tpAmb = taHomologacao;
             n.Ide.tpEmis = teContingencia;
             n.procNFe.cStat = 539;
             n.procNFe.xMotivo = "Rejeicao: Duplicidade de NF-e, com diferenca na Chave de Acesso";
         },
         {"HOMOLOGAÇÃO - SEM VALOR FISCAL", "Rejeicao: Duplicidade de NF-e, com diferenca na Chave de Acesso",
          "DANFE em Contingencia - impresso em decorrencia de problemas tecnicos"},
         {"Protocolo de Autorização"}},
        {"long reason", [](TNFe& n) {
             n.procNFe.cStat = 539;
             n.procNFe.xMotivo = "Rejeicao: Duplicidade de NF-e, com diferenca na Chave de Acesso "
                                 "[chNFe:35250512345678000199550010000699161000000010][nRec:351000012345678]";
         },
         {"Rejeicao: Duplicidade de NF-e, com diferenca na Chave de Acesso"}, {}},
    };
    return casos;
}

class DanfeSimplificadoAvisos : public DanfeSimplificado, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DanfeSimplificadoAvisos, NoticesFollowEnvironmentAndStatus) {
    const TAviso& caso = Avisos()[GetParam()];
    auto nota = NotaComItens(c.Nota(0), 1, true);
    nota->procNFe.xMotivo = "Evento registrado";
    caso.preparar(*nota);
    const std::string pdf = Imprimir(*nota);
    // a wrapped notice reads whole once its lines are joined
    const std::string texto = std::regex_replace(PdfText(pdf), std::regex("\\s+"), " ");
    for (const std::string& t : caso.presentes) EXPECT_NE(texto.find(t), std::string::npos) << t;
    ExpectWordsApartAndInsideTheBody(pdf);
    // the recipient's name below the notice
    const std::vector<TextRun> runs = TextRuns(pdf, 1);
    const TextRun* destinatario = FindRun(runs, "DESTINATÁRIO");
    const TextRun* itens = FindRun(runs, "Item");
    ASSERT_TRUE(destinatario && itens);
    double ultimaDoAviso = 0, nome = 1e9;
    for (const TextRun& r : runs) {
        if (r.y <= destinatario->y || r.y >= itens->y) continue;
        if (r.font.find("Bold") != std::string::npos) ultimaDoAviso = std::max(ultimaDoAviso, r.y);
        else nome = std::min(nome, r.y);
    }
    if (ultimaDoAviso > 0) {
        EXPECT_GT(nome, ultimaDoAviso + 2) << "the recipient below the notice";
    }
    for (const std::string& t : caso.ausentes) EXPECT_EQ(texto.find(t), std::string::npos) << t;
    if (std::string(caso.nome).rfind("cancelled", 0) == 0) {
        EXPECT_EQ(texto.find("Evento registrado"), std::string::npos) << "not the reason text";
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, DanfeSimplificadoAvisos, ::testing::Range(std::size_t{0}, Avisos().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string nome = Avisos()[info.param].nome;
                             for (char& ch : nome)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return nome;
                         });

}  // namespace
}  // namespace vrel::test
