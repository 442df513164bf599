// An invoice written by TNFeW and signed by the libxml2 signer, read into
// the invoice model and written again, still verifies: the model carries the
// signature group and the writer reproduces the signed content.
#include <gtest/gtest.h>

#include <string>

#include "DFeCertMaterial.h"
#include "NFeSampleText.h"
#include "TestSupport.h"
#include "dfe_core/ssl/VrelDFeXsLibXml2.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeR.h"
#include "nfe_model/vogNFeW.h"

namespace vrel {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::WrittenWithoutSignature;

TEST(XsLibXml2RoundTripTest, SignedInvoiceReadAndWrittenAgainStillVerifies) {
    VREL_REQUIRE_PROGRAM("xmlsec1");
    const auto samplePath = test::SamplesDir() / "07_nfeProc55_hom_SimplesNacional_ICMSSN202_sigOK.xml";
    VREL_REQUIRE_PATH(samplePath);
    VREL_REQUIRE_CERT_MATERIAL(m);

    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.SetDadosPFX(m->PfxBytes("company"));
    ssl.SetSenha(test::kPfxPassword);
    // An invoice as the system writes it, signed with the SHA-1 template.
    const std::string signedXml =
        ssl.Assinar(WrittenWithoutSignature(test::ReadFile(samplePath)), "NFe", "infNFe", "", "", "", "Id");

    TNFe nfe;
    TNFeR reader(&nfe);
    reader.Leitor().SetArquivo(signedXml);
    ASSERT_TRUE(reader.LerXml());
    EXPECT_EQ(nfe.signature.SignatureValue, ExtractTagContent(signedXml, "SignatureValue", false, false, false));
    TNFeW writer(&nfe);
    writer.GerarXml();
    const std::string written = writer.Gerador().ArquivoFormatoXML;
    ASSERT_NE(written.find("<SignatureValue>"), std::string::npos);

    test::TempDir dir;
    test::WriteFile(dir / "written.xml", written);
    const auto run = RunCommand("xmlsec1 --verify --trusted-pem " + ShellQuote(m->Cert("company").string()) +
                                " --id-attr:Id infNFe " + ShellQuote((dir / "written.xml").string()) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string msg;
    EXPECT_TRUE(ssl.VerificarAssinatura(written, msg, "infNFe")) << msg;
}

}  // namespace
}  // namespace vrel
