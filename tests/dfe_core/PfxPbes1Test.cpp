// PFX files whose safes and key are encrypted with PKCS#5 v1 (PBES1: DES or
// RC2 with a key made by PBKDF1 from MD5 or SHA-1), as `openssl pkcs12
// -export -legacy -certpbe ... -keypbe ...` writes them. PBKDF1, DES and RC2
// live in OpenSSL 3's legacy provider: each file opens on every road
// whatever the process did before, each case in a process of its own (a
// child forked before this process used OpenSSL at all) whose earlier steps
// differ: nothing, the store folder, a -legacy PFX read, the OpenSSL
// back-end, the TLS plug-in, a digest of the default provider.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempFiles.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibssl.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSenha = "1234";
constexpr const char* kAlgoritmos[] = {"PBE-MD5-DES", "PBE-SHA1-DES", "PBE-SHA1-RC2-64", "PBE-MD5-RC2-64"};

// The files, made by the openssl program (no OpenSSL in this process before
// the children fork): the four PBES1 exports, a default export and a
// -legacy one (RC2 and 3DES) for the earlier steps.
struct Arquivos {
    test::TempDir dir;
    std::string erro;

    Arquivos() {
        const std::string base = "cd " + test::ShellQuote(dir.path().string()) + " && ";
        const auto rodar = [&](const std::string& comando) {
            const auto r = test::RunCommand(base + comando + " 2>&1");
            if (r.exitCode != 0) erro += comando + ": " + r.output + "\n";
        };
        rodar("openssl req -x509 -newkey rsa:2048 -nodes -keyout chave.pem -out cert.pem -subj /CN=PBES1 -days 30");
        const std::string exportar = "openssl pkcs12 -export -inkey chave.pem -in cert.pem -passout pass:" +
                                     std::string(kSenha) + " ";
        for (const char* alg : kAlgoritmos)
            rodar(exportar + "-legacy -certpbe " + alg + " -keypbe " + alg + " -out " + alg + ".pfx");
        rodar(exportar + "-out padrao.pfx");
        rodar(exportar + "-legacy -out legacy.pfx");
        ::chmod(dir.path().c_str(), 0700);
    }
    fs::path Arquivo(const std::string& nome) const { return dir / nome; }
};

const Arquivos& OsArquivos() {
    static const Arquivos a;
    return a;
}

class CarregadorTls : public TSSLOpenSSL {
public:
    CarregadorTls() : TSSLOpenSSL(nullptr) {}
    using TSSLOpenSSL::PrepareContext;
    using TSSLOpenSSL::ReleaseContext;
};

// Each road: empty when the certificate and its key came, else why not.
std::string PelaFachada(TSSLCryptLib lib, const fs::path& arquivo) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    ssl.SetSenha(kSenha);
    ssl.SetArquivoPFX(arquivo.string());
    const std::string erro = test::ErrorTextOf<EVrelDFeException>([&] {
        ssl.CarregarCertificado();
        if (!ssl.CertContextWinApi()) throw EVrelDFeException("sem contexto do certificado");
    });
    return erro == "<no exception>" ? std::string() : erro;
}

std::string PeloTls(const fs::path& arquivo) {
    CarregadorTls tls;
    tls.PFXfile = arquivo.string();
    tls.KeyPassword = kSenha;
    const bool ok = tls.PrepareContext(false);
    const std::string erro = tls.LastErrorDesc();
    tls.ReleaseContext();
    return ok ? std::string() : "falhou: " + erro;
}

// The file alone in a new store folder.
std::string PeloRepositorio(const fs::path& arquivo) {
    test::TempDir pasta;
    ::chmod(pasta.path().c_str(), 0700);
    fs::copy_file(arquivo, pasta / arquivo.filename());
    ::chmod((pasta / arquivo.filename()).c_str(), 0600);
    TCertStore store(pasta.path().string(), "none");
    std::string erro = test::ErrorTextOf<EVrelDFeException>([&] {
        const auto lista = store.Listar(kSenha);
        if (lista.size() != 1 || !lista[0]->Chave()) throw EVrelDFeException("não listado");
    });
    if (erro == "<no exception>") return {};
    for (const std::string& ignorado : store.ArquivosIgnorados()) erro += " | " + ignorado;
    return erro;
}

struct Caminho {
    const char* nome;
    std::function<std::string(const fs::path&)> carregar;
};

const std::vector<Caminho>& Caminhos() {
    static const std::vector<Caminho> caminhos = {
        {"repositório", PeloRepositorio},
        {"cryOpenSSL", [](const fs::path& a) { return PelaFachada(cryOpenSSL, a); }},
        {"cryWinCrypt", [](const fs::path& a) { return PelaFachada(cryWinCrypt, a); }},
        {"cryCapicom", [](const fs::path& a) { return PelaFachada(cryCapicom, a); }},
        {"plug-in TLS", PeloTls},
    };
    return caminhos;
}

// What the process does before the PBES1 files are read.
struct Antes {
    const char* nome;
    std::function<std::string()> fazer;  // empty when it did what it should
};

const std::vector<Antes>& Passos() {
    static const std::vector<Antes> passos = {
        {"nada", [] { return std::string(); }},
        {"pasta", [] { return PeloRepositorio(OsArquivos().Arquivo("padrao.pfx")); }},
        {"pfxLegacy", [] { return PeloRepositorio(OsArquivos().Arquivo("legacy.pfx")); }},
        {"fachadaOpenSSL", [] { return PelaFachada(cryOpenSSL, OsArquivos().Arquivo("padrao.pfx")); }},
        {"fachadaWinCrypt", [] { return PelaFachada(cryWinCrypt, OsArquivos().Arquivo("legacy.pfx")); }},
        {"pluginTls", [] { return PeloTls(OsArquivos().Arquivo("legacy.pfx")); }},
        {"resumo",
         [] {
             unsigned char md[EVP_MAX_MD_SIZE];
             unsigned n = 0;
             return EVP_Digest("x", 1, md, &n, EVP_sha256(), nullptr) == 1 ? std::string() : "sem SHA-256";
         }},
    };
    return passos;
}

// In the child: the earlier step, then every PBES1 file on the road; exits
// 0 when each loaded, else names what did not on stderr.
[[noreturn]] void NoFilho(const Antes& antes, const Caminho& caminho) {
    std::string falhas;
    if (const std::string e = antes.fazer(); !e.empty()) falhas += std::string("passo ") + antes.nome + ": " + e + "\n";
    for (const char* alg : kAlgoritmos)
        if (const std::string e = caminho.carregar(OsArquivos().Arquivo(std::string(alg) + ".pfx")); !e.empty())
            falhas += std::string(alg) + " por " + caminho.nome + ": " + e + "\n";
    std::fputs(falhas.c_str(), stderr);
    std::fflush(stderr);
    ::_exit(falhas.empty() ? 0 : 1);
}

class PfxPbes1 : public ::testing::TestWithParam<int> {};

TEST_P(PfxPbes1, EveryExportOpensOnEveryRoadWhateverTheProcessDidBefore) {
    if (!test::HasProgram("openssl")) GTEST_SKIP() << "skipped: no openssl program";
    ASSERT_TRUE(OsArquivos().erro.empty()) << OsArquivos().erro;
    const Antes& antes = Passos().at(static_cast<std::size_t>(GetParam()));
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const Caminho& caminho : Caminhos()) {
        SCOPED_TRACE(std::string(antes.nome) + ", depois " + caminho.nome);
        EXPECT_EXIT(NoFilho(antes, caminho), ::testing::ExitedWithCode(0), "^$");
    }
}

INSTANTIATE_TEST_SUITE_P(PassosAnteriores, PfxPbes1, ::testing::Range(0, 7), [](const auto& info) {
    return std::string(Passos().at(static_cast<std::size_t>(info.param)).nome);
});

}  // namespace
}  // namespace vrel
