// JPEG files of each form a picture file may take, written with libjpeg:
// grey, colour (YCbCr with a JFIF header, or RGB named only by its
// components), CMYK with or without Adobe's marker (whose files store the
// inks inverted), baseline or progressive, Huffman or arithmetic coding.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>

namespace vrel::test {

enum class JpegKind { Gray, YCbCr, RgbByIds, Cmyk, AdobeCmyk };

struct JpegForm {
    JpegKind Kind = JpegKind::YCbCr;
    bool Progressive = false;
    bool Arithmetic = false;
    int Quality = 90;
};

// The samples of one pixel: grey, or red, green and blue (CMYK pictures
// take their colour as the inks that print it, (1 - c)(1 - k) per channel).
using JpegPixel = std::function<void(int x, int y, unsigned char rgb[3])>;

inline int JpegComponentsOf(JpegKind kind) {
    return kind == JpegKind::Gray ? 1 : kind == JpegKind::Cmyk || kind == JpegKind::AdobeCmyk ? 4 : 3;
}

namespace detail {
struct JpegWriteError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
inline void JpegWriteFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegWriteError*>(info->err)->jump, 1); }
}  // namespace detail

// The file's bytes; empty when libjpeg cannot write that form (a build
// without arithmetic coding).
inline std::string MakeJpeg(const JpegForm& form, int width, int height, const JpegPixel& pixel) {
    // What libjpeg fills in lives in memory the jump leaves as it was.
    struct State {
        jpeg_compress_struct c{};
        detail::JpegWriteError err{};
        unsigned char* out = nullptr;
        unsigned long size = 0;
        unsigned char* row = nullptr;
    };
    State* const state = new State;
    jpeg_compress_struct& c = state->c;
    c.err = jpeg_std_error(&state->err.base);
    state->err.base.error_exit = detail::JpegWriteFailed;
    const int components = JpegComponentsOf(form.Kind);
    state->row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width * components)));
    if (setjmp(state->err.jump)) {
        jpeg_destroy_compress(&state->c);
        std::free(state->out);
        std::free(state->row);
        delete state;
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &state->out, &state->size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = form.Kind == JpegKind::Gray ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    switch (form.Kind) {
        case JpegKind::RgbByIds:
            jpeg_set_colorspace(&c, JCS_RGB);  // components named 'R', 'G', 'B'
            c.write_Adobe_marker = FALSE;
            c.write_JFIF_header = FALSE;
            break;
        case JpegKind::Cmyk:
            jpeg_set_colorspace(&c, JCS_CMYK);
            c.write_Adobe_marker = FALSE;
            break;
        case JpegKind::AdobeCmyk: jpeg_set_colorspace(&c, JCS_CMYK); break;
        default: break;
    }
    jpeg_set_quality(&c, form.Quality, TRUE);
    if (form.Progressive) jpeg_simple_progression(&c);
    c.arith_code = form.Arithmetic ? TRUE : FALSE;
    if (form.Arithmetic) c.optimize_coding = FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3] = {0, 0, 0};
            pixel(x, y, rgb);
            unsigned char* s = state->row + x * components;
            if (components == 1) {
                s[0] = rgb[0];
            } else if (components == 3) {
                s[0] = rgb[0], s[1] = rgb[1], s[2] = rgb[2];
            } else {
                // the colour as black ink and what the other inks add to it
                const int k = 255 - std::max({rgb[0], rgb[1], rgb[2]});
                for (int i = 0; i < 3; ++i) {
                    const int ink = k == 255 ? 0 : 255 - (rgb[i] * 255 + (255 - k) / 2) / (255 - k);
                    s[i] = static_cast<unsigned char>(form.Kind == JpegKind::AdobeCmyk ? 255 - ink : ink);
                }
                s[3] = static_cast<unsigned char>(form.Kind == JpegKind::AdobeCmyk ? 255 - k : k);
            }
        }
        jpeg_write_scanlines(&c, &state->row, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(state->out), state->size);
    jpeg_destroy_compress(&c);
    std::free(state->out);
    std::free(state->row);
    delete state;
    return bytes;
}

}  // namespace vrel::test
