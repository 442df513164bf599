#include "report/graphics/JpegImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/Streams.h"
#include "report/graphics/JpegReaderSource.h"
#include "report/graphics/JpegWriter.h"

namespace vrel {

namespace {

// Why a decode failed: libjpeg's message, or ours, and what it means for a
// caller (EInvalidGraphic's fault and its numbers).
struct TDecodeFailure {
    char message[JMSG_LENGTH_MAX] = {};
    EInvalidGraphic::TFault fault = EInvalidGraphic::gfDamaged;
    std::uint64_t width = 0, height = 0;
    int bits = 0;
    int scans = 0;
};

struct TErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    TDecodeFailure* failure;
};

// The fault of one of libjpeg's errors: a file that ends early, a form of
// JPEG it does not read, a picture too large; any other error is damage.
void NoteFault(j_common_ptr info, TDecodeFailure& failure) {
    switch (info->err->msg_code) {
        case JERR_INPUT_EOF:
        case JERR_INPUT_EMPTY: failure.fault = EInvalidGraphic::gfIncomplete; break;
        case JERR_BAD_PRECISION:
            failure.fault = EInvalidGraphic::gfPrecision;
            failure.bits = info->err->msg_parm.i[0];
            break;
        case JERR_SOF_UNSUPPORTED:
        case JERR_ARITH_NOTIMPL:
        case JERR_NOTIMPL:
        case JERR_NOT_COMPILED:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_COMPONENT_COUNT: failure.fault = EInvalidGraphic::gfUnsupported; break;
        case JERR_IMAGE_TOO_BIG:
        case JERR_OUT_OF_MEMORY:
            if (!info->is_decompressor) break;
            failure.fault = EInvalidGraphic::gfTooLarge;
            failure.width = reinterpret_cast<j_decompress_ptr>(info)->image_width;
            failure.height = reinterpret_cast<j_decompress_ptr>(info)->image_height;
            break;
        default: failure.fault = EInvalidGraphic::gfDamaged; break;
    }
}

void ErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    (*info->err->format_message)(info, err->failure->message);
    NoteFault(info, *err->failure);
    std::longjmp(err->jump, 1);
}

void SilentOutput(j_common_ptr) {}

// Warnings are not printed. Data that ends early ends the decode: libjpeg
// would go on and fill every block the file lacks with grey, whatever their
// number (a few bytes declaring a large picture).
void NoteWarning(j_common_ptr info, int level) {
    if (level >= 0 || info->err->msg_code != JWRN_JPEG_EOF) return;
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    std::strcpy(err->failure->message, "Premature end of JPEG file");
    err->failure->fault = EInvalidGraphic::gfIncomplete;
    std::longjmp(err->jump, 1);
}

// A progressive picture is decoded scan by scan, each over the whole
// picture: a few bytes can declare thousands of scans. Real encoders write
// a dozen or so.
constexpr int kMaxScans = 500;

// The scans read so far and what they cost: libjpeg calls the monitor
// before each piece of input it takes, so a scan is counted once its header
// is read and before any of its data is decoded.
struct TProgress {
    jpeg_progress_mgr base{};
    int scan = 0;             // the last scan counted
    std::uint64_t work = 0;   // coefficients visited by the scans counted
    std::uint64_t limit = 0;  // most work allowed; 0 while not counted
};

// Ends the decode of a file whose scan `scan` is past kMaxScans.
void RefuseScansPast(j_decompress_ptr info, int scan) {
    if (scan <= kMaxScans) return;
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    std::snprintf(err->failure->message, JMSG_LENGTH_MAX, "more than %d scans", kMaxScans);
    err->failure->fault = EInvalidGraphic::gfUnsupported;
    std::longjmp(err->jump, 1);
}

void CountScan(j_decompress_ptr info) {
    auto* progress = reinterpret_cast<TProgress*>(info->progress);
    if (info->input_scan_number == progress->scan) return;
    progress->scan = info->input_scan_number;
    auto* err = reinterpret_cast<TErrorManager*>(info->err);
    RefuseScansPast(info, progress->scan);
    if (progress->limit == 0) return;
    std::uint64_t blocks = 0;
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (const jpeg_component_info* c = info->cur_comp_info[i])
            blocks += static_cast<std::uint64_t>(c->width_in_blocks) * c->height_in_blocks;
    // a sequential scan decodes every coefficient of its blocks, whatever
    // band its header names
    const int band = !info->progressive_mode ? DCTSIZE2 : info->Se >= info->Ss ? info->Se - info->Ss + 1 : 1;
    progress->work += blocks * static_cast<std::uint64_t>(band);
    if (progress->work <= progress->limit) return;
    std::snprintf(err->failure->message, JMSG_LENGTH_MAX, "%d scans over %u x %u pixels, more work than allowed",
                  progress->scan, static_cast<unsigned>(info->image_width), static_cast<unsigned>(info->image_height));
    err->failure->fault = EInvalidGraphic::gfTooMuchWork;
    err->failure->width = info->image_width;
    err->failure->height = info->image_height;
    err->failure->scans = progress->scan;
    std::longjmp(err->jump, 1);
}

void MonitorProgress(j_common_ptr info) {
    if (info->is_decompressor) CountScan(reinterpret_cast<j_decompress_ptr>(info));
}

// Whether every coefficient the output uses is in: at 1/8 a component
// kept at full resolution is one pixel a block, its DC coefficient; a
// subsampled one (colour at half resolution) is made by libjpeg's scaled
// inverse transform at 2 x 2 (or 4 x 4) a block, from the coefficients of
// that corner of the block, the first 5 (or 25) in zigzag order. Each is in
// once a scan has carried it (coef_bits, in zigzag order, is the precision
// it is known to, -1 before any scan). libjpeg sets it when a scan starts:
// asked after a scan is completed and before the next one's header, it
// tells the scans done.
bool ShownCoefficientsIn(j_decompress_ptr info) {
    if (!info->coef_bits) return false;
    for (int c = 0; c < info->num_components; ++c) {
        const int size = info->comp_info[c].DCT_scaled_size;
        const int last = size <= 1 ? 0 : size == 2 ? 4 : size <= 4 ? 24 : DCTSIZE2 - 1;
        for (int k = 0; k <= last; ++k)
            if (info->coef_bits[c][k] < 0) return false;
    }
    return true;
}

// Reads the file on from where the decode stopped to its end marker,
// without decoding: the segments' lengths followed, the entropy-coded data
// walked to the next marker (stuffed bytes and restart markers are part of
// it). A file that ends first gets the source's end-of-data warning, which
// ends the decode as incomplete, as a full decode would be; a file of more
// than kMaxScans scans is refused as a full decode refuses it.
void ReadOnToEndMarker(j_decompress_ptr info) {
    // the markers without a segment, and the start of a scan
    constexpr int kTemporary = 0x01, kStartOfImage = 0xD8, kStartOfScan = 0xDA;
    int scan = info->input_scan_number;
    jpeg_source_mgr& src = *info->src;
    const auto next = [&]() -> int {
        if (src.bytes_in_buffer == 0) (*src.fill_input_buffer)(info);
        --src.bytes_in_buffer;
        return *src.next_input_byte++;
    };
    int marker = info->unread_marker;
    for (;;) {
        if (marker == 0) {
            // to the next 0xFF that starts a marker
            if (src.bytes_in_buffer == 0) (*src.fill_input_buffer)(info);
            const void* ff = std::memchr(src.next_input_byte, 0xFF, src.bytes_in_buffer);
            if (!ff) {
                src.next_input_byte += src.bytes_in_buffer;
                src.bytes_in_buffer = 0;
                continue;
            }
            const auto skipped = static_cast<std::size_t>(static_cast<const JOCTET*>(ff) - src.next_input_byte) + 1;
            src.next_input_byte += skipped;
            src.bytes_in_buffer -= skipped;
            int code = next();
            while (code == 0xFF) code = next();
            if (code == 0 || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7)) continue;
            marker = code;
        }
        if (marker == JPEG_EOI) return;
        if (marker == kStartOfScan) RefuseScansPast(info, ++scan);
        if (marker != kTemporary && marker != kStartOfImage) {
            // a segment: its length counts its own two bytes
            const int high = next();
            const long length = (static_cast<long>(high) << 8) | next();
            if (length > 2) (*src.skip_input_data)(info, length - 2);
        }
        marker = 0;
    }
}

// What libjpeg may allocate for one picture: a progressive picture at the
// pixel limit keeps its coefficients of every component (up to 8 bytes per
// pixel for CMYK) until the last scan.
constexpr long kMaxDecoderMemory = 640L << 20;

// Whether the pages can hold a picture of the size: the pixel limit of
// every decoder, and the longest side a bitmap (the page records' form of
// every picture) takes.
bool SizeAllowed(JDIMENSION width, JDIMENSION height) {
    return width != 0 && height != 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           static_cast<std::uint64_t>(width) * height <= kMaxPicturePixels;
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

std::uint32_t Read32(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                           (static_cast<std::uint32_t>(p[2]) << 8) | p[3]
                     : (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16) |
                           (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

std::uint16_t Read16(const unsigned char* p, bool bigEndian) {
    return static_cast<std::uint16_t>(bigEndian ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

// The orientation an Exif block (an APP1 marker, as cameras and phones
// write it) gives the picture: tag 0x0112 of its first directory, 1 to 8;
// 1 (as stored) when there is none or it cannot be read.
int ExifOrientation(const jpeg_saved_marker_ptr markers) {
    for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const unsigned char* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) continue;
        if (Read16(tiff + 2, big) != 42) continue;
        const std::uint32_t directory = Read32(tiff + 4, big);
        if (directory > size - 2) continue;
        const std::size_t entries = Read16(tiff + directory, big);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = directory + 2 + 12 * i;
            if (at + 12 > size) break;
            const unsigned char* entry = tiff + at;
            // the orientation: one SHORT, held in the entry itself
            if (Read16(entry, big) != 0x0112 || Read16(entry + 2, big) != 3 || Read32(entry + 4, big) != 1) continue;
            const int orientation = Read16(entry + 8, big);
            return orientation >= 1 && orientation <= 8 ? orientation : 1;
        }
    }
    return 1;
}

// Whether pictures of the orientation lie on their side in the file (their
// rows are the upright picture's columns).
bool OnItsSide(int orientation) { return orientation >= 5; }

// Puts row y of RGB pixels stored width x height in the orientation where
// the upright picture has them: stored pixel (x, y) goes to the place the
// orientation turns it to.
void PlaceUpright(const std::uint8_t* row, int y, int width, int height, int orientation, std::uint8_t* upright) {
    const std::size_t uw = static_cast<std::size_t>(OnItsSide(orientation) ? height : width);
    for (int x = 0; x < width; ++x) {
        int ux = x, uy = y;
        switch (orientation) {
            case 2: ux = width - 1 - x; break;
            case 3: ux = width - 1 - x, uy = height - 1 - y; break;
            case 4: uy = height - 1 - y; break;
            case 5: ux = y, uy = x; break;
            case 6: ux = height - 1 - y, uy = x; break;
            case 7: ux = height - 1 - y, uy = width - 1 - x; break;
            case 8: ux = y, uy = width - 1 - x; break;
            default: break;
        }
        std::memcpy(upright + (static_cast<std::size_t>(uy) * uw + static_cast<std::size_t>(ux)) * 3,
                    row + 3 * static_cast<std::size_t>(x), 3);
    }
}

// The upright picture of RGB pixels stored width x height in the orientation.
std::vector<std::uint8_t> Upright(const std::vector<std::uint8_t>& stored, int width, int height, int orientation) {
    std::vector<std::uint8_t> upright(stored.size());
    for (int y = 0; y < height; ++y)
        PlaceUpright(stored.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3, y, width,
                     height, orientation, upright.data());
    return upright;
}

// What a decode gives: the pixels as stored in the file, or turned upright
// already (`upright`), and whether they were reduced under the bound; for a
// picture reduced that needs no turning, the file made of its reduced rows
// instead of the pixels.
}  // namespace

struct TJpegDecoded {
    int width = 0, height = 0;
    int decodedWidth = 0, decodedHeight = 0;  // libjpeg's output
    std::vector<std::uint8_t> rgb;
    std::shared_ptr<const TJpegFile> file;
    TJpegCoding coding;
    int orientation = 1;
    bool reduced = false;
    bool upright = false;
    // The bytes of the input after its end marker, which libjpeg left
    // unread: no part of the picture, and not kept with its file.
    std::size_t unread = 0;
};

namespace {

// The RGB samples of one decoded row (grey, RGB or CMYK as libjpeg gives it).
void ToRgb(const std::uint8_t* row, int width, int components, bool cmyk, bool inverted, std::uint8_t* dst) {
    if (!cmyk && components == 3) {
        std::memcpy(dst, row, static_cast<std::size_t>(width) * 3);  // RGB already
        return;
    }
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

// How a decode goes: under a bound, the work of its scans limited or not
// (a file decoded once already costs the same again), and the quality of
// the file made of a reduced picture.
struct TDecodeOptions {
    TPictureBound bound;
    bool limitWork = true;
    int quality = 90;
};

// What a decode works in, owned by its caller: a decoded row, its RGB
// samples, the reducer they go through when the picture is reduced, and
// the writer its reduced rows go into when it needs no turning.
struct TDecodeBuffers {
    std::vector<std::uint8_t> samples;
    std::vector<std::uint8_t> line;
    std::unique_ptr<TAreaReducer> reducer;
    std::unique_ptr<TJpegWriter> writer;
};

// What a decode reads: bytes held, or a file in pieces (source, owned by
// the caller), of `size` bytes in all.
struct TDecodeInput {
    std::string_view bytes;
    TJpegReaderSource* source = nullptr;
    std::uint64_t size = 0;
};

// Plain C state only between setjmp and longjmp: the decoder writes into
// objects owned by the caller (the result, the buffers, the source, the
// failure).
bool Decode(const TDecodeInput& input, const TDecodeOptions& options, TJpegDecoded& out, TDecodeBuffers& buffers,
            TDecodeFailure& failure) {
    const TPictureBound& bound = options.bound;
    jpeg_decompress_struct info;
    TErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = ErrorExit;
    err.base.output_message = SilentOutput;
    err.base.emit_message = NoteWarning;
    err.failure = &failure;
    TProgress progress;
    progress.base.progress_monitor = MonitorProgress;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress.base;
    if (input.source)
        info.src = &input.source->base;
    else
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(input.bytes.data()),
                     static_cast<unsigned long>(input.bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // A refusal of the declared size, before any pixel is decoded.
    const auto refuse = [&](EInvalidGraphic::TFault fault, const char* format) {
        std::snprintf(failure.message, JMSG_LENGTH_MAX, format, static_cast<unsigned>(info.image_width),
                      static_cast<unsigned>(info.image_height));
        failure.fault = fault;
        failure.width = info.image_width;
        failure.height = info.image_height;
        jpeg_destroy_decompress(&info);
        return false;
    };
    // A progressive picture is buffered whole by jpeg_start_decompress: the
    // declared size is checked before, and the buffers are bounded too.
    if (!SizeAllowed(info.image_width, info.image_height))
        return refuse(EInvalidGraphic::gfTooLarge, "dimensions %u x %u exceed the picture size limit");
    // A progressive picture is decoded whole, whatever it is kept at: its
    // pixels are held to a few times what the bound keeps.
    if (info.progressive_mode &&
        static_cast<std::uint64_t>(info.image_width) * info.image_height > WholePictureLimit(bound))
        return refuse(EInvalidGraphic::gfProgressiveTooLarge,
                      "progressive picture of %u x %u pixels, more than its box needs");
    // The work of every scan, counted from this one on: Huffman-coded
    // sequential data pays for its blocks with its bytes (a file that ends
    // early is refused at its end), progressive and arithmetic-coded data
    // need not.
    if (options.limitWork && (info.progressive_mode || info.arith_code))
        progress.limit = JpegWorkLimit(bound, input.size, info.num_components);
    CountScan(&info);
    info.mem->max_memory_to_use = kMaxDecoderMemory;
    // Three components with Adobe's marker are coded as its transform says,
    // also when a JFIF header (which implies YCbCr, and which libjpeg
    // follows first) is there too: PDF readers go by the marker, and the
    // preview and the printer must show what they show.
    if (info.num_components == 3 && info.saw_Adobe_marker)
        info.jpeg_color_space = info.Adobe_transform == 0 ? JCS_RGB : JCS_YCbCr;
    out.coding.Components = info.num_components;
    out.coding.Precision = info.data_precision;
    out.coding.Progressive = info.progressive_mode != FALSE;
    out.coding.Arithmetic = info.arith_code != FALSE;
    out.coding.AdobeMarker = info.saw_Adobe_marker != FALSE;
    out.coding.ColorSpace = CodedColorSpace(info.jpeg_color_space);
    out.orientation = ExifOrientation(info.marker_list);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The size kept under the bound, which holds for the upright picture;
    // libjpeg decodes at the smallest of its scales (n/8) that is not
    // smaller, and the rows are reduced the rest of the way.
    const int storedWidth = static_cast<int>(info.image_width), storedHeight = static_cast<int>(info.image_height);
    const bool side = OnItsSide(out.orientation);
    const TPoint upright = BoundedSize(side ? storedHeight : storedWidth, side ? storedWidth : storedHeight, bound);
    const int keptWidth = side ? upright.Y : upright.X, keptHeight = side ? upright.X : upright.Y;
    out.reduced = keptWidth != storedWidth || keptHeight != storedHeight;
    // Only a picture kept as the file has it keeps the file's bytes.
    if (input.source && input.source->whole && (out.reduced || out.orientation != 1)) {
        std::string().swap(*input.source->whole);
        input.source->whole = nullptr;
    }
    if (out.reduced) {
        info.scale_num = static_cast<unsigned>(JpegDecodingScale(storedWidth, storedHeight, keptWidth, keptHeight));
        info.scale_denom = 8;
        // the rows are averaged down afterwards: the quicker inverse
        // transform and plain upsampling of the colour samples do as well
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
    // At 1/8 a block is one pixel: a progressive picture needs only the
    // scans that carry the few coefficients that pixel is made of, its DC
    // (and, for colour kept at half resolution, the first few AC), which
    // come first. It is decoded scan by scan (libjpeg's buffered-image mode)
    // until they are in, and output from them alone (no smoothing, which
    // would guess the other coefficients from them).
    const bool firstScansOnly = info.progressive_mode && out.reduced && info.scale_num == 1;
    if (firstScansOnly) {
        info.buffered_image = TRUE;
        info.do_block_smoothing = FALSE;
    }
    jpeg_start_decompress(&info);
    bool endRead = false;  // the end marker reached while the first scans were read
    if (firstScansOnly) {
        for (;;) {
            // each scan counted (and bounded) before its data is decoded
            CountScan(&info);
            const int state = jpeg_consume_input(&info);
            if (state == JPEG_SUSPENDED) ERREXIT(&info, JERR_INPUT_EMPTY);
            endRead = state == JPEG_REACHED_EOI;
            if (endRead || (state == JPEG_SCAN_COMPLETED && ShownCoefficientsIn(&info))) break;
        }
        jpeg_start_output(&info, info.input_scan_number);
    }
    const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
    if (width <= 0 || height <= 0 || !SizeAllowed(info.output_width, info.output_height)) {
        std::strcpy(failure.message, "bad dimensions");
        jpeg_destroy_decompress(&info);
        return false;
    }
    out.decodedWidth = width;
    out.decodedHeight = height;
    const bool reduce = out.reduced && (width != keptWidth || height != keptHeight);
    out.width = out.reduced ? keptWidth : width;
    out.height = out.reduced ? keptHeight : height;
    // A picture kept at its size and turned is turned as its rows come; a
    // picture reduced that needs no turning goes into its file row by row.
    out.upright = !reduce && out.orientation != 1;
    if (reduce) buffers.reducer = std::make_unique<TAreaReducer>(width, height, keptWidth, keptHeight, TAreaReducer::roRgbRows);
    if (out.reduced && out.orientation == 1)
        buffers.writer = std::make_unique<TJpegWriter>(out.width, out.height, options.quality);
    if (reduce || out.upright || buffers.writer) buffers.line.assign(static_cast<std::size_t>(width) * 3, 0);
    if (!buffers.writer)
        out.rgb.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 0);
    const std::size_t keptRow = static_cast<std::size_t>(out.width) * 3;
    int keptRows = 0;  // the rows of the reduced picture made so far
    const int components = info.output_components;
    buffers.samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(components), 0);
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW row = buffers.samples.data();
        jpeg_read_scanlines(&info, &row, 1);
        std::uint8_t* dst = reduce || out.upright || buffers.writer
                                ? buffers.line.data()
                                : out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        ToRgb(row, width, components, cmyk, inverted, dst);
        if (out.upright) {
            PlaceUpright(dst, static_cast<int>(y), width, height, out.orientation, out.rgb.data());
            continue;
        }
        const std::uint8_t* kept = reduce ? buffers.reducer->AddRow(dst) : out.reduced ? dst : nullptr;
        if (!kept) continue;
        if (!buffers.writer) {
            std::memcpy(out.rgb.data() + static_cast<std::size_t>(keptRows++) * keptRow, kept, keptRow);
        } else if (!buffers.writer->AddRow(kept)) {
            std::snprintf(failure.message, JMSG_LENGTH_MAX, "%s", buffers.writer->Failure().c_str());
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    if (firstScansOnly) {
        // the scans after the first ones are not decoded, but the file is
        // read to its end marker: a file cut short is refused as a full
        // decode refuses it
        if (!endRead) ReadOnToEndMarker(&info);
    } else {
        jpeg_finish_decompress(&info);
    }
    out.unread = info.src->bytes_in_buffer;
    jpeg_destroy_decompress(&info);
    return true;
}

// The input decoded, or EInvalidGraphic with the fault; a file that could
// not be read raises its reading's error.
TJpegDecoded DecodeOrRaise(const TDecodeInput& input, const TDecodeOptions& options) {
    TJpegDecoded decoded;
    TDecodeBuffers buffers;
    TDecodeFailure failure;
    if (input.size < 4) {
        std::strcpy(failure.message, "too short");
        failure.fault = EInvalidGraphic::gfIncomplete;
    } else if (Decode(input, options, decoded, buffers, failure)) {
        if (buffers.writer) decoded.file = buffers.writer->Finish();
        return decoded;
    }
    if (input.source && input.source->readError) std::rethrow_exception(input.source->readError);
    const std::string message = std::string("Invalid JPEG image: ") + failure.message;
    switch (failure.fault) {
        case EInvalidGraphic::gfTooLarge:
        case EInvalidGraphic::gfProgressiveTooLarge:
            throw EInvalidGraphic::TooLarge(message, failure.width, failure.height, failure.fault);
        case EInvalidGraphic::gfTooMuchWork:
            throw EInvalidGraphic::TooMuchWork(message, failure.width, failure.height, failure.scans);
        case EInvalidGraphic::gfPrecision: throw EInvalidGraphic::Precision(message, failure.bits);
        default: throw EInvalidGraphic(message, failure.fault);
    }
}

}  // namespace

int JpegDecodingScale(int storedWidth, int storedHeight, int keptWidth, int keptHeight) {
    // libjpeg gives ceil(side x n / 8) pixels along a side at n/8
    const auto given = [](int side, int scale) { return (static_cast<std::int64_t>(side) * scale + 7) / 8; };
    int scale = 1;
    while (scale < 8 && (given(storedWidth, scale) < keptWidth || given(storedHeight, scale) < keptHeight)) ++scale;
    return scale;
}

std::uint64_t JpegWorkLimit(const TPictureBound& bound, std::uint64_t fileBytes, int components) {
    // 8 visits a pixel for each three components or fewer
    const std::uint64_t kVisitsPerPixel = 8 * static_cast<std::uint64_t>((std::max(components, 1) + 2) / 3);
    constexpr std::uint64_t kPixelsPerByte = 128;
    constexpr std::uint64_t kSmallPicture = std::uint64_t{1} << 20;  // always worth its work
    const std::uint64_t w = static_cast<std::uint64_t>(std::max(bound.MaxWidth, 0));
    const std::uint64_t h = static_cast<std::uint64_t>(std::max(bound.MaxHeight, 0));
    const std::uint64_t box = w > 0 && h > 0 ? w * h : std::max(w, h) * std::max(w, h);
    const std::uint64_t paid = std::max({kSmallPicture, box, kPixelsPerByte * fileBytes});
    return kVisitsPerPixel * std::min(WholePictureLimit(bound), paid);
}

TJPEGImage::TJPEGImage(std::shared_ptr<const TJpegFile> file) {
    if (file && file->Width > 0 && file->Height > 0) {
        width_ = file->Width;
        height_ = file->Height;
        decoded_ = TPoint{width_, height_};
        Keep(std::move(file), {});
    }
}

TColor TJPEGImage::PixelAt(int x, int y) const {
    const std::uint8_t* p = RgbRow(y) + 3 * static_cast<std::size_t>(x);
    return static_cast<TColor>(p[0] | (p[1] << 8) | (p[2] << 16));
}

const std::vector<std::uint8_t>& TJPEGImage::Rgb() const {
    static const std::vector<std::uint8_t> none;
    if (!pixels_) return none;
    std::call_once(pixels_->made, [this] {
        if (!pixels_->rgb.empty() || !file_) return;
        // the file decodes as it did when it was made or read: whole, and
        // with no limit on its work
        TDecodeOptions whole;
        whole.limitWork = false;
        pixels_->rgb = DecodeOrRaise(TDecodeInput{file_->Bytes, nullptr, file_->Bytes.size()}, whole).rgb;
    });
    return pixels_->rgb;
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    if (file_) stream.WriteString(file_->Bytes);
}

void TJPEGImage::LoadFromStream(TStream& stream) { LoadFromBytes(stream.ReadString(stream.Size() - stream.Position())); }

void TJPEGImage::LoadFromBytes(const std::string& bytes) { LoadFromBytes(bytes, TPictureBound{}); }

void TJPEGImage::LoadFromBytes(const std::string& bytes, const TPictureBound& bound) {
    TDecodeOptions options;
    options.bound = bound;
    options.quality = Quality;
    Take(DecodeOrRaise(TDecodeInput{bytes, nullptr, bytes.size()}, options), bytes);
}

void TJPEGImage::LoadFromReader(TPictureReader& reader, const TPictureBound& bound) {
    TDecodeOptions options;
    options.bound = bound;
    options.quality = Quality;
    std::string whole;
    TJpegReaderSource source(reader, &whole);
    // the pieces after the one that holds the end marker are not read
    // the size the file declares, or what was read of it (a stream that
    // declares none)
    const std::uint64_t size = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(reader.Size(), 0)),
                                                       reader.Current().size());
    TJpegDecoded decoded = DecodeOrRaise(TDecodeInput{{}, &source, size}, options);
    Take(std::move(decoded), whole);
}

void TJPEGImage::Take(TJpegDecoded decoded, const std::string& read) {
    // the file up to its end marker
    const std::string_view bytes = std::string_view(read).substr(0, read.size() - std::min(decoded.unread, read.size()));
    decoded_ = TPoint{decoded.decodedWidth, decoded.decodedHeight};
    if (decoded.file) {
        // reduced: the file made of its rows, the pixels that file decodes to
        width_ = decoded.width;
        height_ = decoded.height;
        Keep(std::move(decoded.file), {});
        return;
    }
    if (decoded.orientation == 1) {
        width_ = decoded.width;
        height_ = decoded.height;
        Keep(std::make_shared<const TJpegFile>(TJpegFile{std::string(bytes), decoded.coding, width_, height_}), std::move(decoded.rgb));
        return;
    }
    // Turned upright, the pixels are no longer the file's: they are kept
    // turned, with a file made of them.
    const bool side = OnItsSide(decoded.orientation);
    const int width = side ? decoded.height : decoded.width, height = side ? decoded.width : decoded.height;
    KeepEncoded(decoded.upright ? std::move(decoded.rgb)
                                : Upright(decoded.rgb, decoded.width, decoded.height, decoded.orientation),
                width, height);
}

void TJPEGImage::Keep(std::shared_ptr<const TJpegFile> file, std::vector<std::uint8_t> rgb) {
    file_ = std::move(file);
    pixels_ = std::make_shared<TPixels>();
    pixels_->rgb = std::move(rgb);
}

void TJPEGImage::KeepEncoded(std::vector<std::uint8_t> rgb, int width, int height) {
    std::shared_ptr<const TJpegFile> file = EncodeJpeg(rgb.data(), width, height, Quality);
    width_ = width;
    height_ = height;
    Keep(std::move(file), std::move(rgb));
}

void TJPEGImage::Assign(const TBitmap& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = bitmap.Pixel(x, y);
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
            p[0] = static_cast<std::uint8_t>(c & 0xFF);
            p[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
        }
    std::shared_ptr<const TJpegFile> file = EncodeJpeg(rgb.data(), w, h, Quality);
    width_ = w;
    height_ = h;
    decoded_ = TPoint{w, h};
    Keep(std::move(file), {});
}

}  // namespace vrel
