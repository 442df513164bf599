// The fiscal-document utilities' municipality functions resolving through
// TVrelIBGE, against the local stand-in for IBGE's service (ibge_peer.py
// serving tests/data/ibge), with the cache file in a temporary folder.
#include "nfe_model/VrelDFeUtil_IBGE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "net/HttpPeers.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::PythonPeer;
using test::ReadFile;
using test::TempDir;

class FiscalUtilIbge : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<PythonPeer>("ibge_peer.py",
                                             std::vector<std::string>{(test::TestDataDir() / "ibge").string()});
        if (!peer_->Ready()) GTEST_SKIP() << "skipped: the IBGE stand-in did not start";
        Register("");
    }
    void TearDown() override { SetMunicipioLookupFactory(nullptr); }

    // A new shared lookup bound to the stand-in; pathPrefix is put before
    // the service's paths ("/fail" makes every request fail).
    void Register(const std::string& pathPrefix) {
        const std::string url = "http://127.0.0.1:" + peer_->PortText() + pathPrefix;
        RegisterIBGEMunicipioLookup([url](TVrelIBGE& ibge) {
            ibge.ServiceURL = url;
            ibge.TimeOut = 10000;
        });
    }

    std::string Folder() const { return cache_.path().string(); }
    std::vector<std::string> Requests() const { return peer_->Requests(); }

    std::unique_ptr<PythonPeer> peer_;
    TempDir cache_;
};

TEST_F(FiscalUtilIbge, ByCodeAndByNameResolveThroughTheService) {
    std::string uf = "old";
    EXPECT_EQ(LookupMunicipalityByCode(3550308, uf, Folder()), "S\xc3\xa3o Paulo");
    EXPECT_EQ(uf, "SP");
    // The shared lookup keeps its cache file in the folder given.
    EXPECT_EQ(SharedIBGE(Folder()).CacheArquivo(), Folder() + "/VrelIBGE.txt");
    EXPECT_NE(ReadFile(cache_ / "VrelIBGE.txt").find("3550308|S\xc3\xa3o Paulo|35|SP|0|0\r\n"), std::string::npos);

    struct Case {
        std::string name;
        std::string uf;
        int code;
    };
    const std::vector<Case> cases{
        {"Niter\xc3\xb3i", "RJ", 3303302},
        {"Petr", "RJ", 3303906},              // the first name that begins so
        {"S\xc3\xa3o", "SP", 3548708},       // the first in name order
        {"Santos", "SP", 3548500},
        {"Rio de Janeiro", "SP", 0},          // another state's municipality
        {"niter\xc3\xb3i", "RJ", 0},          // names compare with case
        {"Nenhuma", "RJ", 0},
    };
    for (const Case& tc : cases) EXPECT_EQ(LookupMunicipalityCode(tc.name, tc.uf, Folder()), tc.code) << tc.name;

    // A code the state does not have, and one whose first digits are no state.
    EXPECT_EQ(LookupMunicipalityByCode(3500001, uf, Folder()), "");
    EXPECT_EQ(uf, "");
    EXPECT_EQ(LookupMunicipalityByCode(9911606, uf, Folder()), "");

    // Each list was fetched once: the states, then SP and RJ.
    const std::vector<std::string> expected{"/api/v1/localidades/estados/\tdeflate, gzip",
                                            "/api/v1/localidades/estados/35/municipios\t",
                                            "/api/v1/localidades/estados/33/municipios\t"};
    EXPECT_EQ(Requests(), expected);
}

TEST_F(FiscalUtilIbge, ANewSharedLookupStartsFromTheCacheFile) {
    std::string uf;
    ASSERT_EQ(LookupMunicipalityByCode(3304557, uf, Folder()), "Rio de Janeiro");
    const std::size_t before = Requests().size();
    // Installing the lookup again drops the shared object; the new one reads
    // the cache file and only asks for the state list.
    Register("");
    EXPECT_EQ(LookupMunicipalityCode("Petr\xc3\xb3polis", "RJ", Folder()), 3303906);
    const std::vector<std::string> after = Requests();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "/api/v1/localidades/estados/\tdeflate, gzip");
}

TEST_F(FiscalUtilIbge, LookupErrorsAreRaisedAsAskedFor) {
    Register("/fail");
    std::string uf = "old";
    try {
        LookupMunicipalityByCode(3550308, uf, Folder(), true);
        ADD_FAILURE() << "no error for a failing service";
    } catch (const EVrelDFeException& e) {
        EXPECT_EQ(e.Message().rfind("Erro HTTP: 500 ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(uf, "");
    EXPECT_EQ(LookupMunicipalityByCode(3550308, uf, Folder(), false), "");
    EXPECT_THROW(LookupMunicipalityCode("Santos", "SP", Folder()), EVrelHTTPError);

    // The lookup's own errors pass through the search by name unchanged.
    Register("");
    try {
        LookupMunicipalityCode("Santos", "XX", Folder());
        ADD_FAILURE() << "no error for an unknown state";
    } catch (const EVrelIBGEException& e) {
        EXPECT_EQ(e.Message(), "UF XX n\xc3\xa3o encontrada");
    }
}

}  // namespace
}  // namespace vrel
