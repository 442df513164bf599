// Small solid red pictures written in the test, in each format the report
// engine reads: BMP by hand, PNG with zlib, JPEG with libjpeg.
#pragma once

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vrel::test {

// The pictures' size in pixels.
constexpr int kLarguraFigura = 40;
constexpr int kAlturaFigura = 20;

inline void Gravar(const std::string& nome, const std::string& bytes) {
    std::ofstream(nome, std::ios::binary) << bytes;
}

// Writes a 32-bit number into b at `at`, little- or big-endian.
inline void Por32(std::string& b, std::size_t at, std::uint32_t v, bool bigEndian = false) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (bigEndian ? 24 - 8 * i : 8 * i)) & 0xFF);
}

// A red picture as a 24-bit bottom-up BMP.
inline void GravarBmp(const std::string& nome) {
    const int linha = (kLarguraFigura * 3 + 3) / 4 * 4;
    std::string b(static_cast<std::size_t>(54 + linha * kAlturaFigura), '\0');
    b[0] = 'B';
    b[1] = 'M';
    Por32(b, 2, static_cast<std::uint32_t>(b.size()));
    Por32(b, 10, 54);
    Por32(b, 14, 40);
    Por32(b, 18, kLarguraFigura);
    Por32(b, 22, kAlturaFigura);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < kAlturaFigura; ++y)
        for (int x = 0; x < kLarguraFigura; ++x) b[static_cast<std::size_t>(54 + y * linha + x * 3 + 2)] = '\xFF';
    Gravar(nome, b);
}

// An 8-bit PNG of the given samples: colour type 2 (RGB) or 6 (RGBA).
// `nivel` is zlib's level; level 0 stores the rows, so pictures of one size
// and type make files of one size. Rows go without filter, or with
// `filtrar` as drawing programs write them: each row as differences from
// the pixel on its left or from the row above, whichever sums smaller.
inline std::string MontarPng(int largura, int altura, int tipo, const std::string& amostras,
                             int nivel = Z_DEFAULT_COMPRESSION, bool filtrar = false) {
    const std::size_t pixel = tipo == 6 ? 4 : 3;
    const std::size_t porLinha = static_cast<std::size_t>(largura) * pixel;
    std::string cru;
    for (int y = 0; y < altura; ++y) {
        const std::string linha = amostras.substr(static_cast<std::size_t>(y) * porLinha, porLinha);
        if (!filtrar) {
            cru += '\0' + linha;
            continue;
        }
        const std::string acima =
            y == 0 ? std::string(porLinha, '\0') : amostras.substr(static_cast<std::size_t>(y - 1) * porLinha, porLinha);
        std::string esquerda(1, '\1'), cima(1, '\2');
        long somaEsquerda = 0, somaCima = 0;
        for (std::size_t i = 0; i < porLinha; ++i) {
            const auto b = static_cast<unsigned char>(linha[i]);
            const auto e = static_cast<unsigned char>(b - (i >= pixel ? static_cast<unsigned char>(linha[i - pixel]) : 0));
            const auto c = static_cast<unsigned char>(b - static_cast<unsigned char>(acima[i]));
            esquerda += static_cast<char>(e);
            cima += static_cast<char>(c);
            somaEsquerda += e < 128 ? e : 256 - e;
            somaCima += c < 128 ? c : 256 - c;
        }
        cru += somaEsquerda <= somaCima ? esquerda : cima;
    }
    uLongf tamanho = compressBound(static_cast<uLong>(cru.size()));
    std::string z(tamanho, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &tamanho, reinterpret_cast<const Bytef*>(cru.data()),
              static_cast<uLong>(cru.size()), nivel);
    z.resize(tamanho);
    const auto bloco = [](const std::string& nomeBloco, const std::string& dados) {
        std::string c(4, '\0');
        Por32(c, 0, static_cast<std::uint32_t>(dados.size()), true);
        const std::string corpo = nomeBloco + dados;
        std::string crc(4, '\0');
        Por32(crc, 0,
             static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(corpo.data()), static_cast<uInt>(corpo.size()))),
             true);
        return c + corpo + crc;
    };
    std::string ihdr(13, '\0');
    Por32(ihdr, 0, static_cast<std::uint32_t>(largura), true);
    Por32(ihdr, 4, static_cast<std::uint32_t>(altura), true);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = static_cast<char>(tipo);
    return std::string("\x89PNG\r\n\x1A\n", 8) + bloco("IHDR", ihdr) + bloco("IDAT", z) + bloco("IEND", "");
}

// A red picture as an 8-bit RGB PNG.
inline void GravarPng(const std::string& nome) {
    std::string amostras;
    for (int i = 0; i < kLarguraFigura * kAlturaFigura; ++i) amostras += std::string("\xFF\x00\x00", 3);
    Gravar(nome, MontarPng(kLarguraFigura, kAlturaFigura, 2, amostras));
}

// A red picture as a baseline JPEG (libjpeg).
inline void GravarJpeg(const std::string& nome) {
    jpeg_compress_struct c{};
    jpeg_error_mgr erro{};
    c.err = jpeg_std_error(&erro);
    jpeg_create_compress(&c);
    unsigned char* saida = nullptr;
    unsigned long tamanho = 0;
    jpeg_mem_dest(&c, &saida, &tamanho);
    c.image_width = kLarguraFigura;
    c.image_height = kAlturaFigura;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::string linha;
    for (int x = 0; x < kLarguraFigura; ++x) linha += std::string("\xFF\x00\x00", 3);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(linha.data());
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Gravar(nome, std::string(reinterpret_cast<char*>(saida), tamanho));
    jpeg_destroy_compress(&c);
    std::free(saida);
}

// A 1 x 1 red GIF: a picture format the engine does not read.
inline void GravarGif(const std::string& nome) {
    Gravar(nome, std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                             "\x21\xF9\x04\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                             "\x02\x02\x44\x01\x00\x3B",
                             42));
}

// The JPEG picture cut a few bytes into its scan data, as a copy that was
// interrupted leaves it.
inline void GravarJpegTruncado(const std::string& nome) {
    GravarJpeg(nome);
    std::ifstream in(nome, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t inicioDados = bytes.find("\xFF\xDA");
    Gravar(nome, bytes.substr(0, inicioDados == std::string::npos ? bytes.size() / 2 : inicioDados + 20));
}

}  // namespace vrel::test
