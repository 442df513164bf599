// The DANFE PDF of sample 01 (41 items) from the loaded invoice model, and of
// samples 01, 03, 04 and 06 in turn from the XML text, to the renamed file; the same invoice with 990 items
// and with a 5,000-character complementary text full of ";"; sample 01 from
// the XML text without a logo and with a PNG logo of 200 x 200 and of
// 600 x 200 pixels. The PDFs go to
// tmpfs (/dev/shm), except in the entry that writes to the disk (each
// entry's label names its folder).
//
// Peer in the same run: the npm generator pinned in bench/peer (installed by
// tools/bench-peer-setup.sh; another folder holding it is given by the
// environment variable VREL_BENCH_PEER_DIR), run by Node.js as an outside
// program on the same XML bytes through danfe-peer.js of that folder. The
// compared entry keeps one warm peer process and one warm process of ours
// (this program with --warm-batches), each after three untimed PDFs, and
// alternates, pair after pair, a batch of the peer's PDFs with a batch of
// ours, the order of the two changing every pair;
// both print samples 01, 03, 04 and 06 in the same turn, from the XML text.
// Each side's time per PDF is taken as its process's CPU time (the peer's
// driver reports Node.js's, every thread of it), and the ratio peer / ours
// (how many times less work ours takes) is the ratio of the two medians; the
// wall-clock medians are printed beside it. One more entry times one PDF of
// sample 01 with the peer's process start. The peer's entries are skipped
// with the reason when Node.js or the package is absent. The first PDF of a
// process is timed in fresh processes of this program
// (started with --first-pdf), as the whole process from its start to its end
// like the peer's entry with its process start (fonts and faces looked up
// for the first time included). Counters of the other entries use the
// medians of the repetitions of each entry (--benchmark_repetitions=N; the
// library runs every repetition of an entry before the next entry). Both
// this process and
// the children run with the program's allocator setting
// (KeepFreedMemoryForReuse: freed memory stays in the heap), as the program
// sets it at start-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/MemoryTuning.h"
#include "bench/BenchSupport.h"
#include "bench/DanfeBenchPrinter.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "report/graphics/JpegImage.h"
#include "tests/ChildProcess.h"
#include "tests/JpegFiles.h"
#include "tests/TempFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vrel::bench::Timing;
using vrel::test::TempDir;
using vrel::bench::Impressora;

// Our mean milliseconds per PDF (wall clock, and CPU of the thread), one
// value per repetition of each entry; compared through their medians. The
// scaling counters compare CPU times, which count only the work itself (the
// wall clock also counts waits for a CPU).
vrel::bench::TimingRepetitions g_oursModel;
vrel::bench::TimingRepetitions g_ours41Items;

Timing MeanMs(const vrel::bench::Stopwatch& watch, const benchmark::State& state) {
    const Timing total = watch.Elapsed();
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    return {total.wall * 1000 / n, total.cpu * 1000 / n};
}

std::unique_ptr<vrel::TNFe> Ler(const std::string& xml) {
    auto nfe = std::make_unique<vrel::TNFe>();
    vrel::TNFeR reader(nfe.get());
    reader.Leitor().SetArquivo(xml);
    reader.LerXml();
    return nfe;
}

// The invoices the entries from the XML text print in turn, ours and the
// peer's alike, so that no cache of one invoice favours either side.
std::vector<std::string> VariedSamples() {
    std::vector<std::string> xmls;
    for (const char* prefix : {"01_", "03_", "04_", "06_"})
        if (std::string xml = vrel::bench::ReadSample(prefix); !xml.empty()) xmls.push_back(std::move(xml));
    return xmls;
}

// Where the PDFs go. The main entries write to tmpfs, so they time the
// software: the file is still written to a temporary name and renamed. One
// entry writes to the disk's temporary folder to show what a disk adds.
fs::path MemoryFolder() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}
fs::path DiskFolder() { return fs::temp_directory_path(); }


// Prints the invoice once per iteration into a folder below `base`; the mean
// milliseconds per PDF.
Timing Exportar(benchmark::State& state, vrel::TNFe& nfe, const fs::path& base = MemoryFolder()) {
    Impressora p(base);
    state.SetLabel(base.string());
    const vrel::bench::Stopwatch watch;
    for (auto _ : state) p.danfe.ImprimirDANFEPDF(&nfe);
    const Timing ms = MeanMs(watch, state);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(p.danfe.ArquivoPDF()));
    return ms;
}

void BM_Danfe_Sample01_FromModel(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    g_oursModel.Add(Exportar(state, *nfe), state.iterations());
}

// The same, writing to the disk.
void BM_Danfe_Sample01_FromModel_Disk(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    const Timing ms = Exportar(state, *nfe, DiskFolder());
    if (!g_oursModel.Empty()) state.counters["added_ms"] = ms.wall - g_oursModel.Median().wall;
}

// Samples 01, 03, 04 and 06 in turn, from the XML text.
void BM_Danfe_Samples_FromXml(benchmark::State& state) {
    const std::vector<std::string> xmls = VariedSamples();
    if (xmls.empty()) return state.SkipWithError("shared samples absent");
    Impressora p(MemoryFolder());
    state.SetLabel(MemoryFolder().string());
    std::size_t next = 0;
    for (auto _ : state) {
        auto nfe = Ler(xmls[next++ % xmls.size()]);
        p.danfe.ImprimirDANFEPDF(nfe.get());
    }
}

void BM_Danfe_Sample01_Items(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto base = Ler(xml);
    auto nfe = Ler(xml);
    nfe->Det.Clear();
    for (int i = 0; i < state.range(0); ++i) {
        vrel::TDetCollectionItem* d = nfe->Det.New();
        d->Assign(base->Det[i % base->Det.Count()]);
        d->Prod.cProd = "C" + std::to_string(10000 + i);
    }
    const Timing ms = Exportar(state, *nfe);
    if (state.range(0) == 41) g_ours41Items.Add(ms, state.iterations());
    else if (!g_ours41Items.Empty()) state.counters["cpu_x_41_items"] = ms.cpu / g_ours41Items.Median().cpu;
}

void BM_Danfe_Sample01_LongInfCpl(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    auto nfe = Ler(xml);
    std::string texto;
    for (int i = 0; texto.size() < 5000; ++i) texto += "observacao" + std::to_string(i) + (i % 6 == 5 ? ";" : " ");
    nfe->InfAdic.infCpl = texto;
    const Timing ms = Exportar(state, *nfe);
    if (!g_oursModel.Empty()) state.counters["cpu_added_ms"] = ms.cpu - g_oursModel.Median().cpu;
}

// A company logo as an 8-bit RGB PNG file: flat colour bands with hard
// edges over a soft gradient, as a drawn logo with a shaded background has;
// `variant` shifts the bands (another logo of the same kind).
std::string LogoPng(int width, int height, int variant = 0) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const bool band = ((x / 40 + y / 40 + variant) % 3) == 0 || (variant > 2 && x % (10 * variant) == 0);
            raw += static_cast<char>(band ? 20 : 255 - x * 120 / width);
            raw += static_cast<char>(band ? 60 : 255 - y * 120 / height);
            raw += static_cast<char>(band ? 140 : 230);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    z.resize(size);
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return be32(static_cast<std::uint32_t>(data.size())) + body +
               be32(static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    const std::string header = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                               std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// Sample 01 from the XML text with the company's logo (none when the width
// is 0) of range(0) x range(1) pixels, read from its file for every DANFE as
// the program does. range(2) logo files are printed in turn: 1, the
// program's case, one file for every invoice; 5, more files than the printer
// keeps decoded, so every DANFE decodes its logo as the first one does.
void BM_Danfe_Sample01_Logo_FromXml(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    Impressora p(MemoryFolder());
    state.SetLabel(MemoryFolder().string() + " load " + vrel::bench::LoadAverage());
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<std::string> logos;
    double logoBytes = 0;
    for (int i = 0; width > 0 && i < state.range(2); ++i) {
        const fs::path logo = p.pasta.path() / ("logo" + std::to_string(i) + ".png");
        const std::string png = LogoPng(width, height, i);
        std::ofstream(logo, std::ios::binary) << png;
        logos.push_back(logo.string());
        logoBytes += static_cast<double>(png.size());
    }
    std::size_t next = 0;
    const vrel::bench::Stopwatch watch;
    for (auto _ : state) {
        if (!logos.empty()) p.danfe.Logo = logos[next++ % logos.size()];
        auto nfe = Ler(xml);
        p.danfe.ImprimirDANFEPDF(nfe.get());
    }
    const Timing ms = MeanMs(watch, state);
    state.counters["cpu_ms"] = ms.cpu;
    // the size of the PDF beside the size of the logo file it shows (the
    // mean of the files printed in turn)
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(p.danfe.ArquivoPDF()));
    state.counters["logo_bytes"] = logos.empty() ? 0 : logoBytes / static_cast<double>(logos.size());
}

// A photograph as a camera or a phone writes it: soft shading over the
// whole picture with fine grain everywhere (JPEG at quality 90, or PNG with
// its rows filtered by the row above, as image editors save it). Made row
// by row: an 8000 x 8000 picture is never held whole.
void FotoCamera(int width, int height, bool png, const fs::path& file) {
    unsigned int seed = 12345;
    const auto pixel = [&](int x, int y, unsigned char rgb[3]) {
        seed = seed * 1103515245u + 12345u;
        const int grain = static_cast<int>((seed >> 16) % 7) - 3;
        const int base[3] = {60 + x * 150 / width, 40 + y * 170 / height, 200 - (x / 2 + y / 2) * 150 / (width + height)};
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<unsigned char>(std::clamp(base[i] + grain, 0, 255));
    };
    if (!png) {
        std::ofstream(file, std::ios::binary) << vrel::test::MakeJpeg({vrel::test::JpegKind::YCbCr}, width, height, pixel);
        return;
    }
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::ofstream out(file, std::ios::binary);
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        out << be32(static_cast<std::uint32_t>(data.size())) << body
            << be32(static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    out << std::string("\x89PNG\r\n\x1A\n", 8);
    chunk("IHDR", be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                      std::string("\x08\x02\x00\x00\x00", 5));
    z_stream z{};
    deflateInit(&z, 6);
    std::string row(1 + 3 * static_cast<std::size_t>(width), '\0'), previous(3 * static_cast<std::size_t>(width), '\0');
    std::string packed(1 << 20, '\0');
    for (int y = 0; y <= height; ++y) {
        if (y < height) {
            row[0] = 2;  // up
            for (int x = 0; x < width; ++x) {
                unsigned char rgb[3];
                pixel(x, y, rgb);
                for (int i = 0; i < 3; ++i) {
                    const std::size_t at = 3 * static_cast<std::size_t>(x) + static_cast<std::size_t>(i);
                    row[1 + at] = static_cast<char>(rgb[i] - static_cast<unsigned char>(previous[at]));
                    previous[at] = static_cast<char>(rgb[i]);
                }
            }
            z.next_in = reinterpret_cast<Bytef*>(row.data());
            z.avail_in = static_cast<uInt>(row.size());
        }
        do {
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            const std::size_t made = packed.size() - z.avail_out;
            if (made > 0) chunk("IDAT", packed.substr(0, made));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IEND", "");
}

// The box a camera's picture is printed in by the entries beside djpeg:
// the portrait DANFE's logo box (scaled into it), the same box expanded over
// the issuer's box (the program's default, "Expande Logo"), the portrait's
// watermark, and the landscape DANFE's logo box.
enum class Caixa { Retrato, Expandida, MarcaDagua, Paisagem };
constexpr const char* kCaixas[] = {"retrato", "expandida", "marca", "paisagem"};

Caixa CaixaDeNome(const std::string& nome) {
    for (int i = 0; i < 4; ++i)
        if (nome == kCaixas[i]) return static_cast<Caixa>(i);
    throw std::runtime_error("unknown box " + nome);
}

// A child process of this program printing sample 01 `count` times with
// the logo file in the box, as a printer object prints invoice after
// invoice: the milliseconds of the first DANFE, the mean of the later ones,
// the last PDF's size, the child's own peak resident memory in kilobytes
// (its image's, not the benchmark's it was forked from), the CPU
// milliseconds of the first DANFE, the size libjpeg decoded the picture
// at and the size it was kept at (0 x 0 without one).
int CameraLogoChild(const std::string& logo, const std::string& xmlFile, const std::string& folder, int count,
                    Caixa caixa) {
    std::ifstream in(xmlFile, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Impressora p(folder);
    if (!logo.empty() && caixa == Caixa::MarcaDagua) p.danfe.MarcadAgua = logo;
    else if (!logo.empty()) p.danfe.Logo = logo;
    p.danfe.ExpandeLogoMarca = caixa == Caixa::Expandida;
    if (caixa == Caixa::Paisagem) p.danfe.SetTipoDANFE(vrel::tiPaisagem);
    double firstMs = 0, laterMs = 0, firstCpuMs = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const vrel::bench::Stopwatch cpu(vrel::bench::CpuOf::Process);
        auto nfe = Ler(xml);
        p.danfe.ImprimirDANFEPDF(nfe.get());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (i == 0 ? firstMs : laterMs) += ms;
        if (i == 0) firstCpuMs = cpu.Elapsed().cpu * 1000;
    }
    vrel::TPoint decodificada{}, guardada{};
    for (const auto& grafico : p.danfe.Figuras().Graficos())
        if (const auto* foto = dynamic_cast<const vrel::TJPEGImage*>(grafico.get())) {
            decodificada = foto->DecodedSize();
            guardada = {foto->Width(), foto->Height()};
        }
    std::printf("%.3f %.3f %.0f %ld %.3f %d %d %d %d\n", firstMs, count > 1 ? laterMs / (count - 1) : 0.0,
                static_cast<double>(fs::file_size(p.danfe.ArquivoPDF())), vrel::bench::PeakResidentKb(), firstCpuMs,
                decodificada.X, decodificada.Y, guardada.X, guardada.Y);
    return 0;
}

// Sample 01 with a logo as cameras make them, range(0) x range(1) pixels,
// JPEG (range(2) 0) or PNG (1); 0 x 0 prints without a logo. Each
// iteration is a fresh process printing four DANFEs with the same printer
// object: first_ms is the first DANFE (the logo decoded), later_ms the mean
// of the next three, peak_mb the child's own peak resident memory; the small
// logos (600 x 200) and no logo are the measure of what a logo should cost.
// The logo file is made before the entry and left 2.5 s before the first
// process starts, as a logo file is a file written long before.
void BM_Danfe_Sample01_CameraLogo(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    const TempDir dir(MemoryFolder());
    std::ofstream(dir.path() / "sample01.xml", std::ios::binary) << xml;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const bool png = state.range(2) != 0;
    const fs::path logo = width > 0 ? dir.path() / (png ? "logo.png" : "logo.jpg") : fs::path();
    if (width > 0) FotoCamera(width, height, png, logo);
    // The program's logo is a file written long before: the printer reads a
    // file again while its last change is under 2 s old (it may still be
    // changing within its time stamps' resolution).
    if (width > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    state.SetLabel(width > 0 ? std::string(png ? "PNG " : "JPEG ") + std::to_string(fs::file_size(logo) / 1024) + " KB"
                             : "no logo");
    vrel::bench::Repetitions first, later, bytes, peak;
    for (auto _ : state) {
        const fs::path out = dir.path() / "child.out";
        vrel::test::ChildProcess child({"/proc/self/exe", "--camera-logo", logo.string(),
                                        (dir.path() / "sample01.xml").string(), dir.path().string(), "4", "retrato"},
                                       out, dir.path() / "child.err");
        if (child.Wait(30 * 60 * 1000) != 0) {
            std::fprintf(stderr, "%s", vrel::test::ReadFile(dir.path() / "child.err").c_str());
            state.SkipWithError("the child process failed");
            break;
        }
        std::istringstream figures(vrel::test::ReadFile(out));
        double f = 0, l = 0, b = 0, kb = 0;
        figures >> f >> l >> b >> kb;
        first.Add(f);
        later.Add(l);
        bytes.Add(b);
        peak.Add(kb / 1024);
        state.SetIterationTime((f + 3 * l) / 1000);
    }
    state.counters["first_ms"] = first.Median();
    state.counters["later_ms"] = later.Median();
    state.counters["pdf_bytes"] = bytes.Median();
    state.counters["peak_mb"] = peak.Median();
}

// The scale (n of n/8) at which libjpeg gives a picture stored `width`
// pixels wide `decoded` pixels wide; 0 when none does.
int EscalaDecodificada(int width, int decoded) {
    for (int n = 1; n <= 8; ++n)
        if ((width * n + 7) / 8 == decoded) return n;
    return 0;
}

// The `--camera-logo` child printing one DANFE of dir/sample01.xml with
// `arquivo` as the picture of `caixa` ("" for none), and djpeg decoding
// `logo` at `escala`/8 into a file: the two processes the camera entries
// compare.
std::vector<std::string> FilhoDaCamera(const fs::path& dir, const std::string& arquivo, const std::string& caixa) {
    // this program by its own path: under valgrind /proc/self/exe would name valgrind
    return {fs::read_symlink("/proc/self/exe").string(), "--camera-logo", arquivo, (dir / "sample01.xml").string(),
            dir.string(), "1", caixa};
}

std::vector<std::string> Djpeg(const fs::path& dir, int escala, const fs::path& logo) {
    return {"djpeg", "-scale", std::to_string(escala) + "/8", "-outfile", (dir / "logo.ppm").string(), logo.string()};
}

// Runs a command to its end (10 minutes at most), its output in `out`;
// raises with its errors when it fails.
void Executar(const std::vector<std::string>& comando, const fs::path& out, const fs::path& err) {
    vrel::test::ChildProcess child(comando, out, err);
    if (child.Wait(10 * 60 * 1000) != 0) throw std::runtime_error(comando[0] + ": " + vrel::test::ReadFile(err));
}

// The first DANFE's figures as the `--camera-logo` child printed them in
// `out`: its CPU milliseconds, and the size the logo was decoded at.
double CpuDoFilho(const fs::path& out, vrel::TPoint* decodificada = nullptr) {
    std::istringstream figures(vrel::test::ReadFile(out));
    double f = 0, l = 0, b = 0, kb = 0, cpu = -1;
    int dw = 0, dh = 0;
    figures >> f >> l >> b >> kb >> cpu >> dw >> dh;
    if (cpu < 0) throw std::runtime_error("the child printed no CPU time");
    if (decodificada) *decodificada = {dw, dh};
    return cpu;
}

// The instructions of a command's whole process, counted by callgrind (the
// total of its profile); `out` takes the command's own output.
double Instrucoes(const std::vector<std::string>& comando, const fs::path& dir, const fs::path& out) {
    std::vector<std::string> valgrind = {"valgrind", "--tool=callgrind",
                                         "--callgrind-out-file=" + (dir / "callgrind.out").string()};
    valgrind.insert(valgrind.end(), comando.begin(), comando.end());
    Executar(valgrind, out, dir / "valgrind.err");
    std::istringstream perfil(vrel::test::ReadFile(dir / "callgrind.out"));
    for (std::string linha; std::getline(perfil, linha);)
        for (const char* chave : {"summary: ", "totals: "})
            if (linha.rfind(chave, 0) == 0) return std::stod(linha.substr(std::string(chave).size()));
    throw std::runtime_error("callgrind wrote no total");
}

// What the camera entries compare in: a folder on tmpfs with sample 01
// and a camera's JPEG of range(0) x range(1) written long before, and the
// box range(2) it goes in; the reason it cannot be made, or empty.
struct TCamera {
    TempDir dir{MemoryFolder()};
    fs::path logo = dir.path() / "logo.jpg";
    int width = 0;
    std::string caixa;
};

std::string PrepararCamera(const benchmark::State& state, TCamera& camera) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return "shared samples absent";
    if (std::system("command -v djpeg >/dev/null 2>&1") != 0) return "djpeg absent (libjpeg-turbo-progs)";
    std::ofstream(camera.dir.path() / "sample01.xml", std::ios::binary) << xml;
    camera.width = static_cast<int>(state.range(0));
    FotoCamera(camera.width, static_cast<int>(state.range(1)), false, camera.logo);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a file written long before
    camera.caixa = kCaixas[state.range(2)];
    return {};
}

// The first DANFE of a process with a camera's JPEG as its logo, range(0) x
// range(1) pixels, in the box range(2) (Caixa: the portrait's logo box, the
// expanded one, the watermark, the landscape's logo box), beside the first
// DANFE without a logo and beside djpeg decoding the same file at the scale
// the printer decodes it at for that box (as a first child reports it), to a file
// (PPM), as a whole process. The three run in turn in every iteration (the
// first to run changing from one iteration to the next), each in a process
// of its own; the DANFEs' figures are the child's own process CPU time for
// its first DANFE, djpeg's its whole process's. logo_added_cpu_ms is what the
// logo adds to the first DANFE (the DANFE with it less the DANFE without
// it), djpeg_cpu_ms what djpeg takes to decode the same file at the same
// scale, and added/djpeg the ratio of the two medians: how many times
// djpeg's decoding the logo costs the DANFE, reading, decoding, reducing and
// recording it for the page and the PDF included.
void BM_Danfe_CameraLogo_BesideDjpeg(benchmark::State& state) {
    TCamera camera;
    if (const std::string falta = PrepararCamera(state, camera); !falta.empty()) return state.SkipWithError(falta.c_str());
    const TempDir& dir = camera.dir;
    const fs::path& logo = camera.logo;
    const int width = camera.width;
    const std::string& caixa = camera.caixa;
    // the first DANFE's CPU milliseconds, with the logo or without, and the
    // size the logo was decoded at
    const auto danfe = [&](const std::string& arquivo, vrel::TPoint* decodificada = nullptr) {
        Executar(FilhoDaCamera(dir.path(), arquivo, caixa), dir.path() / "child.out", dir.path() / "child.err");
        return CpuDoFilho(dir.path() / "child.out", decodificada);
    };
    int escala = 0;
    try {
        vrel::TPoint decodificada;
        danfe(logo.string(), &decodificada);
        escala = EscalaDecodificada(width, decodificada.X);
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
    if (escala == 0) return state.SkipWithError("the logo was not kept as a decoded JPEG");
    state.SetLabel(caixa + ", JPEG " + std::to_string(fs::file_size(logo) / 1024) + " KB, djpeg -scale " +
                   std::to_string(escala) + "/8");
    const auto djpeg = [&] {
        const double antes = vrel::bench::ChildrenCpuSeconds();
        Executar(Djpeg(dir.path(), escala, logo), "/dev/null", dir.path() / "djpeg.err");
        return (vrel::bench::ChildrenCpuSeconds() - antes) * 1000;
    };
    vrel::bench::Repetitions added, semLogo, decodificacao, razao;
    int turno = 0;
    try {
        for (auto _ : state) {
            double comLogoMs = 0, semLogoMs = 0, djpegMs = 0;
            // each of the three first in turn
            for (int k = 0; k < 3; ++k) switch ((turno + k) % 3) {
                    case 0: comLogoMs = danfe(logo.string()); break;
                    case 1: semLogoMs = danfe(""); break;
                    default: djpegMs = djpeg(); break;
                }
            ++turno;
            added.Add(comLogoMs - semLogoMs);
            semLogo.Add(semLogoMs);
            decodificacao.Add(djpegMs);
            razao.Add((comLogoMs - semLogoMs) / djpegMs);
            state.SetIterationTime((comLogoMs + semLogoMs + djpegMs) / 1000);
        }
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
    state.counters["logo_added_cpu_ms"] = added.Median();
    state.counters["first_no_logo_cpu_ms"] = semLogo.Median();
    state.counters["djpeg_cpu_ms"] = decodificacao.Median();
    state.counters["added/djpeg"] = added.Median() / decodificacao.Median();
    state.counters["added/djpeg_runs_median"] = razao.Median();
}

// The same three processes counted by their instructions (callgrind, each
// whole process; valgrind on the PATH): logo_added_Minstr what the logo adds
// to the first DANFE (the child printing one DANFE with it less the child
// without it), djpeg_Minstr djpeg's at the scale the child decoded at, and
// added/djpeg their ratio. Counts repeat to the instruction from run to run
// (the processor's SHA instructions are not offered under valgrind, so the
// file's digest runs its portable code). The hardware counters
// (perf_event_open) are not used: virtual machines often lack them.
void BM_Danfe_CameraLogo_Instructions(benchmark::State& state) {
    if (std::system("command -v valgrind >/dev/null 2>&1") != 0) return state.SkipWithError("valgrind absent");
    TCamera camera;
    if (const std::string falta = PrepararCamera(state, camera); !falta.empty()) return state.SkipWithError(falta.c_str());
    const fs::path folder = camera.dir.path(), out = folder / "child.out";
    try {
        for (auto _ : state) {
            const double comLogo = Instrucoes(FilhoDaCamera(folder, camera.logo.string(), camera.caixa), folder, out);
            vrel::TPoint decodificada;
            CpuDoFilho(out, &decodificada);
            const int escala = EscalaDecodificada(camera.width, decodificada.X);
            if (escala == 0) return state.SkipWithError("the logo was not kept as a decoded JPEG");
            const double semLogo = Instrucoes(FilhoDaCamera(folder, "", camera.caixa), folder, out);
            const double djpeg = Instrucoes(Djpeg(folder, escala, camera.logo), folder, "/dev/null");
            state.SetLabel(camera.caixa + ", JPEG " + std::to_string(fs::file_size(camera.logo) / 1024) + " KB, djpeg -scale " +
                           std::to_string(escala) + "/8");
            state.counters["logo_added_Minstr"] = (comLogo - semLogo) / 1e6;
            state.counters["no_logo_Minstr"] = semLogo / 1e6;
            state.counters["djpeg_Minstr"] = djpeg / 1e6;
            state.counters["added/djpeg"] = (comLogo - semLogo) / djpeg;
        }
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
}

// The peer's folder: VREL_BENCH_PEER_DIR, or bench/peer of the source tree.
fs::path PeerFolder() {
    const char* folder = std::getenv("VREL_BENCH_PEER_DIR");
    return folder && *folder ? fs::path(folder) : vrel::bench::BenchSourceDir() / "bench" / "peer";
}

// Why the peer cannot run (empty when it can).
std::string PeerMissing() {
    if (!fs::exists(PeerFolder() / "node_modules" / "@nfewizard" / "danfe" / "package.json"))
        return "the DANFE peer is not installed in " + PeerFolder().string() + " (run tools/bench-peer-setup.sh)";
    if (!fs::exists(PeerFolder() / "danfe-peer.js"))
        return "the peer's driver danfe-peer.js is not in " + PeerFolder().string();
    try {
        vrel::test::ChildProcess node({"node", "--version"}, "/dev/null", "/dev/null");
        if (node.Wait(20000) == 0) return {};
    } catch (const std::runtime_error&) {
    }
    return "Node.js (node) is not installed";
}

// Writes the samples into the folder for the peer's driver; their file
// names joined by ":", as the driver takes them.
std::string WriteSamples(const std::vector<std::string>& xmls, const fs::path& dir) {
    std::string files;
    for (std::size_t i = 0; i < xmls.size(); ++i) {
        const fs::path file = dir / ("sample" + std::to_string(i) + ".xml");
        std::ofstream(file, std::ios::binary) << xmls[i];
        files += (i ? ":" : "") + file.string();
    }
    return files;
}

// One run of the peer's driver over sample 01.
struct PeerRun {
    std::vector<double> ms;  // per timed PDF
    double bytes = 0;        // of the last PDF
    double processMs = 0;    // from the start of node to its end
    std::string error;
};

// Runs node with the driver in a fresh folder on tmpfs, like our PDFs,
// holding the samples' bytes: `warmUp` untimed PDFs, then `count` timed
// ones, the samples in turn. The process is stopped when it has not ended
// within the time limit.
PeerRun RunPeer(const std::vector<std::string>& xmls, int warmUp, int count) {
    PeerRun run;
    const TempDir pasta(MemoryFolder());
    const fs::path& dir = pasta.path();
    const std::string files = WriteSamples(xmls, dir);
    const fs::path out = dir / "driver.out";
    const fs::path err = dir / "driver.err";
    int exitCode = -1;
    const auto start = Clock::now();
    try {
        vrel::test::ChildProcess node({"node", (PeerFolder() / "danfe-peer.js").string(), files, dir.string(),
                                       std::to_string(warmUp), std::to_string(count)},
                                      out, err);
        exitCode = node.Wait(1000 * (60 + 10 * (warmUp + count)));
        run.processMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (node.Running()) run.error = "the peer did not end in time";  // the guard stops it
    } catch (const std::runtime_error&) {
        run.processMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        run.error = "node could not be started";
    }
    std::istringstream lines(vrel::test::ReadFile(out));
    for (std::string line; run.error.empty() && std::getline(lines, line);) {
        if (line.rfind("pdf ", 0) == 0) {
            std::istringstream fields(line.substr(4));
            double ms = 0;
            fields >> ms >> run.bytes;
            if (ms > 0) run.ms.push_back(ms);
        } else if (line.rfind("error ", 0) == 0) {
            run.error = "peer: " + line.substr(6);
        }
    }
    if (run.error.empty() && exitCode != 0) {
        const std::string text = vrel::test::ReadFile(err);
        run.error = "the peer failed: " + text.substr(text.size() > 300 ? text.size() - 300 : 0);
    }
    if (run.error.empty() && static_cast<int>(run.ms.size()) != count) run.error = "the peer printed too few PDFs";
    return run;
}

// A DANFE printer kept running between batches of PDFs in a process of its
// own: the peer's driver (node danfe-peer.js), or this program started with
// --warm-batches, which speaks the driver's language. Started with "stdin"
// for its count, it reads the size of each batch from a pipe and writes a
// line per PDF (wall and CPU milliseconds of its whole process) and one when
// the batch is done. The samples are written to a fresh folder on tmpfs,
// where the PDFs go too.
class PeerSession {
public:
    // `program`: the command line before the driver's arguments.
    PeerSession(const std::vector<std::string>& program, const std::vector<std::string>& xmls, int warmUp)
        : pasta_(MemoryFolder()) {
        const fs::path& dir = pasta_.path();
        const std::string files = WriteSamples(xmls, dir);
        const fs::path batches = dir / "batches";
        // Held open for reading and writing here, the pipe neither blocks
        // the child's opening it nor breaks when the child has gone.
        if (::mkfifo(batches.c_str(), 0600) != 0 ||
            (pipe_ = ::open(batches.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
            error_ = "the peer's pipe could not be made";
            return;
        }
        std::vector<std::string> argv = program;
        argv.insert(argv.end(), {files, dir.string(), std::to_string(warmUp), "stdin"});
        try {
            node_ = std::make_unique<vrel::test::ChildProcess>(argv, out_, dir / "driver.err", batches.string());
        } catch (const std::runtime_error&) {
            error_ = argv.front() + " could not be started";
        }
    }
    ~PeerSession() {
        if (pipe_ >= 0) ::close(pipe_);  // the end of its input ends the driver
        if (node_) node_->Wait(30000);   // else the guard stops it
    }
    PeerSession(const PeerSession&) = delete;
    PeerSession& operator=(const PeerSession&) = delete;

    // Prints `count` PDFs, adding each one's wall and CPU milliseconds;
    // false, with the reason in Error(), when the peer failed.
    bool Batch(int count, std::vector<double>& wallMs, std::vector<double>& cpuMs) {
        if (!error_.empty()) return false;
        const std::string line = std::to_string(count) + "\n";
        if (::write(pipe_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            error_ = "the peer's pipe could not be written";
            return false;
        }
        const std::string done = "batch " + std::to_string(++batches_) + "\n";
        const bool ended = vrel::test::WaitForText(out_, done, 1000 * (60 + 10 * count), node_.get());
        const std::string text = vrel::test::ReadFile(out_);
        std::istringstream lines(text.substr(std::min(read_, text.size())));
        read_ = text.size();
        int pdfs = 0;
        for (std::string l; std::getline(lines, l);) {
            std::istringstream fields(l);
            std::string kind, end;
            double wall = 0, cpu = 0;
            fields >> kind;
            if (kind == "error") error_ = "peer: " + l.substr(6);
            if (kind != "pdf" || !(fields >> wall >> bytes_ >> end >> cpu)) continue;
            wallMs.push_back(wall);
            cpuMs.push_back(cpu);
            ++pdfs;
        }
        if (error_.empty() && (!ended || pdfs != count)) {
            const std::string err = vrel::test::ReadFile(pasta_.path() / "driver.err");
            error_ = "the peer failed: " + err.substr(err.size() > 300 ? err.size() - 300 : 0);
        }
        return error_.empty();
    }
    const std::string& Error() const { return error_; }
    // The size of the last PDF.
    double Bytes() const { return bytes_; }

private:
    TempDir pasta_;
    fs::path out_ = pasta_.path() / "driver.out";
    int pipe_ = -1;
    std::unique_ptr<vrel::test::ChildProcess> node_;
    int batches_ = 0;
    std::size_t read_ = 0;
    double bytes_ = 0;
    std::string error_;
};

constexpr int kPeerWarmUp = 3;
constexpr int kPeerPairs = 10;
constexpr int kPeerBatch = 8;  // the four samples twice

// The median of the values.
double MedianOf(const std::vector<double>& values) {
    vrel::bench::Repetitions r;
    for (const double v : values) r.Add(v);
    return r.Median();
}

// Like for like: the peer's warm process and a warm process of ours, each
// started for this entry and driven alike through a pipe, print samples 01,
// 03, 04 and 06 in the same turn from the XML text, a batch each per
// iteration, the side that goes first changing every iteration. Each PDF is
// timed by its process's CPU time on both sides; peer/ours_xml is the ratio
// of the medians. Neither side prints in this benchmark's own process,
// whose heap and caches the entries before have grown. The iteration time
// is the peer's mean wall clock per PDF of the iteration.
void BM_Peer_Samples_Warm(benchmark::State& state) {
    const std::vector<std::string> xmls = VariedSamples();
    if (xmls.empty()) return state.SkipWithError("shared samples absent");
    if (const std::string missing = PeerMissing(); !missing.empty()) return state.SkipWithError(missing.c_str());
    state.SetLabel("load " + vrel::bench::LoadAverage());
    PeerSession peer({"node", (PeerFolder() / "danfe-peer.js").string()}, xmls, kPeerWarmUp);
    PeerSession nossa({"/proc/self/exe", "--warm-batches"}, xmls, kPeerWarmUp);
    std::vector<double> oursWall, oursCpu, peerWall, peerCpu;
    bool oursFirst = true;
    for (auto _ : state) {
        const std::size_t before = peerWall.size();
        const auto done = vrel::bench::InTurn(oursFirst, [&] { return nossa.Batch(kPeerBatch, oursWall, oursCpu); },
                                              [&] { return peer.Batch(kPeerBatch, peerWall, peerCpu); });
        if (!done.first || !done.second) {
            state.SkipWithError((!done.first ? nossa.Error() : peer.Error()).c_str());
            break;
        }
        double wall = 0;
        for (std::size_t i = before; i < peerWall.size(); ++i) wall += peerWall[i];
        state.SetIterationTime(wall / 1000 / static_cast<double>(peerWall.size() - before));
    }
    if (peerCpu.empty() || oursCpu.empty()) return;
    const double peerCpuMs = MedianOf(peerCpu), oursCpuMs = MedianOf(oursCpu);
    const double peerMs = MedianOf(peerWall), oursMs = MedianOf(oursWall);
    state.counters["peer_cpu_ms"] = peerCpuMs;
    state.counters["ours_cpu_ms"] = oursCpuMs;
    state.counters["peer/ours_xml"] = peerCpuMs / oursCpuMs;
    state.counters["peer_ms"] = peerMs;
    state.counters["ours_ms"] = oursMs;
    state.counters["peer/ours_wall"] = peerMs / oursMs;
    state.counters["pdfs"] = static_cast<double>(peerCpu.size());
    state.counters["bytes"] = peer.Bytes();
}

// One PDF with the start of the Node.js process and the package's load.
void BM_Peer_Sample01_WithProcessStart(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    if (const std::string missing = PeerMissing(); !missing.empty()) return state.SkipWithError(missing.c_str());
    double pdfMs = 0;
    for (auto _ : state) {
        const PeerRun run = RunPeer({xml}, 0, 1);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.processMs / 1000.0);
        pdfMs += run.ms.front() / static_cast<double>(state.max_iterations);
    }
    state.counters["pdf_ms"] = pdfMs;
}

// The child's part of the warm entry: the driver's language spoken by our
// printer. The XML files (joined by ":") are printed in turn, `warmUp` times
// untimed, then in batches whose sizes come a line each on standard input,
// the timed ones again from the first file as the peer's driver takes them
// (the n-th timed PDF prints file n modulo their number);
// each timed PDF gives "pdf WALL_MS BYTES end CPU_MS" (the CPU of this whole
// process), each batch "batch K".
int WarmBatches(const std::string& files, const std::string& folder, int warmUp) {
    std::vector<std::string> xmls;
    for (std::size_t at = 0; at <= files.size();) {
        std::size_t end = files.find(':', at);
        if (end == std::string::npos) end = files.size();
        std::ifstream in(files.substr(at, end - at), std::ios::binary);
        xmls.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        at = end + 1;
    }
    Impressora p(folder);
    std::size_t next = 0;
    const auto print = [&] {
        auto nfe = Ler(xmls[next++ % xmls.size()]);
        p.danfe.ImprimirDANFEPDF(nfe.get());
    };
    for (int i = 0; i < warmUp; ++i) print();
    next = 0;
    int batches = 0;
    for (std::string line; std::getline(std::cin, line);) {
        const int count = std::atoi(line.c_str());
        if (count < 1 || count > 1000) {
            std::printf("error a batch of 1 to 1000 PDFs, not \"%s\"\n", line.c_str());
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            const vrel::bench::Stopwatch watch(vrel::bench::CpuOf::Process);
            print();
            const Timing t = watch.Elapsed();
            std::printf("pdf %.3f %.0f end %.3f\n", t.wall * 1000,
                        static_cast<double>(fs::file_size(p.danfe.ArquivoPDF())), t.cpu * 1000);
        }
        std::printf("batch %d\n", ++batches);
        std::fflush(stdout);
    }
    return 0;
}

// The child's part of the first-PDF entry: the DANFE of the XML file into
// the folder, from the XML text; prints the milliseconds it took.
int FirstPdf(const std::string& xmlFile, const std::string& folder) {
    std::ifstream in(xmlFile, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = Clock::now();
    Impressora p(folder);
    auto nfe = Ler(xml);
    p.danfe.ImprimirDANFEPDF(nfe.get());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%.3f\n", ms);
    return fs::exists(p.danfe.ArquivoPDF()) ? 0 : 1;
}

// The first PDF of a process, in a fresh process per iteration: the whole
// process from its start to its end, as the peer's entry with its process
// start is timed; the child's own time from the XML text to the file is the
// counter pdf_ms.
void BM_Danfe_Sample01_FirstOfProcess(benchmark::State& state) {
    const std::string xml = vrel::bench::ReadSample("01_");
    if (xml.empty()) return state.SkipWithError("shared samples absent");
    const TempDir dir(MemoryFolder());
    std::ofstream(dir.path() / "sample01.xml", std::ios::binary) << xml;
    vrel::bench::Repetitions processMs, pdfMs;
    for (auto _ : state) {
        const fs::path out = dir.path() / "child.out";
        const auto start = Clock::now();
        vrel::test::ChildProcess child({"/proc/self/exe", "--first-pdf", (dir.path() / "sample01.xml").string(),
                                        dir.path().string()},
                                       out, dir.path() / "child.err");
        if (child.Wait(60000) != 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        const double wholeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(wholeMs / 1000);
        processMs.Add(wholeMs);
        pdfMs.Add(std::atof(vrel::test::ReadFile(out).c_str()));
    }
    state.counters["median_ms"] = processMs.Median();
    state.counters["pdf_ms"] = pdfMs.Median();
}

}  // namespace

BENCHMARK(BM_Danfe_Sample01_FirstOfProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_FromModel)->Unit(benchmark::kMillisecond);
// Right after the same invoice without the long text, which its added_ms is measured against.
BENCHMARK(BM_Danfe_Sample01_LongInfCpl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_FromModel_Disk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Samples_FromXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_Logo_FromXml)
    ->Args({0, 0, 0})
    ->Args({200, 200, 1})
    ->Args({600, 200, 1})
    ->Args({200, 200, 5})
    ->Args({600, 200, 5})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_CameraLogo_BesideDjpeg)
    ->ArgsProduct({{4000}, {3000}, {0, 1, 2, 3}})
    ->Args({8000, 8000, 0})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_CameraLogo_Instructions)
    ->ArgsProduct({{4000}, {3000}, {0, 1, 2, 3}})
    ->Args({8000, 8000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Danfe_Sample01_CameraLogo)
    ->Args({0, 0, 0})
    ->Args({600, 200, 0})
    ->Args({600, 200, 1})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Args({8000, 8000, 0})
    ->Args({8000, 8000, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Danfe_Sample01_Items)->Arg(41)->Arg(990)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Samples_Warm)->UseManualTime()->Iterations(kPeerPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Sample01_WithProcessStart)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    if (argc == 4 && std::string(argv[1]) == "--first-pdf") return FirstPdf(argv[2], argv[3]);
    if (argc == 6 && std::string(argv[1]) == "--warm-batches")
        return WarmBatches(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 7 && std::string(argv[1]) == "--camera-logo")
        return CameraLogoChild(argv[2], argv[3], argv[4], std::atoi(argv[5]), CaixaDeNome(argv[6]));
    // the camera's picture the entries print, for measuring outside them
    // (tools/camera-logo-instructions.sh)
    if (argc == 5 && std::string(argv[1]) == "--camera-jpeg") {
        FotoCamera(std::atoi(argv[2]), std::atoi(argv[3]), false, argv[4]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
