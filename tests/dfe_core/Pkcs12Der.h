// Pieces of PKCS#12 files for the code that makes PFX files for the tests
// and the benchmarks (framework-free): an encrypted safe under a given
// algorithm, and the DER bytes of the whole.
#pragma once

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <stdexcept>
#include <string>

namespace vrel::test {

// An encrypted safe of the bags under `pbe` (taken), with the password.
inline PKCS7* SafeCifrado(X509_ALGOR* pbe, STACK_OF(PKCS12_SAFEBAG) * sacolas, const char* senha) {
    PKCS7* p7 = PKCS7_new();
    if (!p7 || PKCS7_set_type(p7, NID_pkcs7_encrypted) != 1) throw std::runtime_error("PKCS7_set_type failed");
    PKCS7_ENC_CONTENT* conteudo = p7->d.encrypted->enc_data;
    X509_ALGOR_free(conteudo->algorithm);
    conteudo->algorithm = pbe;
    ASN1_OCTET_STRING_free(conteudo->enc_data);
    conteudo->enc_data = PKCS12_item_i2d_encrypt(pbe, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), senha, -1, sacolas, 1);
    if (!conteudo->enc_data) throw std::runtime_error("PKCS12_item_i2d_encrypt failed");
    return p7;
}

inline std::string DerDoPkcs12(PKCS12* p12) {
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    if (n <= 0) throw std::runtime_error("i2d_PKCS12 failed");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

}  // namespace vrel::test
