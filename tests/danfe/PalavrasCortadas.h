// Words of a PDF page that a line crosses or that lie on each other, from
// pdftotext's word boxes and a rendering of the page, and the words read
// across.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "PdfTools.h"

namespace vrel::test {

// The words of a page that a vertical line crosses: a column of dark pixels
// from above the word to below it (a row divider is 30 px high; no letter
// reaches outside its word's box; a barcode's bars over a text do too). The
// page rendered at 144 dpi, 2 pixels a point.
inline std::vector<std::string> Cortadas(const std::string& pdf, int page, const std::vector<PdfWord>& words,
                                         const std::filesystem::path& dir) {
    const GreyPicture g = ReadPgm(RenderGrey(pdf, page, 144, dir / "linhas"));
    EXPECT_GT(g.width, 0);
    auto escuro = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < g.width && y < g.height &&
               static_cast<unsigned char>(g.pixels[static_cast<std::size_t>(y) * g.width + x]) < 128;
    };
    std::vector<std::string> cortadas;
    for (const PdfWord& w : words) {
        const int y0 = static_cast<int>((w.yMin - 1.5) * 2), y1 = static_cast<int>((w.yMax + 1.5) * 2);
        for (int x = static_cast<int>(w.xMin * 2) + 2; x < static_cast<int>(w.xMax * 2) - 1; ++x) {
            int y = y0;
            while (y <= y1 && escuro(x, y)) ++y;
            if (y > y1) {
                cortadas.push_back(w.text);
                break;
            }
        }
    }
    return cortadas;
}

// Pairs of words of a page that lie on each other: their boxes share more
// than a hair across and more than 40 % of the lower one's height (the
// boxes of two lines of one caption touch).
inline std::vector<std::string> Sobrepostas(const std::vector<PdfWord>& words) {
    std::vector<std::string> pares;
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            const PdfWord &a = words[i], &b = words[j];
            const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            const double h = std::min(a.yMax - a.yMin, b.yMax - b.yMin);
            if (dx > 0.5 && dy > 0.4 * h) pares.push_back(a.text + " / " + b.text);
        }
    return pares;
}

// The words read across (turned titles and texts are read up the page:
// their boxes are tall and narrow).
inline std::vector<PdfWord> Retas(const std::vector<PdfWord>& words) {
    std::vector<PdfWord> retas;
    std::copy_if(words.begin(), words.end(), std::back_inserter(retas),
                 [](const PdfWord& w) { return w.xMax - w.xMin > (w.yMax - w.yMin) / 2; });
    return retas;
}

}  // namespace vrel::test
