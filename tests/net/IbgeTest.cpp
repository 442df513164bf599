// The municipality lookup against a local stand-in for IBGE's service
// (ibge_peer.py serving the fixtures of tests/data/ibge in the service's JSON
// shapes), with its cache file in a temporary folder.
#include "net/VrelIBGE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HttpPeers.h"
#include "foundation/VrelCompress.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "net/Plix_Vrel.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

namespace vrel {
namespace {

using test::PythonPeer;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The stand-in service and a folder for the cache.
class IbgeFixture : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets its own peer process and
    // empty request log. A skip raised in SetUp also keeps the test body from running, which is
    // why the tests use peer_ without checking it.
    void SetUp() override {
        peer_ = std::make_unique<PythonPeer>("ibge_peer.py",
                                             std::vector<std::string>{(test::TestDataDir() / "ibge").string()});
        if (!peer_->Ready()) GTEST_SKIP() << "skipped: the IBGE stand-in did not start";
    }

    std::string CachePath() const { return (dir_ / "VrelIBGE.txt").string(); }

    // A lookup bound to the stand-in and the temporary cache.
    std::unique_ptr<TVrelIBGE> NewLookup(const std::string& cache = "use-temp") {
        auto ibge = std::make_unique<TVrelIBGE>();
        ibge->ServiceURL = "http://127.0.0.1:" + peer_->PortText();
        ibge->TimeOut = 10000;
        // The default "use-temp" is a marker for the file in the temporary folder. Any other value
        // goes through unchanged, so an empty string reaches SetCacheArquivo and gives a lookup
        // without a cache file.
        ibge->SetCacheArquivo(cache == "use-temp" ? CachePath() : cache);
        return ibge;
    }

    // The requests the service received: "path<TAB>accept-encoding".
    std::vector<std::string> Requests() const { return peer_->Requests(); }
    // The count covers the whole test and every lookup made in it, so expected values add up: 2
    // requests from a first lookup and 1 from a second give 3.
    int RequestCount() const { return static_cast<int>(Requests().size()); }

    std::unique_ptr<PythonPeer> peer_;
    TempDir dir_;
};

// The empty subclasses share one fixture and merely give the tests separate suite names to filter
// by.
class IbgeSearch : public IbgeFixture {};
class IbgeStatistics : public IbgeFixture {};
class IbgeCache : public IbgeFixture {};
class IbgeService : public IbgeFixture {};

// The names keep the order of the result list, so comparing them with an expected vector checks
// the sorting as well as the content.
std::vector<std::string> Names(TVrelIBGECidades& cities) {
    std::vector<std::string> names;
    for (const auto& city : cities) names.push_back(city->Municipio);
    return names;
}

// ---- Searches ----------------------------------------------------------------------------

TEST_F(IbgeSearch, ByCodeFetchesTheStateOnceAndWritesTheCache) {
    auto ibge = NewLookup();
    int searches = 0;
    ibge->OnBuscaEfetuada = [&](TVrelIBGE*) { ++searches; };
    ASSERT_EQ(ibge->BuscarPorCodigo(3550308), 1);
    // This reference is used only before the next search, because each search refills the list
    // behind Cidades().
    const TVrelIBGECidade& city = *ibge->Cidades().Items(0);
    EXPECT_EQ(city.Municipio, "S\xc3\xa3o Paulo");
    EXPECT_EQ(city.UF, "SP");
    EXPECT_EQ(city.CodUF, 35);
    EXPECT_EQ(city.MunicipioIdx, "");  // results carry no search key
    EXPECT_EQ(searches, 1);
    const std::vector<std::string> first = Requests();
    // One request brings the state list and one the municipalities of state 35, the first two
    // digits of 3550308. The text after the tab shows that only the first of them asks for
    // compression.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "/api/v1/localidades/estados/\tdeflate, gzip");
    EXPECT_EQ(first[1], "/api/v1/localidades/estados/35/municipios\t");

    // The cache holds the state's record, then its municipalities by code.
    const std::string expected =
        "35|SP|S\xc3\xa3o Paulo|SE|Sudeste|0|0\r\n"
        "3509502|Campinas|35|SP|0|0\r\n"
        "3547809|Santo Andr\xc3\xa9|35|SP|0|0\r\n"
        "3548500|Santos|35|SP|0|0\r\n"
        "3548708|S\xc3\xa3o Bernardo do Campo|35|SP|0|0\r\n"
        "3548807|S\xc3\xa3o Caetano do Sul|35|SP|0|0\r\n"
        "3550308|S\xc3\xa3o Paulo|35|SP|0|0\r\n"
        "3552205|Sorocaba|35|SP|0|0\r\n"
        "3599990|Nova Esperan\xc3\xa7" "a Paulista|35|SP|0|0\r\n";
    // The comparison is byte for byte, so it pins the field order, the CRLF line ends, the UTF-8
    // accents and the sorting by code. Only state 35 has a line, since no other state had its
    // municipalities fetched.
    EXPECT_EQ(ReadFile(CachePath()), expected);

    // Another code of the same state needs no network; an unknown one finds nothing.
    ASSERT_EQ(ibge->BuscarPorCodigo(3509502), 1);
    EXPECT_EQ(ibge->Cidades().Items(0)->Municipio, "Campinas");
    // The code 3500001 also belongs to state 35, which is already loaded, so the miss is answered
    // from memory and reported as 0 rather than as an error.
    EXPECT_EQ(ibge->BuscarPorCodigo(3500001), 0);
    EXPECT_EQ(RequestCount(), 2);

    // A municipality without the regional division takes its state from the code.
    ASSERT_EQ(ibge->BuscarPorCodigo(3599990), 1);
    EXPECT_EQ(ibge->Cidades().Items(0)->UF, "SP");

    // A new instance reads the cache: only the state list is asked for again.
    auto again = NewLookup();
    ASSERT_EQ(again->BuscarPorCodigo(3548500), 1);
    EXPECT_EQ(again->Cidades().Items(0)->Municipio, "Santos");
    EXPECT_EQ(RequestCount(), 3);
    // The cache held one state, yet all 27 are present: the state list is fetched afresh and
    // merged with what the file supplied.
    EXPECT_EQ(again->ListaUFs().Count(), 27);
}

TEST_F(IbgeSearch, ByNameExactPrefixAndIgnoringAccents) {
    auto ibge = NewLookup();
    struct Case {
        std::string name;
        std::string uf;
        bool exact;
        bool ignoreCase;
        std::vector<std::string> expected;
    };
    // The rows vary one thing at a time. "SAO PAULO" fails while accents and case count and
    // succeeds once they are ignored, whereas the state is matched trimmed and in any case, as
    // "sp" and " SP " show. The prefix "santo" finds both Santo André and Santos.
    const std::vector<Case> cases{
        {"S\xc3\xa3o", "SP", false, false,
         {"S\xc3\xa3o Bernardo do Campo", "S\xc3\xa3o Caetano do Sul", "S\xc3\xa3o Paulo"}},
        {"S\xc3\xa3o Paulo", "SP", true, false, {"S\xc3\xa3o Paulo"}},
        {"SAO PAULO", "SP", true, false, {}},
        {"SAO PAULO", "sp", true, true, {"S\xc3\xa3o Paulo"}},
        {"sao", " SP ", false, true,
         {"S\xc3\xa3o Bernardo do Campo", "S\xc3\xa3o Caetano do Sul", "S\xc3\xa3o Paulo"}},
        {"santo", "SP", false, true, {"Santo Andr\xc3\xa9", "Santos"}},
        {"xyz", "SP", false, true, {}},
        {"Bom Jesus", "RS", true, false, {"Bom Jesus"}},
    };
    for (const Case& tc : cases) {
        // One lookup serves all rows, so the setting has to be assigned on each pass; otherwise a
        // row would inherit it from the row before.
        ibge->SetIgnorarCaixaEAcentos(tc.ignoreCase);
        EXPECT_EQ(ibge->BuscarPorNome(tc.name, tc.uf, tc.exact), static_cast<int>(tc.expected.size())) << tc.name;
        EXPECT_EQ(Names(ibge->Cidades()), tc.expected) << tc.name;
    }
    ibge->SetIgnorarCaixaEAcentos(false);
    ASSERT_EQ(ibge->BuscarPorNome("Bom Jesus", "RS", true), 1);
    EXPECT_EQ(ibge->Cidades().Items(0)->CodMunicipio, 4302303);

    // Without a state every municipality is fetched once; both "Bom Jesus" match.
    EXPECT_EQ(ibge->BuscarPorNome("Bom Jesus", "", false), 2);
    // With the exact flag the same name gives one result where the prefix search gave two, so an
    // exact search across all states does not list every namesake.
    EXPECT_EQ(ibge->BuscarPorNome("Bom Jesus", "", true), 1);
    // The prefix ends in 0, so it matches "Cidade Teste 01" to "Cidade Teste 09", nine names; from
    // 10 on the digit after the space is no longer 0.
    EXPECT_EQ(ibge->BuscarPorNome("Cidade Teste 0", "", false), 9);
    int allFetches = 0;
    // Finding the text at position 0 means the request starts with it, and the tab in the pattern
    // makes the path end there. Each match adds 1 to the sum.
    for (const std::string& r : Requests()) allFetches += r.rfind("/api/v1/localidades/municipios\t", 0) == 0;
    EXPECT_EQ(allFetches, 1);

    // Errors.
    try {
        // A name of blanks counts as empty.
        ibge->BuscarPorNome("  ", "SP", false);
        ADD_FAILURE() << "no error for an empty name";
    } catch (const EVrelIBGEException& e) {
        EXPECT_EQ(e.Message(), "Nome do Munic\xc3\xadpio deve ser informado");
    }
    try {
        ibge->BuscarPorNome("Santos", "XX ", false);
        ADD_FAILURE() << "no error for an unknown state";
    } catch (const EVrelIBGEException& e) {
        // The message repeats the state as the caller passed it: one of the two spaces is the
        // trailing blank of "XX ", the other belongs to the text.
        EXPECT_EQ(e.Message(), "UF XX  n\xc3\xa3o encontrada");
    }
}

TEST_F(IbgeSearch, ByStateAndItsErrors) {
    auto ibge = NewLookup();
    ASSERT_EQ(ibge->BuscarPorUF(" rj "), 3);
    EXPECT_EQ(Names(ibge->Cidades()),
              (std::vector<std::string>{"Niter\xc3\xb3i", "Petr\xc3\xb3polis", "Rio de Janeiro"}));
    ASSERT_EQ(ibge->BuscarPorcUF(17), 60);
    EXPECT_EQ(ibge->Cidades().Items(0)->Municipio, "Cidade Teste 01");
    EXPECT_EQ(ibge->Cidades().Items(59)->Municipio, "Cidade Teste 60");

    // Returns the message of the lookup's own exception, or a marker when nothing was thrown, so a
    // missing error shows up as a failed comparison. Exceptions of other types escape and fail the
    // test.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const EVrelIBGEException& e) {
            return e.Message();
        }
        return std::string("<no error>");
    };
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // "d" of "digo" would become part of \xb3.
    EXPECT_EQ(message([&] { ibge->BuscarPorcUF(99); }), "C\xc3\xb3" "digo da UF: 99 inv\xc3\xa1lido");
    EXPECT_EQ(message([&] { ibge->BuscarPorCodigo(0); }), "C\xc3\xb3" "digo do Munic\xc3\xadpio deve ser informado");
    EXPECT_EQ(message([&] { ibge->ObterCidades(std::string("ZZ")); }), "UF: ZZ inv\xc3\xa1lida");
    EXPECT_EQ(ibge->UFToCodUF("df"), 53);
    // An unknown abbreviation yields -1 here, while the searches raise an exception for it.
    EXPECT_EQ(ibge->UFToCodUF("EX"), -1);
}

// ---- Statistics -------------------------------------------------------------------------------

TEST_F(IbgeStatistics, OfAStateComeInBatchesOf25) {
    auto ibge = NewLookup();
    int cacheWrites = 0;
    // The handler counts the call and leaves the flag alone, so the file is still written; the
    // last check of this test reads it.
    ibge->OnGravarCache = [&](TStringList&, bool&) { ++cacheWrites; };
    ibge->ObterEstatisticasCidadesUF("TO");
    std::vector<std::string> batches;
    for (const std::string& r : Requests())
        if (r.find("/pesquisas/indicadores/29167|29171/resultados/") != std::string::npos) batches.push_back(r);
    // State 17 has 60 municipalities, which split into 25 + 25 + 10.
    ASSERT_EQ(batches.size(), 3u);
    // Each code in the list is followed by a bar, so bars equal codes. Cutting at the last slash
    // leaves out the bar between the two indicator numbers earlier in the path.
    auto codesIn = [](const std::string& request) {
        const std::string list = request.substr(request.rfind('/') + 1);
        return static_cast<int>(std::count(list.begin(), list.end(), '|'));
    };
    EXPECT_EQ(codesIn(batches[0]), 25);
    EXPECT_EQ(codesIn(batches[1]), 25);
    EXPECT_EQ(codesIn(batches[2]), 10);
    EXPECT_NE(batches[0].find("/resultados/1700101|1700202|"), std::string::npos) << batches[0];
    EXPECT_NE(batches[0].find("\tdeflate, gzip"), std::string::npos);
    // Once for the municipalities, once after all batches.
    EXPECT_EQ(cacheWrites, 2);

    // Values: area "<L % 100000>.75" cut to its integer, population L * 3,
    // where L is the code without its check digit.
    ASSERT_EQ(ibge->BuscarPorCodigo(1700101), 1);
    // For 1700101, L is 170010: the remainder 70010 gives "70010.75", cut to 70010, and the
    // population is 510030.
    EXPECT_EQ(ibge->Cidades().Items(0)->Area, 70010.0);
    EXPECT_EQ(ibge->Cidades().Items(0)->Populacao, 170010 * 3);
    EXPECT_NE(ReadFile(CachePath()).find("1706000|Cidade Teste 60|17|TO|70600|511800\r\n"), std::string::npos);
}

TEST_F(IbgeStatistics, OfStatesSurviveARefreshOfTheStateList) {
    auto ibge = NewLookup();
    ibge->ObterEstatisticasUF();
    const TVrelIBGEUF& sp = *ibge->ListaUFs().Items(ibge->ListaUFs().Find(35));
    EXPECT_EQ(sp.Area, 35.0);
    EXPECT_EQ(sp.Populacao, 105);
    const std::vector<std::string> log = Requests();
    // The state list and a single statistics request: the states are not split into batches of 25
    // as municipalities are.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("/48980|48985/resultados/35|11|12|"), std::string::npos) << log[1];

    // A cache with one state carrying statistics: the refresh of the state
    // list keeps them, and the state stays loaded.
    WriteFile(CachePath(),
              "35|SP|S\xc3\xa3o Paulo|SE|Sudeste|248219.481|46024937\r\n"
              "3550308|S\xc3\xa3o Paulo|35|SP|1521,11|11451999\r\n");
    auto cached = NewLookup();
    cached->ObterUFs();
    ASSERT_EQ(cached->ListaUFs().Count(), 27);
    const TVrelIBGEUF& kept = *cached->ListaUFs().Items(cached->ListaUFs().Find(35));
    EXPECT_DOUBLE_EQ(kept.Area, 248219.481);
    EXPECT_EQ(kept.Populacao, 46024937);
    EXPECT_TRUE(kept.CidadesCarregadas);
    // State 33 comes from the service alone, so it must not count as loaded; otherwise its
    // municipalities would never be fetched.
    EXPECT_FALSE(cached->ListaUFs().Items(cached->ListaUFs().Find(33))->CidadesCarregadas);
    ASSERT_EQ(cached->BuscarPorCodigo(3550308), 1);
    EXPECT_DOUBLE_EQ(cached->Cidades().Items(0)->Area, 1521.11);
    EXPECT_EQ(cached->Cidades().Items(0)->Populacao, 11451999);
    EXPECT_EQ(RequestCount(), 3);  // only the state list was fetched again
}

// ---- Cache --------------------------------------------------------------------------------------

TEST_F(IbgeCache, SkipsLinesThatDoNotParse) {
    WriteFile(CachePath(),
              "33|RJ|Rio de Janeiro|SE|Sudeste|0\r\n"          // six fields: skipped
              "35|SP|S\xc3\xa3o Paulo|SE|Sudeste|0|0\r\n"
              "35X0308|S\xc3\xa3o Paulo|35|SP|0|0\r\n"          // not a number: skipped
              "3509502|Campinas|35|SP|0|0\r\n"
              "3548500|Santos|35|SP|0\r\n"                     // five fields: skipped
              "\r\n"
              "3304557|Rio de Janeiro|33|RJ|0|0\r\n");
    auto ibge = NewLookup();
    ibge->CarregarCache();
    EXPECT_EQ(ibge->ListaUFs().Count(), 1);
    // Campinas and Rio de Janeiro remain. The shortened state line has six fields, as many as a
    // municipality line, and still must not be counted as one.
    EXPECT_EQ(ibge->ListaCidades().Count(), 2);
    // Rio's state line was lost, so the state is fetched; SP is not.
    ASSERT_EQ(ibge->BuscarPorCodigo(3304557), 1);
    ASSERT_EQ(ibge->BuscarPorCodigo(3509502), 1);
    // São Paulo's own line was dropped, but its state line survived, so state 35 counts as loaded
    // and the search finds nothing instead of fetching again.
    EXPECT_EQ(ibge->BuscarPorCodigo(3550308), 0);
    const std::vector<std::string> log = Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "/api/v1/localidades/estados/33/municipios\t");
}

TEST_F(IbgeCache, ExpiresAfterItsDays) {
    auto first = NewLookup();
    ASSERT_EQ(first->BuscarPorCodigo(3550308), 1);
    ASSERT_EQ(RequestCount(), 2);
    const TDateTime written = Now();
    {
        // A day and a half later the cache is still good.
        TClockOverride clock(written + 1.5);
        auto ibge = NewLookup();
        ibge->CacheDiasValidade = 1;
        ASSERT_EQ(ibge->BuscarPorCodigo(3509502), 1);
        EXPECT_EQ(RequestCount(), 3);  // the state list only
    }
    {
        // Two and a half days later it is deleted and everything is fetched again.
        TClockOverride clock(written + 2.5);
        auto ibge = NewLookup();
        // The limit must be set before the cache is loaded, because loading is what checks the
        // age. With a limit of 1, an age of 1.5 days passes and 2.5 does not.
        ibge->CacheDiasValidade = 1;
        ibge->CarregarCache();
        EXPECT_FALSE(FileExists(CachePath()));
        EXPECT_EQ(ibge->ListaCidades().Count(), 0);
        ASSERT_EQ(ibge->BuscarPorCodigo(3509502), 1);
        const std::vector<std::string> log = Requests();
        // Three earlier requests, then the state list and the municipalities of state 35 again.
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[4], "/api/v1/localidades/estados/35/municipios\t");
        EXPECT_TRUE(FileExists(CachePath()));
    }
    {
        // Without a limit the age does not matter.
        TClockOverride clock(written + 400);
        // CacheDiasValidade keeps its default here, which sets no limit. The file is the one
        // written again in the block above.
        auto ibge = NewLookup();
        ibge->CarregarCache();
        EXPECT_EQ(ibge->ListaCidades().Count(), 8);
    }
}

TEST_F(IbgeCache, EventsAndFileNames) {
    // The events can stand in for the file.
    TStringList stored;
    auto ibge = NewLookup();
    ibge->OnGravarCache = [&](TStringList& lines, bool& handled) {
        stored = lines;
        // Setting the flag tells the lookup that the lines are taken care of, so it writes no
        // file.
        handled = true;
    };
    ASSERT_EQ(ibge->BuscarPorUF("RJ"), 3);
    EXPECT_FALSE(FileExists(CachePath()));
    // One state line and three municipalities: states whose municipalities were not loaded are
    // left out.
    ASSERT_EQ(stored.Count(), 4);
    EXPECT_EQ(stored[0], "33|RJ|Rio de Janeiro|SE|Sudeste|0|0");

    auto reader = NewLookup();
    reader->OnLerCache = [&](TStringList& lines, bool& handled) {
        lines = stored;
        handled = true;
    };
    const int before = RequestCount();
    ASSERT_EQ(reader->BuscarPorNome("Niter\xc3\xb3i", "RJ", true), 1);
    EXPECT_EQ(RequestCount(), before + 1);  // the state list only

    // Writing the lines elsewhere.
    TStringStream stream;
    reader->SalvarCidades(stream);
    EXPECT_EQ(stream.DataString(), stored.Text());
    const std::string copy = (dir_ / "copy.txt").string();
    // The false argument forbids overwriting. This call creates the file; the same call further
    // down finds it there and raises.
    reader->SalvarCidades(copy, false);
    EXPECT_EQ(ReadFile(copy), stored.Text());
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const EVrelIBGEException& e) {
            return e.Message();
        }
        return std::string("<no error>");
    };
    EXPECT_EQ(message([&] { reader->SalvarCidades(copy, false); }), "Arquivo " + copy + " j\xc3\xa1 existente");
    EXPECT_EQ(message([&] { reader->SalvarCidades("", true); }), "Nome do Arquivo n\xc3\xa3o informado");
    // A new lookup has no states in memory, and saving is refused rather than replacing the cache
    // with nothing.
    EXPECT_EQ(message([&] { NewLookup()->SalvarCache(); }), "Tabelas de UF n\xc3\xa3o est\xc3\xa1 na mem\xc3\xb3ria");

    // A bare file name is taken from the program's folder.
    TVrelIBGE plain;
    EXPECT_EQ(plain.CacheArquivo(), ApplicationFolder() + "VrelIBGE.txt");
    plain.SetCacheArquivo("");
    // The empty name stays empty instead of turning into the bare program folder, which is how a
    // lookup runs without a cache file.
    EXPECT_EQ(plain.CacheArquivo(), "");
}

TEST_F(IbgeSearch, KeysFollowTheCaseSettingWithoutACacheFile) {
    auto ibge = NewLookup("");
    ASSERT_EQ(ibge->BuscarPorNome("Niter\xc3\xb3i", "RJ", true), 1);
    // Switching the setting must rebuild the search keys of municipalities already in memory. The
    // final count of 2 shows that this happens without fetching them again.
    ibge->SetIgnorarCaixaEAcentos(true);
    ASSERT_EQ(ibge->BuscarPorNome("NITEROI", "RJ", true), 1);
    ibge->SetIgnorarCaixaEAcentos(false);
    EXPECT_EQ(ibge->BuscarPorNome("NITEROI", "RJ", true), 0);
    EXPECT_EQ(RequestCount(), 2);
}

TEST_F(IbgeService, FailuresRaise) {
    auto notAList = NewLookup("");
    // The added path makes the service answer with something other than a JSON list, and the cast
    // error reaches the caller unchanged.
    notAList->ServiceURL += "/object";
    EXPECT_THROW(notAList->ObterUFs(), EJsonCastException);
    auto failing = NewLookup("");
    failing->ServiceURL += "/fail";
    try {
        failing->BuscarPorCodigo(3550308);
        ADD_FAILURE() << "no error for a failing service";
    } catch (const EVrelHTTPError& e) {
        // Only the start of the message is compared, so the text after the status code may vary.
        EXPECT_EQ(e.Message().rfind("Erro HTTP: 500 ", 0), 0u) << e.Message();
    }
}

// A small compressed reply that inflates past the bound is refused with the
// bound's error instead of being inflated whole into memory.
TEST_F(IbgeService, OversizedCompressedReplyIsRefused) {
    auto bomb = NewLookup("");
    bomb->ServiceURL += "/bomb";
    try {
        bomb->ObterUFs();
        ADD_FAILURE() << "no error for a reply past the bound";
    } catch (const EZOutputLimitError& e) {
        // The error carries the bound that was applied, here the default one: 67108864 bytes is 64
        // * 1024 * 1024. The lookup sets no limit of its own.
        EXPECT_EQ(e.Limit(), kDefaultUnzipLimit);
        EXPECT_EQ(e.Message(), "Decompressed data exceeds the limit of 67108864 bytes");
    }
}

}  // namespace
}  // namespace vrel
