// Loading a PKCS#12 file on every road that reads one, beside OpenSSL's own
// tool reading the same file: `openssl pkcs12 -info -nodes -out /dev/null`
// verifies the MAC, decrypts every safe and the key and writes them out,
// the work a load does (plain `-info -noout` leaves the key encrypted).
// The tool runs as a process of its own; each iteration runs it and the
// road once each, the order alternating.
//
// Files: a real `openssl pkcs12 -export -iter 1000000 -macalg sha512`
// export, and files made here to reach the bounds (every derivation
// 1,000,000 rounds or close, 4,000,000 or close in all) with several safes
// and slow key derivations: PBKDF2 over HMAC-SHA-512 with a SHA-512 MAC;
// the PKCS#12 derivation with 3DES (SHA-1, three hash runs per key and IV);
// and a key under scrypt.
//
// Roads: the OpenSSL crypt back-end from a file (load, then the certificate
// context a send presents), the store back-ends cryWinCrypt and cryCapicom
// from a file, the TLS plug-in's PFX file, and the certificate store folder
// (a new store object each time). Counters: the road's and the tool's wall
// time (ms), their ratio (a road should take at most 1.5 times the tool), CPU of each, and the road's
// reads, key derivations and rounds per load (never more rounds than
// 4,000,000), from the reader's own count.
#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibpkcs12.h"
#include "net/Quibssl.h"
#include "tests/TempFiles.h"
#include "tests/dfe_core/Pkcs12Der.h"

namespace {

namespace fs = std::filesystem;
using vrel::bench::Timing;

constexpr const char* kSenha = "1234";
constexpr int kMilhao = 1000000;

// The key and certificate every file holds.
struct Chaves {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> chave{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, void (*)(X509*)> cert{nullptr, X509_free};
};

// An encrypted safe of the bags under `pbe` (taken).
PKCS7* SafeCifrado(X509_ALGOR* pbe, STACK_OF(PKCS12_SAFEBAG) * sacolas) {
    PKCS7* p7 = PKCS7_new();
    if (!p7 || PKCS7_set_type(p7, NID_pkcs7_encrypted) != 1) throw std::runtime_error("PKCS7_set_type failed");
    PKCS7_ENC_CONTENT* conteudo = p7->d.encrypted->enc_data;
    X509_ALGOR_free(conteudo->algorithm);
    conteudo->algorithm = pbe;
    ASN1_OCTET_STRING_free(conteudo->enc_data);
    conteudo->enc_data = PKCS12_item_i2d_encrypt(pbe, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), kSenha, -1, sacolas, 1);
    if (!conteudo->enc_data) throw std::runtime_error("PKCS12_item_i2d_encrypt failed");
    return p7;
}

// A file of `seguros` encrypted safes holding the certificate (each under
// the algorithm `cifraSafe` gives), a data safe with the key encrypted
// under `cifraChave`, and a MAC of a million rounds over `mac`.
template <class CifraSafe>
std::string Montar(const Chaves& c, int seguros, CifraSafe cifraSafe, X509_ALGOR* cifraChave, const EVP_MD* mac) {
    STACK_OF(PKCS7)* conteudos = sk_PKCS7_new_null();
    for (int i = 0; i < seguros; ++i) {
        STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
        sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create_cert(c.cert.get()));
        sk_PKCS7_push(conteudos, cifraSafe(sacolas));
        sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
    }
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(c.chave.get());
    X509_SIG* sig = PKCS8_set0_pbe(kSenha, -1, p8, cifraChave);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (!sig) throw std::runtime_error("PKCS8_set0_pbe failed");
    STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
    sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create0_pkcs8(sig));
    sk_PKCS7_push(conteudos, PKCS12_pack_p7data(sacolas));
    sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(PKCS12_add_safes(conteudos, 0), PKCS12_free);
    sk_PKCS7_pop_free(conteudos, PKCS7_free);
    if (!p12 || PKCS12_set_mac(p12.get(), kSenha, -1, nullptr, 0, kMilhao, mac) != 1)
        throw std::runtime_error("the PFX could not be assembled");
    return vrel::test::DerDoPkcs12(p12.get());
}

X509_ALGOR* Pbkdf2Sha512(int rodadas) {
    return PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), rodadas, nullptr, 0, nullptr, NID_hmacWithSHA512);
}

struct Arquivo {
    std::string nome;
    fs::path caminho;
    fs::path repositorio;  // a store folder holding only this file
};

struct Arquivos {
    vrel::test::TempDir dir;
    std::vector<Arquivo> lista;

    Arquivos() {
        const std::string d = dir.path().string();
        const std::string exportar =
            "cd " + d + " && (openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 365 "
            "-subj '/C=BR/CN=EMPRESA BENCH LTDA:11222333000181' && openssl pkcs12 -export -iter 1000000 -macalg "
            "sha512 -inkey key.pem -in cert.pem -passout pass:1234 -out openssl-iter1000000.pfx) >/dev/null 2>&1";
        if (std::system(exportar.c_str()) != 0) throw std::runtime_error("openssl could not make the material");
        Chaves c;
        std::unique_ptr<FILE, int (*)(FILE*)> fk(std::fopen((dir / "key.pem").c_str(), "r"), std::fclose);
        std::unique_ptr<FILE, int (*)(FILE*)> fc(std::fopen((dir / "cert.pem").c_str(), "r"), std::fclose);
        c.chave.reset(fk ? PEM_read_PrivateKey(fk.get(), nullptr, nullptr, nullptr) : nullptr);
        c.cert.reset(fc ? PEM_read_X509(fc.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!c.chave || !c.cert) throw std::runtime_error("the bench key could not be read");
        Adicionar("openssl-iter1000000.pfx");
        // MAC (SHA-512), two safes and the key, a million rounds each.
        vrel::test::WriteFile(dir / "limite-sha512.pfx",
                              Montar(
                                  c, 2, [](auto* s) { return SafeCifrado(Pbkdf2Sha512(kMilhao), s); },
                                  Pbkdf2Sha512(kMilhao), EVP_sha512()));
        Adicionar("limite-sha512.pfx");
        // The same with the PKCS#12 derivation and 3DES (SHA-1 MAC).
        vrel::test::WriteFile(
            dir / "limite-3des.pfx",
            Montar(
                c, 2,
                [](auto* s) {
                    return PKCS12_pack_p7encdata(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kSenha, -1, nullptr, 0,
                                                 kMilhao, s);
                },
                PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kMilhao, nullptr, 0), EVP_sha1()));
        Adicionar("limite-3des.pfx");
        // Two safes and the MAC as above, the key under scrypt (N 16384,
        // r 8, p 7: a cost of 917,504).
        vrel::test::WriteFile(dir / "limite-scrypt.pfx",
                              Montar(
                                  c, 2, [](auto* s) { return SafeCifrado(Pbkdf2Sha512(kMilhao), s); },
                                  PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 16384, 8, 7),
                                  EVP_sha512()));
        Adicionar("limite-scrypt.pfx");
        ERR_clear_error();
    }

    void Adicionar(const std::string& nome) {
        const fs::path repositorio = dir / ("store-" + nome);
        fs::create_directories(repositorio);
        ::chmod(repositorio.c_str(), 0700);
        fs::copy_file(dir / nome, repositorio / nome);
        ::chmod((repositorio / nome).c_str(), 0600);
        lista.push_back({nome, dir / nome, repositorio});
    }
};

const Arquivos& TheFiles() {
    static const Arquivos arquivos;
    return arquivos;
}

// The TLS plug-in's context set-up, where it loads its PFX.
class CarregadorTls : public vrel::TSSLOpenSSL {
public:
    CarregadorTls() : vrel::TSSLOpenSSL(nullptr) {}
    using vrel::TSSLOpenSSL::PrepareContext;
    using vrel::TSSLOpenSSL::ReleaseContext;
};

enum Caminho : int { kCryOpenSSL, kCryWinCrypt, kCryCapicom, kPluginTls, kRepositorio };
constexpr const char* kNomesCaminho[] = {"cryOpenSSL", "cryWinCrypt", "cryCapicom", "TLS plug-in", "store"};

// One load on the road; false when the certificate with its key did not come.
bool Carregar(Caminho caminho, const Arquivo& a) {
    switch (caminho) {
        case kCryOpenSSL:
        case kCryWinCrypt:
        case kCryCapicom: {
            vrel::TDFeSSL ssl;
            ssl.SetSSLCryptLib(caminho == kCryOpenSSL    ? vrel::cryOpenSSL
                               : caminho == kCryWinCrypt ? vrel::cryWinCrypt
                                                         : vrel::cryCapicom);
            ssl.SetSenha(kSenha);
            ssl.SetArquivoPFX(a.caminho.string());
            ssl.CarregarCertificado();
            return ssl.CertContextWinApi() != nullptr;
        }
        case kPluginTls: {
            CarregadorTls tls;
            tls.PFXfile = a.caminho.string();
            tls.KeyPassword = kSenha;
            const bool ok = tls.PrepareContext(false);
            tls.ReleaseContext();
            return ok;
        }
        case kRepositorio: {
            vrel::TCertStore store(a.repositorio.string(), "none");
            const std::vector<vrel::TCertContextPtr> lista = store.Listar(kSenha);
            return lista.size() == 1 && lista[0]->Chave();
        }
    }
    return false;
}

void BM_LoadBesideOpenSSL(benchmark::State& state) {
    const Arquivo& arquivo = TheFiles().lista.at(static_cast<std::size_t>(state.range(0)));
    const auto caminho = static_cast<Caminho>(state.range(1));
    state.SetLabel(arquivo.nome + " by " + kNomesCaminho[caminho]);
    const std::string openssl = "openssl pkcs12 -info -nodes -in " + vrel::bench::ShellWord(arquivo.caminho.string()) +
                                " -passin pass:" + kSenha + " -out /dev/null 2>/dev/null";
    Timing nosso, deles;
    vrel::TTrabalhoPKCS12 trabalho;
    bool nossoPrimeiro = true;
    for (auto _ : state) {
        const auto [n, o] = vrel::bench::InTurn(
            nossoPrimeiro,
            [&] {
                const vrel::TTrabalhoPKCS12 antes = vrel::TrabalhoPKCS12DoProcesso();
                const vrel::bench::Stopwatch relogio(vrel::bench::CpuOf::Process);
                const bool ok = Carregar(caminho, arquivo);
                Timing t = relogio.Elapsed();
                const vrel::TTrabalhoPKCS12 depois = vrel::TrabalhoPKCS12DoProcesso();
                trabalho.leituras += depois.leituras - antes.leituras;
                trabalho.derivacoes += depois.derivacoes - antes.derivacoes;
                trabalho.rodadas += depois.rodadas - antes.rodadas;
                if (!ok) t.wall = -1;
                return t;
            },
            [&] {
                const auto [wall, cpu] = vrel::bench::TimeCommand(openssl);
                return Timing{wall, cpu};
            });
        if (n.wall < 0 || o.wall < 0) {
            state.SkipWithError(n.wall < 0 ? "the road did not load the file" : "openssl failed");
            break;
        }
        state.SetIterationTime(n.wall);
        nosso += n;
        deles += o;
    }
    using benchmark::Counter;
    state.counters["openssl_ms"] = Counter(deles.wall * 1000, Counter::kAvgIterations);
    state.counters["ratio"] = deles.wall > 0 ? nosso.wall / deles.wall : 0;
    state.counters["cpu_ms"] = Counter(nosso.cpu * 1000, Counter::kAvgIterations);
    state.counters["openssl_cpu_ms"] = Counter(deles.cpu * 1000, Counter::kAvgIterations);
    state.counters["reads"] = Counter(static_cast<double>(trabalho.leituras), Counter::kAvgIterations);
    state.counters["derivations"] = Counter(static_cast<double>(trabalho.derivacoes), Counter::kAvgIterations);
    state.counters["rounds"] = Counter(static_cast<double>(trabalho.rodadas), Counter::kAvgIterations);
}

void Entradas(benchmark::internal::Benchmark* b) {
    for (int arquivo = 0; arquivo < 4; ++arquivo)
        for (int caminho = kCryOpenSSL; caminho <= kRepositorio; ++caminho) b->Args({arquivo, caminho});
}
BENCHMARK(BM_LoadBesideOpenSSL)
    ->Apply(Entradas)
    ->ArgNames({"file", "road"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
