// The simplified DANFE: 90 mm wide, one page as tall as its content (taller
// with more items), its texts, one entry per item, the key's barcode, every
// instalment, and the notices (the homologation text spelt right, a
// cancelled invoice said to be cancelled).
#include <regex>

#include "DanfeSupport.h"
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
    for (int itens : {1, 41, 150}) {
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
// band, 80 pixels high; with a logo the memo sits below the picture.
TEST_F(DanfeSimplificado, WithoutALogoTheIssuerTakesItsPlace) {
    auto nota = NotaComItens(c.Nota(0), 1, true);
    const std::string nome = nota->Emit.xFant.empty() ? nota->Emit.xNome : nota->Emit.xFant;
    double semLogo = 0, comLogo = 0;
    for (const bool logo : {false, true}) {
        SCOPED_TRACE(logo);
        const std::string arquivo = (dir / "logo.png").string();
        if (logo) GravarPng(arquivo);
        danfe.Logo = logo ? arquivo : "";
        const std::vector<TextRun> runs = TextRuns(Imprimir(*nota), 1);
        const TextRun* chave = FindRun(runs, "CHAVE DE ACESSO");
        const TextRun* emitente = nullptr;
        const TextRun* numero = nullptr;
        for (const TextRun& r : runs) {
            if (!emitente && r.text.find("CNPJ: ") == 0) emitente = &r;
            if (!numero && r.text.find("Número: ") == 0) numero = &r;
        }
        ASSERT_TRUE(chave && emitente);
        // the band's top is 124 pixels below the key block's title (62 px in)
        const double topo = chave->y * 96 / 25.4 + (124 - 62) - 12;
        (logo ? comLogo : semLogo) = emitente->y * 96 / 25.4 - topo;
        if (!logo && numero) {
            // the general data start 80 pixels below the issuer band's top
            EXPECT_GT(numero->y * 96 / 25.4 - topo, 80);
        }
    }
    EXPECT_GT(comLogo, semLogo + 40) << "the memo below the logo only when there is one";
}

TEST_F(DanfeSimplificado, NoticesFollowEnvironmentAndStatus) {
    const struct {
        const char* nome;
        std::function<void(TNFe&)> preparar;
        std::vector<std::string> presentes, ausentes;
    } casos[] = {
        {"homologation", [](TNFe& n) { n.Ide.tpAmb = taHomologacao; }, {"HOMOLOGAÇÃO - SEM VALOR FISCAL"},
         {"HOMOLOGAÇÂO"}},
        {"cancelled 135", [](TNFe& n) { n.procNFe.cStat = 135; }, {"NF-e CANCELADA"}, {}},
        {"cancelled 101", [](TNFe& n) { n.procNFe.cStat = 101; },
         {"NF-e CANCELADA", "Protocolo de Homologação de Cancelamento"}, {}},
        {"denied", [](TNFe& n) { n.procNFe.cStat = 110; }, {"NF-e DENEGADA", "Protocolo de Denegação de Uso"}, {}},
        {"authorised late", [](TNFe& n) { n.procNFe.cStat = 150; n.procNFe.xMotivo = "Autorizado fora de prazo"; },
         {"Protocolo de Autorização"}, {"Autorizado fora de prazo"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto nota = NotaComItens(c.Nota(0), 1, true);
        nota->procNFe.xMotivo = "Evento registrado";
        caso.preparar(*nota);
        const std::string texto = PdfText(Imprimir(*nota));
        for (const std::string& t : caso.presentes) EXPECT_NE(texto.find(t), std::string::npos) << t;
        for (const std::string& t : caso.ausentes) EXPECT_EQ(texto.find(t), std::string::npos) << t;
        if (std::string(caso.nome).rfind("cancelled", 0) == 0) {
            EXPECT_EQ(texto.find("Evento registrado"), std::string::npos) << "not the reason text";
        }
    }
}

}  // namespace
}  // namespace vrel::test
