// The DANFE printed through QPrinter in PDF mode: the same pages, text and
// look as the PDF filter's export, the paper and orientation of each page,
// a new job where the orientation changes and copies repeated.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "A4Page.h"
#include "CamposNoMaximo.h"
#include "DanfeSupport.h"
#include "PilhasDePalavras.h"
#include "PdfTools.h"
#include "QtPrinterSupport.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"

namespace vrel::test {
namespace {

// pdfinfo's "Page size" line of a page, e.g. "595.276 x 841.89 pts (A4)".
std::string PageSize(const std::filesystem::path& pdf, int page) {
    const CommandResult r = RunCommand("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                       ShellQuote(pdf.string()));
    std::smatch m;
    if (!std::regex_search(r.output, m, std::regex("Page\\s+" + std::to_string(page) + " size:\\s*([^\\n]*)")))
        return std::string();
    return Trim(m[1].str());
}

// The share of dark pixels of either picture with no dark pixel of the
// other within one pixel: a shift by a pixel of rounding does not count, a
// missing or misplaced line, text or picture does. 1 when the pictures are
// empty; the common top-left part is compared when the sizes differ by the
// rounding of the paper size.
double MissingInkShare(const GreyPicture& a, const GreyPicture& b) {
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    if (w <= 0 || h <= 0 || std::abs(a.width - b.width) > 2 || std::abs(a.height - b.height) > 2) return 1;
    auto dark = [](const GreyPicture& p, int x, int y) {
        return static_cast<unsigned char>(p.pixels[static_cast<std::size_t>(y) * p.width + x]) < 128;
    };
    auto near = [&](const GreyPicture& p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h && dark(p, x + dx, y + dy)) return true;
        return false;
    };
    std::size_t missing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((dark(a, x, y) && !near(b, x, y)) || (dark(b, x, y) && !near(a, x, y))) ++missing;
    return static_cast<double>(missing) / (static_cast<double>(w) * h);
}

// The words of a page, each with the distance (points) to the nearest word
// of the same text on the other file's page; -1 for a word missing there.
std::vector<std::pair<std::string, double>> WordShifts(const std::vector<PdfWord>& ours,
                                                       const std::vector<PdfWord>& theirs) {
    std::vector<std::pair<std::string, double>> shifts;
    for (const PdfWord& w : ours) {
        double nearest = -1;
        for (const PdfWord& t : theirs) {
            if (t.text != w.text) continue;
            const double d = std::max({std::abs(w.xMin - t.xMin), std::abs(w.xMax - t.xMax),
                                       std::abs((w.yMin + w.yMax) - (t.yMin + t.yMax)) / 2});
            if (nearest < 0 || d < nearest) nearest = d;
        }
        shifts.emplace_back(w.text, nearest);
    }
    return shifts;
}

class SpoolToPdf : public DanfeTest {
protected:
    // The invoice's DANFE in the layout printed through the Qt printer (the
    // preview's drawing) into a PDF: every word of every page lies where the
    // PDF export has it, within half a point. The printed pages' words.
    std::vector<std::vector<PdfWord>> ExpectWordsWhereThePdfHasThem(TNFe& nota, TvogTipoImpressao tipo,
                                                                   const std::string& name) {
        danfe.SetTipoDANFE(tipo);
        danfe.ImprimirDANFEPDF(&nota);
        const std::vector<std::vector<PdfWord>> exported = PdfWordsByPage(danfe.ArquivoPDF());
        const std::filesystem::path printed = dir / (name + ".pdf");
        {
            QtPrinterInstalled installed(printed.string());
            danfe.ImprimirDANFE(&nota);
        }
        const std::vector<std::vector<PdfWord>> words = PdfWordsByPage(printed);
        EXPECT_EQ(words.size(), exported.size());
        for (std::size_t p = 0; p < std::min(words.size(), exported.size()); ++p) {
            EXPECT_GT(exported[p].size(), 100u);
            std::vector<std::string> off;
            for (const auto& [text, shift] : WordShifts(exported[p], words[p]))
                if (shift < 0 || shift > 0.5) off.push_back(text + " (" + std::to_string(shift) + " pt)");
            EXPECT_EQ(off, std::vector<std::string>{}) << "page " << p + 1;
        }
        return words;
    }
};

TEST_F(SpoolToPdf, TheDanfeSpooledLooksAndReadsAsItsPdfExport) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    VREL_REQUIRE_PROGRAM("pdftoppm");
    danfe.ImprimirDANFEPDF(&c.Nota(0));
    const std::filesystem::path exported = danfe.ArquivoPDF();
    const std::filesystem::path printed = dir / "printed.pdf";
    QtPrinterInstalled installed(printed.string());
    danfe.ImprimirDANFE(&c.Nota(0));
    ASSERT_EQ(installed.printer->WrittenFiles(), std::vector<std::string>{printed.string()});
    const int pages = PdfPages(exported);
    ASSERT_GE(pages, 1);
    EXPECT_EQ(PdfPages(printed), pages);
    EXPECT_TRUE(QpdfCheck(printed));
    for (int p = 1; p <= pages; ++p) {
        EXPECT_NE(PageSize(printed, p).find("(A4)"), std::string::npos) << PageSize(printed, p);
        EXPECT_EQ(SortedWords(PdfText(printed, p)), SortedWords(PdfText(exported, p))) << "page " << p;
        const GreyPicture ours = ReadPgm(RenderGrey(printed, p, 100, dir / "printed"));
        const GreyPicture theirs = ReadPgm(RenderGrey(exported, p, 100, dir / "exported"));
        EXPECT_LT(MissingInkShare(ours, theirs), 0.02) << "page " << p;
    }
    // the measure sees another page's contents
    if (pages >= 2) {
        const GreyPicture first = ReadPgm(RenderGrey(printed, 1, 100, dir / "first"));
        const GreyPicture second = ReadPgm(RenderGrey(exported, 2, 100, dir / "second"));
        EXPECT_GT(MissingInkShare(first, second), 0.05);
    }
}

TEST_F(SpoolToPdf, EveryPrintedWordLiesWhereThePdfHasIt) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem}) {
        SCOPED_TRACE(tipo == tiRetrato ? "portrait" : "landscape");
        const std::vector<std::vector<PdfWord>> words =
            ExpectWordsWhereThePdfHasThem(c.Nota(0), tipo, tipo == tiRetrato ? "retrato" : "paisagem");
        ASSERT_FALSE(words.empty());
        // the landscape stub's turned sentence printed whole inside its strip
        // (from 175 px under the page's 26 px margin, left of the summary at 13 px)
        if (tipo != tiPaisagem) continue;
        std::string frase;
        for (const PdfWord& w : words.front())
            if (w.xMax < (19 + 13) * 0.75 + 1 && w.yMax > 26 * 0.75 + 100) {
                frase += w.text + " ";
                EXPECT_GE(w.yMin, (26 + 175) * 0.75 - 0.5) << w.text;
                EXPECT_LE(w.yMax, (26 + 739) * 0.75 + 0.5) << w.text;
            }
        EXPECT_NE(frase.find("INDICADO AO LADO"), std::string::npos) << frase;
    }
}

// Every field of the boxes at its largest (on further lines of its cell),
// and quantities and unit values beside their own units (the taxable pair
// on the taxable unit's line), printed through the Qt printer, which draws
// as the preview does: every word where the PDF has it.
TEST_F(SpoolToPdf, LongFieldsAndTwoUnitCellsPrintWhereThePdfHasThem) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    std::vector<std::string> textos;
    auto nota = NotaNoMaximo(c.Nota(0), textos);
    const std::vector<UnidadesENumeros> itens = NotaEmDuasUnidades(*nota, danfe);
    for (const TvogTipoImpressao tipo : {tiRetrato, tiPaisagem}) {
        SCOPED_TRACE(tipo == tiRetrato ? "portrait" : "landscape");
        const auto words = ExpectWordsWhereThePdfHasThem(*nota, tipo, tipo == tiRetrato ? "campos-r" : "campos-p");
        for (const std::string& texto : textos)
            EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                                    [&](const auto& page) { return !LinhasAEsquerda(page, texto).empty(); }))
                << texto << " is not read whole on the printed pages";
        for (const auto& page : words) EXPECT_EQ(ForaDoLadoDaUnidade(page, itens), std::vector<std::string>{});
    }
}

// A simplified DANFE too long for one page prints as its export does: the
// same sheets, each of the export's size, and every item once.
TEST_F(SpoolToPdf, ALongSimplifiedDanfePrintsEverySheet) {
    VREL_REQUIRE_PROGRAM("pdftotext");
    danfe.SetTipoDANFE(tiSimplificado);
    auto nota = NotaComItens(c.Nota(0), 990, true);
    danfe.ImprimirDANFEPDF(nota.get());
    const std::filesystem::path exported = danfe.ArquivoPDF();
    const std::filesystem::path printed = dir / "simplificado.pdf";
    {
        QtPrinterInstalled installed(printed.string());
        danfe.ImprimirDANFE(nota.get());
    }
    const int pages = PdfPages(exported);
    ASSERT_GT(pages, 1);
    ASSERT_EQ(PdfPages(printed), pages);
    std::map<std::string, int> seen;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        // the same paper (Qt rounds it to whole points)
        std::smatch ours, theirs;
        const std::string printedSize = PageSize(printed, p), exportedSize = PageSize(exported, p);
        const std::regex size(R"(([\d.]+) x ([\d.]+) pts)");
        ASSERT_TRUE(std::regex_search(printedSize, ours, size) && std::regex_search(exportedSize, theirs, size))
            << printedSize << " / " << exportedSize;
        EXPECT_NEAR(std::stod(ours[1]), std::stod(theirs[1]), 1.0);
        EXPECT_NEAR(std::stod(ours[2]), std::stod(theirs[2]), 1.0);
        const std::string text = PdfText(printed, p);
        EXPECT_NE(text.find("Folha " + std::to_string(p) + "/" + std::to_string(pages)), std::string::npos);
        for (const std::string& w : SortedWords(text))
            if (std::regex_match(w, std::regex("C1\\d{4}"))) ++seen[w];
    }
    for (const std::string& code : Codigos(*nota)) EXPECT_EQ(seen[code], 1) << code;
    EXPECT_NE(PdfText(printed, pages).find("Valor Total"), std::string::npos);
}

TEST(SpoolToPdfFiles, EachJobIsAFileAndCopiesRepeatThePages) {
    VREL_REQUIRE_PROGRAM("pdfinfo");
    TempDir dir;
    QtPrinterInstalled installed((dir / "out.pdf").string());
    TComponent user;
    TRLGraphicStorage* pages = PagesWithTexts(user, {{"Retrato"}, {"Paisagem"}}, true);
    GetSharedPrinterWrapper().SetCopies(2);
    SharedSpoolFilter().ShowProgress = false;
    ASSERT_TRUE(SharedSpoolFilter().FilterPages(*pages));
    // copies run page after page: portrait, landscape, portrait, landscape
    const std::vector<std::string> expected{(dir / "out.pdf").string(), (dir / "out-2.pdf").string(),
                                            (dir / "out-3.pdf").string(), (dir / "out-4.pdf").string()};
    ASSERT_EQ(installed.printer->WrittenFiles(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool landscape = i % 2 == 1;
        EXPECT_NE(PdfInfo(expected[i]).find(landscape ? "842 x 595 pts (A4)" : "595 x 842 pts (A4)"),
                  std::string::npos)
            << PdfInfo(expected[i]);
        EXPECT_EQ(SortedWords(PdfText(expected[i])), std::vector<std::string>{landscape ? "Paisagem" : "Retrato"});
    }
    EXPECT_EQ(GetSharedPrinterWrapper().Copies(), 1);
    // no half-written file is left beside them
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

}  // namespace
}  // namespace vrel::test
