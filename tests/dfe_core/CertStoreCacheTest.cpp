// The store object keeps what it read of its folder between look-ups: a
// repeated look-up gives the same certificate, and every change of the
// folder (a file added, replaced or removed, a password that opens a
// different set of PKCS#12 files) shows in the next look-up.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::CertStoreMaterial;

const CertStoreMaterial* Material() {
    const auto* m = CertStoreMaterial::Get();
    if (!m) ADD_FAILURE() << "the openssl program could not make the certificate material";
    return m;
}

// Puts the bytes of a material file at `destino` (mode 600), in place
// (same inode) or through a new file renamed over it.
void Copiar(const CertStoreMaterial& m, const std::string& origem, const fs::path& destino, bool renomear) {
    const std::string dados = test::ReadFile(m.File(origem));
    const fs::path alvo = renomear ? fs::path(destino.string() + ".tmp") : destino;
    test::WriteFile(alvo, dados);
    ::chmod(alvo.c_str(), 0600);
    if (renomear) fs::rename(alvo, destino);
}

TEST(CertStoreCacheTest, RepeatedLookupAndFolderChanges) {
    const auto* m = Material();
    if (!m) return;
    const fs::path pasta = m->NewStore({"company-with-key.pem", "inter.pem", "root.pem"});
    TCertStore store(pasta.string(), "none");

    auto primeiro = store.Localizar(test::kCompanySerial, "");
    ASSERT_TRUE(primeiro);
    auto segundo = store.Localizar(test::kCompanySerial, "");
    ASSERT_TRUE(segundo);
    EXPECT_EQ(X509_cmp(primeiro->Certificado(), segundo->Certificado()), 0);
    EXPECT_TRUE(segundo->Chave());
    EXPECT_EQ(segundo->Cadeia().size(), 2u);  // intermediate and root
    EXPECT_EQ(segundo->Local, (pasta / "company-with-key.pem").string());
    EXPECT_FALSE(store.Localizar(test::kPersonSerial, ""));

    // Added: found in the new file.
    Copiar(*m, "person-with-key.pem", pasta / "person.pem", false);
    auto pessoa = store.Localizar(test::kPersonSerial, "");
    ASSERT_TRUE(pessoa);
    EXPECT_EQ(pessoa->Local, (pasta / "person.pem").string());
    EXPECT_TRUE(pessoa->Chave());

    // Replaced, in place and through a rename: the old certificate is gone.
    for (const bool renomear : {false, true}) {
        SCOPED_TRACE(renomear ? "renamed over" : "rewritten in place");
        Copiar(*m, "company-with-key.pem", pasta / "person.pem", renomear);
        EXPECT_FALSE(store.Localizar(test::kPersonSerial, ""));
        auto empresa = store.Localizar(test::kCompanySerial, "");
        ASSERT_TRUE(empresa);
        Copiar(*m, "person-with-key.pem", pasta / "person.pem", renomear);
        ASSERT_TRUE(store.Localizar(test::kPersonSerial, ""));
    }

    // Removed: not found any more, also not through the listing.
    fs::remove(pasta / "person.pem");
    EXPECT_FALSE(store.Localizar(test::kPersonSerial, ""));
    fs::remove(pasta / "company-with-key.pem");
    EXPECT_FALSE(store.Localizar(test::kCompanySerial, ""));
    EXPECT_TRUE(store.Listar("").empty());

    // A key file opened to others after it was read is refused again.
    Copiar(*m, "company-with-key.pem", pasta / "company-with-key.pem", false);
    ASSERT_TRUE(store.Localizar(test::kCompanySerial, ""));
    ::chmod((pasta / "company-with-key.pem").c_str(), 0644);
    EXPECT_THROW(store.Localizar(test::kCompanySerial, ""), std::exception);
}

// A PKCS#12 file that needs a password is listed only with that password,
// whatever an earlier call of the same store opened.
TEST(CertStoreCacheTest, PasswordOfTheCallDecidesWhatPkcs12FilesGive) {
    const auto* m = Material();
    if (!m) return;
    const fs::path pasta = m->NewStore({"company-chain.pfx"});
    TCertStore store(pasta.string(), "none");
    EXPECT_FALSE(store.Localizar(test::kCompanySerial, ""));
    auto comSenha = store.Localizar(test::kCompanySerial, test::kStorePassword);
    ASSERT_TRUE(comSenha);
    EXPECT_EQ(comSenha->Cadeia().size(), 2u);
    EXPECT_EQ(store.Listar(test::kStorePassword).size(), 1u);
    EXPECT_TRUE(store.Listar("").empty());
    EXPECT_FALSE(store.Localizar(test::kCompanySerial, "errada"));
}

}  // namespace
}  // namespace vrel
