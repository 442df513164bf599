// Hashing, signing and HMAC through the facade with the OpenSSL back-end,
// compared byte for byte with the openssl program.
#include <gtest/gtest.h>

#include <string>

#include "DFeCertMaterial.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeOpenSSL.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::DFeCertMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;

// Checks the facade's digests, signatures and HMACs against what the openssl program prints for
// the same bytes. The table of digests drives the first two tests: each entry pairs the facade's
// digest value with the matching command-line option, so both sides compute the same thing. Input
// goes to a temporary file for the program and is passed in memory to the facade. The last test
// covers a different duty, comparing a document's CNPJ with the one in the loaded certificate.
struct DigestCase {
    TSSLDgst digest;
    const char* option;  // of openssl dgst
};
const DigestCase kDigests[] = {{dgstSHA1, "-sha1"}, {dgstSHA256, "-sha256"}, {dgstSHA512, "-sha512"}};

// Hands over the PFX as bytes and does not load it. No test in here calls CarregarCertificado, so
// the first operation that needs the key or the certificate data has to load it.
std::unique_ptr<TDFeSSL> Facade(const DFeCertMaterial& m) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(cryOpenSSL);
    ssl->SetDadosPFX(m.PfxBytes("company"));
    ssl->SetSenha(test::kPfxPassword);
    return ssl;
}

TEST(DFeOpenSSLHashTest, DigestsAndSignaturesEqualTheOpenSSLProgram) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    test::TempDir dir;
    // Over three 32768-byte blocks, so the block loop is exercised.
    const std::string data = test::RandomBytes(100000, 7);
    // The 100000 bytes make three full blocks (98304 bytes) and a last partial one of 1696. The
    // file serves both the openssl program and CalcHashArquivo.
    test::WriteFile(dir / "data.bin", data);
    const std::string file = ShellQuote((dir / "data.bin").string());
    auto ssl = Facade(*m);
    for (const auto& c : kDigests) {
        SCOPED_TRACE(c.option);
        const std::string digest = RunCommand(std::string("openssl dgst -binary ") + c.option + " " + file).output;
        const std::string signature = RunCommand(std::string("openssl dgst -binary ") + c.option + " -sign " +
                                                 ShellQuote(m->Key().string()) + " " + file)
                                          .output;
        // A command that failed would leave its output empty; stopping here keeps that from being
        // used as the expected value.
        ASSERT_FALSE(digest.empty());
        // 256 bytes is the signature length of a 2048-bit RSA key. The program's default PKCS#1
        // v1.5 padding has no random part, which is why signatures can be compared for equality.
        ASSERT_EQ(signature.size(), 256u);
        EXPECT_EQ(ssl->CalcHash(data, c.digest, outBinary, false), digest);
        // The last argument chooses the result: false gives the plain digest, true the digest
        // signed with the certificate's key.
        EXPECT_EQ(ssl->CalcHash(data, c.digest, outBinary, true), signature);
        EXPECT_EQ(ssl->CalcHashArquivo((dir / "data.bin").string(), c.digest, outBinary, true), signature);

        // A signature of ours passes the openssl program's verification.
        test::WriteFile(dir / "ours.sig", ssl->CalcHash(data, c.digest, outBinary, true));
        EXPECT_EQ(RunCommand(std::string("openssl dgst ") + c.option + " -verify " +
                             ShellQuote(m->PublicKey().string()) + " -signature " +
                             ShellQuote((dir / "ours.sig").string()) + " " + file)
                      .exitCode,
                  0);

        EXPECT_TRUE(ssl->ValidarHash(data, c.digest, digest, false));
        EXPECT_TRUE(ssl->ValidarHash(data, c.digest, signature, true));
        // A digest check is equality: a right digest inside other bytes fails.
        EXPECT_FALSE(ssl->ValidarHash(data, c.digest, "x" + digest, false));
        std::string bad = signature;
        // Flipping the lowest bit always changes the byte and keeps the length at 256, so the
        // signature fails on its content, not on its size.
        bad[10] = static_cast<char>(bad[10] ^ 1);
        EXPECT_FALSE(ssl->ValidarHash(data, c.digest, bad, true));
        std::string changed = data;
        // Offset 50000 lies in the second 32768-byte block, so a check that read only the first
        // block would miss the change.
        changed[50000] = static_cast<char>(changed[50000] ^ 1);
        EXPECT_FALSE(ssl->ValidarHash(changed, c.digest, signature, true));
    }
}

// The block is 64 bytes for SHA-1 and SHA-256 and 128 for SHA-512, and HMAC hashes a longer key
// first. Keys of 64 and 65 bytes straddle the first limit, 128 and 129 the second.
TEST(DFeOpenSSLHashTest, HmacEqualsTheOpenSSLProgram) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    test::TempDir dir;
    const std::string message = "mensagem para o HMAC " + std::string(200, 'z');
    test::WriteFile(dir / "msg.txt", message);
    // No certificate is set, since the HMAC key is an argument of the call.
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    // Keys shorter than, equal to and longer than the digest's block.
    for (const std::string& key : {std::string("chave"), std::string(64, 'k'), std::string(65, 'k'),
                                   std::string(128, 'q'), std::string(129, 'q')}) {
        for (const auto& c : kDigests) {
            SCOPED_TRACE(std::string(c.option) + " key of " + std::to_string(key.size()));
            const std::string expected = RunCommand(std::string("openssl dgst -binary ") + c.option + " -hmac " +
                                                    ShellQuote(key) + " " + ShellQuote((dir / "msg.txt").string()))
                                             .output;
            EXPECT_EQ(ssl.CalcHMAC(message, key, c.digest), expected);
        }
    }
}

TEST(DFeOpenSSLHashTest, DocumentCnpjComparedWithTheCertificatesRoot) {
    VREL_REQUIRE_CERT_MATERIAL(m);
    auto ssl = Facade(*m);  // certificate CNPJ 11222333000181
    // These three calls pass by not throwing. This one shows that the punctuation is ignored.
    ssl->ValidarCNPJCertificado("11.222.333/0001-81");
    // Only the first eight digits, 11222333, have to agree.
    ssl->ValidarCNPJCertificado("11222333000262");  // another branch of the same company
    ssl->ValidarCNPJCertificado("112223330001");    // not 14 digits: nothing to compare
    // A well-formed number with another root, 11444777, so it is the comparison that refuses it.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl->ValidarCNPJCertificado("11444777000161"); }),
              "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
    // The root matches the certificate, but the last check digit should be 1, so the number itself
    // is refused before the comparison could accept it. Only the start of the message is checked.
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl->ValidarCNPJCertificado("11222333000182"); })
                  .rfind("Erro CNPJ Documento: ", 0),
              0u);

    TDFeSSL person;  // a CPF certificate: no comparison
    person.SetSSLCryptLib(cryOpenSSL);
    person.SetDadosPFX(m->PfxBytes("person"));
    person.SetSenha(test::kPfxPassword);
    // The same number that the company certificate refused above.
    person.ValidarCNPJCertificado("11444777000161");
    // For a personal certificate CertCNPJ returns the CPF.
    EXPECT_EQ(person.CertCNPJ(), test::kPersonCpf);
}

}  // namespace
}  // namespace vrel
