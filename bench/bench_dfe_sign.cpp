// Signing, verifying and validating sample 01's NFe (41 items, one line,
// RSA-2048, SHA-1) through the facade with the OpenSSL and libxml2 back-ends,
// side by side with the xmlsec library (the engine of the xmlsec1 tool) and
// with libxml2's own schema validation, in the same run, with the same key.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "tests/TempFiles.h"
#include "tests/dfe_core/NFeSampleText.h"

namespace {

namespace fs = std::filesystem;
using vrel::TDFeSSL;

// Shared by the PFX export, the facade and the xmlsec key load; all three must use the same value
// or the key will not open.
constexpr const char* kPassword = "1234";

// The material of the run: a key and certificate in a PFX made with the
// openssl program, the unsigned one-line NFe, its template and our signed
// form.
struct Material {
    // pfx points into this folder, so the folder has to live as long as the material does.
    vrel::test::TempDir dir;
    fs::path pfx;
    std::string unsignedXml;
    std::string templateXml;
    std::string signedXml;
    fs::path schema;
    std::string sample;

    // Builds what every benchmark needs and throws if any of it is unobtainable. templateXml and
    // signedXml stay empty here and are filled by the first benchmark that asks for them.
    Material() {
        const std::string d = dir.path().string();
        // The cd affects only the child shell, so the relative file names land in the temporary
        // folder while the program's working directory stays put. The && chain makes a failure at
        // any step reach the exit status, which is the only signal left because the output is
        // discarded.
        const std::string cmd = "cd " + d +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                                "-days 365 -subj '/C=BR/CN=EMPRESA BENCH LTDA:11222333000181' >/dev/null 2>&1"
                                " && openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:" +
                                std::string(kPassword) + " -out test.pfx >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make the key material");
        pfx = dir / "test.pfx";
        sample = vrel::bench::ReadSample("01_");
        if (sample.empty()) throw std::runtime_error("sample 01 is absent");
        schema = fs::path(VREL_SHARED_DIR) / "schemas" / "PL_009_V4" / "procNFe_v4.00.xsd";
        unsignedXml = vrel::test::UnsignedNFeOf(sample);
    }
};

// Built on the first call, so a run that only lists the benchmarks never starts openssl. The
// benchmarks first reach it before their loops, which keeps key generation out of the timings.
Material& TheMaterial() {
    static Material material;
    return material;
}

// Libraries, PFX path and password are set before the certificate is loaded. Loading it here means
// the timed loops start with a ready certificate.
std::unique_ptr<TDFeSSL> Facade() {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(vrel::cryOpenSSL);
    ssl->SetSSLXmlSignLib(vrel::xsLibXml2);
    ssl->SetArquivoPFX(TheMaterial().pfx.string());
    ssl->SetSenha(kPassword);
    ssl->CarregarCertificado();
    return ssl;
}

// The xmlsec library, initialised once for the program.
struct Xmlsec {
    // Used for signing; each signature takes a duplicate of it.
    xmlSecKeyPtr key = nullptr;
    xmlSecKeysMngrPtr keys = nullptr;
    Xmlsec() {
        if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw std::runtime_error("xmlsec could not be initialised");
        key = xmlSecCryptoAppKeyLoad(TheMaterial().pfx.c_str(), xmlSecKeyDataFormatPkcs12, kPassword, nullptr,
                                     nullptr);
        if (!key) throw std::runtime_error("xmlsec could not load the PFX");
        keys = xmlSecKeysMngrCreate();
        // The manager is initialised but the key above is not put into it: verification gets its
        // key from the certificate inside the signature.
        if (!keys || xmlSecCryptoAppDefaultKeysMngrInit(keys) < 0)
            throw std::runtime_error("xmlsec keys manager failed");
    }
};

Xmlsec& TheXmlsec() {
    static Xmlsec xmlsec;
    return xmlsec;
}

// Null-terminated list of attribute names to register as XML IDs. The document has no DTD to
// declare them, so without this the signature's "#..." reference could not be resolved.
const xmlChar* kIds[] = {BAD_CAST "Id", nullptr};

// Parse, sign and serialise one document with xmlsec.
std::string XmlsecSign(const std::string& templateXml) {
    xmlDocPtr doc = xmlReadMemory(templateXml.data(), static_cast<int>(templateXml.size()), nullptr, nullptr, 0);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlSecAddIDs(doc, root, kIds);
    xmlNodePtr node = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    // The context owns signKey and frees it when destroyed. Handing over the shared key itself
    // would leave the next iteration with a freed one.
    ctx->signKey = xmlSecKeyDuplicate(TheXmlsec().key);
    // Fills the digest and signature values into the template node in place, which is why the
    // whole document is serialised afterwards.
    if (xmlSecDSigCtxSign(ctx, node) < 0) throw std::runtime_error("xmlsec signing failed");
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    // Copies the bytes before the buffer, allocated by libxml2, is given back with xmlFree.
    std::string out(reinterpret_cast<char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return out;
}

bool XmlsecVerify(const std::string& signedXml) {
    xmlDocPtr doc = xmlReadMemory(signedXml.data(), static_cast<int>(signedXml.size()), nullptr, nullptr, 0);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlSecAddIDs(doc, root, kIds);
    xmlNodePtr node = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(TheXmlsec().keys);
    // The certificate carried in the signature, without a chain (xmlsec1 --insecure).
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    // Both tests are needed: the return value says whether the processing could be carried out,
    // while the status says whether the signature matched. A wrong signature can return without
    // error and still have a failed status.
    const bool ok = xmlSecDSigCtxVerify(ctx, node) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return ok;
}

void BM_Sign_Facade(benchmark::State& state) {
    auto ssl = Facade();
    const std::string& xml = TheMaterial().unsignedXml;
    for (auto _ : state) benchmark::DoNotOptimize(ssl->Assinar(xml, "NFe", "infNFe", "", "", "", "Id"));
}
BENCHMARK(BM_Sign_Facade)->Unit(benchmark::kMillisecond);

void BM_Sign_Xmlsec(benchmark::State& state) {
    Material& m = TheMaterial();
    // The template is made once by the facade and kept in the shared material, so repeated calls
    // of this function sign the same text.
    if (m.templateXml.empty()) {
        auto ssl = Facade();
        m.templateXml = ssl->SSLXmlSignClass()->AdicionarModeloAssinatura(m.unsignedXml, true, "NFe", "", "Id");
    }
    // Forces the one-time xmlsec initialisation and key load now; otherwise the first XmlsecSign
    // would pay for it inside the timed loop.
    TheXmlsec();
    for (auto _ : state) benchmark::DoNotOptimize(XmlsecSign(m.templateXml));
}
BENCHMARK(BM_Sign_Xmlsec)->Unit(benchmark::kMillisecond);

// Signs on the first call and returns the stored text afterwards, so both verification benchmarks
// check exactly the same bytes.
const std::string& SignedXml() {
    Material& m = TheMaterial();
    if (m.signedXml.empty()) m.signedXml = Facade()->Assinar(m.unsignedXml, "NFe", "infNFe", "", "", "", "Id");
    return m.signedXml;
}

void BM_Verify_Facade(benchmark::State& state) {
    auto ssl = Facade();
    const std::string& xml = SignedXml();
    std::string msg;
    for (auto _ : state)
        if (!ssl->VerificarAssinatura(xml, msg, "infNFe")) state.SkipWithError(msg.c_str());
}
BENCHMARK(BM_Verify_Facade)->Unit(benchmark::kMillisecond);

void BM_Verify_Xmlsec(benchmark::State& state) {
    const std::string& xml = SignedXml();
    TheXmlsec();
    for (auto _ : state)
        if (!XmlsecVerify(xml)) state.SkipWithError("xmlsec rejected the signature");
}
BENCHMARK(BM_Verify_Xmlsec)->Unit(benchmark::kMillisecond);

void BM_Validate_Facade(benchmark::State& state) {
    // Validation takes the complete sample rather than the extracted unsigned NFe, because the
    // schema chosen in Material is the procNFe one.
    auto ssl = Facade();
    const Material& m = TheMaterial();
    std::string msg;
    for (auto _ : state)
        if (!ssl->Validar(m.sample, m.schema.string(), msg)) state.SkipWithError(msg.c_str());
}
BENCHMARK(BM_Validate_Facade)->Unit(benchmark::kMillisecond);

void BM_Validate_LibXml2(benchmark::State& state) {
    const Material& m = TheMaterial();
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(m.schema.c_str());
    // The schema is compiled once outside the loop, so an iteration measures only parsing and
    // validating the document. The parser context is no longer needed once the schema exists.
    xmlSchemaPtr schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(m.sample.data(), static_cast<int>(m.sample.size()), nullptr, nullptr, 0);
        xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
        // libxml2 returns 0 for a valid document, a positive code for an invalid one and -1 for an
        // internal error, so anything but 0 is reported.
        if (xmlSchemaValidateDoc(valid, doc) != 0) state.SkipWithError("schema validation failed");
        xmlSchemaFreeValidCtxt(valid);
        xmlFreeDoc(doc);
    }
    // Freed only after the loop, since each validation context refers to the schema.
    xmlSchemaFree(schema);
}
BENCHMARK(BM_Validate_LibXml2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
