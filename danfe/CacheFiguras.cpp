#include "danfe/CacheFiguras.h"

#include <sys/stat.h>

#include "foundation/Quibcode.h"
#include "platform/Streams.h"
#include "report/graphics/Picture.h"

namespace vrel {

namespace {

std::int64_t Nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// False when the name stands for nothing (the reading then says why).
bool Identidade(const std::string& arquivo, TCacheFiguras::TIdentidade& identidade) {
    struct stat info {};
    if (::stat(arquivo.c_str(), &info) != 0) return false;
    identidade = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                  static_cast<std::uint64_t>(info.st_size), Nanos(info.st_mtim), Nanos(info.st_ctim)};
    return true;
}

}  // namespace

TCacheFiguras::TCacheFiguras(std::function<std::chrono::system_clock::time_point()> agora) : agora_(std::move(agora)) {}

TCacheFiguras::TFigura TCacheFiguras::Figura(const std::string& arquivo, const TPictureBound& limite) {
    TIdentidade antes;
    const bool conhecida = Identidade(arquivo, antes);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entradas_.begin(); conhecida && it != entradas_.end(); ++it)
            if (it->assentado && it->limite == limite && it->arquivo == arquivo && it->identidade == antes) {
                entradas_.splice(entradas_.begin(), entradas_, it);
                return it->figura;
            }
        ++leituras_;
    }
    const auto inicio = std::chrono::duration_cast<std::chrono::nanoseconds>(agora_().time_since_epoch()).count();
    const std::string bytes = LoadFileBytes(arquivo);
    TIdentidade depois;
    // What was read is what the identity stands for only when the file did
    // not change while it was read, and its last change lies far enough back
    // that a change to come gets a later time.
    const bool assentado = conhecida && Identidade(arquivo, depois) && depois == antes &&
                           antes.alterado < inicio - std::chrono::nanoseconds(kAssentamento).count();
    const std::string resumo = SHA1Digest(bytes);
    const auto lembrar = [&](TEntrada& e) {
        e.arquivo = arquivo;
        e.identidade = antes;
        e.assentado = assentado;
    };
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
            if (it->resumo == resumo && it->limite == limite) {
                lembrar(*it);
                entradas_.splice(entradas_.begin(), entradas_, it);
                return it->figura;
            }
    }
    // Decoded outside the lock: another document may use the cache meanwhile.
    std::shared_ptr<const TGraphic> grafico = GraphicFromBytes(bytes, limite);
    if (!grafico || grafico->Empty()) return TFigura{std::move(grafico), nullptr};
    TFigura figura{grafico, std::make_shared<const TRLPictureRecords>(grafico)};
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(grafico->Width()) * static_cast<std::uint64_t>(grafico->Height());
    if (pixels > kMaxPixels) return figura;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (TEntrada& e : entradas_)
        if (e.resumo == resumo && e.limite == limite) return e.figura;  // kept by another document meanwhile
    entradas_.push_front(TEntrada{resumo, limite, {}, {}, false, figura, pixels});
    lembrar(entradas_.front());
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

std::size_t TCacheFiguras::Leituras() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return leituras_;
}

}  // namespace vrel
