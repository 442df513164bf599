// The picture container: holds one graphic of any kind the engine reads,
// chosen by the file's own signature (BMP, PNG, JPEG, ICO), not its name.
#pragma once

#include <memory>
#include <string>

#include "platform/Streams.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/PictureReader.h"
#include "report/graphics/Reduction.h"

namespace vrel {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    const TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }
    void Clear() { graphic_.reset(); }

    // Reads a picture file through GraphicFromFile, without a box's bound
    // (the control that shows it is not known yet): a regular file only,
    // read no further than its picture needs, under the decoders' limits.
    // An unknown or damaged file raises EInvalidGraphic and leaves the
    // picture as it was.
    void LoadFromFile(const std::string& fileName);
    void LoadFromBytes(const std::string& bytes);

private:
    std::unique_ptr<TGraphic> graphic_;
};

// The graphic of a picture file's bytes, by signature, kept under the
// bound: a picture larger than it is reduced (a PNG or a bitmap file to a
// bitmap of the colours the page records show, a JPEG to a JPEG; see
// TJPEGImage and ReadPng). An uncompressed bitmap file is reduced as its
// rows are read (ForEachBmpRow), never decoded whole.
std::unique_ptr<TGraphic> GraphicFromBytes(const std::string& bytes, const TPictureBound& bound = {});
// The same of a stream read from its position through TPictureReader,
// never more than TPictureReader::kPiece bytes at once: a stream that ends
// within its first piece is decoded from those bytes, a larger JPEG as its
// pieces come up to its end marker (TJPEGImage::LoadFromReader); any other
// picture's header is read from the first piece, which refuses a picture
// larger than the decoders take or a file of no format they read at once,
// and the file is read on only as far as that picture needs
// (BmpBytesNeeded, PngBytesNeeded up to the end chunk, IconBytesNeeded).
// `watcher`, when given, is handed every piece read, and the stream is then
// read to its end whatever the outcome (a digest of the whole file).
std::unique_ptr<TGraphic> GraphicFromStream(TStream& stream, const TPictureBound& bound,
                                            const TPictureReader::TWatcher& watcher = {});
// A picture file opened for reading, shared with any writer (a file that
// another writer holds open can still be read); raises EFOpenError, also
// for anything but a regular file (a device, a pipe, a folder), which is
// refused before it is opened.
std::unique_ptr<TStream> OpenPictureFile(const std::string& fileName);
// GraphicFromStream of a file opened by OpenPictureFile; raises the file's
// errors (EFOpenError, EReadError).
std::unique_ptr<TGraphic> GraphicFromFile(const std::string& fileName, const TPictureBound& bound,
                                          const TPictureReader::TWatcher& watcher = {});
// The graphic reduced to width x height pixels (no larger than its own),
// each the mean of the area it covers, fully transparent pixels taken as
// white: a bitmap, or a JPEG of it for a JPEG picture.
std::unique_ptr<TGraphic> ReducedGraphic(const TGraphic& graphic, int width, int height);

}  // namespace vrel
