// JPEG files of each form a picture file may take, written with libjpeg:
// grey, colour (YCbCr with a JFIF header, RGB named only by its components,
// or RGB with both a JFIF header and Adobe's marker saying "no transform"),
// CMYK with or without Adobe's marker (whose files store the inks inverted),
// baseline or progressive, Huffman or arithmetic coding, with an Exif block
// giving the orientation as cameras and phones write it.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>

namespace vrel::test {

enum class JpegKind { Gray, YCbCr, RgbByIds, JfifAdobeRgb, Cmyk, AdobeCmyk };

struct JpegForm {
    JpegKind Kind = JpegKind::YCbCr;
    bool Progressive = false;
    bool Arithmetic = false;
    int Quality = 90;
    // The Exif orientation (1 to 8) written in an APP1 block; 0 writes none.
    // The samples are stored as given: the orientation says how a viewer
    // turns them.
    int Orientation = 0;
};

// An APP1 Exif block holding only the orientation tag (little-endian TIFF).
inline std::string ExifOrientationBlock(int orientation) {
    std::string b("Exif\0\0II*\0\x08\0\0\0", 14);      // TIFF header, first directory at 8
    b += std::string("\x01\0", 2);                        // one entry
    b += std::string("\x12\x01\x03\0\x01\0\0\0", 8);    // 0x0112, SHORT, one value
    b += static_cast<char>(orientation);
    b += std::string("\0\0\0", 3);
    b += std::string("\0\0\0\0", 4);                      // no next directory
    return b;
}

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
        case JpegKind::JfifAdobeRgb:
            jpeg_set_colorspace(&c, JCS_RGB);  // Adobe's marker, transform 0
            c.write_JFIF_header = TRUE;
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
    if (form.Orientation > 0) {
        const std::string exif = ExifOrientationBlock(form.Orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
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

// A photograph's grain: samples that change from pixel to pixel, which
// JPEG codes in many bytes (a camera's file of megabytes).
inline void PhotoGrain(int x, int y, unsigned char rgb[3]) {
    const unsigned v = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
    rgb[0] = static_cast<unsigned char>(v >> 7);
    rgb[1] = static_cast<unsigned char>((x + y) & 0xFF);
    rgb[2] = static_cast<unsigned char>(v >> 17);
}

// The file with comment segments of `bytes` bytes in all just after its
// start marker: a small picture in a large file.
inline std::string WithComments(std::string jpeg, std::size_t bytes) {
    std::string comments;
    while (bytes > 0) {
        const std::size_t n = std::min<std::size_t>(bytes, 60000);
        comments += "\xFF\xFE";
        comments += static_cast<char>((n + 2) >> 8);
        comments += static_cast<char>((n + 2) & 0xFF);
        comments.append(n, 'c');
        bytes -= n;
    }
    return jpeg.insert(2, comments);
}

// A picture stored as a camera held in `orientation` stores it, with that
// Exif orientation: the upright picture is uprightWidth x uprightHeight
// and `pixel` gives its pixels; the file's rows and columns are the upright
// picture's as the orientation tag describes them (its 0th row the visual
// top, bottom, left or right side, its 0th column the visual left, right,
// top or bottom).
inline std::string MakeTurnedJpeg(JpegForm form, int orientation, int uprightWidth, int uprightHeight,
                                  const JpegPixel& pixel) {
    form.Orientation = orientation;
    const bool side = orientation >= 5;
    const int w = uprightWidth, h = uprightHeight;
    return MakeJpeg(form, side ? h : w, side ? w : h, [&](int c, int r, unsigned char rgb[3]) {
        switch (orientation) {
            case 2: return pixel(w - 1 - c, r, rgb);          // 0th row top, 0th column right
            case 3: return pixel(w - 1 - c, h - 1 - r, rgb);  // bottom, right
            case 4: return pixel(c, h - 1 - r, rgb);          // bottom, left
            case 5: return pixel(r, c, rgb);                  // left, top
            case 6: return pixel(w - 1 - r, c, rgb);          // right, top
            case 7: return pixel(w - 1 - r, h - 1 - c, rgb);  // right, bottom
            case 8: return pixel(r, h - 1 - c, rgb);          // left, bottom
            default: return pixel(c, r, rgb);                 // top, left
        }
    });
}

}  // namespace vrel::test
