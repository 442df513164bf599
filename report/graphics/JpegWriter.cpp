#include "report/graphics/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "report/graphics/JpegImage.h"

namespace vrel {

// libjpeg's state for one file. An error of libjpeg jumps back to the step
// that called it (each sets its own return point), which returns false; no
// C++ object lives in the frames jumped over.
struct TJpegWriter::TState {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    unsigned char* buffer = nullptr;  // the file as it grows (jpeg_mem_dest's)
    unsigned long size = 0;
    int width = 0, height = 0;
    bool failed = false;
    std::string failure;

    ~TState() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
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
        jpeg_mem_dest(&s->info, &s->buffer, &s->size);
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
    file.Bytes.assign(reinterpret_cast<const char*>(s.buffer), s.size);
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
