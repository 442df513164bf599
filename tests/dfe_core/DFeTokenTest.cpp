// Certificates on a PKCS#11 token (SoftHSM2 made for the run): found by
// serial number, reported as hardware, PIN handling and signing on the
// device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeCapicom.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "dfe_core/ssl/VrelPINsRecusados.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";

void UseToken(TDFeSSL& ssl, const CertStoreMaterial& m, const std::string& pin,
              TSSLCryptLib lib = cryWinCrypt) {
    ssl.SetSSLCryptLib(lib);
    ssl.SetPastaStoreCertificados(m.NewStore({}).string());
    ssl.SetModuloPKCS11(CertStoreMaterial::kSoftHsmModule);
    ssl.SetNumeroSerie(test::kTokenSerial);
    ssl.SetSenha(pin);
}

// openssl dgst's verdict on a SHA-256 signature made with the token key.
void ExpectTokenSignatureVerifies(const CertStoreMaterial& m, const std::string& texto,
                                  const std::string& assinatura) {
    test::TempDir dir;
    test::WriteFile(dir / "dados", texto);
    test::WriteFile(dir / "sig", assinatura);
    const auto verify = RunCommand("openssl dgst -sha256 -verify " + ShellQuote(m.File("token.pub").string()) +
                                   " -signature " + ShellQuote((dir / "sig").string()) + " " +
                                   ShellQuote((dir / "dados").string()) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
}

TEST(DFeTokenTest, TokenCertificateIsHardwareAndSignsOnTheDevice) {
    VREL_REQUIRE_TOKEN(m);
    TDFeSSL ssl;
    UseToken(ssl, *m, test::kTokenPin);
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), test::kTokenSerial);
    EXPECT_EQ(ssl.CertTipo(), tpcA3);
    EXPECT_EQ(ssl.CertCNPJ(), test::kChainCnpj);
    EXPECT_TRUE(TListaPIN::Contem(test::kTokenSerial));

    const std::string texto = "assinado no token";
    const std::string assinatura = ssl.CalcHash(texto, dgstSHA256, outBinary, true);
    EXPECT_EQ(assinatura.size(), 256U);
    ExpectTokenSignatureVerifies(*m, texto, assinatura);
    EXPECT_TRUE(ssl.ValidarHash(texto, dgstSHA256, assinatura, true));

    // The key cannot leave the device.
    EXPECT_EQ(ErrorTextOf<EVrelDFeExceptionNoPrivateKey>([&] { ssl.SSLCryptClass()->CertPFXData(); }),
              "Certificado não permite Exportar Chave Privada.");

    // Unloading hands the PIN back; the next load hands it again and signs.
    ssl.DescarregarCertificado();
    EXPECT_FALSE(TListaPIN::Contem(test::kTokenSerial));
    ssl.CarregarCertificado();
    EXPECT_TRUE(TListaPIN::Contem(test::kTokenSerial));
    ExpectTokenSignatureVerifies(*m, texto, ssl.CalcHash(texto, dgstSHA256, outBinary, true));
}

TEST(DFeTokenTest, WrongPinIsRefusedAndThePasswordKept) {
    VREL_REQUIRE_TOKEN(m);
    TDFeSSL ssl;
    UseToken(ssl, *m, "999999");
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
    EXPECT_TRUE(erro.starts_with(kPinErrado)) << erro;
    EXPECT_NE(erro.find("Este PIN não será apresentado de novo ao token enquanto se souber que está errado"),
              std::string::npos)
        << erro;
    // Where the refusals are kept, and what the user can do.
    EXPECT_NE(erro.find("digite-o de novo no campo Senha da página Certificado das configurações e salve"), std::string::npos) << erro;
    EXPECT_NE(erro.find(TPINsRecusados::Arquivo()), std::string::npos) << erro;
    EXPECT_EQ(ssl.Senha(), "999999");
    EXPECT_FALSE(ssl.CertificadoLido());
    EXPECT_FALSE(TListaPIN::Contem(test::kTokenSerial));

    ssl.SetSenha(test::kTokenPin);
    ssl.CarregarCertificado();
    ExpectTokenSignatureVerifies(*m, "x", ssl.CalcHash("x", dgstSHA256, outBinary, true));
}

TEST(DFeTokenTest, TokenFoundThroughTheSystemModuleList) {
    VREL_REQUIRE_TOKEN(m);
    if (TCertStore::ModuloPKCS11Padrao().empty()) GTEST_SKIP() << "skipped: the p11-kit proxy module is not installed";
    ::unsetenv("VREL_PKCS11_MODULE");
    TDFeSSL ssl;
    UseToken(ssl, *m, test::kTokenPin);
    ssl.SetModuloPKCS11("");  // the default: every module the system registers
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertTipo(), tpcA3);
    ExpectTokenSignatureVerifies(*m, "y", ssl.CalcHash("y", dgstSHA256, outBinary, true));
}

// Through the p11-kit proxy too, a refusal says what the token says of the
// tries left: the proxy gives each caller a module instance of its own, which
// is set up just to read the token's flags.
TEST(DFeTokenTest, ARefusalThroughTheSystemModuleListSaysTheTriesLeft) {
    VREL_REQUIRE_TOKEN(m);
    if (TCertStore::ModuloPKCS11Padrao().empty()) GTEST_SKIP() << "skipped: the p11-kit proxy module is not installed";
    ::unsetenv("VREL_PKCS11_MODULE");
    TDFeSSL ssl;
    UseToken(ssl, *m, "8888");
    ssl.SetModuloPKCS11("");
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
    EXPECT_TRUE(erro.starts_with(kPinErrado)) << erro;
    EXPECT_NE(erro.find("restam poucas"), std::string::npos) << erro;
    // The module session made for the reading is gone: the right PIN works.
    ssl.SetSenha(test::kTokenPin);
    ssl.CarregarCertificado();
    ExpectTokenSignatureVerifies(*m, "w", ssl.CalcHash("w", dgstSHA256, outBinary, true));
}

TEST(DFeTokenTest, CapicomBackEndSignsWithTheTokenKey) {
    VREL_REQUIRE_TOKEN(m);
    TDFeSSL ssl;
    UseToken(ssl, *m, test::kTokenPin, cryCapicom);
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertTipo(), tpcA3);
    EXPECT_TRUE(ssl.DadosCertificado().ThumbPrint().empty());
    ExpectTokenSignatureVerifies(*m, "z", ssl.CalcHash("z", dgstSHA256, outBinary, true));
}

TEST(DFeTokenTest, KeyFailureWhileSigningPassesItsOwnText) {
    VREL_REQUIRE_TOKEN(m);
    // The CAPICOM back-end hands the PIN over only when the key is first
    // used: the signer must pass the card's refusal on, not a text of its own.
    TDFeSSL ssl;
    UseToken(ssl, *m, "999999", cryCapicom);
    ssl.SetSSLXmlSignLib(xsMsXmlCapicom);
    const std::string xml = "<a xmlns=\"urn:t\"><b Id=\"x1\">v</b></a>";
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.Assinar(xml, "a", "b", "", "", "", "Id"); });
    EXPECT_TRUE(erro.starts_with(kPinErrado)) << erro;
    EXPECT_EQ(ssl.Senha(), "999999");
}

}  // namespace
}  // namespace vrel
