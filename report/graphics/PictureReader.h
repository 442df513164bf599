// A picture file read through one buffer of a bounded size, piece after
// piece, whatever the file's size: a camera's picture of some megabytes is
// never held whole on its way to the decoder, and whoever watches the
// pieces (a digest of the file) sees every byte once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Streams.h"

namespace vrel {

class TPictureReader {
public:
    // The most bytes read, and held, at once.
    static constexpr std::size_t kPiece = 64 * 1024;
    using TWatcher = std::function<void(std::string_view)>;

    // Reads `stream` from its position; `watcher`, when given, is handed
    // every piece as it is read.
    explicit TPictureReader(TStream& stream, TWatcher watcher = {});
    TPictureReader(const TPictureReader&) = delete;
    TPictureReader& operator=(const TPictureReader&) = delete;

    // The next piece: kPiece bytes, fewer only at the stream's end, empty
    // past it. The piece stays valid until the next call. A failed read
    // raises EReadError ("Stream read error").
    std::string_view Next();
    // The last piece Next gave.
    std::string_view Current() const { return current_; }
    // Reads the rest of the stream, piece by piece (for the watcher).
    void Finish();
    bool Watched() const { return static_cast<bool>(watcher_); }
    // The stream's size as it declares it (a file's when it was opened).
    std::int64_t Size() const { return stream_.Size(); }

private:
    TStream& stream_;
    TWatcher watcher_;
    std::string buffer_;
    std::string_view current_;
    bool ended_ = false;
};

}  // namespace vrel
