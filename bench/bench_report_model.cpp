// Report engine model: text measurement against cairo on the same strings and
// faces, and page storage through its temporary file against plain
// fwrite/fread of the same bytes.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Text.h"
#include "report/RLGraphicStorage.h"
#include "report/RLStreamIO.h"
#include "platform/FileSystem.h"
#include "report/graphics/FontService.h"
#include "report/graphics/PngImage.h"

namespace {

using namespace vrel;

// The item-row texts of sample 01 and the column captions of the DANFE.
std::vector<std::string> ItemTexts() {
    // Built on the first call and kept. A sample without these tags leaves the list empty, which
    // both text benchmarks test before they measure.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        const std::string xml = bench::ReadSample("01_");
        // Group 2 takes the text up to the next "<", so closing tags are not checked and an empty
        // element gives an empty string. The search covers the whole XML, so the same tag outside
        // an item row is taken too.
        const std::regex field("<(cProd|xProd|NCM|CFOP|uCom|qCom|vUnCom|vProd|vBC|vICMS|pICMS)>([^<]*)<");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), field); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[2].str());
        return out;
    }();
    return texts;
}

const std::vector<std::string>& HeaderTexts() {
    static const std::vector<std::string> texts = {
        "CÓDIGO PRODUTO", "DESCRIÇÃO DO PRODUTO / SERVIÇO", "NCM/SH", "O/CST", "CFOP", "UN", "QUANT",
        "VALOR UNIT", "VALOR TOTAL", "B.CÁLC ICMS", "VALOR ICMS", "VALOR IPI", "ALÍQ. ICMS", "ALÍQ. IPI",
        "DADOS DO PRODUTO / SERVIÇO", "CÁLCULO DO IMPOSTO", "TRANSPORTADOR / VOLUMES TRANSPORTADOS",
        "INFORMAÇÕES COMPLEMENTARES", "RESERVADO AO FISCO", "NATUREZA DA OPERAÇÃO"};
    return texts;
}

// One row of the comparison: both text benchmarks index kCases with the same argument, so equal
// arguments measure the same strings in matching faces.
struct FontCase {
    const char* family;     // our name
    const char* cairoFace;  // the same face for cairo
    int points;
    bool bold;
    // true measures ItemTexts, false HeaderTexts
    bool items;
};
// The DenseRange(0, 2) of both text benchmarks must follow the number of entries here.
constexpr FontCase kCases[] = {
    {"Arial", "Liberation Sans", 6, false, true},
    {"Times New Roman", "Liberation Serif", 8, false, false},
    {"Times New Roman", "Liberation Serif", 8, true, false},
};

void BM_MeasureText(benchmark::State& state) {
    const FontCase& c = kCases[state.range(0)];
    // One function returns by value and the other by reference, so the result is a temporary copy
    // that this reference keeps alive. It is made before the loop and not timed.
    const auto& texts = c.items ? ItemTexts() : HeaderTexts();
    if (texts.empty()) {
        state.SkipWithError("sample 01 not found");
        return;
    }
    TFont font;
    font.SetName(c.family);
    font.SetSize(c.points);
    if (c.bold) font.Style.Include(fsBold);
    long long total = 0;
    // The conversion from UTF-8 runs inside the loop and counts in our time; cairo takes the UTF-8
    // text as it is.
    for (auto _ : state)
        for (const std::string& t : texts) total += MeasureTextWidth(font, Utf8ToCp1252(t));
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(texts.size()));
    state.SetLabel(std::string(c.family) + (c.bold ? " bold " : " ") + std::to_string(c.points) + " pt");
}
BENCHMARK(BM_MeasureText)->DenseRange(0, 2);

void BM_CairoTextExtents(benchmark::State& state) {
    const FontCase& c = kCases[state.range(0)];
    const auto& texts = c.items ? ItemTexts() : HeaderTexts();
    if (texts.empty()) {
        state.SkipWithError("sample 01 not found");
        return;
    }
    // Nothing is drawn: the one-pixel surface is there because a cairo context needs a target.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, c.cairoFace, CAIRO_FONT_SLANT_NORMAL,
                           c.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // Points become pixels at 96 per inch: 6 points give 6 * 96 / 72 = 8.
    cairo_set_font_size(cr, MulDiv(c.points, 96, 72));
    double total = 0;
    for (auto _ : state)
        for (const std::string& t : texts) {
            cairo_text_extents_t extents;
            cairo_text_extents(cr, t.c_str(), &extents);
            // The advance, not the ink width, so that spaces at the ends count.
            total += extents.x_advance;
        }
    benchmark::DoNotOptimize(total);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(texts.size()));
    state.SetLabel(std::string(c.cairoFace) + (c.bold ? " bold " : " ") + std::to_string(c.points) + " pt");
}
BENCHMARK(BM_CairoTextExtents)->DenseRange(0, 2);

// A page as dense as a full item page: 600 text records.
std::unique_ptr<TRLGraphicSurface> DensePage(int n) {
    auto page = std::make_unique<TRLGraphicSurface>();
    page->Width = 794;
    page->Height = 1123;
    for (int i = 0; i < 600; ++i) {
        auto& t = page->AddObject<TRLTextObject>();
        // Seven columns 100 apart and rows 12 apart: i = 15 is column 1, row 2, so left 110, top
        // 44, right 200, bottom 56. The last record, i = 599, is in row 85 and ends at 1052,
        // inside the page height.
        t.BoundsRect = TRLMetaRect{10 + i % 7 * 100, 20 + i / 7 * 12, 100 + i % 7 * 100, 32 + i / 7 * 12};
        t.Origin = TRLMetaPoint{t.BoundsRect.Left, t.BoundsRect.Top};
        // The number is different for each record of the run: page 1 starts at 600, where page 0
        // ended at 599.
        t.Text = "PARAFUSO SEXTAVADO " + std::to_string(n * 600 + i);
        t.Font.SetName("Arial");
        t.Font.Size = 6;
    }
    return page;
}

// Shared by both storage benchmarks, so that they move a like number of pages.
constexpr int kPages = 2000;

void BM_StorageAddAndReadBack(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        TRLGraphicStorage* storage = TRLGraphicStorage::Create();
        for (int i = 0; i < kPages; ++i) {
            // Add takes the page over, so each one has to be built anew; the pauses keep that
            // building out of the time.
            state.PauseTiming();
            auto page = DensePage(i);
            state.ResumeTiming();
            storage->Add(std::move(page));
        }
        long long objects = 0;
        for (int i = 0; i < kPages; ++i) objects += storage->Pages(i)->ObjectCount();
        benchmark::DoNotOptimize(objects);
        state.PauseTiming();
        // The size is read before Unlink, after which the storage is not used again.
        bytes = vrel::FileSize(storage->TempFileName());
        storage->Unlink(nullptr);
        state.ResumeTiming();
    }
    // Twice the file size, for one pass of writing and one of reading. The size is the last
    // iteration's; each iteration stores the same pages.
    state.SetBytesProcessed(state.iterations() * bytes * 2);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_StorageAddAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlainWriteAndRead(benchmark::State& state) {
    // Page 0 is serialized once, outside the loop, and its bytes are repeated, so only file input
    // and output is timed here.
    const std::string page = SurfaceToBytes(*DensePage(0));
    std::string buffer(page.size(), '\0');
    for (auto _ : state) {
        std::FILE* f = std::tmpfile();
        for (int i = 0; i < kPages; ++i) std::fwrite(page.data(), 1, page.size(), f);
        // C requires a flush or a repositioning between writing and reading one stream; the rewind
        // also brings the reads to the first page.
        std::fflush(f);
        std::rewind(f);
        std::size_t read = 0;
        for (int i = 0; i < kPages; ++i) read += std::fread(buffer.data(), 1, buffer.size(), f);
        benchmark::DoNotOptimize(read);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()) * kPages * 2);
}
BENCHMARK(BM_PlainWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(2);

// PNG files made with libpng: a 600 x 200 logo (flat areas, a few colours) and
// a 2,000 x 2,000 photograph-like image (smooth gradients with noise).
std::string MakePng(int width, int height, bool photo) {
    // Packed RGB rows: in a 600-wide image the pixel x = 2, y = 1 starts at byte (600 + 2) * 3 =
    // 1806.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    // A fixed seed gives the same image, and so the same decoding work, in every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            if (photo) {
                seed = seed * 1103515245u + 12345u;
                // From -4 to 4, one value for all three channels. It takes the high bits because
                // the low bits of such a generator repeat after short periods.
                const int noise = static_cast<int>((seed >> 16) % 9) - 4;
                // The clamp matters at the edges: x = 1999 of 2000 gives 254, and noise of 4 would
                // pass 255 and wrap to a dark pixel.
                p[0] = static_cast<std::uint8_t>(std::clamp((x * 255 / width) + noise, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp((y * 255 / height) + noise, 0, 255));
                p[2] = static_cast<std::uint8_t>(std::clamp(((x + y) * 127 / (width + height)) + 64 + noise, 0, 255));
            } else {
                // Blocks of 40 x 25 pixels, inked where column plus row is divisible by 3: x = 80,
                // y = 25 gives 2 + 1, so ink.
                const bool ink = ((x / 40) + (y / 25)) % 3 == 0;
                p[0] = ink ? 20 : 255;
                p[1] = ink ? 60 : 255;
                p[2] = ink ? 140 : 255;
            }
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed; the second writes the file and sets
    // the size really used, to which the string is cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

const std::string& PngFile(int which) {
    // Both images are made on the first call, whichever is asked for. The decoders call this
    // before their loops, so the encoding is not timed.
    static const std::string logo = MakePng(600, 200, false);
    static const std::string photo = MakePng(2000, 2000, true);
    return which == 0 ? logo : photo;
}

void BM_PngDecode(benchmark::State& state) {
    const std::string& file = PngFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new object each time, so every iteration decodes the whole file; reading one pixel's
        // alpha uses the result.
        TPngImage png;
        png.LoadFromBytes(file);
        benchmark::DoNotOptimize(png.Alpha(0, 0));
    }
    state.SetLabel(state.range(0) == 0 ? "logo 600x200" : "photo 2000x2000");
}
BENCHMARK(BM_PngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibpngDecode(benchmark::State& state) {
    const std::string& file = PngFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the header is read and before PNG_IMAGE_SIZE, which depends on it: four bytes
        // a pixel make 480,000 for the logo. Allocating that buffer is part of the time.
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "logo 600x200" : "photo 2000x2000");
}
BENCHMARK(BM_LibpngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
