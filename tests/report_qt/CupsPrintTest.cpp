// Printing to a real print queue of a private print server: the DANFE
// arrives with its pages, text and title; a change of orientation makes a
// second job; a queue that refuses, is stopped or is gone makes printing
// fail with the reason and keeps the pages where a person finds them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "A4Page.h"
#include "DanfeSupport.h"
#include "LogoEmQuartos.h"
#include "PalavrasCortadas.h"
#include "PdfTools.h"
#include "PilhasDePalavras.h"
#include "PrivateCups.h"
#include "TextosRecortados.h"
#include "foundation/VrelUtil_Strings.h"
#include "QtPrinterSupport.h"
#include "ScopedEnv.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"

namespace vrel::test {
namespace {

class CupsPrint : public DanfeTest {
protected:
    void SetUp() override {
        DanfeTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (!cups.failure.empty()) GTEST_SKIP() << "no private print server: " << cups.failure;
        installed = std::make_unique<QtPrinterInstalled>();
    }
    // The invoice's DANFE in the layout exported, then printed through the
    // queue as its job number `job`: the PDF and the job's data (empty, and
    // a failure, when the job did not arrive).
    std::pair<std::filesystem::path, std::filesystem::path> ExportAndPrint(TNFe& nota, TvogTipoImpressao tipo,
                                                                            int job) {
        danfe.Impressora.clear();
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nota);
        const std::filesystem::path exported = danfe.ArquivoPDF();
        danfe.Impressora = "vrel";
        danfe.ImprimirDANFE(&nota);
        const std::filesystem::path printed = cups.WaitForJob(job);
        EXPECT_FALSE(printed.empty()) << ReadFile(cups.Root() / "log/error_log");
        return {exported, printed};
    }
    // Two A4 pages, portrait then landscape, each with a word.
    TRLGraphicStorage& MixedPages() {
        pages = PagesWithTexts(user, {{"Retrato"}, {"Paisagem"}}, true);
        return *pages;
    }

    PrivateCups cups;
    std::unique_ptr<QtPrinterInstalled> installed;
    TComponent user;
    TRLGraphicStorage* pages = nullptr;
};

TEST_F(CupsPrint, TheDanfeArrivesAtTheQueueWithItsPagesTextAndTitle) {
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    const std::filesystem::path exported = danfe.ArquivoPDF();
    danfe.Impressora = "vrel";
    danfe.ImprimirDANFE(&c.Nota(0));
    const std::filesystem::path job = cups.WaitForJob(1);
    ASSERT_FALSE(job.empty()) << ReadFile(cups.Root() / "log/error_log");
    EXPECT_TRUE(QpdfCheck(job));
    EXPECT_EQ(PdfPages(job), PdfPages(exported));
    EXPECT_EQ(SortedWords(PdfText(job)), SortedWords(PdfText(exported)));
    // the job is titled by the document (the title names a PDF printer's file)
    EXPECT_EQ(cups.JobTitle(1), "DANFE " + DigitsOnly(c.Nota(0).infNFe.ID));
}

// A logo as phones and cameras write it arrives on paper upright and in its
// colours, as the PDF and every viewer show it: the job is drawn through
// the canvas the preview draws with.
TEST_F(CupsPrint, ALogoAsCamerasWriteItArrivesUprightAndInItsColours) {
    VREL_REQUIRE_PROGRAM("pdftoppm");
    danfe.Impressora = "vrel";
    int job = 0;
    for (const LogoComoAsPessoasTem& logo : kLogosComoAsPessoasTem) {
        SCOPED_TRACE(logo.nome);
        const std::filesystem::path arquivo = dir.path() / "logo.jpg";
        std::ofstream(arquivo, std::ios::binary) << logo.Arquivo();
        danfe.Logo = arquivo.string();
        danfe.ImprimirDANFE(&c.Nota(0));
        const std::filesystem::path printed = cups.WaitForJob(++job);
        ASSERT_FALSE(printed.empty()) << ReadFile(cups.Root() / "log/error_log");
        QuartosDePe(QuartosNaPagina(printed.string(), dir.path()));
    }
}

// The DANFE of a refused invoice and of a cancelled one on a security form,
// portrait and landscape, printed through the queue: the paper has the words
// of the PDF, none lying on another, and the authority's reason reads from
// its first word.
TEST_F(CupsPrint, StatusTextsArriveReadableAsInThePdf) {
    const std::string recusa = "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso";
    int job = 0;
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem})
        for (const bool seguranca : {false, true}) {
            SCOPED_TRACE(std::string(tipo == tiRetrato ? "portrait" : "landscape") + (seguranca ? ", FS-DA" : ""));
            auto nota = NotaComItens(c.Nota(0), 3, true);
            nota->procNFe.cStat = seguranca ? 101 : 539;
            nota->procNFe.xMotivo = recusa;
            if (seguranca) nota->Ide.tpEmis = teFSDA;
            const auto [exported, printed] = ExportAndPrint(*nota, tipo, ++job);
            if (printed.empty()) return;
            EXPECT_EQ(SortedWords(PdfText(printed)), SortedWords(PdfText(exported)));
            EXPECT_EQ(Sobrepostas(Retas(PdfWords(printed, 1))), std::vector<std::string>{});
            // the status's words in their order on the printed page (a wrapped
            // reason shares its lines' height with the nature of operation, so
            // the reading order interleaves them: its words are a subsequence)
            const std::vector<PdfWord> palavras = PdfWords(printed, 1);
            std::vector<std::string> esperadas;
            std::istringstream partes(seguranca ? "NF-e CANCELADA" : recusa);
            for (std::string p; partes >> p;) esperadas.push_back(p);
            std::size_t achadas = 0;
            for (const PdfWord& w : palavras)
                if (achadas < esperadas.size() && w.text == esperadas[achadas]) ++achadas;
            EXPECT_EQ(achadas, esperadas.size()) << "the status reads up to \""
                                                 << (achadas ? esperadas[achadas - 1] : std::string()) << "\"";
        }
}

// A word of a page and its box's size in points (pdftotext -bbox).
struct SizedWord {
    double top, left, width, height;
};

// The words of every page by their text, each text's boxes in the order
// they stand on the page (top to bottom, left to right).
std::vector<std::map<std::string, std::vector<SizedWord>>> WordsByText(const std::filesystem::path& pdf) {
    std::vector<std::map<std::string, std::vector<SizedWord>>> pages;
    for (const std::vector<PdfWord>& page : PdfWordsByPage(pdf)) {
        auto& words = pages.emplace_back();
        for (const PdfWord& w : page)
            words[w.text].push_back({w.yMin, w.xMin, w.xMax - w.xMin, w.yMax - w.yMin});
        for (auto& [text, boxes] : words)
            std::sort(boxes.begin(), boxes.end(), [](const SizedWord& a, const SizedWord& b) {
                return std::lround(a.top) != std::lround(b.top) ? a.top < b.top : a.left < b.left;
            });
    }
    return pages;
}

TEST_F(CupsPrint, PaperAndPdfShowEveryWordAtTheSameSize) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    // a nature of operation and a district that fill their cells: at full
    // size they fit, a few pixels narrower they would not
    TNFe& nfe = c.Nota(0);
    nfe.Ide.natOp = "VENDA DE PRODUCAO DO ESTABELECIMENTO COM SUBSTITUICAO TRIBUTARIA";
    nfe.Dest.EnderDest.xBairro = "JARDIM DAS PALMEIRAS IMPERIAIS DO";
    danfe.ImprimirDANFEPDF(&nfe);
    const std::filesystem::path exported = danfe.ArquivoPDF();
    danfe.Impressora = "vrel";
    danfe.ImprimirDANFE(&nfe);
    const std::filesystem::path job = cups.WaitForJob(1);
    ASSERT_FALSE(job.empty()) << ReadFile(cups.Root() / "log/error_log");
    EXPECT_TRUE(QpdfCheck(exported));
    EXPECT_TRUE(QpdfCheck(job));
    const auto pdf = WordsByText(exported), paper = WordsByText(job);
    ASSERT_EQ(paper.size(), pdf.size());
    for (std::size_t p = 0; p < pdf.size(); ++p)
        for (const auto& [text, boxes] : pdf[p]) {
            SCOPED_TRACE("page " + std::to_string(p + 1) + ", \"" + text + "\"");
            const auto printed = paper[p].find(text);
            ASSERT_NE(printed, paper[p].end()) << "not on paper";
            ASSERT_EQ(printed->second.size(), boxes.size());
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                // one point less is an eighth of an 8-point text's height
                EXPECT_NEAR(printed->second[i].height, boxes[i].height, boxes[i].height * 0.04);
                EXPECT_NEAR(printed->second[i].width, boxes[i].width, std::max(0.3, boxes[i].width * 0.02));
            }
        }
}

TEST_F(CupsPrint, AChangeOfOrientationMakesASecondJob) {
    SharedSpoolFilter().ShowProgress = false;
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(MixedPages()));
    const std::filesystem::path first = cups.WaitForJob(1), second = cups.WaitForJob(2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(PdfInfo(first).find("595 x 842 pts (A4)"), std::string::npos) << PdfInfo(first);
    EXPECT_NE(PdfInfo(second).find("842 x 595 pts (A4)"), std::string::npos) << PdfInfo(second);
    EXPECT_EQ(SortedWords(PdfText(first)), std::vector<std::string>{"Retrato"});
    EXPECT_EQ(SortedWords(PdfText(second)), std::vector<std::string>{"Paisagem"});
    EXPECT_EQ(cups.JobTitle(1), "Misto");
    EXPECT_EQ(cups.JobTitle(2), "Misto");
}

// Ordinary B2B quantities, values at the largest the invoice's fields hold,
// and product codes from a GTIN-14 to 60 characters under descriptions of
// several lines, printed in each layout through the queue: on paper as in
// the PDF, every word whole inside the clip of its cell, none on another,
// none crossed by a rule, every piece of a value or a code at 6 points at
// least (a value broken only at its group separators).
TEST_F(CupsPrint, ValuesAndCodesArriveWholeInsideTheirCells) {
    auto nota = NotaComItens(c.Nota(0), 6, true);
    const struct {
        double quantidade;
        double total;
        const char* codigo;
    } itens[] = {{1000, 1000, "17896554412006"},
                 {9999.99, 9999.99, "PN-4711-AB-2025-XQ7"},
                 {25000, 25000, "QX7ZK3WJ9VP5-H8QX7ZK3WJ9VP5"},
                 {250000, 250000, "7896554412009"},
                 {1250000.5, 9999999999.99, "QX7ZK3WJ9VP5-H8QX7ZK3WJ9VP5-H8QX7ZK3WJ9VP5-H8QX7ZK3WJ9VP5-H8Q"},
                 {99999999999.99, 9999999999999.99, "C1"}};
    for (int i = 0; i < 6; ++i) {
        TProd& p = nota->Det[i].Prod;
        p.qCom = p.qTrib = Currency(itens[i].quantidade);
        p.vProd = Currency(itens[i].total);
        p.cProd = itens[i].codigo;
        p.xProd = "PRODUTO " + std::to_string(i + 1) + " COM UMA DESCRICAO QUE TOMA MAIS DE UMA LINHA DA SUA COLUNA";
        nota->Det[i].infAdProd = "EAN: 7891000315507";
    }
    int job = 0;
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem, tiSimplificado}) {
        SCOPED_TRACE(static_cast<int>(tipo));
        const auto [exported, printed] = ExportAndPrint(*nota, tipo, ++job);
        if (printed.empty()) return;
        if (const char* copia = std::getenv("VREL_DANFE_OUT")) {
            const std::filesystem::path pasta(copia);
            std::filesystem::copy_file(exported, pasta / ("fila-pdf-" + std::to_string(job) + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(printed, pasta / ("fila-papel-" + std::to_string(job) + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_EQ(SortedWords(PdfText(printed)), SortedWords(PdfText(exported)));
        ConferirCelulas(printed, exported, dir.path());
        const auto papel = PdfWordsByPage(printed);
        const auto pdf = PdfWordsByPage(exported);
        std::vector<std::vector<TextRun>> runsDaPagina;
        for (std::size_t p = 0; p < pdf.size(); ++p) runsDaPagina.push_back(TextRuns(exported.string(), static_cast<int>(p) + 1));
        for (const auto& item : itens) {
            const std::pair<std::string, Alinhamento> textos[] = {
                {danfe.FormatarQuantidade(item.quantidade, true), Alinhamento::Direita},
                {FormatFloatBrazilian(item.total, ",0.00"), Alinhamento::Direita},
                {item.codigo, Alinhamento::Esquerda}};
            for (const auto& [texto, alinhamento] : textos) {
                int lidos = 0;
                for (std::size_t p = 0; p < papel.size(); ++p) {
                    const std::vector<TextRun>& runs = runsDaPagina[p];
                    for (const auto& pedacos : Pilhas(pdf[p], texto, alinhamento))
                        for (const PdfWord& w : pedacos)
                            EXPECT_GE(TamanhoDaPalavra(runs, w), kMenorTamanhoDeCelula) << texto << ": " << w.text;
                    for (const auto& pedacos : Pilhas(papel[p], texto, alinhamento)) {
                        ++lidos;
                        if (alinhamento == Alinhamento::Direita) {
                            EXPECT_EQ(QuebrasForaDosGrupos(pedacos), std::vector<std::string>{}) << texto;
                        }
                        // a word's height on paper: within half a point of its size
                        for (const PdfWord& w : pedacos)
                            EXPECT_GE(TamanhoPelaAltura(w), kMenorTamanhoDeCelula - 0.5)
                                << texto << ": " << w.text << " on paper";
                    }
                }
                EXPECT_GT(lidos, 0) << texto << " is not read on paper";
            }
        }
    }
}

// The file named in the message, where the pages are kept for another try.
std::filesystem::path KeptFile(const std::string& message) {
    const std::string marker = "guardadas em ";
    const std::size_t at = message.rfind(marker);
    return at == std::string::npos ? std::filesystem::path() : std::filesystem::path(message.substr(at + marker.size()));
}

// The engine's page and spool files ("~pg<number>.tmp") in a folder.
std::set<std::string> PageFiles(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("~pg", 0) == 0 && entry.path().extension() == ".tmp") names.insert(name);
    }
    return names;
}

// A refused job is kept as a PDF named after the job, in a folder of its
// own among the person's documents, and no "~pg<number>.tmp" file is left
// behind in the temporary folder.
TEST_F(CupsPrint, ARefusingStoppedOrMissingQueueSaysSoAndKeepsThePagesWhereAPersonFindsThem) {
    SharedSpoolFilter().ShowProgress = false;
    // a home of its own, whose documents folder has its Portuguese name
    TempDir home, config, temp;
    const ScopedEnv homeEnv("HOME", home.path().string());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", config.path().string());
    const ScopedEnv tempEnv("TMPDIR", temp.path().string());
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n";
    const std::filesystem::path folder = home / "Documentos" / "Impressões não realizadas";
    struct Case {
        const char* name;
        std::string tool, arguments, reason;
    };
    const Case cases[] = {
        {"refusing", "cupsreject", "vrel", "não está aceitando"},
        {"stopped", "cupsdisable", "vrel", "parada"},
        {"missing", "lpadmin", "-x vrel", "não aceitou o trabalho \"Misto\""},
    };
    int refusals = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cups.Admin("vrel", "cupsaccept");
        cups.Admin("vrel", "cupsenable");
        ASSERT_EQ(cups.Admin(k.arguments, k.tool), 0);
        TRLGraphicStorage& mixed = MixedPages();
        const std::set<std::string> before = PageFiles(temp.path());
        std::string message;
        try {
            SharedSpoolFilter().FilterPages(mixed, 1, 1, "", 0);
            ADD_FAILURE() << "the print was booked as done";
        } catch (const ERLPrinterError& e) {
            message = e.what();
        }
        ++refusals;
        EXPECT_NE(message.find(k.reason), std::string::npos) << message;
        EXPECT_EQ(PageFiles(temp.path()), before) << "a spooled file left in the temporary folder";
        // each refusal beside the former ones: "Misto.pdf", "Misto-2.pdf", ...
        const std::filesystem::path kept = KeptFile(message);
        EXPECT_EQ(kept, folder / (refusals == 1 ? "Misto.pdf" : "Misto-" + std::to_string(refusals) + ".pdf"))
            << message;
        EXPECT_EQ(SortedWords(PdfText(kept)), std::vector<std::string>{"Retrato"});
        // private to the user, as the spooled file was: the pages hold invoices
        struct stat info {};
        ASSERT_EQ(::stat(kept.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777);
    }
    EXPECT_FALSE(std::filesystem::exists(cups.Root() / "out/job-1.pdf"));
}

}  // namespace
}  // namespace vrel::test
