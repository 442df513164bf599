// Words of a PDF page that a line crosses or that lie on each other, from
// pdftotext's word boxes and a rendering of the page, and the words read
// across.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "PdfTools.h"

namespace vrel::test {

// A page rendered in grey at 144 dpi, 2 pixels a point, and whether a
// pixel of it is dark (outside the page none is).
class PaginaEmCinza {
public:
    PaginaEmCinza(const std::string& pdf, int page, const std::filesystem::path& prefix)
        : PaginaEmCinza(ReadPgm(RenderGrey(pdf, page, 144, prefix))) {}
    explicit PaginaEmCinza(GreyPicture g) : g_(std::move(g)) { EXPECT_GT(g_.width, 0); }
    bool operator()(int x, int y) const {
        return x >= 0 && y >= 0 && x < g_.width && y < g_.height &&
               static_cast<unsigned char>(g_.pixels[static_cast<std::size_t>(y) * g_.width + x]) < 128;
    }
    // Whether every pixel from (x0, y0) to (x1, y1), down a column or along
    // a row, is dark: a line drawn there.
    bool Linha(int x0, int y0, int x1, int y1) const {
        for (int x = x0, y = y0; x <= x1 && y <= y1; x0 == x1 ? ++y : ++x)
            if (!(*this)(x, y)) return false;
        return true;
    }

private:
    GreyPicture g_;
};

// The first `pages` pages of a PDF rendered as PaginaEmCinza renders one,
// by one pdftoppm run (empty pictures for pages it did not write).
inline std::vector<GreyPicture> PaginasEmCinza(const std::filesystem::path& pdf, int pages,
                                               const std::filesystem::path& prefix) {
    std::vector<GreyPicture> paginas;
    if (pages < 1) return paginas;
    const CommandResult render = RunCommand("pdftoppm -gray -r 144 -f 1 -l " + std::to_string(pages) + " " +
                                            ShellQuote(pdf.string()) + " " + ShellQuote(prefix.string()) + " 2>&1");
    EXPECT_EQ(render.exitCode, 0) << render.output;
    // pdftoppm numbers its files with as many digits as the last page's number
    const std::size_t digitos = std::to_string(pages).size();
    for (int p = 1; p <= pages; ++p) {
        std::string numero = std::to_string(p);
        numero.insert(0, digitos - numero.size(), '0');
        const std::filesystem::path arquivo = prefix.string() + "-" + numero + ".pgm";
        paginas.push_back(ReadPgm(arquivo));
        std::error_code erro;
        std::filesystem::remove(arquivo, erro);
    }
    return paginas;
}

// The words of a page that a vertical line crosses: a column of dark pixels
// from above the word to below it (a row divider is 30 px high; no letter
// reaches outside its word's box; a barcode's bars over a text do too).
inline std::vector<std::string> Cortadas(const PaginaEmCinza& escuro, const std::vector<PdfWord>& words) {
    std::vector<std::string> cortadas;
    for (const PdfWord& w : words) {
        const int y0 = static_cast<int>((w.yMin - 1.5) * 2), y1 = static_cast<int>((w.yMax + 1.5) * 2);
        for (int x = static_cast<int>(w.xMin * 2) + 2; x < static_cast<int>(w.xMax * 2) - 1; ++x)
            if (escuro.Linha(x, y0, x, y1)) {
                cortadas.push_back(w.text);
                break;
            }
    }
    return cortadas;
}

inline std::vector<std::string> Cortadas(const std::string& pdf, int page, const std::vector<PdfWord>& words,
                                         const std::filesystem::path& dir) {
    return Cortadas(PaginaEmCinza(pdf, page, dir / "linhas"), words);
}

// The words of a page that end at a vertical line on their right: a column
// of dark pixels from above the word to below it within `folga` points of
// the word's end (a text that fills its cell up to the divider, without the
// room a cell keeps beside its text).
inline std::vector<std::string> RentesAoDivisor(const std::string& pdf, int page, const std::vector<PdfWord>& words,
                                                const std::filesystem::path& dir, double folga = 0.3) {
    const PaginaEmCinza escuro(pdf, page, dir / "divisores");
    std::vector<std::string> rentes;
    for (const PdfWord& w : words) {
        const int y0 = static_cast<int>((w.yMin - 1.5) * 2), y1 = static_cast<int>((w.yMax + 1.5) * 2);
        for (int x = static_cast<int>((w.xMax - folga) * 2); x <= static_cast<int>((w.xMax + folga) * 2); ++x)
            if (escuro.Linha(x, y0, x, y1)) {
                rentes.push_back(w.text);
                break;
            }
    }
    return rentes;
}

// The words of a page that a horizontal line crosses: a row of dark pixels
// inside the word's box, away from its top and bottom sixths, that runs
// from before the word to after it (letters leave gaps in every row; a rule
// does not).
inline std::vector<std::string> CruzadasNaHorizontal(const PaginaEmCinza& escuro, const std::vector<PdfWord>& words) {
    std::vector<std::string> cruzadas;
    for (const PdfWord& w : words) {
        const double sexto = (w.yMax - w.yMin) / 6;
        const int x0 = static_cast<int>((w.xMin - 1.5) * 2), x1 = static_cast<int>((w.xMax + 1.5) * 2);
        for (int y = static_cast<int>((w.yMin + sexto) * 2) + 1; y < static_cast<int>((w.yMax - sexto) * 2); ++y)
            if (escuro.Linha(x0, y, x1, y)) {
                cruzadas.push_back(w.text);
                break;
            }
    }
    return cruzadas;
}

inline std::vector<std::string> CruzadasNaHorizontal(const std::string& pdf, int page,
                                                     const std::vector<PdfWord>& words,
                                                     const std::filesystem::path& dir) {
    return CruzadasNaHorizontal(PaginaEmCinza(pdf, page, dir / "regras"), words);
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
