// The DER bytes of a PKCS#12 structure, for the code that makes PFX files
// for the tests and the benchmarks (framework-free).
#pragma once

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>

#include <stdexcept>
#include <string>

namespace vrel::test {

inline std::string DerDoPkcs12(PKCS12* p12) {
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    if (n <= 0) throw std::runtime_error("i2d_PKCS12 failed");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

}  // namespace vrel::test
