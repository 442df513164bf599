// The fiscal component's file writer.
#include "dfe_core/GravarArquivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"

namespace vrel {

// Writes the bytes to a temporary file named from the target, the process id and a counter, then
// syncs, closes and renames it. The two lambdas raise the error before and after that file exists.
void GravarArquivoSubstituindo(const std::string& fileName, std::string_view bytes, mode_t mode) {
    static std::atomic<unsigned> contador{0};
    const std::string temp =
        fileName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(contador.fetch_add(1));
    const auto falha = [&](int err) {
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) falha(errno);
    const auto desistir = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        falha(err);
    };
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        // A signal that stopped the call before any byte went out is retried; a short write only
        // advances feito.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so ENOSPC stands in.
        if (n <= 0) desistir(n < 0 ? errno : ENOSPC);
        feito += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) desistir(errno);
    if (::close(fd) != 0 || ::rename(temp.c_str(), fileName.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(temp.c_str());
        falha(err);
    }
}

}  // namespace vrel
