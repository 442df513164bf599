// The corpora of the signature and certificate fuzz targets, replayed
// through the entry points the fuzzers run (tools/fuzz).
#include "FuzzReplay.h"
#include "tools/fuzz/FuzzPfxLoading.h"
#include "tools/fuzz/FuzzSignatureCheck.h"

namespace vrel {
namespace {

TEST(FuzzCorpus, SignatureCheckInputsRunClean) {
    test::ReplayFuzzCorpus("SignatureCheck", fuzz::FuzzSignatureCheck);
}

// The signed seeds verify with both checks, so the fuzzer starts from
// documents on the accepting side and the second check is no blanket refusal.
TEST(FuzzCorpus, SignedSeedsVerifyWithBothChecks) {
    struct Seed {
        const char* file;
        const char* infElement;
    };
    for (const Seed& seed : {Seed{"seed-nfe-sha1.xml", "infNFe"}, Seed{"seed-nfe-sha256-reference-sha1.xml", "infNFe"},
                             Seed{"seed-nfe-whole-document.xml", ""}, Seed{"seed-event.xml", "infEvento"},
                             Seed{"seed-other-namespace.xml", "infNFe"}}) {
        SCOPED_TRACE(seed.file);
        const std::string xml = test::ReadFile(test::TestDataDir() / "fuzz" / "SignatureCheck" / seed.file);
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLXmlSignLib(xsLibXml2);
        std::string message;
        EXPECT_TRUE(ssl.VerificarAssinatura(xml, message, seed.infElement)) << message;
        EXPECT_TRUE(fuzz::segunda_verificacao::Verifies(xml, seed.infElement));
    }
}

TEST(FuzzCorpus, PfxLoadingInputsRunClean) { test::ReplayFuzzCorpus("PfxLoading", fuzz::FuzzPfxLoading); }

}  // namespace
}  // namespace vrel
