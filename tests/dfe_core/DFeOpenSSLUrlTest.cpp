// A PFX loaded from a URL through the facade, against Python's HTTP file
// server on loopback: the cache file's 15-day and once-a-day rules, HTTP
// errors, an empty reply and another company's certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DFeCertMaterial.h"
#include "DFeHttpTestBackEnd.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeOpenSSL.h"
#include "net/TlsPeers.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::DFeCertMaterial;
using test::ErrorTextOf;
using test::ShellQuote;
namespace fs = std::filesystem;

// PFX files of the company certificate valid for 15 and 16 more days, made
// with the run's key; and Python's file server over a folder.
class DFeOpenSSLUrlTest : public ::testing::Test {
protected:
    // Runs before each test. GTEST_SKIP returns from SetUp at once and the test body does not run,
    // so a machine without openssl or Python reports a skip, not a failure. The steps build on
    // each other: key material, dated PFX files, the served folder, then the server.
    void SetUp() override {
        m_ = DFeCertMaterial::Get();
        if (!m_) GTEST_SKIP() << "skipped: the openssl program could not make the key material";
        if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "skipped: /usr/bin/python3 not found";
        // The two lengths sit on either side of the renewal limit: 16 days counts as more than 15
        // left, 15 does not.
        for (int days : {15, 16}) {
            const std::string name = "days" + std::to_string(days);
            const std::string pem = (work_ / (name + ".pem")).string();
            // The && makes the exit code 0 only when both openssl calls succeed. The subject ends
            // in the same company CNPJ as the served PFX, so later checks cannot tell the two
            // apart by CNPJ.
            ASSERT_EQ(std::system(("openssl req -new -x509 -key " + ShellQuote(m_->Key().string()) + " -days " +
                                   std::to_string(days) + " -subj '/C=BR/CN=EMPRESA TESTE LTDA:" +
                                   test::kCompanyCnpj + "' -out " + ShellQuote(pem) + " >/dev/null 2>&1 && " +
                                   "openssl pkcs12 -export -inkey " + ShellQuote(m_->Key().string()) + " -in " +
                                   ShellQuote(pem) + " -passout pass:" + test::kPfxPassword + " -out " +
                                   ShellQuote((work_ / (name + ".pfx")).string()) + " >/dev/null 2>&1")
                                      .c_str()),
                      0);
        }
        // Only served_ is visible through the server; the cache files and the server's logs live
        // in work_.
        fs::copy_file(m_->Pfx("company"), served_ / "company.pfx");
        fs::copy_file(m_->Pfx("person"), served_ / "person.pfx");
        // A zero-byte file gives a successful reply with an empty body, which is a different path
        // from the 404 of a missing file.
        test::WriteFile(served_ / "empty.pfx", "");
        // unbuffered (-u): the server's line that it listens is the ready text
        const auto argvFor = [&](int port) {
            // The port goes in as an argument because it is not known until StartOnFreePort picks
            // one.
            return std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(port),
                                            "--bind", "127.0.0.1", "--directory", served_.path().string()};
        };
        bool ready = false;
        // Sets port_, which Url() needs, so no URL may be built before this call.
        server_ = test::StartOnFreePort(port_, argvFor, work_ / "server.out", work_ / "server.err", "Serving HTTP",
                                        10000, ready);
        ASSERT_TRUE(ready) << test::ReadFile(work_ / "server.err");
    }

    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

    // A facade loading from the URL, with the cache file at `cache` (none when empty).
    std::unique_ptr<TDFeSSL> Facade(const std::string& url, const fs::path& cache) {
        // The facade has to exist before its HTTP class, which is built on a reference to it.
        // Nothing here asks for the certificate: the tests start the load with
        // CarregarCertificado() or by reading a certificate property.
        auto ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(cryOpenSSL);
        ssl->InstalarSSLHttpClass(std::make_unique<test::TDFeHttpTeste>(*ssl));
        ssl->SetTimeOut(5000);
        ssl->SetURLPFX(url);
        if (!cache.empty()) ssl->SetArquivoPFX(cache.string());
        ssl->SetSenha(test::kPfxPassword);
        return ssl;
    }

    // A cache file holding the PFX valid for `days`, last written `age` ago.
    fs::path Cache(int days, const std::string& age) {
        // The path is the same for each call, so a test that loops gets its cache reset by
        // overwriting, whatever the case before left there.
        const fs::path cache = work_ / "cache" / "empresa.pfx";
        fs::create_directories(cache.parent_path());
        fs::copy_file(work_ / ("days" + std::to_string(days) + ".pfx"), cache, fs::copy_options::overwrite_existing);
        // The copy has just given the file a new write time, so touch must come after it. EXPECT
        // is used because ASSERT cannot return from a function that has a result.
        EXPECT_EQ(std::system(("touch -d " + ShellQuote(age) + " " + ShellQuote(cache.string())).c_str()), 0);
        return cache;
    }

    const DFeCertMaterial* m_ = nullptr;
    test::TempDir work_, served_;
    int port_ = 0;
    // Declared after the folders and so destroyed before them, as members go in reverse order.
    std::unique_ptr<test::ChildProcess> server_;
};

TEST_F(DFeOpenSSLUrlTest, DownloadsWithoutACacheFile) {
    auto ssl = Facade(Url("company.pfx"), {});
    EXPECT_EQ(ssl->CertCNPJ(), test::kCompanyCnpj);
    // The facade must keep the downloaded bytes exactly as served, not a re-encoded PFX.
    EXPECT_EQ(ssl->DadosPFX(), m_->PfxBytes("company"));
}

TEST_F(DFeOpenSSLUrlTest, CacheFileRulesDecideWhetherToFetch) {
    struct Case {
        int days;
        const char* age;
        bool fetched;
    };
    // GNU touch reads "yesterday" as 24 hours back, which falls on the previous calendar day at
    // whatever hour the test runs.
    const Case cases[] = {
        {16, "2 days ago", false},  // more than 15 days left
        {15, "yesterday", true},    // 15 days left and fetched before today
        {15, "now", false},         // fetched today already
    };
    // Reads the expected serial through a facade too, from bytes in memory, so both sides of the
    // later comparison have the same text format.
    const std::string servedSerial = [&] {
        TDFeSSL s;
        s.SetSSLCryptLib(cryOpenSSL);
        s.SetDadosPFX(m_->PfxBytes("company"));
        s.SetSenha(test::kPfxPassword);
        return s.CertNumeroSerie();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days, written " + c.age);
        const fs::path cache = Cache(c.days, c.age);
        const std::string cached = test::ReadFile(cache);
        auto ssl = Facade(Url("company.pfx"), cache);
        ssl->CarregarCertificado();
        // The serial shows which certificate was loaded. The comparison works both ways: it must
        // match in the "yesterday" case and must differ in the two that keep the cache.
        EXPECT_EQ(ssl->CertNumeroSerie() == servedSerial, c.fetched);
        // A fetch replaces the cache with the served bytes; without one the file stays byte for
        // byte the same.
        EXPECT_EQ(test::ReadFile(cache), c.fetched ? m_->PfxBytes("company") : cached);
    }
}

TEST_F(DFeOpenSSLUrlTest, CacheIsWrittenOwnerOnlyWithoutFollowingAPlantedLink) {
    // 15 days left and written yesterday forces a fetch, and with it the cache write under test.
    const fs::path cache = Cache(15, "yesterday");
    // A link planted where the cache used to be written first.
    const fs::path victim = work_ / "victim.txt";
    test::WriteFile(victim, "victim");
    fs::create_symlink(victim, cache.string() + ".tmp");

    auto ssl = Facade(Url("company.pfx"), cache);
    ssl->CarregarCertificado();
    EXPECT_TRUE(test::ReadFile(victim) == "victim") << "the key went through the link";
    EXPECT_EQ(test::ReadFile(cache), m_->PfxBytes("company"));
    // symlink_status does not follow links, so a cache path that had itself become a link would
    // show up in the type check.
    const auto status = fs::symlink_status(cache);
    EXPECT_EQ(status.type(), fs::file_type::regular);
    // Mode 0600: the PFX holds a private key, so group and others get no access.
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Nothing else is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache.parent_path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The planted link is still there, unused. A leftover temporary file under another name would
    // make a third entry; the sort is needed because directory order is unspecified.
    EXPECT_EQ(names, (std::vector<std::string>{"empresa.pfx", "empresa.pfx.tmp"}));
}

TEST_F(DFeOpenSSLUrlTest, BadRepliesAndAnotherCompanysCertificateAreRefused) {
    struct Case {
        const char* file;
        std::string message;
    };
    const Case cases[] = {
        {"missing.pfx", "Http erro 404, baixando Certificado de " + Url("missing.pfx")},
        {"empty.pfx", "Certificado obtido de " + Url("empty.pfx") + " é inválido"},
        {"person.pfx", "CNPJ do Certificado obtido de " + Url("person.pfx") + " é diferente do CNPJ atual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A cache that is due for renewal makes each case really contact the server.
        const fs::path cache = Cache(15, "yesterday");
        const std::string cached = test::ReadFile(cache);
        auto ssl = Facade(Url(c.file), cache);
        EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { ssl->CarregarCertificado(); }), c.message);
        // The cached PFX has not expired, yet a refused download does not fall back to it: the
        // call throws and no certificate counts as loaded.
        EXPECT_FALSE(ssl->CertificadoLido());
        EXPECT_EQ(test::ReadFile(cache), cached) << "the cache file is left as it was";
    }
}

}  // namespace
}  // namespace vrel
