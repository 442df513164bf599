// Real signed events: a correction letter as processed by the authority
// (sample 12) is read into its fields and written back as a batch whose
// event still verifies under the original signature; a signed cancellation
// batch (sample 14) is read and written back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "MessagesTestSupport.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_messages/vogEnvEventoNFe.h"
#include "nfe_messages/vogRetEnvEventoNFe.h"
#include "nfe_model/NFeServiceLayouts.h"
#include "nfe_model/VrelDFeUtil.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

const char* const kSample12 = "12_procEventoNFe_CCe110110_prod_sigOK_byteexact.xml";
const char* const kSample14 = "14_soap12_envEvento_cancel110111_signed_byteexact.xml";

// Base64 may be wrapped at any column, so line breaks and blanks carry no meaning in it. The text
// is taken by value, which leaves the caller's string untouched.
std::string WithoutBlanks(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
    return text;
}

// Most expected values are taken from the same file by XPath, independently of the reader under
// test; literals pin those whose form changes on reading, such as dates and enumerations.
TEST(Sample12Test, ProcessedCorrectionLetterIsReadIntoItsFields) {
    const auto path = test::SamplesDir() / kSample12;
    VREL_REQUIRE_PATH(path);
    VREL_REQUIRE_PROGRAM("xmllint");
    const std::string xml = test::ReadFile(path);

    TRetEventoNFe ret;
    // The reader works on the text held by Leitor, so it has to be set before LerXml runs.
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    const TInfEvento& e = ret.InfEvento;
    EXPECT_EQ(e.id, test::XPathOf(xml, "//*[local-name()='infEvento']/@Id"));
    EXPECT_EQ(e.tpEvento, teCCe);
    EXPECT_EQ(e.cOrgao(), 53);
    EXPECT_EQ(e.tpAmb, taProducao);
    EXPECT_EQ(e.CNPJ, "11028793000173");
    EXPECT_EQ(e.chNFe, test::XPathText(xml, "chNFe"));
    EXPECT_EQ(e.dhEvento, EncodeDateTime(2018, 10, 5, 17, 34, 36, 0));
    EXPECT_EQ(e.nSeqEvento, 1);
    EXPECT_EQ(e.versaoEvento, "1");
    EXPECT_EQ(e.detEvento.xCorrecao, test::XPathText(xml, "xCorrecao"));
    // Pins an accented word on its own, so that damage to the encoding shows even if both sides of
    // the comparison above suffered it.
    EXPECT_NE(e.detEvento.xCorrecao.find("serviços"), std::string::npos);
    EXPECT_EQ(e.detEvento.xCondUso(), test::XPathText(xml, "xCondUso"));

    EXPECT_EQ(ret.signature.URI, "#" + e.id);
    EXPECT_EQ(ret.signature.DigestValue, test::XPathText(xml, "DigestValue"));
    // Compared without white space, since the two sides may keep the line breaks of the Base64
    // text differently.
    EXPECT_EQ(WithoutBlanks(ret.signature.SignatureValue), WithoutBlanks(test::XPathText(xml, "SignatureValue")));
    EXPECT_EQ(WithoutBlanks(ret.signature.X509Certificate), WithoutBlanks(test::XPathText(xml, "X509Certificate")));

    // An assertion rather than an expectation, because the next line indexes the first result and
    // must not run on an empty list.
    ASSERT_EQ(ret.retEvento.Count(), 1);
    const TRetInfEvento& r = ret.retEvento[0].RetInfEvento;
    EXPECT_EQ(r.cStat, 135);
    EXPECT_EQ(r.nProt, "353180043800804");
    EXPECT_EQ(r.CNPJDest, "45453214002448");
    EXPECT_EQ(r.dhRegEvento, EncodeDateTime(2018, 10, 5, 17, 34, 57, 0));
    EXPECT_EQ(r.tpEvento, teCCe);
    EXPECT_EQ(r.xMotivo, "Evento registrado e vinculado a NF-e");
    // The stored result is a document of its own, with an XML declaration put before the infEvento
    // element. Only this beginning is compared.
    EXPECT_EQ(r.XML.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><infEvento>", 0), 0u) << r.XML;
    // A processed event's own status fields are its result's values.
    EXPECT_EQ(ret.idLote, 0);
    EXPECT_EQ(ret.cStat, 135);
    EXPECT_EQ(ret.cOrgao, 53);
    EXPECT_EQ(ret.verAplic, "SVRS201808211044");
}

TEST(Sample12Test, WrittenBackTheEventVerifiesUnderTheOriginalSignature) {
    const auto path = test::SamplesDir() / kSample12;
    VREL_REQUIRE_PATH(path);
    VREL_REQUIRE_SCHEMAS();
    VREL_REQUIRE_PROGRAM("xmlsec1");
    // The event time is written with its UTC offset inside the signed element. Another offset
    // would change the digest, so the zone has to stay fixed until the batch is written.
    const test::PinnedTimeZone zone;

    TEventoNFe batch;
    ASSERT_TRUE(batch.LerXMLFromString(test::ReadFile(path)));
    ASSERT_EQ(batch.Evento.Count(), 1);
    EXPECT_EQ(batch.Evento[0].RetInfEvento.nProt, "353180043800804");
    batch.Versao = "1.00";
    // The lot number belongs to the batch around the event, outside the signed infEvento, so
    // choosing one here does not disturb the signature.
    batch.idLote = 1;
    // The letter's accents are part of what was signed.
    batch.Gerador().Opcoes.RetirarAcentos = false;
    ASSERT_TRUE(batch.GerarXML()) << test::AlertsOf(batch.Gerador());
    const std::string& xml = batch.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(test::SchemaErrors(xml, "envCCe_v1.00.xsd"), "") << xml;

    test::TempDir dir;
    test::WriteFile(dir / "env.xml", xml);
    // The id-attr option declares Id of infEvento as an XML identifier; without it the signature's
    // reference to # plus the id cannot be resolved. The insecure option skips verifying the
    // certificate, so the exit code speaks for the digest and the signature value alone.
    const test::CommandResult verify = test::RunCommand("xmlsec1 --verify --insecure --id-attr:Id infEvento " +
                                                        test::ShellQuote((dir / "env.xml").string()) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output << "\n" << xml;
}

TEST(Sample14Test, SignedCancellationBatchIsWrittenBackByteForByte) {
    const auto path = test::SamplesDir() / kSample14;
    VREL_REQUIRE_PATH(path);
    const test::PinnedTimeZone zone;
    const std::string soap = test::ReadFile(path);
    const std::size_t start = soap.find("<envEvento");
    const std::size_t end = soap.find("</envEvento>") + std::string("</envEvento>").size();
    ASSERT_NE(start, std::string::npos);
    // Keeps the batch without its SOAP envelope, from the opening tag through the closing one, as
    // the text the writer has to reproduce.
    const std::string original = soap.substr(start, end - start);

    TEventoNFe batch;
    ASSERT_TRUE(batch.LerXMLFromString(soap));
    // The lot number is set by hand to the value the sample carries, as the comparison covers the
    // whole batch element and not just the signed event.
    batch.idLote = 123;
    batch.Versao = "1.00";
    ASSERT_TRUE(batch.GerarXML()) << test::AlertsOf(batch.Gerador());
    EXPECT_EQ(batch.Gerador().ArquivoFormatoXML, original);

    // This reference is used again after the second read has appended to the list, so the list
    // must not move its elements when it grows.
    const TInfEvento& e = batch.Evento[0].InfEvento;
    EXPECT_EQ(e.tpEvento, teCancelamento);
    EXPECT_TRUE(IsValidAccessKey(e.chNFe)) << e.chNFe;
    EXPECT_TRUE(IsValidCnpj(e.CNPJ)) << e.CNPJ;
    EXPECT_EQ(e.detEvento.nProt, "123456789101234");
    // The name joins the lot number 123 with a part chosen by the event type, which is why the
    // type is passed in.
    EXPECT_EQ(batch.ObterNomeArquivo(e.tpEvento), "123-can-eve.xml");

    // The same from the file; every read appends one event.
    ASSERT_TRUE(batch.LerXML(path.string()));
    ASSERT_EQ(batch.Evento.Count(), 2);
    EXPECT_EQ(batch.Evento[1].InfEvento.id, e.id);
    EXPECT_EQ(batch.Evento[1].signature.DigestValue, "8505jqAtQHMa3p3MeE9817tVRGs=");
    // A file that cannot be found is reported by an exception, not by a false result.
    EXPECT_THROW(batch.LerXML((path.parent_path() / "no-such-event.xml").string()), Exception);
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

// An interested-party event naming two parties, signed, read back and
// written again: it still verifies only when no party was lost on the way.
TEST(EventRoundTripTest, EveryAuthorisedPartySurvivesReadingAndWriting) {
    VREL_REQUIRE_SIGNING();
    const test::PinnedTimeZone zone;
    TEventoNFe original;
    original.Versao = "1.00";
    original.idLote = 5;
    // New appends the event and hands back a pointer to it; the reference lets the fields be
    // filled in place and later gives the identifier that generation produced.
    TInfEvento& e = original.Evento.New()->InfEvento;
    e.SetcOrgao(91);
    e.tpAmb = taHomologacao;
    e.chNFe = "35150300822602000124550010009923461099234656";
    e.dhEvento = EncodeDateTime(2024, 3, 4, 8, 0, 0, 0);
    e.tpEvento = teAtorInteressadoNFe;
    e.nSeqEvento = 1;
    e.detEvento.cOrgaoAutor = 35;
    e.detEvento.verAplic = "Vrel-1.0";
    e.detEvento.autXML.New()->CNPJCPF = "00822602000124";
    e.detEvento.autXML.New()->CNPJCPF = "52998224725";
    e.detEvento.tpAutorizacao = taPermite;
    ASSERT_TRUE(original.GerarXML()) << test::AlertsOf(original.Gerador());
    const std::string xml = original.Gerador().ArquivoFormatoXML;
    // Cuts the event out of the batch: the length is the distance from its opening tag to the
    // batch's closing tag, so the piece ends with the event's own closing tag, where signing
    // expects it.
    const std::string evento = xml.substr(xml.find("<evento"), xml.find("</envEvento>") - xml.find("<evento"));
    // The test never sets e.id; GerarXML fills it, so the template can be built only after
    // generation.
    const std::string signed_ = test::SigningKey::Get()->Sign(evento, "</evento>",
                                                              BuildSignatureTemplate(e.id, true), "infEvento");

    TEventoNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(signed_));
    ASSERT_EQ(lido.Evento[0].InfEvento.detEvento.autXML.Count(), 2);
    // The signed text is a lone event without a batch around it, so version and lot number have to
    // be supplied again before writing.
    lido.Versao = "1.00";
    lido.idLote = 5;
    ASSERT_TRUE(lido.GerarXML()) << test::AlertsOf(lido.Gerador());

    test::TempDir dir;
    test::WriteFile(dir / "env.xml", lido.Gerador().ArquivoFormatoXML);
    const test::CommandResult verify = test::RunCommand("xmlsec1 --verify --insecure --id-attr:Id infEvento " +
                                                        test::ShellQuote((dir / "env.xml").string()) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output << "\n" << lido.Gerador().ArquivoFormatoXML;
}

}  // namespace
}  // namespace vrel
