// OpenSSL's headers give the structures and the functions' types only: the
// functions themselves are found through the caller's lookup, so nothing of
// OpenSSL is linked here and the objects are those of the caller's library.
// Only OpenSSL's functions are used, never its macros that call functions
// (PKCS7_type_is_data, sk_*_num and the like), since those would link.
#include "net/Quibpkcs12.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::int64_t kSemLimite = std::numeric_limits<std::int64_t>::max();
// Safe contents inside safe contents: OpenSSL's decoder stops far earlier.
constexpr int kMaxProfundidade = 32;

// The functions used, found by name in the caller's library.
struct TBiblioteca {
#define VREL_FUNCAO(nome) decltype(&::nome) nome = nullptr;
#define VREL_FUNCOES(X)                                                                                      \
    X(d2i_PKCS12)                                                                                            \
    X(PKCS12_free)                                                                                           \
    X(PKCS12_mac_present)                                                                                    \
    X(PKCS12_get0_mac)                                                                                       \
    X(PKCS12_verify_mac)                                                                                     \
    X(PKCS12_set_mac)                                                                                        \
    X(PKCS12_parse)                                                                                          \
    X(PKCS12_unpack_authsafes)                                                                               \
    X(PKCS12_unpack_p7data)                                                                                  \
    X(PKCS12_unpack_p7encdata)                                                                               \
    X(PKCS12_SAFEBAG_get_nid)                                                                                \
    X(PKCS12_SAFEBAG_get0_pkcs8)                                                                             \
    X(PKCS12_SAFEBAG_get0_safes)                                                                             \
    X(PKCS12_SAFEBAG_free)                                                                                   \
    X(PKCS7_free)                                                                                            \
    X(OPENSSL_sk_num)                                                                                        \
    X(OPENSSL_sk_value)                                                                                      \
    X(OPENSSL_sk_pop_free)                                                                                   \
    X(X509_SIG_get0)                                                                                         \
    X(X509_ALGOR_get0)                                                                                       \
    X(OBJ_obj2nid)                                                                                           \
    X(ASN1_INTEGER_get_int64)                                                                                \
    X(ASN1_STRING_get0_data)                                                                                 \
    X(ASN1_STRING_length)                                                                                    \
    X(ASN1_STRING_type)                                                                                      \
    X(d2i_PBEPARAM)                                                                                          \
    X(PBEPARAM_free)                                                                                         \
    X(d2i_PBE2PARAM)                                                                                         \
    X(PBE2PARAM_free)                                                                                        \
    X(d2i_PBKDF2PARAM)                                                                                       \
    X(PBKDF2PARAM_free)                                                                                      \
    X(d2i_SCRYPT_PARAMS)                                                                                     \
    X(SCRYPT_PARAMS_free)                                                                                    \
    X(ERR_clear_error)
    VREL_FUNCOES(VREL_FUNCAO)
#undef VREL_FUNCAO

    // OpenSSL 3 only: before, every algorithm is built in.
    decltype(&::OSSL_PROVIDER_available) OSSL_PROVIDER_available = nullptr;
    decltype(&::OSSL_PROVIDER_load) OSSL_PROVIDER_load = nullptr;

    std::string ausente;  // the first function the library lacks

    explicit TBiblioteca(TFuncaoOpenSSL funcao) {
#define VREL_RESOLVER(nome)                                                     \
    nome = funcao ? reinterpret_cast<decltype(nome)>(funcao(#nome)) : nullptr; \
    if (!nome && ausente.empty()) ausente = #nome;
        VREL_FUNCOES(VREL_RESOLVER)
#undef VREL_RESOLVER
        if (funcao) {
            OSSL_PROVIDER_available = reinterpret_cast<decltype(OSSL_PROVIDER_available)>(funcao("OSSL_PROVIDER_available"));
            OSSL_PROVIDER_load = reinterpret_cast<decltype(OSSL_PROVIDER_load)>(funcao("OSSL_PROVIDER_load"));
        }
    }
    bool Completa() const { return ausente.empty(); }
#undef VREL_FUNCOES

    // Files of the older algorithms (RC2, and 3DES or RC4 with SHA-1 key
    // derivation) need OpenSSL 3's legacy provider, which the library does
    // not load by itself; the default provider is loaded first, since
    // loading only the legacy one would switch the implicit default off.
    void CarregarProvedorLegado() const {
        if (!OSSL_PROVIDER_available || !OSSL_PROVIDER_load || OSSL_PROVIDER_available(nullptr, "legacy") == 1) return;
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
    }

    template <class T>
    int Tamanho(const T* pilha) const {
        return pilha ? OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(pilha)) : 0;
    }
    template <class E, class T>
    E* Item(const T* pilha, int i) const {
        return static_cast<E*>(OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK*>(pilha), i));
    }
    void Liberar(STACK_OF(PKCS12_SAFEBAG) * sacolas) const {
        if (sacolas)
            OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(sacolas),
                                reinterpret_cast<void (*)(void*)>(PKCS12_SAFEBAG_free));
    }
    void Liberar(STACK_OF(PKCS7) * conteudos) const {
        if (conteudos)
            OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(conteudos),
                                reinterpret_cast<void (*)(void*)>(PKCS7_free));
    }
};

// The parameters of an algorithm, decoded by the library from its SEQUENCE;
// null when they are absent, of another type or do not decode.
template <class T>
T* Parametros(const TBiblioteca& lib, const X509_ALGOR* alg, T* (*d2i)(T**, const unsigned char**, long)) {
    int tipo = 0;
    const void* valor = nullptr;
    lib.X509_ALGOR_get0(nullptr, &tipo, &valor, alg);
    if (tipo != V_ASN1_SEQUENCE || !valor) return nullptr;
    const auto* sequencia = static_cast<const ASN1_STRING*>(valor);
    const unsigned char* p = lib.ASN1_STRING_get0_data(sequencia);
    return d2i(nullptr, &p, lib.ASN1_STRING_length(sequencia));
}

template <class T>
using TPonteiro = std::unique_ptr<T, void (*)(T*)>;

std::int64_t Somar(std::int64_t a, std::int64_t b) { return a > kSemLimite - b ? kSemLimite : a + b; }
std::int64_t Multiplicar(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSemLimite / b ? kSemLimite : a * b;
}

// Every count found, and what could not be read.
class TContagem {
public:
    explicit TContagem(const TBiblioteca& lib) : lib_(lib) {}

    std::int64_t maior = 0;
    std::int64_t total = 0;
    std::string falta;

    bool Lidas() const { return falta.empty(); }
    bool DentroDosLimites() const {
        return Lidas() && maior <= kMaxIteracoesPKCS12 && total <= kMaxIteracoesTotaisPKCS12;
    }

    // An INTEGER count: negative or absent cannot be read; beyond 63 bits
    // reads as the highest value.
    bool Inteiro(const ASN1_INTEGER* valor, std::int64_t& n) const {
        if (!valor) return false;
        std::int64_t v = 0;
        if (lib_.ASN1_INTEGER_get_int64(&v, valor) == 1) {
            n = v;
            return v >= 0;
        }
        lib_.ERR_clear_error();
        n = kSemLimite;
        return lib_.ASN1_STRING_type(valor) == V_ASN1_INTEGER;
    }

    void Contar(std::int64_t n) {
        maior = std::max(maior, n);
        total = Somar(total, n);
    }

    void Falta(const std::string& o) {
        if (falta.empty()) falta = o;
    }

    // The MAC: its count (1 when absent), and for a PBMAC1 MAC the count of
    // its key derivation.
    void Mac(const PKCS12* p12) {
        const X509_ALGOR* alg = nullptr;
        const ASN1_INTEGER* iter = nullptr;
        lib_.PKCS12_get0_mac(nullptr, &alg, nullptr, &iter, p12);
        std::int64_t n = 1;
        if (iter && !Inteiro(iter, n)) return Falta("as iterações do MAC");
        Contar(n);
        const ASN1_OBJECT* oid = nullptr;
        if (alg) lib_.X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
        if (oid && lib_.OBJ_obj2nid(oid) == NID_pbmac1) Derivacao(alg, "o MAC");
    }

    // The password-based encryption of an encrypted safe or a key bag.
    void Cifra(const X509_ALGOR* alg, const std::string& onde) {
        const ASN1_OBJECT* oid = nullptr;
        if (alg) lib_.X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
        if (!oid) return Falta("o algoritmo de " + onde);
        if (lib_.OBJ_obj2nid(oid) == NID_pbes2) return Derivacao(alg, onde);
        // PBES1 and the PKCS#12 algorithms: salt and count.
        TPonteiro<PBEPARAM> pbe(Parametros(lib_, alg, lib_.d2i_PBEPARAM), lib_.PBEPARAM_free);
        std::int64_t n = 0;
        if (!pbe || !Inteiro(pbe->iter, n)) return Falta("as iterações de " + onde);
        Contar(n);
    }

    // The bags: each shrouded key bag's encryption, and the bags of safe
    // contents within.
    void Sacolas(const STACK_OF(PKCS12_SAFEBAG) * sacolas, int profundidade) {
        if (profundidade > kMaxProfundidade) return Falta("sacolas aninhadas além do limite");
        for (int i = 0; i < lib_.Tamanho(sacolas); ++i) {
            const auto* sacola = lib_.Item<const PKCS12_SAFEBAG>(sacolas, i);
            switch (lib_.PKCS12_SAFEBAG_get_nid(sacola)) {
                case NID_pkcs8ShroudedKeyBag: {
                    const X509_SIG* p8 = lib_.PKCS12_SAFEBAG_get0_pkcs8(sacola);
                    const X509_ALGOR* alg = nullptr;
                    if (p8) lib_.X509_SIG_get0(p8, &alg, nullptr);
                    Cifra(alg, "uma chave protegida");
                    break;
                }
                case NID_safeContentsBag:
                    Sacolas(lib_.PKCS12_SAFEBAG_get0_safes(sacola), profundidade + 1);
                    break;
                default:
                    break;
            }
        }
    }

private:
    // PBES2 or PBMAC1: the key derivation's count (PBKDF2) or cost (scrypt).
    void Derivacao(const X509_ALGOR* alg, const std::string& onde) {
        TPonteiro<PBE2PARAM> pbe2(Parametros(lib_, alg, lib_.d2i_PBE2PARAM), lib_.PBE2PARAM_free);
        const ASN1_OBJECT* kdf = nullptr;
        if (pbe2 && pbe2->keyfunc) lib_.X509_ALGOR_get0(&kdf, nullptr, nullptr, pbe2->keyfunc);
        const int nid = kdf ? lib_.OBJ_obj2nid(kdf) : NID_undef;
        if (nid == NID_id_pbkdf2) {
            TPonteiro<PBKDF2PARAM> kdf2(Parametros(lib_, pbe2->keyfunc, lib_.d2i_PBKDF2PARAM),
                                        lib_.PBKDF2PARAM_free);
            std::int64_t n = 0;
            if (!kdf2 || !Inteiro(kdf2->iter, n)) return Falta("as iterações de " + onde);
            return Contar(n);
        }
        if (nid == NID_id_scrypt) {
            TPonteiro<SCRYPT_PARAMS> scrypt(Parametros(lib_, pbe2->keyfunc, lib_.d2i_SCRYPT_PARAMS),
                                            lib_.SCRYPT_PARAMS_free);
            std::int64_t n = 0, r = 0, p = 0;
            if (!scrypt || !Inteiro(scrypt->costParameter, n) || !Inteiro(scrypt->blockSize, r) ||
                !Inteiro(scrypt->parallelizationParameter, p))
                return Falta("os parâmetros scrypt de " + onde);
            return Contar(Multiplicar(Multiplicar(n, r), p));
        }
        Falta("a derivação de chave de " + onde);
    }

    const TBiblioteca& lib_;
};

// The decoded file and its safes, released together.
class TArquivo {
public:
    TArquivo(const TBiblioteca& lib, std::string_view der) : lib_(lib) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        if (der.size() <= static_cast<std::size_t>(std::numeric_limits<long>::max()))
            p12 = lib_.d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
        if (p12) conteudos = lib_.PKCS12_unpack_authsafes(p12);
    }
    ~TArquivo() {
        lib_.Liberar(conteudos);
        if (p12) lib_.PKCS12_free(p12);
    }
    TArquivo(const TArquivo&) = delete;
    TArquivo& operator=(const TArquivo&) = delete;

    static int Tipo(const TBiblioteca& lib, const PKCS7* p7) { return p7 && p7->type ? lib.OBJ_obj2nid(p7->type) : 0; }

    // Every count that can be read without the password. Content types
    // other than data and encrypted data are skipped, as the library's
    // reader skips them.
    void Contar(TContagem& contagem) const {
        if (lib_.PKCS12_mac_present(p12) == 1) contagem.Mac(p12);
        if (!conteudos) return contagem.Falta("o conteúdo autenticado");
        for (int i = 0; i < lib_.Tamanho(conteudos); ++i) {
            PKCS7* p7 = lib_.Item<PKCS7>(conteudos, i);
            const int tipo = Tipo(lib_, p7);
            if (tipo == NID_pkcs7_data) {
                STACK_OF(PKCS12_SAFEBAG)* sacolas = p7->d.data ? lib_.PKCS12_unpack_p7data(p7) : nullptr;
                if (!sacolas) contagem.Falta("as sacolas de um conteúdo");
                contagem.Sacolas(sacolas, 0);
                lib_.Liberar(sacolas);
            } else if (tipo == NID_pkcs7_encrypted) {
                const bool completo = p7->d.encrypted && p7->d.encrypted->enc_data;
                contagem.Cifra(completo ? p7->d.encrypted->enc_data->algorithm : nullptr, "um conteúdo cifrado");
            }
        }
    }

    enum class TConteudoCifrado : std::uint8_t { Lido, NaoAbre };
    // Decrypts every encrypted safe with the password and counts the bags
    // inside; stops at the first safe the password does not open or at the
    // first count over a bound, before any further key is derived.
    TConteudoCifrado ContarCifrado(const char* senha, int tamanho, TContagem& contagem) const {
        for (int i = 0; i < lib_.Tamanho(conteudos) && contagem.DentroDosLimites(); ++i) {
            PKCS7* p7 = lib_.Item<PKCS7>(conteudos, i);
            if (Tipo(lib_, p7) != NID_pkcs7_encrypted) continue;
            STACK_OF(PKCS12_SAFEBAG)* sacolas = lib_.PKCS12_unpack_p7encdata(p7, senha, tamanho);
            if (!sacolas) return TConteudoCifrado::NaoAbre;
            contagem.Sacolas(sacolas, 0);
            lib_.Liberar(sacolas);
        }
        return TConteudoCifrado::Lido;
    }

    PKCS12* p12 = nullptr;
    STACK_OF(PKCS7)* conteudos = nullptr;

private:
    const TBiblioteca& lib_;
};

std::string Recusa(const TContagem& c, const std::string& nome) {
    if (!c.Lidas())
        return "Certificado recusado: " + nome + ": não foi possível ler " + c.falta +
               "; sem saber quantas iterações a proteção por senha pede, ler esse arquivo poderia prender o "
               "programa por muito tempo";
    if (c.maior > kMaxIteracoesPKCS12)
        return "Certificado recusado: " + nome + " pede " + std::to_string(c.maior) +
               " iterações na proteção por senha, mais que as " + std::to_string(kMaxIteracoesPKCS12) +
               " que um emissor usa; ler esse arquivo prenderia o programa por muito tempo";
    if (c.total > kMaxIteracoesTotaisPKCS12)
        return "Certificado recusado: " + nome + " pede " + std::to_string(c.total) +
               " iterações ao todo na proteção por senha, mais que as " + std::to_string(kMaxIteracoesTotaisPKCS12) +
               " que um emissor usa; ler esse arquivo prenderia o programa por muito tempo";
    return {};
}

std::string RecusaBiblioteca(const TBiblioteca& lib, const std::string& nome) {
    return "Certificado recusado: " + nome + ": a biblioteca OpenSSL carregada não oferece " + lib.ausente +
           ", necessária para ler as iterações da proteção por senha antes de abrir o arquivo";
}

// One way of giving a password to the library.
struct TForma {
    const char* texto;  // null: no password at all
    int tamanho;        // -1: up to the terminating zero
    int indice;         // which of the caller's passwords
};

}  // namespace

std::string SenhaPKCS12Legada(const std::string& senha) {
    const bool ascii = std::all_of(senha.begin(), senha.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || !IsValidUtf8(senha)) return senha;
    std::string legada;
    for (const char c : senha) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            legada += c;
        } else {
            legada += static_cast<char>(0xC0 | (b >> 6));
            legada += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return legada;
}

TIteracoesPKCS12 IteracoesPKCS12(TFuncaoOpenSSL funcao, std::string_view der) {
    TIteracoesPKCS12 r;
    const TBiblioteca lib(funcao);
    if (!lib.Completa()) {
        r.falta = "a função " + lib.ausente + " da biblioteca OpenSSL";
        return r;
    }
    const TArquivo arquivo(lib, der);
    r.decodificado = arquivo.p12 != nullptr;
    if (!r.decodificado) {
        lib.ERR_clear_error();
        return r;
    }
    TContagem contagem(lib);
    arquivo.Contar(contagem);
    lib.ERR_clear_error();
    r.lidas = contagem.Lidas();
    r.maior = contagem.maior;
    r.total = contagem.total;
    r.falta = contagem.falta;
    return r;
}

TAberturaPKCS12 AbrirPKCS12(TFuncaoOpenSSL funcao, std::string_view der, const std::string& nome,
                            const std::vector<std::string>& senhas, EvpPkey** chave, X509Cert** certificado,
                            OsslStack** cadeia) {
    TAberturaPKCS12 r;
    *chave = nullptr;
    *certificado = nullptr;
    if (cadeia) *cadeia = nullptr;
    const TBiblioteca lib(funcao);
    if (!lib.Completa()) {
        r.resultado = TResultadoPKCS12::Recusado;
        r.mensagem = RecusaBiblioteca(lib, nome);
        return r;
    }
    lib.CarregarProvedorLegado();
    const TArquivo arquivo(lib, der);
    if (!arquivo.p12) return r;  // NaoEPKCS12, the decoder's error left in the queue

    // Nothing is derived before every count readable without the password
    // is known and within the bounds.
    TContagem semSenha(lib);
    arquivo.Contar(semSenha);
    lib.ERR_clear_error();
    if (!semSenha.DentroDosLimites()) {
        r.resultado = TResultadoPKCS12::Recusado;
        r.mensagem = Recusa(semSenha, nome);
        return r;
    }

    std::vector<std::string> legadas;
    legadas.reserve(senhas.size());
    std::vector<TForma> formas;
    for (std::size_t i = 0; i < senhas.size(); ++i) {
        const int indice = static_cast<int>(i);
        if (senhas[i].empty()) {
            formas.push_back({nullptr, 0, indice});
            formas.push_back({"", 0, indice});
            continue;
        }
        formas.push_back({senhas[i].c_str(), -1, indice});
        legadas.push_back(SenhaPKCS12Legada(senhas[i]));
        if (legadas.back() != senhas[i]) formas.push_back({legadas.back().c_str(), -1, indice});
    }

    const bool semMac = lib.PKCS12_mac_present(arquivo.p12) != 1;
    auto* const chaveLida = reinterpret_cast<EVP_PKEY**>(chave);
    auto* const certificadoLido = reinterpret_cast<X509**>(certificado);
    auto* const cadeiaLida = reinterpret_cast<STACK_OF(X509)**>(cadeia);
    for (const TForma& forma : formas) {
        // With a MAC, the MAC tells the right password (one derivation of a
        // count already bounded).
        if (!semMac && lib.PKCS12_verify_mac(arquivo.p12, forma.texto, forma.tamanho) != 1) continue;
        lib.ERR_clear_error();
        TContagem comSenha = semSenha;
        if (arquivo.ContarCifrado(forma.texto, forma.tamanho, comSenha) == TArquivo::TConteudoCifrado::NaoAbre) {
            if (semMac) continue;
            // The right password and a safe that does not decrypt: the
            // library's reader says why (it stops at that same safe).
            lib.PKCS12_parse(arquivo.p12, forma.texto, chaveLida, certificadoLido, cadeiaLida);
            r.resultado = TResultadoPKCS12::Falhou;
            return r;
        }
        if (!comSenha.DentroDosLimites()) {
            lib.ERR_clear_error();
            r.resultado = TResultadoPKCS12::Recusado;
            r.mensagem = Recusa(comSenha, nome);
            return r;
        }
        // The library's reader demands a MAC when given a password: a file
        // without one gets one in memory, keyed with this password (one
        // round), which vouches for nothing but lets the reader run.
        if (semMac && lib.PKCS12_set_mac(arquivo.p12, forma.texto, forma.tamanho, nullptr, 0, 1, nullptr) != 1) {
            r.resultado = TResultadoPKCS12::Falhou;
            return r;
        }
        if (lib.PKCS12_parse(arquivo.p12, forma.texto, chaveLida, certificadoLido, cadeiaLida) == 1) {
            r.resultado = TResultadoPKCS12::Aberto;
            r.senha = forma.indice;
            return r;
        }
        if (!semMac) {
            r.resultado = TResultadoPKCS12::Falhou;
            return r;
        }
    }
    r.resultado = TResultadoPKCS12::SenhaErrada;
    if (!semMac) {
        // No form opened the MAC: the library's reader refuses the first in
        // its own words (one more derivation of the bounded MAC count).
        lib.ERR_clear_error();
        const TForma& primeira = formas.empty() ? TForma{nullptr, 0, -1} : formas.front();
        lib.PKCS12_parse(arquivo.p12, primeira.texto, chaveLida, certificadoLido, cadeiaLida);
    }
    return r;
}

}  // namespace vrel
