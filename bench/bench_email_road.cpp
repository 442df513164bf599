// The whole invoice e-mail road as the work tick runs it: 500 demo invoices
// (make-demo-invoices, one address each) seeded into an SQLite business
// database built by the schema scripts and tools/seed-invoices.py, opened the
// way the program opens it, with the NF-e component and the DANFE printer set
// up from settings as the program sets them up; one pass of
// RunInvoiceEmailWorkflow selects them, loads each XML, prints its DANFE to
// PDF (as the program does by default, with a PDF folder set), builds the
// message, sends it to the benchmarks' SMTP sink (a thread answering at once
// and storing every message, so that the server is not what is measured)
// and writes the status rows. Timed from the start of the pass to the last
// status row written. The allocator is set as the program sets it at
// start-up (KeepFreedMemoryForReuse). The second benchmark is the same road
// without a PDF folder (no DANFE), for comparison. Before each repetition
// the invoices are set pending again and the PDFs removed (untimed), so
// every pass prints them.
//
// Anchor in the same run: Python's smtplib resending the messages the sink
// stored in the first pass with the DANFE, bytes and envelopes unchanged,
// one connection each, to the same sink. The counters give both rates and the ratio road / smtplib (above
// 1: the road is faster than smtplib's bare resend).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ApplySettings.h"
#include "app/DatabaseConnection.h"
#include "app/MemoryTuning.h"
#include "app/InvoiceEmailWorkflow.h"
#include "bench/SmtpBenchServer.h"
#include "bench/SmtpSinkServer.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_component/VrelNFe.h"
#include "platform/db/SQLQuery.h"
#include "tests/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using vrel::bench::BenchSourceDir;
using vrel::bench::kSystemPython;
using vrel::test::ReadFile;

constexpr int kInvoices = 500;

int Run(const std::string& command) {
    const int rc = std::system(command.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The demo folder: database, invoice files, seeded rows, the mail server.
struct RoadSetup {
    vrel::test::TempDir dir;
    std::unique_ptr<vrel::bench::SmtpSinkServer> server;
    std::string error;

    RoadSetup() {
        for (const char* sub : {"nfe", "eventos", "pdf"}) fs::create_directories(dir / sub);
        const fs::path src = BenchSourceDir();
        const std::string python = kSystemPython;
        const std::string sql = Quote(src / "app/sql/schema-sqlserver.sql") + " " +
                                Quote(src / "app/sql/sqlite-catalogue.sql") + " " +
                                Quote(src / "app/sql/seed-reference.sql");
        if (Run("cat " + sql + " | " + python +
                " -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.stdin.read()); "
                "c.commit()' " + Quote(Database())) != 0) {
            error = "the database scripts failed";
            return;
        }
        if (Run(Quote(VREL_DEMO_INVOICES_TOOL) + " " + Quote(dir / "nfe") + " " + Quote(dir / "eventos") + " " +
                Quote(dir / "stage") + " " + std::to_string(kInvoices) + " > /dev/null") != 0) {
            error = "make-demo-invoices failed";
            return;
        }
        if (Run(python + " " + Quote(src / "tools/seed-invoices.py") + " " + Quote(Database()) + " " +
                Quote(dir / "stage/normal") + " --first-numord 1000 > /dev/null") != 0) {
            error = "seed-invoices.py failed";
            return;
        }
        server = std::make_unique<vrel::bench::SmtpSinkServer>(vrel::bench::SmtpSinkServer::Messages::Store);
    }
    fs::path Database() const { return dir / "negocio.db"; }
};

RoadSetup& Setup() {
    static RoadSetup setup;
    return setup;
}

int CountRows(vrel::TSQLConnection& connection, const std::string& sql) {
    vrel::TSQLQuery query(connection);
    query.SetSQL(sql);
    query.Open();
    const int n = static_cast<int>(query.Fields(0).AsInteger());
    query.Close();
    return n;
}

// The envelope of a stored message: sender, recipients and their options.
// smtplib adds the SIZE option itself, so it is left out of the comparison.
std::string Envelope(const fs::path& json) {
    const std::string text = ReadFile(json);
    const auto field = [&text](const std::string& name) {
        const std::size_t at = text.find("\"" + name + "\": ");
        if (at == std::string::npos) return std::string();
        const std::size_t end = text.find(", \"", at + name.size() + 4);
        return text.substr(at, end - at);
    };
    std::string options = field("mail_options");
    for (std::size_t at; (at = options.find("\"SIZE=")) != std::string::npos;) {
        const std::size_t end = options.find('"', at + 1);
        options.erase(at, end - at + 1);
    }
    return field("mail_from") + "|" + field("rcpt_tos") + "|" + field("rcpt_options") + "|" + options;
}

// True when the messages stored from `first` + 1 on repeat the road's
// messages 1..kInvoices byte for byte, with the same envelopes.
bool SameAsResent(const fs::path& folder, int first) {
    char original[32], resent[32];
    for (int n = 1; n <= kInvoices; ++n) {
        std::snprintf(original, sizeof original, "msg-%03d", n);
        std::snprintf(resent, sizeof resent, "msg-%03d", first + n);
        const std::string a = ReadFile(folder / (std::string(original) + ".eml"));
        if (a.empty() || a != ReadFile(folder / (std::string(resent) + ".eml"))) return false;
        if (Envelope(folder / (std::string(original) + ".json")) != Envelope(folder / (std::string(resent) + ".json")))
            return false;
    }
    return true;
}

// The road's rate of every repetition: smtplib's entry compares with their
// median (the library runs every repetition of the road first).
vrel::bench::Repetitions g_roadRate;

// Sets every invoice pending again and removes the PDFs of a previous pass.
bool ResetRoad(vrel::TSQLConnection& connection, const fs::path& pdfFolder) {
    vrel::TSQLQuery reset(connection);
    reset.SetSQL("UPDATE dadosnotanfe SET femail = 1 WHERE femail <> 1");
    reset.ExecSQL();
    std::error_code ignored;
    fs::remove_all(pdfFolder, ignored);
    return fs::create_directories(pdfFolder, ignored);
}

// One pass over the 500 invoices per iteration; state.range(0) is 1 when
// the DANFE is printed (a PDF folder set), 0 without a PDF.
void BM_EmailRoad_500Invoices(benchmark::State& state) {
    auto& setup = Setup();
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    const bool withDanfe = state.range(0) == 1;
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    vrel::TSQLConnection connection;
    vrel::ConfigureDatabaseConnection(connection, 0, "sqlite", "", "demo", setup.Database().string());
    connection.Open();
    vrel::SetSchemaChecked(true);
    // The settings of the demo as the window applies them.
    vrel::TSettings settings;
    settings.localNfe = (setup.dir / "nfe").string();
    settings.localCan = (setup.dir / "eventos").string();
    settings.localPdf = withDanfe ? (setup.dir / "pdf").string() : "";
    settings.pastaMensal = true;
    settings.tipoDanfe = 1;
    settings.ufWs = "SP";
    settings.ambienteWs = 2;
    const auto nfe = vrel::TVrelDFe::Criar<vrel::TVrelNFe>();
    vrel::TVrelNFeDANFeRL printer;
    vrel::SetConfigurationFormDefaults(nfe->Configuracoes());
    vrel::SetDANFEFormDefaults(printer);
    vrel::ApplySettings(*nfe, printer, settings, setup.dir.path().string());
    vrel::TVrelMail mail;
    vrel::TMemo memo;
    vrel::TInvoiceEmailState emailState;
    const vrel::TStringList body{"Prezado cliente,", "segue a nota fiscal eletronica em anexo."};
    const vrel::TInvoiceEmailInputs inputs{.nfe = *nfe,
                                           .mail = mail,
                                           .connection = connection,
                                           .databaseType = 0,
                                           .emailLog = (setup.dir / "ZorvNFeEmailEmail.txt").string(),
                                           .branchSetting = "",
                                           .user = "1",
                                           .xmlFolder = settings.localNfe,
                                           .pdfFolder = settings.localPdf,
                                           .account = {.server = "127.0.0.1",
                                                       .port = setup.server->Port(),
                                                       .sender = "nfe@empresa.example.invalid"},
                                           .responsible = "",
                                           .auditAddress = "",
                                           .subject = "Nota fiscal eletronica",
                                           .bodyLines = &body,
                                           .carrierFlag = false,
                                           .carrierSimpleFlag = false,
                                           .saveXml = false,
                                           .mEmail = memo,
                                           .state = emailState,
                                           .commandMemos = nullptr};
    const std::string pending = "SELECT COUNT(*) FROM dadosnotanfe WHERE femail IN (1, 7, 8)";
    const std::string sent = "SELECT COUNT(*) FROM dadosnotanfe WHERE femail = 2";
    double rate = 0;
    for (auto _ : state) {
        if (!ResetRoad(connection, setup.dir / "pdf") || CountRows(connection, pending) != kInvoices) {
            state.SkipWithError("the invoices could not all be set pending");
            break;
        }
        const int storedBefore = setup.server->Stored();
        const auto start = std::chrono::steady_clock::now();
        vrel::RunInvoiceEmailWorkflow(inputs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        rate = kInvoices / seconds;
        if (CountRows(connection, sent) != kInvoices || setup.server->Stored() - storedBefore != kInvoices) {
            state.SkipWithError("not every invoice was sent and booked");
            break;
        }
        if (withDanfe && !fs::is_empty(setup.dir / "pdf")) continue;
        if (withDanfe) {
            state.SkipWithError("no DANFE was printed");
            break;
        }
    }
    connection.Close();
    // The smtplib anchor resends the messages of the pass with the DANFE.
    if (withDanfe && rate > 0) g_roadRate.Add(rate);
    state.counters["invoices/s"] = rate;
}

void BM_SmtplibResend_500Stored(benchmark::State& state) {
    auto& setup = Setup();
    if (!setup.error.empty() || g_roadRate.Empty()) {
        state.SkipWithError("the road did not run");
        return;
    }
    const std::string args =
        "--stored " + setup.server->Port() + " " + std::to_string(kInvoices) + " " + Quote(setup.server->Folder());
    double smtplibRate = 0;
    for (auto _ : state) {
        const int before = setup.server->Stored();
        const double seconds = vrel::bench::SmtplibSeconds(args);
        if (seconds <= 0 || setup.server->Stored() - before != kInvoices) {
            state.SkipWithError("smtplib resend failed");
            break;
        }
        if (!SameAsResent(setup.server->Folder(), before)) {
            state.SkipWithError("a resent message differs from the one the road sent");
            break;
        }
        state.SetIterationTime(seconds);
        smtplibRate = kInvoices / seconds;
    }
    state.counters["messages/s"] = smtplibRate;
    state.counters["road_invoices/s"] = g_roadRate.Median();  // of the road's repetitions so far
    if (smtplibRate > 0) state.counters["road/smtplib"] = g_roadRate.Median() / smtplibRate;
}

BENCHMARK(BM_EmailRoad_500Invoices)
    ->ArgName("danfe")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmtplibResend_500Stored)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
