// The store-based certificate back-end beside the OpenSSL one: signing one
// invoice (sample 07 without its signature) with the same key in the same
// run, and finding a certificate by serial number in a store folder of 200
// certificates, cold (a new store object each time: the folder is read) and
// cached (one store object: only the folder listing and a stat of each file
// are repeated); and
// signing with a SoftHSM2 token key through the back-end beside the
// pkcs11-tool program signing the same bytes (a process per signature).
// pkcs11-tool starts, loads the module, logs in and finds the key for each
// signature, which our warm entry did once before, so two entries make the
// comparison like for like: ours cold (a new back-end per signature: module,
// certificate, login and signature, all but a process start), and
// pkcs11-tool's run without the signature (start, module, login, key
// search), the share of its signing run that is not the signature. The
// token entries report CPU per signature in cpu_ms (ours the process's,
// pkcs11-tool's its own processes') beside the wall time.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "tests/TempFiles.h"
#include "tests/dfe_core/NFeSampleText.h"

namespace {

namespace fs = std::filesystem;
using vrel::TDFeSSL;

constexpr int kStoreSize = 200;

struct Material {
    vrel::test::TempDir dir;
    fs::path pfx, store;
    std::string unsignedXml;

    Material() {
        const std::string d = dir.path().string();
        const std::string cmd =
            "cd " + d + " && (openssl genrsa -out key.pem 2048 && openssl req -x509 -key key.pem -out cert.pem "
            "-days 365 -subj '/C=BR/CN=EMPRESA BENCH LTDA:11222333000181' && openssl pkcs12 -export -inkey key.pem "
            "-in cert.pem -passout pass:1234 -out test.pfx && mkdir -m 700 store && for i in $(seq 1 " +
            std::to_string(kStoreSize) +
            "); do openssl req -x509 -key key.pem -set_serial $((0x100000 + i)) -days 365 -subj \"/CN=LOJA $i\" "
            "-out c.pem && cat c.pem key.pem > store/c$i.pem && chmod 600 store/c$i.pem || exit 1; done) "
            ">/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the material");
        pfx = dir / "test.pfx";
        store = dir / "store";
        const fs::path sample =
            fs::path(VREL_SHARED_DIR) / "samples" / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
        if (!fs::exists(sample)) throw std::runtime_error("sample 07 is absent");
        unsignedXml = vrel::test::WrittenWithoutSignature(vrel::test::ReadFile(sample));
        MakeToken();
    }

    static constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
    bool token = false;

    // A SoftHSM2 token "bench" (PIN 1234) holding the bench key (id 01) and a
    // certificate of serial 0BE4C4.
    void MakeToken() {
        if (!fs::exists(kModule)) return;
        const std::string d = dir.path().string();
        vrel::test::WriteFile(dir / "softhsm2.conf",
                              "directories.tokendir = " + d + "/tokens\nobjectstore.backend = file\n"
                              "log.level = ERROR\n");
        ::setenv("SOFTHSM2_CONF", (d + "/softhsm2.conf").c_str(), 1);
        const std::string cmd =
            "cd " + d + " && (mkdir tokens && softhsm2-util --init-token --free --label bench --pin 1234 --so-pin "
            "5678 && openssl pkcs8 -topk8 -nocrypt -in key.pem -out key8.pem && softhsm2-util --import key8.pem "
            "--token bench --label chave --id 01 --pin 1234 && openssl req -x509 -key key.pem -set_serial 0x0BE4C4 "
            "-days 365 -subj /CN=TOKEN -outform DER -out tok.der && pkcs11-tool --module " +
            kModule + " --login --pin 1234 --write-object tok.der --type cert --id 01 && head -c 1024 /dev/urandom "
            "> dados.bin) >/dev/null 2>&1";
        token = std::system(cmd.c_str()) == 0;
    }
};

Material& M() {
    static Material m;
    return m;
}

void SignInvoice(benchmark::State& state, vrel::TSSLCryptLib lib) {
    M();
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(lib);
    ssl.SetSSLXmlSignLib(vrel::xsLibXml2);
    ssl.SetDadosPFX(vrel::test::ReadFile(M().pfx));
    ssl.SetSenha("1234");
    ssl.CarregarCertificado();
    for (auto _ : state)
        benchmark::DoNotOptimize(ssl.Assinar(M().unsignedXml, "NFe", "infNFe", "", "", "", "Id"));
}

void BM_SignInvoice_OpenSSL(benchmark::State& state) { SignInvoice(state, vrel::cryOpenSSL); }
void BM_SignInvoice_Store(benchmark::State& state) { SignInvoice(state, vrel::cryWinCrypt); }
BENCHMARK(BM_SignInvoice_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInvoice_Store)->Unit(benchmark::kMillisecond);

// The last certificate of the folder by serial number, the folder read each time.
void BM_FindBySerial_200(benchmark::State& state) {
    const std::string serial = "10" + std::string("00C8");  // 0x100000 + 200
    const std::string pasta = M().store.string();
    for (auto _ : state) {
        vrel::TCertStore store(pasta, "none");
        auto ctx = store.Localizar(serial, "");
        if (!ctx) state.SkipWithError("serial number not found");
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_FindBySerial_200)->Unit(benchmark::kMillisecond);

// The same look-up on one store object that has read the folder before.
void BM_FindBySerial_200_Cached(benchmark::State& state) {
    const std::string serial = "10" + std::string("00C8");
    vrel::TCertStore store(M().store.string(), "none");
    if (!store.Localizar(serial, "")) state.SkipWithError("serial number not found");
    for (auto _ : state) {
        auto ctx = store.Localizar(serial, "");
        if (!ctx) state.SkipWithError("serial number not found");
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_FindBySerial_200_Cached)->Unit(benchmark::kMicrosecond);

// The back-end of a token signature: the module, the key's certificate and the login.
void LoadToken(TDFeSSL& ssl) {
    ssl.SetSSLCryptLib(vrel::cryWinCrypt);
    ssl.SetPastaStoreCertificados((M().dir / "nenhuma").string());
    ssl.SetModuloPKCS11(Material::kModule);
    ssl.SetNumeroSerie("0BE4C4");
    ssl.SetSenha("1234");
    ssl.CarregarCertificado();
}

// A signature with the module loaded and the login made before (warm), or
// with a new back-end loading and logging in for each one (cold).
void TokenSign(benchmark::State& state, bool cold) {
    if (!M().token) {
        state.SkipWithError("SoftHSM2 is not installed");
        return;
    }
    const std::string dados = vrel::test::ReadFile(M().dir / "dados.bin");
    std::unique_ptr<TDFeSSL> warm;
    if (!cold) {
        warm = std::make_unique<TDFeSSL>();
        LoadToken(*warm);
    }
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = vrel::bench::ProcessCpuSeconds();
        if (cold) {
            TDFeSSL ssl;
            LoadToken(ssl);
            benchmark::DoNotOptimize(ssl.CalcHash(dados, vrel::dgstSHA256, vrel::outBinary, true));
        } else {
            benchmark::DoNotOptimize(warm->CalcHash(dados, vrel::dgstSHA256, vrel::outBinary, true));
        }
        cpu += vrel::bench::ProcessCpuSeconds() - cpu0;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
void BM_TokenSign_Store(benchmark::State& state) { TokenSign(state, false); }
void BM_TokenSign_Store_Cold(benchmark::State& state) { TokenSign(state, true); }
BENCHMARK(BM_TokenSign_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenSign_Store_Cold)->Unit(benchmark::kMillisecond);

// One pkcs11-tool run per iteration with `action` after the login.
void Pkcs11ToolRun(benchmark::State& state, const std::string& action) {
    if (!M().token) {
        state.SkipWithError("SoftHSM2 is not installed");
        return;
    }
    const std::string cmd = std::string("pkcs11-tool --module ") + Material::kModule + " --login --pin 1234 " +
                            action + " >/dev/null 2>&1";
    double cpu = 0;
    for (auto _ : state) {
        const auto [wall, processes] = vrel::bench::TimeCommand(cmd);
        if (wall < 0) {
            state.SkipWithError("pkcs11-tool failed");
            break;
        }
        state.SetIterationTime(wall);
        cpu += processes;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

void BM_TokenSign_Pkcs11Tool(benchmark::State& state) {
    const std::string d = M().dir.path().string();
    Pkcs11ToolRun(state, "--id 01 --sign --mechanism SHA256-RSA-PKCS -i " + d + "/dados.bin -o " + d + "/dados.sig");
}
BENCHMARK(BM_TokenSign_Pkcs11Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The same run without the signature: the key found, nothing signed.
void BM_TokenLogin_Pkcs11Tool(benchmark::State& state) {
    Pkcs11ToolRun(state, "--list-objects --type privkey --id 01");
}
BENCHMARK(BM_TokenLogin_Pkcs11Tool)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
