// The OpenSSL binding of the certificate back-end against the system's
// libraries: loading, neutral results without a library, a mixed pair, the
// version rules and a racing first call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "dfe_core/bindings/OpenSSLExt.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;
namespace ox = OpenSSLExt;

// Points the binding at a folder for the length of a test and unloads
// around it, so the next test finds the system's libraries again.
class FolderScope {
public:
    // The unloading comes first, so that the next load has to search the new folder instead of
    // finding a library already loaded.
    explicit FolderScope(const fs::path& folder) {
        ox::UnloadOpenSSLInterface();
        ox::SetOpenSSLInterfaceFolder(folder.string());
    }
    // Also runs when an ASSERT leaves the test early, so a failed test does not pass its folder
    // on.
    ~FolderScope() {
        ox::UnloadOpenSSLInterface();
        ox::SetOpenSSLInterfaceFolder("");
    }
};

// Writes two digits per byte, the high half first: 0xA9 gives "a9".
std::string Hex(const unsigned char* data, unsigned int size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The hexadecimal digest of text through the guarded calls; empty on failure.
std::string DigestHex(const char* name, const std::string& text) {
    const EvpMd* md = ox::EVP_get_digestbyname(name);
    if (!md) return "";
    EvpMdCtx* ctx = ox::EVP_MD_CTX_new();
    // 64 bytes hold the longest digest OpenSSL's EVP calls give, that of SHA-512.
    unsigned char out[64];
    unsigned int size = 0;
    // Each result is compared with 1 because the neutral result is -1, which would count as true.
    // The chain stops at the first failure, and size is used only when all three succeed.
    const bool ok = ox::EVP_DigestInit(ctx, md) == 1 && ox::EVP_DigestUpdate(ctx, text.data(), text.size()) == 1 &&
                    ox::EVP_DigestFinal(ctx, out, &size) == 1;
    ox::EVP_MD_CTX_free(ctx);
    return ok ? Hex(out, size) : "";
}

TEST(OpenSSLExtTest, LoadsTheSystemLibrariesAndDigestsWithTheDefaultProvider) {
    ASSERT_TRUE(ox::LoadOpenSSLInterface());
    EXPECT_TRUE(ox::IsOpenSSLInterfaceLoaded());
    EXPECT_NE(ox::OpenSSLCryptoLibraryPath().find("libcrypto.so"), std::string::npos);
    EXPECT_NE(ox::OpenSSLSslLibraryPath().find("libssl.so"), std::string::npos);
    EXPECT_EQ(ox::OpenSSLVersionText().rfind("03.", 0), 0u) << ox::OpenSSLVersionText();
    EXPECT_TRUE(ox::IsOpenSSL3OrLater());
    EXPECT_EQ(ox::OpenSSL_version(0).rfind("OpenSSL 3", 0), 0u);
    // Loading the legacy provider alone would switch the default one off and
    // make every digest fail.
    EXPECT_EQ(DigestHex("sha1", "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(DigestHex("sha256", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(DigestHex("md5", "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ox::EVP_get_digestbyname("no-such-digest"), nullptr);
}

// Whether OpenSSL 3's legacy provider is active in the process's libcrypto
// (the one the binding opens too); -1 before 3.0.
int LegadoAtivo() {
    using Disponivel = int (*)(void*, const char*);
    // Looked up at run time because the function came with OpenSSL 3.0, and a direct call would
    // not link against an earlier libcrypto. The null first argument below means the default
    // library context.
    const auto f = reinterpret_cast<Disponivel>(::dlsym(RTLD_DEFAULT, "OSSL_PROVIDER_available"));
    return f ? f(nullptr, "legacy") : -1;
}

// The binding holds the legacy provider while its library is loaded and
// lets it go with the library, so none is left for OpenSSL's clean-up at
// exit; the default provider answers throughout.
TEST(OpenSSLExtTest, TheLegacyProviderIsHeldWhileTheLibraryIsLoaded) {
    // An earlier test may have left the library loaded with its legacy provider, so the check for
    // 0 below needs this unloading first.
    ox::UnloadOpenSSLInterface();
    if (LegadoAtivo() < 0) GTEST_SKIP() << "skipped: OpenSSL before 3.0 has no providers";
    ASSERT_EQ(LegadoAtivo(), 0);
    // The second round shows that a load after an unload takes the provider again and that it is
    // released again.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        ASSERT_TRUE(ox::LoadOpenSSLInterface());
        EXPECT_EQ(LegadoAtivo(), 1);
        EXPECT_EQ(DigestHex("sha256", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        ox::UnloadOpenSSLInterface();
        EXPECT_EQ(LegadoAtivo(), 0);
    }
}

TEST(OpenSSLExtTest, LastErrorTextCarriesTheLibrarysCodeAndText) {
    ASSERT_TRUE(ox::LoadOpenSSLInterface());
    Bio* bio = ox::BIO_new(ox::BIO_s_mem());
    ASSERT_NE(bio, nullptr);
    // These bytes are not the DER structure the PKCS#12 reader expects, so reading fails and
    // leaves an error in OpenSSL's queue. That queue belongs to the thread, so the text must be
    // fetched on this one.
    const std::string junk = "this is no PKCS#12 structure";
    EXPECT_EQ(ox::BIO_write(bio, junk.data(), static_cast<int>(junk.size())), static_cast<int>(junk.size()));
    EXPECT_EQ(ox::d2i_PKCS12_bio(bio, nullptr), nullptr);
    ox::BIO_free_all(bio);
    const std::string text = ox::LastOpenSSLErrorText();
    EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
    // A code of 0 would mean that the queue was empty and the failure left no trace.
    EXPECT_EQ(text.find("Error: 0 "), std::string::npos) << text;
    // The search is case-sensitive: the lower-case "error:" comes from OpenSSL's own text, not
    // from the "Error: " prefix checked above.
    EXPECT_NE(text.find("error:"), std::string::npos) << text;
}

TEST(OpenSSLExtTest, WithoutALibraryEveryCallGivesItsNeutralResult) {
    vrel::test::TempDir empty;
    // Declared after the temporary folder and so destroyed before it: the binding lets go of the
    // folder before it is removed.
    FolderScope scope(empty.path());
    EXPECT_FALSE(ox::LoadOpenSSLInterface());
    EXPECT_EQ(ox::LastOpenSSLErrorText(), "Error: 1 - Failed to load OpenSSL library");
    EXPECT_EQ(ox::OpenSSL_version_num(), 0u);
    EXPECT_EQ(ox::OpenSSL_version(0), "");
    EXPECT_EQ(ox::OpenSSLVersionText(), "");
    EXPECT_FALSE(ox::IsOpenSSL3OrLater());
    EXPECT_EQ(ox::BIO_s_mem(), nullptr);
    EXPECT_EQ(ox::BIO_new(nullptr), nullptr);
    char byte = 0;
    // The neutral value differs by call: -2 for BIO reads and writes, -1 for the digest, signature
    // and verification calls, 0 for PKCS12_parse and X509_NAME_print_ex.
    EXPECT_EQ(ox::BIO_read(nullptr, &byte, 1), -2);
    EXPECT_EQ(ox::BIO_write(nullptr, &byte, 1), -2);
    EXPECT_EQ(ox::EVP_get_digestbyname("sha1"), nullptr);
    EXPECT_EQ(ox::EVP_DigestInit(nullptr, nullptr), -1);
    EXPECT_EQ(ox::EVP_SignFinal(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ox::EVP_VerifyFinal(nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(ox::PKCS12_parse(nullptr, "", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ox::X509_NAME_print_ex(nullptr, nullptr, 0, 0), 0);
    // The address of byte stands in for an object so that the argument is not null; the null
    // result then comes from the absent library. Nothing may read through this pointer.
    EXPECT_EQ(ox::X509_get0_notAfter(reinterpret_cast<const X509Cert*>(&byte)), nullptr);
    EXPECT_EQ(ox::X509_EXTENSION_get_data(reinterpret_cast<X509Extension*>(&byte)), nullptr);
    EXPECT_EQ(ox::OSSL_PROVIDER_load(nullptr, "default"), nullptr);
    ox::X509_free(nullptr);
    ox::EVP_PKEY_free(nullptr);
    ox::PKCS12_free(nullptr);
    ox::EVP_cleanup();
    // Filled beforehand so that an untouched buffer would show. Its eight bytes take seven
    // characters and the terminator, hence "Failed " with its blank.
    char buffer[8] = "xxxxxxx";
    ox::ERR_error_string_n(42, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Failed ");  // cut to the buffer
    EXPECT_TRUE(ox::OpenSSLCryptoLibraryPath().empty());
}

TEST(OpenSSLExtTest, ACryptoLibraryWithoutItsOwnGenerationsSslIsReleased) {
    ASSERT_TRUE(ox::LoadOpenSSLInterface());
    // Both paths are copied now because unloading empties them, and FolderScope unloads before the
    // links are used.
    const fs::path crypto = ox::OpenSSLCryptoLibraryPath();
    const fs::path ssl = ox::OpenSSLSslLibraryPath();
    ASSERT_FALSE(crypto.empty());
    vrel::test::TempDir mixed;
    // The file names alone make the mismatch: both links lead to the system's pair, but libcrypto
    // is named for 1.1 and libssl for 3.
    fs::create_symlink(crypto, mixed / "libcrypto.so.1.1");
    fs::create_symlink(ssl, mixed / "libssl.so.3");
    {
        FolderScope scope(mixed.path());
        // Read after the scope has unloaded; a load that finds only half a pair must not raise the
        // count.
        const int loadsBefore = ox::OpenSSLInterfaceLoadCount();
        EXPECT_FALSE(ox::LoadOpenSSLInterface());
        EXPECT_FALSE(ox::IsOpenSSLInterfaceLoaded());
        EXPECT_TRUE(ox::OpenSSLCryptoLibraryPath().empty());
        EXPECT_TRUE(ox::OpenSSLSslLibraryPath().empty());
        EXPECT_EQ(ox::OpenSSLInterfaceLoadCount(), loadsBefore);
        EXPECT_EQ(ox::OpenSSL_version_num(), 0u);
    }
    // With a libssl named for 1.1 as well, the same folder now holds a complete pair. The first
    // scope has ended, so the new one starts from an unloaded binding.
    fs::create_symlink(ssl, mixed / "libssl.so.1.1");
    FolderScope scope(mixed.path());
    EXPECT_TRUE(ox::LoadOpenSSLInterface()) << "a complete pair of one generation loads";
}

TEST(OpenSSLExtTest, ThreadsRacingForTheFirstCallLoadOnce) {
    ox::UnloadOpenSSLInterface();
    const int loadsBefore = ox::OpenSSLInterfaceLoadCount();
    constexpr int kThreads = 8;
    // Holds every thread until the eighth arrives, so that the first calls overlap instead of
    // finding the library already loaded.
    std::barrier start(kThreads);
    std::vector<unsigned long> versions(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            versions[i] = ox::OpenSSL_version_num();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ox::OpenSSLInterfaceLoadCount(), loadsBefore + 1);
    // A thread that got ahead of the loading would have the neutral 0 here; 0x30000000 is version
    // 3.0.0.
    for (unsigned long v : versions) EXPECT_GE(v, 0x30000000u);
}

TEST(OpenSSLExtTest, VersionTextFromNumberOrFromTheVersionWord) {
    struct Case {
        unsigned long number;
        const char* text;
        const char* expected;
    };
    // A number other than zero wins over the text and is split by its hexadecimal digits:
    // 0x1010117F gives 1, 01, 01 and 17F, the first padded to "01". With zero, the second word of
    // the text is taken, and a text without one gives an empty result.
    const Case cases[] = {
        {0x30000130UL, "", "03.00.00.130"},
        {0x1010117FUL, "ignored", "01.01.01.17F"},
        {0x1000215FUL, "", "01.00.02.15F"},
        {0, "OpenSSL 1.0.2u  20 Dec 2019", "1.0.2u"},
        {0, "OpenSSL 3.0.19 27 Jan 2026", "3.0.19"},
        {0, "OpenSSL", ""},
        {0, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ox::FormatOpenSSLVersion(c.number, c.text), c.expected) << c.number << " " << c.text;
}

}  // namespace
}  // namespace vrel
