#include "report/graphics/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/Streams.h"

namespace vrel {

namespace {

struct TErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated = false;
};

void ErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void SilentOutput(j_common_ptr) {}

// Warnings are not printed; the one for data that ends early is noted.
void NoteWarning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<TErrorManager*>(info->err)->truncated = true;
}

// A progressive picture is decoded scan by scan, each over the whole
// picture: a few bytes can declare thousands of scans. Real encoders write
// a dozen or so.
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxScans) return;
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    std::snprintf(err->message, JMSG_LENGTH_MAX, "more than %d scans", kMaxScans);
    std::longjmp(err->jump, 1);
}

// What libjpeg may allocate for one picture: a progressive picture at the
// pixel limit keeps its coefficients of every component (up to 8 bytes per
// pixel for CMYK) until the last scan.
constexpr long kMaxDecoderMemory = 640L << 20;

bool SizeAllowed(JDIMENSION width, JDIMENSION height) {
    return width != 0 && height != 0 && static_cast<std::uint64_t>(width) * height <= kMaxPicturePixels;
}

TJpegCoding::TColorSpace CodedColorSpace(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE: return TJpegCoding::csGray;
        case JCS_YCbCr: return TJpegCoding::csYCbCr;
        case JCS_RGB: return TJpegCoding::csRGB;
        case JCS_CMYK: return TJpegCoding::csCMYK;
        case JCS_YCCK: return TJpegCoding::csYCCK;
        default: return TJpegCoding::csUnknown;
    }
}

// Plain C state only between setjmp and longjmp: the decoder writes into
// buffers owned by the caller.
bool Decode(const std::string& bytes, int& width, int& height, std::vector<std::uint8_t>& rgb, TJpegCoding& coding,
            char* message) {
    jpeg_decompress_struct info;
    TErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    err.base.output_message = SilentOutput;
    err.base.emit_message = NoteWarning;
    err.message[0] = '\0';
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitScans;
    JSAMPROW row = nullptr;
    std::vector<std::uint8_t>* out = &rgb;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        std::free(row);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // A progressive picture is buffered whole by jpeg_start_decompress: the
    // declared size is checked before, and the buffers are bounded too.
    if (!SizeAllowed(info.image_width, info.image_height)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "dimensions %u x %u exceed the picture size limit",
                      static_cast<unsigned>(info.image_width), static_cast<unsigned>(info.image_height));
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.mem->max_memory_to_use = kMaxDecoderMemory;
    coding.Components = info.num_components;
    coding.Precision = info.data_precision;
    coding.Progressive = info.progressive_mode != FALSE;
    coding.Arithmetic = info.arith_code != FALSE;
    coding.AdobeMarker = info.saw_Adobe_marker != FALSE;
    coding.ColorSpace = CodedColorSpace(info.jpeg_color_space);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    if (!SizeAllowed(info.output_width, info.output_height)) {
        std::strcpy(message, "bad dimensions");
        jpeg_destroy_decompress(&info);
        return false;
    }
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    out->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    const int components = info.output_components;
    row = static_cast<JSAMPROW>(std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(components)));
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
        std::uint8_t* dst = out->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(components);
            if (cmyk) {
                // Adobe files store CMYK inverted; either way the colour is
                // (1 - c)(1 - k) per channel.
                const int k = inverted ? s[3] : 255 - s[3];
                for (int c = 0; c < 3; ++c) {
                    const int v = inverted ? s[c] : 255 - s[c];
                    dst[3 * x + c] = static_cast<std::uint8_t>((v * k + 127) / 255);
                }
            } else if (components == 1) {
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = s[0];
            } else {
                std::memcpy(dst + 3 * x, s, 3);
            }
        }
    }
    jpeg_finish_decompress(&info);
    std::free(row);
    row = nullptr;
    // libjpeg fills the rows a truncated file lacks with grey and only warns:
    // a file that ends early is refused, not drawn half grey.
    const bool truncated = err.truncated;
    jpeg_destroy_decompress(&info);
    if (truncated) {
        std::strcpy(message, "Premature end of JPEG file");
        return false;
    }
    return true;
}

bool Encode(const std::vector<std::uint8_t>& rgb, int width, int height, int quality, std::string& bytes, char* message) {
    jpeg_compress_struct info;
    TErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    err.base.output_message = SilentOutput;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(info.next_scanline) *
                                                             static_cast<std::size_t>(width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    bytes.assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return true;
}

}  // namespace

TColor TJPEGImage::PixelAt(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
    return static_cast<TColor>(rgb_[i] | (rgb_[i + 1] << 8) | (rgb_[i + 2] << 16));
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    if (file_) stream.WriteString(file_->Bytes);
}

void TJPEGImage::LoadFromStream(TStream& stream) { LoadFromBytes(stream.ReadString(stream.Size() - stream.Position())); }

void TJPEGImage::LoadFromBytes(const std::string& bytes) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    TJpegCoding coding;
    char message[JMSG_LENGTH_MAX] = {};
    if (bytes.size() < 4 || !Decode(bytes, width, height, rgb, coding, message))
        throw EInvalidGraphic(std::string("Invalid JPEG image: ") + (message[0] ? message : "too short"));
    width_ = width;
    height_ = height;
    rgb_ = std::move(rgb);
    file_ = std::make_shared<const TJpegFile>(TJpegFile{bytes, coding});
}

void TJPEGImage::Assign(const TBitmap& bitmap) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) * 3);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.Pixel(x, y);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.Width()) + static_cast<std::size_t>(x)) * 3];
            p[0] = static_cast<std::uint8_t>(c & 0xFF);
            p[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
        }
    std::string bytes;
    char message[JMSG_LENGTH_MAX] = {};
    if (bitmap.Empty() || !Encode(rgb, bitmap.Width(), bitmap.Height(), Quality, bytes, message))
        throw EInvalidGraphic(std::string("Cannot encode the JPEG image: ") + (message[0] ? message : "empty bitmap"));
    LoadFromBytes(bytes);
}

}  // namespace vrel
