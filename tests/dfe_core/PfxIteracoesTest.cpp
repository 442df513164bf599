// PKCS#12 files that ask for more key-derivation work than any issuer uses
// are refused, naming the file, before the library spends its time on them:
// when the facade loads a certificate from a file or from bytes, and when
// the store reads its folder. The files that real tools write still load.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CertStoreMaterial.h"
#include "Pkcs12Fixtures.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "net/Quibpkcs12.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::CertStoreMaterial;
using test::ErrorTextOf;

// A PFX of the material's company certificate whose MAC asks for `rodadas`
// rounds. Its MAC value is left empty, as a hostile file may leave it:
// nothing here spends the rounds, only a reader that checks the MAC would.
std::string PfxComMacDe(const CertStoreMaterial& m, int rodadas) {
    std::unique_ptr<FILE, int (*)(FILE*)> fk(std::fopen(m.File("company.key").c_str(), "r"), std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> fc(std::fopen(m.File("company.pem").c_str(), "r"), std::fclose);
    if (!fk || !fc) return {};
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> chave(PEM_read_PrivateKey(fk.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(fc.get(), nullptr, nullptr, nullptr), X509_free);
    if (!chave || !cert) return {};
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(
        PKCS12_create(test::kStorePassword, "empresa", chave.get(), cert.get(), nullptr, 0, 0, 2048, -1, 0),
        PKCS12_free);
    if (!p12 || PKCS12_setup_mac(p12.get(), rodadas, nullptr, 0, EVP_sha256()) != 1) return {};
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12.get(), &der);
    if (n <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

class PfxIteracoes : public ::testing::Test {
protected:
    void SetUp() override {
        m = CertStoreMaterial::Get();
        ASSERT_TRUE(m) << "the openssl program could not make the certificate material";
        pasta = m->NewStore({});
        const std::string mac = PfxComMacDe(*m, 1 << 28);
        ASSERT_FALSE(mac.empty());
        test::WriteFile(pasta / "mac.pfx", mac);
        // Only the key is encrypted (the key and the MAC: 1.1 million rounds each).
        ASSERT_EQ(test::RunCommand("openssl pkcs12 -export -inkey " + test::ShellQuote(m->File("company.key").string()) +
                                   " -in " + test::ShellQuote(m->File("company.pem").string()) +
                                   " -certpbe NONE -nomac -iter 1100000 -passout pass:" + test::kStorePassword +
                                   " -out " + test::ShellQuote((pasta / "pbe.pfx").string()) + " 2>&1")
                      .exitCode,
                  0);
        for (const char* f : {"mac.pfx", "pbe.pfx"}) ::chmod((pasta / f).c_str(), 0600);
    }

    const CertStoreMaterial* m = nullptr;
    fs::path pasta;
};

TEST_F(PfxIteracoes, CountsAreReadWithoutThePassword) {
    struct Caso {
        fs::path arquivo;
        std::int64_t iteracoes;
    };
    const Caso casos[] = {
        {m->File("company-chain.pfx"), 2048},
        {m->File("company-legacy.pfx"), 2048},
        {pasta / "mac.pfx", std::int64_t(1) << 28},
        {pasta / "pbe.pfx", 1100000},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.arquivo.string());
        const TIteracoesPKCS12 lidas = IteracoesPKCS12(&FuncaoOpenSSLLigada, test::ReadFile(caso.arquivo));
        EXPECT_TRUE(lidas.decodificado);
        EXPECT_TRUE(lidas.lidas) << lidas.falta;
        EXPECT_EQ(lidas.maior, caso.iteracoes);
    }
    // Not an encoding, cut short: nothing decoded, nothing counted.
    for (const std::string& dados : {std::string("texto qualquer"), test::ReadFile(pasta / "mac.pfx").substr(0, 1000)}) {
        const TIteracoesPKCS12 lidas = IteracoesPKCS12(&FuncaoOpenSSLLigada, dados);
        EXPECT_FALSE(lidas.decodificado);
        EXPECT_EQ(lidas.maior, 0);
    }
    // A MAC count of nine bytes reads as the highest count.
    test::TDer pfx = test::TDer::Ler(test::ReadFile(m->File("company-chain.pfx")));
    test::IteracoesMac(pfx).conteudo = std::string("\x01\0\0\0\0\0\0\0\0", 9);
    EXPECT_EQ(IteracoesPKCS12(&FuncaoOpenSSLLigada, pfx.Escrever()).maior, INT64_MAX);
    // Without the library's functions nothing is counted.
    const TIteracoesPKCS12 semBiblioteca =
        IteracoesPKCS12([](const char*) -> void* { return nullptr; }, test::ReadFile(m->File("company-chain.pfx")));
    EXPECT_FALSE(semBiblioteca.lidas);
    EXPECT_NE(semBiblioteca.falta.find("d2i_PKCS12"), std::string::npos) << semBiblioteca.falta;
}

// The counts read are those OpenSSL's own tool prints for the same file, in
// every encoding and for every kind of protection it knows.
TEST(PfxIteracoesDoOpenSSL, TheCountsAreThoseOpenSSLDecodes) {
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    struct Caso {
        const char* arquivo;
        std::string senha;
    };
    std::vector<Caso> casos = {
        {"openssl3.pfx", test::kPfxSenha},      {"legacy.pfx", test::kPfxSenha},
        {"nomac.pfx", test::kPfxSenha},         {"iter200000.pfx", test::kPfxSenha},
        {"iter1100000.pfx", test::kPfxSenha},   {"acao.pfx", test::kPfxSenhaAcentuada},
        {"scrypt.pfx", test::kPfxSenha},        {"scrypt-n.pfx", test::kPfxSenha},
        {"scrypt-r.pfx", test::kPfxSenha},      {"scrypt-p.pfx", test::kPfxSenha},
        {"scrypt-nrp.pfx", test::kPfxSenha},    {"scrypt-produto.pfx", test::kPfxSenha},
        {"mac2e28.pfx", test::kPfxSenha},       {"safe-longo.pfx", test::kPfxSenha},
        {"mac2e28-safe-longo.pfx", test::kPfxSenha},
    };
    std::vector<std::string> nomes;
    for (std::size_t i = 0; i < test::Recodificacoes().size(); ++i) {
        nomes.push_back("recodificado" + std::to_string(i) + ".pfx");
        nomes.push_back("mac2e28-recodificado" + std::to_string(i) + ".pfx");
    }
    for (const std::string& nome : nomes) casos.push_back({nome.c_str(), test::kPfxSenha});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        const std::vector<std::int64_t> doOpenSSL = test::ContagensDoOpenSSL(f->File(caso.arquivo), caso.senha);
        ASSERT_FALSE(doOpenSSL.empty());
        const TIteracoesPKCS12 lidas = IteracoesPKCS12(&FuncaoOpenSSLLigada, f->Bytes(caso.arquivo));
        EXPECT_TRUE(lidas.lidas) << lidas.falta;
        EXPECT_EQ(lidas.maior, *std::max_element(doOpenSSL.begin(), doOpenSSL.end()));
        std::int64_t soma = 0;
        for (std::int64_t n : doOpenSSL) soma += n;
        EXPECT_EQ(lidas.total, soma);
    }
}

TEST_F(PfxIteracoes, TheFacadeRefusesSuchAFileNamingIt) {
    for (const char* nome : {"mac.pfx"}) {
        const std::string arquivo = (pasta / nome).string();
        SCOPED_TRACE(arquivo);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSenha(test::kStorePassword);
        ssl.SetArquivoPFX(arquivo);
        std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
        EXPECT_NE(erro.find("Certificado recusado: " + arquivo + " pede na proteção por senha um trabalho igual ao de "),
                  std::string::npos)
            << erro;

        ssl.SetDadosPFX(test::ReadFile(arquivo));
        erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
        EXPECT_NE(erro.find("Certificado recusado: DadosPFX pede na proteção por senha um trabalho igual ao de "),
                  std::string::npos)
            << erro;
    }
    // What the usual tools write loads as before, and so does a file of 1.1
    // million rounds: no count is refused by itself, the cost (1.5 million
    // units) is within the bound.
    for (const fs::path& arquivo : {m->File("company-chain.pfx"), pasta / "pbe.pfx"}) {
        SCOPED_TRACE(arquivo.string());
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSenha(test::kStorePassword);
        ssl.SetArquivoPFX(arquivo.string());
        EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }), "<no exception>");
    }
}

// The store leaves such a file out, naming it, and lists the others.
TEST_F(PfxIteracoes, TheStoreRefusesSuchAFileNamingIt) {
    const fs::path loja = m->NewStore({"company-chain.pfx"});
    fs::copy_file(pasta / "mac.pfx", loja / "mac.pfx");
    ::chmod((loja / "mac.pfx").c_str(), 0600);
    TCertStore store(loja.string(), "none");
    std::vector<std::string> avisos;
    store.OnAviso = [&avisos](const std::string& aviso) { avisos.push_back(aviso); };
    EXPECT_EQ(store.Listar(test::kStorePassword).size(), 1u);
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_NE(avisos[0].find("Certificado recusado: " + (loja / "mac.pfx").string() +
                             " pede na proteção por senha um trabalho igual ao de "),
              std::string::npos)
        << avisos[0];
    fs::remove(loja / "mac.pfx");
    EXPECT_EQ(store.Listar(test::kStorePassword).size(), 1u);
    EXPECT_EQ(avisos.size(), 1u);
}

}  // namespace
}  // namespace vrel
