// The run-time OpenSSL binding: finding the library pair, version texts,
// defaults of the guarded wrappers when the library is missing, error texts
// and key material loaded straight through the wrappers.
#include "net/Quibssllib.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Full path of the shared library the dynamic loader finds for a name.
std::string SystemLibraryPath(const char* name) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the path
    // reported is that of the copy in use. Only when there is none does the next call really load
    // it.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) handle = ::dlopen(name, RTLD_NOW);
    if (!handle) return {};
    link_map* map = nullptr;
    std::string path;
    // The name in the link map belongs to the loader, so it is copied into a string before dlclose
    // can drop the entry. A failed query leaves the path empty, which callers treat as not
    // installed.
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    ::dlclose(handle);
    return path;
}

// Restores the default folder and a loaded library after a test that
// unloaded the binding or pointed it elsewhere.
struct BindingReset {
    ~BindingReset() {
        // Unloading comes first, so that the load at the end starts from nothing and finds its
        // files through the folder that was just reset. Later tests in the same process depend on
        // this state.
        UnloadOpenSSLLibrary();
        SetOpenSSLLibraryFolder("");
        LoadOpenSSLLibrary();
    }
};

TEST(OpenSSLBinding, LoadsAndReportsTheLibraryVersion) {
    ASSERT_TRUE(LoadOpenSSLLibrary());
    EXPECT_TRUE(IsOpenSSLLoaded());

    const std::string version = CallOpenSSLVersion(OPENSSL_VERSION_TYPE_TEXT);
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // test. The same idiom is used throughout these tests.
    ASSERT_EQ(version.rfind("OpenSSL ", 0), 0u) << version;

    // The command-line tool names the library it runs on; the text must agree.
    VREL_REQUIRE_PROGRAM("openssl");
    const auto cli = RunCommand("openssl version");
    ASSERT_EQ(cli.exitCode, 0);
    const auto lib = cli.output.find("(Library: ");
    // The tool may print its own version followed by "(Library: ...)" when it names the library
    // separately. That marker is 10 characters long, so the text starts at lib + 10 and runs for
    // end - lib - 10 characters up to the closing bracket.
    if (lib != std::string::npos) {
        const auto end = cli.output.find(')', lib);
        EXPECT_EQ(cli.output.substr(lib + 10, end - lib - 10), version);
    } else {
        // Without the bracketed part the line itself starts with the version text. Only the start
        // is compared, because the output goes on with at least a line break.
        EXPECT_EQ(cli.output.rfind(version, 0), 0u) << cli.output;
    }

    const std::string hex = OpenSSLVersionHex();
    ASSERT_EQ(hex.size(), 9u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    char expected[32];
    // Nine digits with leading zeros keep major and minor at fixed places: the number 0x30000130
    // becomes "030000130".
    std::snprintf(expected, sizeof expected, "%09lX", OpenSSLVersionNum());
    EXPECT_EQ(hex, expected);
    // Every library this system is built and tested on is 1.1 or later.
    EXPECT_TRUE(IsOpenSSL11OrLater());
}

TEST(OpenSSLBinding, VersionRuleReadsMajorAndMinorAsDecimalDigits) {
    struct Case {
        const char* hex;
        bool newApi;
    };
    // The first two digits are the major version and the next two the minor. "01010117F" reads as
    // 1 and 1 and passes, while "01000214F" reads as 1 and 0 and fails. Strings too short to hold
    // both must give false rather than be read past their end.
    const Case cases[] = {
        {"030000130", true},   // 3.0.19
        {"030200010", true},   // 3.2
        {"01010117F", true},   // 1.1.1w
        {"01010000F", true},   // 1.1.0
        {"01000214F", false},  // 1.0.2u
        {"00090819F", false},  // 0.9.8
        {"0A0000000", false},  // "0A" is not decimal: read as 0
        {"000000000", false},  // library missing
        {"", false},
        {"1", false},
        {"0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenSSLHexIs11OrLater(c.hex), c.newApi) << c.hex;
}

TEST(OpenSSLBinding, MethodGettersFollowTheLoadedGeneration) {
    ASSERT_TRUE(LoadOpenSSLLibrary());
    EXPECT_NE(CallTLSMethod(), nullptr);
    EXPECT_NE(CallTLSv1_2Method(), nullptr);
    // 1.1 and later export no SSLv23_method: the binding serves TLS_method for it.
    EXPECT_EQ(CallSSLv23Method(), CallTLSMethod());
    // No current library carries SSL 2.
    EXPECT_EQ(CallSSLv2Method(), nullptr);
}

TEST(OpenSSLBinding, LibsslIsOnlyTakenFromTheGenerationOfLibcrypto) {
    const std::string crypto = SystemLibraryPath("libcrypto.so.3");
    const std::string ssl = SystemLibraryPath("libssl.so.3");
    // The real paths serve as link targets below, so the test cannot be set up without both of
    // them.
    if (crypto.empty() || ssl.empty()) GTEST_SKIP() << "skipped: libssl.so.3 / libcrypto.so.3 not installed";

    // Declared before the temporary folder and therefore destroyed after it: the links are gone by
    // the time the default library is loaded again.
    BindingReset reset;
    TempDir dir;
    // A libcrypto of the 1.1 generation beside a libssl of generation 3 only.
    fs::create_symlink(crypto, dir / "libcrypto.so.1.1");
    // Both links lead to a pair that really fits together, so only the file names disagree. A
    // search that picked each library by itself would load the two and return true, which is what
    // the next checks rule out.
    fs::create_symlink(ssl, dir / "libssl.so.3");

    UnloadOpenSSLLibrary();
    SetOpenSSLLibraryFolder(dir.path().string());
    EXPECT_FALSE(LoadOpenSSLLibrary());
    EXPECT_FALSE(IsOpenSSLLoaded());
    // The folder got its separator for good.
    EXPECT_EQ(OpenSSLLibraryFolder(), dir.path().string() + "/");

    // Each wrapper now answers its default without raising.
    EXPECT_FALSE(IsOpenSSL11OrLater());
    // A wrapper call may itself try to load the library, so the folder has to keep its mismatched
    // pair during all these checks. The null arguments reach no OpenSSL function, since none is
    // bound.
    EXPECT_EQ(OpenSSLVersionHex(), "000000000");
    EXPECT_EQ(CallOpenSSLVersion(OPENSSL_VERSION_TYPE_TEXT), "");
    EXPECT_EQ(CallTLSMethod(), nullptr);
    EXPECT_EQ(SslCtxNew(nullptr), nullptr);
    EXPECT_EQ(SslGetError(nullptr, 0), 1);
    // The default differs from 0, which stands for an empty error queue once the library is
    // loaded, so a missing library is not mistaken for "no error".
    EXPECT_EQ(ErrGetError(), 1u);
    EXPECT_EQ(SslGetVerifyResult(nullptr), 50);
    EXPECT_EQ(SslCtrl(nullptr, 55, 0, nullptr), 50);
    EXPECT_EQ(SslConnect(nullptr), -1);
    EXPECT_EQ(SslAccept(nullptr), -1);
    EXPECT_EQ(SslRead(nullptr, nullptr, 0), -1);
    EXPECT_EQ(SslWrite(nullptr, nullptr, 0), -1);
    EXPECT_EQ(OpenSSLSkNum(nullptr), -1);
    EXPECT_EQ(X509StoreAddCert(nullptr, nullptr), -1);
    EXPECT_EQ(BioRead(nullptr, nullptr, 0), -2);
    EXPECT_EQ(BioWrite(nullptr, nullptr, 0), -2);
    EXPECT_EQ(SslGetVersion(nullptr), "");
    EXPECT_EQ(SslCipherGetName(nullptr), "");
    EXPECT_EQ(SslPending(nullptr), 0);
    // The buffer is filled beforehand to show that the wrapper leaves it alone and returns the
    // text already in it.
    char buffer[16] = "untouched";
    EXPECT_EQ(ErrErrorStringN(0x0A000086UL, buffer, sizeof buffer), "untouched");
    // These wrappers return nothing, so the check is simply that the calls come back.
    SslFree(nullptr);
    SslCtxFree(nullptr);
    SkX509PopFree(nullptr);
    ErrClearError();

    // With the matching libssl beside it the pair loads.
    fs::create_symlink(ssl, dir / "libssl.so.1.1");
    // No unload precedes this call: an earlier failed attempt must not be remembered, and the
    // folder has to be searched afresh.
    EXPECT_TRUE(LoadOpenSSLLibrary());
    EXPECT_NE(CallTLSMethod(), nullptr);
}

TEST(OpenSSLBinding, AWrapperCallAfterUnloadLoadsTheLibraryAgain) {
    BindingReset reset;
    ASSERT_TRUE(LoadOpenSSLLibrary());
    EXPECT_TRUE(UnloadOpenSSLLibrary());
    // Asking for the state must not trigger a load, or this would be true. The version call that
    // follows does load the library on demand.
    EXPECT_FALSE(IsOpenSSLLoaded());
    EXPECT_NE(CallOpenSSLVersion(OPENSSL_VERSION_TYPE_TEXT), "");
    EXPECT_TRUE(IsOpenSSLLoaded());
}

TEST(OpenSSLBinding, ErrorTextsMatchTheCommandLineTool) {
    ASSERT_TRUE(LoadOpenSSLLibrary());
    // The queue is emptied first, so that the code read later can only come from the failed file
    // load.
    ErrClearError();
    EXPECT_EQ(ErrGetError(), 0u);

    SslCtx* ctx = SslCtxNew(CallTLSMethod());
    ASSERT_NE(ctx, nullptr);
    TempDir dir;
    // The temporary folder is new and empty, so opening this file fails and leaves a real code in
    // the queue.
    EXPECT_EQ(SslCtxUseCertificateFile(ctx, (dir / "absent.pem").string(), SSL_FILETYPE_PEM_CODE), 0);
    const unsigned long code = ErrGetError();
    ASSERT_NE(code, 0u);
    // One failure can queue several codes. ErrGetError took the oldest, and the rest are dropped
    // so they don't leak into later checks.
    ErrClearError();
    SslCtxFree(ctx);

    char buffer[256] = {};
    const std::string text = ErrErrorStringN(code, buffer, sizeof buffer);
    EXPECT_EQ(text.rfind("error:", 0), 0u) << text;

    VREL_REQUIRE_PROGRAM("openssl");
    char hex[32];
    // The errstr command takes the code as bare hexadecimal digits, without a 0x prefix.
    std::snprintf(hex, sizeof hex, "%lX", code);
    const auto cli = RunCommand(std::string("openssl errstr ") + hex);
    ASSERT_EQ(cli.exitCode, 0);
    EXPECT_EQ(cli.output.substr(0, cli.output.find('\n')), text);

    // A short buffer gets a shortened text that stays inside it, zero-terminated.
    char small[12];
    const std::string cut = ErrErrorStringN(code, small, sizeof small);
    EXPECT_FALSE(cut.empty());
    // With 12 bytes, at most 11 characters fit before the terminating zero.
    EXPECT_LT(cut.size(), sizeof small);
}

// Key material generated by the openssl tool, loaded through the wrappers.
class OpenSSLBindingKeys : public ::testing::Test {
protected:
    void SetUp() override {
        VREL_REQUIRE_PROGRAM("openssl");
        ASSERT_TRUE(LoadOpenSSLLibrary());
        const std::string d = ShellQuote(dir_.path().string());
        // The commands are joined by &&, so a single failing step shows up in the exit code. They
        // make a self-signed CA, a leaf certificate signed by it with serial 4660, and a container
        // holding the leaf, its key and the CA. A fatal failure here keeps the test body from
        // running.
        ASSERT_EQ(RunCommand("cd " + d +
                             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2"
                             " -subj '/CN=Binding Test CA' 2>/dev/null"
                             " && openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr"
                             " -subj '/C=BR/O=Vrel/CN=leaf.test' 2>/dev/null"
                             " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 4660"
                             " -days 2 -out leaf.pem 2>/dev/null"
                             " && openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca.pem"
                             " -passout pass:s3cret -out leaf.pfx")
                      .exitCode,
                  0);
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // Runs PKCS12_parse on the container; returns its result and frees everything.
    int ParsePfx(const std::string& password, int* caCount, std::string* subject) {
        const std::string bytes = test::ReadFile(Path("leaf.pfx"));
        Bio* bio = BioNew(BioSMem());
        EXPECT_EQ(BioWrite(bio, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        Pkcs12* p12 = D2iPKCS12Bio(bio);
        EXPECT_NE(p12, nullptr);
        // All three start as null, because a refused password yields no objects and the code below
        // must be able to tell. OpenSSL would also append to a stack that is not null.
        EvpPkey* key = nullptr;
        X509Cert* cert = nullptr;
        OsslStack* ca = nullptr;
        const int result = PKCS12Parse(p12, password, &key, &cert, &ca);
        // A null stack is counted as 0 here, since OpenSSLSkNum would answer -1 for it.
        if (caCount) *caCount = ca ? OpenSSLSkNum(ca) : 0;
        // The subject name is part of the certificate and not a separate object, so its text is
        // taken before the certificate is freed.
        if (subject && cert) *subject = X509NameOneline(X509GetSubjectName(cert), 4096);
        if (ca && OpenSSLSkNum(ca) > 0 && subject)
            *subject += " | " + X509NameOneline(X509GetSubjectName(static_cast<X509Cert*>(OpenSSLSkValue(ca, 0))),
                                                4096);
        EvpPkeyFree(key);
        X509Free(cert);
        // This frees the certificates in the stack along with the stack itself. The leaf
        // certificate is not among them and has its own call above.
        SkX509PopFree(ca);
        PKCS12Free(p12);
        BioFreeAll(bio);
        return result;
    }

    TempDir dir_;
};

TEST_F(OpenSSLBindingKeys, ParsesAPkcs12ContainerAndRefusesAWrongPassword) {
    // Starting at -1 proves that the 1 expected below was really written by ParsePfx.
    int caCount = -1;
    std::string subjects;
    EXPECT_GT(ParsePfx("s3cret", &caCount, &subjects), 0);
    EXPECT_EQ(caCount, 1);
    EXPECT_EQ(subjects, "/C=BR/O=Vrel/CN=leaf.test | /CN=Binding Test CA");

    ErrClearError();
    EXPECT_EQ(ParsePfx("wrong", nullptr, nullptr), 0);
    const unsigned long code = ErrGetError();
    EXPECT_NE(code, 0u);
    char buffer[256] = {};
    // Only the reason is searched for, because the text around it also carries the code and
    // library name.
    EXPECT_NE(ErrErrorStringN(code, buffer, sizeof buffer).find("mac verify failure"), std::string::npos) << buffer;
    ErrClearError();
}

TEST_F(OpenSSLBindingKeys, CertificateQueriesAgreeWithTheCommandLineTool) {
    SslCtx* ctx = SslCtxNew(CallTLSMethod());
    ASSERT_NE(ctx, nullptr);
    // A certificate file and its key go into a context; PEM and DER forms both load.
    EXPECT_EQ(SslCtxUseCertificateFile(ctx, Path("leaf.pem"), SSL_FILETYPE_PEM_CODE), 1);
    // The certificate is already in the context, so OpenSSL also checks that this key belongs to
    // it.
    EXPECT_EQ(SslCtxUseRSAPrivateKeyFile(ctx, Path("leaf.key"), SSL_FILETYPE_PEM_CODE), 1);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_.path().string()) +
                         " && openssl x509 -in leaf.pem -outform DER -out leaf.der")
                  .exitCode,
              0);
    EXPECT_EQ(SslCtxUseCertificateASN1(ctx, test::ReadFile(Path("leaf.der"))), 1);
    EXPECT_EQ(SslCtxUseCertificateFile(ctx, Path("leaf.der"), SSL_FILETYPE_ASN1_CODE), 1);
    ErrClearError();
    // A key file is valid PEM but holds no certificate block, so the load must fail and queue an
    // error.
    EXPECT_EQ(SslCtxUseCertificateFile(ctx, Path("leaf.key"), SSL_FILETYPE_PEM_CODE), 0);
    EXPECT_NE(ErrGetError(), 0u);
    ErrClearError();
    SslCtxFree(ctx);

    // Serial, subject hash and SHA-1 digest of the certificate taken from the container.
    const std::string pfxBytes = test::ReadFile(Path("leaf.pfx"));
    Bio* bio = BioNew(BioSMem());
    BioWrite(bio, pfxBytes.data(), static_cast<int>(pfxBytes.size()));
    Pkcs12* p12 = D2iPKCS12Bio(bio);
    EvpPkey* key = nullptr;
    X509Cert* cert = nullptr;
    OsslStack* ca = nullptr;
    // ParsePfx frees its objects before returning, so the container is opened again here to keep
    // the certificate for the queries below.
    ASSERT_GT(PKCS12Parse(p12, "s3cret", &key, &cert, &ca), 0);

    EXPECT_EQ(Asn1IntegerGet(X509GetSerialNumber(cert)), 4660);
    char hash[16];
    // The tool prints the hash as eight lowercase digits, so leading zeros have to be kept.
    std::snprintf(hash, sizeof hash, "%08lx", X509NameHash(X509GetSubjectName(cert)));
    const std::string d = ShellQuote(dir_.path().string());
    EXPECT_EQ(RunCommand("cd " + d + " && openssl x509 -in leaf.pem -noout -subject_hash").output,
              std::string(hash) + "\n");

    unsigned char digest[64];
    unsigned int len = 0;
    ASSERT_EQ(X509Digest(cert, EvpGetDigestByName("SHA1"), digest, &len), 1);
    ASSERT_EQ(len, 20u);
    std::string fingerprint;
    for (unsigned int i = 0; i < len; ++i) {
        char hx[4];
        // Each byte but the first gets a colon in front: 0x0A, 0xB1 becomes "0A:B1". The longest
        // piece, a colon and two digits, fills the four-byte buffer together with its zero.
        std::snprintf(hx, sizeof hx, i ? ":%02X" : "%02X", digest[i]);
        fingerprint += hx;
    }
    const std::string cli = RunCommand("cd " + d + " && openssl x509 -in leaf.pem -noout -fingerprint -sha1").output;
    // The label before the equals sign is skipped, so its wording does not matter.
    EXPECT_EQ(cli.substr(cli.find('=') + 1), fingerprint + "\n");

    EvpPkeyFree(key);
    X509Free(cert);
    SkX509PopFree(ca);
    PKCS12Free(p12);
    BioFreeAll(bio);
}

}  // namespace
}  // namespace vrel
