// A logo of four flat quarters, and where its quarters lie on a page
// rendered by poppler: upright, as viewers show the file, or turned,
// mirrored or in other colours.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "JpegFiles.h"
#include "TestSupport.h"
#include "report/graphics/Graphics.h"

namespace vrel::test {

// A logo of four flat quarters as it stands upright: red top left, green
// top right, blue bottom left, yellow bottom right.
struct CorDoQuarto {
    int r, g, b;
};
inline const CorDoQuarto kQuartos[4] = {{220, 40, 40}, {40, 170, 60}, {40, 60, 200}, {230, 200, 40}};

inline JpegPixel Quartos(int largura, int altura) {
    return [=](int x, int y, unsigned char rgb[3]) {
        const CorDoQuarto& c = kQuartos[(y >= altura / 2 ? 2 : 0) + (x >= largura / 2 ? 1 : 0)];
        rgb[0] = static_cast<unsigned char>(c.r);
        rgb[1] = static_cast<unsigned char>(c.g);
        rgb[2] = static_cast<unsigned char>(c.b);
    };
}

// Where each quarter's colour lies on a page rendered at 96 dpi (one page
// pixel per rendered pixel): its pixels' count, middle and extent.
struct ManchaDoQuarto {
    long pixels = 0;
    double x = 0, y = 0;
    int esquerda = 1 << 30, direita = -1, topo = 1 << 30, base = -1;
};

inline std::array<ManchaDoQuarto, 4> QuartosNaPagina(const std::string& pdf, const std::filesystem::path& pasta) {
    const std::string base = (pasta / "quartos").string();
    const CommandResult r =
        RunCommand("pdftoppm -r 96 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(base + ".ppm", std::ios::binary);
    std::string magico;
    int w = 0, h = 0, max = 0;
    in >> magico >> w >> h >> max;
    in.get();
    std::string px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, '\0');
    in.read(px.data(), static_cast<std::streamsize>(px.size()));
    std::array<ManchaDoQuarto, 4> manchas;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(&px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3]);
            for (std::size_t q = 0; q < 4; ++q) {
                const CorDoQuarto& c = kQuartos[q];
                if (std::abs(p[0] - c.r) > 40 || std::abs(p[1] - c.g) > 40 || std::abs(p[2] - c.b) > 40) continue;
                ManchaDoQuarto& m = manchas[q];
                ++m.pixels;
                m.x += x;
                m.y += y;
                m.esquerda = std::min(m.esquerda, x);
                m.direita = std::max(m.direita, x);
                m.topo = std::min(m.topo, y);
                m.base = std::max(m.base, y);
            }
        }
    for (ManchaDoQuarto& m : manchas)
        if (m.pixels > 0) m.x /= static_cast<double>(m.pixels), m.y /= static_cast<double>(m.pixels);
    return manchas;
}

// Checks that the four quarters lie as they stand upright, each a quarter
// of a picture twice as wide as tall; the box of the whole picture on the
// page (96 dpi).
inline TRect QuartosDePe(const std::array<ManchaDoQuarto, 4>& m) {
    for (const ManchaDoQuarto& q : m)
        if (q.pixels < 40) {
            ADD_FAILURE() << "a quarter's colour is missing from the page (" << m[0].pixels << ", " << m[1].pixels
                          << ", " << m[2].pixels << ", " << m[3].pixels << " pixels)";
            return {};
        }
    const ManchaDoQuarto &vermelho = m[0], &verde = m[1], &azul = m[2], &amarelo = m[3];
    EXPECT_LT(vermelho.x, verde.x) << "red left of green";
    EXPECT_LT(azul.x, amarelo.x) << "blue left of yellow";
    EXPECT_LT(vermelho.y, azul.y) << "red above blue";
    EXPECT_LT(verde.y, amarelo.y) << "green above yellow";
    EXPECT_NEAR(vermelho.y, verde.y, 2);
    EXPECT_NEAR(vermelho.x, azul.x, 2);
    const TRect caixa{vermelho.esquerda, vermelho.topo, amarelo.direita + 1, amarelo.base + 1};
    EXPECT_GT(caixa.Width(), caixa.Height()) << "the picture is wider than tall, as it stands";
    return caixa;
}

// Logos as phones and cameras write them: turned by their Exif
// orientation, and a JFIF file with Adobe's marker that says its samples
// are RGB (libjpeg takes JFIF first, PDF readers the marker).
struct LogoComoAsPessoasTem {
    const char* nome;
    JpegForm forma;
    int orientacao;  // Exif; 0: none
    // The file, of the quarters 240 x 120 as they stand upright.
    std::string Arquivo() const { return MakeTurnedJpeg(forma, orientacao, 240, 120, Quartos(240, 120)); }
};
inline const LogoComoAsPessoasTem kLogosComoAsPessoasTem[] = {
    {"a phone held upright (orientation 6)", {}, 6},
    {"upside down (orientation 3)", {}, 3},
    {"held the other way, progressive (orientation 8)", {JpegKind::YCbCr, true}, 8},
    {"JFIF and Adobe's marker without transform", {JpegKind::JfifAdobeRgb}, 0},
};

}  // namespace vrel::test
