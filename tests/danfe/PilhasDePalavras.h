// A value or a code read off a printed page where its cell broke it onto
// further lines: its pieces one under the other, lined up at the cell's
// left or right edge; and the size each piece is printed at, from the
// page's text runs (the writer's own PDF) or from the word's height (any
// PDF, such as a print queue's job).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DanfePdf.h"
#include "PdfTools.h"
#include "platform/Text.h"

namespace vrel::test {

// The smallest size a word of an item row or a value cell may print at:
// the smallest size of a product row's text.
constexpr double kMenorTamanhoDeCelula = 6;

enum class Alinhamento { Esquerda, Direita };

// Every place on the page where `texto` reads as one word or in pieces on
// consecutive lines, one under the other, lined up at their left or right
// edge; each place's words from the top down.
inline std::vector<std::vector<PdfWord>> Pilhas(const std::vector<PdfWord>& words, const std::string& texto,
                                                Alinhamento alinhamento) {
    const auto alinhadas = [alinhamento](const PdfWord& a, const PdfWord& b) {
        return alinhamento == Alinhamento::Esquerda ? std::abs(a.xMin - b.xMin) < 1 : std::abs(a.xMax - b.xMax) < 1;
    };
    std::vector<std::vector<PdfWord>> pilhas;
    for (const PdfWord& inicio : words) {
        if (inicio.text.empty() || texto.compare(0, inicio.text.size(), inicio.text) != 0) continue;
        std::vector<PdfWord> pedacos{inicio};
        std::size_t lido = inicio.text.size();
        while (lido < texto.size()) {
            const PdfWord& antes = pedacos.back();
            const PdfWord* proximo = nullptr;
            for (const PdfWord& w : words)
                if (alinhadas(w, antes) && w.yMin > antes.yMin + 1 &&
                    w.yMin < antes.yMax + (antes.yMax - antes.yMin) && !w.text.empty() &&
                    texto.compare(lido, w.text.size(), w.text) == 0 && (!proximo || w.yMin < proximo->yMin))
                    proximo = &w;
            if (!proximo) break;
            pedacos.push_back(*proximo);
            lido += proximo->text.size();
        }
        if (lido == texto.size()) pilhas.push_back(pedacos);
    }
    return pilhas;
}

// The breaks of a number's pieces that are not at a group separator (after
// a "." or before a ","): each as "left|right".
inline std::vector<std::string> QuebrasForaDosGrupos(const std::vector<PdfWord>& pedacos) {
    std::vector<std::string> fora;
    for (std::size_t i = 1; i < pedacos.size(); ++i) {
        const std::string& a = pedacos[i - 1].text;
        const std::string& b = pedacos[i].text;
        if (a.back() != '.' && b.front() != ',') fora.push_back(a + "|" + b);
    }
    return fora;
}

// The size of the run that prints the word: the nearest run of the page
// whose text is the word's (0 when none is).
inline double TamanhoDaPalavra(const std::vector<TextRun>& runs, const PdfWord& w) {
    constexpr double ptPorMm = 72 / 25.4;
    double tamanho = 0, menor = std::numeric_limits<double>::max();
    for (const TextRun& r : runs) {
        if (Trim(r.text) != w.text) continue;
        // the run starts at the word's left (a right-aligned run may start
        // with blanks) on its baseline, inside the word's box
        const double distancia = std::abs(r.y * ptPorMm - w.yMax) + std::abs(r.x * ptPorMm - w.xMin);
        if (distancia < menor) menor = distancia, tamanho = r.size;
    }
    return tamanho;
}

// The size a word prints at as its box's height tells (the fonts' ascent
// and descent make a box 1.11 times the size), for a PDF whose runs are not
// the writer's own.
inline double TamanhoPelaAltura(const PdfWord& w) { return (w.yMax - w.yMin) / 1.11; }

}  // namespace vrel::test
