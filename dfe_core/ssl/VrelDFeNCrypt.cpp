/*
 * Answers for an absent key-storage library: the load check is false, both property calls give
 * status 1, and the read first zeroes the result length when the caller passed one.
 */
#include "dfe_core/ssl/VrelDFeNCrypt.h"

namespace vrel {

namespace {
constexpr std::uint32_t kBibliotecaAusente = 1;
}

bool EnsureNCryptLoaded() { return false; }

std::uint32_t CallNCryptGetProperty(std::uintptr_t, const char16_t*, unsigned char*, std::uint32_t,
                                    std::uint32_t* pcbResult, std::uint32_t) {
    if (pcbResult) *pcbResult = 0;
    return kBibliotecaAusente;
}

std::uint32_t CallNCryptSetProperty(std::uintptr_t, const char16_t*, const unsigned char*, std::uint32_t,
                                    std::uint32_t) {
    return kBibliotecaAusente;
}

}  // namespace vrel
