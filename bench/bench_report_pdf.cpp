// PDF writer and pagination: dense pages drawn by the report engine onto its
// page records and written by its PDF filter to a file (pages compressed,
// fonts embedded as subsets), beside cairo's PDF surface drawing and writing
// the same runs, lines, rectangles and a 200 x 200 picture on every page (a
// company's logo) to a file (it compresses and embeds subsets too): the same
// work on both sides, timed from the first drawing call to the last byte on
// disk. The cairo entry's counters give the speed and size ratios to
// the median of our repetitions. Then Prepare plus FilterPages for 1,000 and
// 10,000 one-line details (pagination and storage must stay linear).
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/RLGraphicStorage.h"
#include "report/RLLabel.h"
#include "report/RLMetaFile.h"
#include "report/RLPDFFilter.h"
#include "report/RLReport.h"
#include "report/graphics/Bitmap.h"
#include "tests/TempFiles.h"

namespace {

using namespace vrel;

constexpr int kPages = 20;
constexpr int kRuns = 600;
constexpr int kLines = 300;
constexpr int kRects = 100;

struct Run {
    int x, y;
    bool bold;
    bool serif;
    std::string text;
};

// The same dense page for both writers: 600 text runs in two families,
// regular and bold, 300 lines and 100 rectangles.
std::vector<Run> DenseRuns() {
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        const int column = i % 4, row = i / 4;
        runs.push_back(Run{20 + column * 190, 30 + row * 7, i % 3 == 0, i % 2 == 0,
                           "Item " + std::to_string(i) + " Descrição do produto " + std::to_string(i * 37 % 1000)});
    }
    return runs;
}

constexpr int kLogo = 200;
constexpr int kLogoX = 20, kLogoY = 880;

// The picture's pixel at (x, y) as red, green and blue: smooth colour runs
// with hard edges, as a company logo has.
struct Rgb {
    int r, g, b;
};
Rgb LogoPixel(int x, int y) { return {x * 255 / kLogo, y * 255 / kLogo, ((x / 25 + y / 25) % 2) ? 200 : 40}; }

const TBitmap& Logo() {
    static const TBitmap logo = [] {
        TBitmap b(kLogo, kLogo);
        for (int y = 0; y < kLogo; ++y)
            for (int x = 0; x < kLogo; ++x) {
                const Rgb c = LogoPixel(x, y);
                b.SetPixel(x, y, static_cast<TColor>(c.r | c.g << 8 | c.b << 16));
            }
        return b;
    }();
    return logo;
}

TRLGraphicStorage* DenseStorage(TComponent& user) {
    TRLGraphicStorage* storage = TRLGraphicStorage::Create(&user);
    storage->SetOrientation(1);
    storage->SetPaperWidth(210);
    storage->SetPaperHeight(297);
    const std::vector<Run> runs = DenseRuns();
    for (int p = 0; p < kPages; ++p) {
        auto page = std::make_unique<TRLGraphicSurface>();
        page->Width = 794;
        page->Height = 1123;
        for (const Run& r : runs) {
            page->Font.SetName(r.serif ? "Times New Roman" : "Arial");
            page->Font.SetSize(6);
            page->Font.Style = r.bold ? TFontStyles{fsBold} : TFontStyles{};
            page->TextRectEx(TRect{r.x, r.y, r.x + 185, r.y + 8}, r.x, r.y, Utf8ToCp1252(r.text), 1, 1, 4);
        }
        page->Pen = TPen{clBlack, pmCopy, psSolid, 1};
        for (int i = 0; i < kLines; ++i) {
            page->MoveTo(10, 20 + i * 3);
            page->LineTo(784, 20 + i * 3);
        }
        page->Brush = TBrush{clBlack, bsSolid};
        for (int i = 0; i < kRects; ++i) page->Rectangle(10 + (i % 10) * 77, 20 + (i / 10) * 100, 80 + (i % 10) * 77, 110 + (i / 10) * 100);
        page->StretchDraw(TRect{kLogoX, kLogoY, kLogoX + kLogo, kLogoY + kLogo}, &Logo());
        storage->Add(std::move(page));
    }
    return storage;
}

// Our seconds per document and its bytes, one value per repetition.
vrel::bench::Repetitions g_oursSeconds;
vrel::bench::Repetitions g_oursBytes;

void BM_DrawAndWriteDense(benchmark::State& state) {
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    std::size_t bytes = 0;
    const vrel::bench::Stopwatch watch;
    const test::TempDir folder;
    const std::string file = (folder.path() / "ours.pdf").string();
    for (auto _ : state) {
        TComponent user;
        TRLGraphicStorage* storage = DenseStorage(user);
        {
            TFileStream out(file, fmCreate);
            pdf.FilterPages(*storage, out);
        }
        bytes = std::filesystem::file_size(file);
        benchmark::DoNotOptimize(bytes);
    }
    g_oursSeconds.Add(watch.Elapsed().wall / static_cast<double>(state.iterations()), state.iterations());
    g_oursBytes.Add(static_cast<double>(bytes), state.iterations());
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages * state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["KB/page"] = static_cast<double>(bytes) / kPages / 1024;
    state.counters["file_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_DrawAndWriteDense)->Unit(benchmark::kMillisecond);

void BM_CairoPdfDense(benchmark::State& state) {
    const std::vector<Run> runs = DenseRuns();
    const double k = 72.0 / 96;  // pixels to points
    cairo_surface_t* logo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLogo, kLogo);
    {
        unsigned char* data = cairo_image_surface_get_data(logo);
        const int stride = cairo_image_surface_get_stride(logo);
        for (int y = 0; y < kLogo; ++y)
            for (int x = 0; x < kLogo; ++x) {
                const Rgb c = LogoPixel(x, y);
                *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
                    static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
            }
        cairo_surface_mark_dirty(logo);
    }
    const test::TempDir folder;
    const std::string file = (folder.path() / "cairo.pdf").string();
    std::size_t bytes = 0;
    const vrel::bench::Stopwatch watch;
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 794 * k, 1123 * k);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, k, k);
        for (int p = 0; p < kPages; ++p) {
            for (const Run& r : runs) {
                cairo_select_font_face(cr, r.serif ? "Liberation Serif" : "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                                       r.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(cr, 8);
                cairo_move_to(cr, r.x, r.y + 7);
                cairo_show_text(cr, r.text.c_str());
            }
            cairo_set_line_width(cr, 1);
            for (int i = 0; i < kLines; ++i) {
                cairo_move_to(cr, 10, 20 + i * 3);
                cairo_line_to(cr, 784, 20 + i * 3);
                cairo_stroke(cr);
            }
            for (int i = 0; i < kRects; ++i) {
                cairo_rectangle(cr, 10 + (i % 10) * 77, 20 + (i / 10) * 100, 70, 90);
                cairo_fill(cr);
            }
            cairo_save(cr);
            cairo_set_source_surface(cr, logo, kLogoX, kLogoY);
            cairo_rectangle(cr, kLogoX, kLogoY, kLogo, kLogo);
            cairo_fill(cr);
            cairo_restore(cr);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
        bytes = std::filesystem::file_size(file);
        benchmark::DoNotOptimize(bytes);
    }
    cairo_surface_destroy(logo);
    const double seconds = watch.Elapsed().wall / static_cast<double>(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages * state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["KB/page"] = static_cast<double>(bytes) / kPages / 1024;
    state.counters["file_KB"] = static_cast<double>(bytes) / 1024;
    // Above 1: we are faster; our bytes over cairo's.
    if (!g_oursSeconds.Empty() && bytes > 0) {
        state.counters["speed_ours/cairo"] = seconds / g_oursSeconds.Median();
        state.counters["size_ours/cairo"] = g_oursBytes.Median() / static_cast<double>(bytes);
        state.counters["ours_repetitions"] = static_cast<double>(g_oursSeconds.Count());
    }
}
BENCHMARK(BM_CairoPdfDense)->Unit(benchmark::kMillisecond);

// Prepare and FilterPages of a report of n one-line details.
void BM_PrepareAndFilter(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    TComponent form;
    auto* report = new TRLReport(&form);
    report->ShowProgress = false;
    auto* header = new TRLBand(&form);
    header->SetParent(report);
    header->SetBandType(btHeader);
    header->SetHeight(40);
    auto* detail = new TRLBand(&form);
    detail->SetParent(report);
    detail->SetTop(100000);
    detail->SetHeight(16);
    auto* label = new TRLLabel(&form);
    label->SetParent(detail);
    label->SetBounds(4, 0, 300, 16);
    label->BeforePrint = [report](TRLCustomControl& sender, bool&) {
        sender.SetCaption("Item " + std::to_string(report->RecNo()));
    };
    auto* footer = new TRLBand(&form);
    footer->SetParent(report);
    footer->SetBandType(btFooter);
    footer->SetHeight(20);
    auto* sheet = new TRLLabel(&form);
    sheet->SetParent(footer);
    sheet->SetCaption("fl. {PageNo}/{LastPageNumber}");
    int served = 0;
    report->BeforePrint = [&served](TRLCustomControl&, bool&) { served = 0; };
    report->OnNeedData = [&served, records](TRLCustomSkipper&, bool& more) {
        more = served < records;
        if (more) ++served;
    };
    TRLPDFFilter pdf;
    pdf.ShowProgress = false;
    for (auto _ : state) {
        if (!report->Prepare()) state.SkipWithError("Prepare failed");
        TStringStream out;
        pdf.FilterPages(report->Pages(), out);
        benchmark::DoNotOptimize(out.DataString().size());
    }
    state.counters["pages"] = report->Pages().PageCount();
}
BENCHMARK(BM_PrepareAndFilter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
