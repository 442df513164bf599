// The store-based certificate back-end through the facade: PFX loading, the
// store folder, the data record compared with the openssl program, export
// with the chain, hashing and signing, and the faults it must not have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "CertStoreMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeNCrypt.h"
#include "dfe_core/ssl/VrelDFeWinCrypt.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;

// The value the openssl program prints, in the form of the data record: "serial=1A2B" gives
// "1A2B". The option goes into the command unquoted, so that it may hold several arguments, as
// "-fingerprint -sha1" does.
std::string OpenSSLValue(const std::filesystem::path& cert, const std::string& option) {
    auto out = RunCommand("openssl x509 -noout " + option + " -in " + ShellQuote(cert.string()));
    // Takes what follows the first '='. Without one, find gives npos, and npos + 1 wraps to 0, so
    // the whole output is kept and shows up in the failed comparison.
    std::string v = out.output.substr(out.output.find('=') + 1);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    // A fingerprint is printed as "AA:BB:CC", while the record holds "AABBCC".
    std::erase(v, ':');
    return v;
}

// Points the facade at a store folder and selects the certificate by serial number. It neither
// sets a password nor loads: the caller does both, since some tests need the store without a
// password.
void UseStore(TDFeSSL& ssl, const std::filesystem::path& store, const std::string& serial) {
    ssl.SetSSLCryptLib(cryWinCrypt);
    ssl.SetPastaStoreCertificados(store.string());
    ssl.SetModuloPKCS11("none");  // no tokens
    ssl.SetNumeroSerie(serial);
}

// The company certificate with its chain, loaded from PFX bytes.
void LoadCompanyPfx(TDFeSSL& ssl, const CertStoreMaterial& m) {
    ssl.SetSSLCryptLib(cryWinCrypt);
    // Bytes instead of a path: no file name is involved, and the password must be set before the
    // load that opens them.
    ssl.SetDadosPFX(test::ReadFile(m.File("company-chain.pfx")));
    ssl.SetSenha(test::kStorePassword);
    ssl.CarregarCertificado();
}

TEST(DFeWinCryptTest, PfxDataRecordMatchesTheOpenSSLProgram) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    LoadCompanyPfx(ssl, *m);
    const TDadosCertificado& d = ssl.DadosCertificado();
    // Serial number and thumbprint come from a separate program reading the PEM of the same
    // certificate, so an error in the back-end's own formatting cannot confirm itself.
    EXPECT_EQ(d.NumeroSerie(), OpenSSLValue(m->File("company.pem"), "-serial"));
    EXPECT_EQ(d.ThumbPrint(), OpenSSLValue(m->File("company.pem"), "-fingerprint -sha1"));
    // Most specific entry first.
    EXPECT_EQ(d.SubjectName(), "CN=EMPRESA CADEIA LTDA, OU=Certificado PJ A1, O=ICP-Brasil, C=BR");
    EXPECT_EQ(d.IssuerName(),
              "CN=AC INTERMEDIARIA TESTE RFB v5, OU=Secretaria da Receita Federal do Brasil - RFB, O=ICP-Brasil, C=BR");
    // Derived from the issuer's CN with the ending "RFB v5" left out.
    EXPECT_EQ(d.Certificadora(), "AC INTERMEDIARIA TESTE");
    EXPECT_EQ(d.CNPJ(), test::kChainCnpj);  // from the other-name: the subject holds none
    EXPECT_EQ(d.Tipo(), tpcA1);
    EXPECT_FALSE(d.DERBase64().empty());
    EXPECT_GT(d.DataVenc(), d.DataInicioValidade());
    // The blank at the end belongs to the expected text.
    EXPECT_EQ(ssl.SSLCryptClass()->Versao(), "crypt32.dll ");
}

// Each row goes through a facade of its own, so a certificate loaded by one row cannot hide the
// refusal of another.
TEST(DFeWinCryptTest, PfxSourcesAndTheirRefusals) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    struct Caso {
        const char* arquivo;
        const char* senha;
        const char* serie;  // expected serial, or nullptr
        const char* erro;   // expected message part, or nullptr
    } casos[] = {
        {"company-chain.pfx", "1234", test::kCompanySerial, nullptr},
        // The first certificate has no key: the one with the key is taken.
        {"two-certs.pfx", "1234", test::kCompanySerial, nullptr},
        {"company-legacy.pfx", "1234", test::kCompanySerial, nullptr},
        {"person-nopass.pfx", "", test::kPersonSerial, nullptr},
        {"company-chain.pfx", "errada", nullptr, "PFXDataToCertContextWinApi: Senha informada está errada"},
        {"company.pem", "1234", nullptr, "PFXDataToCertContextWinApi: DadosPFX informado não são válidos"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.arquivo) + " / " + c.senha);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryWinCrypt);
        ssl.SetArquivoPFX(m->File(c.arquivo).string());
        ssl.SetSenha(c.senha);
        // A row has either a serial number or an error, and erro decides which half runs; serie is
        // not looked at in a row with an error.
        if (c.erro) {
            // The message is compared whole, so a wrong password and a file that is no PFX must
            // give exactly their two different texts.
            EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }), c.erro);
            // A refused load must not leave the facade claiming to hold a certificate.
            EXPECT_FALSE(ssl.CertificadoLido());
        } else {
            ssl.CarregarCertificado();
            EXPECT_EQ(ssl.CertNumeroSerie(), c.serie);
        }
    }
}

TEST(DFeWinCryptTest, StoreFolderFindsByWholeSerialNumberAndListsCertificatesWithKeys) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    // One certificate in a PFX, one in a PEM with its key and one without a key: the three kinds
    // of file the steps below tell apart.
    const auto store = m->NewStore({"company-chain.pfx", "person-with-key.pem", "root.pem"});
    {
        TDFeSSL ssl;
        UseStore(ssl, store, test::kPersonSerial);
        ssl.SetSenha(test::kStorePassword);
        ssl.CarregarCertificado();
        EXPECT_EQ(ssl.CertNumeroSerie(), test::kPersonSerial);
        EXPECT_EQ(ssl.CertCNPJ(), test::kChainCpf);  // the CPF of the personal certificate
    }
    {
        // The PFX of the store opens with the facade's password.
        TDFeSSL ssl;
        UseStore(ssl, store, test::kCompanySerial);
        ssl.SetSenha(test::kStorePassword);
        ssl.CarregarCertificado();
        EXPECT_EQ(ssl.CertNumeroSerie(), test::kCompanySerial);
        EXPECT_EQ(ssl.CertTipo(), tpcA1);

        // Called with the company certificate loaded, so that the last check of this block can
        // tell whether listing disturbs it.
        ssl.LerCertificadosStore();
        std::vector<std::string> series;
        for (int i = 0; i < ssl.ListaCertificados().Count(); ++i)
            series.push_back(ssl.ListaCertificados()[i].NumeroSerie());
        // The root has no key: it is no choice for the picker.
        EXPECT_EQ(series, (std::vector<std::string>{test::kCompanySerial, test::kPersonSerial}));
        EXPECT_TRUE(ssl.CertificadoLido());  // listing keeps the loaded certificate
    }
    {
        TDFeSSL ssl;
        // A search by prefix would find a certificate here. The whole number has to match, so the
        // load must fail instead of choosing one of the two.
        UseStore(ssl, store, "1A2B");  // the start of two serial numbers
        // Without the facade's password the PFX stays closed: the message
        // names it as a file the store left out, and why.
        const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
        // Compared whole, so the message must name the closed PFX and neither of the other two
        // files in the store.
        EXPECT_EQ(erro, "Certificado Série: \"1A2B\", não encontrado! Arquivo ignorado no repositório de certificados: " +
                            (store / "company-chain.pfx").string() +
                            ": nem a senha informada nem a senha vazia abrem o arquivo (é de outro certificado ou tem "
                            "outra senha)");
    }
}

// Refuses a file or a folder that others may read. The same facade is used throughout, which also
// shows that a refusal does not stick: once the modes are right, the next load succeeds.
TEST(DFeWinCryptTest, StoreWithLoosePermissionsIsRefused) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    const auto store = m->NewStore({"company-with-key.pem"});
    ::chmod((store / "company-with-key.pem").c_str(), 0644);
    TDFeSSL ssl;
    UseStore(ssl, store, test::kCompanySerial);
    const std::string erro = ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); });
    // The message has to be of use to the operator: it says the store was refused, which file
    // caused it and the command that puts it right.
    EXPECT_NE(erro.find("Repositório de certificados recusado"), std::string::npos) << erro;
    EXPECT_NE(erro.find("company-with-key.pem"), std::string::npos) << erro;
    EXPECT_NE(erro.find("chmod 600"), std::string::npos) << erro;

    ::chmod((store / "company-with-key.pem").c_str(), 0600);
    ::chmod(store.c_str(), 0755);
    // The file is back at 0600 here, so the folder's 0755 is the one cause left, and the advice
    // changes from 600 to 700.
    EXPECT_NE(ErrorTextOf<EVrelDFeException>([&] { ssl.CarregarCertificado(); }).find("chmod 700"), std::string::npos);
    ::chmod(store.c_str(), 0700);
    // Not wrapped in ErrorTextOf: an exception here fails the test.
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), test::kCompanySerial);
}

TEST(DFeWinCryptTest, StoreCertificateExportsWithItsChain) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    // The chain lies in the folder as separate files, so the export has to gather it from there.
    const auto store = m->NewStore({"company-with-key.pem", "inter.pem", "root.pem"});
    TDFeSSL ssl;
    UseStore(ssl, store, test::kCompanySerial);
    // No PFX in this store needs a password; this one protects the exported bytes.
    ssl.SetSenha("exportar");
    // CarregarCertificado is not called first, so CertPFXData has to obtain the certificate by
    // itself.
    const std::string pfx = ssl.SSLCryptClass()->CertPFXData();
    test::TempDir dir;
    test::WriteFile(dir / "out.pfx", pfx);
    const auto info = RunCommand("openssl pkcs12 -info -nokeys -passin pass:exportar -in " +
                                 ShellQuote((dir / "out.pfx").string()) + " 2>&1");
    // Opening with the password given above proves that the export used it; the output is then
    // searched for the leaf, the intermediate and the root.
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("CN = EMPRESA CADEIA LTDA"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("CN = AC INTERMEDIARIA TESTE RFB v5"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("CN = AC RAIZ TESTE"), std::string::npos) << info.output;

    // The exported bytes load again in a back-end of their own.
    TDFeSSL outro;
    outro.SetSSLCryptLib(cryWinCrypt);
    // This facade gets the bytes and the password but no store folder, so the certificate can come
    // from nowhere else. Asking for the serial number is enough to load it.
    outro.SetDadosPFX(pfx);
    outro.SetSenha("exportar");
    EXPECT_EQ(outro.CertNumeroSerie(), test::kCompanySerial);
}

TEST(DFeWinCryptTest, HashSignAndVerify) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    LoadCompanyPfx(ssl, *m);
    const std::string texto = "conteúdo a assinar";

    // The last argument chooses the operation: true signs the digest with the key, false returns
    // the digest itself. ValidarHash must be given the same choice, and its default is the plain
    // digest.
    const std::string assinatura = ssl.CalcHash(texto, dgstSHA256, outBinary, true);
    EXPECT_TRUE(ssl.ValidarHash(texto, dgstSHA256, assinatura, true));
    EXPECT_FALSE(ssl.ValidarHash(texto + "x", dgstSHA256, assinatura, true));
    test::TempDir dir;
    test::WriteFile(dir / "dados", texto);
    test::WriteFile(dir / "sig", assinatura);
    // The openssl program gets just the public key taken from the certificate, so its check does
    // not depend on the back-end having signed and verified with the same mistake.
    RunCommand("openssl x509 -pubkey -noout -in " + ShellQuote(m->File("company.pem").string()) + " > " +
               ShellQuote((dir / "pub.pem").string()));
    const auto verify = RunCommand("openssl dgst -sha256 -verify " + ShellQuote((dir / "pub.pem").string()) +
                                   " -signature " + ShellQuote((dir / "sig").string()) + " " +
                                   ShellQuote((dir / "dados").string()) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;

    // A digest check is equality: the right digest with bytes around it fails.
    const std::string digest = ssl.CalcHash(texto, dgstSHA1, outBinary, false);
    // SHA-1 gives 20 bytes, and the binary output carries them unencoded.
    EXPECT_EQ(digest.size(), 20U);
    EXPECT_TRUE(ssl.ValidarHash(texto, dgstSHA1, digest));
    EXPECT_FALSE(ssl.ValidarHash(texto, dgstSHA1, "x" + digest));
    // The byte is built with a count because a "\0" literal would make an empty string. A
    // comparison that stops at a zero byte would wrongly accept this one.
    EXPECT_FALSE(ssl.ValidarHash(texto, dgstSHA1, digest + std::string(1, '\0')));

    // An unsupported digest raises an error that names it, so it cannot be mistaken for an empty
    // result.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl.CalcHash(texto, dgstRMD160, outBinary, false); }),
              "Digest dgstRMD160 não suportado em TDFeWinCrypt");
}

TEST(DFeWinCryptTest, SignatureEndingInZeroKeepsEveryByte) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    LoadCompanyPfx(ssl, *m);
    // About one signature in 256 ends in a zero byte; 4000 tries miss one
    // with a chance below 1e-6.
    bool achou = false;
    for (int i = 0; i < 4000 && !achou; ++i) {
        // The counter gives each round another text, hence another signature; signing one text
        // again would not move the search on.
        const std::string texto = "entrada " + std::to_string(i);
        const std::string assinatura = ssl.CalcHash(texto, dgstSHA1, outBinary, true);
        // 256 bytes is the size for a 2048-bit key. A back-end that trims zeros at the end would
        // return 255 or fewer and stop here, before back() is looked at.
        ASSERT_EQ(assinatura.size(), 256U) << i;
        if (assinatura.back() != '\0') continue;
        achou = true;
        EXPECT_TRUE(ssl.ValidarHash(texto, dgstSHA1, assinatura, true));
    }
    // Without this the test would pass even if no signature ending in zero had turned up.
    EXPECT_TRUE(achou);
}

TEST(DFeWinCryptTest, PublicCertificateLoads) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ssl;
    LoadCompanyPfx(ssl, *m);
    // A copy, so the text stays the same while the facade loads the public certificate from it.
    const std::string der = ssl.DadosCertificado().DERBase64();
    ASSERT_FALSE(der.empty());
    EXPECT_TRUE(ssl.CarregarCertificadoPublico(der));
    // The back-end's record: the facade's would load the PFX again.
    EXPECT_EQ(ssl.SSLCryptClass()->DadosCertificado().NumeroSerie(), test::kCompanySerial);
    // Content that is no certificate is answered with false, not with an exception.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("bm90IGEgY2VydGlmaWNhdGU="));
}

// Calls made without the library return 1 and do not crash. The same 1 reappears in the warning of
// IsCNGHardware as eight hexadecimal digits, 00000001.
TEST(DFeWinCryptTest, KeyStorageLibraryIsAbsentAndItsFailureMeansSoftware) {
    std::uint32_t lidos = 7;
    unsigned char saida[4] = {};
    EXPECT_EQ(CallNCryptGetProperty(0, u"Impl Type", saida, 4, &lidos, 0), 1U);
    EXPECT_EQ(CallNCryptSetProperty(0, u"SmartCardPin", saida, 4, 0), 1U);
    EXPECT_FALSE(EnsureNCryptLoaded());
    // A property that cannot be read says nothing about the key: software,
    // and the reason is reported.
    std::string aviso;
    EXPECT_FALSE(IsCNGHardware(0, [&](const std::string& a) { aviso = a; }));
    EXPECT_NE(aviso.find("GetCNGProviderParamDWord. Erro: 00000001"), std::string::npos) << aviso;
}

// The list is reached through static calls, with no object, so what one test adds would remain for
// others; removing the entry is both a check and the clean-up. "AA11" and "11BB" are parts of the
// entry that a substring search would find.
TEST(DFeWinCryptTest, PinListComparesWholeSerialNumbers) {
    TListaPIN::Adicionar("AA11BB22");
    EXPECT_TRUE(TListaPIN::Contem("AA11BB22"));
    EXPECT_FALSE(TListaPIN::Contem("AA11"));
    EXPECT_FALSE(TListaPIN::Contem("11BB"));
    TListaPIN::Remover("AA11BB22");
    EXPECT_FALSE(TListaPIN::Contem("AA11BB22"));
}

TEST(DFeWinCryptTest, ProviderAndPinTexts) {
    EXPECT_EQ(ProviderErrorMessage(0x80090016), "O recipiente da chave não pôde ser aberto");
    // A code without a text of its own falls back to the general message, padded to eight digits:
    // 0x12AB becomes 000012AB.
    EXPECT_EQ(ProviderErrorMessage(0x12AB), "Falha em obter Provedor de Criptografia do Certificado. Erro: 000012AB");
    // A wrong PIN raises even with false as the last argument. That argument matters for Falha:
    // true raises with the code, false lets the failure pass.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([] { CheckPINResult(TResultadoPIN::PINErrado, "", false); }),
              "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([] { CheckPINResult(TResultadoPIN::Falha, "000000FF", true); }),
              "Falha ao Definir PIN do Certificado. Erro: 000000FF");
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([] { CheckPINResult(TResultadoPIN::Falha, "000000FF", false); }), "<no exception>");
    // The two leading bytes are the octet string tag 04 and the length 2, so two bytes, "AB", are
    // kept and the C after them is dropped. The literal is split because "\x02ABC" would be read
    // as one long escape.
    EXPECT_EQ(StripOctetStringHeader(std::string("\x04\x02" "ABC", 5)), "AB");
    // The first byte is not 04, so there is no header and the text comes back unchanged.
    EXPECT_EQ(StripOctetStringHeader("ABC"), "ABC");
}

}  // namespace
}  // namespace vrel
