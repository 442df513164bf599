// The request writers: every request filled with representative and
// boundary values is accepted by the authority's schema (the voiding request
// signed as the schema demands), and values outside the layout still give
// the text, with False and the writer's alerts.
#include <gtest/gtest.h>

#include <string>

#include "MessagesTestSupport.h"
#include "nfe_messages/vogAdmCSCNFCe.h"
#include "nfe_messages/vogConsCad.h"
#include "nfe_messages/vogConsReciDFe.h"
#include "nfe_messages/vogConsSitNFe.h"
#include "nfe_messages/vogConsStatServ.h"
#include "nfe_messages/vogDistDFeInt.h"
#include "nfe_messages/vogInutNFe.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogProcNFe.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

using test::AlertsOf;
using test::SchemaErrors;

// Holds the whole attribute text, name and quotes included, because the same string is handed to
// the writers and pasted into the root tags that are compared literally below.
const std::string kNs = "xmlns=\"" + std::string(kNFeNamespaceURI) + "\"";
// A valid key (check digit, state, month, CNPJ) and its issuer.
const std::string kChave = "35150300822602000124550010009923461099234656";
// These are digits 7 to 20 of kChave, after the state (35) and the year and month (1503), so
// requests that pair the two name a consistent issuer.
const std::string kCnpj = "00822602000124";
// The alert texts are matched as byte substrings, accents included, so the wording and encoding
// here must agree with what the writers report.
const std::string kTooShort = "Tamanho menor que o mínimo permitido";
const std::string kTooLong = "Tamanho maior que o máximo permitido";
const std::string kInvalid = "Conteúdo inválido";
const std::string kMissing = "Nenhum valor informado";

// An empty part is found in any text, so a case must give a non-empty part for its check to mean
// something.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- service status -----------------------------------------------------------------

TEST(ConsStatServTest, RequestsValidateForBothEnvironmentsAndStateBoundaries) {
    VREL_REQUIRE_SCHEMAS();
    // The list's element type is deduced from the first entry alone, which is why that one spells
    // out std::pair and the others can be bare braces. 11 and 53 are the lowest and highest state
    // codes in use.
    for (const auto& [amb, uf] : {std::pair{taProducao, 11}, {taHomologacao, 35}, {taHomologacao, 53}}) {
        TConsStatServ cons("4.00", kNs, "", true);
        cons.tpAmb = amb;
        cons.cUF = uf;
        ASSERT_TRUE(cons.GerarXML()) << AlertsOf(cons.Gerador());
        const std::string& xml = cons.Gerador().ArquivoFormatoXML;
        EXPECT_EQ(SchemaErrors(xml, "consStatServ_v4.00.xsd"), "") << xml;
        EXPECT_EQ(test::XPathText(xml, "cUF"), std::to_string(uf));
        EXPECT_EQ(test::XPathText(xml, "tpAmb"), amb == taProducao ? "1" : "2");
    }
}

// The last constructor argument decides whether cUF is written, not the field's value. The first
// expected text also fixes what an unassigned tpAmb gives: 1, production.
TEST(ConsStatServTest, WritesTheStateOnlyWhenAskedAndAZeroStateAsTwoDigits) {
    TConsStatServ semUF("4.00", kNs, "", false);
    // Set on purpose although the flag is false: the exact comparison below fails if a filled
    // state slips into the text.
    semUF.cUF = 35;
    EXPECT_TRUE(semUF.GerarXML());
    EXPECT_EQ(semUF.Gerador().ArquivoFormatoXML,
              "<consStatServ " + kNs + " versao=\"4.00\"><tpAmb>1</tpAmb><xServ>STATUS</xServ></consStatServ>");

    // cUF is left unassigned here. It still comes out, padded to two digits, and counts as no
    // alert, so GerarXML returns true.
    TConsStatServ zero("4.00", kNs, "", true);
    EXPECT_TRUE(zero.GerarXML()) << AlertsOf(zero.Gerador());
    EXPECT_TRUE(Contains(zero.Gerador().ArquivoFormatoXML, "<cUF>00</cUF>"));

    // The family suffix goes into both tags of the root.
    TConsStatServ sufixo("1.00", kNs, "CTe", false);
    // The result is not checked, because this part is about the root's name. The blank after the
    // opening name in the next check makes sure the suffix ends the tag name and an attribute
    // follows.
    sufixo.GerarXML();
    EXPECT_TRUE(Contains(sufixo.Gerador().ArquivoFormatoXML, "<consStatServCTe "));
    EXPECT_TRUE(Contains(sufixo.Gerador().ArquivoFormatoXML, "</consStatServCTe>"));
}

// The three names begin with the moment they are asked for, as year, month, day, hour, minute and
// second: 2023-12-18 10:20:30 becomes 20231218102030. Without a fixed clock the expected names
// would change on each run.
TEST(ConsStatServTest, FileNamesCarryTheClockTime) {
    // Has to be in place before the first name is asked for and to stay in scope until the last
    // one.
    const TClockOverride clock(EncodeDateTime(2023, 12, 18, 10, 20, 30, 0));
    EXPECT_EQ(TConsStatServ("4.00", kNs, "", true).ObterNomeArquivo(), "20231218102030-ped-sta.xml");
    EXPECT_EQ(TDistDFeInt("1.01", kNs, "", "consChNFe", "chNFe", true).ObterNomeArquivo(),
              "20231218102030-con-dist-dfe.xml");
    EXPECT_EQ(TAdmCSCNFCe().ObterNomeArquivo(), "20231218102030-ped-csc.xml");
}

// ---- receipt query ------------------------------------------------------------------

TEST(ConsReciDFeTest, A15DigitReceiptValidatesAndOtherReceiptsAreAlerts) {
    VREL_REQUIRE_SCHEMAS();
    TConsReciDFe cons("4.00", kNs, "NFe");
    cons.tpAmb = taHomologacao;
    cons.nRec = "351000012345678";
    ASSERT_TRUE(cons.GerarXML()) << AlertsOf(cons.Gerador());
    EXPECT_EQ(SchemaErrors(cons.Gerador().ArquivoFormatoXML, "consReciNFe_v4.00.xsd"), "");

    struct Case {
        std::string nRec;
        std::string alert;
    };
    // The receipts have 14 digits, 16 digits, and 15 characters ending in a letter. The last keeps
    // the right length so that the content check, not the length check, has to raise the alert.
    for (const Case& c : {Case{"35100001234567", kTooShort}, Case{"3510000123456789", kTooLong},
                          Case{"35100001234567X", kInvalid}}) {
        // A new writer for each case keeps the alerts of one receipt from satisfying the check of
        // the next.
        TConsReciDFe bad("4.00", kNs, "NFe");
        bad.nRec = c.nRec;
        EXPECT_FALSE(bad.GerarXML()) << c.nRec;
        // The rejected receipt must appear unchanged, neither cut to 15 characters nor padded nor
        // dropped.
        EXPECT_TRUE(Contains(bad.Gerador().ArquivoFormatoXML, "<nRec>" + c.nRec + "</nRec>")) << c.nRec;
        EXPECT_TRUE(Contains(AlertsOf(bad.Gerador()), c.alert)) << c.nRec << ": " << AlertsOf(bad.Gerador());
    }
}

// Dots and blanks are removed for the name, so 351.000.012 345 678 gives the 15 digits
// 351000012345678. The name comes from nRec directly and needs no GerarXML before it.
TEST(ConsReciDFeTest, FileNameKeepsOnlyTheReceiptDigits) {
    TConsReciDFe cons("4.00", kNs, "NFe");
    cons.nRec = "351.000.012 345 678";
    EXPECT_EQ(cons.ObterNomeArquivo(), "351000012345678-ped-rec.xml");
}

// ---- protocol query -----------------------------------------------------------------

TEST(ConsSitNFeTest, AKeyOf44DigitsValidatesAndOtherKeysAreAlerts) {
    VREL_REQUIRE_SCHEMAS();
    TConsSitNFe cons;
    cons.Versao = "4.00";
    cons.tpAmb = taHomologacao;
    cons.chNFe = kChave;
    ASSERT_TRUE(cons.GerarXML()) << AlertsOf(cons.Gerador());
    EXPECT_EQ(SchemaErrors(cons.Gerador().ArquivoFormatoXML, "consSitNFe_v4.00.xsd"), "");
    // The query's file name is built from the key, not from the clock as for the service status.
    EXPECT_EQ(cons.ObterNomeArquivo(), kChave + "-ped-sit.xml");

    // Derived from the valid key: dropping the first digit leaves 43, appending one gives 45, and
    // replacing the check digit with a letter keeps 44 characters but breaks the content.
    for (const auto& [chave, alert] : {std::pair{kChave.substr(1), kTooShort}, {kChave + "1", kTooLong},
                                       {kChave.substr(0, 43) + "A", kInvalid}}) {
        TConsSitNFe bad;
        bad.Versao = "4.00";
        bad.chNFe = chave;
        EXPECT_FALSE(bad.GerarXML());
        EXPECT_TRUE(Contains(AlertsOf(bad.Gerador()), alert)) << chave << ": " << AlertsOf(bad.Gerador());
    }
}

// ---- number voiding ------------------------------------------------------------------

struct InutCase {
    int cUF;
    int ano;
    // May be a CNPJ or a CPF, with or without punctuation; the identifier and the issuer element
    // are both derived from its digits.
    std::string documento;
    int serie;
    int nNFIni;
    int nNFFin;
    // ID, state (2), year (2), document (14), model (2), series (3), first and last number (9
    // each) make 43 characters. The first case reads ID 35 23 00822602000124 55 001 000000010
    // 000000015. An 11-digit CPF is zero-filled to 14, as in 00052998224725.
    std::string expectedId;
    std::string issuerElement;
    // Mato Grosso has its own schema, which admits an issuer's CPF.
    std::string schema;
};

// The cases cover a punctuated CNPJ, a CPF with the highest series and number, and series 0 with a
// range of a single number. Each is generated, compared with its identifier, signed, and then held
// against the schema of its state.
TEST(InutNFeTest, SignedRequestsValidateWithTheirIdentifiers) {
    VREL_REQUIRE_SCHEMAS();
    VREL_REQUIRE_SIGNING();
    const InutCase cases[] = {
        {35, 2023, "00.822.602/0001-24", 1, 10, 15, "ID35230082260200012455001000000010000000015", "CNPJ", "inutNFe_v4.00.xsd"},
        {51, 2024, "529.982.247-25", 999, 1, 999999999, "ID51240005299822472555999000000001999999999", "CPF", "MT_inutNFe_v4.00.xsd"},
        {51, 24, "00822602000124", 0, 5, 5, "ID51240082260200012455000000000005000000005", "CNPJ", "MT_inutNFe_v4.00.xsd"},
    };
    for (const InutCase& c : cases) {
        TinutNFe inut;
        inut.Versao = "4.00";
        inut.tpAmb = taHomologacao;
        inut.cUF = c.cUF;
        inut.ano = c.ano;
        inut.CNPJ = c.documento;
        inut.modelo = 55;
        inut.serie = c.serie;
        inut.nNFIni = c.nNFIni;
        inut.nNFFin = c.nNFFin;
        inut.xJust = "Numeracao pulada por falha do sistema";
        ASSERT_TRUE(inut.GerarXML()) << AlertsOf(inut.Gerador());
        // GerarXML computes the identifier and stores it in the request, so it can be read only
        // after generation.
        EXPECT_EQ(inut.ID, c.expectedId);
        EXPECT_EQ(inut.ID.size(), 43u);
        // Generation also rewrites the year field: 2023 becomes 23, while a year already given as
        // 24 stays as it is.
        EXPECT_EQ(inut.ano, c.ano % 100) << "the year is kept in two digits";
        const std::string& xml = inut.Gerador().ArquivoFormatoXML;
        EXPECT_NE(test::XPathText(xml, c.issuerElement), "") << xml;
        // The name is the identifier without its two leading letters, hence substr(2).
        EXPECT_EQ(inut.ObterNomeArquivo(), c.expectedId.substr(2) + "-ped-inu.xml");

        // The signature template refers to the element by inut.ID, so it must be built after
        // GerarXML has filled that field and from the same request that produced xml.
        const std::string signed_ = test::SigningKey::Get()->Sign(xml, "</inutNFe>",
                                                                  BuildSignatureTemplate(inut.ID, true), "infInut");
        EXPECT_EQ(SchemaErrors(signed_, c.schema), "") << signed_;
    }
}

// Every case starts from one valid request and changes a single field, so the refusal can be
// traced to that change. Alerts are searched by substring, which lets a case raise further alerts
// without failing.
TEST(InutNFeTest, BrokenValuesStillWriteTheTextWithTheirAlerts) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; a change that
        // needs outside data would require another type here.
        void (*change)(TinutNFe&);
        std::string alert;
    };
    const Case cases[] = {
        {"range backwards", [](TinutNFe& i) { i.nNFFin = 9; }, "O numero final não pode ser menor que o inicial"},
        {"short justification", [](TinutNFe& i) { i.xJust = "14 caracteres!"; }, kTooShort},
        {"bad CNPJ", [](TinutNFe& i) { i.CNPJ = "00822602000125"; }, kInvalid},
        {"unknown state", [](TinutNFe& i) { i.cUF = 99; }, kInvalid},
        {"short identifier", [](TinutNFe& i) { i.CNPJ = "123"; }, "ID de inutilização inválido"},
    };
    for (const Case& c : cases) {
        TinutNFe inut;
        inut.Versao = "4.00";
        inut.cUF = 35;
        inut.ano = 2023;
        inut.CNPJ = kCnpj;
        inut.modelo = 55;
        inut.serie = 1;
        inut.nNFIni = 10;
        inut.nNFFin = 15;
        inut.xJust = "Numeracao pulada por falha";
        // Must come after the valid values are set, or they would overwrite the change. For
        // instance, nNFFin drops from 15 to 9, below the first number 10, and the CNPJ's last
        // check digit goes from 4 to 5.
        c.change(inut);
        EXPECT_FALSE(inut.GerarXML()) << c.name;
        EXPECT_TRUE(Contains(AlertsOf(inut.Gerador()), c.alert)) << c.name << ": " << AlertsOf(inut.Gerador());
        // The closing tag shows that writing went on to the end of the document instead of
        // stopping at the first alert.
        EXPECT_TRUE(Contains(inut.Gerador().ArquivoFormatoXML, "</inutNFe>")) << c.name;
    }
}

TEST(InutNFeTest, JustificationIsPreparedOnceAndEscapedOnceByTheWriter) {
    TinutNFe inut;
    inut.Versao = "4.00";
    inut.cUF = 35;
    inut.CNPJ = kCnpj;
    // With accent removal left on, the accent in the last line of the justification could not be
    // expected in the text.
    inut.Gerador().Opcoes.RetirarAcentos = false;
    // Outer blanks are trimmed, and both the CR LF pair and the lone LF turn into one semicolon.
    // The ampersand must come out as one entity; a second escaping pass would escape the entity's
    // own ampersand again.
    inut.xJust = "  Falha A & B <teste>\r\nlinha dois\nlinha três  ";
    // The result is ignored because the year, the model and the numbers are not filled in; the
    // justification is what counts here.
    inut.GerarXML();
    EXPECT_TRUE(Contains(inut.Gerador().ArquivoFormatoXML,
                         "<xJust>Falha A &amp; B &lt;teste&gt;;linha dois;linha três</xJust>"))
        << inut.Gerador().ArquivoFormatoXML;
}

// ---- register query -----------------------------------------------------------------

TEST(ConsCadTest, TheFirstIdentifierGivenIsWrittenAndValidates) {
    VREL_REQUIRE_SCHEMAS();
    struct Case {
        // Listed in order of precedence: a state registration wins over a CNPJ, and a CNPJ over a
        // CPF. The first two cases fill two fields to prove it.
        std::string IE, CNPJ, CPF;
        std::string element, value;
    };
    const Case cases[] = {
        {"110042490114", kCnpj, "", "IE", "110042490114"},
        {"", kCnpj, "52998224725", "CNPJ", kCnpj},
        {"", "", "2998224725", "CPF", "02998224725"},  // 10 digits, zero-filled
        {"", "52998224725", "", "CPF", "52998224725"},  // 11 digits in CNPJ: the field decides by length
    };
    for (const Case& c : cases) {
        TConsCad cons;
        cons.Versao = "2.00";
        cons.UF = "SP";
        cons.IE = c.IE;
        cons.CNPJ = c.CNPJ;
        cons.CPF = c.CPF;
        const bool ok = cons.GerarXML();
        const std::string& xml = cons.Gerador().ArquivoFormatoXML;
        EXPECT_EQ(test::XPathText(xml, c.element), c.value) << xml;
        // The three children are the service name, the state and one identifier. A fourth would
        // mean that a lower-ranked identifier was written as well.
        EXPECT_EQ(test::XPathOf(xml, "count(//*[local-name()='infCons']/*)"), "3") << xml;
        // Zero-filling gives the CPF 02998224725, whose check digits do not fit: the first would
        // have to be 8, not 2. For this case only the element and its value are asserted, not the
        // result or the schema.
        if (c.value != "02998224725") {
            EXPECT_TRUE(ok) << AlertsOf(cons.Gerador());
            EXPECT_EQ(SchemaErrors(xml, "consCad_v2.00.xsd"), "") << xml;
        }
    }
}

// ---- document distribution -----------------------------------------------------------

TEST(DistDFeIntTest, EachKindOfQueryValidatesInsideItsWrapper) {
    VREL_REQUIRE_SCHEMAS();
    struct Case {
        std::string NSU, Chave, ultNSU;
        std::string group, value;
    };
    // A given NSU wins over a key, and a key over the last NSU: 77 is queried although a key and 5
    // are present too. NSU values are zero-filled to 15 digits, and text that is no number, such
    // as abc, becomes zero.
    const Case cases[] = {
        {"", "", "1234", "distNSU", "000000000001234"},
        {"", "", "", "distNSU", "000000000000000"},
        {"", "", "abc", "distNSU", "000000000000000"},
        {"77", kChave, "5", "consNSU", "000000000000077"},
        {"", kChave, "5", "consChNFe", kChave},
    };
    for (const Case& c : cases) {
        TDistDFeInt dist("1.01", kNs, "nfeDadosMsg", "consChNFe", "chNFe", true);
        dist.tpAmb = taHomologacao;
        dist.cUFAutor = 35;
        dist.CNPJCPF = kCnpj;
        dist.NSU = c.NSU;
        dist.Chave = c.Chave;
        dist.ultNSU = c.ultNSU;
        ASSERT_TRUE(dist.GerarXML()) << AlertsOf(dist.Gerador());
        const std::string& xml = dist.Gerador().ArquivoFormatoXML;
        // rfind with position 0 can match only at the very start, so this is a prefix test. It
        // also guarantees that the start searched for below exists.
        ASSERT_EQ(xml.rfind("<nfeDadosMsg><distDFeInt ", 0), 0u) << xml;
        EXPECT_EQ(test::XPathOf(xml, "string(//*[local-name()='" + c.group + "']/*[1])"), c.value) << xml;
        const std::size_t start = xml.find("<distDFeInt");
        // The schema describes distDFeInt, not the wrapper around it, so the element is cut out
        // from its opening tag through the end of its closing tag.
        const std::size_t end = xml.find("</distDFeInt>") + std::string("</distDFeInt>").size();
        EXPECT_EQ(SchemaErrors(xml.substr(start, end - start), "distDFeInt_v1.01.xsd"), "") << xml;
    }
}

TEST(DistDFeIntTest, StateOfTheRequesterIsLeftOutWhenZeroAndABadKeyIsAnAlert) {
    TDistDFeInt dist("1.01", kNs, "", "consChNFe", "chNFe", true);
    dist.CNPJCPF = kCnpj;
    // Keeps 44 digits and changes just the check digit from 6 to 7, so length and character checks
    // cannot be what rejects the key.
    dist.Chave = kChave.substr(0, 43) + "7";
    EXPECT_FALSE(dist.GerarXML());
    EXPECT_FALSE(Contains(dist.Gerador().ArquivoFormatoXML, "cUFAutor"));
    EXPECT_TRUE(Contains(AlertsOf(dist.Gerador()), "Chave do DFe inválida"));
    EXPECT_EQ(dist.Gerador().ArquivoFormatoXML.rfind("<distDFeInt ", 0), 0u);
}

// ---- CSC administration (no official schema: checked against the layout's table) ----

TEST(AdmCSCNFCeTest, OnlyARevocationCarriesTheCodeToRevoke) {
    struct Case {
        TvogIndOperacao op;
        std::string expected;
    };
    // The beginning shared by the expected texts, up to the operation code. The texts are compared
    // whole, so element order and zero-filling count as well.
    const std::string head = "<admCscNFCe " + kNs + " versao=\"1.00\"><tpAmb>2</tpAmb><indOp>";
    const Case cases[] = {
        {ioConsultaCSC, head + "1</indOp><raizCNPJ>00822602</raizCNPJ></admCscNFCe>"},
        {ioNovoCSC, head + "2</indOp><raizCNPJ>00822602</raizCNPJ></admCscNFCe>"},
        {ioRevogaCSC, head +
                          "3</indOp><raizCNPJ>00822602</raizCNPJ><dadosCsc><idCsc>000001</idCsc>"
                          "<codigoCsc>0123456789ABCDEF</codigoCsc></dadosCsc></admCscNFCe>"},
    };
    for (const Case& c : cases) {
        TAdmCSCNFCe adm;
        adm.Versao = "1.00";
        adm.tpAmb = taHomologacao;
        adm.indOP = c.op;
        adm.raizCNPJ = "00822602";
        // The code and its number are set for each operation, so the exact comparison proves that
        // the query and the new-code request leave them out. In the revocation the number 1 is
        // written as 000001.
        adm.idCsc = 1;
        adm.codigoCsc = "0123456789ABCDEF";
        EXPECT_TRUE(adm.GerarXML()) << AlertsOf(adm.Gerador());
        EXPECT_EQ(adm.Gerador().ArquivoFormatoXML, c.expected);
        EXPECT_EQ(test::XmlLintErrors(adm.Gerador().ArquivoFormatoXML), "");
    }

    TAdmCSCNFCe bad;
    bad.Versao = "1.00";
    // The field takes the 8-digit root of the CNPJ, as in the cases above; the full 14 digits are
    // reported as too long.
    bad.raizCNPJ = kCnpj;
    EXPECT_FALSE(bad.GerarXML());
    EXPECT_TRUE(Contains(AlertsOf(bad.Gerador()), kTooLong));
}

}  // namespace
}  // namespace vrel
