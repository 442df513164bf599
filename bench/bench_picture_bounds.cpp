// Picture files at and past their bounds: the time and peak memory of a
// refusal or a reduction on the roads a logo takes. A run-length coded
// bitmap whose runs go on past its row, a 4096 x 4096 run-length bitmap for
// the logo box (decoded row by row and reduced) beside the same decoded
// whole and then reduced, and files read no further than their picture
// needs: a bitmap declaring a pixel past the limit, a JPEG and a PNG with
// 256 MB after their end (sparse files: nothing on disk), /dev/zero.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/Exception.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Picture.h"
#include "tests/HostilePictures.h"
#include "tests/JpegFiles.h"
#include "tests/TempFiles.h"

namespace vrel {
namespace {

constexpr TPictureBound kCaixaDoLogo{563, 475};

// Starts the peak resident memory anew (VmHWM), so that an entry reports
// its own.
void ResetPeak() {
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

void BM_File_DevZero(benchmark::State& state) {
    ResetPeak();
    for (auto _ : state) benchmark::DoNotOptimize(Refusal([] { GraphicFromFile("/dev/zero", kCaixaDoLogo); }));
    ReportPeak(state);
}
BENCHMARK(BM_File_DevZero)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrel

BENCHMARK_MAIN();
