// Every text run of every page of a PDF the report's writer made, with the
// size its glyphs print at (the font's size times the text matrix's scale:
// a stretched turned title prints larger or smaller than its font), its
// start on its baseline and its text, read from the page's content after
// `qpdf --qdf`. Literal and hexadecimal strings are both read (qpdf writes a
// string with many bytes outside ASCII, "0»", as hexadecimal).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DanfePdf.h"
#include "TextosRecortados.h"
#include "platform/Text.h"

namespace vrel::test {

namespace tamanhos {

// The bytes of a hexadecimal PDF string between its angle brackets.
inline std::string Hexadecimal(const std::string& s) {
    std::string digitos;
    for (const char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c))) digitos += c;
    if (digitos.size() % 2) digitos += '0';
    std::string r;
    for (std::size_t i = 0; i < digitos.size(); i += 2) r += static_cast<char>(std::stoi(digitos.substr(i, 2), nullptr, 16));
    return r;
}

}  // namespace tamanhos

// Every run of every page, page by page: the font's resource name, the size
// the glyphs print at, where the run starts on its baseline (millimetres
// from the page's left and top, as TextRun has them), its text in UTF-8.
inline std::vector<std::vector<TextRun>> RunsDasPaginas(const std::vector<ConteudoDaPagina>& conteudos) {
    constexpr double kMmPorPt = 25.4 / 72;
    std::vector<std::vector<TextRun>> paginas;
    for (const ConteudoDaPagina& pagina : conteudos) {
        const double altura = pagina.altura;
        auto& runs = paginas.emplace_back();
        std::istringstream linhas(pagina.operadores);
        std::string fonte;
        double tamanho = 0;
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // the text matrix
        double tx = 0, ty = 0;                            // the move inside it
        for (std::string l; std::getline(linhas, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            const std::vector<double> n = recortes::Numeros(l);
            if (l == "BT") {
                a = d = 1, b = c = e = f = 0;
                tx = ty = 0;
            } else if (l.size() > 3 && l.compare(l.size() - 3, 3, " Tf") == 0) {
                std::istringstream in(l);
                double s = 0;
                in >> fonte >> s;
                if (!fonte.empty() && fonte[0] == '/') fonte.erase(0, 1);
                tamanho = s;
            } else if (l.size() > 3 && l.compare(l.size() - 3, 3, " Tm") == 0 && n.size() == 6) {
                a = n[0], b = n[1], c = n[2], d = n[3], e = n[4], f = n[5];
            } else if (l.size() > 3 && l.compare(l.size() - 3, 3, " Td") == 0 && n.size() == 2) {
                tx = n[0], ty = n[1];
            } else if (l.size() > 4 && l.compare(l.size() - 3, 3, " Tj") == 0) {
                const std::string s = l.substr(0, l.size() - 3);
                std::string bytes;
                if (s.front() == '(' && s.back() == ')') bytes = recortes::Literal(s.substr(1, s.size() - 2));
                else if (s.front() == '<' && s.back() == '>') bytes = tamanhos::Hexadecimal(s.substr(1, s.size() - 2));
                else continue;
                const double x = a * tx + c * ty + e, y = b * tx + d * ty + f;
                runs.push_back(TextRun{fonte, tamanho * std::sqrt(a * a + b * b), x * kMmPorPt, (altura - y) * kMmPorPt,
                                       Cp1252ToUtf8(bytes)});
            }
        }
    }
    return paginas;
}

inline std::vector<std::vector<TextRun>> RunsDasPaginas(const std::filesystem::path& pdf) {
    return RunsDasPaginas(ConteudosDasPaginas(pdf));
}

// The runs that print under `minimo` points, each as "text (size pt)",
// leaving out the texts of `permitidos` (texts that may print smaller).
inline std::vector<std::string> AbaixoDe(const std::vector<TextRun>& runs, double minimo,
                                         const std::vector<std::string>& permitidos = {}) {
    std::vector<std::string> abaixo;
    for (const TextRun& r : runs) {
        const std::string t = Trim(r.text);
        if (t.empty() || r.size >= minimo - 0.01) continue;
        if (std::find(permitidos.begin(), permitidos.end(), t) != permitidos.end()) continue;
        std::ostringstream s;
        s << "\"" << t << "\" (" << r.size << " pt)";
        abaixo.push_back(s.str());
    }
    return abaixo;
}

// The captions that print under 6 points where their cells are too narrow
// for them (at 5 points, the official minimum of column captions and block
// titles): the portrait's tax captions beside the approximate taxes, with
// Courier New a few more (the items heading's tax columns and its code
// caption, in its long or short form at 5 points), and
// the landscape's turned box titles, stretched
// into their boxes (which take their short forms rather than print under 5).
inline const std::vector<std::string> kLegendasMenores = {
    "VALOR APROX. DOS TRIBUTOS", "BASE DE CÁLCULO DO ICMS", "BASE CÁLC. ICMS SUBST.", "PLACA DO VEÍCULO",
    "Nº DUPLICATA", "DESTINATÁRIO", "/ REMETENTE", "DEST.", "INFORMAÇÕES", "DE RETIRADA", "RETIRADA",
    "DE ENTREGA", "ENTREGA", "FATURA", "FAT.", "DUPLICATA", "DUPL", "PAGAMENTO", "PAGT", "CÁLCULO", "DO IMPOSTO",
    "IMPOSTO", "CÁLC. ICMS", "ICMS S.T.", "CSOSN", "/ CST", "TRANSPORTADOR", "VOL. TRANSP.", "TRANSP.", "ISSQN", "ISS", "DADOS", "ADICIONAIS", "ADIC.",
    "CÓDIGO DO", "PROD. / SERV.", "CÓD. PROD. /", "SERV."};

}  // namespace vrel::test
