/*
 * Feeds libjpeg from a reader's pieces without copying them for the decoder. The constructor hands
 * over the current piece, and libjpeg's callbacks fetch the later ones as the buffer runs out.
 * Each piece's memory must therefore stay valid until libjpeg has used it up.
 */
#include "report/graphics/JpegReaderSource.h"

#include <jerror.h>

#include <type_traits>

namespace vrel {

namespace {

static_assert(std::is_standard_layout_v<TJpegReaderSource>, "libjpeg's pointer to the base is one to the source");

TJpegReaderSource& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<TJpegReaderSource*>(info->src); }

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    TJpegReaderSource& source = SourceOf(info);
    std::string_view piece;
    bool failed = false;
    try {
        piece = source.reader->Next();
    } catch (...) {
        source.readError = std::current_exception();
        failed = true;
    }
    // left outside the handler: libjpeg's error exit does not return
    if (failed) ERREXIT(info, JERR_FILE_READ);
    if (piece.empty()) {
        // Static because libjpeg reads these bytes after the return; they never enter `whole`,
        // which gets only what the reader gave.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        source.base.next_input_byte = kEnd;
        source.base.bytes_in_buffer = 2;
        return TRUE;
    }
    if (source.whole) source.whole->append(piece);
    source.base.next_input_byte = reinterpret_cast<const JOCTET*>(piece.data());
    source.base.bytes_in_buffer = piece.size();
    return TRUE;
}

// Refills through FillInput, so skipped pieces still reach `whole`. Skipping 700 with 300 buffered
// leaves 400; a next piece of 512 then keeps 112. A count equal to the buffer empties it without a
// refill.
void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    TJpegReaderSource& source = SourceOf(info);
    while (count > static_cast<long>(source.base.bytes_in_buffer)) {
        count -= static_cast<long>(source.base.bytes_in_buffer);
        FillInput(info);
    }
    source.base.next_input_byte += count;
    source.base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

}  // namespace

TJpegReaderSource::TJpegReaderSource(TPictureReader& r, std::string* w) : reader(&r), whole(w) {
    const std::string_view first = reader->Current();
    // The reader is already on this piece, so FillInput, which starts with Next, would not add it.
    if (whole) whole->assign(first);
    base.next_input_byte = reinterpret_cast<const JOCTET*>(first.data());
    base.bytes_in_buffer = first.size();
    base.init_source = InitSource;
    base.fill_input_buffer = FillInput;
    base.skip_input_data = SkipInput;
    base.resync_to_restart = jpeg_resync_to_restart;
    base.term_source = TermSource;
}

}  // namespace vrel
