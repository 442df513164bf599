// Printing the DANFE goes through the report's own print path, which lays
// the pages out inside the printer's unprintable margins; the PDF export
// does not depend on the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "DanfeSupport.h"
#include "TestPrinter.h"
#include "foundation/VrelUtil_Strings.h"
#include "nfe_component/VrelNFe.h"
#include "report/RLFilters.h"
#include "report/RLGraphicStorage.h"
#include "report/RLMetaFile.h"
#include "report/RLConsts.h"
#include "report/RLPrinters.h"
#include "report/graphics/Bitmap.h"

namespace vrel::test {
namespace {

// One printer whose unprintable left margin is 300 dots at 600 dpi: 48
// screen pixels, wider than the layout's 5 mm (19 pixels).
const TRLPrinterMetrics kLeftMargin{600, 600, 4960, 7016, 300, 0, 0, 0, 4960 - 600, 7016};

// Takes the place of the spooler: keeps the left-most text of every page
// and the sheet marks.
class PageRecorder : public TRLCustomPrintFilter {
public:
    std::vector<int> leftmost;
    std::vector<std::string> sheets;

protected:
    void DoBeginDoc() override {}
    void DoEndDoc() override {}
    void DoNewPage() override {}
    void DoDrawPage(TRLGraphicSurface& page) override {
        int left = INT_MAX;
        for (int i = 0; i < page.ObjectCount(); ++i)
            if (auto* text = dynamic_cast<TRLTextObject*>(&page.Objects(i))) {
                left = std::min(left, static_cast<int>(text->Origin.X));
                const std::string shown = text->DisplayText();
                if (shown.rfind("fl. ", 0) == 0) sheets.push_back(shown);
            }
        leftmost.push_back(left);
    }
};

// Two invoices loaded: samples 01 and 04.
class DanfePrint : public DanfeTest {
protected:
    DanfePrint() : DanfeTest({kSample01, kSample04}) {}
    // Positions (mm) of the text runs of every page of the invoice's PDF.
    std::vector<std::vector<std::pair<double, double>>> ExportedRuns(TNFe& nfe) {
        danfe.ImprimirDANFEPDF(&nfe);
        std::vector<std::vector<std::pair<double, double>>> pages;
        for (int p = 1; p <= PdfPages(danfe.ArquivoPDF()); ++p) {
            pages.emplace_back();
            for (const TextRun& run : TextRuns(danfe.ArquivoPDF(), p)) pages.back().emplace_back(run.x, run.y);
        }
        return pages;
    }
};

TEST_F(DanfePrint, PrintedPagesLeaveThePrintersMarginTheExportIgnoresIt) {
    const auto first = ExportedRuns(c.Nota(0));
    const auto second = ExportedRuns(c.Nota(1));
    // the left-most text of every page of both invoices, in screen pixels
    std::vector<double> exportedLeft;
    for (const auto* invoice : {&first, &second})
        for (const auto& page : *invoice) {
            double left = 1e9;
            for (const auto& run : page) left = std::min(left, run.first);
            exportedLeft.push_back(left * 96 / 25.4);
        }

    PrinterInstalled printer(kLeftMargin);
    EXPECT_EQ(ExportedRuns(c.Nota(0)), first) << "the PDF moved with the printer";

    // both invoices as one job: every page of each moves right by the
    // difference between the printer's margin (48 px) and the layout's (19 px)
    PageRecorder recorder;
    recorder.ShowProgress = false;
    SetSelectedFilter(&recorder);
    danfe.ImprimirDANFE(nullptr);
    EXPECT_EQ(SelectedFilter(), nullptr);
    ASSERT_EQ(recorder.leftmost.size(), exportedLeft.size());
    for (std::size_t p = 0; p < exportedLeft.size(); ++p)
        EXPECT_NEAR(recorder.leftmost[p] - exportedLeft[p], 48 - 19, 1.0) << "page " << p + 1;
    // each invoice numbers its own sheets
    std::vector<std::string> expected;
    for (std::size_t p = 1; p <= first.size(); ++p)
        expected.push_back("fl. " + std::to_string(p) + "/" + std::to_string(first.size()));
    for (std::size_t p = 1; p <= second.size(); ++p)
        expected.push_back("fl. " + std::to_string(p) + "/" + std::to_string(second.size()));
    EXPECT_EQ(recorder.sheets, expected);
}

// Keeps the title the spool filter gives each job it opens.
class JobTitleRecorder : public TRLCustomPrintFilter {
public:
    std::vector<std::string> titles;

protected:
    void DoBeginDoc() override { titles.push_back(TRLSpoolFilter::JobTitleOf(*Pages())); }
    void DoEndDoc() override {}
    void DoNewPage() override {}
    void DoDrawPage(TRLGraphicSurface&) override {}
};

TEST_F(DanfePrint, JobsAreTitledByTheDocumentAndAnUnknownPrinterIsReported) {
    PrinterInstalled printer(kLeftMargin);  // one printer, "Balcão"
    GetSharedPrinterWrapper().SetPrinterIndex(0);
    std::vector<std::string> avisos;
    danfe.OnAviso = [&](const std::string& texto) { avisos.push_back(texto); };
    danfe.Impressora = "Escritório";
    JobTitleRecorder recorder;
    recorder.ShowProgress = false;
    SetSelectedFilter(&recorder);
    danfe.ImprimirDANFE(&c.Nota(0));
    const std::string chave = DigitsOnly(c.Nota(0).infNFe.ID);
    ASSERT_EQ(chave.size(), 44u);
    EXPECT_EQ(recorder.titles, std::vector<std::string>{"DANFE " + chave});
    // the selection stays; the log names the printer that was not found
    EXPECT_EQ(GetSharedPrinterWrapper().PrinterName(), "Balcão");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("\"Escritório\" não encontrada"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find("\"Balcão\""), std::string::npos) << avisos[0];
    // a printer that is there is taken without a word
    avisos.clear();
    danfe.Impressora = "balcão";
    SetSelectedFilter(&recorder);
    danfe.ImprimirDANFE(&c.Nota(0));
    EXPECT_TRUE(avisos.empty());
}

// A printer that keeps the title of every job the print road starts.
class TitledJobsPrinter : public MetricsPrinter {
public:
    explicit TitledJobsPrinter(std::vector<std::string>& titles) : MetricsPrinter(kLeftMargin), titles_(titles) {}
    void BeginDoc(const std::string& title) override { titles_.push_back(title); }
    TCanvas* Canvas() override { return &sheet_.Canvas(); }

private:
    std::vector<std::string>& titles_;
    TBitmap sheet_{1, 1};
};

// Correction letters, other events and voidings reach the printer titled
// as the DANFE is: by the document and its invoice's key, or the numbers it
// voids.
TEST_F(DanfePrint, EventAndVoidingJobsAreTitledByTheDocument) {
    std::vector<std::string> titles;
    GetSharedPrinterWrapper().SetBackend(std::make_unique<TitledJobsPrinter>(titles));
    struct Restore {
        ~Restore() { GetSharedPrinterWrapper().SetBackend(std::make_unique<TRLNullPrinterBackend>()); }
    } restore;
    GetSharedPrinterWrapper().SetPrinterIndex(0);
    TEventoNFe& eventos = c.Componente().EventoNFe();
    ASSERT_TRUE(eventos.LerXML(Sample("12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml")));
    const std::string chaveCCe = DigitsOnly(eventos.Evento[0].InfEvento.chNFe);
    ASSERT_EQ(chaveCCe.size(), 44u);
    const std::string chave = DigitsOnly(c.Nota(0).infNFe.ID);
    for (const TvogTpEvento tipo : {teCancelamento, teCancSubst, teEPECNFe, teManifDestCiencia}) {
        TInfEventoCollectionItem& e = *eventos.Evento.New();
        e.InfEvento.chNFe = chave;
        e.InfEvento.tpEvento = tipo;
        e.InfEvento.nSeqEvento = 1;
    }
    danfe.ImprimirEVENTO(nullptr);  // one job per event
    EXPECT_EQ(titles, (std::vector<std::string>{"CC-e " + chaveCCe, "Cancelamento " + chave,
                                                "Cancelamento por substituição " + chave, "EPEC " + chave,
                                                "Evento 210210 " + chave}));

    TinutNFe& inut = c.Componente().InutNFe();
    inut.serie = 1;
    inut.nNFIni = 5;
    inut.nNFFin = 9;
    struct Case {
        const char* name;
        int serie, inicio, fim;  // the answer's; 0 0 0: no answer yet
        std::string titulo;
    };
    const Case cases[] = {
        {"answered range", 2, 10, 12, "Inutilização série 2 nº 10 a 12"},
        {"one number", 2, 7, 7, "Inutilização série 2 nº 7"},
        {"no answer: the request's numbers", 0, 0, 0, "Inutilização série 1 nº 5 a 9"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        inut.RetInutNFe.Serie = k.serie;
        inut.RetInutNFe.nNFIni = k.inicio;
        inut.RetInutNFe.nNFFin = k.fim;
        titles.clear();
        danfe.ImprimirINUTILIZACAO(nullptr);
        EXPECT_EQ(titles, std::vector<std::string>{k.titulo});
    }
}

TEST_F(DanfePrint, WithoutAPrinterThePrintSaysSo) {
    try {
        danfe.ImprimirDANFE(&c.Nota(0));
        FAIL() << "printing went nowhere without an error";
    } catch (const ERLPrinterError& e) {
        EXPECT_EQ(std::string(e.what()), ActiveLocaleStrings().LS_PrinterNotFoundStr);
    }
}

}  // namespace
}  // namespace vrel::test
