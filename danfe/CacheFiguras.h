// The pictures of the files a printer object prints on document after
// document (the company's logo, the watermark), decoded once and kept at the
// size the documents show them, with their page records at each size they
// are drawn at. An entry is known by its file's content (a SHA-1 of its
// bytes) and the bound it is kept under (the same file in boxes of other
// sizes is kept once for each): a file changed or replaced in any way, whatever its size or time
// stamps, shows its new picture on the next document. A file is read again
// unless its device, inode, size and modification and change times are
// those of the last reading and its change time lay 2 s before that
// reading began: any later change of the file sets its change time to a
// later time (a camera's picture of some megabytes is then not read for
// every document). A file is read piece by piece through a buffer of a
// bounded size (TPictureReader), never whole: once for its digest, and once
// more as it is decoded when nothing is kept for its content. A settled
// file is kept under the first digest when its identity still holds once
// it is decoded (one changed meanwhile gives that document its picture
// without keeping it); any other has its digest taken again as it is
// decoded and is kept under the content decoded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "report/RLMetaPicture.h"
#include "report/graphics/Bitmap.h"
#include "report/graphics/Reduction.h"

namespace vrel {

// What the largest box the layouts give a picture (the watermark's, 353 x
// 245 page pixels) shows at kPictureDpi. A picture is decoded for the box it
// prints in (TDFeReportTavrin::LimiteDaCaixa), neither of its sides over
// this bound's longer one (a larger box set by the program's settings shows
// it a little softer); a picture drawn at its own size is kept under this
// bound.
constexpr TPictureBound kLimiteFiguras{PixelsShown(353), PixelsShown(245)};

class TCacheFiguras {
public:
    // At most this many distinct files are kept, and pictures of this many
    // pixels in all (two pictures at kLimiteFiguras).
    static constexpr std::size_t kMaxFiguras = 4;
    static constexpr std::uint64_t kMaxPixels = std::uint64_t{8} << 20;
    // How long before a reading a file's change time must lie for the file
    // to be taken as it was without reading it (more than the time stamps'
    // resolution on any file system a logo lies on).
    static constexpr std::chrono::seconds kAssentamento{2};

    struct TFigura {
        std::shared_ptr<const TGraphic> Grafico;
        // The page records of the picture, made as documents draw it.
        std::shared_ptr<const TRLPictureRecords> Registros;
    };

    // A file opened for reading, shared with any writer (raises the file's
    // errors).
    static std::unique_ptr<TStream> AbrirArquivo(const std::string& arquivo);
    // `agora` is the clock file times are compared with (the system's);
    // `abrir` opens a file for each reading of it.
    explicit TCacheFiguras(std::function<std::chrono::system_clock::time_point()> agora = std::chrono::system_clock::now,
                           std::function<std::unique_ptr<TStream>(const std::string&)> abrir = AbrirArquivo);

    // The picture of a file under the bound: the one kept for the same
    // content and bound, or decoded now and kept when it fits; raises the
    // file's errors and the decoder's (EInvalidGraphic). An empty picture is
    // returned, not kept. A refusal of the decoder is kept as a picture is
    // (it depends on the content and the bound alone): the same file is
    // refused again with it, neither read nor decoded while it is settled.
    TFigura Figura(const std::string& arquivo, const TPictureBound& limite = kLimiteFiguras);
    std::size_t Count() const;
    // How many times a file was read, and a picture decoded (diagnostics
    // for the tests).
    std::size_t Leituras() const;
    std::size_t Decodificacoes() const;
    // The pictures kept, the most recently used first (a diagnostic for the
    // benchmarks: the size a logo was decoded at).
    std::vector<std::shared_ptr<const TGraphic>> Graficos() const;

    // Which file a name stood for, and when it last changed.
    struct TIdentidade {
        std::uint64_t dispositivo = 0, inode = 0, tamanho = 0;
        std::int64_t modificado = 0, alterado = 0;  // nanoseconds since 1970
        bool operator==(const TIdentidade&) const = default;
    };

private:
    struct TEntrada {
        std::string resumo;   // SHA-1 of the file's bytes
        TPictureBound limite;  // what the picture is kept under
        std::string arquivo;  // the name it was last read under
        TIdentidade identidade;
        bool assentado = false;  // identidade may stand for the content
        TFigura figura;
        std::uint64_t pixels = 0;
        std::shared_ptr<const EInvalidGraphic> recusa;  // the decoder's refusal, kept instead of a picture
    };
    // The entry's picture, or its refusal raised.
    static const TFigura& Resultado(const TEntrada& e);
    // Keeps a new entry first, dropping the least recently used past the
    // bounds; the caller holds the lock.
    void Guardar(TEntrada entrada);
    std::function<std::chrono::system_clock::time_point()> agora_;
    std::function<std::unique_ptr<TStream>(const std::string&)> abrir_;
    mutable std::mutex mutex_;
    std::list<TEntrada> entradas_;  // the most recently used first
    std::uint64_t pixels_ = 0;
    std::size_t leituras_ = 0;
    std::size_t decodificacoes_ = 0;
};

}  // namespace vrel
