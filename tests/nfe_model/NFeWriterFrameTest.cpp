// The NF-e writer's frame: the access key and what the model keeps of it,
// the processed envelope and its protocol, the NFC-e supplement, the
// Signature group by option, the order of the groups, and well-formed output
// whatever the texts hold.
#include <gtest/gtest.h>

#include <string>

#include "NFeWriterGroupsSupport.h"
#include "foundation/vogAuxiliar.h"
#include "nfe_model/VrelDFeUtil.h"

namespace vrel {
namespace {

using test::Element;
using test::RunWriter;
using test::TWriterRun;

// Takes the inner text of the first element named tag, from after its first '>' to its last "</",
// so markup nested inside is kept. For a cNF element holding 12345678 the two positions are 4 and
// 13, which leaves 8 characters. An absent element and a self-closed one both give "", so a caller
// cannot tell them apart.
std::string Text(const std::string& xml, const std::string& tag) {
    const std::string element = Element(xml, tag);
    const std::size_t open = element.find('>');
    const std::size_t close = element.rfind("</");
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return element.substr(open + 1, close - open - 1);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NFeWriterFrame, DrawsTheNumericCodeAndWritesTheKeyBack) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // Zero stands for "no code yet": the run draws one and stores it in the model. A nonzero code
    // is kept.
    nfe.Ide.cNF = 0;
    // RunWriter sets this zone itself, but here the writer is driven directly because ChaveNFe,
    // Versao and Usar_tcDe4 are read from it afterwards.
    test::TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    writer.GerarXml();

    const std::string key = writer.ChaveNFe;
    // Fatal on purpose: the substr at 35 and the index 43 below need all 44 characters.
    ASSERT_EQ(key.size(), 44u);
    EXPECT_TRUE(IsValidAccessKey(key)) << key;
    EXPECT_EQ(nfe.infNFe.ID, "NFe" + key);
    EXPECT_GT(nfe.Ide.cNF, 0);
    // The eight digits from index 35 are the numeric code and index 43, right after them, is the
    // check digit. stoi drops leading zeros, so 00012345 in the key equals 12345 in the model.
    EXPECT_EQ(nfe.Ide.cNF, std::stoi(key.substr(35, 8)));
    EXPECT_EQ(nfe.Ide.cDV, key[43] - '0');
    EXPECT_EQ(writer.ObterNomeArquivo(), key + "-nfe.xml");
    EXPECT_EQ(writer.Versao, "4.00");
    EXPECT_TRUE(writer.Usar_tcDe4);
    const std::string xml = writer.Gerador().ArquivoFormatoXML;
    EXPECT_TRUE(Contains(xml, "<infNFe versao=\"4.00\" Id=\"NFe" + key + "\">"));
    // Compared as text, unlike the model's integer, so that leading zeros must also be present in
    // the document.
    EXPECT_EQ(Text(xml, "cNF"), key.substr(35, 8));

    // The model now holds the drawn code: a second run gives the same key.
    writer.GerarXml();
    EXPECT_EQ(writer.ChaveNFe, key);
}

TEST(NFeWriterFrame, KeyCarriesTheSeparateIssuersCnpj) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    const TWriterRun own = RunWriter(nfe);
    // Offset 9 is the 3 characters of "NFe" plus the 6 key digits for state, year and month; the
    // CNPJ takes the next 14. The ID has to be read before the next run, which rewrites it.
    EXPECT_EQ(nfe.infNFe.ID.substr(9, 14), test::kCnpjEmitente);
    // Emit keeps its own CNPJ, so this shows that the one in Avulsa takes precedence in the key
    // when both are filled.
    nfe.Avulsa.CNPJ = test::kCnpjOutro;
    RunWriter(nfe);
    EXPECT_EQ(nfe.infNFe.ID.substr(9, 14), test::kCnpjOutro);
    // The code set in the model came through both runs unchanged, because only a zero is replaced.
    EXPECT_EQ(nfe.Ide.cNF, 12345678);
}

TEST(NFeWriterFrame, ProcessedEnvelopeEndsWithTheProtocol) {
    VREL_REQUIRE_PATH(test::SchemasDir());
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // This run comes before the protocol is filled: it proves that no envelope is written without
    // one, and it leaves the current key in infNFe.ID, from which chNFe is cut below.
    const TWriterRun plain = RunWriter(nfe);
    // rfind with position 0 can match only at the start, so this means "starts with".
    EXPECT_EQ(plain.xml.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", 0), 0u);
    EXPECT_EQ(Element(plain.xml, "protNFe"), "");

    // A reference into the model, so the later changes to prot reach the next RunWriter call
    // without being assigned back.
    TProcNFe& prot = nfe.procNFe;
    prot.tpAmb = taHomologacao;
    prot.verAplic = "SP_NFE_PL009_V4";
    prot.chNFe = nfe.infNFe.ID.substr(3);
    // The time is taken as local: 10:31:05 comes out with the same digits and the guard's -03:00
    // appended, not shifted.
    prot.dhRecbto = EncodeDateTime(2024, 5, 10, 10, 31, 5, 0);
    prot.nProt = "135240000000001";
    prot.digVal = "aGVsbG8gd29ybGQgaGVsbG8gd28=";
    prot.cStat = 100;
    prot.xMotivo = "Autorizado o uso da NF-e";
    const TWriterRun run = RunWriter(nfe);
    EXPECT_EQ(run.xml.rfind("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns=", 0),
              0u);
    const std::string expectedProt = "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4"
                                     "</verAplic><chNFe>" + prot.chNFe + "</chNFe><dhRecbto>2024-05-10T10:31:05-03:00"
                                     "</dhRecbto><nProt>135240000000001</nProt><digVal>" + prot.digVal +
                                     "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                                     "</infProt></protNFe></nfeProc>";
    // Matching the end of the whole text pins two things at once: the protocol directly follows
    // the invoice, and nothing comes after the envelope's closing tag.
    EXPECT_TRUE(run.xml.ends_with("</NFe>" + expectedProt)) << run.xml.substr(run.xml.size() - 600);
    EXPECT_EQ(test::XmlLintErrors(run.xml, test::SchemasDir() / "PL_009_V4" / "procNFe_v4.00.xsd"), "");

    // The optional message part, and texts that need escaping.
    prot.cMsg = 200;
    prot.xMsg = "Rejeição <teste> & \"aviso\"";
    prot.xMotivo = "A & B";
    const TWriterRun message = RunWriter(nfe);
    EXPECT_TRUE(Contains(message.xml, "<xMotivo>A &amp; B</xMotivo><cMsg>200</cMsg><xMsg>Rejeição &lt;teste&gt; "
                                      "&amp; &quot;aviso&quot;</xMsg></infProt>"));
    // No schema is passed here, so only well-formedness is asked of the escaped texts.
    EXPECT_EQ(test::XmlLintErrors(message.xml), "");
}

TEST(NFeWriterFrame, ProtocolTimeBeforeLayout310HasNoOffset) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 3.00);
    // A protocol number is enough to bring the envelope in; the status and reason are not set
    // here.
    nfe.procNFe.nProt = "135240000000001";
    nfe.procNFe.dhRecbto = EncodeDateTime(2014, 5, 10, 10, 31, 5, 0);
    const TWriterRun run = RunWriter(nfe);
    // The closing tag right after the seconds is what proves the point: with the zone at -03:00
    // during the run, an offset would stand between them and the search would fail.
    EXPECT_TRUE(Contains(run.xml, "<dhRecbto>2014-05-10T10:31:05</dhRecbto>"));
    EXPECT_TRUE(Contains(run.xml, "<protNFe versao=\"3.00\">"));
}

TEST(NFeWriterFrame, QrCodeIsPlainInItsUrlFormAndCDataOtherwise) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 4.00, 65);
    // The p= form with its fields parted by bars holds no character that XML reserves, so it can
    // stand as plain text.
    const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + std::string(44, '3') +
                            "|2|2|1|ABCDEF0123456789ABCDEF0123456789ABCDEF01";
    nfe.infNFeSupl.qrCode = url;
    nfe.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
    TWriterRun run = RunWriter(nfe);
    // One unbroken string also fixes the place of the supplement, between the end of infNFe and
    // the signature.
    EXPECT_TRUE(Contains(run.xml, "</infNFe><infNFeSupl><qrCode>" + url + "</qrCode><urlChave>"
                                  "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave></infNFeSupl>"
                                  "<Signature"));

    // This older form parts its parameters with ampersands. Inside CDATA they stay as they are, so
    // the expected text is the raw address.
    const std::string old = "https://nfce.fazenda.sp.gov.br/qrcode?chNFe=" + std::string(44, '3') +
                            "&nVersao=100&tpAmb=2&cDest=&dhEmi=323031342d3035&vNF=100.00&digVal=x&cIdToken=1";
    nfe.infNFeSupl.qrCode = old;
    run = RunWriter(nfe);
    EXPECT_TRUE(Contains(run.xml, "<qrCode><![CDATA[" + old + "]]></qrCode>"));
    EXPECT_EQ(test::XmlLintErrors(run.xml), "");

    // The CDATA markers count in the size: 589 characters plus 12 are too many.
    nfe.infNFeSupl.qrCode = "https://x.example/" + std::string(571, 'a');
    run = RunWriter(nfe);
    EXPECT_TRUE(Contains(run.AlertText(), "ID:ZX02/qrCode")) << run.AlertText();
    // The prefix has 18 characters, so this makes 588, and 600 with the 12 of the markers: the
    // longest that raises no alert. The previous value came to 601.
    nfe.infNFeSupl.qrCode = "https://x.example/" + std::string(570, 'a');
    run = RunWriter(nfe);
    EXPECT_FALSE(Contains(run.AlertText(), "ID:ZX02/qrCode")) << run.AlertText();
}

TEST(NFeWriterFrame, QrCodeNeverBreaksTheDocument) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 4.00, 65);
    nfe.infNFeSupl.urlChave = "https://x.example/consulta?a=1&b=<2>";
    // The first value has the p= form but also an ampersand and angle brackets, which cannot be
    // written raw outside CDATA. The second holds the sequence that ends a CDATA section, which
    // would close it early and turn the rest into markup.
    for (const std::string& qr : {"https://x.example/q?p=" + std::string(90, '1') + "&x=<y>",
                                 "https://x.example/q?" + std::string(90, '1') + "]]><evil/>"}) {
        nfe.infNFeSupl.qrCode = qr;
        const TWriterRun run = RunWriter(nfe);
        EXPECT_EQ(test::XmlLintErrors(run.xml), "") << Element(run.xml, "infNFeSupl");
    }
}

TEST(NFeWriterFrame, ConsumerInvoiceWithoutConsumerHasNoDest) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 4.00, 65);
    // With its document number gone, a model 65 recipient is left out, although its other fields
    // are still filled. The steps below bring the group back by one condition at a time.
    nfe.Dest.CNPJCPF.clear();
    EXPECT_EQ(Element(RunWriter(nfe).xml, "dest"), "");
    nfe.Dest.EnderDest.UF = "EX";
    EXPECT_NE(Element(RunWriter(nfe).xml, "dest"), "");
    // Back to a Brazilian state, so that the foreign identifier alone must account for the group.
    nfe.Dest.EnderDest.UF = "SP";
    nfe.Dest.idEstrangeiro = "AB123";
    EXPECT_NE(Element(RunWriter(nfe).xml, "dest"), "");
    nfe.Dest.idEstrangeiro.clear();
    // Model 55 writes the recipient even when neither a CNPJ/CPF nor a foreign identifier is
    // present.
    nfe.Ide.modelo = 55;
    EXPECT_NE(Element(RunWriter(nfe).xml, "dest"), "");
}

TEST(NFeWriterFrame, SignatureGroupFollowsTheOption) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // RunWriter first sets taSempre and then calls this configuration, so the option given here
    // wins. The invoice is captured by reference, so signature values changed later are seen by
    // the next call.
    auto with = [&](TvogTagAssinatura option) {
        return RunWriter(nfe, [option](TNFeW& w) { w.Opcoes().GerarTagAssinatura = option; });
    };
    // Unsigned model.
    EXPECT_EQ(Element(with(taSomenteSeAssinada).xml, "Signature"), "");
    EXPECT_EQ(Element(with(taNunca).xml, "Signature"), "");
    EXPECT_NE(Element(with(taSomenteParaNaoAssinada).xml, "Signature"), "");
    const TWriterRun always = with(taSempre);
    EXPECT_TRUE(always.ok) << always.AlertText();
    const std::string sig = Element(always.xml, "Signature");
    EXPECT_TRUE(Contains(sig, "<Reference URI=\"#" + nfe.infNFe.ID + "\">"));
    // Empty values appear as a start and an end tag, not self-closed, which these exact strings
    // depend on.
    EXPECT_TRUE(Contains(sig, "<DigestValue></DigestValue>"));
    EXPECT_TRUE(Contains(sig, "<SignatureValue></SignatureValue>"));
    EXPECT_TRUE(Contains(sig, "<X509Certificate></X509Certificate>"));
    EXPECT_TRUE(always.xml.ends_with("</Signature></NFe>"));

    // Signed model.
    nfe.signature.DigestValue = "ZGlnZXN0";
    nfe.signature.SignatureValue = "c2lnbmF0dXJl";
    nfe.signature.X509Certificate = "Y2VydA==";
    EXPECT_TRUE(Contains(Element(with(taSomenteSeAssinada).xml, "Signature"), "<DigestValue>ZGlnZXN0</DigestValue>"));
    EXPECT_EQ(Element(with(taSomenteParaNaoAssinada).xml, "Signature"), "");
    EXPECT_EQ(Element(with(taNunca).xml, "Signature"), "");
    // Half a signature is neither signed nor unsigned.
    nfe.signature.X509Certificate.clear();
    // With two of the three values present, both conditional options leave the group out.
    EXPECT_EQ(Element(with(taSomenteSeAssinada).xml, "Signature"), "");
    EXPECT_EQ(Element(with(taSomenteParaNaoAssinada).xml, "Signature"), "");
    // Values that would break the markup are escaped.
    nfe.signature.X509Certificate = "</X509Certificate><x>";
    const TWriterRun escaped = with(taSempre);
    EXPECT_EQ(test::XmlLintErrors(escaped.xml), "");
    // ...once: an ampersand becomes one entity, never a doubled one.
    EXPECT_TRUE(Contains(escaped.xml, "<X509Certificate>&lt;/X509Certificate&gt;&lt;x&gt;</X509Certificate>"));
    nfe.signature.X509Certificate = "a&b";
    EXPECT_TRUE(Contains(with(taSempre).xml, "<X509Certificate>a&amp;b</X509Certificate>"));
}

TEST(NFeWriterFrame, RatesFollowTheLayoutVersion) {
    TNFe v310;
    test::FillCompleteNFe(v310, 3.10);
    // The same rate of 18 is written with four decimals in layout 3.10 and, below, with two in
    // 3.00.
    EXPECT_TRUE(Contains(RunWriter(v310).xml, "<pICMS>18.0000</pICMS>"));
    TNFe v300;
    test::FillCompleteNFe(v300, 3.00);
    TNFeW writer(&v300);
    test::TTimeZoneGuard zone("-03:00");
    writer.GerarXml();
    EXPECT_FALSE(writer.Usar_tcDe4);
    EXPECT_EQ(writer.Versao, "3.00");
    EXPECT_TRUE(Contains(writer.Gerador().ArquivoFormatoXML, "<pICMS>18.00</pICMS>"));
}

TEST(NFeWriterFrame, GroupsComeInLayoutOrder) {
    VREL_REQUIRE_PATH(test::SchemasDir());
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    // A generic lambda, so one body fills both places whether or not they share a type.
    auto place = [](auto& local) {
        local.CNPJCPF = test::kCnpjOutro;
        local.xLgr = "RUA A";
        local.nro = "1";
        local.xBairro = "BAIRRO";
        local.cMun = test::kSaoPaulo;
        local.xMun = "SAO PAULO";
        local.UF = "SP";
    };
    place(nfe.Retirada);
    place(nfe.Entrega);
    nfe.autXML.New()->CNPJCPF = test::kCpf;
    nfe.infIntermed.CNPJ = test::kCnpjOutro;
    nfe.infIntermed.idCadIntTran = "LOJA";
    nfe.InfAdic.infCpl = "OBS";
    nfe.compra.xPed = "PED1";
    nfe.infRespTec.CNPJ = test::kCnpjEmitente;
    nfe.infRespTec.xContato = "CONTATO";
    nfe.infRespTec.email = "a@b.com.br";
    nfe.infRespTec.fone = "1133334444";
    const TWriterRun run = RunWriter(nfe);
    // Starting at 0 works because the root's start tag comes before the first group, so even that
    // one is found at a position above 0.
    std::size_t last = 0;
    for (const char* tag : {"<ide>", "<emit>", "<dest>", "<retirada>", "<entrega>", "<autXML>", "<det ", "<total>",
                            "<transp>", "<pag>", "<infIntermed>", "<infAdic>", "<compra>", "<infRespTec>",
                            "</infNFe>", "<Signature"}) {
        const std::size_t at = run.xml.find(tag);
        // This check has to come first: npos is the largest size_t, so a missing group would pass
        // the comparison below.
        ASSERT_NE(at, std::string::npos) << tag;
        EXPECT_GT(at, last) << tag;
        last = at;
    }
    EXPECT_EQ(test::XmlLintErrors(run.xml, test::NFeSchema()), "");
}

TEST(NFeWriterFrame, AlertsNameTheGroupPath) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    nfe.Ide.cUF = 99;
    TWriterRun run = RunWriter(nfe);
    EXPECT_FALSE(run.ok);
    // AlertText puts a line break after each alert, so the one at the end of this string proves
    // that the message stops there.
    EXPECT_TRUE(Contains(run.AlertText(),
                         "TAG:<ide> ID:B02/cUF(Código do UF (Unidade da Federação)) - Conteúdo inválido.\n"))
        << run.AlertText();
    EXPECT_NE(Element(run.xml, "total"), "");  // written in full anyway
    // The number alone adds the envelope. The path then starts with its full start tag, attributes
    // included, and goes straight on to ide without naming NFe or infNFe.
    nfe.procNFe.nProt = "1";
    run = RunWriter(nfe);
    EXPECT_TRUE(Contains(run.AlertText(), "TAG:<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                          "<ide> ID:B02/cUF"))
        << run.AlertText();
}

TEST(NFeWriterFrame, HostileTextsKeepTheDocumentWellFormed) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 4.00, 65);
    // Mixes the five reserved characters with the CDATA end and an entity that is already escaped.
    // The latter must be treated as plain text, so its ampersand is escaped again.
    const std::string evil = "A&B <c> \"d\" 'e' ]]> &amp;";
    nfe.Ide.natOp = evil;
    // XML 1.0 does not allow these two control characters even as references, so escaping would
    // not be enough. The letters after them are not hex digits, so each \x escape ends where it
    // should.
    nfe.Ide.verProc = std::string("v1\x01x\x1Fy");
    nfe.Emit.xNome = evil;
    nfe.Emit.xFant = evil + "caf\xE9 \xC3";  // code page 1252 bytes, not UTF-8
    nfe.Emit.EnderEmit.xLgr = evil;
    nfe.Dest.xNome = evil;
    nfe.Dest.Email = evil;
    nfe.Det.Items(0)->Prod.xProd = evil;
    nfe.Det.Items(0)->Prod.cProd = evil;
    nfe.Det.Items(0)->infAdProd = evil;
    nfe.Det.Items(0)->obsCont.xCampo = evil;
    nfe.Det.Items(0)->obsCont.xTexto = evil;
    nfe.InfAdic.infCpl = evil;
    nfe.InfAdic.obsCont.New()->xCampo = evil;
    nfe.InfAdic.obsCont.Items(0)->xTexto = evil;
    nfe.infNFeSupl.qrCode = "https://x.example/q?" + std::string(90, '1') + evil;
    nfe.infNFeSupl.urlChave = "https://x.example/" + evil;
    // Any protocol number turns on the envelope, so the hostile protocol fields below are really
    // written.
    nfe.procNFe.nProt = evil;
    nfe.procNFe.verAplic = evil;
    nfe.procNFe.xMotivo = evil;
    nfe.procNFe.digVal = evil;
    nfe.procNFe.chNFe = evil;
    nfe.signature.DigestValue = evil;
    nfe.signature.SignatureValue = evil;
    nfe.signature.X509Certificate = evil;
    // Run with and without indentation, since the layout of the output must not change how texts
    // are escaped.
    for (bool indent : {false, true}) {
        const TWriterRun run = RunWriter(nfe, [indent](TNFeW& w) {
            test::KeepTexts(w);
            w.Gerador().Opcoes.IdentarXML = indent;
        });
        EXPECT_EQ(test::XmlLintErrors(run.xml), "") << run.xml;
        EXPECT_TRUE(Contains(run.xml, "<natOp>A&amp;B &lt;c&gt; &quot;d&quot; &#39;e&#39; ]]&gt; &amp;amp;</natOp>"));
    }
}

}  // namespace
}  // namespace vrel
