// The rectangle each level text run of a page is clipped to, read from the
// page's content (the report's PDF writer sets a clip with "re W n" inside
// "q" ... "Q" around the runs of a control), and the words pdftotext finds
// outside the rectangle of their run: letters the clip cuts away.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PalavrasCortadas.h"
#include "PdfTools.h"
#include "TempFiles.h"
#include "TestSupport.h"
#include "platform/Text.h"

namespace vrel::test {

// A text run and the rectangle it is drawn in, in points from the page's
// top left as pdftotext's word boxes are.
struct TextoRecortado {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;  // UTF-8
};

namespace recortes {

// The bytes of a PDF literal string between its parentheses, its escapes
// resolved.
inline std::string Literal(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        const char c = s[++i];
        if (c >= '0' && c <= '7') {
            int v = 0, n = 0;
            while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++n;
            --i;
            r += static_cast<char>(v);
        } else if (c == 'n') r += '\n';
        else if (c == 'r') r += '\r';
        else if (c == 't') r += '\t';
        else r += c;
    }
    return r;
}

inline std::vector<double> Numeros(const std::string& linha) {
    std::vector<double> v;
    std::istringstream in(linha);
    for (std::string t; in >> t;) {
        try {
            v.push_back(std::stod(t));
        } catch (...) {
            break;
        }
    }
    return v;
}

}  // namespace recortes

// A page's height in points and its content's operators, one a line.
struct ConteudoDaPagina {
    double altura = 0;
    std::string operadores;
};

// Every page's content, page by page, read after `qpdf --qdf`.
inline std::vector<ConteudoDaPagina> ConteudosDasPaginas(const std::filesystem::path& pdf) {
    TempDir tmp;
    const std::filesystem::path qdf = tmp / "f.qdf";
    RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(pdf.string()) + " " + ShellQuote(qdf.string()) +
               " 2>/dev/null");
    const std::string data = ReadFile(qdf);
    std::vector<ConteudoDaPagina> paginas;
    for (int p = 1;; ++p) {
        const std::string marca = "%% Page " + std::to_string(p) + "\n";
        const std::size_t pagina = data.find(marca);
        if (pagina == std::string::npos) break;
        std::smatch m;
        const std::string dicionario = data.substr(pagina, 2000);
        if (!std::regex_search(dicionario, m, std::regex(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+))"))) {
            ADD_FAILURE() << "no page size for page " << p;
            break;
        }
        const std::size_t conteudo = data.find("%% Contents for page " + std::to_string(p) + "\n", pagina);
        const std::size_t inicio = data.find("stream\n", conteudo);
        const std::size_t fim = data.find("endstream", inicio);
        if (conteudo == std::string::npos || inicio == std::string::npos || fim == std::string::npos) {
            ADD_FAILURE() << "no content for page " << p;
            break;
        }
        paginas.push_back({std::stod(m[4]), data.substr(inicio + 7, fim - inicio - 7)});
    }
    return paginas;
}

// Every clipped level text run of every page, page by page. Turned runs
// and runs without a clip are left out.
inline std::vector<std::vector<TextoRecortado>> TextosRecortados(const std::vector<ConteudoDaPagina>& conteudos) {
    std::vector<std::vector<TextoRecortado>> paginas;
    for (const ConteudoDaPagina& pagina : conteudos) {
        const double altura = pagina.altura;
        std::istringstream linhas(pagina.operadores);
        auto& textos = paginas.emplace_back();
        using Retangulo = std::optional<std::array<double, 4>>;  // x0, top, x1, bottom
        std::vector<Retangulo> pilha;
        Retangulo recorte, ultimoRe;
        bool girado = false;
        for (std::string l; std::getline(linhas, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (l == "q") pilha.push_back(recorte);
            else if (l == "Q") {
                recorte = pilha.empty() ? Retangulo{} : pilha.back();
                if (!pilha.empty()) pilha.pop_back();
            } else if (l.size() > 3 && l.compare(l.size() - 3, 3, " re") == 0) {
                const std::vector<double> n = recortes::Numeros(l);
                if (n.size() == 4) ultimoRe = std::array<double, 4>{n[0], altura - n[1] - n[3], n[0] + n[2], altura - n[1]};
            } else if (l == "W n" && ultimoRe) {
                recorte = ultimoRe;
            } else if (l == "BT") {
                girado = false;
            } else if (l.size() > 3 && l.compare(l.size() - 3, 3, " Tm") == 0) {
                girado = true;
            } else if (l.size() > 4 && l.front() == '(' && l.compare(l.size() - 4, 4, ") Tj") == 0) {
                if (girado || !recorte) continue;
                const auto& r = *recorte;
                textos.push_back({r[0], r[1], r[2], r[3], Cp1252ToUtf8(recortes::Literal(l.substr(1, l.size() - 5)))});
            }
        }
    }
    return paginas;
}

inline std::vector<std::vector<TextoRecortado>> TextosRecortados(const std::filesystem::path& pdf) {
    return TextosRecortados(ConteudosDasPaginas(pdf));
}

// The words of a page that pdftotext finds (partly) outside the clip of the
// run they belong to: a word of the run's text whose box lies across the
// rectangle's edge, at its height. `folga` points of slack on each side.
inline std::vector<std::string> ForaDoRecorte(const std::vector<PdfWord>& words,
                                              const std::vector<TextoRecortado>& textos, double folga = 0.3) {
    std::vector<std::string> fora;
    for (const TextoRecortado& t : textos) {
        std::vector<std::string> tokens;
        std::istringstream in(t.text);
        for (std::string w; in >> w;) tokens.push_back(w);
        for (const PdfWord& w : words) {
            if (std::find(tokens.begin(), tokens.end(), w.text) == tokens.end()) continue;
            const double meio = (w.yMin + w.yMax) / 2;
            // the word at the run's height and reaching into its rectangle
            if (meio < t.yMin || meio > t.yMax || w.xMax <= t.xMin || w.xMin >= t.xMax) continue;
            // the same word of a neighbouring run (two captions alike side
            // by side), whole inside that run's own rectangle
            const bool deOutro = std::any_of(textos.begin(), textos.end(), [&](const TextoRecortado& o) {
                return &o != &t && meio >= o.yMin && meio <= o.yMax && w.xMin >= o.xMin - folga &&
                       w.xMax <= o.xMax + folga && (" " + o.text + " ").find(" " + w.text + " ") != std::string::npos;
            });
            if (!deOutro && (w.xMin < t.xMin - folga || w.xMax > t.xMax + folga)) {
                std::ostringstream s;
                s << "\"" << w.text << "\" " << w.xMin << ".." << w.xMax << " clipped to " << t.xMin << ".." << t.xMax;
                fora.push_back(s.str());
            }
        }
    }
    return fora;
}

// A PDF as the document checks read it, each tool run once for the whole
// document: pdftotext's words and the pages' content after qpdf.
struct PdfLido {
    std::filesystem::path arquivo;
    std::vector<std::vector<PdfWord>> palavras;
    std::vector<ConteudoDaPagina> conteudos;
    explicit PdfLido(const std::filesystem::path& pdf)
        : arquivo(pdf), palavras(PdfWordsByPage(pdf)), conteudos(ConteudosDasPaginas(pdf)) {}
};

// Every page of the printed document (`impresso`'s words, its pages
// rendered in one run): no word cut by the clip of its text in `recortes`
// (the same document as the PDF writer wrote it; a printed page lies where
// the PDF's does), none on another, none crossed by a line across or down.
inline void ConferirCelulas(const std::filesystem::path& impresso, const std::vector<std::vector<PdfWord>>& paginas,
                            const std::vector<std::vector<TextoRecortado>>& recortes,
                            const std::filesystem::path& pasta) {
    ASSERT_EQ(recortes.size(), paginas.size());
    const std::vector<GreyPicture> cinzas = PaginasEmCinza(impresso, static_cast<int>(paginas.size()), pasta / "celulas");
    ASSERT_EQ(cinzas.size(), paginas.size());
    for (std::size_t p = 0; p < paginas.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::vector<PdfWord> retas = Retas(paginas[p]);
        EXPECT_EQ(ForaDoRecorte(retas, recortes[p]), std::vector<std::string>{});
        EXPECT_EQ(Sobrepostas(retas), std::vector<std::string>{});
        const PaginaEmCinza escuro(cinzas[p]);
        EXPECT_EQ(Cortadas(escuro, retas), std::vector<std::string>{});
        EXPECT_EQ(CruzadasNaHorizontal(escuro, retas), std::vector<std::string>{});
    }
}

// The same for a document read once, printed as the PDF writer wrote it.
inline void ConferirCelulas(const PdfLido& pdf, const std::filesystem::path& pasta) {
    ConferirCelulas(pdf.arquivo, pdf.palavras, TextosRecortados(pdf.conteudos), pasta);
}

// The same, `impresso` and `referencia` each read here.
inline void ConferirCelulas(const std::filesystem::path& impresso, const std::filesystem::path& referencia,
                            const std::filesystem::path& pasta) {
    ConferirCelulas(impresso, PdfWordsByPage(impresso), TextosRecortados(referencia), pasta);
}

}  // namespace vrel::test
