// Real NF-e documents read with the reader and written back with the writer:
// the written infNFe must equal the original element for element and value
// for value, and every written document must validate against the national
// layout's schemas.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "NFeWriterSupport.h"
#include "TestSupport.h"
#include "XmlLint.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

fs::path CompareScript() { return fs::path(VREL_SOURCE_DIR) / "tests" / "nfe_model" / "nfe_roundtrip_compare.py"; }

// The UTC offset written in the document's dhEmi ("-03:00").
std::string EmissionOffset(const std::string& xml) {
    const std::size_t at = xml.find("</dhEmi>");
    return at == std::string::npos || at < 6 ? "-03:00" : xml.substr(at - 6, 6);
}

struct TSample {
    std::string file;
    // Values that legitimately differ after writing, each for a rule of the
    // writer (see the design notes), as allowances of the compare script.
    std::vector<std::string> allowed;
    // Alerts the document really deserves (a part of the alert text).
    std::vector<std::string> alerts;
};

void PrintTo(const TSample& sample, std::ostream* out) { *out << sample.file; }

// Optional totals that the writer leaves out when they are zero.
const std::vector<std::string> kZeroOptional = {
    "infNFe/det*/imposto/vTotTrib=missing-if-zero",
    "infNFe/total/ICMSTot/vTotTrib=missing-if-zero",
    "infNFe/total/ICMSTot/vFCPUFDest=missing-if-zero",
    "infNFe/total/ICMSTot/vICMSUFDest=missing-if-zero",
    "infNFe/total/ICMSTot/vICMSUFRemet=missing-if-zero",
};

const std::vector<TSample>& Samples() {
    static const std::vector<TSample> samples = {
        // The published key was anonymised and its check digit is wrong: the
        // writer computes the key again from the identification fields.
        {"01_nfeProc55_prod_41itens_ICMS00_transp_vol_7dup.xml", {"infNFe/@Id", "infNFe/ide/cDV"}, {}},
        {"03_nfeProc55_prod_16itens_ICMS00-10_ST_boleto.xml", {}, {}},
        // Edited by its publisher: cDV does not match the key in the Id.
        {"04_nfeProc55_prod_PE_ICMS40_2dup.xml", {"infNFe/ide/cDV"}, {}},
        {"06_nfeProc55_prod_ICMS20_semPagamento90.xml", {}, {}},
        {"07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml", {}, {}},
        // An NFC-e of the test environment in contingency: its key check
        // digit is wrong, item 1 gets the fixed test-environment description,
        // empty GTINs become "SEM GTIN", zero withheld ICMS values are left
        // out of ICMS60, and the issuer's municipality code has a wrong
        // check digit.
        {"09_NFe65_NFCe_qrcode_signed_sigOK.xml",
         {"infNFe/@Id", "infNFe/ide/cDV", "infNFe/det[1]/prod/xProd", "infNFe/det*/prod/cEAN",
          "infNFe/det*/prod/cEANTrib", "infNFe/det*/imposto/ICMS/ICMS60/*=missing-if-zero"},
         {"ID:C10/cMun"}},
    };
    return samples;
}

struct TWritten {
    std::string xml;
    std::vector<std::string> alerts;
    bool processed = false;
};

TWritten ReadAndWrite(const fs::path& file) {
    const std::string original = test::ReadFile(file);
    test::TTimeZoneGuard zone(EmissionOffset(original));
    TNFe nfe;
    nfe.SetXMLString(original);
    TNFeW writer(&nfe);
    test::KeepTexts(writer);
    writer.GerarXml();
    TWritten result;
    result.xml = writer.Gerador().ArquivoFormatoXML;
    for (const std::string& alert : writer.Gerador().ListaDeAlertas) result.alerts.push_back(alert);
    result.processed = !nfe.procNFe.nProt.empty();
    return result;
}

class NFeWriterRoundTrip : public ::testing::TestWithParam<TSample> {};

TEST_P(NFeWriterRoundTrip, WritesTheReadDocumentBackUnchanged) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    const TSample& sample = GetParam();
    const fs::path file = test::SamplesDir() / sample.file;
    VREL_REQUIRE_PATH(file);

    const TWritten written = ReadAndWrite(file);
    for (const std::string& alert : written.alerts) {
        bool expected = false;
        for (const std::string& part : sample.alerts) expected = expected || alert.find(part) != std::string::npos;
        if (!expected) ADD_FAILURE() << "alert: " << alert;
    }
    EXPECT_EQ(written.alerts.size(), sample.alerts.size());

    test::TempDir dir;
    test::WriteFile(dir / "written.xml", written.xml);
    std::string command = "/usr/bin/python3 " + test::ShellQuote(CompareScript().string()) + " " +
                          test::ShellQuote(file.string()) + " " + test::ShellQuote((dir / "written.xml").string());
    for (const std::string& path : kZeroOptional) command += " " + test::ShellQuote(path);
    for (const std::string& path : sample.allowed) command += " " + test::ShellQuote(path);
    const test::CommandResult run = test::RunCommand(command + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_P(NFeWriterRoundTrip, WrittenDocumentValidatesAgainstTheSchema) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    VREL_REQUIRE_PROGRAM("xmllint");
    const fs::path file = test::SamplesDir() / GetParam().file;
    VREL_REQUIRE_PATH(file);
    const fs::path schemas = test::SchemasDir() / "PL_009_V4";
    VREL_REQUIRE_PATH(schemas);

    const TWritten written = ReadAndWrite(file);
    const fs::path schema = schemas / (written.processed ? "procNFe_v4.00.xsd" : "nfe_v4.00.xsd");
    EXPECT_EQ(test::XmlLintErrors(written.xml, schema), "");
}

INSTANTIATE_TEST_SUITE_P(NFeWriterSamples, NFeWriterRoundTrip, ::testing::ValuesIn(Samples()),
                         [](const ::testing::TestParamInfo<TSample>& info) {
                             return "S" + info.param.file.substr(0, 2);
                         });

}  // namespace
}  // namespace vrel
