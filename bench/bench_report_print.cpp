// Printing and previewing the DANFE of sample 01 through the report engine's
// Qt layer (offscreen): spooling the 41-item DANFE through QPrinter in PDF
// mode against exporting it with the PDF filter in the same run (the ratio
// spool / PDF filter in the counter "x_pdf_filter"), and turning to the
// next page of the 990-item DANFE in the preview control, painted
// (milliseconds per page).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPointer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/DanfeBenchPrinter.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "report/RLConsts.h"
#include "report/RLGraphicStorage.h"
#include "report/RLPreview.h"
#include "report/RLPrinters.h"
#include "report/qt/RLPreviewControl.h"
#include "report/qt/RLQtPrinterBackend.h"
#include "tests/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using vrel::test::TempDir;

// Milliseconds per export, one value for each run of BM_Danfe41_PdfFilter; the spool benchmark
// divides by their median.
vrel::bench::Repetitions g_pdfFilterMs;

// Loads an invoice from XML text. With items above 0 its details are replaced by that many, made
// by repeating the loaded ones in turn; 0 keeps the invoice as read.
std::unique_ptr<vrel::TNFe> Read(const std::string& xml, int items = 0) {
    auto nfe = std::make_unique<vrel::TNFe>();
    vrel::TNFeR reader(nfe.get());
    reader.Leitor().SetArquivo(xml);
    reader.LerXml();
    if (items > 0) {
        // The details are copied aside first, because Clear empties the list they are repeated
        // from.
        auto base = std::make_unique<vrel::TNFe>();
        base->Assign(*nfe);
        nfe->Det.Clear();
        for (int i = 0; i < items; ++i) {
            vrel::TDetCollectionItem* d = nfe->Det.New();
            // The index wraps around: with 41 loaded details, i = 41 takes the first again, so 990
            // items are 24 full rounds and 6 more.
            d->Assign(base->Det[i % base->Det.Count()]);
            // Set after Assign, which would overwrite it; the codes run from C10000 to C10989 for
            // 990 items, so repeated details still differ.
            d->Prod.cProd = "C" + std::to_string(10000 + i);
        }
    }
    return nfe;
}

// Prefers the memory-backed folder of Linux, to keep disk speed out of the timings. With the error
// code argument a failed query gives false instead of throwing, and the system's temporary folder
// is used.
fs::path MemoryFolder() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}


void BM_Danfe41_PdfFilter(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Read(xml);
    const TempDir dir(MemoryFolder());
    vrel::bench::Impressora p(dir.path());
    const vrel::bench::Stopwatch watch;
    // Loading and parsing are done before the watch starts, so only the export is timed.
    for (auto _ : state) p.danfe.ImprimirDANFEPDF(nfe.get());
    const double ms = watch.Elapsed().wall * 1000 / static_cast<double>(state.iterations());
    g_pdfFilterMs.Add(ms);
    state.counters["ms"] = ms;
}

void BM_Danfe41_SpoolToQPrinterPdf(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Read(xml);
    const TempDir dir(MemoryFolder());
    auto backend = std::make_unique<vrel::TRLQtPrinterBackend>();
    // Taken before the move below empties the unique_ptr; the benchmark still needs the backend to
    // name each output file.
    vrel::TRLQtPrinterBackend* printer = backend.get();
    vrel::GetSharedPrinterWrapper().SetBackend(std::move(backend));
    vrel::bench::Impressora p(dir.path());
    const vrel::bench::Stopwatch watch;
    int n = 0;
    for (auto _ : state) {
        // The names cycle through spool0 to spool3, so however many iterations run, at most four
        // files exist.
        printer->SetOutputFileName((dir.path() / ("spool" + std::to_string(n++ % 4) + ".pdf")).string());
        p.danfe.ImprimirDANFE(nfe.get());
    }
    const double ms = watch.Elapsed().wall * 1000 / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    // Left out when the PDF filter benchmark has not run, for example when a command-line filter
    // excludes it. 30 ms against a median of 20 ms gives 1.5.
    if (!g_pdfFilterMs.Empty()) state.counters["x_pdf_filter"] = ms / g_pdfFilterMs.Median();
    // The wrapper is shared by the whole process, so the Qt backend is taken out again; printer
    // must not be used after this.
    vrel::GetSharedPrinterWrapper().SetBackend(std::make_unique<vrel::TRLNullPrinterBackend>());
}

// Answers the engine's preview window with one that only keeps the pages.
class KeepPages : public vrel::TRLCustomPreviewForm {
public:
    using TRLCustomPreviewForm::TRLCustomPreviewForm;
    // The engine creates the form through a hook that passes just an owner, so the form finds its
    // preview through this static. It must be set before ShowPages, which dereferences it
    // unchecked.
    static vrel::TRLPreview*& Target() {
        static vrel::TRLPreview* target = nullptr;
        return target;
    }
    void ShowPages(vrel::TRLGraphicStorage& pages, const vrel::TRLPreviewRequest&) override {
        Target()->SetPages(&pages);
    }
};

void BM_Preview990_NextPage(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Read(xml, 990);
    const TempDir dir(MemoryFolder());
    vrel::bench::Impressora p(dir.path());
    p.danfe.MostraPreview = true;
    vrel::TRLPreview preview;
    preview.resize(1200, 900);
    preview.show();
    KeepPages::Target() = &preview;
    vrel::TRLComponentFactory::SetCreateComponentHook(
        [](const vrel::TComponentClass& cls, vrel::TComponent* owner, vrel::TComponent*& component) {
            // Other class names leave component untouched.
            if (cls.Name == "TRLPreviewForm") component = new KeepPages(owner);
        });
    // Runs once, outside the timed loop: it lays out the document and hands its pages to the
    // preview through KeepPages.
    p.danfe.ImprimirDANFE(nfe.get());
    vrel::TRLComponentFactory::SetCreateComponentHook(nullptr);
    const int pages = preview.PageCount();
    if (pages < 2) return state.SkipWithError("the DANFE has one page");
    preview.ZoomFullPage();
    for (auto _ : state) {
        // Wraps from the last page to the first, so each iteration turns a page whatever the
        // iteration count: with 3 pages the indexes go 0, 1, 2, 0.
        if (preview.PageIndex() == pages - 1)
            preview.FirstPage();
        else
            preview.NextPage();
        benchmark::DoNotOptimize(preview.viewport()->grab());  // painted now, into a picture
    }
    state.counters["pages"] = pages;
    // The preview was given the pages by address, so it lets go of them before the locals are
    // destroyed.
    preview.SetPages(nullptr);
}

}  // namespace

// Benchmarks run in the order registered: this one must stay ahead of the spool benchmark, which
// reads its timings.
BENCHMARK(BM_Danfe41_PdfFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe41_SpoolToQPrinterPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview990_NextPage)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin when constructed; a value already
    // in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
