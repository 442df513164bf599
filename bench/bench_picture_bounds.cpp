// Picture files at and past their bounds: the time and peak memory of a
// refusal or a reduction on the roads a logo takes. A run-length coded
// bitmap whose runs go on past its row, a 4096 x 4096 run-length bitmap for
// the logo box (decoded row by row and reduced) beside the same decoded
// whole and then reduced, and files read no further than their picture
// needs: a bitmap declaring a pixel past the limit, a JPEG and a PNG with
// 256 MB after their end (sparse files: nothing on disk), /dev/zero.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/Exception.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Picture.h"
#include "tests/HostilePictures.h"
#include "tests/JpegFiles.h"
#include "tests/PngFiles.h"
#include "tests/TempFiles.h"

namespace vrel {
namespace {

constexpr TPictureBound kCaixaDoLogo{563, 475};

// Starts the peak resident memory anew (VmHWM), so that an entry reports
// its own: the memory freed before is given back first, so that the entry's
// allocations show in it.
void ResetPeak() {
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void ReportPeak(benchmark::State& state) {
    state.counters["peak_rss_mb"] = static_cast<double>(bench::PeakResidentKb()) / 1024.0;
}

// A file of `head` followed by zeros up to `size` bytes, the zeros a hole.
std::string SparseFile(const test::TempDir& dir, const std::string& name, const std::string& head, off_t size) {
    const std::string path = (dir / name).string();
    test::WriteFile(path, head);
    if (::truncate(path.c_str(), size) != 0) return {};
    return path;
}

std::string Refusal(const std::function<void()>& road) {
    try {
        road();
    } catch (const Exception& e) {
        return e.what();
    }
    return "taken";
}

void BM_RunLengthRunsPastTheRow(benchmark::State& state) {
    const std::string rows = std::string("\x00\x00\x10\x02\x00\x01", 6);
    const std::string bmp = test::RunLengthBmp(16, 2, test::Repeated(std::string("\xFF\x01", 2), 8421505) + rows);
    ResetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(Refusal([&] { GraphicFromBytes(bmp, kCaixaDoLogo); }));
    ReportPeak(state);
    state.SetLabel(Refusal([&] { GraphicFromBytes(bmp, kCaixaDoLogo); }));
}
BENCHMARK(BM_RunLengthRunsPastTheRow)->Unit(benchmark::kMillisecond);

// Rows of runs of every colour: 4096 x 4096 pixels in about 4 MB.
std::string RunLength4096() {
    std::string data;
    for (int row = 0; row < 4096; ++row) {
        for (int x = 0; x < 4096; x += 16)
            data += std::string{16, static_cast<char>((row / 16 + x / 16) & 0xFF)};
        data += std::string("\x00\x00", 2);
    }
    return test::RunLengthBmp(4096, 4096, data + std::string("\x00\x01", 2));
}

void BM_RunLength4096_ForTheLogoBox(benchmark::State& state) {
    const std::string bmp = RunLength4096();
    ResetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(GraphicFromBytes(bmp, kCaixaDoLogo));
    ReportPeak(state);
}
BENCHMARK(BM_RunLength4096_ForTheLogoBox)->Unit(benchmark::kMillisecond);

// The same picture decoded whole and then reduced to the box.
void BM_RunLength4096_WholeThenReduced(benchmark::State& state) {
    const std::string bmp = RunLength4096();
    ResetPeak();
    for (auto _ : state) {
        TBitmap whole;
        whole.LoadFromBytes(bmp, kMaxPicturePixels);
        const TPoint kept = BoundedSize(whole.Width(), whole.Height(), kCaixaDoLogo);
        benchmark::DoNotOptimize(ReducedGraphic(whole, kept.X, kept.Y));
    }
    ReportPeak(state);
}
BENCHMARK(BM_RunLength4096_WholeThenReduced)->Unit(benchmark::kMillisecond);

// Files of 256 MB (or 268 MB) read as logos through GraphicFromFile.
void FromFile(benchmark::State& state, const std::string& head, off_t size) {
    test::TempDir dir;
    const std::string path = SparseFile(dir, "logo", head, size);
    if (path.empty()) {
        state.SkipWithError("no sparse file");
        return;
    }
    ResetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(Refusal([&] { GraphicFromFile(path, kCaixaDoLogo); }));
    ReportPeak(state);
    state.SetLabel(Refusal([&] { GraphicFromFile(path, kCaixaDoLogo); }).substr(0, 60));
}

void BM_File_BitmapAPixelPastTheLimit(benchmark::State& state) {
    // 8193 x 8192 at 32 bits: 268 MB of pixels declared
    const std::string bmp = "BM" + test::detail::Le32(0) + test::detail::Le32(0) + test::detail::Le32(54) +
                            test::detail::Le32(40) + test::detail::Le32(8193) + test::detail::Le32(8192) +
                            std::string("\x01\x00\x20\x00", 4) + std::string(24, '\0');
    FromFile(state, bmp, off_t{8193} * 8192 * 4 + 54);
}
BENCHMARK(BM_File_BitmapAPixelPastTheLimit)->Unit(benchmark::kMillisecond);

void BM_File_JpegWith256MBAfterItsEnd(benchmark::State& state) {
    FromFile(state, test::MakeJpeg({}, 64, 64, test::PhotoGrain), off_t{256} << 20);
}
BENCHMARK(BM_File_JpegWith256MBAfterItsEnd)->Unit(benchmark::kMillisecond);

void BM_File_PngWith256MBAfterItsEnd(benchmark::State& state) {
    FromFile(state, test::InterlacedBlackPng(64, 64), off_t{256} << 20);
}
BENCHMARK(BM_File_PngWith256MBAfterItsEnd)->Unit(benchmark::kMillisecond);

// The pictures at the floor every box's whole-picture bound admits (16
// megapixels) or at the pixel limit (64), each decoded for the three boxes a
// DANFE gives a picture: the portrait logo box, the logo box expanded over
// the issuer's box (stretched: each side bounded, as a 4000 x 3000 picture is
// kept in it) and the watermark.
enum TFloorFile { kProgressiveCmykJpeg, kInterlacedPng, kPng16Bit, kPngRgba, kRunLength8, kPngEmptyChunks };
constexpr const char* kFloorFiles[] = {"progressive CMYK JPEG 4096 x 4096", "interlaced PNG 4096 x 4096",
                                       "16-bit PNG 8192 x 8192", "RGBA PNG 8192 x 8192", "RLE8 BMP 4096 x 4096",
                                       "PNG 4096 x 4096 after 2,000,000 empty IDAT chunks"};
constexpr TPictureBound kFloorBoxes[] = {{563, 475}, {1675, 632, true}, {2207, 1532}};
constexpr const char* kFloorBoxNames[] = {"portrait logo box", "expanded logo box", "watermark"};

std::uint16_t Grain(std::uint32_t x, std::uint32_t y, int channel) {
    unsigned char rgb[3];
    test::PhotoGrain(static_cast<int>(x), static_cast<int>(y), rgb);
    return rgb[channel % 3];
}

std::string MakeFloorFile(TFloorFile kind) {
    switch (kind) {
        case kProgressiveCmykJpeg: return test::MakeJpeg({test::JpegKind::Cmyk, true}, 4096, 4096, test::PhotoGrain);
        case kInterlacedPng: return test::MakePng({2, 8, true}, 4096, 4096, Grain);
        case kPng16Bit:
            return test::MakePng({2, 16}, 8192, 8192, [](std::uint32_t x, std::uint32_t y, int c) {
                return static_cast<std::uint16_t>(Grain(x, y, c) * 257);
            });
        case kPngRgba:
            return test::MakePng({6, 8}, 8192, 8192, [](std::uint32_t x, std::uint32_t y, int c) {
                return c == 3 ? static_cast<std::uint16_t>((x ^ y) & 0xFF) : Grain(x, y, c);
            });
        case kRunLength8: return RunLength4096();
        case kPngEmptyChunks: {
            const std::string png = test::MakePng({0, 8, false, false}, 4096, 4096, [](std::uint32_t, std::uint32_t, int) {
                return std::uint16_t{0};
            });
            // the header (33 bytes), two million empty IDAT chunks, then the data
            const std::string empty = test::detail::PngChunk("IDAT", "");
            return png.substr(0, 33) + test::Repeated(empty, 2000000) + png.substr(33);
        }
    }
    return {};
}

const std::string& FloorFile(TFloorFile kind) {
    static std::map<TFloorFile, std::string> made;
    auto it = made.find(kind);
    if (it == made.end()) it = made.emplace(kind, MakeFloorFile(kind)).first;
    return it->second;
}

// range(0) the file, range(1) the box. peak_rss_mb is the process's peak
// with the file held; added_mb what the decode added to the resident
// memory before it.
void BM_FloorPicture_InItsBox(benchmark::State& state) {
    const auto kind = static_cast<TFloorFile>(state.range(0));
    const TPictureBound& box = kFloorBoxes[state.range(1)];
    const std::string& file = FloorFile(kind);
    ResetPeak();
    const long before = bench::PeakResidentKb();
    std::string outcome;
    for (auto _ : state) {
        try {
            const std::unique_ptr<TGraphic> g = GraphicFromBytes(file, box);
            outcome = std::to_string(g->Width()) + " x " + std::to_string(g->Height());
        } catch (const Exception& e) {
            outcome = e.what();
        }
    }
    ReportPeak(state);
    state.counters["added_mb"] = static_cast<double>(bench::PeakResidentKb() - before) / 1024.0;
    state.counters["file_mb"] = static_cast<double>(file.size()) / (1 << 20);
    state.SetLabel(std::string(kFloorFiles[kind]) + ", " + kFloorBoxNames[state.range(1)] + ": " + outcome.substr(0, 60));
}
BENCHMARK(BM_FloorPicture_InItsBox)
    ->ArgsProduct({{kProgressiveCmykJpeg, kInterlacedPng, kPng16Bit, kPngRgba, kRunLength8, kPngEmptyChunks}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_File_DevZero(benchmark::State& state) {
    ResetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(Refusal([] { GraphicFromFile("/dev/zero", kCaixaDoLogo); }));
    ReportPeak(state);
}
BENCHMARK(BM_File_DevZero)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrel

BENCHMARK_MAIN();
