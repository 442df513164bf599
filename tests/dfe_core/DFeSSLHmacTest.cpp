// HMAC through the facade over a digest back-end that asks the openssl
// program, compared with Python's hmac module, for keys around each
// digest's block size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {
namespace {

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

std::string NomeDigest(TSSLDgst d) {
    switch (d) {
        case dgstMD5: return "md5";
        case dgstSHA1: return "sha1";
        case dgstSHA256: return "sha256";
        case dgstSHA512: return "sha512";
        default: return "";
    }
}

// Digests by the openssl program (the tests' independent reference).
class TCryptOpenSSLPrograma : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    std::string CalcHash(TStream& AStream, TSSLDgst Digest, bool) override {
        AStream.SetPosition(0);
        test::WriteFile(dir_ / "in.bin", AStream.ReadString(AStream.Size()));
        const auto r = test::RunCommand("openssl dgst -" + NomeDigest(Digest) + " -binary " +
                                        test::ShellQuote((dir_ / "in.bin").string()));
        if (r.exitCode != 0) throw EVrelDFeException("openssl dgst falhou");
        return r.output;
    }

private:
    test::TempDir dir_;
};

TEST(DFeSSLHmac, MatchesRfc2104WithEachDigestsBlockSize) {
    VREL_REQUIRE_PROGRAM("openssl");
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    TDFeSSL ssl;
    ssl.InstalarSSLCryptClass(std::make_unique<TCryptOpenSSLPrograma>(ssl));
    const std::string mensagem = "mensagem de teste \x01\x02 para o HMAC";
    for (const TSSLDgst digest : {dgstMD5, dgstSHA1, dgstSHA256, dgstSHA512}) {
        for (const std::size_t tamanho : {0u, 20u, 64u, 65u, 128u, 129u, 200u}) {
            const std::string chave = test::RandomBytes(tamanho, static_cast<unsigned>(tamanho) + 7);
            const auto py = test::RunCommand(
                "/usr/bin/python3 -c 'import hmac,sys; print(hmac.new(bytes.fromhex(sys.argv[1]), "
                "bytes.fromhex(sys.argv[2]), sys.argv[3]).hexdigest())' " +
                (chave.empty() ? std::string("''") : Hex(chave)) + " " + Hex(mensagem) + " " + NomeDigest(digest));
            ASSERT_EQ(py.exitCode, 0);
            EXPECT_EQ(Hex(ssl.CalcHMAC(mensagem, chave, digest)) + "\n", py.output)
                << NomeDigest(digest) << " key " << tamanho;
        }
    }
}

TEST(DFeSSLHash, OutputForms) {
    VREL_REQUIRE_PROGRAM("openssl");
    TDFeSSL ssl;
    ssl.InstalarSSLCryptClass(std::make_unique<TCryptOpenSSLPrograma>(ssl));
    // SHA-256 of "abc" (FIPS 180-2 example).
    const std::string hexa = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outHexa), hexa);
    EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outBase64), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(Hex(ssl.CalcHash(std::string("abc"), dgstSHA256, outBinary)), LowerCase(hexa));
    // A string list is hashed as its lines, each ended by CR LF.
    TStringList linhas;
    linhas.Add("a");
    linhas.Add("bc");
    EXPECT_EQ(ssl.CalcHash(linhas, dgstSHA1, outHexa), ssl.CalcHash(std::string("a\r\nbc\r\n"), dgstSHA1, outHexa));
    test::TempDir dir;
    test::WriteFile(dir / "f.bin", "abc");
    EXPECT_EQ(ssl.CalcHashArquivo((dir / "f.bin").string(), dgstSHA256, outHexa), hexa);
}

}  // namespace
}  // namespace vrel
