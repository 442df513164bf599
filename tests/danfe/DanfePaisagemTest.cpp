// The landscape DANFE on the real samples and on long invoices: A4 turned on
// every page, consistent sheet numbers, the key and its barcode on every
// page, every item exactly once, nothing outside the page, the turned stub
// and box titles kept as words, the stub's width taken back from page 2 on,
// and the options that only this layout has.
#include <regex>
#include <set>

#include "DanfeSupport.h"
#include "danfe/frlDANFeRLPaisagem.h"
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

// pdftotext's word boxes: text and box in points, per page (from 1).
struct Palavra {
    std::string texto;
    double xMin, yMin, xMax, yMax;
};
std::vector<std::vector<Palavra>> PalavrasPorPagina(const std::string& pdf, int primeira = 0, int ultima = 0) {
    const std::string faixa =
        primeira > 0 ? " -f " + std::to_string(primeira) + " -l " + std::to_string(ultima) : std::string();
    const std::string out = RunCommand("pdftotext -bbox" + faixa + " " + ShellQuote(pdf) + " - 2>/dev/null").output;
    std::vector<std::vector<Palavra>> paginas;
    static const std::regex item(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (!m[1].matched) {
            paginas.emplace_back();
            continue;
        }
        if (paginas.empty()) paginas.emplace_back();
        paginas.back().push_back(Palavra{m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return paginas;
}
std::vector<Palavra> Palavras(const std::string& pdf, int page) {
    auto p = PalavrasPorPagina(pdf, page, page);
    return p.empty() ? std::vector<Palavra>{} : p.front();
}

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
    const auto palavras = PalavrasPorPagina(pdf);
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
            EXPECT_GE(w.xMin, 0) << w.texto;
            EXPECT_LE(w.xMax, 842.25) << w.texto;
            EXPECT_GE(w.yMin, 0) << w.texto;
            EXPECT_LE(w.yMax, 595.5) << w.texto;
            if (w.xMin < 112 && codeSet.count(w.texto)) {
                ++vistos[w.texto];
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
            for (const Palavra& w : Palavras(pdf, pagina))
                if (w.texto == "CHAVE") return w.xMin;
            return -1.0;
        };
        // the key box takes the stub's 73 pixels (54.75 points): its texts,
        // centred in it, move left by half of them
        EXPECT_GT(x(1), 0);
        EXPECT_NEAR(x(1) - x(2), 54.75 / 2, 2);
    }
}

// Instalments beyond the visible grid's first row are all printed.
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
        const std::string texto = PdfText(Imprimir(*nota), 1);
        for (int i = 0; i < parcelas; ++i) EXPECT_EQ(Count(texto, "P" + std::to_string(100 + i)), 1) << i;
        EXPECT_NE(texto.find(parcelas < 6 ? "DUPL" : "DUPLICATA"), std::string::npos);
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
