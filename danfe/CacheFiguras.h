// The pictures of the files a printer object prints on document after
// document (the company's logo, the watermark), decoded once. An entry is
// known by the file's whole bytes, which are read again for every document
// (a few kilobytes): a file changed or replaced in any way, whatever its
// size or time stamps, shows its new picture on the next document.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "report/RLMetaPicture.h"
#include "report/graphics/Bitmap.h"

namespace vrel {

class TCacheFiguras {
public:
    // At most this many distinct files are kept, and pictures of this many
    // pixels in all (a larger picture is decoded for its document only).
    static constexpr std::size_t kMaxFiguras = 4;
    static constexpr std::uint64_t kMaxPixels = std::uint64_t{2} << 20;

    struct TFigura {
        std::shared_ptr<const TGraphic> Grafico;
        // The page records' form of the picture, made with it.
        TRLMetaPictureRef Registro;
    };

    // The picture of a file's bytes: the one kept for the same bytes, or
    // decoded now (and kept when it fits); raises the decoder's error for
    // bytes that are no picture. An empty picture is returned, not kept.
    TFigura Figura(const std::string& bytes);
    std::size_t Count() const;

private:
    struct TEntrada {
        std::string bytes;
        TFigura figura;
        std::uint64_t pixels = 0;
    };
    mutable std::mutex mutex_;
    std::list<TEntrada> entradas_;  // the most recently used first
    std::uint64_t pixels_ = 0;
};

}  // namespace vrel
