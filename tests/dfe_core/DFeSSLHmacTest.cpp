// HMAC through the facade over a digest back-end of libcrypto's one-shot
// digests, compared with Python's hmac module, for keys around each
// digest's block size.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {
namespace {

// Writes two lower-case digits per byte, high half first, so byte 0xBA gives "ba". The loop
// variable is unsigned because a negative char would index before the table.
std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

// The same names serve both sides of the comparison: libcrypto's lookup by name and the digest
// argument of Python's hmac.new.
std::string NomeDigest(TSSLDgst d) {
    switch (d) {
        case dgstMD5: return "md5";
        case dgstSHA1: return "sha1";
        case dgstSHA256: return "sha256";
        case dgstSHA512: return "sha512";
        default: return "";
    }
}

// Digests by libcrypto's one-shot EVP_Digest (the tests' independent
// reference: the facade builds the HMAC on them itself).
class TCryptDigestOpenSSL : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    std::string CalcHash(TStream& AStream, TSSLDgst Digest, bool) override {
        // Rewinds first, so the digest covers the whole stream wherever the caller left the
        // position.
        AStream.SetPosition(0);
        const std::string dados = AStream.ReadString(AStream.Size());
        const EVP_MD* md = EVP_get_digestbyname(NomeDigest(Digest).c_str());
        unsigned char saida[EVP_MAX_MD_SIZE];
        unsigned int tamanho = 0;
        // The null test runs first and short-circuits, so an unknown name throws instead of
        // reaching EVP_Digest.
        if (md == nullptr || EVP_Digest(dados.data(), dados.size(), saida, &tamanho, md, nullptr) != 1)
            throw EVrelDFeException("EVP_Digest falhou");
        // The length is passed explicitly because a digest may hold zero bytes, which would cut a
        // string built from the pointer alone.
        return std::string(reinterpret_cast<const char*>(saida), tamanho);
    }
};

TEST(DFeSSLHmac, MatchesRfc2104WithEachDigestsBlockSize) {
    if (!test::HasProgram("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 needed";
    TDFeSSL ssl;
    ssl.InstalarSSLCryptClass(std::make_unique<TCryptDigestOpenSSL>(ssl));
    const std::string mensagem = "mensagem de teste \x01\x02 para o HMAC";
    struct Caso {
        TSSLDgst digest;
        std::size_t tamanho;
        std::string chave;
    };
    std::vector<Caso> casos;
    // Python's answers for every case from one run: a line per case, in order.
    std::string argumentos;
    for (const TSSLDgst digest : {dgstMD5, dgstSHA1, dgstSHA256, dgstSHA512}) {
        // HMAC pads a key up to the block size and hashes a longer one first. The block is 64
        // bytes for MD5, SHA-1 and SHA-256 and 128 for SHA-512, so 64/65 and 128/129 stand on both
        // sides of each limit.
        for (const std::size_t tamanho : {0u, 20u, 64u, 65u, 128u, 129u, 200u}) {
            casos.push_back({digest, tamanho, test::RandomBytes(tamanho, static_cast<unsigned>(tamanho) + 7)});
            // Each case becomes one argument such as "md5:" plus the key in hex. The empty key
            // leaves nothing after the colon, which Python's split turns into an empty key.
            argumentos += " " + NomeDigest(digest) + ":" + Hex(casos.back().chave);
        }
    }
    // The message travels as hex in argv[1], which keeps its control bytes out of the shell
    // command; the cases follow from argv[2].
    const auto py = test::RunCommand(
        "/usr/bin/python3 -c 'import hmac,sys\nfor c in sys.argv[2:]:\n d, k = c.split(\":\")\n "
        "print(hmac.new(bytes.fromhex(k), bytes.fromhex(sys.argv[1]), d).hexdigest())' " +
        Hex(mensagem) + argumentos);
    ASSERT_EQ(py.exitCode, 0);
    std::size_t inicio = 0;
    for (const Caso& caso : casos) {
        const std::size_t fim = py.output.find('\n', inicio);
        // Running out of lines here means Python answered fewer cases than were sent.
        ASSERT_NE(fim, std::string::npos);
        EXPECT_EQ(Hex(ssl.CalcHMAC(mensagem, caso.chave, caso.digest)), py.output.substr(inicio, fim - inicio))
            << NomeDigest(caso.digest) << " key " << caso.tamanho;
        inicio = fim + 1;
    }
}

TEST(DFeSSLHash, OutputForms) {
    TDFeSSL ssl;
    ssl.InstalarSSLCryptClass(std::make_unique<TCryptDigestOpenSSL>(ssl));
    // SHA-256 of "abc" (FIPS 180-2 example).
    const std::string hexa = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outHexa), hexa);
    EXPECT_EQ(ssl.CalcHash(std::string("abc"), dgstSHA256, outBase64), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    // outHexa is upper case while Hex writes lower case, hence the conversion of the expected
    // text.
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
