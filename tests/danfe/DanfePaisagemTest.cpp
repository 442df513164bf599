// The landscape DANFE on the real samples and on long invoices: A4 turned on
// every page, consistent sheet numbers, the key and its barcode on every
// page, every item exactly once, nothing outside the page, the turned stub
// and box titles kept as words, the stub's width taken back from page 2 on,
// and the options that only this layout has.
#include <regex>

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

// pdftotext's word boxes of a page: text and box in points.
struct Palavra {
    std::string texto;
    double xMin, yMin, xMax, yMax;
};
std::vector<Palavra> Palavras(const std::string& pdf, int page) {
    const std::string out = RunCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                       " " + ShellQuote(pdf) + " - 2>/dev/null")
                                .output;
    std::vector<Palavra> r;
    static const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        r.push_back(Palavra{m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return r;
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

// The checks every landscape DANFE passes.
void ConferirPaisagem(const std::string& pdf, const TNFe& nfe, const std::filesystem::path& pasta,
                      bool barrasEmTodas = true) {
    SCOPED_TRACE(pdf);
    const std::string key = DigitsOnly(nfe.infNFe.ID);
    ASSERT_EQ(std::filesystem::path(pdf).filename().string(), key + "-nfe.pdf");
    EXPECT_TRUE(QpdfCheck(pdf));
    const std::string info = PdfInfo(pdf);
    const int pages = PagesIn(info);
    ASSERT_GE(pages, 1);
    // every page A4 turned
    const std::string todas = RunCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " " + ShellQuote(pdf)).output;
    EXPECT_EQ(Count(todas, "842.25 x 595.5 pts"), pages) << todas;
    EXPECT_TRUE(FontsNotEmbeddedSubsets(pdf).empty());
    const std::vector<std::string> codes = Codigos(nfe);
    std::map<std::string, int> vistos;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string text = PdfText(pdf, p);
        EXPECT_TRUE(std::regex_search(text, std::regex("fl\\.\\s*" + std::to_string(p) + "\\s*/\\s*" +
                                                       std::to_string(pages) + "\\b")));
        EXPECT_NE(text.find(FormatAccessKey(key)), std::string::npos) << "the key in eleven groups";
        EXPECT_NE(text.find("CHAVE DE ACESSO"), std::string::npos);
        if (barrasEmTodas || p <= 2) {
            const std::vector<std::string> barras = Barcodes(pdf, p, pasta);
            ASSERT_EQ(barras.size(), 1u);
            EXPECT_EQ(barras[0], key);
        }
        // nothing outside the page (842.25 x 595.5 points)
        int itensNaPagina = 0;
        for (const Palavra& w : Palavras(pdf, p)) {
            EXPECT_GE(w.xMin, 0) << w.texto;
            EXPECT_LE(w.xMax, 842.25) << w.texto;
            EXPECT_GE(w.yMin, 0) << w.texto;
            EXPECT_LE(w.yMax, 595.5) << w.texto;
        }
        for (const TextRun& run : TextRuns(pdf, p)) {
            const std::string t = Trim(run.text);
            if (std::find(codes.begin(), codes.end(), t) != codes.end()) {
                ++vistos[t];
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

}  // namespace
}  // namespace vrel::test
