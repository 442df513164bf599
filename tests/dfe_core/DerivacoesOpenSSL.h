// The key derivations OpenSSL itself runs, seen from outside the program's
// PKCS#12 reader: a provider of the test's own ("vrelcontador") offers
// OpenSSL's password-based key derivations (PBKDF2, the PKCS#12 one, PBKDF1,
// scrypt), each handing the work to the library's own implementation and
// noting every derivation with its digest, rounds and output length. While
// a `DerivacoesOpenSSL` lives, the library prefers those implementations
// for every fetch that does not ask for a provider, so whatever reaches
// them (the MAC's check, a safe's or a key's decryption, by any road and
// any caller) is noted.
#pragma once

#include <openssl/core.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::test {

// One derivation OpenSSL ran.
struct TDerivacaoOpenSSL {
    std::string kdf;     // "PBKDF2", "PKCS12KDF", "PBKDF1", "SCRYPT"
    std::string resumo;  // the digest's name as the library gives it ("SHA2-256"); empty for scrypt
    std::uint64_t iteracoes = 0;  // for scrypt, N
    std::uint64_t r = 0, p = 0;   // scrypt only
    std::size_t octetos = 0;      // the key material made
    bool interna = false;         // run by another derivation (scrypt's PBKDF2), part of its work

    bool operator==(const TDerivacaoOpenSSL& o) const {
        return kdf == o.kdf && resumo == o.resumo && iteracoes == o.iteracoes && r == o.r && p == o.p &&
               octetos == o.octetos && interna == o.interna;
    }
};

inline std::ostream& operator<<(std::ostream& os, const TDerivacaoOpenSSL& d) {
    os << d.kdf << "(" << d.resumo << ", " << d.iteracoes;
    if (d.kdf == "SCRYPT") os << ", r " << d.r << ", p " << d.p;
    return os << ", " << d.octetos << " bytes" << (d.interna ? ", inside another" : "") << ")";
}

namespace detalhe_derivacoes {

inline constexpr const char* kProvedor = "vrelcontador";

struct TRegistro {
    std::mutex mutex;
    std::vector<TDerivacaoOpenSSL> derivacoes;
};
inline TRegistro& Registro() {
    static TRegistro registro;
    return registro;
}

// A derivation context: the library's own, and what the caller set on it.
struct TContexto {
    std::string kdf;
    EVP_KDF_CTX* interno = nullptr;
    TDerivacaoOpenSSL parametros;
};

inline void Notar(TDerivacaoOpenSSL& d, const OSSL_PARAM* params) {
    if (!params) return;
    const auto numero = [params](const char* nome, std::uint64_t& destino) {
        if (const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, nome)) OSSL_PARAM_get_uint64(p, &destino);
    };
    numero(OSSL_KDF_PARAM_ITER, d.iteracoes);
    numero(OSSL_KDF_PARAM_SCRYPT_N, d.iteracoes);
    numero(OSSL_KDF_PARAM_SCRYPT_R, d.r);
    numero(OSSL_KDF_PARAM_SCRYPT_P, d.p);
    if (const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_KDF_PARAM_DIGEST)) {
        const char* nome = nullptr;
        if (OSSL_PARAM_get_utf8_string_ptr(p, &nome) && nome) d.resumo = nome;
    }
}

template <const char* Nome>
void* NovoContexto(void*) {
    // The library's own implementation, never this provider's.
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, Nome, "provider!=vrelcontador");
    if (!kdf) return nullptr;
    auto* c = new TContexto{Nome, EVP_KDF_CTX_new(kdf), {}};
    EVP_KDF_free(kdf);
    c->parametros.kdf = Nome;
    return c;
}
inline void LiberarContexto(void* v) {
    auto* c = static_cast<TContexto*>(v);
    EVP_KDF_CTX_free(c->interno);
    delete c;
}
inline void* DuplicarContexto(void* v) {
    const auto* c = static_cast<TContexto*>(v);
    return new TContexto{c->kdf, EVP_KDF_CTX_dup(c->interno), c->parametros};
}
inline void Reiniciar(void* v) {
    auto* c = static_cast<TContexto*>(v);
    EVP_KDF_CTX_reset(c->interno);
    c->parametros = {};
    c->parametros.kdf = c->kdf;
}
// How many derivations of this thread are running (the one running now
// may have been started by another).
inline int& EmCurso() {
    thread_local int emCurso = 0;
    return emCurso;
}

inline int Derivar(void* v, unsigned char* chave, size_t tamanho, const OSSL_PARAM params[]) {
    auto* c = static_cast<TContexto*>(v);
    Notar(c->parametros, params);
    TDerivacaoOpenSSL d = c->parametros;
    d.octetos = tamanho;
    d.interna = EmCurso() > 0;
    // A call without a key only checks the parameters (scrypt's first).
    if (chave) {
        TRegistro& r = Registro();
        const std::lock_guard<std::mutex> trava(r.mutex);
        r.derivacoes.push_back(d);
    }
    ++EmCurso();
    const int ok = EVP_KDF_derive(c->interno, chave, tamanho, params);
    --EmCurso();
    return ok;
}
inline int DefinirParametros(void* v, const OSSL_PARAM params[]) {
    auto* c = static_cast<TContexto*>(v);
    Notar(c->parametros, params);
    return EVP_KDF_CTX_set_params(c->interno, params);
}
inline int LerParametros(void* v, OSSL_PARAM params[]) {
    return EVP_KDF_CTX_get_params(static_cast<TContexto*>(v)->interno, params);
}
inline const OSSL_PARAM* ParametrosDefiniveis(void* v, void*) {
    return EVP_KDF_CTX_settable_params(static_cast<TContexto*>(v)->interno);
}
inline const OSSL_PARAM* ParametrosLegiveis(void* v, void*) {
    return EVP_KDF_CTX_gettable_params(static_cast<TContexto*>(v)->interno);
}

inline constexpr char kPbkdf2[] = "PBKDF2";
inline constexpr char kPkcs12[] = "PKCS12KDF";
inline constexpr char kPbkdf1[] = "PBKDF1";
inline constexpr char kScrypt[] = "SCRYPT";

template <const char* Nome>
const OSSL_DISPATCH* Funcoes() {
    using F = void (*)();
    static const OSSL_DISPATCH funcoes[] = {
        {OSSL_FUNC_KDF_NEWCTX, reinterpret_cast<F>(&NovoContexto<Nome>)},
        {OSSL_FUNC_KDF_FREECTX, reinterpret_cast<F>(&LiberarContexto)},
        {OSSL_FUNC_KDF_DUPCTX, reinterpret_cast<F>(&DuplicarContexto)},
        {OSSL_FUNC_KDF_RESET, reinterpret_cast<F>(&Reiniciar)},
        {OSSL_FUNC_KDF_DERIVE, reinterpret_cast<F>(&Derivar)},
        {OSSL_FUNC_KDF_SET_CTX_PARAMS, reinterpret_cast<F>(&DefinirParametros)},
        {OSSL_FUNC_KDF_GET_CTX_PARAMS, reinterpret_cast<F>(&LerParametros)},
        {OSSL_FUNC_KDF_SETTABLE_CTX_PARAMS, reinterpret_cast<F>(&ParametrosDefiniveis)},
        {OSSL_FUNC_KDF_GETTABLE_CTX_PARAMS, reinterpret_cast<F>(&ParametrosLegiveis)},
        {0, nullptr},
    };
    return funcoes;
}

inline const OSSL_ALGORITHM* Consultar(void*, int operacao, int* guardar) {
    *guardar = 0;
    static const OSSL_ALGORITHM kdfs[] = {
        {"PBKDF2:1.2.840.113549.1.5.12", "provider=vrelcontador", Funcoes<kPbkdf2>(), nullptr},
        {"PKCS12KDF", "provider=vrelcontador", Funcoes<kPkcs12>(), nullptr},
        {"PBKDF1", "provider=vrelcontador", Funcoes<kPbkdf1>(), nullptr},
        {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", "provider=vrelcontador", Funcoes<kScrypt>(), nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    return operacao == OSSL_OP_KDF ? kdfs : nullptr;
}

inline int Iniciar(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** saida, void** contexto) {
    using F = void (*)();
    static const OSSL_DISPATCH funcoes[] = {
        {OSSL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<F>(&Consultar)},
        {0, nullptr},
    };
    *saida = funcoes;
    *contexto = nullptr;
    return 1;
}

}  // namespace detalhe_derivacoes

// Notes OpenSSL's derivations while it lives; one at a time.
class DerivacoesOpenSSL {
public:
    DerivacoesOpenSSL() {
        static const bool registrado =
            OSSL_PROVIDER_add_builtin(nullptr, detalhe_derivacoes::kProvedor, &detalhe_derivacoes::Iniciar) == 1;
        // The counting provider is loaded with the implicit default one
        // kept on, and unloaded when this goes.
        contador_ = registrado ? OSSL_PROVIDER_try_load(nullptr, detalhe_derivacoes::kProvedor, 1) : nullptr;
        if (!contador_ || EVP_set_default_properties(nullptr, "?provider=vrelcontador") != 1) {
            if (contador_) OSSL_PROVIDER_unload(contador_);
            throw std::runtime_error("the counting provider could not be loaded");
        }
        Esquecer();
    }
    ~DerivacoesOpenSSL() {
        EVP_set_default_properties(nullptr, "");
        OSSL_PROVIDER_unload(contador_);
    }
    DerivacoesOpenSSL(const DerivacoesOpenSSL&) = delete;
    DerivacoesOpenSSL& operator=(const DerivacoesOpenSSL&) = delete;

    // The derivations run since it was made (or since the last Esquecer).
    std::vector<TDerivacaoOpenSSL> Lidas() const {
        detalhe_derivacoes::TRegistro& r = detalhe_derivacoes::Registro();
        const std::lock_guard<std::mutex> trava(r.mutex);
        return r.derivacoes;
    }
    void Esquecer() {
        detalhe_derivacoes::TRegistro& r = detalhe_derivacoes::Registro();
        const std::lock_guard<std::mutex> trava(r.mutex);
        r.derivacoes.clear();
    }

private:
    OSSL_PROVIDER* contador_ = nullptr;
};

}  // namespace vrel::test
