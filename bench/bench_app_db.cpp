// The application's database routines through our query layer next to the
// SQLite C API on the same file in the same run:
//   InsertHistory/vrel     one query object per history row, as the program does
//   InsertHistory/sqlite   prepare, bind, step and finalize per row
//   ReadQueue/vrel         10,000 rows, five typed fields through TSQLQuery
//   ReadQueue/sqlite       the same statement with sqlite3_column_* reads
// A summary prints our time divided by the C API's for each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/HistoryRows.h"
#include "bench/BenchSupport.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"

namespace {

// Times inserting history rows and reading a queue table, each once through the query layer and
// once through raw SQLite calls. All four benchmarks work on one temporary database, which
// Database() creates and fills at its first call, before any timed loop. Each benchmark opens its
// own connection outside the loop, so connecting is not measured. The reporter collects the run
// times as they come in and prints the ratios when the last benchmark is done.
constexpr int kQueueRows = 10000;

// One database file for the run, with the history table and a filled queue.
class BenchDatabase {
public:
    BenchDatabase() {
        // The process id in the name keeps two runs at the same time from sharing a file.
        path_ = (std::filesystem::temp_directory_path() / ("vrel-bench-db-" + std::to_string(::getpid()) + ".db"))
                    .string();
        // Comes before any connection is opened; the timed insert calls getdate(), which SQLite
        // itself does not have.
        vrel::RegisterSQLiteShims();
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "CREATE TABLE historiconfe (dataprocessamento DATETIME, numord VARCHAR(20), historico VARCHAR(255), "
                 "usuario VARCHAR(30))");
        Exec(db, "CREATE TABLE dadosnotanfe (numord INT PRIMARY KEY, nnf INT, femail INT, vnf NUMERIC(15,2), demi "
                 "DATETIME)");
        // One transaction around all the inserts; otherwise each of the 10,000 rows would be
        // committed on its own.
        Exec(db, "BEGIN");
        // Row 1 gets numord 1, nnf 1001, femail 1 and vnf 1.25.
        for (int i = 1; i <= kQueueRows; ++i)
            Exec(db, "INSERT INTO dadosnotanfe VALUES (" + std::to_string(i) + ", " + std::to_string(1000 + i) +
                         ", 1, " + std::to_string(i) + ".25, '2023-12-18 14:05:09.000')");
        Exec(db, "COMMIT");
        sqlite3_close(db);
    }
    ~BenchDatabase() {
        // WAL mode keeps two more files beside the database; removing one that is already gone is
        // no error.
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
    }
    const std::string& Path() const { return path_; }
    static void Exec(sqlite3* db, const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

private:
    std::string path_;
};

BenchDatabase& Database() {
    // Built by the first benchmark that asks for it and destroyed at program exit, when the
    // benchmarks' own connections are closed.
    static BenchDatabase db;
    return db;
}

sqlite3* OpenRaw() {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so it must stay with one thread at a
    // time. The caller closes it.
    sqlite3_open_v2(Database().Path().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 5000);
    BenchDatabase::Exec(db, "PRAGMA journal_mode=WAL");
    // Unlike the WAL mode, this setting is not kept in the file, so it is made on each connection.
    // In WAL mode, NORMAL leaves out the sync at every commit.
    BenchDatabase::Exec(db, "PRAGMA synchronous=NORMAL");
    return db;
}

const std::string kText = "E-mail enviado para compras@cliente.example com a NF-e 000001234";

void InsertHistoryVrel(benchmark::State& state) {
    vrel::TSQLConnection connection;
    connection.DriverKind = vrel::dkSQLite;
    connection.Params.Add("Database=" + Database().Path());
    connection.Open();
    for (auto _ : state) vrel::InsertHistory(connection, 0, "", kText, "10", "1");
    state.SetItemsProcessed(state.iterations());
}

void InsertHistorySqlite(benchmark::State& state) {
    sqlite3* db = OpenRaw();
    const char* sql = " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (getdate(), "
                      "? , ? , ? )";
    // No transaction is open here, so each row is its own commit and its cost falls inside
    // sqlite3_step.
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        // The numbers before SQLITE_TRANSIENT are byte lengths: 2 for "10". SQLITE_TRANSIENT makes
        // SQLite copy the text at the bind.
        sqlite3_bind_text(stmt, 1, "10", 2, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, kText.data(), static_cast<int>(kText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, "1", 1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// ReadQueueSqlite reads these columns by position, 0 for numord to 4 for demi, so a change of
// order here must be made there too.
const char* kQueueSql = "select numord, nnf, femail, vnf, demi from dadosnotanfe order by numord";

void ReadQueueVrel(benchmark::State& state) {
    vrel::TSQLConnection connection;
    connection.DriverKind = vrel::dkSQLite;
    connection.Params.Add("Database=" + Database().Path());
    connection.Open();
    for (auto _ : state) {
        vrel::TSQLQuery q(connection);
        q.SetSQL(kQueueSql);
        q.Open();
        std::int64_t sum = 0;
        double when = 0;
        while (!q.Eof()) {
            // The fields are looked up by name for every row, so the look-up is part of the
            // measured time.
            sum += q.FieldByName("numord").AsInteger() + q.FieldByName("nnf").AsInteger() +
                   q.FieldByName("femail").AsInteger() + q.FieldByName("vnf").AsCurrency().Raw();
            when += q.FieldByName("demi").AsDateTime();
            q.Next();
        }
        // Without a use of the two totals the compiler could drop the work that makes them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(when);
    }
    // One iteration reads the whole table, so the rate is given in rows and not in passes.
    state.SetItemsProcessed(state.iterations() * kQueueRows);
}

void ReadQueueSqlite(benchmark::State& state) {
    sqlite3* db = OpenRaw();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, kQueueSql, -1, &stmt, nullptr);
        std::int64_t sum = 0;
        std::size_t dates = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // vnf is scaled to ten-thousandths: 1.25 becomes 12500, so the first row adds 1 + 1001
            // + 1 + 12500 = 13503.
            sum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 1) + sqlite3_column_int64(stmt, 2) +
                   static_cast<std::int64_t>(sqlite3_column_double(stmt, 3) * 10000);
            // Fetches the date as text and touches its length and first character; unlike the
            // other side, no date value is made from it.
            dates += static_cast<std::size_t>(sqlite3_column_bytes(stmt, 4)) +
                     static_cast<std::size_t>(sqlite3_column_text(stmt, 4)[0]);
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dates);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kQueueRows);
}

BENCHMARK(InsertHistoryVrel)->Name("InsertHistory/vrel")->MinTime(1.0);
BENCHMARK(InsertHistorySqlite)->Name("InsertHistory/sqlite")->MinTime(1.0);
BENCHMARK(ReadQueueVrel)->Name("ReadQueue/vrel")->MinTime(1.0);
BENCHMARK(ReadQueueSqlite)->Name("ReadQueue/sqlite")->MinTime(1.0);

// Collects the time per iteration of each run for the closing summary, which
// uses the medians of the repetitions.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.run_name.str();
            // MinTime adds a "/min_time" part to the run's name; cutting it off leaves
            // "ReadQueue/vrel", the key Finalize looks up. A name without that part is kept whole.
            times_.Add(r, name.substr(0, name.find("/min_time")));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* topic : {"InsertHistory", "ReadQueue"}) {
            const auto [ours, runs] = times_.Median(std::string(topic) + "/vrel");
            const auto [anchor, anchorRuns] = times_.Median(std::string(topic) + "/sqlite");
            // A topic without a positive time on both sides gets no line, which also keeps the
            // division from a zero divisor.
            if (ours <= 0 || anchor <= 0) continue;
            // Medians of 3 and 2 print 1.50x; above 1 the query layer is the slower one.
            std::printf("%-14s vrel / sqlite C API = %.2fx the time (median of %zu repetitions)\n", topic,
                        ours / anchor, runs);
        }
    }

private:
    vrel::bench::RunTimes times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    // Calls ReportRuns as results come in and Finalize at the end, so the summary follows the last
    // result.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
