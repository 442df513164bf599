#include "report/graphics/Picture.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Streams.h"
#include "report/graphics/JpegImage.h"
#include "report/graphics/JpegWriter.h"
#include "report/graphics/PngImage.h"

namespace vrel {

std::unique_ptr<TGraphic> GraphicFromBytes(const std::string& bytes, const TPictureBound& bound) {
    auto starts = [&](std::string_view prefix) { return bytes.compare(0, prefix.size(), prefix) == 0; };
    if (starts("\x89PNG")) return ReadPng(bytes, bound);
    if (starts("\xFF\xD8")) {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromBytes(bytes, bound);
        return jpeg;
    }
    std::unique_ptr<TGraphic> graphic;
    if (starts("BM")) {
        // A picture larger than the bound is reduced as its rows are read,
        // never decoded whole: an uncompressed one from the top, a
        // run-length coded one from the bottom, reduced upside down and
        // turned back (the reduction is the same either way up).
        std::unique_ptr<TAreaReducer> reducer;
        const auto reduce = [&](int width, int height) {
            const TPoint kept = BoundedSize(width, height, bound);
            if (kept.X == width && kept.Y == height) return false;
            reducer = std::make_unique<TAreaReducer>(width, height, kept.X, kept.Y);
            return true;
        };
        const auto add = [&](const std::uint8_t* rgb) { reducer->AddRow(rgb); };
        if (ForEachBmpRow(bytes, reduce, add)) return std::make_unique<TBitmap>(reducer->Result());
        if (ForEachRunLengthRow(bytes, WholePictureLimit(bound), reduce, add)) {
            auto bitmap = std::make_unique<TBitmap>(reducer->Result());
            const int w = bitmap->Width(), h = bitmap->Height();
            for (int y = 0; y < h / 2; ++y)
                std::swap_ranges(bitmap->ScanLine(y), bitmap->ScanLine(y) + w, bitmap->ScanLine(h - 1 - y));
            return bitmap;
        }
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->LoadFromBytes(bytes, WholePictureLimit(bound));
        graphic = std::move(bitmap);
    } else if (starts(std::string_view("\0\0\1\0", 4))) {
        graphic = std::make_unique<TIcon>();
        TStringStream stream(bytes);
        graphic->LoadFromStream(stream);
    } else {
        throw EInvalidGraphic("Unknown picture format", EInvalidGraphic::gfUnknownFormat);
    }
    const TPoint kept = BoundedSize(graphic->Width(), graphic->Height(), bound);
    if (kept.X == graphic->Width() && kept.Y == graphic->Height()) return graphic;
    return ReducedGraphic(*graphic, kept.X, kept.Y);
}

namespace {

// The most bytes of a file whose first piece is `head` that its picture
// needs, read from its header; a header declaring more than the decoders
// take, or a file of no format they read, is refused here.
std::uint64_t BytesNeeded(std::string_view head, const TPictureBound& bound) {
    if (head.starts_with("BM")) return BmpBytesNeeded(head, WholePictureLimit(bound));
    if (head.starts_with("\x89PNG")) return PngBytesNeeded(head, bound);
    if (head.starts_with(std::string_view("\0\0\1\0", 4))) return IconBytesNeeded(head);
    throw EInvalidGraphic("Unknown picture format", EInvalidGraphic::gfUnknownFormat);
}

// The bytes of a picture file other than a JPEG, read on from its first
// piece no further than its picture needs: up to a PNG's end chunk, and
// never past BytesNeeded.
std::string PictureBytes(TPictureReader& reader, const TPictureBound& bound) {
    const std::string_view first = reader.Current();
    const bool png = first.starts_with("\x89PNG");
    // a PNG chunk's frame more: a chunk that starts within the bound is read
    // whole enough to be refused for where it ends, as the bytes held whole are
    const std::uint64_t most = BytesNeeded(first, bound) + (png ? 12 : 0);
    std::string bytes(first.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), most))));
    std::size_t chunk = 8, end = 0;
    // (a PNG chunk that ends past `most` is refused as the bytes are read)
    while (bytes.size() < most && !(png && ((end = PngEndOfFile(bytes, chunk)) != 0 ? bytes.size() >= end : chunk > most))) {
        const std::string_view piece = reader.Next();
        if (piece.empty()) break;
        bytes.append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), most - bytes.size()))));
    }
    if (end != 0 && bytes.size() > end) bytes.resize(end);
    return bytes;
}

}  // namespace

std::unique_ptr<TGraphic> GraphicFromStream(TStream& stream, const TPictureBound& bound,
                                            const TPictureReader::TWatcher& watcher) {
    TPictureReader reader(stream, watcher);
    const std::string_view first = reader.Next();
    if (first.size() < TPictureReader::kPiece) return GraphicFromBytes(std::string(first), bound);
    // whatever the outcome, a watcher sees the whole file
    const auto finish = [&] {
        if (reader.Watched()) reader.Finish();
    };
    std::unique_ptr<TGraphic> graphic;
    try {
        if (first.starts_with("\xFF\xD8")) {
            auto jpeg = std::make_unique<TJPEGImage>();
            jpeg->LoadFromReader(reader, bound);
            graphic = std::move(jpeg);
        } else {
            graphic = GraphicFromBytes(PictureBytes(reader, bound), bound);
        }
    } catch (const EInvalidGraphic&) {
        finish();
        throw;
    }
    finish();
    return graphic;
}

std::unique_ptr<TStream> OpenPictureFile(const std::string& fileName) {
    // A device, a pipe or a folder is refused before it is opened: a pipe
    // would hold the open until a writer comes, a device read without end.
    struct stat before {};
    if (::stat(fileName.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        throw EFOpenError("Cannot open file \"" + fileName + "\". Not a regular file");
    auto file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    // the name may have been given to another file meanwhile
    struct stat opened {};
    if (::fstat(file->Handle(), &opened) != 0 || !S_ISREG(opened.st_mode))
        throw EFOpenError("Cannot open file \"" + fileName + "\". Not a regular file");
    return file;
}

std::unique_ptr<TGraphic> GraphicFromFile(const std::string& fileName, const TPictureBound& bound,
                                          const TPictureReader::TWatcher& watcher) {
    const std::unique_ptr<TStream> file = OpenPictureFile(fileName);
    return GraphicFromStream(*file, bound, watcher);
}

std::unique_ptr<TGraphic> ReducedGraphic(const TGraphic& graphic, int width, int height) {
    const int w = graphic.Width(), h = graphic.Height();
    // A photograph stays a JPEG, its PDF keeping the compact form of one:
    // its rows, as they are kept, reduced straight into the file.
    if (const auto* source = dynamic_cast<const TJPEGImage*>(&graphic)) {
        TAreaReducer reducer(w, h, width, height, TAreaReducer::roRgbRows);
        TJpegWriter writer(std::clamp(width, 1, std::max(w, 1)), std::clamp(height, 1, std::max(h, 1)), source->Quality);
        for (int y = 0; y < h; ++y)
            if (const std::uint8_t* row = reducer.AddRow(source->RgbRow(y)); row && !writer.AddRow(row)) break;
        auto jpeg = std::make_unique<TJPEGImage>(writer.Finish());
        jpeg->Quality = source->Quality;
        return jpeg;
    }
    TAreaReducer reducer(w, h, width, height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * 3);
    const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);  // read without a virtual call
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            TColor c = bitmap ? bitmap->Pixel(x, y) : graphic.PixelAt(x, y);
            c = c == clNone ? clWhite : ColorToRGB(c);
            std::uint8_t* p = &rgb[3 * static_cast<std::size_t>(x)];
            p[0] = static_cast<std::uint8_t>(c & 0xFF);
            p[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
        }
        reducer.AddRow(rgb.data());
    }
    return std::make_unique<TBitmap>(reducer.Result());
}

void TPicture::LoadFromFile(const std::string& fileName) { graphic_ = GraphicFromFile(fileName, TPictureBound{}); }

void TPicture::LoadFromBytes(const std::string& bytes) { graphic_ = GraphicFromBytes(bytes); }

}  // namespace vrel
