// Building sample 01's invoice (41 items, seven instalments) from the
// business database and writing its XML, next to reading the same rows with
// the SQLite C API and running the same XML writer, in the same run:
//   Build/vrel     BuildNFeFromDatabase through the query layer, then GerarNFe
//   Build/sqlite   the builder's ten statements (the same text, so the same
//                  rows) prepared and stepped with sqlite3_column_text on
//                  every column, then GerarNFe of the built invoice
// The allocator is set as the program sets it at start-up
// (KeepFreedMemoryForReuse). Every entry runs nine repetitions, interleaved
// at random with the other entry's (unless the command line says otherwise)
// so that whatever else runs on the CPUs falls on both alike; a summary prints the
// medians of the CPU time, ours divided by the C API's, and the load average
// before and after. (Running both roads in one iteration was tried and
// dropped: each road evicts the other's data from the caches, which hid a
// 1.4x gap as 1.04x.)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MemoryTuning.h"
#include "app/NFeBuilder.h"
#include "bench/BenchSupport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"

namespace {

// The business database built by the schema scripts with sample 01 seeded
// for the builder (Python's sqlite3 through tools/seed-invoices.py).
class BenchDatabase {
public:
    BenchDatabase() {
        dir_ = std::filesystem::temp_directory_path() / ("vrel-bench-builder-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "in");
        const std::filesystem::path src = VREL_SOURCE_DIR;
        const std::filesystem::path sample =
            std::filesystem::path(VREL_SHARED_DIR) / "samples" / "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
        if (!std::filesystem::exists(sample)) return;
        std::filesystem::copy_file(sample, dir_ / "in" / sample.filename());
        const std::string db = (dir_ / "negocio.db").string();
        const std::string build =
            "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
            "[c.executescript(open(f).read()) for f in sys.argv[2:]]; c.commit()\" '" + db + "' '" +
            (src / "app/sql/schema-sqlserver.sql").string() + "' '" + (src / "app/sql/sqlite-catalogue.sql").string() +
            "' '" + (src / "app/sql/seed-reference.sql").string() + "' && python3 '" +
            (src / "tools/seed-invoices.py").string() + "' '" + db + "' '" + (dir_ / "in").string() +
            "' --for-builder >/dev/null";
        ok_ = std::system(build.c_str()) == 0;
        path_ = db;
    }
    ~BenchDatabase() { std::filesystem::remove_all(dir_); }
    bool Ok() const { return ok_; }
    const std::string& Path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::string path_;
    bool ok_ = false;
};

BenchDatabase& Database() {
    static BenchDatabase db;
    return db;
}

// The component holding sample 01 built once through the query layer; null when the build fails.
std::unique_ptr<vrel::TVrelNFe> Built(vrel::TSQLConnection& connection) {
    vrel::RegisterSQLiteShims();
    connection.DriverKind = vrel::dkSQLite;
    connection.Params.Add("Database=" + Database().Path());
    connection.Open();
    auto nfe = vrel::TVrelDFe::Criar<vrel::TVrelNFe>();
    if (!vrel::BuildNFeFromDatabase(*nfe, connection, 0, 2, "1000", "S", "", "", "1", "criarenviarnfe", {}))
        return nullptr;
    return nfe;
}

void BuildVrel(benchmark::State& state) {
    if (!Database().Ok()) return state.SkipWithError("sample 01 or the seed tool is missing");
    vrel::TSQLConnection connection;
    auto nfe = Built(connection);
    if (!nfe) return state.SkipWithError("build failed");
    const vrel::TNFeBuilderEnvironment env;
    for (auto _ : state) {
        if (!vrel::BuildNFeFromDatabase(*nfe, connection, 0, 2, "1000", "S", "", "", "1", "criarenviarnfe", env))
            return state.SkipWithError("build failed");
        nfe->NotasFiscais().GerarNFe();
        benchmark::DoNotOptimize(nfe->NotasFiscais().Items(0)->XMLOriginal().size());
    }
}

// The builder's statements for invoice 1000 over SQLite, as it writes them.
const char* const kStatements[] = {
    "select * from dadosnotanfe where numord = '1000'",
    "select * from dadoslocalnfe where numord = '1000'",
    "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF "
    "from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra "
    "where r.numordnfcomplementar = '1000' and r.RefNfe != '' UNION "
    "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF "
    "from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfsaida "
    "where r.numordnfcomplementar = '1000' and r.RefNfe = '' UNION "
    "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF "
    "from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
    "where r.numordnfsaida = '1000' and r.RefNfe = 'RefECF'",
    "select ritem, nlote, qlote, dfab, dval from dadoslotenfe where numord = '1000'",
    "select * from dadositemnfe where numord = '1000' order by nitem",
    "select * from dadostransportenfe where numord = '1000'",
    "select tpag, vPag, tpintegra, cnpj, tband, caut, indpag from dadospagamentonfe where numord = '1000'",
    "select ndup, dvenc, vliq from dadoscobrancanfe where numord = '1000' order by dvenc",
    "select xcampo, xtexto from dadosobservacao where numord = '1000'",
    "select cpf_cnpj from dadosautorizacaoxml where numord = '1000'",
};

void StepAll(sqlite3* db, const std::string& sql, std::size_t& bytes) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sqlite3_errmsg(db), sql.c_str());
        std::abort();
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            bytes += text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0;
        }
    }
    sqlite3_finalize(stmt);
}

void BuildSqlite(benchmark::State& state) {
    if (!Database().Ok()) return state.SkipWithError("sample 01 or the seed tool is missing");
    // The invoice the writer writes: built once beforehand.
    vrel::TSQLConnection connection;
    auto nfe = Built(connection);
    if (!nfe) return state.SkipWithError("build failed");
    sqlite3* db = nullptr;
    sqlite3_open_v2(Database().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const char* sql : kStatements) StepAll(db, sql, bytes);
        nfe->NotasFiscais().GerarNFe();
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(nfe->NotasFiscais().Items(0)->XMLOriginal().size());
    }
    sqlite3_close(db);
}

constexpr int kRepetitions = 9;
BENCHMARK(BuildVrel)->Name("Build/vrel")->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.3);
BENCHMARK(BuildSqlite)->Name("Build/sqlite")->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.3);

// Keeps the CPU time per iteration of every repetition and prints the medians.
class SummaryReporter : public vrel::bench::RepetitionReporter {
public:
    void Measured(const Run& r) override {
        // Every reported run is a repetition (with interleaving their iteration counts may differ).
        const std::string name = r.run_name.function_name;
        if (name == "Build/vrel") vrel_.Add(r.GetAdjustedCPUTime());
        if (name == "Build/sqlite") sqlite_.Add(r.GetAdjustedCPUTime());
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!vrel_.Empty() && !sqlite_.Empty())
            std::printf("vrel %.2f ms, sqlite C API %.2f ms CPU (%s): %.2fx\n", vrel_.Median(),
                        sqlite_.Median(), vrel_.Describe().c_str(), vrel_.Median() / sqlite_.Median());
        std::printf("load average (1 min): %s before, %s after\n", loadBefore_.c_str(), vrel::bench::LoadAverage().c_str());
    }

private:
    std::string loadBefore_ = vrel::bench::LoadAverage();
    vrel::bench::Repetitions vrel_, sqlite_;
};

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    if (!given) args.insert(args.begin() + 1, interleave.data());
    return vrel::bench::RunBenchmarks<SummaryReporter>(static_cast<int>(args.size()), args.data());
}
