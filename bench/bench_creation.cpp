// From the database row to the booked authorised invoice: "criarenviarnfe"
// through the command processor, as the program runs it, for sample 01's
// invoice (41 items) seeded into an SQLite business database built by the
// schema scripts, against the tests' fake tax authority on loopback (TLS with
// the client certificate, the server checked; the batch received, then its
// protocol on the first receipt query). No DANFE is printed.
//
// Each iteration is split into stages at the lines the command writes to the
// creation memo and at the component's status changes:
//   build    the invoice read from the database (BuildNFeFromDatabase)
//   write    the XML written (GerarNFe)
//   sign     signed, checked against the schema and the business rules
//   save     the file saved and its creation booked
//   send     the batch sent and the reply read
//   receipt  the receipt booked
//   poll     the receipt query sent and the protocol read
//   booking  the authorised invoice booked (protocol, situation, XML record)
// For each stage the counters give the process's CPU time (the client's own
// share: the fake runs in another process) and the wall time, per iteration
// in milliseconds; the fake's own CPU time (with the xmlsec1 runs that sign
// its protocols) comes from its /proc entry. The
// allocator is set as the program sets it at start-up.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/MemoryTuning.h"
#include "app/NFeCommandProcessor.h"
#include "bench/BenchSupport.h"
#include "nfe_component/VrelNFe.h"
#include "nfe_component/VrelNFeNotasFiscais.h"
#include "platform/db/SQLDrivers.h"
#include "platform/db/SQLQuery.h"
#include "tests/authority/FakeAuthority.h"

namespace {

using namespace vrel;
namespace fs = std::filesystem;

constexpr const char* kSample01 = "01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml";
constexpr const char* kNumord = "1000";

enum Stage { kBuild, kWrite, kSign, kSave, kSend, kReceipt, kPoll, kBooking, kStages };
constexpr std::array<const char*, kStages> kStageNames = {"build", "write", "sign", "save",
                                                          "send",  "receipt", "poll", "booking"};

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Shell(const std::string& command) {
    const int rc = std::system(command.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
}

// The fake's process: found once by its log path on its command line; its
// user plus system CPU seconds read from /proc.
class FakeProcess {
public:
    explicit FakeProcess(const std::string& marker) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find(marker) != std::string::npos && name != std::to_string(::getpid())) {
                stat_ = (entry.path() / "stat").string();
                break;
            }
        }
    }
    bool Found() const { return !stat_.empty(); }
    double CpuSeconds() const {
        std::ifstream in(stat_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name in parentheses: utime and stime are
        // the 12th and 13th, the same of its waited-for children (xmlsec1
        // signing the protocols) the 14th and 15th.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 15 && rest >> field; ++i)
            if (i >= 12) ticks += std::stol(field);
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    std::string stat_;
};

// The business database, the fake authority and the component configured
// for it, made once.
struct Setup {
    test::AutoridadeFalsa authority{"90954334000197"};
    test::TempDir dir;
    std::unique_ptr<TVrelNFe> nfe = TVrelDFe::Criar<TVrelNFe>();
    TSQLConnection connection;
    std::string error;

    Setup() {
        if (!authority.Ok()) {
            error = "the fake authority did not start (openssl, python3)";
            return;
        }
        const fs::path sample = test::SamplesDir() / kSample01;
        const fs::path schemas = test::SchemasDir() / "PL_009_V4";
        if (!fs::exists(sample) || !fs::exists(schemas)) {
            error = "the shared samples or schemas are missing";
            return;
        }
        // The schema scripts and sample 01 as the builder's rows, emitted four
        // hours ago (the business rules refuse old emission dates), with a state
        // registration whose check digits are sound (the sample's are masked).
        fs::create_directories(dir / "in");
        fs::copy_file(sample, dir / "in" / kSample01);
        const fs::path src = VREL_SOURCE_DIR;
        const std::string db = (dir / "negocio.db").string();
        const std::string ie = "110042490114";
        const std::string fix =
            "UPDATE dadoscobrancanfe SET dvenc = strftime('%Y-%m-%d 00:00:00.000', 'now', '+' || CAST(julianday(dvenc) "
            "- julianday((SELECT demi FROM dadosnotanfe WHERE numord = 1000)) + 1 AS INTEGER) || ' days') WHERE numord "
            "= 1000; UPDATE dadosnotanfe SET demi = strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-4 hours'), dsaient = "
            "strftime('%Y-%m-%d %H:%M:%S.000', 'now', '-4 hours'), ie = '" + ie + "' WHERE numord = 1000; "
            "UPDATE dadostransportenfe SET ie = '" + ie + "' WHERE numord = 1000;";
        test::WriteFile(dir / "fix.sql", fix);
        const std::string build =
            "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
            "[c.executescript(open(f).read()) for f in sys.argv[2:]]; c.commit()\" '" + db + "' '" +
            (src / "app/sql/schema-sqlserver.sql").string() + "' '" + (src / "app/sql/sqlite-catalogue.sql").string() +
            "' '" + (src / "app/sql/seed-reference.sql").string() + "' && python3 '" +
            (src / "tools/seed-invoices.py").string() + "' '" + db + "' '" + (dir / "in").string() +
            "' --first-numord 1000 --for-builder >/dev/null && python3 -c \"import sqlite3,sys; "
            "c=sqlite3.connect(sys.argv[1]); c.executescript(open(sys.argv[2]).read()); c.commit()\" '" + db + "' '" +
            (dir / "fix.sql").string() + "'";
        if (Shell(build) != 0) {
            error = "the business database could not be built";
            return;
        }
        RegisterSQLiteShims();
        connection.DriverKind = dkSQLite;
        connection.Params.Add("Database=" + db);
        connection.Open();
        // The same invoice is authorised in every iteration.
        authority.DefinirComportamento(R"({"no_duplicity": true})");
        auto& files = nfe->Configuracoes().Arquivos();
        files.SetSepararPorMes(true);
        files.SetAdicionarLiteral(false);
        files.PathEvento = (dir / "eventos").string();
        authority.ConfigurarComponente(*nfe, "SP", taHomologacao);
        files.SetPathSalvar((dir / "salvar").string());
        files.PathNFe = (dir / "nfe-lib").string();
        files.PathInu = (dir / "inu").string();
        files.SetPathSchemas(schemas.string() + "/");
        nfe->Configuracoes().WebServices().SetTentativas(2);
        fs::create_directories(dir / "programa");
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Stage boundaries of one run: the time at which each stage ended.
class StageClock {
public:
    void Start() {
        ended_.fill({-1, -1});
        last_ = {bench::ProcessCpuSeconds(), WallSeconds()};
        start_ = last_;
        polling_ = false;
    }
    // A memo line: the stage it closes, by the text the command writes.
    void Line(const std::string& line) {
        struct Mark {
            const char* text;
            Stage closes;
        };
        static const Mark marks[] = {
            {". Gerando arquivo xml...", kBuild},          {". Arquivo xml gerado com sucesso", kWrite},
            {". Arquivo xml validado com sucesso", kSign}, {". Buscando número de recibo...", kSave},
            {". Recibo recuperado com êxito", kSend},      {". Buscando número de protocolo...", kReceipt},
        };
        for (const Mark& m : marks)
            if (line.find(m.text) != std::string::npos) End(m.closes);
        if (line.find(". Buscando número de protocolo...") != std::string::npos) polling_ = true;
    }
    // The component back to idle after a receipt query closes the poll.
    void Status(TStatusVrelNFe status) {
        if (polling_ && status == stIdle) End(kPoll);
    }
    void Finish() { End(kBooking); }

    bool Complete() const {
        for (const auto& e : ended_)
            if (e[0] < 0) return false;
        return true;
    }
    // CPU and wall seconds of each stage, added to the totals.
    void AddTo(std::array<std::array<double, 2>, kStages>& totals) const {
        std::array<double, 2> from = start_;
        for (int s = 0; s < kStages; ++s) {
            totals[s][0] += ended_[s][0] - from[0];
            totals[s][1] += ended_[s][1] - from[1];
            from = ended_[s];
        }
    }

private:
    void End(Stage s) {
        last_ = {bench::ProcessCpuSeconds(), WallSeconds()};
        ended_[s] = last_;
    }
    std::array<std::array<double, 2>, kStages> ended_{};
    std::array<double, 2> start_{}, last_{};
    bool polling_ = false;
};

// One command run, kept out of line so that a profiler can single out the
// measured runs from the first one.
[[gnu::noinline]] void RunCommand(const TNFeCommandInputs& in) { ProcessNFeCommand(in); }

void CreateSendAuthorise(benchmark::State& state) {
    Setup& setup = TheSetup();
    if (!setup.error.empty()) return state.SkipWithError(setup.error.c_str());
    const FakeProcess fake(setup.authority.Log());
    TVrelMail mail;
    TCommandMemos memos;
    StageClock clock;
    memos.mCriacao.OnChange = [&] {
        if (memos.mCriacao.Count() > 0) clock.Line(memos.mCriacao.Lines[memos.mCriacao.Count() - 1]);
    };
    setup.nfe->OnStatusChange = [&](TVrelDFe*) { clock.Status(setup.nfe->Status()); };
    const std::string log = (setup.dir / "ZorvNFeEmailEnvio.txt").string();
    std::array<std::array<double, 2>, kStages> totals{};
    double fakeCpu = 0;
    // The first run of the process loads the certificate, the schemas and
    // the TLS context (the program pays that once, at its first command): it
    // is run before the measured ones and reported on its own.
    static double firstRunCpu = -1;
    const auto inputs = [&](TVrelNFeCmd& command) {
        command.SetComando(std::string("NFE.CriarEnviarNFe(") + kNumord + ",1)");
        TNFeCommandInputs in{*setup.nfe, setup.connection, 0,  log,   kNumord, "S",    "1",     "",
                             "",          "",               "", "",    "",      "",     "",      nullptr,
                             false,       false,            false, false, command, false, mail, &memos};
        in.programFolder = (setup.dir / "programa").string();
        return in;
    };
    if (firstRunCpu < 0) {
        TVrelNFeCmd command;
        const double start = bench::ProcessCpuSeconds();
        ProcessNFeCommand(inputs(command));
        firstRunCpu = bench::ProcessCpuSeconds() - start;
        memos.mCriacao.Clear();
    }
    for (auto _ : state) {
        TVrelNFeCmd command;
        const TNFeCommandInputs in = inputs(command);
        const double fakeBefore = fake.Found() ? fake.CpuSeconds() : 0;
        clock.Start();
        RunCommand(in);
        clock.Finish();
        fakeCpu += fake.Found() ? fake.CpuSeconds() - fakeBefore : 0;
        if (!clock.Complete() || command.Resposta().find("[NFE") == std::string::npos ||
            memos.mCriacao.Lines.Text().find("Nota enviada com êxito") == std::string::npos) {
            state.SkipWithError("the invoice was not authorised: see the creation memo");
            std::fprintf(stderr, "%s\n%s\n", memos.mCriacao.Lines.Text().c_str(), command.Resposta().c_str());
            break;
        }
        clock.AddTo(totals);
        memos.mCriacao.Clear();
    }
    setup.nfe->OnStatusChange = nullptr;
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return;
    double clientCpu = 0, wall = 0;
    for (int s = 0; s < kStages; ++s) {
        state.counters[std::string(kStageNames[s]) + "_cpu"] = totals[s][0] / n * 1e3;
        state.counters[std::string(kStageNames[s]) + "_wall"] = totals[s][1] / n * 1e3;
        clientCpu += totals[s][0];
        wall += totals[s][1];
    }
    state.counters["client_cpu"] = clientCpu / n * 1e3;
    state.counters["first_run_cpu"] = firstRunCpu * 1e3;
    state.counters["wall"] = wall / n * 1e3;
    if (fake.Found()) state.counters["fake_cpu"] = fakeCpu / n * 1e3;
}
BENCHMARK(CreateSendAuthorise)->Name("CriarEnviarNFe/41items")->Unit(benchmark::kMillisecond)->Repetitions(5)->MinTime(2.0);

// Prints each stage's median (over the repetitions) of client CPU and wall
// milliseconds, the client's whole share against the 20 ms budget, and the load.
class SummaryReporter : public bench::RepetitionReporter {
public:
    void Measured(const Run& r) override {
        for (const auto& [name, counter] : r.counters) values_[name].Add(static_cast<double>(counter));
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (values_.empty()) return;
        const std::size_t runs = values_.begin()->second.Count();
        std::printf("median of %zu repetitions, ms per invoice    client CPU     wall\n", runs);
        for (const char* stage : kStageNames)
            std::printf("  %-8s                                 %8.2f %8.2f\n", stage,
                        Median(std::string(stage) + "_cpu"), Median(std::string(stage) + "_wall"));
        std::printf("  whole run                                %8.2f %8.2f\n", Median("client_cpu"), Median("wall"));
        std::printf("  the process's first run (certificate, schemas, TLS) %8.2f\n", Median("first_run_cpu"));
        if (values_.count("fake_cpu")) std::printf("  the fake authority's own CPU             %8.2f\n", Median("fake_cpu"));
        std::printf("client share %s the 20 ms budget; load average (1 min): %s before, %s after\n",
                    Median("client_cpu") < 20 ? "within" : "OVER", loadBefore_.c_str(), bench::LoadAverage().c_str());
    }

private:
    double Median(const std::string& name) const {
        const auto it = values_.find(name);
        return it == values_.end() ? 0 : it->second.Median();
    }
    std::map<std::string, bench::Repetitions> values_;
    std::string loadBefore_ = bench::LoadAverage();
};

}  // namespace

int main(int argc, char** argv) {
    vrel::KeepFreedMemoryForReuse();  // as the program does at start-up
    return vrel::bench::RunBenchmarks<SummaryReporter>(argc, argv);
}
