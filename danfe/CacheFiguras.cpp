#include "danfe/CacheFiguras.h"

#include <sys/stat.h>

#include <optional>

#include "foundation/Quibcode.h"
#include "platform/Streams.h"
#include "report/graphics/Picture.h"
#include "report/graphics/PictureReader.h"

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

std::unique_ptr<TStream> TCacheFiguras::AbrirArquivo(const std::string& arquivo) { return OpenPictureFile(arquivo); }

TCacheFiguras::TCacheFiguras(std::function<std::chrono::system_clock::time_point()> agora,
                             std::function<std::unique_ptr<TStream>(const std::string&)> abrir)
    : agora_(std::move(agora)), abrir_(std::move(abrir)) {}

TCacheFiguras::TFigura TCacheFiguras::Figura(const std::string& arquivo, const TPictureBound& limite) {
    TIdentidade antes;
    const bool conhecida = Identidade(arquivo, antes);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entradas_.begin(); conhecida && it != entradas_.end(); ++it)
            if (it->assentado && it->limite == limite && it->arquivo == arquivo && it->identidade == antes) {
                entradas_.splice(entradas_.begin(), entradas_, it);
                return Resultado(*it);
            }
        ++leituras_;
    }
    const auto inicio = std::chrono::duration_cast<std::chrono::nanoseconds>(agora_().time_since_epoch()).count();
    // The file's content is known by its digest, taken as the file is read
    // piece by piece (a camera's picture is never held whole).
    std::string resumo;
    {
        const std::unique_ptr<TStream> leitura = abrir_(arquivo);
        TSha1 sha1;
        TPictureReader(*leitura, [&](std::string_view pedaco) { sha1.Update(pedaco); }).Finish();
        resumo = sha1.Final();
    }
    TIdentidade depois;
    // What was read is what the identity stands for only when the file did
    // not change while it was read, and its last change lies far enough back
    // that a change to come gets a later time.
    const bool assentado = conhecida && Identidade(arquivo, depois) && depois == antes &&
                           antes.alterado < inicio - std::chrono::nanoseconds(kAssentamento).count();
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
                return Resultado(*it);
            }
        ++decodificacoes_;
    }
    // Decoded outside the lock: another document may use the cache meanwhile.
    // The file is read again as it is decoded. A settled file is the content
    // digested while its identity stays (checked once decoded: a change in
    // between leaves the picture unkept); any other has its digest taken
    // again as it is decoded, and is kept under the content decoded.
    TEntrada nova{resumo, limite, {}, {}, false, {}, 0, nullptr};
    std::optional<TSha1> decodificado;
    TPictureReader::TWatcher vigia;
    if (!assentado) {
        decodificado.emplace();
        vigia = [&](std::string_view pedaco) { decodificado->Update(pedaco); };
    }
    try {
        const std::unique_ptr<TStream> leitura = abrir_(arquivo);
        std::shared_ptr<const TGraphic> grafico = GraphicFromStream(*leitura, limite, vigia);
        if (!grafico || grafico->Empty()) return TFigura{std::move(grafico), nullptr};
        nova.figura = TFigura{grafico, std::make_shared<const TRLPictureRecords>(grafico)};
        nova.pixels = static_cast<std::uint64_t>(grafico->Width()) * static_cast<std::uint64_t>(grafico->Height());
        if (nova.pixels > kMaxPixels) return nova.figura;
    } catch (const EInvalidGraphic& e) {
        nova.recusa = std::make_shared<const EInvalidGraphic>(e);
    }
    if (decodificado) {
        nova.resumo = decodificado->Final();
    } else if (TIdentidade agora; !Identidade(arquivo, agora) || agora != antes) {
        return Resultado(nova);  // changed while it was decoded: this document's picture only
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    for (TEntrada& e : entradas_)
        if (e.resumo == nova.resumo && e.limite == limite) return Resultado(e);  // kept by another document meanwhile
    lembrar(nova);
    Guardar(std::move(nova));
    return Resultado(entradas_.front());
}

const TCacheFiguras::TFigura& TCacheFiguras::Resultado(const TEntrada& e) {
    if (e.recusa) throw EInvalidGraphic(*e.recusa);
    return e.figura;
}

void TCacheFiguras::Guardar(TEntrada entrada) {
    pixels_ += entrada.pixels;
    entradas_.push_front(std::move(entrada));
    while (entradas_.size() > kMaxFiguras || pixels_ > kMaxPixels) {
        pixels_ -= entradas_.back().pixels;
        entradas_.pop_back();
    }
}

std::size_t TCacheFiguras::Count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entradas_.size();
}

std::size_t TCacheFiguras::Leituras() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return leituras_;
}

std::vector<std::shared_ptr<const TGraphic>> TCacheFiguras::Graficos() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<const TGraphic>> graficos;
    for (const TEntrada& e : entradas_)
        if (e.figura.Grafico) graficos.push_back(e.figura.Grafico);
    return graficos;
}

std::size_t TCacheFiguras::Decodificacoes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return decodificacoes_;
}

}  // namespace vrel
