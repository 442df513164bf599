// OpenSSL 3's legacy provider is held only while a PFX is read: the read
// lets it go when it ends, so no handle of it is left for OpenSSL's own
// clean-up at exit, and the implicit default provider stays on.
// (The back-end binding's hold: OpenSSLExtTest.)
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

#include "Pkcs12Fixtures.h"
#include "dfe_core/ssl/VrelDFePKCS12.h"

namespace vrel {
namespace {

bool LegadoCarregado() { return OSSL_PROVIDER_available(nullptr, "legacy") == 1; }

bool PadraoAtende() {
    const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free);
    return md != nullptr;
}

TEST(ProvedorLegado, HeldOnlyWhileAPfxIsRead) {
    if (OpenSSL_version_num() < 0x30000000UL) GTEST_SKIP() << "skipped: OpenSSL before 3.0 has no providers";
    VREL_REQUIRE_PKCS12_FIXTURES(f);
    if (LegadoCarregado()) GTEST_SKIP() << "skipped: the back-end binding holds the provider in this process";

    // A -legacy export (RC2, 3DES) opens, and the provider goes with the read.
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    const TAberturaPKCS12 abertura =
        AbrirPKCS12Ligado(f->Bytes("legacy.pfx"), "legacy.pfx", {test::kPfxSenha}, &chave, &cert, &cadeia);
    EXPECT_EQ(abertura.resultado, TResultadoPKCS12::Aberto) << abertura.mensagem;
    EXPECT_TRUE(chave && cert);
    EVP_PKEY_free(chave);
    X509_free(cert);
    sk_X509_pop_free(cadeia, X509_free);
    EXPECT_FALSE(LegadoCarregado());
    EXPECT_TRUE(PadraoAtende());
}

}  // namespace
}  // namespace vrel
