// Every back-end preset of the settings page (and the custom combinations)
// signs sample 07 stripped of its signature with a certificate loaded from a
// file, from the store by serial number (with and without a password) and
// from a token: the result is byte-identical across back-ends, verifies with
// xmlsec1, and the MSXML back-ends' validation agrees with xmllint.
#include <gtest/gtest.h>

#include <string>

#include "CertStoreMaterial.h"
#include "NFeSampleText.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeXsMsXml.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel {
namespace {

using test::CertStoreMaterial;
using test::ErrorTextOf;
using test::RunCommand;
using test::ShellQuote;

// One row of the table below: certificate back-end, HTTP back-end and signer, with a name for the
// failure trace. Signing sends nothing, but the HTTP choice is applied too so that the whole
// preset is set up.
struct Trio {
    const char* nome;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
};

// The presets libOpenSSL, libCapicom, libCapicomTarnelSoap and libWinCrypt,
// then custom combinations.
constexpr Trio kTrios[] = {
    {"libOpenSSL", cryOpenSSL, httpOpenSSL, xsLibXml2},
    {"libCapicom", cryCapicom, httpWinINet, xsMsXmlCapicom},
    {"libCapicomTarnelSoap", cryCapicom, httpIndy, xsMsXmlCapicom},
    {"libWinCrypt", cryWinCrypt, httpWinHttp, xsLibXml2},
    {"custom WinCrypt+MsXml", cryWinCrypt, httpOpenSSL, xsMsXml},
    {"custom OpenSSL+MsXml", cryOpenSSL, httpOpenSSL, xsMsXml},
    {"custom Capicom+LibXml2", cryCapicom, httpOpenSSL, xsLibXml2},
};

// Returns an empty text when the sample is absent, which SetUp turns into a skip.
std::string SampleSemAssinatura() {
    const auto sample = test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
    if (!std::filesystem::exists(sample)) return {};
    return test::WrittenWithoutSignature(test::ReadFile(sample));
}

// The setters do not check the three choices against each other. A signer that does not fit the
// certificate back-end is accepted here and refused when it signs.
void Aplicar(TDFeSSL& ssl, const Trio& t) {
    ssl.SetSSLCryptLib(t.crypt);
    ssl.SetSSLHttpLib(t.http);
    ssl.SetSSLXmlSignLib(t.xmlSign);
}

// Every signature in these tests goes through the same arguments, without which a comparison byte
// by byte would mean nothing.
std::string Assinar(TDFeSSL& ssl, const std::string& xml) { return ssl.Assinar(xml, "NFe", "infNFe", "", "", "", "Id"); }

// xmlsec1's verdict with the given trust options.
void ExpectXmlsecVerifies(const std::string& xml, const std::string& confianca) {
    test::TempDir dir;
    test::WriteFile(dir / "nfe.xml", xml);
    // The option declares Id of infNFe as an ID attribute; with no DTD, xmlsec1 could not
    // otherwise find the element the signature refers to. Error output is merged so that a failure
    // shows its reason.
    const auto run = RunCommand("xmlsec1 --verify " + confianca + " --id-attr:Id infNFe " +
                                ShellQuote((dir / "nfe.xml").string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

class DFeSigningPresetsTest : public ::testing::Test {
protected:
    // A skip raised here also keeps the test body from running, so the tests can rely on xml_
    // being filled.
    void SetUp() override {
        if (!test::HasProgram("xmlsec1")) GTEST_SKIP() << "skipped: xmlsec1 is not installed";
        xml_ = SampleSemAssinatura();
        if (xml_.empty()) GTEST_SKIP() << "skipped: sample 07 is not in the shared folder";
    }
    std::string xml_;
};

TEST_F(DFeSigningPresetsTest, EveryPresetSignsTheSameBytesFromFileAndStore) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    // Just the root is trusted. The intermediate is handed over as untrusted, a link that must
    // itself be verified up to the root.
    const std::string confianca = "--trusted-pem " + ShellQuote(m->File("root.pem").string()) + " --untrusted-pem " +
                                  ShellQuote(m->File("inter.pem").string());
    // The reference: the OpenSSL back-end with the libxml2 signer.
    TDFeSSL ref;
    Aplicar(ref, kTrios[0]);
    // The reference gets the PFX as bytes while the loop gives a path, so the first row also
    // compares these two ways of loading.
    ref.SetDadosPFX(test::ReadFile(m->File("company-chain.pfx")));
    ref.SetSenha(test::kStorePassword);
    const std::string esperado = Assinar(ref, xml_);
    // The reference is checked by an outside tool once; results equal to it byte by byte need no
    // check of their own. This works because the signature scheme gives the same bytes for the
    // same key and input.
    ExpectXmlsecVerifies(esperado, confianca);

    // Two certificates go into the store, so the serial number really has to select one.
    const auto store = m->NewStore({"company-chain.pfx", "person-with-key.pem"});
    for (const Trio& t : kTrios) {
        SCOPED_TRACE(t.nome);
        TDFeSSL porArquivo;
        Aplicar(porArquivo, t);
        porArquivo.SetArquivoPFX(m->File("company-chain.pfx").string());
        porArquivo.SetSenha(test::kStorePassword);
        EXPECT_EQ(Assinar(porArquivo, xml_), esperado);
        if (t.crypt == cryOpenSSL) continue;  // no store behind the OpenSSL back-end

        TDFeSSL porSerie;
        Aplicar(porSerie, t);
        porSerie.SetPastaStoreCertificados(store.string());
        porSerie.SetModuloPKCS11("none");
        // The serial number is the sole source given here, so the certificate has to be found by
        // it.
        porSerie.SetNumeroSerie(test::kCompanySerial);
        porSerie.SetSenha(test::kStorePassword);
        EXPECT_EQ(Assinar(porSerie, xml_), esperado);
    }
}

TEST_F(DFeSigningPresetsTest, CertificateBySerialNumberWithoutPassword) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    TDFeSSL ref;
    Aplicar(ref, kTrios[0]);
    // No password is set for this file or for the store below, which is the point of this test.
    ref.SetDadosPFX(test::ReadFile(m->File("person-nopass.pfx")));
    const std::string esperado = Assinar(ref, xml_);
    ExpectXmlsecVerifies(esperado, "--trusted-pem " + ShellQuote(m->File("root.pem").string()) + " --untrusted-pem " +
                                       ShellQuote(m->File("inter.pem").string()));

    // The store gets the same person's key from another file, so equal bytes show that both routes
    // end at the same key and certificate.
    const auto store = m->NewStore({"person-with-key.pem"});
    for (const Trio& t : kTrios) {
        if (t.crypt == cryOpenSSL) continue;
        SCOPED_TRACE(t.nome);
        TDFeSSL ssl;
        Aplicar(ssl, t);
        ssl.SetPastaStoreCertificados(store.string());
        ssl.SetModuloPKCS11("none");
        ssl.SetNumeroSerie(test::kPersonSerial);
        EXPECT_EQ(Assinar(ssl, xml_), esperado);
    }
}

TEST_F(DFeSigningPresetsTest, TokenKeySignsAnInvoiceThatVerifies) {
    VREL_REQUIRE_TOKEN(m);
    // The OpenSSL rows are skipped, so there is no outside reference here: the first result takes
    // that part.
    std::string primeiro;
    for (const Trio& t : kTrios) {
        if (t.crypt == cryOpenSSL) continue;
        SCOPED_TRACE(t.nome);
        TDFeSSL ssl;
        Aplicar(ssl, t);
        // The store is built from an empty list, which leaves the token as the place where the
        // serial number can be found.
        ssl.SetPastaStoreCertificados(m->NewStore({}).string());
        ssl.SetModuloPKCS11(CertStoreMaterial::kSoftHsmModule);
        ssl.SetNumeroSerie(test::kTokenSerial);
        // For a token the password is its PIN.
        ssl.SetSenha(test::kTokenPin);
        const std::string assinado = Assinar(ssl, xml_);
        if (primeiro.empty()) {
            primeiro = assinado;
            // Verified once, with the token's certificate trusted directly and no intermediate.
            // Later rows must equal this text and are covered by it.
            ExpectXmlsecVerifies(assinado, "--trusted-pem " + ShellQuote(m->File("token.pem").string()));
        }
        EXPECT_EQ(assinado, primeiro);
    }
}

TEST_F(DFeSigningPresetsTest, MsXmlBackEndsVerifyValidateAndRefuseAsTheirContractSays) {
    VREL_REQUIRE_STORE_MATERIAL(m);
    const auto schema = test::SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd";
    if (!std::filesystem::exists(schema)) GTEST_SKIP() << "skipped: " << schema << " is not in the shared folder";

    TDFeSSL ssl;
    Aplicar(ssl, kTrios[1]);  // libCapicom
    ssl.SetArquivoPFX(m->File("company-chain.pfx").string());
    ssl.SetSenha(test::kStorePassword);
    const std::string assinado = Assinar(ssl, xml_);
    std::string erro;
    EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro, "infNFe")) << erro;

    // Validation agrees with xmllint, for the signed invoice and for one
    // missing a required element.
    std::string semEmit = assinado;
    // Cuts from "<emit>" through the end of "</emit>"; the 7 is the length of the closing tag. The
    // signature no longer matches, but validation looks at the schema alone.
    semEmit.erase(semEmit.find("<emit>"), semEmit.find("</emit>") + 7 - semEmit.find("<emit>"));
    // The cast gives both pointers the same type, without which the braced list has no common
    // element type.
    for (const std::string* doc : {&assinado, static_cast<const std::string*>(&semEmit)}) {
        test::TempDir dir;
        test::WriteFile(dir / "nfe.xml", *doc);
        const auto lint = RunCommand("xmllint --noout --schema " + ShellQuote(schema.string()) + " " +
                                     ShellQuote((dir / "nfe.xml").string()) + " 2>&1");
        for (TSSLXmlSignLib lib : {xsMsXml, xsMsXmlCapicom}) {
            // Changing the signer keeps the rest of the facade as it was, so both MSXML back-ends
            // judge the same text.
            ssl.SetSSLXmlSignLib(lib);
            std::string msg;
            // The expected answer is xmllint's verdict and not a fixed value, so the test asks for
            // agreement on both documents.
            EXPECT_EQ(ssl.Validar(*doc, schema.string(), msg), lint.exitCode == 0) << msg << "\n" << lint.output;
        }
    }

    // A signature without its certificate.
    std::string semCertificado = assinado;
    const auto ini = semCertificado.find("<X509Data>");
    // The 11 is the length of "</X509Data>", so the whole element goes and the rest of the
    // signature stays.
    semCertificado.erase(ini, semCertificado.find("</X509Data>") + 11 - ini);
    ssl.SetSSLXmlSignLib(xsMsXml);
    EXPECT_FALSE(ssl.VerificarAssinatura(semCertificado, erro, "infNFe"));
    EXPECT_EQ(erro, "Erro ao ler <X509Data> da Assinatura");

    // The CAPICOM signer needs the CAPICOM certificate back-end.
    TDFeSSL outro;
    // This row pairs WinCrypt with another signer. The CAPICOM signer then replaces it without
    // complaint, and the mismatch is reported when Assinar runs.
    Aplicar(outro, kTrios[3]);
    outro.SetSSLXmlSignLib(xsMsXmlCapicom);
    outro.SetArquivoPFX(m->File("company-chain.pfx").string());
    outro.SetSenha(test::kStorePassword);
    EXPECT_EQ(ErrorTextOf<EVrelDFeException>([&] { Assinar(outro, xml_); }),
              "Erro de configuração. SSLCryptClass não é TDFeCapicom");
}

TEST(DFeMsXmlDefaultsTest, SignatureArgumentDefaults) {
    const std::string ds = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
    struct Caso {
        std::string node, ns, nodeEsperado, nsEsperado;
    } casos[] = {
        {"", "", ".//ds:Signature", ds},
        {"//x", ds, "//x", ds},
        {"", "xmlns:n=\"urn:n\"", ".//ds:Signature", ds + " xmlns:n=\"urn:n\""},
    };
    // Each case is copied because the function rewrites both arguments in place. An empty node
    // gets the default path, and the ds declaration is put in front of other namespaces but is not
    // repeated when already there.
    for (auto c : casos) {
        ApplySignatureDefaults(c.node, c.ns);
        EXPECT_EQ(c.node, c.nodeEsperado);
        EXPECT_EQ(c.ns, c.nsEsperado);
    }
}

// A text that is not a well-formed document: validation names the libxml2
// error code, its line and column; the signature check says only that the
// text could not be loaded. The same for both MSXML back-ends.
TEST(DFeMsXmlDefaultsTest, MalformedDocumentIsReportedWithLineAndPosition) {
    // Both checks begin with this sentence; validation adds CR LF and the parser's detail.
    const std::string carregar = "Não foi possível carregar o arquivo.";
    struct Caso {
        const char* nome;
        std::string texto;
        std::string detalhe;  // what follows CR LF
    } casos[] = {
        {"tags that do not match", "<NFe>\n  <infNFe>\n  </NFe>\n</infNFe>",
         "Err: 76, Lin: 4, Pos: 10 - Opening and ending tag mismatch: NFe line 1 and infNFe"},
        {"unclosed root", "<NFe><infNFe/>", "Err: 77, Lin: 1, Pos: 15 - Premature end of data in tag NFe line 1"},
        {"empty text", "", "Err: 4, Lin: 1, Pos: 1 - Document is empty"},
        {"text after the root", "<a/>\n<b/>", "Err: 5, Lin: 2, Pos: 1 - Extra content at the end of the document"},
        {"undefined entity", "<a>\n\n x &nada; </a>", "Err: 26, Lin: 3, Pos: 10 - Entity 'nada' not defined"},
    };
    test::TempDir dir;
    const std::string esquema = (dir / "a.xsd").string();
    // The schema must exist although no text gets as far as being compared with it, because
    // Validar refuses a missing file before anything else.
    test::WriteFile(esquema,
                    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"a\"/></xs:schema>");
    for (TSSLXmlSignLib lib : {xsMsXml, xsMsXmlCapicom}) {
        TDFeSSL ssl;
        // No certificate back-end or source is set: reading and validating a text does not need
        // one.
        ssl.SetSSLXmlSignLib(lib);
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nome);
            std::string msg;
            EXPECT_FALSE(ssl.Validar(c.texto, esquema, msg));
            EXPECT_EQ(msg, carregar + "\r\n" + c.detalhe);
            // Reuses msg, which still holds the longer validation text, so the equality below also
            // shows that it is overwritten and not appended to.
            EXPECT_FALSE(ssl.VerificarAssinatura(c.texto, msg, "infNFe"));
            EXPECT_EQ(msg, carregar);
        }
    }
    // The libxml2 back-end keeps its own text.
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(xsLibXml2);
    std::string msg;
    EXPECT_FALSE(ssl.Validar("<a>", esquema, msg));
    // rfind from position 0 can match just at the start, so this tests the prefix and leaves the
    // parser's detail open.
    EXPECT_EQ(msg.rfind("Erro: Falha ao interpretar o XML", 0), 0u) << msg;
}

}  // namespace
}  // namespace vrel
