// Loading a PKCS#12 file on the roads that read one, beside OpenSSL's own
// tool reading the same file: `openssl pkcs12 -legacy -info -nodes -out
// /dev/null` verifies the MAC, decrypts every safe and the key and writes
// them out, the work a load does (plain `-info -noout` leaves the key
// encrypted; -legacy lets it use the older digests and ciphers). The tool
// runs as a process of its own; each iteration runs it and the road once
// each, the order alternating.
//
// BM_WorstAdmitted: the dearest files the bounds admit, one for each kind of
// key derivation: the counts as high as a million rounds each (4 million in all) while the
// cost (Quibpkcs12custo) stays within kMaxCustoPKCS12. Files: a MAC of a
// million rounds and two safes and a key under PBKDF2 over HMAC-SHA-256
// (OpenSSL's default), HMAC-SHA-1, HMAC-MD5 and HMAC-SHA-512/224 (their
// digests are shorter than the AES-256 key: two blocks a round),
// HMAC-SHA-512, the PKCS#12 derivation with 3DES (SHA-1, three blocks a
// round), a key under scrypt, and MACs over SHA3-256 and Whirlpool (the
// dearest digests a MAC may name), loaded by the OpenSSL back-end from the
// file (the program's own preset). Counters: the road's and the tool's wall
// and CPU time (ms; the road's should stay at the tool's for the same
// file), their ratio, the cost of the file in rounds of the unit, and the
// tool's time for the dearest file it exports with a million rounds
// (`-iter 1000000 -macalg whirlpool`, run in the same turns) with the
// road's ratio to it: the bound admits no file much dearer than that.
//
// BM_LoadBesideOpenSSL: real `openssl pkcs12 -export -iter 1000000`
// exports with a SHA-512 and a Whirlpool MAC and the PBKDF2-HMAC-SHA-256
// file above on every road: the OpenSSL crypt back-end from a file (load, then the certificate
// context a send presents), the store back-ends cryWinCrypt and cryCapicom
// from a file, the TLS plug-in's PFX file, and the certificate store folder
// (a new store object each time), with the road's reads, key derivations,
// rounds and cost per load from the reader's own count (a road should take
// at most 1.5 times the tool).
//
// BM_RefusedBesideOpenSSL: four safes of 999,999 rounds of
// PBKDF2-HMAC-SHA-512/224, a MAC of one round (no count above a million):
// the road refuses it before any derivation, the tool reads it.
#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibpkcs12.h"
#include "net/Quibssl.h"
#include "nfe_model/VrelDFeException.h"
#include "tests/TempFiles.h"
#include "tests/dfe_core/Pkcs12Der.h"

namespace {

namespace fs = std::filesystem;
using vrel::bench::Timing;

constexpr const char* kSenha = "1234";
constexpr std::int64_t kMilhao = 1000000;
constexpr std::int64_t kOrcamento = vrel::kMaxCustoPKCS12 * vrel::kCustoPorRodada;

// The key and certificate every file holds.
struct Chaves {
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> chave{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, void (*)(X509*)> cert{nullptr, X509_free};
};

// How the safes and the key of a file are encrypted, with `n` rounds.
struct Cifra {
    std::function<X509_ALGOR*(int n)> algoritmo;
    std::int64_t custoPorRodada;  // hundredths of the unit per round, blocks included
};

Cifra Pbkdf2(int prf, const EVP_CIPHER* cifra, int resumo, int octetos) {
    return {[prf, cifra](int n) { return PKCS5_pbe2_set_iv(cifra, n, nullptr, 0, nullptr, prf); },
            vrel::CustoDerivacaoPKCS12(vrel::TKdfPKCS12::Pbkdf2, resumo, 1, octetos)};
}

Cifra TresDes() {
    return {[](int n) { return PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, n, nullptr, 0); },
            vrel::CustoDerivacaoPKCS12(vrel::TKdfPKCS12::Pkcs12, NID_sha1, 1, 24) +
                vrel::CustoDerivacaoPKCS12(vrel::TKdfPKCS12::Pkcs12, NID_sha1, 1, 8)};
}

// A file of `seguros` encrypted safes holding the certificate, a data safe
// with the key, and a MAC over `mac` of `iterMac` rounds; the safes under
// `safe` of `iterSafe` rounds, the key under `chave`.
std::string Montar(const Chaves& c, int seguros, const std::function<X509_ALGOR*()>& safe,
                   X509_ALGOR* chave, const EVP_MD* mac, int iterMac) {
    STACK_OF(PKCS7)* conteudos = sk_PKCS7_new_null();
    for (int i = 0; i < seguros; ++i) {
        STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
        sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create_cert(c.cert.get()));
        sk_PKCS7_push(conteudos, vrel::test::SafeCifrado(safe(), sacolas, kSenha));
        sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
    }
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(c.chave.get());
    X509_SIG* sig = PKCS8_set0_pbe(kSenha, -1, p8, chave);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (!sig) throw std::runtime_error("PKCS8_set0_pbe failed");
    STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
    sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create0_pkcs8(sig));
    sk_PKCS7_push(conteudos, PKCS12_pack_p7data(sacolas));
    sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(PKCS12_add_safes(conteudos, 0), PKCS12_free);
    sk_PKCS7_pop_free(conteudos, PKCS7_free);
    if (!p12 || PKCS12_set_mac(p12.get(), kSenha, -1, nullptr, 0, iterMac, mac) != 1)
        throw std::runtime_error("the PFX could not be assembled");
    return vrel::test::DerDoPkcs12(p12.get());
}

struct Arquivo {
    std::string nome;
    fs::path caminho;
    fs::path repositorio;  // a store folder holding only this file
};

struct Arquivos {
    vrel::test::TempDir dir;
    std::vector<Arquivo> piores;      // the dearest the bounds admit
    std::vector<Arquivo> caminhos;    // loaded on every road
    Arquivo exportacaoMaisCara;       // the dearest the openssl program exports with a million rounds
    Arquivo recusado;

    Arquivos() {
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
        const std::string d = dir.path().string();
        const std::string exportar =
            "cd " + d + " && (openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 365 "
            "-subj '/C=BR/CN=EMPRESA BENCH LTDA:11222333000181' && openssl pkcs12 -export -iter 1000000 -macalg "
            "sha512 -inkey key.pem -in cert.pem -passout pass:1234 -out openssl-iter1000000.pfx && openssl pkcs12 "
            "-export -provider default -provider legacy -iter 1000000 -macalg whirlpool -inkey key.pem -in cert.pem -passout pass:1234 -out "
            "openssl-whirlpool.pfx) >/dev/null 2>&1";
        if (std::system(exportar.c_str()) != 0) throw std::runtime_error("openssl could not make the material");
        Chaves c;
        std::unique_ptr<FILE, int (*)(FILE*)> fk(std::fopen((dir / "key.pem").c_str(), "r"), std::fclose);
        std::unique_ptr<FILE, int (*)(FILE*)> fc(std::fopen((dir / "cert.pem").c_str(), "r"), std::fclose);
        c.chave.reset(fk ? PEM_read_PrivateKey(fk.get(), nullptr, nullptr, nullptr) : nullptr);
        c.cert.reset(fc ? PEM_read_X509(fc.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!c.chave || !c.cert) throw std::runtime_error("the bench key could not be read");

        // A MAC of a million rounds over the digest, two safes and the key
        // under the cipher with as many rounds as the cost bound leaves.
        const auto aoLimite = [&](const std::string& nome, const EVP_MD* mac, const Cifra& cifra) {
            const std::int64_t custoMac =
                vrel::CustoDerivacaoPKCS12(vrel::TKdfPKCS12::Pkcs12, EVP_MD_get_type(mac), kMilhao, 0);
            const auto n = static_cast<int>(std::min(kMilhao, (kOrcamento - custoMac) / (3 * cifra.custoPorRodada)));
            vrel::test::WriteFile(dir / nome, Montar(c, 2, [&] { return cifra.algoritmo(n); }, cifra.algoritmo(n),
                                                     mac, static_cast<int>(kMilhao)));
            return Adicionar(nome);
        };
        const Cifra sha256 = Pbkdf2(NID_hmacWithSHA256, EVP_aes_256_cbc(), NID_sha256, 32);
        caminhos.push_back(Adicionar("openssl-iter1000000.pfx"));
        exportacaoMaisCara = Adicionar("openssl-whirlpool.pfx");
        caminhos.push_back(exportacaoMaisCara);
        caminhos.push_back(aoLimite("limite-pbkdf2-sha256.pfx", EVP_sha256(), sha256));
        piores.push_back(caminhos.back());
        piores.push_back(aoLimite("limite-pbkdf2-sha1.pfx", EVP_sha1(),
                                  Pbkdf2(NID_hmacWithSHA1, EVP_aes_256_cbc(), NID_sha1, 32)));
        piores.push_back(aoLimite("limite-pbkdf2-md5.pfx", EVP_md5(),
                                  Pbkdf2(NID_hmacWithMD5, EVP_aes_256_cbc(), NID_md5, 32)));
        piores.push_back(aoLimite("limite-pbkdf2-sha512.pfx", EVP_sha512(),
                                  Pbkdf2(NID_hmacWithSHA512, EVP_aes_256_cbc(), NID_sha512, 32)));
        piores.push_back(aoLimite("limite-pbkdf2-sha512-224.pfx", EVP_sha512(),
                                  Pbkdf2(NID_hmacWithSHA512_224, EVP_aes_256_cbc(), NID_sha512_224, 32)));
        piores.push_back(aoLimite("limite-3des.pfx", EVP_sha1(), TresDes()));
        piores.push_back(aoLimite("limite-mac-sha3-256.pfx", EVP_sha3_256(), sha256));
        std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> whirlpool(EVP_MD_fetch(nullptr, "whirlpool", nullptr), EVP_MD_free);
        if (!whirlpool) throw std::runtime_error("no Whirlpool (OpenSSL's legacy provider)");
        piores.push_back(aoLimite("limite-mac-whirlpool.pfx", whirlpool.get(), sha256));
        // The key under scrypt of N·r·p 917,504 (N 16384, r 8, p 7), the
        // safes under PBKDF2-HMAC-SHA-256 with the rest of the cost.
        const std::int64_t custoScrypt = vrel::CustoScryptPKCS12(16384, 8, 7);
        const std::int64_t custoMac = vrel::CustoDerivacaoPKCS12(vrel::TKdfPKCS12::Pkcs12, NID_sha256, kMilhao, 0);
        const auto nScrypt = static_cast<int>(
            std::min(kMilhao, (kOrcamento - custoMac - custoScrypt) / (2 * sha256.custoPorRodada)));
        vrel::test::WriteFile(dir / "limite-scrypt.pfx",
                              Montar(c, 2, [&] { return sha256.algoritmo(nScrypt); },
                                     PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 16384, 8, 7),
                                     EVP_sha256(), static_cast<int>(kMilhao)));
        piores.push_back(Adicionar("limite-scrypt.pfx"));
        // Four safes of 999,999 rounds of PBKDF2-HMAC-SHA-512/224, the key
        // inside the first, a MAC of one round.
        STACK_OF(PKCS7)* conteudos = sk_PKCS7_new_null();
        for (int i = 0; i < 4; ++i) {
            STACK_OF(PKCS12_SAFEBAG)* sacolas = sk_PKCS12_SAFEBAG_new_null();
            sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create_cert(c.cert.get()));
            if (i == 0) {
                PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(c.chave.get());
                sk_PKCS12_SAFEBAG_push(sacolas, PKCS12_SAFEBAG_create0_p8inf(p8));
            }
            sk_PKCS7_push(conteudos, vrel::test::SafeCifrado(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 999999, nullptr, 0,
                                                                                 nullptr, NID_hmacWithSHA512_224),
                                                               sacolas, kSenha));
            sk_PKCS12_SAFEBAG_pop_free(sacolas, PKCS12_SAFEBAG_free);
        }
        std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(PKCS12_add_safes(conteudos, 0), PKCS12_free);
        sk_PKCS7_pop_free(conteudos, PKCS7_free);
        if (!p12 || PKCS12_set_mac(p12.get(), kSenha, -1, nullptr, 0, 1, EVP_sha256()) != 1)
            throw std::runtime_error("the refused PFX could not be assembled");
        vrel::test::WriteFile(dir / "sha512-224-quatro-seguros.pfx", vrel::test::DerDoPkcs12(p12.get()));
        recusado = Adicionar("sha512-224-quatro-seguros.pfx");
        ERR_clear_error();
    }

    Arquivo Adicionar(const std::string& nome) {
        const fs::path repositorio = dir / ("store-" + nome);
        fs::create_directories(repositorio);
        ::chmod(repositorio.c_str(), 0700);
        fs::copy_file(dir / nome, repositorio / nome);
        ::chmod((repositorio / nome).c_str(), 0600);
        return {nome, dir / nome, repositorio};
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

// One load on the road; false when the certificate with its key did not
// come (`erro` says why, when the road tells).
bool Carregar(Caminho caminho, const Arquivo& a, std::string& erro) {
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
            try {
                ssl.CarregarCertificado();
            } catch (const vrel::EVrelDFeException& e) {
                erro = e.what();
                return false;
            }
            return ssl.CertContextWinApi() != nullptr;
        }
        case kPluginTls: {
            CarregadorTls tls;
            tls.PFXfile = a.caminho.string();
            tls.KeyPassword = kSenha;
            const bool ok = tls.PrepareContext(false);
            erro = tls.LastErrorDesc();
            tls.ReleaseContext();
            return ok;
        }
        case kRepositorio: {
            vrel::TCertStore store(a.repositorio.string(), "none");
            try {
                const std::vector<vrel::TCertContextPtr> lista = store.Listar(kSenha);
                return lista.size() == 1 && lista[0]->Chave();
            } catch (const vrel::EVrelDFeException& e) {
                erro = e.what();
                return false;
            }
        }
    }
    return false;
}

std::string ComandoOpenSSL(const Arquivo& a) {
    return "openssl pkcs12 -legacy -info -nodes -in " + vrel::bench::ShellWord(a.caminho.string()) +
           " -passin pass:" + kSenha + " -out /dev/null 2>/dev/null";
}

// Runs the road and the tool in turn, `state`'s iterations; `carregou`
// tells whether the road's outcome is the one expected. With `referencia`
// the tool also reads that file in each turn, after the pair.
void BesideOpenSSL(benchmark::State& state, const Arquivo& arquivo, Caminho caminho, bool carrega,
                   const Arquivo* referencia = nullptr) {
    const std::string openssl = ComandoOpenSSL(arquivo);
    const std::string opensslReferencia = referencia ? ComandoOpenSSL(*referencia) : std::string();
    Timing nosso, deles, delesReferencia;
    vrel::TTrabalhoPKCS12 trabalho;
    bool nossoPrimeiro = true;
    std::string erro;
    for (auto _ : state) {
        const auto [n, o] = vrel::bench::InTurn(
            nossoPrimeiro,
            [&] {
                const vrel::TTrabalhoPKCS12 antes = vrel::TrabalhoPKCS12DoProcesso();
                const vrel::bench::Stopwatch relogio(vrel::bench::CpuOf::Process);
                erro.clear();
                const bool ok = Carregar(caminho, arquivo, erro);
                Timing t = relogio.Elapsed();
                const vrel::TTrabalhoPKCS12 depois = vrel::TrabalhoPKCS12DoProcesso();
                trabalho.leituras += depois.leituras - antes.leituras;
                trabalho.derivacoes += depois.derivacoes - antes.derivacoes;
                trabalho.rodadas += depois.rodadas - antes.rodadas;
                trabalho.custo += depois.custo - antes.custo;
                if (ok != carrega) t.wall = -1;
                return t;
            },
            [&] {
                const auto [wall, cpu] = vrel::bench::TimeCommand(openssl);
                return Timing{wall, cpu};
            });
        if (n.wall < 0 || o.wall < 0) {
            state.SkipWithError(n.wall < 0 ? (carrega ? "the road did not load the file: " + erro
                                                      : std::string("the road loaded the file"))
                                                 .c_str()
                                           : "openssl failed");
            break;
        }
        state.SetIterationTime(n.wall);
        nosso += n;
        deles += o;
        if (referencia) {
            const auto [wall, cpu] = vrel::bench::TimeCommand(opensslReferencia);
            delesReferencia += Timing{wall, cpu};
        }
    }
    using benchmark::Counter;
    state.counters["openssl_ms"] = Counter(deles.wall * 1000, Counter::kAvgIterations);
    state.counters["ratio"] = deles.wall > 0 ? nosso.wall / deles.wall : 0;
    state.counters["cpu_ms"] = Counter(nosso.cpu * 1000, Counter::kAvgIterations);
    state.counters["openssl_cpu_ms"] = Counter(deles.cpu * 1000, Counter::kAvgIterations);
    state.counters["reads"] = Counter(static_cast<double>(trabalho.leituras), Counter::kAvgIterations);
    state.counters["derivations"] = Counter(static_cast<double>(trabalho.derivacoes), Counter::kAvgIterations);
    state.counters["rounds"] = Counter(static_cast<double>(trabalho.rodadas), Counter::kAvgIterations);
    state.counters["cost"] =
        Counter(static_cast<double>(trabalho.custo) / vrel::kCustoPorRodada, Counter::kAvgIterations);
    if (referencia) {
        state.counters["openssl_dearest_export_ms"] = Counter(delesReferencia.wall * 1000, Counter::kAvgIterations);
        state.counters["openssl_dearest_export_cpu_ms"] =
            Counter(delesReferencia.cpu * 1000, Counter::kAvgIterations);
        state.counters["ratio_dearest_export"] = delesReferencia.wall > 0 ? nosso.wall / delesReferencia.wall : 0;
    }
}

void BM_WorstAdmitted(benchmark::State& state) {
    const Arquivo& arquivo = TheFiles().piores.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(arquivo.nome + " by cryOpenSSL");
    BesideOpenSSL(state, arquivo, kCryOpenSSL, true, &TheFiles().exportacaoMaisCara);
}
BENCHMARK(BM_WorstAdmitted)
    ->DenseRange(0, 8)
    ->ArgName("file")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LoadBesideOpenSSL(benchmark::State& state) {
    const Arquivo& arquivo = TheFiles().caminhos.at(static_cast<std::size_t>(state.range(0)));
    const auto caminho = static_cast<Caminho>(state.range(1));
    state.SetLabel(arquivo.nome + " by " + kNomesCaminho[caminho]);
    BesideOpenSSL(state, arquivo, caminho, true);
}
void Entradas(benchmark::internal::Benchmark* b) {
    for (int arquivo = 0; arquivo < 3; ++arquivo)
        for (int caminho = kCryOpenSSL; caminho <= kRepositorio; ++caminho) b->Args({arquivo, caminho});
}
BENCHMARK(BM_LoadBesideOpenSSL)
    ->Apply(Entradas)
    ->ArgNames({"file", "road"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_RefusedBesideOpenSSL(benchmark::State& state) {
    const auto caminho = static_cast<Caminho>(state.range(0));
    state.SetLabel(TheFiles().recusado.nome + " by " + kNomesCaminho[caminho]);
    BesideOpenSSL(state, TheFiles().recusado, caminho, false);
}
BENCHMARK(BM_RefusedBesideOpenSSL)
    ->DenseRange(kCryOpenSSL, kRepositorio)
    ->ArgName("road")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
