// OpenSSL 3's legacy provider (the old PKCS#12 ciphers RC2, RC4 and 3DES
// with SHA-1 key derivation, the MD4 digest), held for a piece of work and
// unloaded when the holder goes, so nothing of it is left for OpenSSL's own
// clean-up at exit (which frees a provider only when no handle of it is
// still out).
//
// The implicit default provider is brought up before the legacy one is
// loaded: the legacy provider's key derivation PBKDF1 (PKCS#5 v1 files,
// pbeWithMD5AndDES and the like) takes its digest from the providers active
// when the legacy one was first loaded, and would otherwise fail
// "unsupported" for the rest of the process, whatever loads it later.
//
// It is loaded with the implicit default provider kept on
// (OSSL_PROVIDER_try_load with fallbacks retained), so a holder that goes
// leaves the library as it found it. "default" is never loaded by name:
// loaded so for a scope beside the implicit one, OpenSSL 3.0's clean-up at
// exit frees one of its objects twice. A library before 3.0 has no
// providers: the holder then does nothing.
#pragma once

#include "net/Quibpkcs12.h"

struct ossl_provider_st;

namespace vrel {

class TProvedorLegado {
public:
    // Loads the provider from the library `funcao` finds the functions of;
    // a missing module is left out, the error queue as it was.
    explicit TProvedorLegado(TFuncaoOpenSSL funcao);
    ~TProvedorLegado();
    TProvedorLegado(const TProvedorLegado&) = delete;
    TProvedorLegado& operator=(const TProvedorLegado&) = delete;

    bool Carregado() const { return FProvedor != nullptr; }

private:
    int (*FDescarregar)(ossl_provider_st*) = nullptr;
    ossl_provider_st* FProvedor = nullptr;
};

}  // namespace vrel
