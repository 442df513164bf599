// The picture decoders a logo or watermark file reaches (PNG, JPEG, BMP,
// ICO): any bytes decode into a picture or raise the library's error. A
// picture that decodes stays within the pixel limit, every pixel of it can
// be read, and a bitmap reads back the same from the file it saves. A PNG
// or JPEG larger than a small bound is read under it too (reduced as its
// rows come) and keeps no more pixels than the bound, or, for a progressive
// JPEG of more pixels than its bound allows, is refused as such.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Streams.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Picture.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

inline void FuzzPictures(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<TGraphic> graphic;
    try {
        graphic = GraphicFromBytes(std::string(AsText(data, size)));
    } catch (const Exception&) {
        return;  // damaged, too large or unsupported: refused with a message
    }
    Require(graphic != nullptr, "a picture that loads is returned");
    const int w = graphic->Width(), h = graphic->Height();
    Require(w >= 0 && h >= 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= kMaxPicturePixels,
            "a decoded picture stays within the pixel limit");
    // At most 65 x 65 sample points, the last row and column included, so
    // that large pictures stay quick.
    auto samples = [](int n) {
        std::vector<int> at;
        for (int i = 0; i < n; i += std::max(1, n / 64)) at.push_back(i);
        if (n > 0 && at.back() != n - 1) at.push_back(n - 1);
        return at;
    };
    const std::vector<int> xs = samples(w), ys = samples(h);
    std::uint64_t sum = 0;
    for (const int y : ys)
        for (const int x : xs) sum += static_cast<std::uint32_t>(graphic->PixelAt(x, y));
    Require(sum < (std::uint64_t{1} << 62), "pixels read");
    const TPictureBound bound{48, 32};
    const std::string_view text = AsText(data, size);
    const bool reducedAsRead = text.substr(0, 4) == "\x89PNG" || text.substr(0, 2) == "\xFF\xD8";
    if (reducedAsRead && (w > bound.MaxWidth || h > bound.MaxHeight)) {
        std::unique_ptr<TGraphic> kept;
        try {
            kept = GraphicFromBytes(std::string(text), bound);
        } catch (const EInvalidGraphic& e) {
            // the same bytes read whole are read under a bound too, but for
            // a progressive JPEG too large to decode whole for a small box
            Require(e.Fault() == EInvalidGraphic::gfProgressiveTooLarge,
                    "a picture read whole is read under a bound too");
            return;
        } catch (const Exception&) {
            Require(false, "a picture read whole is read under a bound too");
        }
        Require(kept && kept->Width() >= 1 && kept->Height() >= 1 && kept->Width() <= bound.MaxWidth &&
                    kept->Height() <= bound.MaxHeight,
                "a picture read under a bound fits it");
        for (int y = 0; y < kept->Height(); ++y)
            for (int x = 0; x < kept->Width(); ++x) sum += static_cast<std::uint32_t>(kept->PixelAt(x, y));
    }
    // The round trip of a bitmap (up to 4 megapixels: a large one costs
    // seconds under the sanitizers without finding more).
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic.get());
    if (bitmap && !bitmap->Empty() && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= (1u << 22)) {
        TStringStream saved;
        bitmap->SaveToStream(saved);
        TBitmap again;
        TStringStream reread(saved.DataString());
        again.LoadFromStream(reread);
        Require(again.Width() == w && again.Height() == h, "a saved bitmap reads back at its size");
        for (const int y : ys)
            for (const int x : xs)
                Require(again.Pixel(x, y) == bitmap->Pixel(x, y), "a saved bitmap reads back with its pixels");
    }
}

}  // namespace vrel::fuzz
