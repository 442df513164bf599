#include "danfe/CacheFiguras.h"

#include "report/graphics/Picture.h"

namespace vrel {

TCacheFiguras::TFigura TCacheFiguras::Figura(const std::string& bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
            if (it->bytes == bytes) {
                entradas_.splice(entradas_.begin(), entradas_, it);
                return it->figura;
            }
    }
    // Decoded outside the lock: another document may use the cache meanwhile.
    std::shared_ptr<const TGraphic> grafico = GraphicFromBytes(bytes);
    if (!grafico || grafico->Empty()) return TFigura{std::move(grafico), nullptr};
    TFigura figura{grafico, MakeMetaPicture(grafico.get())};
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(grafico->Width()) * static_cast<std::uint64_t>(grafico->Height());
    if (pixels > kMaxPixels) return figura;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const TEntrada& e : entradas_)
        if (e.bytes == bytes) return e.figura;  // kept by another document meanwhile
    entradas_.push_front(TEntrada{bytes, figura, pixels});
    pixels_ += pixels;
    while (entradas_.size() > kMaxFiguras || pixels_ > kMaxPixels) {
        pixels_ -= entradas_.back().pixels;
        entradas_.pop_back();
    }
    return figura;
}

std::size_t TCacheFiguras::Count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entradas_.size();
}

}  // namespace vrel
