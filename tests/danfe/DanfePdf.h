// The DANFE's own PDF checks: the key barcode read on a page or in the key
// box, the text runs of a page with font, size and place as the shared
// folder's helper lists them, where a red picture lies on a rendered page,
// and counting a text.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "TestSupport.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "report/graphics/Picture.h"

namespace vrel::test {

// The key box on a page rendered at 300 dpi, as pdftoppm's crop options: its
// place on page 1, or 20.9 mm higher on the continuation pages, which have no
// receipt stub.
inline std::string KeyBoxCrop(int page) {
    return page == 1 ? " -x 1381 -y 328 -W 1041 -H 144" : " -x 1381 -y 81 -W 1041 -H 144";
}

// Code 128 symbols zbar reads on a page rendered at 300 dpi; with `keyBox`
// only the key box is rendered.
inline std::vector<std::string> Barcodes(const std::string& pdf, int page, const std::filesystem::path& dir,
                                         bool keyBox = false) {
    std::vector<std::string> codes;
    for (const std::string& line : BarcodeLines(pdf, page, 300, dir / ("pg" + std::to_string(page)),
                                                "-Sdisable -Scode128.enable", keyBox ? KeyBoxCrop(page) : ""))
        if (line.rfind("CODE-128:", 0) == 0) codes.push_back(line.substr(9));
    return codes;
}

// The Code 128 symbols of every page of a document of `pages` pages, by page:
// pages 1 and 2 rendered whole at 300 dpi, the later ones only in their key
// box (one pdftoppm and one zbarimg run for each of the two kinds).
inline std::map<int, std::vector<std::string>> BarcodesOfPages(const std::string& pdf, int pages,
                                                               const std::filesystem::path& dir) {
    std::map<int, std::vector<std::string>> codes;
    const auto ler = [&](int first, int last, const std::string& crop) {
        for (const auto& [page, lines] :
             BarcodeLinesOfPages(pdf, first, last, 300, dir, "-Sdisable -Scode128.enable", crop)) {
            std::vector<std::string>& naPagina = codes[page];
            for (const std::string& line : lines)
                if (line.rfind("CODE-128:", 0) == 0) naPagina.push_back(line.substr(9));
        }
    };
    ler(1, std::min(pages, 2), "");
    if (pages > 2) ler(3, pages, KeyBoxCrop(3));
    return codes;
}

struct TextRun {
    std::string font;
    double size = 0, x = 0, y = 0;
    std::string text;
};

// Every text run of a page as the shared helper lists it, fonts by their
// names without a subset tag.
inline std::vector<TextRun> TextRuns(const std::string& pdf, int page) {
    const std::string out = RunCommand("python3 " + ShellQuote((SharedDir() / "danfe" / "pdf_text_runs.py").string()) +
                                       " " + ShellQuote(pdf) + " " + std::to_string(page) + " 2>/dev/null")
                                .output;
    std::vector<TextRun> runs;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> f;
        std::size_t p = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t t = line.find('\t', p);
            if (t == std::string::npos) break;
            f.push_back(line.substr(p, t - p));
            p = t + 1;
        }
        if (f.size() < 4) continue;
        // an embedded subset's name starts with its six-letter tag and "+"
        std::string font = f[0];
        if (font.size() > 7 && font[6] == '+') font.erase(0, 7);
        runs.push_back(TextRun{font, std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), line.substr(p)});
    }
    return runs;
}

// The first run whose text, trimmed, reads exactly so; null when none.
inline const TextRun* FindRun(const std::vector<TextRun>& runs, const std::string& text) {
    for (const TextRun& r : runs)
        if (Trim(r.text) == text) return &r;
    return nullptr;
}

// A page (page 1 unless given) rendered in grey at `dpi`, as PNG bytes.
inline std::string RenderizarPng(const std::string& pdf, const std::filesystem::path& pasta, int dpi, int pagina = 1) {
    const std::filesystem::path base = pasta / "render";
    const std::string p = std::to_string(pagina);
    const CommandResult r = RunCommand("pdftoppm -gray -png -r " + std::to_string(dpi) + " -f " + p + " -l " + p +
                                       " -singlefile " +
                                       ShellQuote(pdf) + " " + ShellQuote(base.string()) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return LoadFileBytes(base.string() + ".png");
}

// The share of pixels whose grey differs by more than a quarter of the scale
// between two PNG renderings (1 when the sizes differ).
inline double DiferencaPng(const std::string& png, const std::string& referencia) {
    const std::unique_ptr<TGraphic> a = GraphicFromBytes(png), b = GraphicFromBytes(referencia);
    if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) return 1;
    long diferentes = 0;
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) {
            const int ga = static_cast<int>(a->PixelAt(x, y) & 0xFF), gb = static_cast<int>(b->PixelAt(x, y) & 0xFF);
            if (std::abs(ga - gb) > 64) ++diferentes;
        }
    return static_cast<double>(diferentes) / (static_cast<double>(a->Width()) * a->Height());
}

// Where the red pixels of a page lie, rendered at 96 dpi (one pixel of the
// report per pixel), and whether dark pixels (text, lines) lie among them.
struct Mancha {
    int vermelhos = 0;
    int esquerda = 1 << 30, direita = -1, topo = 1 << 30, base = -1;
    int escurosDentro = 0;
    double CentroX() const { return (esquerda + direita + 1) / 2.0; }
    double CentroY() const { return (topo + base + 1) / 2.0; }
};

inline Mancha MedirMancha(const std::string& pdf, int pagina, const std::filesystem::path& pasta) {
    const std::string base = (pasta / ("raster" + std::to_string(pagina))).string();
    RunCommand("pdftoppm -r 96 -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) + " -singlefile " +
               ShellQuote(pdf) + " " + ShellQuote(base) + " 2>/dev/null");
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magico;
    int w = 0, h = 0, max = 0;
    in >> magico >> w >> h >> max;
    in.get();
    Mancha m;
    if (magico != "P6" || w <= 0 || h <= 0 || max != 255) {
        ADD_FAILURE() << "no raster of page " << pagina;
        return m;
    }
    std::string px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0');
    in.read(px.data(), static_cast<std::streamsize>(px.size()));
    std::filesystem::remove(base + ".ppm");
    const auto at = [&](int x, int y, int k) {
        return static_cast<unsigned char>(px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                              static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(k)]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x, y, 0) > 180 && at(x, y, 1) < 90 && at(x, y, 2) < 90) {
                ++m.vermelhos;
                m.esquerda = std::min(m.esquerda, x);
                m.direita = std::max(m.direita, x);
                m.topo = std::min(m.topo, y);
                m.base = std::max(m.base, y);
            }
    for (int y = m.topo; y <= m.base; ++y)
        for (int x = m.esquerda; x <= m.direita; ++x)
            if (at(x, y, 0) < 100 && at(x, y, 1) < 100 && at(x, y, 2) < 100) ++m.escurosDentro;
    return m;
}

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace vrel::test
