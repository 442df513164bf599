// Every road that reads a PFX, with the files the usual tools write and the
// files a hostile or careless issuer may write: the facade with each crypt
// library from a file and from bytes, the TLS plug-in's own PFX (bytes and
// file) and the certificate store folder. Each file either loads, or is
// refused at once naming the count or the cost that passes the bound
// (nothing of its key derivations runs, as OpenSSL's own count of them
// shows: a refused file here would otherwise hold a road for minutes), or is
// refused because a count cannot be read, or is named damaged when the
// password is not the cause. The OpenSSL back-end also says what a PFX the
// password opens lacks.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DerivacoesOpenSSL.h"
#include "Pkcs12Fixtures.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibpkcs12.h"
#include "net/Quibssl.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::ErrorTextOf;
using test::Pkcs12Fixtures;

constexpr const char* kCarregado = "";

// The TLS plug-in's context set-up, where it loads its PFX.
class CarregadorTls : public TSSLOpenSSL {
public:
    CarregadorTls() : TSSLOpenSSL(nullptr) {}
    using TSSLOpenSSL::PrepareContext;
    using TSSLOpenSSL::ReleaseContext;
};

// One road: loads the file with the password; "" when the certificate and
// its key were loaded, else the error text.
struct Caminho {
    std::string nome;
    std::function<std::string(const fs::path& arquivo, const std::string& senha)> carregar;
    // How the road names the file in a refusal.
    std::function<std::string(const fs::path& arquivo)> nomeNaRecusa;
};

std::string PelaFachada(TSSLCryptLib lib, bool deArquivo, const fs::path& arquivo, const std::string& senha) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    ssl.SetSenha(senha);
    if (deArquivo)
        ssl.SetArquivoPFX(arquivo.string());
    else
        ssl.SetDadosPFX(test::ReadFile(arquivo));
    // A load, then the certificate context a send presents.
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] {
        ssl.CarregarCertificado();
        if (!ssl.CertContextWinApi()) throw EVrelDFeException("sem contexto do certificado");
    });
    if (erro != "<no exception>") return erro;
    return ssl.CertNumeroSerie() == test::kPfxSerie ? kCarregado : "outro certificado: " + ssl.CertNumeroSerie();
}

std::string PeloPluginTls(bool deArquivo, const fs::path& arquivo, const std::string& senha) {
    CarregadorTls tls;
    if (deArquivo)
        tls.PFXfile = arquivo.string();
    else
        tls.PFX = test::ReadFile(arquivo);
    tls.KeyPassword = senha;
    const bool ok = tls.PrepareContext(false);
    const std::string erro = tls.LastErrorDesc();
    tls.ReleaseContext();
    return ok ? kCarregado : "falhou: " + erro;
}

// The file alone in a store folder (mode 700, the file 600). A file the
// store leaves out is named in its warning, which tells why.
std::string PeloRepositorio(const fs::path& arquivo, const std::string& senha, const fs::path& pasta) {
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    ::chmod(pasta.c_str(), 0700);
    const fs::path copia = pasta / arquivo.filename();
    fs::copy_file(arquivo, copia);
    ::chmod(copia.c_str(), 0600);
    TCertStore store(pasta.string(), "none");
    std::string avisos;
    store.OnAviso = [&avisos](const std::string& aviso) { avisos += aviso + "\n"; };
    std::string erro = "não listado";
    const std::string excecao = ErrorTextOf<EVrelDFeException>([&] {
        for (const TCertContextPtr& c : store.Listar(senha))
            if (c->Chave()) erro = kCarregado;
    });
    if (excecao != "<no exception>") return excecao;
    return erro == kCarregado ? erro : erro + ": " + avisos;
}

class PfxRoads : public ::testing::Test {
protected:
    void SetUp() override {
        f = Pkcs12Fixtures::Get();
        if (!f) GTEST_SKIP() << "skipped: the openssl program could not make the PKCS#12 files";
        const fs::path pasta = f->File("repositorio");
        const auto peloArquivo = [](const fs::path& a) { return a.string(); };
        const auto comoDados = [](const fs::path&) { return std::string("DadosPFX"); };
        const auto comoTls = [](const fs::path&) { return std::string("o PFX do certificado do cliente"); };
        for (const auto& [lib, nome] : {std::pair{cryOpenSSL, "cryOpenSSL"}, std::pair{cryWinCrypt, "cryWinCrypt"},
                                        std::pair{cryCapicom, "cryCapicom"}}) {
            caminhos.push_back({std::string(nome) + " ArquivoPFX",
                                [lib = lib](const fs::path& a, const std::string& s) { return PelaFachada(lib, true, a, s); },
                                peloArquivo});
            caminhos.push_back({std::string(nome) + " DadosPFX",
                                [lib = lib](const fs::path& a, const std::string& s) { return PelaFachada(lib, false, a, s); },
                                comoDados});
        }
        caminhos.push_back({"plug-in TLS PFX",
                            [](const fs::path& a, const std::string& s) { return PeloPluginTls(false, a, s); }, comoTls});
        caminhos.push_back({"plug-in TLS PFXfile",
                            [](const fs::path& a, const std::string& s) { return PeloPluginTls(true, a, s); }, comoTls});
        caminhos.push_back({"repositório",
                            [pasta](const fs::path& a, const std::string& s) { return PeloRepositorio(a, s, pasta); },
                            [pasta](const fs::path& a) { return (pasta / a.filename()).string(); }});
    }

    // Each file loads on every road with the password.
    void Carregam(const std::vector<std::string>& arquivos, const std::string& senha) const {
        for (const std::string& nome : arquivos)
            for (const Caminho& c : caminhos) {
                SCOPED_TRACE(nome + " por " + c.nome);
                EXPECT_EQ(c.carregar(f->File(nome), senha), kCarregado);
            }
    }

    // Each file is refused on every road naming the file and what it asks for.
    void Recusados(const std::vector<std::pair<std::string, std::string>>& arquivosEContagens) const {
        for (const auto& [nome, contagem] : arquivosEContagens)
            for (const Caminho& c : caminhos) {
                SCOPED_TRACE(nome + " por " + c.nome);
                const std::string erro = c.carregar(f->File(nome), test::kPfxSenha);
                EXPECT_NE(erro.find("Certificado recusado: " + c.nomeNaRecusa(f->File(nome)) + " pede " + contagem),
                          std::string::npos)
                    << erro;
            }
    }

    const Pkcs12Fixtures* f = nullptr;
    std::vector<Caminho> caminhos;
};

TEST_F(PfxRoads, FilesOfTheUsualToolsLoadOnEveryRoad) {
    // openssl 3's export, its -legacy one (RC2 and 3DES), counts of 200,000
    // and 600,000, a key bag under scrypt, and the same file written in the
    // other encodings OpenSSL reads alike.
    std::vector<std::string> arquivos = {"openssl3.pfx",   "legacy.pfx", "iter200000.pfx",
                                         "iter600000.pfx", "scrypt.pfx", "safe-longo.pfx"};
    for (std::size_t i = 0; i < test::Recodificacoes().size(); ++i)
        arquivos.push_back("recodificado" + std::to_string(i) + ".pfx");
    Carregam(arquivos, test::kPfxSenha);
}

// Each road reads the file once per load, the crypt libraries' certificate
// context (what a send presents) included, and derives the MAC, the
// encrypted safe and the key once each: as the reader counts it, and as
// OpenSSL itself runs it (the PKCS#12 derivation makes the key and the IV
// of a legacy cipher apart).
TEST_F(PfxRoads, EachRoadReadsTheFileOnceAndDerivesEachKeyOnce) {
    using D = test::TDerivacaoOpenSSL;
    const struct {
        const char* nome;
        std::vector<D> derivacoes;  // the MAC, the certificates' safe, the key
    } arquivos[] = {
        {"openssl3.pfx",
         {{"PKCS12KDF", "SHA2-256", 2048, 0, 0, 32}, {"PBKDF2", "SHA2-256", 2048, 0, 0, 32},
          {"PBKDF2", "SHA2-256", 2048, 0, 0, 32}}},
        {"legacy.pfx",
         {{"PKCS12KDF", "SHA1", 2048, 0, 0, 20}, {"PKCS12KDF", "SHA1", 2048, 0, 0, 5}, {"PKCS12KDF", "SHA1", 2048, 0, 0, 8},
          {"PKCS12KDF", "SHA1", 2048, 0, 0, 24}, {"PKCS12KDF", "SHA1", 2048, 0, 0, 8}}},
    };
    for (const auto& arquivo : arquivos)
        for (const Caminho& c : caminhos) {
            SCOPED_TRACE(std::string(arquivo.nome) + " por " + c.nome);
            const TTrabalhoPKCS12 antes = TrabalhoPKCS12DoProcesso();
            test::DerivacoesOpenSSL doOpenSSL;
            EXPECT_EQ(c.carregar(f->File(arquivo.nome), test::kPfxSenha), kCarregado);
            EXPECT_EQ(doOpenSSL.Lidas(), arquivo.derivacoes);
            const TTrabalhoPKCS12 depois = TrabalhoPKCS12DoProcesso();
            EXPECT_EQ(depois.leituras - antes.leituras, 1);
            EXPECT_EQ(depois.formas - antes.formas, 1);
            EXPECT_EQ(depois.derivacoes - antes.derivacoes, 3);
            EXPECT_EQ(depois.rodadas - antes.rodadas, 3 * 2048);
        }
}

TEST_F(PfxRoads, AFileWithoutAMacLoadsOnEveryRoad) {
    Carregam({"nomac.pfx"}, test::kPfxSenha);
    // A wrong password still fails, and is not taken for a refused count.
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.nome);
        const std::string erro = c.carregar(f->File("nomac.pfx"), "errada");
        EXPECT_NE(erro, kCarregado);
        EXPECT_EQ(erro.find("Certificado recusado"), std::string::npos) << erro;
    }
}

TEST_F(PfxRoads, ANonAsciiPasswordOpensWhatOpenSSLAndItsOlderVersionsWrote) {
    // "ação" as UTF-8 (OpenSSL 1.1 and later) and as the byte form older
    // libraries wrote: both open with the password typed the same way.
    Carregam({"acao.pfx", "acao-legada.pfx"}, test::kPfxSenhaAcentuada);
    // Neither opens with a password that only looks alike.
    for (const char* nome : {"acao.pfx", "acao-legada.pfx"})
        for (const Caminho& c : caminhos) {
            SCOPED_TRACE(std::string(nome) + " por " + c.nome);
            EXPECT_NE(c.carregar(f->File(nome), "acao"), kCarregado);
        }
}

// Whatever its counts, a file is refused by the cost of its derivations
// alone, or by the memory scrypt would take past what OpenSSL admits; either
// way before any derivation, naming the work or the memory.
TEST_F(PfxRoads, WorkOverTheCostBoundIsRefusedBeforeAnyKeyDerivation) {
    const std::string trabalho = " iterações de PBKDF2-HMAC-SHA-256, mais que as 4000000 que um emissor usa";
    const std::string memoria = " bytes de memória, mais que os 33554432 que a biblioteca OpenSSL admite";
    std::vector<std::pair<std::string, std::string>> arquivos = {
        {"mac2e28.pfx", "107378279" + trabalho},
        {"mac2e28-safe-longo.pfx", "107378279" + trabalho},
        {"cifrado2e31.pfx", "2147486515" + trabalho},
        // Five safes of 900,000 rounds each, the MAC and the key.
        {"cinco-seguros.pfx", "4502868" + trabalho},
        // scrypt: N, r, p each large, all three.
        {"scrypt-n.pfx", "(scrypt) 134218112" + memoria},
        {"scrypt-r.pfx", "(scrypt) 159383552" + memoria},
        {"scrypt-p.pfx", "1048770868" + trabalho},
        {"scrypt-nrp.pfx", "(scrypt) 137573433344" + memoria},
    };
    // The MAC's count of 2^28 in every encoding OpenSSL reads alike.
    for (std::size_t i = 0; i < test::Recodificacoes().size(); ++i)
        arquivos.emplace_back("mac2e28-recodificado" + std::to_string(i) + ".pfx", "107378279" + trabalho);
    for (auto& [nome, quanto] : arquivos)
        if (quanto.rfind("(scrypt)", 0) != 0) quanto = "na proteção por senha um trabalho igual ao de " + quanto;
        else quanto = "na proteção por senha " + quanto;
    Recusados(arquivos);
}

// No count is refused by itself: a key of 1.1 million rounds (cost 1.1
// million), the openssl program's defaults at 1,000,001 rounds (cost 2.4
// million) load on every road.
TEST_F(PfxRoads, ACountOverAMillionWithinTheCostBoundLoadsOnEveryRoad) {
    test::TempDir pasta;
    const fs::path arquivo = pasta / "iter1000001.pfx";
    const auto r = test::RunCommand("cd " + test::ShellQuote(f->File("company.key").parent_path().string()) +
                                    " && openssl pkcs12 -export -inkey company.key -in company.pem -iter 1000001 "
                                    "-passout pass:" + std::string(test::kPfxSenha) + " -out " +
                                    test::ShellQuote(arquivo.string()) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const fs::path& a : {f->File("iter1100000.pfx"), arquivo})
        for (const Caminho& c : caminhos) {
            SCOPED_TRACE(a.filename().string() + " por " + c.nome);
            EXPECT_EQ(c.carregar(a, test::kPfxSenha), kCarregado);
        }
}

// Four safes of 999,999 rounds of PBKDF2-HMAC-SHA-512/224 ask for no
// count above a million, but each round runs twice (the digest is shorter than the
// AES-256 key) over a digest dearer than SHA-256: several seconds of work,
// refused before OpenSSL derives anything.
TEST_F(PfxRoads, AFileWhoseWorkPassesTheCostBoundIsRefusedBeforeAnyDerivation) {
    const std::string nome = "sha512-224-quatro-seguros.pfx";
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.nome);
        test::DerivacoesOpenSSL doOpenSSL;
        const std::string erro = c.carregar(f->File(nome), test::kPfxSenha);
        EXPECT_NE(erro.find("Certificado recusado: " + c.nomeNaRecusa(f->File(nome)) +
                            " pede na proteção por senha um trabalho igual ao de 11199990 iterações de "
                            "PBKDF2-HMAC-SHA-256, mais que as 4000000 que um emissor usa; ler esse arquivo "
                            "prenderia o programa por muito tempo"),
                  std::string::npos)
            << erro;
        EXPECT_TRUE(doOpenSSL.Lidas().empty()) << doOpenSSL.Lidas().size() << " derivations, the first "
                                               << doOpenSSL.Lidas().at(0);
    }
}

// A file the password opens is named damaged when its MAC does not take the
// password, or when a part that is not encrypted does not decode; with a
// wrong password the first is still a wrong password.
TEST_F(PfxRoads, ADamagedFileIsToldFromAWrongPasswordOnEveryRoad) {
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.nome);
        const fs::path mac = f->File("mac-danificado.pfx");
        std::string erro = c.carregar(mac, test::kPfxSenha);
        EXPECT_NE(erro.find("Certificado danificado: " + c.nomeNaRecusa(mac) +
                            ": a senha abre o conteúdo, mas o código de integridade (MAC) do arquivo não confere"),
                  std::string::npos)
            << erro;
        erro = c.carregar(mac, "errada");
        EXPECT_NE(erro, kCarregado);
        EXPECT_EQ(erro.find("Certificado danificado"), std::string::npos) << erro;

        const fs::path ilegivel = f->File("certificado-ilegivel.pfx");
        for (const char* senha : {test::kPfxSenha, "errada"}) {
            erro = c.carregar(ilegivel, senha);
            EXPECT_NE(erro.find("Certificado danificado: " + c.nomeNaRecusa(ilegivel) +
                                ": não foi possível ler um certificado (essa parte não é cifrada, então a senha não é "
                                "a causa)"),
                      std::string::npos)
                << senha << ": " << erro;
        }
    }
}

TEST_F(PfxRoads, ACountInsideAnEncryptedSafeIsRefusedBeforeTheKeyIsDerived) {
    // The safe opens with the password (2048 rounds); the key bag inside
    // asks for 2^31 - 1.
    Recusados({{"chave-em-cifrado2e31.pfx",
                "na proteção por senha um trabalho igual ao de 2147486515 iterações de PBKDF2-HMAC-SHA-256"}});
}

TEST_F(PfxRoads, ACountThatCannotBeReadIsRefused) {
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.nome);
        const std::string erro = c.carregar(f->File("cifrado-negativo.pfx"), test::kPfxSenha);
        EXPECT_NE(erro.find("Certificado recusado: " + c.nomeNaRecusa(f->File("cifrado-negativo.pfx")) +
                            ": não foi possível ler as iterações de um conteúdo cifrado"),
                  std::string::npos)
            << erro;
    }
}

// Exports of the openssl program with a million rounds (OpenSSL's own tool
// reads each in one to two seconds): an empty password, with a SHA-512 or
// SHA-384 MAC (OpenSSL writes it as empty, which is tried first, not as
// none); a non-ASCII password in the form libraries before 1.1 wrote, with
// a SHA-512 MAC, whose first form the MAC refuses; the dearest forms the
// program writes, -legacy with both safes under 3DES and a SHA3 or a
// Whirlpool MAC (the latter under the older form too, so that the form the
// MAC refuses and the file's own work together pass the bound), and the
// forms a store folder meets beside the user's file: a Whirlpool MAC over
// the default safes or -legacy ones, a SHA3-512 MAC under a non-ASCII
// password. Each loads on every road, and opens when the forms of other
// passwords (as the store tries the call's and the empty one) come first:
// each form's derivations are bounded by themselves, apart from what the
// other forms derived. What the reader hands over is what OpenSSL's reader
// gives.
struct Exportacao {
    const char* nome;
    const char* opcoes;  // of openssl pkcs12 -export
    const char* senha;   // as the user types it
    bool legada;         // written in the older libraries' form (its first form is refused by the MAC)
    bool alemDoLimite;   // the forms tried together cost more than the bound
};

class PfxExportacoes : public PfxRoads, public ::testing::WithParamInterface<Exportacao> {};

TEST_P(PfxExportacoes, AnExportWithinTheBoundsLoadsOnEveryRoadWhicheverFormComesFirst) {
    const Exportacao& e = GetParam();
    test::TempDir pasta;
    const fs::path arquivo = pasta / (std::string(e.nome) + ".pfx");
    // In the fixtures' folder, where legada.txt holds the widened password.
    const auto r = test::RunCommand("cd " + test::ShellQuote(f->File("company.key").parent_path().string()) +
                                    " && openssl pkcs12 -export -inkey company.key -in company.pem " + e.opcoes +
                                    " -out " + test::ShellQuote(arquivo.string()) + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const Caminho& c : caminhos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.carregar(arquivo, e.senha), kCarregado);
    }

    const std::string der = test::ReadFile(arquivo);
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    const TAberturaPKCS12 a = AbrirPKCS12Ligado(der, "arquivo", {e.senha}, &chave, &cert, nullptr);
    ASSERT_EQ(a.resultado, TResultadoPKCS12::Aberto) << a.mensagem;
    EXPECT_EQ(a.trabalho.formas, e.legada ? 2 : 1);
    if (e.alemDoLimite) {
        EXPECT_GT(a.trabalho.custo, kMaxCustoPKCS12 * kCustoPorRodada) << "the forms together pass the file's bound";
    }
    // Other passwords first, in four forms: "outra-ã" in both, the empty
    // one as empty and as none.
    const std::vector<std::string> outrasPrimeiro = {"outra-ã", "", e.senha};
    const auto indice = std::find(outrasPrimeiro.begin(), outrasPrimeiro.end(), e.senha) - outrasPrimeiro.begin();
    EVP_PKEY* chaveDepois = nullptr;
    X509* certDepois = nullptr;
    const TAberturaPKCS12 depois =
        AbrirPKCS12Ligado(der, "arquivo", outrasPrimeiro, &chaveDepois, &certDepois, nullptr);
    EXPECT_EQ(depois.resultado, TResultadoPKCS12::Aberto) << depois.mensagem;
    EXPECT_EQ(depois.senha, indice);
    EXPECT_EQ(EVP_PKEY_eq(chave, chaveDepois), 1);
    EVP_PKEY_free(chaveDepois);
    X509_free(certDepois);

    const std::string senhaDoArquivo = e.legada ? SenhaPKCS12Legada(e.senha) : std::string(e.senha);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())),
                                                   PKCS12_free);
    EVP_PKEY* chaveDeles = nullptr;
    X509* certDeles = nullptr;
    ASSERT_TRUE(p12);
    ASSERT_EQ(PKCS12_parse(p12.get(), senhaDoArquivo.c_str(), &chaveDeles, &certDeles, nullptr), 1);
    EXPECT_EQ(EVP_PKEY_eq(chave, chaveDeles), 1);
    EXPECT_EQ(X509_cmp(cert, certDeles), 0);
    EVP_PKEY_free(chave);
    EVP_PKEY_free(chaveDeles);
    X509_free(cert);
    X509_free(certDeles);
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(
    MilhaoDeRodadas, PfxExportacoes,
    ::testing::Values(Exportacao{"vaziaSha512", "-iter 1000000 -macalg sha512 -passout pass:", "", false, false},
                      Exportacao{"vaziaSha384", "-iter 1000000 -macalg sha384 -passout pass:", "", false, false},
                      Exportacao{"legadaSha512", "-iter 1000000 -macalg sha512 -passout file:legada.txt",
                                 test::kPfxSenhaAcentuada, true, false},
                      Exportacao{"tresDesSha3",
                                 "-iter 1000000 -legacy -certpbe PBE-SHA1-3DES -macalg sha3-512 -passout pass:1234",
                                 test::kPfxSenha, false, false},
                      Exportacao{"legadaTresDesWhirlpool",
                                 "-iter 1000000 -legacy -certpbe PBE-SHA1-3DES -macalg whirlpool -passout "
                                 "file:legada.txt",
                                 test::kPfxSenhaAcentuada, true, true},
                      Exportacao{"whirlpool",
                                 "-provider default -provider legacy -iter 1000000 -macalg whirlpool -passout "
                                 "pass:1234",
                                 test::kPfxSenha, false, false},
                      Exportacao{"legacyWhirlpool", "-iter 1000000 -legacy -macalg whirlpool -passout pass:1234",
                                 test::kPfxSenha, false, false},
                      Exportacao{"acentuadaSha3", "-iter 1000000 -macalg sha3-512 -passout 'pass:ação'",
                                 test::kPfxSenhaAcentuada, false, false}),
    [](const auto& info) { return std::string(info.param.nome); });

// The store folder tries the call's password, then the empty one: files
// exported with an empty password and a million rounds (OpenSSL's default
// SHA-256 MAC, and a SHA-512 one) beside files under the user's password are
// listed with their key, and so are they.
TEST_F(PfxRoads, AnEmptyPasswordExportBesideFilesUnderTheUsersPasswordIsListed) {
    test::TempDir trabalho;
    const fs::path pasta = trabalho / "loja";
    fs::create_directories(pasta);
    ::chmod(pasta.c_str(), 0700);
    for (const auto& [nome, mac] : {std::pair{"vazia.pfx", ""}, std::pair{"vazia512.pfx", " -macalg sha512"}}) {
        const auto r = test::RunCommand(
            "openssl pkcs12 -export -inkey " + test::ShellQuote(f->File("outro.key").string()) + " -in " +
            test::ShellQuote(f->File("outro.pem").string()) + " -iter 1000000" + mac + " -passout pass: -out " +
            test::ShellQuote((pasta / nome).string()) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    fs::copy_file(f->File("openssl3.pfx"), pasta / "empresa.pfx");
    for (const char* nome : {"vazia.pfx", "vazia512.pfx", "empresa.pfx"}) ::chmod((pasta / nome).c_str(), 0600);
    TCertStore store(pasta.string(), "none");
    std::vector<std::string> locais;
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] {
        for (const TCertContextPtr& c : store.Listar(test::kPfxSenha))
            if (c->Chave()) locais.push_back(fs::path(c->Local).filename().string());
    });
    EXPECT_EQ(erro, "<no exception>");
    EXPECT_EQ(locais, (std::vector<std::string>{"empresa.pfx", "vazia.pfx", "vazia512.pfx"}));
}

// The OpenSSL back-end (the program's own preset) names why a PFX that the
// password opens gives no certificate: what it lacks, or content the
// password of its MAC does not decrypt. A wrong password and bytes that are
// no PFX keep their message.
TEST(PfxCausas, TheOpenSSLBackEndSaysWhatAPfxThePasswordOpensLacks) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const struct {
        const char* arquivo;
        const char* causa;  // after the file's name
    } casos[] = {
        {"so-certificado.pfx", ": o PFX não contém a chave privada do certificado"},
        {"so-chave.pfx", ": o PFX contém só a chave privada, sem o certificado dela"},
        {"chave-de-outro.pfx", ": o PFX contém uma chave privada, mas nenhum dos seus certificados é o dessa chave"},
        {"vazio.pfx", ": o PFX não contém certificado nem chave privada"},
        // openssl's -twopass: the MAC's password is not the content's.
        {"duas-senhas.pfx",
         ": a senha confere com o código de integridade (MAC), mas o conteúdo não pôde ser decifrado com ela\r\n"},
    };
    for (const auto& caso : casos)
        for (const bool deArquivo : {true, false}) {
            const fs::path arquivo = f->File(caso.arquivo);
            SCOPED_TRACE(std::string(caso.arquivo) + (deArquivo ? " (ArquivoPFX)" : " (DadosPFX)"));
            const std::string erro = PelaFachada(cryOpenSSL, deArquivo, arquivo, test::kPfxSenha);
            const std::string origem = deArquivo ? arquivo.string() : "DadosPFX";
            EXPECT_EQ(erro.rfind("Erro ao ler informações do Certificado.\r\n" + origem + caso.causa, 0), 0u) << erro;
            EXPECT_EQ(erro.find("senha está errada"), std::string::npos) << erro;
        }
}

TEST(PfxCausas, AWrongPasswordAndBytesThatAreNoPfxKeepTheirMessage) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    const std::string senhaErrada = "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n";
    for (const char* arquivo : {"openssl3.pfx", "so-certificado.pfx", "nomac.pfx"}) {
        SCOPED_TRACE(arquivo);
        const std::string erro = PelaFachada(cryOpenSSL, true, f->File(arquivo), "errada");
        EXPECT_EQ(erro.rfind(senhaErrada, 0), 0u) << erro;
    }
    const fs::path lixo = f->File("lixo.pfx");
    test::WriteFile(lixo, "não é um PFX");
    const std::string erro = PelaFachada(cryOpenSSL, false, lixo, test::kPfxSenha);
    EXPECT_EQ(erro.rfind(senhaErrada, 0), 0u) << erro;
}

}  // namespace
}  // namespace vrel
