// A value or a code read off a printed page where its cell broke it onto
// further lines: its pieces one under the other, lined up at the cell's
// left or right edge; and the size each piece is printed at, from the
// page's text runs (the writer's own PDF) or from the word's height (any
// PDF, such as a print queue's job).
#pragma once

#include <array>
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

// What ends every line of a number broken onto further lines but its last.
inline const std::string kNumeroContinua = "»";

// The piece of the text a word of a stack holds: the word without the mark
// that a number goes on.
inline std::string SemMarca(const std::string& palavra) {
    if (palavra.size() > kNumeroContinua.size() &&
        palavra.compare(palavra.size() - kNumeroContinua.size(), kNumeroContinua.size(), kNumeroContinua) == 0)
        return palavra.substr(0, palavra.size() - kNumeroContinua.size());
    return palavra;
}

// Every place on the page where `texto` reads as one word or in pieces on
// consecutive lines, one under the other, lined up at their left or right
// edge (a piece of a number may end in the mark that it goes on); each
// place's words from the top down.
inline std::vector<std::vector<PdfWord>> Pilhas(const std::vector<PdfWord>& words, const std::string& texto,
                                                Alinhamento alinhamento) {
    const auto alinhadas = [alinhamento](const PdfWord& a, const PdfWord& b) {
        return alinhamento == Alinhamento::Esquerda ? std::abs(a.xMin - b.xMin) < 1 : std::abs(a.xMax - b.xMax) < 1;
    };
    std::vector<std::vector<PdfWord>> pilhas;
    for (const PdfWord& inicio : words) {
        const std::string primeiro = SemMarca(inicio.text);
        if (primeiro.empty() || texto.compare(0, primeiro.size(), primeiro) != 0) continue;
        std::vector<PdfWord> pedacos{inicio};
        std::size_t lido = primeiro.size();
        while (lido < texto.size()) {
            const PdfWord& antes = pedacos.back();
            const PdfWord* proximo = nullptr;
            for (const PdfWord& w : words) {
                const std::string pedaco = SemMarca(w.text);
                if (alinhadas(w, antes) && w.yMin > antes.yMin + 1 &&
                    w.yMin < antes.yMax + (antes.yMax - antes.yMin) && !pedaco.empty() &&
                    texto.compare(lido, pedaco.size(), pedaco) == 0 && (!proximo || w.yMin < proximo->yMin))
                    proximo = &w;
            }
            if (!proximo) break;
            pedacos.push_back(*proximo);
            lido += SemMarca(proximo->text).size();
        }
        // a piece that ends in the mark goes on: the text read so far is part of a longer one
        if (lido == texto.size() && SemMarca(pedacos.back().text) == pedacos.back().text) pilhas.push_back(pedacos);
    }
    return pilhas;
}

// Every place on the page where `texto` reads as lines one under the other,
// each line's words side by side, the lines lined up at their left edge (a
// field that goes on to further lines of its cell; a word too long for a
// line in pieces at the lines' starts); each place's words in reading order.
inline std::vector<std::vector<PdfWord>> LinhasAEsquerda(const std::vector<PdfWord>& words, const std::string& texto) {
    std::string alvo;
    for (const char c : texto)
        if (c != ' ') alvo += c;
    const auto segue = [&](const std::string& lido, const PdfWord& w) {
        return !w.text.empty() && alvo.compare(lido.size(), w.text.size(), w.text) == 0;
    };
    std::vector<std::vector<PdfWord>> lugares;
    for (const PdfWord& inicio : words) {
        if (!segue("", inicio)) continue;
        std::vector<PdfWord> lidas{inicio};
        std::string lido = inicio.text;
        const PdfWord* linha = &inicio;  // the first word of the line being read
        while (lido.size() < alvo.size()) {
            const PdfWord& ultima = lidas.back();
            const double altura = ultima.yMax - ultima.yMin;
            const PdfWord* proxima = nullptr;
            // the next word of the line: on its baseline, a blank or so to the right
            for (const PdfWord& w : words)
                if (std::abs(w.yMax - ultima.yMax) < 0.5 && w.xMin > ultima.xMax - 0.5 &&
                    w.xMin - ultima.xMax < altura && segue(lido, w) && (!proxima || w.xMin < proxima->xMin))
                    proxima = &w;
            // else the first word of the next line, at the same left edge
            if (!proxima) {
                for (const PdfWord& w : words)
                    if (std::abs(w.xMin - linha->xMin) < 1 && w.yMin > linha->yMin + 1 &&
                        w.yMin < linha->yMax + altura && segue(lido, w) && (!proxima || w.yMin < proxima->yMin))
                        proxima = &w;
                if (proxima) linha = proxima;
            }
            if (!proxima) break;
            lidas.push_back(*proxima);
            lido += proxima->text;
        }
        if (lido == alvo) lugares.push_back(lidas);
    }
    return lugares;
}

// The run that prints the word, where the word may be one of several of
// its run: the run on the word's line that starts at or before the word and
// holds its text (null when none does).
inline const TextRun* RunDaPalavra(const std::vector<TextRun>& runs, const PdfWord& w) {
    constexpr double ptPorMm = 72 / 25.4;
    const TextRun* achado = nullptr;
    for (const TextRun& r : runs) {
        const double x = r.x * ptPorMm;
        if (std::abs(r.y * ptPorMm - w.yMax) > (w.yMax - w.yMin) * 0.4 || x > w.xMin + 0.5 ||
            r.text.find(w.text) == std::string::npos)
            continue;
        if (!achado || x > achado->x * ptPorMm) achado = &r;
    }
    return achado;
}

// The size the word prints at (0 when no run prints it).
inline double TamanhoNaLinha(const std::vector<TextRun>& runs, const PdfWord& w) {
    const TextRun* r = RunDaPalavra(runs, w);
    return r ? r->size : 0;
}

// The baseline the word stands on, in points from the page's top (-1 when
// no run prints it).
inline double LinhaDeBase(const std::vector<TextRun>& runs, const PdfWord& w) {
    const TextRun* r = RunDaPalavra(runs, w);
    return r ? r->y * 72 / 25.4 : -1;
}

// An item row's two units and their numbers as printed: the commercial
// unit, the taxable unit, the commercial and the taxable quantity, the
// commercial and the taxable unit value.
using UnidadesENumeros = std::array<std::string, 6>;

// The numbers of the items on the page that do not stand beside their own
// unit ("number (unit)"): each quantity and unit value read whole (in pieces
// one under the other when it goes on to further lines), its first line on
// the baseline of its unit and right of it; the taxable unit below every
// line of the commercial numbers. Items whose units the page does not show
// are left out; each item's units are its own (no other item has them).
inline std::vector<std::string> ForaDoLadoDaUnidade(const std::vector<PdfWord>& words,
                                                    const std::vector<UnidadesENumeros>& itens) {
    std::vector<std::string> fora;
    const auto palavra = [&](const std::string& texto) -> const PdfWord* {
        for (const PdfWord& w : words)
            if (w.text == texto) return &w;
        return nullptr;
    };
    for (const UnidadesENumeros& e : itens) {
        const PdfWord* comercial = palavra(e[0]);
        if (!comercial) continue;
        const PdfWord* tributavel = palavra(e[1]);
        if (!tributavel) {
            fora.push_back(e[1] + " (not printed)");
            continue;
        }
        if (tributavel->yMin < comercial->yMax - 0.5) fora.push_back(e[1] + " (not under " + e[0] + ")");
        for (int k = 2; k < 6; ++k) {
            const PdfWord& sua = k % 2 == 0 ? *comercial : *tributavel;
            const std::vector<std::vector<PdfWord>> pilhas = Pilhas(words, e[static_cast<std::size_t>(k)], Alinhamento::Direita);
            const std::vector<PdfWord>* ao = nullptr;
            for (const auto& pilha : pilhas)
                if (!ao || std::abs(pilha.front().yMax - sua.yMax) < std::abs(ao->front().yMax - sua.yMax)) ao = &pilha;
            if (!ao || std::abs(ao->front().yMax - sua.yMax) > 0.5 || ao->front().xMin < sua.xMax)
                fora.push_back(e[static_cast<std::size_t>(k)] + " (" + sua.text + ")");
        }
    }
    return fora;
}

// The breaks of a number's pieces that are not at a group separator (after
// a "." or before a ","), or whose first piece does not end in the mark
// that the number goes on: each as "left|right".
inline std::vector<std::string> QuebrasForaDosGrupos(const std::vector<PdfWord>& pedacos) {
    std::vector<std::string> fora;
    for (std::size_t i = 1; i < pedacos.size(); ++i) {
        const std::string& a = pedacos[i - 1].text;
        const std::string& b = pedacos[i].text;
        const std::string semMarca = SemMarca(a);
        if (semMarca == a || (semMarca.back() != '.' && b.front() != ',')) fora.push_back(a + "|" + b);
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
