// The store-based certificate back-end beside the OpenSSL one: signing one
// invoice (sample 07 without its signature) with the same key in the same
// run, and finding a certificate by serial number in a store folder of 200
// certificates (every look-up reads the folder: there is no cache).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
