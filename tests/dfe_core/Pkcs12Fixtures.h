// PKCS#12 files of the PFX tests, made per run:
//  - with the openssl program: its default export, -legacy, -nomac, -iter
//    (200,000 and 600,000), a non-ASCII password, and the same password in
//    the byte form older libraries wrote (fed to the program already
//    widened, as they did); a file of the certificate alone, of the key
//    alone, of the key with another's certificate, and one with nothing
//    protected (-nomac -certpbe NONE -keypbe NONE);
//  - with OpenSSL's functions: key bags protected with scrypt, a key bag
//    inside an encrypted safe, several encrypted safes, safes under PBKDF2
//    with other digests and ciphers, a MAC made with another password than
//    the content's, a file of no bags;
//  - with a small DER rewriter: other counts written into a file (its MAC
//    then no longer matches, which a reader that bounds the counts never
//    gets to check), and encodings OpenSSL reads like the plain one (a tag
//    in its long form, lengths in five bytes or in more bytes than needed,
//    indefinite lengths, an authenticated safe of a quarter of a million
//    elements), a MAC value with a byte changed, a certificate that no longer
//    decodes.
// OpenSSL's own decoding (`openssl pkcs12 -info`, which prints every count
// before deriving any key it is not asked to) is the judge of the counts.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Pkcs12Der.h"
#include "TempFiles.h"
#include "TestSupport.h"

namespace vrel::test {

inline constexpr const char* kPfxSenha = "1234";
inline constexpr const char* kPfxSenhaAcentuada = "ação";
inline constexpr const char* kPfxSerie = "5EC7A1";

// One element of a DER (or BER) encoding, with how its head is written.
struct TDer {
    unsigned char classe = 0;  // the two top bits of the tag
    bool construido = false;
    unsigned numero = 0;
    std::string conteudo;    // a primitive element's bytes
    std::vector<TDer> filhos;  // a constructed element's elements
    bool tagLonga = false;     // the number in the long form even when small
    int bytesTamanho = 0;      // the length in the long form with this many bytes (0: the shortest form)
    bool indefinido = false;   // constructed, with an indefinite length ended by 00 00

    static TDer Ler(std::string_view der) {
        TDer d = LerUm(der);
        if (!der.empty()) throw std::runtime_error("bytes after the element");
        return d;
    }

    std::string Escrever() const {
        std::string corpo;
        if (construido)
            for (const TDer& f : filhos) corpo += f.Escrever();
        else
            corpo = conteudo;
        std::string cabeca;
        const unsigned char bits = classe | (construido ? 0x20 : 0);
        if (numero < 31 && !tagLonga) {
            cabeca += static_cast<char>(bits | numero);
        } else {
            cabeca += static_cast<char>(bits | 0x1f);
            std::string digitos;
            unsigned n = numero;
            do {
                digitos.insert(digitos.begin(), static_cast<char>((n & 0x7f) | (digitos.empty() ? 0 : 0x80)));
                n >>= 7;
            } while (n);
            cabeca += digitos;
        }
        if (indefinido) {
            cabeca += '\x80';
            return cabeca + corpo + std::string(2, '\0');
        }
        if (corpo.size() < 128 && bytesTamanho == 0) return cabeca + static_cast<char>(corpo.size()) + corpo;
        int bytes = bytesTamanho;
        if (bytes == 0)
            for (std::size_t n = corpo.size(); n; n >>= 8) ++bytes;
        cabeca += static_cast<char>(0x80 | bytes);
        for (int i = bytes - 1; i >= 0; --i)
            cabeca += static_cast<char>(i >= 8 ? 0 : (corpo.size() >> (8 * i)) & 0xff);
        return cabeca + corpo;
    }

    static TDer Inteiro(std::int64_t v) {
        TDer d;
        d.numero = 2;
        std::string bytes;
        for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff);
        // The shortest two's complement form.
        while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                    (bytes[0] == '\xff' && (bytes[1] & 0x80))))
            bytes.erase(0, 1);
        d.conteudo = bytes;
        return d;
    }

    // The element is a SEQUENCE whose first element is the OID of these
    // content bytes (an AlgorithmIdentifier of that algorithm).
    bool EAlgoritmo(std::string_view oid) const {
        return construido && numero == 16 && !filhos.empty() && filhos[0].numero == 6 && filhos[0].conteudo == oid;
    }
    // Every AlgorithmIdentifier of that OID in this element and below (not
    // inside OCTET STRINGs).
    void Algoritmos(std::string_view oid, std::vector<TDer*>& achados) {
        if (EAlgoritmo(oid)) achados.push_back(this);
        for (TDer& f : filhos) f.Algoritmos(oid, achados);
    }

private:
    static TDer LerUm(std::string_view& in) {
        if (in.size() < 2) throw std::runtime_error("element cut short");
        TDer d;
        std::size_t i = 0;
        const auto byte = [&]() -> unsigned char {
            if (i >= in.size()) throw std::runtime_error("element cut short");
            return static_cast<unsigned char>(in[i++]);
        };
        const unsigned char t = byte();
        d.classe = t & 0xc0;
        d.construido = (t & 0x20) != 0;
        d.numero = t & 0x1f;
        if (d.numero == 0x1f) {
            d.numero = 0;
            unsigned char b = 0;
            do {
                b = byte();
                d.numero = (d.numero << 7) | (b & 0x7f);
            } while (b & 0x80);
            d.tagLonga = true;
        }
        const unsigned char l = byte();
        if (l == 0x80) throw std::runtime_error("indefinite lengths are written, not read, here");
        std::size_t tamanho = l;
        if (l & 0x80) {
            tamanho = 0;
            for (int k = l & 0x7f; k > 0; --k) tamanho = (tamanho << 8) | byte();
        }
        if (in.size() - i < tamanho) throw std::runtime_error("element longer than its bytes");
        std::string_view corpo = in.substr(i, tamanho);
        in.remove_prefix(i + tamanho);
        if (d.construido) {
            while (!corpo.empty()) d.filhos.push_back(LerUm(corpo));
        } else {
            d.conteudo = std::string(corpo);
        }
        return d;
    }
};

// Content bytes of the OIDs the rewriter looks for.
inline const std::string kOidPbkdf2("\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c", 9);
inline const std::string kOidScrypt("\x2b\x06\x01\x04\x01\xda\x47\x04\x0b", 9);
inline const std::string kOidSignedData("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 9);

// The parts of a PFX the rewriter changes: PFX ::= SEQUENCE { version,
// authSafe ContentInfo { data, [0] { OCTET STRING } }, MacData { DigestInfo,
// salt, iterations } }.
inline TDer& IteracoesMac(TDer& pfx) { return pfx.filhos.at(2).filhos.at(2); }
inline TDer& OctetosAutenticados(TDer& pfx) { return pfx.filhos.at(1).filhos.at(1).filhos.at(0); }

// A PFX with its MAC's count replaced (the MAC no longer matches).
inline std::string ComIteracoesMac(const std::string& pfx, std::int64_t n) {
    TDer d = TDer::Ler(pfx);
    IteracoesMac(d) = TDer::Inteiro(n);
    return d.Escrever();
}

// A PFX whose encrypted safes' PBKDF2 counts are replaced (their contents
// and the MAC then no longer match).
inline std::string ComIteracoesCifradas(const std::string& pfx, std::int64_t n) {
    TDer d = TDer::Ler(pfx);
    TDer conteudos = TDer::Ler(OctetosAutenticados(d).conteudo);
    std::vector<TDer*> kdfs;
    conteudos.Algoritmos(kOidPbkdf2, kdfs);
    if (kdfs.empty()) throw std::runtime_error("no encrypted safe with PBKDF2");
    for (TDer* kdf : kdfs) kdf->filhos.at(1).filhos.at(1) = TDer::Inteiro(n);
    OctetosAutenticados(d).conteudo = conteudos.Escrever();
    return d.Escrever();
}

// A PFX whose MAC value has its last byte changed (the MAC no longer
// matches; the content is untouched).
inline std::string ComMacDanificado(const std::string& pfx) {
    TDer d = TDer::Ler(pfx);
    std::string& valor = d.filhos.at(2).filhos.at(0).filhos.at(1).conteudo;  // MacData.mac.digest
    valor.back() = static_cast<char>(valor.back() ^ 0x01);
    return d.Escrever();
}

// A PFX with nothing encrypted whose certificates are replaced by a
// SEQUENCE that is no certificate (a file without a MAC stays a PFX).
inline std::string ComCertificadoIlegivel(const std::string& pfx) {
    static const std::string oidDados("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 9);
    static const std::string oidCertBag("\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01\x03", 11);
    TDer d = TDer::Ler(pfx);
    TDer conteudos = TDer::Ler(OctetosAutenticados(d).conteudo);
    int trocados = 0;
    for (TDer& info : conteudos.filhos) {
        if (info.filhos.at(0).conteudo != oidDados) continue;
        std::string& octetos = info.filhos.at(1).filhos.at(0).conteudo;
        TDer sacolas = TDer::Ler(octetos);
        for (TDer& sacola : sacolas.filhos) {
            if (sacola.filhos.at(0).conteudo != oidCertBag) continue;
            // SafeBag { bagId, [0] CertBag { certId, [0] OCTET STRING } }
            TDer& certificado = sacola.filhos.at(1).filhos.at(0).filhos.at(1).filhos.at(0);
            certificado.conteudo = std::string("\x30\x03\x02\x01\x00", 5);
            ++trocados;
        }
        octetos = sacolas.Escrever();
    }
    if (trocados == 0) throw std::runtime_error("no certificate in the clear");
    OctetosAutenticados(d).conteudo = conteudos.Escrever();
    return d.Escrever();
}

// The ways of writing one PFX that OpenSSL reads as the same file: each
// gives another encoding of `pfx` (its MAC still matches, the contents are
// the same bytes).
struct TRecodificacao {
    const char* nome;
    std::string (*recodificar)(const std::string& pfx);
};
inline const std::vector<TRecodificacao>& Recodificacoes() {
    static const std::vector<TRecodificacao> lista = {
        {"tag longa",
         [](const std::string& pfx) {
             TDer d = TDer::Ler(pfx);
             IteracoesMac(d).tagLonga = true;  // 1f 02 instead of 02
             d.filhos.at(2).tagLonga = true;
             return d.Escrever();
         }},
        {"tamanho em cinco bytes",
         [](const std::string& pfx) {
             TDer d = TDer::Ler(pfx);
             d.bytesTamanho = 5;
             d.filhos.at(2).bytesTamanho = 5;
             IteracoesMac(d).bytesTamanho = 5;
             return d.Escrever();
         }},
        {"tamanhos longos",
         [](const std::string& pfx) {
             TDer d = TDer::Ler(pfx);
             for (TDer& f : d.filhos) f.bytesTamanho = 2;
             for (TDer& f : d.filhos.at(2).filhos) f.bytesTamanho = 1;
             return d.Escrever();
         }},
        {"tamanhos indefinidos",
         [](const std::string& pfx) {
             TDer d = TDer::Ler(pfx);
             d.indefinido = true;
             d.filhos.at(1).indefinido = true;
             d.filhos.at(2).indefinido = true;
             // The authenticated bytes in segments of a constructed OCTET STRING.
             TDer& octetos = OctetosAutenticados(d);
             TDer segmentado;
             segmentado.numero = 4;
             segmentado.construido = true;
             segmentado.indefinido = true;
             for (std::size_t i = 0; i < octetos.conteudo.size(); i += 100) {
                 TDer parte;
                 parte.numero = 4;
                 parte.conteudo = octetos.conteudo.substr(i, 100);
                 segmentado.filhos.push_back(parte);
             }
             octetos = segmentado;
             return d.Escrever();
         }},
    };
    return lista;
}

// The authenticated safe of `pfx` followed by `n` content infos of a type a
// PKCS#12 reader skips (signed data without content); the MAC must be made
// again afterwards.
inline std::string ComConteudosExtras(const std::string& pfx, int n) {
    TDer d = TDer::Ler(pfx);
    const TDer conteudos = TDer::Ler(OctetosAutenticados(d).conteudo);
    TDer oid;
    oid.numero = 6;
    oid.conteudo = kOidSignedData;
    TDer extra;
    extra.numero = 16;
    extra.construido = true;
    extra.filhos.push_back(oid);
    const std::string umExtra = extra.Escrever();
    std::string corpo;
    corpo.reserve(OctetosAutenticados(d).conteudo.size() + umExtra.size() * static_cast<std::size_t>(n));
    for (const TDer& f : conteudos.filhos) corpo += f.Escrever();
    for (int i = 0; i < n; ++i) corpo += umExtra;
    std::string tamanho;
    for (std::size_t t = corpo.size(); t; t >>= 8) tamanho.insert(tamanho.begin(), static_cast<char>(t & 0xff));
    OctetosAutenticados(d).conteudo = std::string("\x30") + static_cast<char>(0x80 | tamanho.size()) + tamanho + corpo;
    return d.Escrever();
}

// Every count `openssl pkcs12 -info` prints for a file (the MAC's, each
// PBES1 and PBKDF2 count, and N·r·p of each scrypt), with the legacy
// algorithms (RC2) available and without verifying the
// MAC or decrypting keys. Encrypted safes are decrypted with the password;
// their counts are printed before.
inline std::vector<std::int64_t> ContagensDoOpenSSL(const std::filesystem::path& arquivo, const std::string& senha) {
    const CommandResult r = RunCommand("openssl pkcs12 -legacy -info -noout -nomacver -nokeys -in " + ShellQuote(arquivo.string()) +
                                       " -passin " + ShellQuote("pass:" + senha) + " 2>&1");
    std::vector<std::int64_t> contagens;
    static const std::regex iteracao("Iteration (\\d+)");
    static const std::regex scrypt("Cost\\(N\\): (\\d+), Block size\\(r\\): (\\d+), Parallelism\\(p\\): (\\d+)");
    for (std::sregex_iterator i(r.output.begin(), r.output.end(), iteracao), fim; i != fim; ++i)
        contagens.push_back(std::stoll((*i)[1]));
    for (std::sregex_iterator i(r.output.begin(), r.output.end(), scrypt), fim; i != fim; ++i)
        contagens.push_back(std::stoll((*i)[1]) * std::stoll((*i)[2]) * std::stoll((*i)[3]));
    return contagens;
}

// The company key and certificate, and the PFX files made of them.
class Pkcs12Fixtures {
public:
    static const Pkcs12Fixtures* Get() {
        static std::unique_ptr<Pkcs12Fixtures> f = Make();
        return f.get();
    }

    std::filesystem::path File(const std::string& name) const { return dir_ / name; }
    std::string Bytes(const std::string& name) const { return ReadFile(File(name)); }

private:
    using Key = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
    using Cert = std::unique_ptr<X509, void (*)(X509*)>;

    Pkcs12Fixtures() : key_(nullptr, EVP_PKEY_free), cert_(nullptr, X509_free) {}

    bool Sh(const std::string& script) const {
        return std::system(("cd " + ShellQuote(dir_.path().string()) + " && (" + script + ") >/dev/null 2>&1").c_str()) ==
               0;
    }

    static std::unique_ptr<Pkcs12Fixtures> Make() {
        if (!HasProgram("openssl")) return nullptr;
        auto f = std::unique_ptr<Pkcs12Fixtures>(new Pkcs12Fixtures);
        const std::string senha = kPfxSenha;
        const std::string exportar = "openssl pkcs12 -export -inkey company.key -in company.pem ";
        // The password as OpenSSL 1.0 gave it to the key derivation: each
        // byte of its UTF-8 text a character of its own.
        std::string legada;
        for (unsigned char c : std::string(kPfxSenhaAcentuada)) {
            if (c < 0x80) {
                legada += static_cast<char>(c);
            } else {
                legada += static_cast<char>(0xC0 | (c >> 6));
                legada += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        WriteFile(f->File("legada.txt"), legada + "\n");
        const bool ok =
            f->Sh(std::string("openssl req -x509 -newkey rsa:2048 -nodes -keyout company.key -out company.pem "
                              "-subj '/C=BR/O=ICP-Brasil/CN=EMPRESA PFX LTDA:11222333000181' -days 365 -set_serial 0x") +
                  kPfxSerie) &&
            f->Sh(exportar + "-passout pass:" + senha + " -out openssl3.pfx") &&
            f->Sh(exportar + "-legacy -passout pass:" + senha + " -out legacy.pfx") &&
            f->Sh(exportar + "-nomac -passout pass:" + senha + " -out nomac.pfx") &&
            f->Sh(exportar + "-iter 200000 -passout pass:" + senha + " -out iter200000.pfx") &&
            f->Sh(exportar + "-iter 600000 -passout pass:" + senha + " -out iter600000.pfx") &&
            f->Sh(exportar + "-passout " + ShellQuote(std::string("pass:") + kPfxSenhaAcentuada) + " -out acao.pfx") &&
            f->Sh(exportar + "-passout file:legada.txt -out acao-legada.pfx") &&
            f->Sh(exportar + "-certpbe NONE -nomac -iter 1100000 -passout pass:" + senha + " -out iter1100000.pfx") &&
            f->Sh(exportar + "-nomac -certpbe NONE -keypbe NONE -passout pass:" + senha + " -out sem-protecao.pfx") &&
            f->Sh("openssl pkcs12 -export -nokeys -in company.pem -passout pass:" + senha + " -out so-certificado.pfx") &&
            f->Sh("openssl pkcs12 -export -nocerts -inkey company.key -passout pass:" + senha + " -out so-chave.pfx") &&
            f->Sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout outro.key -out "
                  "outro.pem -subj '/C=BR/CN=OUTRA EMPRESA LTDA:99888777000161' -days 365") &&
            f->Sh("openssl pkcs12 -export -nocerts -inkey company.key -certfile outro.pem -passout pass:" + senha +
                  " -out chave-de-outro.pfx");
        if (!ok || !f->ReadKeys()) return nullptr;
        f->MakeRewritten();
        f->MakeAssembled();
        return f;
    }

    bool ReadKeys() {
        std::unique_ptr<FILE, int (*)(FILE*)> fk(std::fopen(File("company.key").c_str(), "r"), std::fclose);
        std::unique_ptr<FILE, int (*)(FILE*)> fc(std::fopen(File("company.pem").c_str(), "r"), std::fclose);
        if (!fk || !fc) return false;
        key_.reset(PEM_read_PrivateKey(fk.get(), nullptr, nullptr, nullptr));
        cert_.reset(PEM_read_X509(fc.get(), nullptr, nullptr, nullptr));
        return key_ && cert_;
    }

    void MakeRewritten() const {
        const std::string base = Bytes("openssl3.pfx");
        for (std::size_t i = 0; i < Recodificacoes().size(); ++i) {
            WriteFile(File("recodificado" + std::to_string(i) + ".pfx"), Recodificacoes()[i].recodificar(base));
            WriteFile(File("mac2e28-recodificado" + std::to_string(i) + ".pfx"),
                      Recodificacoes()[i].recodificar(ComIteracoesMac(base, std::int64_t(1) << 28)));
        }
        WriteFile(File("mac2e28.pfx"), ComIteracoesMac(base, std::int64_t(1) << 28));
        // 250,000 elements in the authenticated safe, the MAC made again.
        const std::string longo = ComMacRefeito(ComConteudosExtras(base, 250000));
        WriteFile(File("safe-longo.pfx"), longo);
        WriteFile(File("mac2e28-safe-longo.pfx"), ComIteracoesMac(longo, std::int64_t(1) << 28));
        WriteFile(File("cifrado2e31.pfx"), ComIteracoesCifradas(base, 2147483647));
        WriteFile(File("mac-danificado.pfx"), ComMacDanificado(base));
        WriteFile(File("certificado-ilegivel.pfx"), ComCertificadoIlegivel(Bytes("sem-protecao.pfx")));
        WriteFile(File("cifrado-negativo.pfx"), ComIteracoesCifradas(base, -1));
    }

    // The file decoded and its MAC made again with the password (2048
    // rounds); the encoding outside the authenticated bytes becomes DER.
    static std::string ComMacRefeito(const std::string& pfx) {
        const auto* p = reinterpret_cast<const unsigned char*>(pfx.data());
        std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())),
                                                       PKCS12_free);
        if (!p12 || PKCS12_set_mac(p12.get(), kPfxSenha, -1, nullptr, 0, 2048, EVP_sha256()) != 1)
            throw std::runtime_error("the MAC could not be made again");
        return DerDoPkcs12(p12.get());
    }

    // A PBES2 AlgorithmIdentifier with scrypt of these parameters (made with
    // small ones, then rewritten: OpenSSL refuses to make large ones).
    static X509_ALGOR* Scrypt(std::int64_t n, std::int64_t r, std::int64_t p) {
        X509_ALGOR* pequeno = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 16, 1, 1);
        if (!pequeno) throw std::runtime_error("PKCS5_pbe2_set_scrypt failed");
        unsigned char* der = nullptr;
        const int len = i2d_X509_ALGOR(pequeno, &der);
        X509_ALGOR_free(pequeno);
        TDer alg = TDer::Ler(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)));
        OPENSSL_free(der);
        std::vector<TDer*> kdfs;
        alg.Algoritmos(kOidScrypt, kdfs);
        TDer& parametros = kdfs.at(0)->filhos.at(1);  // salt, N, r, p
        parametros.filhos.at(1) = TDer::Inteiro(n);
        parametros.filhos.at(2) = TDer::Inteiro(r);
        parametros.filhos.at(3) = TDer::Inteiro(p);
        const std::string bytes = alg.Escrever();
        const auto* q = reinterpret_cast<const unsigned char*>(bytes.data());
        return d2i_X509_ALGOR(nullptr, &q, static_cast<long>(bytes.size()));
    }

    // A shrouded key bag: the key truly encrypted with `alg`, or (when the
    // derivation would take long) 48 bytes nobody can decrypt.
    PKCS12_SAFEBAG* ChaveProtegida(X509_ALGOR* alg, bool cifrar) const {
        X509_SIG* sig = nullptr;
        if (cifrar) {
            PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key_.get());
            sig = PKCS8_set0_pbe(kPfxSenha, -1, p8, alg);
            PKCS8_PRIV_KEY_INFO_free(p8);
        } else {
            sig = X509_SIG_new();
            X509_ALGOR* destino = nullptr;
            ASN1_OCTET_STRING* dados = nullptr;
            X509_SIG_getm(sig, &destino, &dados);
            X509_ALGOR_copy(destino, alg);
            ASN1_OCTET_STRING_set(dados, reinterpret_cast<const unsigned char*>(std::string(48, 'x').data()), 48);
            X509_ALGOR_free(alg);
        }
        if (!sig) throw std::runtime_error("the key bag could not be made");
        return PKCS12_SAFEBAG_create0_pkcs8(sig);
    }

    // How a safe of certificates is encrypted (null: PBES2 with AES-256-CBC
    // and HMAC-SHA-256 of 2048 rounds, as PKCS12_pack_p7encdata makes it).
    using CifraSafe = X509_ALGOR* (*)();

    // A PFX of the certificate (in an encrypted safe, repeated `seguros`
    // times) and the key bag, in a data safe or in the first encrypted safe;
    // MAC of `iterMac` rounds over `mac`.
    std::string Montar(PKCS12_SAFEBAG* chave, bool chaveCifrada, int seguros = 1, CifraSafe cifra = nullptr,
                       const EVP_MD* mac = EVP_sha256(), int iterMac = 2048) const {
        STACK_OF(PKCS7)* conteudos = sk_PKCS7_new_null();
        for (int i = 0; i < seguros; ++i) {
            STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
            sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create_cert(cert_.get()));
            if (i == 0 && chaveCifrada) sk_PKCS12_SAFEBAG_push(sacolas, chave);
            sk_PKCS7_push(conteudos, cifra ? SafeCifrado(cifra(), sacolas, kPfxSenha)
                                           : PKCS12_pack_p7encdata(NID_aes_256_cbc, kPfxSenha, -1, nullptr, 0, 2048,
                                                                   sacolas));
            sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
        }
        if (!chaveCifrada) {
            STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
            sk_PKCS12_SAFEBAG_push(sacolas, chave);
            sk_PKCS7_push(conteudos, PKCS12_pack_p7data(sacolas));
            sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
        }
        return ComMac(conteudos, mac, iterMac);
    }

    // The PFX of these safes (taken) with a MAC under the password.
    static std::string ComMac(STACK_OF(PKCS7) * conteudos, const EVP_MD* mac, int iterMac) {
        std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(PKCS12_add_safes(conteudos, 0), PKCS12_free);
        sk_PKCS7_pop_free(conteudos, PKCS7_free);
        if (!p12 || PKCS12_set_mac(p12.get(), kPfxSenha, -1, nullptr, 0, iterMac, mac) != 1)
            throw std::runtime_error("the PFX could not be assembled");
        return DerDoPkcs12(p12.get());
    }

    // PBES2 with PBKDF2 of 2048 rounds over the PRF, and the cipher.
    template <int Prf>
    static X509_ALGOR* Pbes2(const EVP_CIPHER* cifra) {
        return PKCS5_pbe2_set_iv(cifra, 2048, nullptr, 0, nullptr, Prf);
    }

    void MakeAssembled() const {
        // scrypt: N·r·p 8192 (truly encrypted); N, r, p and their product large.
        WriteFile(File("scrypt.pfx"), Montar(ChaveProtegida(Scrypt(1024, 8, 1), true), false));
        const struct {
            const char* nome;
            std::int64_t n, r, p;
        } scrypts[] = {
            {"scrypt-n.pfx", 1 << 20, 1, 1},
            {"scrypt-r.pfx", 16, 1 << 16, 1},
            {"scrypt-p.pfx", 16384, 8, 8000},
            {"scrypt-nrp.pfx", 1 << 20, 1 << 10, 1 << 10},
            {"scrypt-produto.pfx", 1024, 32, 64},
        };
        for (const auto& s : scrypts)
            WriteFile(File(s.nome), Montar(ChaveProtegida(Scrypt(s.n, s.r, s.p), false), false));
        // The key bag's count inside the encrypted safe, which opens with
        // the password (2048 rounds).
        WriteFile(File("chave-em-cifrado2e31.pfx"),
                  Montar(ChaveProtegida(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2147483647, nullptr, 0, nullptr,
                                                          NID_hmacWithSHA256),
                                        false),
                         true));
        // Five encrypted safes of 900,000 rounds each: every count under the
        // bound, their sum far over it.
        const std::string cinco =
            Montar(ChaveProtegida(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 2048, nullptr, 0, nullptr, NID_hmacWithSHA256),
                                  true),
                   false, 5);
        WriteFile(File("cinco-seguros.pfx"), ComIteracoesCifradas(cinco, 900000));
        // Four safes under PBKDF2-HMAC-SHA-512/224 of 999,999 rounds (two
        // blocks of an AES-256 key each round), the key inside the first, a
        // MAC of one round: no count above a million, several seconds of work.
        const std::string quatro = Montar(
            ChaveProtegida(Pbes2<NID_hmacWithSHA256>(EVP_aes_256_cbc()), true), true, 4,
            [] { return PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 1, nullptr, 0, nullptr, NID_hmacWithSHA512_224); },
            EVP_sha256(), 1);
        WriteFile(File("sha512-224-quatro-seguros.pfx"), ComIteracoesCifradas(quatro, 999999));
        // Other PBKDF2 digests and ciphers, truly encrypted (2048 rounds): a
        // digest shorter than the key runs each round for two blocks.
        const struct {
            const char* nome;
            CifraSafe cifra;
            const EVP_MD* mac;
        } pbkdf2[] = {
            {"pbkdf2-sha1.pfx", [] { return Pbes2<NID_hmacWithSHA1>(EVP_aes_256_cbc()); }, EVP_sha1()},
            {"pbkdf2-sha512-224.pfx", [] { return Pbes2<NID_hmacWithSHA512_224>(EVP_aes_256_cbc()); }, EVP_sha512()},
            {"pbkdf2-sha512-aes128.pfx", [] { return Pbes2<NID_hmacWithSHA512>(EVP_aes_128_cbc()); }, EVP_sha384()},
            {"pbkdf2-3des.pfx", [] { return Pbes2<NID_hmacWithSHA256>(EVP_des_ede3_cbc()); }, EVP_sha512_224()},
        };
        for (const auto& p : pbkdf2)
            WriteFile(File(p.nome), Montar(ChaveProtegida(p.cifra(), true), false, 1, p.cifra, p.mac));
        // The content under another password than the MAC's.
        std::unique_ptr<PKCS12, void (*)(PKCS12*)> duas(
            PKCS12_create("outra", nullptr, key_.get(), cert_.get(), nullptr, 0, 0, 0, 0, 0), PKCS12_free);
        if (!duas || PKCS12_set_mac(duas.get(), kPfxSenha, -1, nullptr, 0, 2048, EVP_sha256()) != 1)
            throw std::runtime_error("the PFX of two passwords could not be made");
        WriteFile(File("duas-senhas.pfx"), DerDoPkcs12(duas.get()));
        // A data safe of no bags.
        STACK_OF(PKCS7)* vazio = sk_PKCS7_new_null();
        STACK_OF(PKCS12_SAFEBAG)* nenhuma = sk_PKCS12_SAFEBAG_new_null();
        sk_PKCS7_push(vazio, PKCS12_pack_p7data(nenhuma));
        sk_PKCS12_SAFEBAG_free(nenhuma);
        WriteFile(File("vazio.pfx"), ComMac(vazio, EVP_sha256(), 2048));
        ERR_clear_error();
    }

    TempDir dir_;
    Key key_;
    Cert cert_;
};

#define VREL_REQUIRE_PKCS12_FIXTURES(var)                                        \
    const ::vrel::test::Pkcs12Fixtures* var = ::vrel::test::Pkcs12Fixtures::Get(); \
    if (!var) GTEST_SKIP() << "skipped: the openssl program could not make the PKCS#12 files"

}  // namespace vrel::test
