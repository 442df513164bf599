/*
 * Gathers a stream's reads into full pieces in one reused buffer, showing each to the watcher
 * before the caller gets it.
 */
#include "report/graphics/PictureReader.h"

#include "platform/Exception.h"

namespace vrel {

TPictureReader::TPictureReader(TStream& stream, TWatcher watcher)
    : stream_(stream), watcher_(std::move(watcher)), buffer_(kPiece, '\0') {}

std::string_view TPictureReader::Next() {
    std::size_t used = 0;
    // A short read only continues the loop; a read of 0 sets ended_, after which the stream is not
    // read again.
    while (!ended_ && used < buffer_.size()) {
        const std::int64_t n = stream_.Read(buffer_.data() + used, static_cast<std::int64_t>(buffer_.size() - used));
        if (n < 0) throw EReadError("Stream read error");
        if (n == 0) ended_ = true;
        used += static_cast<std::size_t>(n);
    }
    current_ = std::string_view(buffer_.data(), used);
    if (watcher_ && used > 0) watcher_(current_);
    return current_;
}

// Leaves Current() empty; a further call reads nothing and hands the watcher nothing.
void TPictureReader::Finish() {
    while (!Next().empty()) {
    }
}

}  // namespace vrel
