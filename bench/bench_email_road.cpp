// The whole invoice e-mail road as the work tick runs it, against an
// out-of-process mail server, beside Python's smtplib sending the same
// messages to the same server.
//
// The road: 500 demo invoices (make-demo-invoices, one customer address
// each; VREL_ROAD_INVOICES sets another count) seeded into an SQLite
// business database built by the schema scripts and tools/seed-invoices.py,
// opened the way the program opens it, with the NF-e component and the
// DANFE printer set up from settings as the program sets them up, and the
// e-mail settings of the shipped demo (tools/run-demo.sh): branch 01, the
// audit copy to auditoria@..., the responsible person's address, the
// journal beside the settings file, the claim of each invoice in the
// database, the database file watched. One pass of RunInvoiceEmailWorkflow
// selects the invoices, claims each, loads its XML, prints its DANFE to PDF,
// sends the customer's message and the audit copy over one SMTP session and
// books the invoice. The server is the mail tests' aiosmtpd
// (tests/net/smtp_server.py, a process of its own) storing every message,
// so each invoice costs the road what it costs the program: two messages
// received, parsed and written to disk by a Python server. A pass is timed
// from its start to its return (the last booking), wall clock and the CPU
// of this process (the server's is not in it). Before each pass the invoices
// are set pending again and the PDFs removed (untimed), so every pass prints
// them. The allocator is set as the program sets it at start-up
// (KeepFreedMemoryForReuse).
//
// The anchor: smtplib (bench/smtplib_send.py --stored) resends the messages
// of the road's previous pass, bytes and envelopes unchanged, to the same
// server, over the same connections (an invoice's two messages share one,
// as they did from the road); its loop is timed in its own process, wall
// clock and CPU. The first pass is untimed and only gives smtplib its
// messages; then every iteration runs a pass and a resend, the order
// alternating, and checks that the resent messages equal the road's. The
// summary gives the medians: the road's invoices and messages per second,
// smtplib's messages per second, the ratio of the message rates (above 1:
// the road is faster than smtplib's bare resend), and CPU per message.
// The second entry is the road without a PDF folder (no DANFE), alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ApplySettings.h"
#include "app/DatabaseConnection.h"
#include "app/InvoiceClaim.h"
#include "app/InvoiceEmailWorkflow.h"
#include "app/MailJournal.h"
#include "app/MemoryTuning.h"
#include "bench/BenchSupport.h"
#include "bench/SmtpBenchServer.h"
#include "danfe/VrelNFeDANFeRL.h"
#include "nfe_component/VrelNFe.h"
#include "platform/db/SQLQuery.h"
#include "tests/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using vrel::bench::BenchSourceDir;
using vrel::bench::kSystemPython;
using vrel::bench::ShellWord;
using vrel::test::ReadFile;

int Invoices() {
    const char* text = std::getenv("VREL_ROAD_INVOICES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 500;
}

// Messages per invoice: the customer's and the audit copy.
constexpr int kMessagesPerInvoice = 2;

int Run(const std::string& command) {
    const int rc = std::system(command.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

std::string MessageName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "msg-%03d", n);
    return name;
}

// The demo folder: database, invoice files, seeded rows, the mail server.
struct RoadSetup {
    vrel::test::TempDir dir;
    std::unique_ptr<vrel::bench::SmtpBenchServer> server;
    std::string error;

    RoadSetup() {
        for (const char* sub : {"nfe", "eventos", "pdf"}) fs::create_directories(dir / sub);
        const fs::path src = BenchSourceDir();
        const std::string python = kSystemPython;
        const std::string sql = ShellWord((src / "app/sql/schema-sqlserver.sql").string()) + " " +
                                ShellWord((src / "app/sql/sqlite-catalogue.sql").string()) + " " +
                                ShellWord((src / "app/sql/seed-reference.sql").string());
        if (Run("cat " + sql + " | " + python +
                " -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.stdin.read()); "
                "c.commit()' " + ShellWord(Database().string())) != 0) {
            error = "the database scripts failed";
            return;
        }
        if (Run(ShellWord(VREL_DEMO_INVOICES_TOOL) + " " + ShellWord((dir / "nfe").string()) + " " +
                ShellWord((dir / "eventos").string()) + " " + ShellWord((dir / "stage").string()) + " " +
                std::to_string(Invoices()) + " > /dev/null") != 0) {
            error = "make-demo-invoices failed";
            return;
        }
        if (Run(python + " " + ShellWord((src / "tools/seed-invoices.py").string()) + " " +
                ShellWord(Database().string()) + " " + ShellWord((dir / "stage/normal").string()) +
                " --first-numord 1000 > /dev/null") != 0) {
            error = "seed-invoices.py failed";
            return;
        }
        try {
            server = std::make_unique<vrel::bench::SmtpBenchServer>(vrel::bench::SmtpBenchMessages::Store);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    fs::path Database() const { return dir / "negocio.db"; }
    // The settings file the journal and the installation's identity are named after (not read).
    fs::path SettingsFile() const { return dir / "ZorvNFeEmail.ini"; }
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

// The JSON value of `name` in an envelope file written by the test server:
// a string or a list (of strings or of lists of strings).
std::string JsonValue(const std::string& text, const std::string& name) {
    std::size_t at = text.find("\"" + name + "\": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    if (text.compare(at, 1, "[") != 0) return text.substr(at, text.find_first_of(",}", at) - at);
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return text.substr(at, i + 1 - at);
        }
    }
    return {};
}

// The envelope of a stored message: sender, recipients and their options.
// smtplib adds the SIZE option itself, so it is left out of the comparison.
std::string Envelope(const fs::path& json) {
    const std::string text = ReadFile(json);
    std::string options = JsonValue(text, "mail_options");
    for (std::size_t at; (at = options.find("\"SIZE=")) != std::string::npos;) {
        const std::size_t end = options.find('"', at + 1);
        options.erase(at, end - at + 1);
    }
    return JsonValue(text, "mail_from") + "|" + JsonValue(text, "rcpt_tos") + "|" + JsonValue(text, "rcpt_options") +
           "|" + options;
}

// True when the `count` messages stored from number `resent` on repeat those
// from number `original` on byte for byte, with the same envelopes.
bool SameMessages(const fs::path& folder, int original, int resent, int count) {
    for (int n = 0; n < count; ++n) {
        const std::string a = MessageName(original + n), b = MessageName(resent + n);
        const std::string bytes = ReadFile(folder / (a + ".eml"));
        if (bytes.empty() || bytes != ReadFile(folder / (b + ".eml"))) return false;
        if (Envelope(folder / (a + ".json")) != Envelope(folder / (b + ".json"))) return false;
    }
    return true;
}

// Removes the message bodies numbered below `keepFrom` (their envelope
// files stay: the server's count reads them), so that repetitions of
// thousands of messages with a DANFE each do not fill the disk.
void DropBodiesBefore(const fs::path& folder, int keepFrom) {
    std::error_code ignored;
    for (int n = 1; n < keepFrom; ++n) fs::remove(folder / (MessageName(n) + ".eml"), ignored);
}

// What a pass or a resend did: its time, and the messages stored for it
// (numbers first .. first + messages - 1).
struct Batch {
    vrel::bench::Timing timing;
    int first = 0;
    int messages = 0;
    std::string error;
};

// The road set up as the program sets it up from the demo's settings.
class Road {
public:
    explicit Road(bool withDanfe)
        : setup_(Setup()),
          pdfFolder_(withDanfe ? (setup_.dir / "pdf").string() : ""),
          nfe_(vrel::TVrelDFe::Criar<vrel::TVrelNFe>()),
          inputs_{.nfe = *nfe_,
                  .mail = mail_,
                  .connection = connection_,
                  .databaseType = 0,
                  .emailLog = (setup_.dir / "ZorvNFeEmailEmail.txt").string(),
                  .branchSetting = "01",
                  .user = "1",
                  .xmlFolder = (setup_.dir / "nfe").string(),
                  .pdfFolder = pdfFolder_,
                  .account = {.server = "127.0.0.1",
                              .port = setup_.server->Port(),
                              .sender = "nfe@empresa.example.invalid"},
                  .responsible = "responsavel@empresa.example.invalid",
                  .auditAddress = "auditoria@empresa.example.invalid",
                  .subject = "Nota fiscal eletronica",
                  .bodyLines = &body_,
                  .carrierFlag = false,
                  .carrierSimpleFlag = false,
                  .saveXml = false,
                  .mEmail = memo_,
                  .state = state_,
                  .commandMemos = nullptr,
                  .retryPolicy = {},
                  .journalFile = vrel::MailJournalFileName(setup_.SettingsFile().string()),
                  .database = vrel::OpenedDatabaseFile(0, "sqlite", setup_.Database().string()),
                  .installation = vrel::InstallationIdentity(setup_.SettingsFile().string(),
                                                             vrel::NewInstallationStart())} {
        vrel::ConfigureDatabaseConnection(connection_, 0, "sqlite", "", "demo", setup_.Database().string());
        connection_.Open();
        vrel::SetSchemaChecked(true);
        // The settings of the demo as the window applies them.
        vrel::TSettings settings;
        settings.localNfe = inputs_.xmlFolder;
        settings.localCan = (setup_.dir / "eventos").string();
        settings.localPdf = pdfFolder_;
        settings.pastaMensal = true;
        settings.tipoDanfe = 1;
        settings.ufWs = "SP";
        settings.ambienteWs = 2;
        vrel::SetConfigurationFormDefaults(nfe_->Configuracoes());
        vrel::SetDANFEFormDefaults(printer_);
        vrel::ApplySettings(*nfe_, printer_, settings, setup_.dir.path().string());
    }
    ~Road() { connection_.Close(); }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // One pass over every invoice, set pending again before it (untimed).
    Batch Pass() {
        Batch batch;
        const int invoices = Invoices();
        if (!Reset() || CountRows(connection_, kPending) != invoices) {
            batch.error = "the invoices could not all be set pending";
            return batch;
        }
        batch.first = setup_.server->Stored() + 1;
        const vrel::bench::Stopwatch watch(vrel::bench::CpuOf::Process);
        vrel::RunInvoiceEmailWorkflow(inputs_);
        batch.timing = watch.Elapsed();
        batch.messages = setup_.server->Stored() + 1 - batch.first;
        if (CountRows(connection_, kSent) != invoices || batch.messages != invoices * kMessagesPerInvoice)
            batch.error = "not every invoice was sent to both addresses and booked (" +
                          std::to_string(batch.messages) + " messages)";
        else if (!pdfFolder_.empty() && fs::is_empty(pdfFolder_))
            batch.error = "no DANFE was printed";
        return batch;
    }

private:
    static constexpr const char* kPending = "SELECT COUNT(*) FROM dadosnotanfe WHERE femail IN (1, 7, 8)";
    static constexpr const char* kSent = "SELECT COUNT(*) FROM dadosnotanfe WHERE femail = 2";

    // Sets every invoice pending again and removes the PDFs of a previous pass.
    bool Reset() {
        vrel::TSQLQuery reset(connection_);
        reset.SetSQL("UPDATE dadosnotanfe SET femail = 1 WHERE femail <> 1");
        reset.ExecSQL();
        if (pdfFolder_.empty()) return true;
        std::error_code ignored;
        fs::remove_all(pdfFolder_, ignored);
        return fs::create_directories(pdfFolder_, ignored);
    }

    RoadSetup& setup_;
    const std::string pdfFolder_;
    const vrel::TStringList body_{"Prezado cliente,", "segue a nota fiscal eletronica em anexo."};
    vrel::TSQLConnection connection_;
    std::unique_ptr<vrel::TVrelNFe> nfe_;
    vrel::TVrelNFeDANFeRL printer_;
    vrel::TVrelMail mail_;
    vrel::TMemo memo_;
    vrel::TInvoiceEmailState state_;
    const vrel::TInvoiceEmailInputs inputs_;
};

// smtplib resending the messages of `pass` to the same server, checked
// against them.
Batch Resend(const Batch& pass) {
    RoadSetup& setup = Setup();
    Batch batch;
    batch.first = setup.server->Stored() + 1;
    batch.timing = vrel::bench::SmtplibTiming("--stored " + setup.server->Port() + " " +
                                              std::to_string(pass.messages) + " " +
                                              ShellWord(setup.server->Folder().string()) + " " +
                                              std::to_string(pass.first));
    batch.messages = setup.server->Stored() + 1 - batch.first;
    if (batch.timing.wall <= 0 || batch.messages != pass.messages)
        batch.error = "smtplib resend failed or the server missed a message";
    else if (!SameMessages(setup.server->Folder(), pass.first, batch.first, pass.messages))
        batch.error = "a resent message differs from the one the road sent";
    return batch;
}

// Medians of the compared entry's iterations.
struct Compared {
    vrel::bench::Repetitions roadInvoicesPerSecond, roadMessagesPerSecond, smtplibMessagesPerSecond;
    vrel::bench::Repetitions roadCpuMsPerMessage, smtplibCpuMsPerMessage;
};
Compared g_compared;

// The road with the DANFE and smtplib's resend of its messages, in turn.
void BM_EmailRoadAndSmtplib_Alternating(benchmark::State& state) {
    RoadSetup& setup = Setup();
    if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
    Road road(true);
    Batch last = road.Pass();  // untimed: the messages of smtplib's first turn
    if (!last.error.empty()) return state.SkipWithError(last.error.c_str());
    bool roadFirst = false;
    for (auto _ : state) {
        const auto [pass, resend] =
            vrel::bench::InTurn(roadFirst, [&] { return road.Pass(); }, [&] { return Resend(last); });
        if (!pass.error.empty() || !resend.error.empty()) {
            state.SkipWithError((pass.error.empty() ? resend.error : pass.error).c_str());
            break;
        }
        g_compared.roadInvoicesPerSecond.Add(Invoices() / pass.timing.wall);
        g_compared.roadMessagesPerSecond.Add(pass.messages / pass.timing.wall);
        g_compared.smtplibMessagesPerSecond.Add(resend.messages / resend.timing.wall);
        g_compared.roadCpuMsPerMessage.Add(pass.timing.cpu * 1000 / pass.messages);
        g_compared.smtplibCpuMsPerMessage.Add(resend.timing.cpu * 1000 / resend.messages);
        state.SetIterationTime(pass.timing.wall + resend.timing.wall);
        last = pass;
        DropBodiesBefore(setup.server->Folder(), last.first);
    }
    state.counters["road_invoices/s"] = g_compared.roadInvoicesPerSecond.Median();
    state.counters["road_msgs/s"] = g_compared.roadMessagesPerSecond.Median();
    state.counters["smtplib_msgs/s"] = g_compared.smtplibMessagesPerSecond.Median();
}
BENCHMARK(BM_EmailRoadAndSmtplib_Alternating)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The road without a PDF folder: no DANFE printed nor attached.
void BM_EmailRoad_NoDanfe(benchmark::State& state) {
    RoadSetup& setup = Setup();
    if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
    Road road(false);
    vrel::bench::Repetitions cpuMsPerInvoice;
    for (auto _ : state) {
        const Batch pass = road.Pass();
        if (!pass.error.empty()) {
            state.SkipWithError(pass.error.c_str());
            break;
        }
        state.SetIterationTime(pass.timing.wall);
        cpuMsPerInvoice.Add(pass.timing.cpu * 1000 / Invoices());
        DropBodiesBefore(setup.server->Folder(), pass.first + pass.messages);
    }
    state.counters["invoices/s"] = benchmark::Counter(Invoices(), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["cpu_ms/invoice"] = cpuMsPerInvoice.Median();
}
BENCHMARK(BM_EmailRoad_NoDanfe)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    const Compared& c = g_compared;
    if (!c.roadMessagesPerSecond.Empty())
        std::printf(
            "road with DANFE and audit copy: %.1f invoices/s, %.1f messages/s, %.2f ms CPU per message; smtplib "
            "resend: %.1f messages/s, %.2f ms CPU per message; road / smtplib messages per second: %.2f (%s, %d "
            "invoices, load %s)\n",
            c.roadInvoicesPerSecond.Median(), c.roadMessagesPerSecond.Median(), c.roadCpuMsPerMessage.Median(),
            c.smtplibMessagesPerSecond.Median(), c.smtplibCpuMsPerMessage.Median(),
            c.roadMessagesPerSecond.Median() / c.smtplibMessagesPerSecond.Median(),
            c.roadMessagesPerSecond.Describe("iteration").c_str(), Invoices(), vrel::bench::LoadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
