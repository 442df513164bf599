// Bounds on PKCS#12 (PFX) files read before the library parses them: every
// key derivation of such a file (its MAC and each password-based encryption
// of keys and certificates) runs as many hash rounds as the file asks for,
// and a file of a few bytes can ask for billions. Real issuers ask for a few
// thousand, some for a few hundred thousand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// Highest iteration count a PKCS#12 file may ask for.
inline constexpr std::int64_t kMaxIteracoesPKCS12 = 1'000'000;

// The highest iteration count the DER (or BER) encoded PKCS#12 data names:
// its MAC's and every password-based encryption's (PKCS#5 and PKCS#12
// parameters, PBKDF2), found without the password; 0 when it names none.
// An iteration count too large for 63 bits reads as INT64_MAX.
std::int64_t MaiorIteracaoPKCS12(std::string_view der);

// "" when the data asks for at most kMaxIteracoesPKCS12 iterations;
// otherwise the refusal, naming `nome` (the file, or where the data came
// from) and the count found.
std::string RecusaIteracoesPKCS12(std::string_view der, const std::string& nome);

}  // namespace vrel
