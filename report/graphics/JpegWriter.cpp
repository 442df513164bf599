#include "report/graphics/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "report/graphics/JpegImage.h"

namespace vrel {

// libjpeg's state for one file. An error of libjpeg jumps back to the step
// that called it (each sets its own return point), which returns false; no
// C++ object lives in the frames jumped over. The file grows in `bytes`,
// which the state owns whether the file is finished or left partway (a
// picture whose decoding failed): libjpeg's memory destination hands its
// buffer over only when the file is finished, and frees the first one as
// soon as it grows.
struct TJpegWriter::TState {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    std::string bytes;
    std::size_t size = 0;  // the file's bytes, once finished
    int width = 0, height = 0;
    bool failed = false;
    std::string failure;

    ~TState() { jpeg_destroy_compress(&info); }

    static TState& Of(j_compress_ptr info) { return *static_cast<TState*>(info->client_data); }
    // The room for the file: the whole of `bytes`, doubled each time it is
    // full.
    static void Begin(j_compress_ptr info) {
        TState& s = Of(info);
        s.bytes.assign(4096, '\0');
        s.destination.next_output_byte = reinterpret_cast<JOCTET*>(s.bytes.data());
        s.destination.free_in_buffer = s.bytes.size();
    }
    static boolean Grow(j_compress_ptr info) {
        TState& s = Of(info);
        const std::size_t full = s.bytes.size();
        bool grown = true;
        try {
            s.bytes.resize(2 * full);
        } catch (const std::bad_alloc&) {
            grown = false;
        }
        // left outside the handler: libjpeg's error exit does not return
        if (!grown) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
        s.destination.next_output_byte = reinterpret_cast<JOCTET*>(s.bytes.data()) + full;
        s.destination.free_in_buffer = full;
        return TRUE;
    }
    static void Close(j_compress_ptr info) {
        TState& s = Of(info);
        s.size = s.bytes.size() - s.destination.free_in_buffer;
    }

    static void Fail(j_common_ptr common) {
        auto* state = static_cast<TState*>(common->client_data);
        char message[JMSG_LENGTH_MAX] = {};
        (*common->err->format_message)(common, message);
        state->failure = message;
        std::longjmp(state->jump, 1);
    }
    static void Silent(j_common_ptr) {}

    // The steps of libjpeg, each false when libjpeg failed (`failure` says
    // why): its error returns to the step that called it.
    static bool Start(TState* s, int quality) {
        if (setjmp(s->jump)) return false;
        jpeg_create_compress(&s->info);
        s->destination.init_destination = Begin;
        s->destination.empty_output_buffer = Grow;
        s->destination.term_destination = Close;
        s->info.dest = &s->destination;
        s->info.image_width = static_cast<JDIMENSION>(s->width);
        s->info.image_height = static_cast<JDIMENSION>(s->height);
        s->info.input_components = 3;
        s->info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&s->info);
        jpeg_set_quality(&s->info, quality, TRUE);
        jpeg_start_compress(&s->info, TRUE);
        return true;
    }
    static bool Write(TState* s, JSAMPROW row) {
        if (setjmp(s->jump)) return false;
        jpeg_write_scanlines(&s->info, &row, 1);
        return true;
    }
    static bool End(TState* s) {
        if (setjmp(s->jump)) return false;
        jpeg_finish_compress(&s->info);
        return true;
    }
};

TJpegWriter::TJpegWriter(int width, int height, int quality) : state_(std::make_unique<TState>()) {
    TState& s = *state_;
    s.width = width;
    s.height = height;
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kMaxPictureSide ||
        static_cast<std::uint32_t>(height) > kMaxPictureSide) {
        s.failed = true;
        s.failure = "no picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return;
    }
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = TState::Fail;
    s.errors.output_message = TState::Silent;
    s.info.client_data = &s;  // kept by jpeg_create_compress
    s.failed = !TState::Start(&s, quality);
}

TJpegWriter::~TJpegWriter() = default;

bool TJpegWriter::AddRow(const std::uint8_t* rgb) {
    TState& s = *state_;
    if (s.failed || s.info.next_scanline >= s.info.image_height) return false;
    s.failed = !TState::Write(&s, const_cast<JSAMPROW>(rgb));
    return !s.failed;
}

std::shared_ptr<const TJpegFile> TJpegWriter::Finish() {
    TState& s = *state_;
    if (!s.failed && s.info.next_scanline < s.info.image_height) {
        s.failed = true;
        s.failure = "rows missing";
    }
    if (!s.failed) s.failed = !TState::End(&s);
    if (s.failed) throw EInvalidGraphic("Cannot encode the JPEG image: " + s.failure);
    TJpegFile file;
    s.bytes.resize(s.size);
    file.Bytes = std::move(s.bytes);
    file.Coding.Components = 3;
    file.Coding.ColorSpace = TJpegCoding::csYCbCr;
    file.Width = s.width;
    file.Height = s.height;
    return std::make_shared<const TJpegFile>(std::move(file));
}

const std::string& TJpegWriter::Failure() const { return state_->failure; }

std::shared_ptr<const TJpegFile> EncodeJpeg(const std::uint8_t* rgb, int width, int height, int quality) {
    TJpegWriter writer(width, height, quality);
    const std::size_t row = static_cast<std::size_t>(std::max(width, 0)) * 3;
    for (int y = 0; y < height; ++y)
        if (!writer.AddRow(rgb + static_cast<std::size_t>(y) * row)) break;
    return writer.Finish();
}

}  // namespace vrel
