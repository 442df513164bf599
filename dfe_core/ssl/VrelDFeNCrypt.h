// Guarded calls to the key-storage library of the store-based back-end.
// Linux has no such library: the calls answer what they answer when it is
// absent (status 1, which every caller treats as failure) and nothing is
// loaded.
#pragma once

#include <cstdint>

namespace vrel {

// Whether the key-storage library is loaded: never on this platform (a load
// is attempted, and fails, on each call).
bool EnsureNCryptLoaded();
// Status of the property read/write; 1: library or entry point missing.
std::uint32_t CallNCryptGetProperty(std::uintptr_t hObject, const char16_t* pszProperty, unsigned char* pbOutput,
                                    std::uint32_t cbOutput, std::uint32_t* pcbResult, std::uint32_t dwFlags);
std::uint32_t CallNCryptSetProperty(std::uintptr_t hObject, const char16_t* pszProperty, const unsigned char* pbInput,
                                    std::uint32_t cbInput, std::uint32_t dwFlags);

}  // namespace vrel
