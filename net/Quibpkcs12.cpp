// OpenSSL's headers give the structures and the functions' types only: the
// functions themselves are found through the caller's lookup, so nothing of
// OpenSSL is linked here and the objects are those of the caller's library.
// Only OpenSSL's functions are used, never its macros that call functions
// (PKCS7_type_is_data, sk_*_num and the like), since those would link.
#include "net/Quibpkcs12.h"
#include "net/Quibprovedores.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs12err.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "net/Quibpkcs12custo.h"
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
    X(PKCS12_unpack_authsafes)                                                                               \
    X(PKCS12_unpack_p7data)                                                                                  \
    X(PKCS12_unpack_p7encdata)                                                                               \
    X(PKCS12_decrypt_skey)                                                                                   \
    X(PKCS12_SAFEBAG_get_nid)                                                                                \
    X(PKCS12_SAFEBAG_get_bag_nid)                                                                            \
    X(PKCS12_SAFEBAG_get0_attr)                                                                              \
    X(PKCS12_SAFEBAG_get0_p8inf)                                                                             \
    X(PKCS12_SAFEBAG_get0_pkcs8)                                                                             \
    X(PKCS12_SAFEBAG_get0_safes)                                                                             \
    X(PKCS12_SAFEBAG_get1_cert)                                                                              \
    X(PKCS12_SAFEBAG_free)                                                                                   \
    X(PKCS8_PRIV_KEY_INFO_free)                                                                              \
    X(EVP_PKCS82PKEY)                                                                                        \
    X(EVP_PKEY_free)                                                                                         \
    X(X509_free)                                                                                             \
    X(X509_check_private_key)                                                                                \
    X(X509_keyid_set1)                                                                                       \
    X(X509_alias_set1)                                                                                       \
    X(ASN1_STRING_to_UTF8)                                                                                   \
    X(CRYPTO_free)                                                                                           \
    X(PKCS7_free)                                                                                            \
    X(OPENSSL_sk_new_null)                                                                                   \
    X(OPENSSL_sk_num)                                                                                        \
    X(OPENSSL_sk_value)                                                                                      \
    X(OPENSSL_sk_push)                                                                                       \
    X(OPENSSL_sk_free)                                                                                       \
    X(OPENSSL_sk_pop_free)                                                                                   \
    X(X509_SIG_get0)                                                                                         \
    X(X509_ALGOR_get0)                                                                                       \
    X(OBJ_obj2nid)                                                                                           \
    X(OBJ_nid2sn)                                                                                            \
    X(EVP_get_cipherbyname)                                                                                  \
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
    X(ERR_set_mark)                                                                                          \
    X(ERR_pop_to_mark)                                                                                       \
    X(ERR_clear_error)
    VREL_FUNCOES(VREL_FUNCAO)
#undef VREL_FUNCAO

    // OpenSSL 3's way of putting an error in the queue (a library without
    // them leaves the queue as it is).
    decltype(&::ERR_new) ERR_new = nullptr;
    decltype(&::ERR_set_debug) ERR_set_debug = nullptr;
    decltype(&::ERR_set_error) ERR_set_error = nullptr;

    // A cipher's key length: EVP_CIPHER_get_key_length from 3.0 on,
    // EVP_CIPHER_key_length before.
    int (*EVP_CIPHER_get_key_length)(const EVP_CIPHER*) = nullptr;

    std::string ausente;  // the first function the library lacks

    explicit TBiblioteca(TFuncaoOpenSSL funcao) {
#define VREL_RESOLVER(nome)                                                     \
    nome = funcao ? reinterpret_cast<decltype(nome)>(funcao(#nome)) : nullptr; \
    if (!nome && ausente.empty()) ausente = #nome;
        VREL_FUNCOES(VREL_RESOLVER)
#undef VREL_RESOLVER
        if (funcao) {
            ERR_new = reinterpret_cast<decltype(ERR_new)>(funcao("ERR_new"));
            ERR_set_debug = reinterpret_cast<decltype(ERR_set_debug)>(funcao("ERR_set_debug"));
            ERR_set_error = reinterpret_cast<decltype(ERR_set_error)>(funcao("ERR_set_error"));
            void* tamanho = funcao("EVP_CIPHER_get_key_length");
            if (!tamanho) tamanho = funcao("EVP_CIPHER_key_length");
            EVP_CIPHER_get_key_length = reinterpret_cast<decltype(EVP_CIPHER_get_key_length)>(tamanho);
        }
    }
    bool Completa() const { return ausente.empty(); }
#undef VREL_FUNCOES

    // The error PKCS12_parse leaves for a password the MAC refuses, so a
    // caller shows the library's own words.
    void ErroMacRecusado() const {
        if (!ERR_new || !ERR_set_debug || !ERR_set_error) return;
        ERR_new();
        ERR_set_debug(__FILE__, __LINE__, "PKCS12_parse");
        ERR_set_error(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE, nullptr);
    }

    // The key length of the cipher of that NID; 0 when the library does not
    // know it.
    std::int64_t TamanhoChave(int nidCifra) const {
        const char* nome = nidCifra == NID_undef ? nullptr : OBJ_nid2sn(nidCifra);
        const EVP_CIPHER* cifra = nome ? EVP_get_cipherbyname(nome) : nullptr;
        return cifra && EVP_CIPHER_get_key_length ? EVP_CIPHER_get_key_length(cifra) : 0;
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

// One key derivation of the file: the rounds it names (for scrypt N·r·p)
// and what they cost (Quibpkcs12custo). `rodadas` is -1 when it could not
// be read.
struct TDerivacao {
    std::int64_t rodadas = -1;
    std::int64_t custo = 0;
    // The derivation takes the password's bytes as they are (PBES2 with
    // PBKDF2 or scrypt, PBES1), so an empty password and none derive the
    // same key; the PKCS#12 derivation (the MAC, the pbeWithSHA1And...
    // algorithms) tells them apart.
    bool bytesDaSenha = false;
    bool Lida() const { return rodadas >= 0; }
};

// Every derivation found, and what could not be read.
class TContagem {
public:
    explicit TContagem(const TBiblioteca& lib) : lib_(lib) {}

    std::int64_t maior = 0;
    std::int64_t total = 0;
    std::int64_t custo = 0;
    std::string falta;
    std::int64_t memoria = 0;  // the most memory one scrypt derivation takes, in bytes

    bool Lidas() const { return falta.empty(); }
    bool DentroDosLimites() const {
        return Lidas() && custo <= kMaxCustoPKCS12 * kCustoPorRodada && memoria <= kMaxMemoriaScryptPKCS12;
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

    void Falta(const std::string& o) {
        if (falta.empty()) falta = o;
    }

    // The MAC's derivation: its count (1 when absent) with the MAC's digest,
    // or for a PBMAC1 MAC the count of its key derivation added.
    TDerivacao Mac(const PKCS12* p12) {
        const X509_ALGOR* alg = nullptr;
        const ASN1_INTEGER* iter = nullptr;
        lib_.PKCS12_get0_mac(nullptr, &alg, nullptr, &iter, p12);
        std::int64_t n = 1;
        if (iter && !Inteiro(iter, n)) return Falta("as iterações do MAC"), TDerivacao{};
        const int nid = Nid(alg);
        if (nid != NID_pbmac1) return Contar({n, CustoDerivacaoPKCS12(TKdfPKCS12::Pkcs12, nid, n, 0)});
        Contar({n, 0});
        const TDerivacao kdf = Derivacao(alg, "o MAC", true);
        return kdf.Lida() ? TDerivacao{SomarContagens(n, kdf.rodadas), kdf.custo} : TDerivacao{};
    }

    // The password-based encryption of an encrypted safe or a key bag.
    TDerivacao Cifra(const X509_ALGOR* alg, const std::string& onde) {
        const int nid = Nid(alg);
        if (nid == NID_undef) return Falta("o algoritmo de " + onde), TDerivacao{};
        if (nid == NID_pbes2) {
            TDerivacao d = Derivacao(alg, onde, false);
            d.bytesDaSenha = true;
            return d;
        }
        // PBES1 and the PKCS#12 algorithms: salt and count.
        TPonteiro<PBEPARAM> pbe(Parametros(lib_, alg, lib_.d2i_PBEPARAM), lib_.PBEPARAM_free);
        std::int64_t n = 0;
        if (!pbe || !Inteiro(pbe->iter, n)) return Falta("as iterações de " + onde), TDerivacao{};
        return Contar({n, CustoPbe(nid, n), Pbes1(nid)});
    }

    // A shrouded key bag's derivation.
    TDerivacao ChaveProtegida(const PKCS12_SAFEBAG* sacola) {
        const X509_SIG* p8 = lib_.PKCS12_SAFEBAG_get0_pkcs8(sacola);
        const X509_ALGOR* alg = nullptr;
        if (p8) lib_.X509_SIG_get0(p8, &alg, nullptr);
        return Cifra(alg, "uma chave protegida");
    }

    // The bags: each shrouded key bag's encryption, and the bags of safe
    // contents within.
    void Sacolas(const STACK_OF(PKCS12_SAFEBAG) * sacolas, int profundidade) {
        if (profundidade > kMaxProfundidade) return Falta("sacolas aninhadas além do limite");
        for (int i = 0; i < lib_.Tamanho(sacolas); ++i) {
            const auto* sacola = lib_.Item<const PKCS12_SAFEBAG>(sacolas, i);
            switch (lib_.PKCS12_SAFEBAG_get_nid(sacola)) {
                case NID_pkcs8ShroudedKeyBag: ChaveProtegida(sacola); break;
                case NID_safeContentsBag: Sacolas(lib_.PKCS12_SAFEBAG_get0_safes(sacola), profundidade + 1); break;
                default: break;
            }
        }
    }

private:
    TDerivacao Contar(const TDerivacao& d) {
        maior = std::max(maior, d.rodadas);
        total = SomarContagens(total, d.rodadas);
        custo = SomarContagens(custo, d.custo);
        return d;
    }

    int Nid(const X509_ALGOR* alg) const {
        const ASN1_OBJECT* oid = nullptr;
        if (alg) lib_.X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
        return oid ? lib_.OBJ_obj2nid(oid) : NID_undef;
    }

    static bool Pbes1(int nid) {
        switch (nid) {
            case NID_pbeWithMD2AndDES_CBC:
            case NID_pbeWithMD2AndRC2_CBC:
            case NID_pbeWithMD5AndDES_CBC:
            case NID_pbeWithMD5AndRC2_CBC:
            case NID_pbeWithSHA1AndDES_CBC:
            case NID_pbeWithSHA1AndRC2_CBC: return true;
            default: return false;
        }
    }

    // PBES1 and the PKCS#12 algorithms, by what their derivation makes: the
    // PKCS#12 ones derive the key and the IV apart, with SHA-1; PBES1 takes
    // both from one digest. An algorithm not known here (the library does not
    // know it either, and derives nothing) costs as the dearest digest over
    // two blocks.
    static std::int64_t CustoPbe(int nid, std::int64_t n) {
        const auto pkcs12 = [n](std::int64_t chave, std::int64_t iv) {
            return SomarContagens(CustoDerivacaoPKCS12(TKdfPKCS12::Pkcs12, NID_sha1, n, chave),
                                  iv ? CustoDerivacaoPKCS12(TKdfPKCS12::Pkcs12, NID_sha1, n, iv) : 0);
        };
        switch (nid) {
            case NID_pbe_WithSHA1And128BitRC4: return pkcs12(16, 0);
            case NID_pbe_WithSHA1And40BitRC4: return pkcs12(5, 0);
            case NID_pbe_WithSHA1And3_Key_TripleDES_CBC: return pkcs12(24, 8);
            case NID_pbe_WithSHA1And2_Key_TripleDES_CBC: return pkcs12(16, 8);
            case NID_pbe_WithSHA1And128BitRC2_CBC: return pkcs12(16, 8);
            case NID_pbe_WithSHA1And40BitRC2_CBC: return pkcs12(5, 8);
            case NID_pbeWithMD2AndDES_CBC:
            case NID_pbeWithMD2AndRC2_CBC: return CustoDerivacaoPKCS12(TKdfPKCS12::Pbkdf1, NID_md2, n, 16);
            case NID_pbeWithMD5AndDES_CBC:
            case NID_pbeWithMD5AndRC2_CBC: return CustoDerivacaoPKCS12(TKdfPKCS12::Pbkdf1, NID_md5, n, 16);
            case NID_pbeWithSHA1AndDES_CBC:
            case NID_pbeWithSHA1AndRC2_CBC: return CustoDerivacaoPKCS12(TKdfPKCS12::Pbkdf1, NID_sha1, n, 16);
            default: return CustoDerivacaoPKCS12(TKdfPKCS12::Pbkdf2, NID_undef, n, 32);
        }
    }

    // PBES2 or PBMAC1: the key derivation's count (PBKDF2) or cost (scrypt),
    // for the key the encryption scheme takes (PBES2) or the MAC's key
    // (PBMAC1: the length the parameters give, else the digest's own).
    TDerivacao Derivacao(const X509_ALGOR* alg, const std::string& onde, bool mac) {
        TPonteiro<PBE2PARAM> pbe2(Parametros(lib_, alg, lib_.d2i_PBE2PARAM), lib_.PBE2PARAM_free);
        const int nid = pbe2 ? Nid(pbe2->keyfunc) : NID_undef;
        std::int64_t octetos = mac ? 0 : lib_.TamanhoChave(Nid(pbe2 ? pbe2->encryption : nullptr));
        if (nid == NID_id_pbkdf2) {
            TPonteiro<PBKDF2PARAM> kdf2(Parametros(lib_, pbe2->keyfunc, lib_.d2i_PBKDF2PARAM),
                                        lib_.PBKDF2PARAM_free);
            std::int64_t n = 0;
            if (!kdf2 || !Inteiro(kdf2->iter, n)) return Falta("as iterações de " + onde), TDerivacao{};
            std::int64_t tamanho = 0;
            if (kdf2->keylength && Inteiro(kdf2->keylength, tamanho)) octetos = tamanho;
            // A cipher the library does not know derives nothing; counted
            // as the longest key of a PBES2 cipher.
            if (!mac && octetos <= 0) octetos = 64;
            // No PRF is HMAC-SHA-1.
            const int prf = kdf2->prf ? Nid(kdf2->prf) : NID_hmacWithSHA1;
            return Contar({n, CustoDerivacaoPKCS12(TKdfPKCS12::Pbkdf2, ResumoDoPrfPKCS12(prf), n, octetos)});
        }
        if (nid == NID_id_scrypt) {
            TPonteiro<SCRYPT_PARAMS> scrypt(Parametros(lib_, pbe2->keyfunc, lib_.d2i_SCRYPT_PARAMS),
                                            lib_.SCRYPT_PARAMS_free);
            std::int64_t n = 0, r = 0, p = 0;
            if (!scrypt || !Inteiro(scrypt->costParameter, n) || !Inteiro(scrypt->blockSize, r) ||
                !Inteiro(scrypt->parallelizationParameter, p))
                return Falta("os parâmetros scrypt de " + onde), TDerivacao{};
            // ROMix's table of 128·r·(N + 2) bytes and the 128·r·p bytes
            // around it, which OpenSSL refuses past its own limit.
            memoria = std::max(memoria, SomarContagens(MultiplicarContagens(128, MultiplicarContagens(r, SomarContagens(n, 2))),
                                                       MultiplicarContagens(128, MultiplicarContagens(r, p))));
            return Contar({MultiplicarContagens(MultiplicarContagens(n, r), p), CustoScryptPKCS12(n, r, p)});
        }
        return Falta("a derivação de chave de " + onde), TDerivacao{};
    }

    const TBiblioteca& lib_;
};

// One authenticated safe of the file: its kind, the derivation of its
// encryption, and its bags once read (a data safe's at once, an encrypted
// safe's when the password decrypted it).
struct TConteudo {
    int tipo = 0;
    TDerivacao derivacao;
    STACK_OF(PKCS12_SAFEBAG)* sacolas = nullptr;
};

// The decoded file and its safes, released together.
class TArquivo {
public:
    TArquivo(const TBiblioteca& lib, std::string_view der) : lib_(lib) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        if (der.size() <= static_cast<std::size_t>(std::numeric_limits<long>::max()))
            p12 = lib_.d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
        if (p12) pkcs7_ = lib_.PKCS12_unpack_authsafes(p12);
    }
    ~TArquivo() {
        for (TConteudo& c : conteudos) lib_.Liberar(c.sacolas);
        lib_.Liberar(pkcs7_);
        if (p12) lib_.PKCS12_free(p12);
    }
    TArquivo(const TArquivo&) = delete;
    TArquivo& operator=(const TArquivo&) = delete;

    // Every derivation that can be read without the password, the data
    // safes' bags kept. Content types other than data and encrypted data
    // are skipped, as the library's reader skips them.
    void Contar(TContagem& contagem) {
        if (lib_.PKCS12_mac_present(p12) == 1) mac = contagem.Mac(p12);
        if (!pkcs7_) return contagem.Falta("o conteúdo autenticado");
        conteudos.resize(static_cast<std::size_t>(lib_.Tamanho(pkcs7_)));
        for (std::size_t i = 0; i < conteudos.size(); ++i) {
            PKCS7* p7 = Pkcs7(i);
            TConteudo& c = conteudos[i];
            c.tipo = p7 && p7->type ? lib_.OBJ_obj2nid(p7->type) : 0;
            if (c.tipo == NID_pkcs7_data) {
                c.sacolas = p7->d.data ? lib_.PKCS12_unpack_p7data(p7) : nullptr;
                if (!c.sacolas) contagem.Falta("as sacolas de um conteúdo");
                contagem.Sacolas(c.sacolas, 0);
            } else if (c.tipo == NID_pkcs7_encrypted) {
                const bool completo = p7->d.encrypted && p7->d.encrypted->enc_data;
                c.derivacao =
                    contagem.Cifra(completo ? p7->d.encrypted->enc_data->algorithm : nullptr, "um conteúdo cifrado");
            }
        }
    }

    PKCS7* Pkcs7(std::size_t i) const { return lib_.Item<PKCS7>(pkcs7_, static_cast<int>(i)); }

    // The bags decrypted with a password that did not open the file.
    void EsquecerCifrados() {
        for (TConteudo& c : conteudos)
            if (c.tipo == NID_pkcs7_encrypted) {
                lib_.Liberar(c.sacolas);
                c.sacolas = nullptr;
            }
    }

    PKCS12* p12 = nullptr;
    TDerivacao mac;
    std::vector<TConteudo> conteudos;

private:
    const TBiblioteca& lib_;
    STACK_OF(PKCS7)* pkcs7_ = nullptr;
};

constexpr const char* kPrenderia = " que um emissor usa; ler esse arquivo prenderia o programa por muito tempo";

// A cost in rounds of the unit, rounded up.
std::int64_t RodadasDoCusto(std::int64_t custo) {
    return custo / kCustoPorRodada + (custo % kCustoPorRodada ? 1 : 0);
}

std::string Recusa(const TContagem& c, const std::string& nome) {
    if (!c.Lidas())
        return "Certificado recusado: " + nome + ": não foi possível ler " + c.falta +
               "; sem saber quantas iterações a proteção por senha pede, ler esse arquivo poderia prender o "
               "programa por muito tempo";
    if (c.memoria > kMaxMemoriaScryptPKCS12)
        return "Certificado recusado: " + nome + " pede na proteção por senha (scrypt) " + std::to_string(c.memoria) +
               " bytes de memória, mais que os " + std::to_string(kMaxMemoriaScryptPKCS12) +
               " que a biblioteca OpenSSL admite para decifrar um arquivo; ele não pode ser aberto";
    if (c.custo > kMaxCustoPKCS12 * kCustoPorRodada)
        return "Certificado recusado: " + nome + " pede na proteção por senha um trabalho igual ao de " +
               std::to_string(RodadasDoCusto(c.custo)) + " iterações de PBKDF2-HMAC-SHA-256, mais que as " +
               std::to_string(kMaxCustoPKCS12) + kPrenderia;
    return {};
}

std::string RecusaSemOrcamento(const std::string& nome) {
    return "Certificado recusado: " + nome + ": o trabalho que a proteção por senha pede passa do que ainda resta "
           "para esta leitura";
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

// The work of every read of the process.
struct TTrabalhoDoProcesso {
    std::atomic<std::int64_t> leituras{0}, formas{0}, derivacoes{0}, rodadas{0}, custo{0};
};
TTrabalhoDoProcesso& TrabalhoDoProcesso() {
    static TTrabalhoDoProcesso trabalho;
    return trabalho;
}

// What came out of the bags: the first key and every certificate, freed
// unless handed over.
class TExtraido {
public:
    explicit TExtraido(const TBiblioteca& lib) : lib_(lib) {}
    ~TExtraido() {
        if (chave) lib_.EVP_PKEY_free(chave);
        for (X509* c : certificados) lib_.X509_free(c);
    }
    TExtraido(const TExtraido&) = delete;
    TExtraido& operator=(const TExtraido&) = delete;

    EVP_PKEY* chave = nullptr;
    std::vector<X509*> certificados;

private:
    const TBiblioteca& lib_;
};

// One read of a file: every key derivation goes through Derivar, which
// counts it and keeps the derivations of each password form within the
// total bounds by themselves: a form derives at most what the file itself
// asks for (the MAC once, each encrypted part), so a file within the bounds
// opens whichever of its forms comes first, and a form that does not open
// it is never charged with what the others derived. A read runs at most
// the file's work once per form tried.
class TLeitura {
public:
    TLeitura(const TBiblioteca& lib, TArquivo& arquivo, const std::string& nome, TTrabalhoPKCS12& trabalho)
        : lib_(lib), arquivo_(arquivo), nome_(nome), trabalho_(trabalho) {}

    enum class TPasso : std::uint8_t {
        Feito,
        NaoDecifra,  // the form decrypts no part: a wrong password (or every part damaged)
        Misto,       // the form decrypts a part and not another: that one is damaged (`Danificado`)
        Ilegivel,    // a part in the clear, or one the form decrypted, does not decode: `Danificado`
        Recusado,    // a count read in decrypted content is over a bound: `recusa`
        Limite,      // the derivation would take the read past a total bound: `recusa`
    };

    // A form is tried from here on: its derivations are bounded apart from
    // those of the forms tried before it. `comoAVazia`: the form is none,
    // tried right after the empty one, which decrypted nothing; a part whose
    // derivation takes the password's bytes gives none the key the empty
    // password got, so it is not derived again.
    void NovaForma(bool comoAVazia = false) {
        custoDaForma_ = 0;
        comoAVazia_ = comoAVazia;
    }

    // Whether the derivation may run (it is then counted); else `recusa`
    // says why.
    bool Derivar(const TDerivacao& d) {
        const std::int64_t custo = SomarContagens(custoDaForma_, d.custo);
        if (custo > kMaxCustoPKCS12 * kCustoPorRodada) {
            recusa = "Certificado recusado: " + nome_ + ": a forma da senha tentada levaria a um trabalho igual ao de " +
                     std::to_string(RodadasDoCusto(custo)) +
                     " iterações de PBKDF2-HMAC-SHA-256 ao todo na proteção por senha, mais que as " +
                     std::to_string(kMaxCustoPKCS12) + kPrenderia;
            return false;
        }
        if (orcamento_ && d.custo > *orcamento_) {
            recusa = RecusaSemOrcamento(nome_);
            semOrcamento = true;
            return false;
        }
        if (orcamento_) *orcamento_ -= d.custo;
        ++trabalho_.derivacoes;
        trabalho_.rodadas = SomarContagens(trabalho_.rodadas, d.rodadas);
        trabalho_.custo = SomarContagens(trabalho_.custo, d.custo);
        custoDaForma_ = custo;
        return true;
    }

    // What the caller still allows, taken from by each derivation (null:
    // only the file's own bound holds).
    void Orcamento(std::int64_t* orcamento) { orcamento_ = orcamento; }
    // A derivation was not run because the caller's allowance was spent.
    bool semOrcamento = false;

    // Decrypts each encrypted safe with the form, once, keeping its bags, and
    // counts the bags inside before any further key is derived. A safe the
    // form does not decrypt is noted and the others are tried: one that
    // decrypts tells the form right and the other damaged.
    TPasso DecifrarConteudos(const TForma& forma, TContagem& contagem) {
        decifrados_ = 0;
        naoDecifrado_.clear();
        for (std::size_t i = 0; i < arquivo_.conteudos.size(); ++i) {
            TConteudo& c = arquivo_.conteudos[i];
            if (c.tipo != NID_pkcs7_encrypted) continue;
            if (Repetida(c.derivacao)) {
                NaoDecifrou("um conteúdo cifrado");
                continue;
            }
            if (!Derivar(c.derivacao)) return TPasso::Limite;
            c.sacolas = lib_.PKCS12_unpack_p7encdata(arquivo_.Pkcs7(i), forma.texto, forma.tamanho);
            if (!c.sacolas) {
                NaoDecifrou("um conteúdo cifrado");
                continue;
            }
            Decifrou();
            contagem.Sacolas(c.sacolas, 0);
            if (!contagem.DentroDosLimites()) {
                recusa = Recusa(contagem, nome_);
                return TPasso::Recusado;
            }
        }
        return TPasso::Feito;
    }

    // The key of the first key bag and every certificate, in the order of
    // the safes, as the library's reader takes them (the safes the form did
    // not decrypt left out). Then what the form did: NaoDecifra when it
    // decrypted nothing and failed a part, Misto when it decrypted a part and
    // failed another.
    TPasso Extrair(const TForma& forma, TExtraido& extraido) {
        for (const TConteudo& c : arquivo_.conteudos) {
            if (c.tipo != NID_pkcs7_data && c.tipo != NID_pkcs7_encrypted) continue;
            if (c.tipo == NID_pkcs7_encrypted && !c.sacolas) continue;
            const TPasso passo = Sacolas(c.sacolas, forma, extraido, c.tipo == NID_pkcs7_encrypted);
            if (passo != TPasso::Feito) return passo;
        }
        if (naoDecifrado_.empty()) return TPasso::Feito;
        return decifrados_ > 0 ? TPasso::Misto : TPasso::NaoDecifra;
    }

    // How many parts the form of the last read decrypted (safes and key).
    int Decifrados() const { return decifrados_; }

    // Why a read ended: the refusal, or the damaged file's text.
    std::string recusa;
    std::string Danificado() const {
        if (!naoDecifrado_.empty() && ilegivel_.empty())
            return "Certificado danificado: " + nome_ + ": não foi possível decifrar " + naoDecifrado_ +
                   " (a senha abriu outra parte cifrada do arquivo)";
        return "Certificado danificado: " + nome_ + ": não foi possível ler " + ilegivel_ +
               (ilegivelCifrado_ ? " (a senha abriu a parte cifrada do arquivo)"
                                 : " (essa parte não é cifrada, então a senha não é a causa)");
    }

private:
    void Decifrou() { ++decifrados_; }
    // The empty password failed this part with the same key.
    bool Repetida(const TDerivacao& d) const { return comoAVazia_ && d.bytesDaSenha; }
    void NaoDecifrou(const char* parte) {
        if (naoDecifrado_.empty()) naoDecifrado_ = parte;
    }

    TPasso Ilegivel(const char* parte, bool cifrada) {
        ilegivel_ = parte;
        ilegivelCifrado_ = cifrada;
        return TPasso::Ilegivel;
    }

    // `cifradas`: the bags came out of a safe the form decrypted.
    TPasso Sacolas(const STACK_OF(PKCS12_SAFEBAG) * sacolas, const TForma& forma, TExtraido& extraido,
                   bool cifradas) {
        if (!sacolas) return Ilegivel("um conjunto de sacolas", cifradas);
        for (int i = 0; i < lib_.Tamanho(sacolas); ++i) {
            const TPasso passo = Sacola(lib_.Item<const PKCS12_SAFEBAG>(sacolas, i), forma, extraido, cifradas);
            if (passo != TPasso::Feito) return passo;
        }
        return TPasso::Feito;
    }

    TPasso Sacola(const PKCS12_SAFEBAG* sacola, const TForma& forma, TExtraido& extraido, bool cifrada) {
        switch (lib_.PKCS12_SAFEBAG_get_nid(sacola)) {
            case NID_keyBag:
                if (extraido.chave) return TPasso::Feito;
                if (const PKCS8_PRIV_KEY_INFO* p8 = lib_.PKCS12_SAFEBAG_get0_p8inf(sacola))
                    extraido.chave = lib_.EVP_PKCS82PKEY(p8);
                return extraido.chave ? TPasso::Feito : Ilegivel("a chave privada", cifrada);
            case NID_pkcs8ShroudedKeyBag: {
                if (extraido.chave) return TPasso::Feito;
                // Its count was read (and bounded) before any derivation.
                TContagem contagem(lib_);
                const TDerivacao d = contagem.ChaveProtegida(sacola);
                if (!d.Lida()) {
                    recusa = Recusa(contagem, nome_);
                    return TPasso::Recusado;
                }
                if (Repetida(d)) {
                    NaoDecifrou("a chave privada");
                    return TPasso::Feito;
                }
                if (!Derivar(d)) return TPasso::Limite;
                PKCS8_PRIV_KEY_INFO* p8 = lib_.PKCS12_decrypt_skey(sacola, forma.texto, forma.tamanho);
                if (!p8) {
                    NaoDecifrou("a chave privada");
                    return TPasso::Feito;
                }
                Decifrou();
                extraido.chave = lib_.EVP_PKCS82PKEY(p8);
                lib_.PKCS8_PRIV_KEY_INFO_free(p8);
                return extraido.chave ? TPasso::Feito : Ilegivel("a chave privada", true);
            }
            case NID_certBag: {
                if (lib_.PKCS12_SAFEBAG_get_bag_nid(sacola) != NID_x509Certificate) return TPasso::Feito;
                X509* cert = lib_.PKCS12_SAFEBAG_get1_cert(sacola);
                if (!cert) return Ilegivel("um certificado", cifrada);
                extraido.certificados.push_back(cert);
                return Atributos(sacola, cert) ? TPasso::Feito : Ilegivel("os atributos de um certificado", cifrada);
            }
            case NID_safeContentsBag:
                return Sacolas(lib_.PKCS12_SAFEBAG_get0_safes(sacola), forma, extraido, cifrada);
            default: return TPasso::Feito;
        }
    }

    // The bag's key identifier and friendly name go with the certificate,
    // as the library's reader keeps them (a later export writes them back).
    bool Atributos(const PKCS12_SAFEBAG* sacola, X509* cert) const {
        // An attribute of another type than its own is left out.
        const ASN1_TYPE* id = lib_.PKCS12_SAFEBAG_get0_attr(sacola, NID_localKeyID);
        if (id && id->type == V_ASN1_OCTET_STRING) {
            const ASN1_OCTET_STRING* octetos = id->value.octet_string;
            if (lib_.X509_keyid_set1(cert, lib_.ASN1_STRING_get0_data(octetos), lib_.ASN1_STRING_length(octetos)) != 1)
                return false;
        }
        const ASN1_TYPE* nome = lib_.PKCS12_SAFEBAG_get0_attr(sacola, NID_friendlyName);
        if (nome && nome->type == V_ASN1_BMPSTRING) {
            unsigned char* utf8 = nullptr;
            const int tamanho = lib_.ASN1_STRING_to_UTF8(&utf8, nome->value.bmpstring);
            if (tamanho >= 0) {
                const int ok = lib_.X509_alias_set1(cert, utf8, tamanho);
                lib_.CRYPTO_free(utf8, __FILE__, __LINE__);
                if (ok != 1) return false;
            }
        }
        return true;
    }

    const TBiblioteca& lib_;
    TArquivo& arquivo_;
    const std::string& nome_;
    TTrabalhoPKCS12& trabalho_;
    std::string ilegivel_;
    bool ilegivelCifrado_ = false;
    int decifrados_ = 0;
    std::string naoDecifrado_;  // the first part the form did not decrypt
    // The derivations of the form being tried.
    std::int64_t custoDaForma_ = 0;
    std::int64_t* orcamento_ = nullptr;
    bool comoAVazia_ = false;
};

// Hands the key, the certificate that matches it and the others (as the
// chain, when wanted) over to the caller, as the library's reader splits
// them.
bool Entregar(const TBiblioteca& lib, TExtraido& extraido, EVP_PKEY** chave, X509** certificado,
              STACK_OF(X509) * *cadeia) {
    OPENSSL_STACK* outros = nullptr;
    for (X509*& cert : extraido.certificados) {
        if (extraido.chave && !*certificado) {
            lib.ERR_set_mark();
            const bool par = lib.X509_check_private_key(cert, extraido.chave) == 1;
            lib.ERR_pop_to_mark();
            if (par) {
                *certificado = cert;
                cert = nullptr;
                continue;
            }
        }
        if (!cadeia) continue;
        if (!outros) outros = lib.OPENSSL_sk_new_null();
        if (!outros || lib.OPENSSL_sk_push(outros, cert) <= 0) {
            if (outros)
                lib.OPENSSL_sk_pop_free(outros, reinterpret_cast<void (*)(void*)>(lib.X509_free));
            if (*certificado) lib.X509_free(*certificado);
            *certificado = nullptr;
            return false;
        }
        cert = nullptr;
    }
    *chave = extraido.chave;
    extraido.chave = nullptr;
    if (cadeia) *cadeia = reinterpret_cast<STACK_OF(X509)*>(outros);
    return true;
}

}  // namespace

TTrabalhoPKCS12 TrabalhoPKCS12DoProcesso() {
    const TTrabalhoDoProcesso& t = TrabalhoDoProcesso();
    return {t.leituras.load(), t.formas.load(), t.derivacoes.load(), t.rodadas.load(), t.custo.load()};
}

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
    TArquivo arquivo(lib, der);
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
    r.custo = contagem.custo;
    r.falta = contagem.falta;
    return r;
}

std::vector<X509Cert*> TomarCadeiaPKCS12(TFuncaoOpenSSL funcao, OsslStack* cadeia) {
    std::vector<X509Cert*> certificados;
    const TBiblioteca lib(funcao);
    if (!cadeia || !lib.Completa()) return certificados;
    const auto* pilha = reinterpret_cast<OPENSSL_STACK*>(cadeia);
    for (int i = 0; i < lib.Tamanho(pilha); ++i) certificados.push_back(lib.Item<X509Cert>(pilha, i));
    lib.OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK*>(cadeia));
    return certificados;
}

TAberturaPKCS12 AbrirPKCS12(TFuncaoOpenSSL funcao, std::string_view der, const std::string& nome,
                            const std::vector<std::string>& senhas, EvpPkey** chave, X509Cert** certificado,
                            OsslStack** cadeia, std::int64_t* orcamento) {
    TAberturaPKCS12 r;
    *chave = nullptr;
    *certificado = nullptr;
    if (cadeia) *cadeia = nullptr;
    // What this read does is added to the process's work however it ends.
    struct TSomar {
        const TTrabalhoPKCS12& t;
        ~TSomar() {
            TTrabalhoDoProcesso& p = TrabalhoDoProcesso();
            p.leituras += t.leituras;
            p.formas += t.formas;
            p.derivacoes += t.derivacoes;
            p.rodadas += t.rodadas;
            p.custo += t.custo;
        }
    } somar{r.trabalho};
    r.trabalho.leituras = 1;
    const TBiblioteca lib(funcao);
    if (!lib.Completa()) {
        r.resultado = TResultadoPKCS12::Recusado;
        r.mensagem = RecusaBiblioteca(lib, nome);
        return r;
    }
    // Files of the older algorithms (RC2, and 3DES or RC4 with SHA-1 key
    // derivation) need OpenSSL 3's legacy provider, which the library does
    // not load by itself: it is held while the file is read.
    const TProvedorLegado provedor(funcao);
    lib.ERR_clear_error();
    TArquivo arquivo(lib, der);
    if (!arquivo.p12) return r;  // NaoEPKCS12, the decoder's error left in the queue

    // Nothing is derived before every derivation readable without the
    // password is known and within the bounds.
    TContagem semSenha(lib);
    arquivo.Contar(semSenha);
    lib.ERR_clear_error();
    if (!semSenha.DentroDosLimites()) {
        r.resultado = TResultadoPKCS12::Recusado;
        r.mensagem = Recusa(semSenha, nome);
        return r;
    }
    // One form's work must fit in what the caller allows.
    if (orcamento && semSenha.custo > *orcamento) {
        r.resultado = TResultadoPKCS12::Recusado;
        r.mensagem = RecusaSemOrcamento(nome);
        r.semOrcamento = true;
        return r;
    }

    std::vector<std::string> legadas;
    legadas.reserve(senhas.size());
    std::vector<TForma> formas;
    for (std::size_t i = 0; i < senhas.size(); ++i) {
        const int indice = static_cast<int>(i);
        // Empty as OpenSSL's own export writes it first, then none.
        if (senhas[i].empty()) {
            formas.push_back({"", 0, indice});
            formas.push_back({nullptr, 0, indice});
            continue;
        }
        formas.push_back({senhas[i].c_str(), -1, indice});
        legadas.push_back(SenhaPKCS12Legada(senhas[i]));
        if (legadas.back() != senhas[i]) formas.push_back({legadas.back().c_str(), -1, indice});
    }

    TLeitura leitura(lib, arquivo, nome, r.trabalho);
    leitura.Orcamento(orcamento);
    using TPasso = TLeitura::TPasso;
    const auto terminar = [&](TResultadoPKCS12 resultado, std::string mensagem) {
        lib.ERR_clear_error();
        r.resultado = resultado;
        r.mensagem = std::move(mensagem);
        r.semOrcamento = resultado == TResultadoPKCS12::Recusado && leitura.semOrcamento;
        return r;
    };
    // Reads the file with the form: its encrypted safes, then its bags.
    const auto ler = [&](const TForma& forma, TExtraido& extraido) {
        TContagem comSenha = semSenha;
        const TPasso passo = leitura.DecifrarConteudos(forma, comSenha);
        return passo == TPasso::Feito ? leitura.Extrair(forma, extraido) : passo;
    };
    // Hands over what the form read.
    const auto entregar = [&](const TForma& forma, TExtraido& extraido) {
        if (!Entregar(lib, extraido, reinterpret_cast<EVP_PKEY**>(chave), reinterpret_cast<X509**>(certificado),
                      reinterpret_cast<STACK_OF(X509)**>(cadeia))) {
            r.resultado = TResultadoPKCS12::Falhou;
            return r;
        }
        r.senha = forma.indice;
        r.resultado = TResultadoPKCS12::Aberto;
        return r;
    };

    const bool comMac = lib.PKCS12_mac_present(arquivo.p12) == 1;
    if (comMac) {
        // The MAC tells the right form: one derivation per form tried, and
        // none after it.
        const TForma* certa = nullptr;
        for (const TForma& forma : formas) {
            ++r.trabalho.formas;
            leitura.NovaForma();
            if (!leitura.Derivar(arquivo.mac)) return terminar(TResultadoPKCS12::Recusado, leitura.recusa);
            if (lib.PKCS12_verify_mac(arquivo.p12, forma.texto, forma.tamanho) == 1) {
                certa = &forma;
                break;
            }
        }
        lib.ERR_clear_error();
        if (certa) {
            TExtraido extraido(lib);
            switch (ler(*certa, extraido)) {
                case TPasso::Feito: return entregar(*certa, extraido);
                case TPasso::Recusado:
                case TPasso::Limite: return terminar(TResultadoPKCS12::Recusado, leitura.recusa);
                case TPasso::Ilegivel:
                case TPasso::Misto: return terminar(TResultadoPKCS12::Danificado, leitura.Danificado());
                // The right password and content that does not decrypt: the
                // library's error is in its queue.
                case TPasso::NaoDecifra: r.resultado = TResultadoPKCS12::Falhou; return r;
            }
        }
    }
    // Without a MAC the form whose content decrypts opens the file. When the
    // MAC refused every form, the same walk tells a damaged file (a form
    // decrypts the content, or a part in the clear does not decode) from a
    // wrong password, within the bounds: past them, or with nothing to
    // decrypt, it stays a wrong password. A form that decrypts one part and
    // not another is right, and the file damaged.
    bool tentar = true;
    bool vaziaNaoDecifrou = false;  // the form before was the empty password, and decrypted nothing
    for (std::size_t i = 0; tentar && i < formas.size(); ++i) {
        const TForma& forma = formas[i];
        if (!comMac) ++r.trabalho.formas;
        leitura.NovaForma(vaziaNaoDecifrou && !forma.texto);
        TExtraido extraido(lib);
        const TPasso passo = ler(forma, extraido);
        vaziaNaoDecifrou = forma.texto && !*forma.texto && passo == TPasso::NaoDecifra;
        switch (passo) {
            case TPasso::Feito:
                if (!comMac) return entregar(forma, extraido);
                if (leitura.Decifrados() > 0)
                    return terminar(TResultadoPKCS12::Danificado,
                                    "Certificado danificado: " + nome +
                                        ": a senha abre o conteúdo, mas o código de integridade (MAC) do arquivo "
                                        "não confere");
                tentar = false;
                break;
            case TPasso::Recusado: return terminar(TResultadoPKCS12::Recusado, leitura.recusa);
            case TPasso::Limite:
                if (!comMac) return terminar(TResultadoPKCS12::Recusado, leitura.recusa);
                tentar = false;
                break;
            case TPasso::Ilegivel:
            case TPasso::Misto: return terminar(TResultadoPKCS12::Danificado, leitura.Danificado());
            case TPasso::NaoDecifra: arquivo.EsquecerCifrados(); break;
        }
    }
    r.resultado = TResultadoPKCS12::SenhaErrada;
    if (comMac) {
        // The library's own words for a password the MAC refuses.
        lib.ERR_clear_error();
        lib.ErroMacRecusado();
    }
    return r;
}

}  // namespace vrel
