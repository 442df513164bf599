// The TXT form of an NF-e: the record templates of each layout version and
// the TXT twin the writer fills from them, which must carry every value of
// the XML document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NFeWriterGroupsSupport.h"
#include "TestSupport.h"
#include "nfe_model/VrelDFeUtil.h"
#include "nfe_model/vogLayoutTXT.h"
#include "platform/StringList.h"

namespace vrel {
namespace {

namespace fs = std::filesystem;

// The path comes from the VREL_SOURCE_DIR macro, which the build must define, so the script is
// found from any working directory.
fs::path CheckScript() { return fs::path(VREL_SOURCE_DIR) / "tests" / "nfe_model" / "nfe_txt_check.py"; }

// Puts a blank before every quoted value, so the result can follow a command word directly. An
// empty list gives an empty string.
std::string Args(const std::vector<std::string>& values) {
    std::string args;
    for (const std::string& value : values) args += " " + test::ShellQuote(value);
    return args;
}

// Blank lines are not filtered here. Both callers drop them, because they index or count what is
// left.
std::vector<std::string> Lines(const std::string& text) {
    TStringList list;
    list.SetText(text);
    std::vector<std::string> lines;
    for (const std::string& line : list) lines.push_back(line);
    return lines;
}

// Template lines of a layout (without the empty lines between them).
std::vector<std::string> Templates(const std::string& versao) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(BuildLayoutTXT(versao)))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// What one writer run leaves behind, kept as copies because the writer is gone when the caller
// looks at it. `records` holds the non-empty lines of `txt` in file order, so tests may address
// records by position.
struct TTxtRun {
    std::string xml;
    std::string txt;
    // The templates the twin was built from.
    std::string layout;
    std::vector<std::string> records;
};

TTxtRun WriteWithTxt(TNFe& nfe) {
    test::TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    test::KeepTexts(writer);
    // The TXT stays empty unless this is set before GerarXml, which NoTxtWithoutTheOptionOrALayout
    // checks.
    writer.Opcoes().GerarTXTSimultaneamente = true;
    // These two go with the ZD07 record of the 4.00 templates, which has the fields IDCSRT and
    // HASHCSRT. Like the option above they must be in place before GerarXml runs.
    writer.IdCSRT = 1;
    writer.CSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
    writer.GerarXml();
    TTxtRun run;
    run.xml = writer.Gerador().ArquivoFormatoXML;
    run.txt = writer.Gerador().ArquivoFormatoTXT;
    // Uses the version the writer ended up with, read after GerarXml, so the checker gets the
    // templates that belong to this very document. A version without a layout gives an empty
    // string.
    run.layout = BuildLayoutTXT(writer.Versao);
    for (const std::string& line : Lines(run.txt))
        if (!line.empty()) run.records.push_back(line);
    return run;
}

// The values of the XML that the TXT lacks ("" when it carries them all): each
// value must sit in a field named like its tag, by the record's template.
std::string MissingFromTxt(const TTxtRun& run) {
    // The checker works on files, so the three texts are written to a temporary directory. It
    // takes them by position: the XML, the TXT, then the templates.
    test::TempDir dir;
    test::WriteFile(dir / "doc.xml", run.xml);
    test::WriteFile(dir / "doc.txt", run.txt);
    test::WriteFile(dir / "layout.txt", run.layout);
    // Standard error is merged into the output so that an error message from Python itself also
    // reaches the text of the failed expectation.
    const test::CommandResult check = test::RunCommand(
        "/usr/bin/python3 " + test::ShellQuote(CheckScript().string()) + Args({(dir / "doc.xml").string(),
                                                                               (dir / "doc.txt").string(),
                                                                               (dir / "layout.txt").string()}) +
        " 2>&1");
    // The exit code decides, and whatever a successful run prints is ignored. A failure without
    // output becomes "check failed", since an empty string would read as success to the callers.
    return check.exitCode == 0 ? "" : check.output.empty() ? "check failed" : check.output;
}

// ---- Templates --------------------------------------------------------------

TEST(NFeTxtLayout, OneTemplateSetPerVersion) {
    // The published tables plus the records this system adds for data they
    // lack (refNFeSig, refCTe, fuel origins, the returned IPI and the card of
    // 3.10, ...).
    EXPECT_EQ(Templates("4.00").size(), 140u);
    // These are exact counts of non-empty lines, so adding or removing a single template of a
    // version means changing its number here.
    EXPECT_EQ(Templates("3.10").size(), 125u);
    EXPECT_EQ(Templates("2.00").size(), 107u);
    EXPECT_EQ(Templates("1.10").size(), 87u);
    // The version must match as text: "4.0" is not taken for "4.00". That 3.00 has no layout is
    // also what NoTxtWithoutTheOptionOrALayout builds on.
    for (const char* none : {"3.00", "4.0", "", "4.01"}) EXPECT_EQ(BuildLayoutTXT(none), "") << none;
}

TEST(NFeTxtLayout, TemplatesAreUpperCaseLinesWithAGroupMarker) {
    const std::string text = BuildLayoutTXT("4.00");
    ASSERT_FALSE(text.empty());
    // The templates end their lines with LF and CR, the reverse of the CR LF that ends the written
    // TXT, as HeaderAndIdentification checks.
    EXPECT_TRUE(text.ends_with("\n\r"));
    EXPECT_EQ(text.find("\r\n"), std::string::npos);  // LF then CR after each line
    for (const std::string& line : Templates("4.00")) {
        // Reading the first character needs no length check, because Templates has already dropped
        // the empty lines.
        EXPECT_EQ(line[0], '<') << line;
        EXPECT_NE(line.find('>'), std::string::npos) << line;
        // Only the ASCII letters a to z are refused, so the bytes of the UTF-8 sign after some
        // field names pass. Record names are upper case here too: the template C02A stands for the
        // record that the TXT shows as C02a.
        for (char c : line) EXPECT_FALSE(c >= 'a' && c <= 'z') << line;
    }
    const std::vector<std::string> lines = Templates("4.00");
    // The marker must open the line, while the record text may stand anywhere in it. This lets the
    // checks below ignore the padding between the two.
    auto has = [&](const std::string& marker, const std::string& record) {
        for (const std::string& line : lines)
            if (line.rfind(marker, 0) == 0 && line.find(record) != std::string::npos) return true;
        return false;
    };
    // The bytes C2 A8 are the UTF-8 form of the diaeresis sign that follows the field name in the
    // template. In C++ a hex escape runs on as long as hex digits follow, so the closing quote
    // here and the bar in the ZD07 line below are what end it.
    EXPECT_TRUE(has("<C01>", "C02A|CPF\xC2\xA8"));
    EXPECT_TRUE(has("<B01>", "NOTA FISCAL|1"));
    EXPECT_TRUE(has("<B01>", "A|4.00|^ID^"));
    EXPECT_TRUE(has("<N01>", "N|"));
    EXPECT_TRUE(has("<#081>", "ZD07|IDCSRT\xC2\xA8|HASHCSRT\xC2\xA8"));
    // Record names line up in one column.
    const std::size_t column = lines[0].find_first_not_of(' ', lines[0].find('>') + 1);
    // The first line sets the column and all the others must match it, so a longer group marker
    // needs less padding after it. Columns are counted in bytes.
    for (const std::string& line : lines) EXPECT_EQ(line.find_first_not_of(' ', line.find('>') + 1), column) << line;
}

// ---- The TXT twin ------------------------------------------------------------

TEST(NFeTxtTwin, HeaderAndIdentification) {
    TNFe nfe;
    test::FillCompleteNFe(nfe, 2.00);
    // The 2.00 document is checked first because its identification record differs from that of
    // 4.00: it has one more field before the model (0, then 55) and a date without time or offset.
    TTxtRun run = WriteWithTxt(nfe);
    ASSERT_GE(run.records.size(), 3u) << run.txt;
    EXPECT_EQ(run.records[0], "NOTA FISCAL|1");
    EXPECT_EQ(run.records[1], "A|2.00|" + nfe.infNFe.ID);
    // Searching backwards from position 0 can only match at the start, so this compares a prefix
    // and leaves the rest of the record open.
    EXPECT_EQ(run.records[2].rfind("B|35|12345678|VENDA DE MERCADORIA|0|55|1|1234|2024-05-10|", 0), 0u)
        << run.records[2];
    EXPECT_TRUE(run.txt.ends_with("\r\n"));

    TNFe v4;
    test::FillCompleteNFe(v4);
    run = WriteWithTxt(v4);
    ASSERT_GE(run.records.size(), 3u);
    EXPECT_EQ(run.records[0], "NOTA FISCAL|1");
    EXPECT_EQ(run.records[1], "A|4.00|" + v4.infNFe.ID);
    // Here the whole record is compared. The empty field after the issue date and the bars at the
    // end show that an absent value keeps its separator, so the later fields stay in their
    // positions. The check digit is taken from the document instead of being typed in.
    EXPECT_EQ(run.records[2], "B|35|12345678|VENDA DE MERCADORIA|55|1|1234|2024-05-10T10:30:00-03:00||1|1|3550308|1|1|" +
                                  std::to_string(v4.Ide.cDV) + "|2|1|0|1|0|1.0|||");
}

TEST(NFeTxtTwin, IssuerRecordsFollowTheDocumentKind) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TTxtRun run = WriteWithTxt(nfe);
    // Returns the first record with the prefix, or an empty string. It captures `run` by
    // reference, so after `run` is assigned again it searches the new records. The bar in the
    // prefix matters: "C02|" does not match a record that starts with "C02a|".
    auto find = [&](const std::string& prefix) {
        for (const std::string& r : run.records)
            if (r.rfind(prefix, 0) == 0) return r;
        return std::string();
    };
    EXPECT_EQ(find("C02|"), "C02|" + test::kCnpjEmitente);
    EXPECT_EQ(find("C02a|"), "");
    // The same field now holds a CPF. The writer must switch to the other record, not add it, so
    // the CNPJ record has to disappear.
    nfe.Emit.CNPJCPF = test::kCpf;
    run = WriteWithTxt(nfe);
    EXPECT_EQ(find("C02a|"), "C02a|" + test::kCpf);
    EXPECT_EQ(find("C02|"), "");
}

TEST(NFeTxtTwin, NoTxtWithoutTheOptionOrALayout) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    EXPECT_EQ(test::RunWriter(nfe).xml.empty(), false);
    test::TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    // The option is left unset here, so the run must produce no TXT although the version has a
    // layout.
    writer.GerarXml();
    EXPECT_EQ(writer.Gerador().ArquivoFormatoTXT, "");
    TNFe v3;
    // The opposite case: WriteWithTxt does set the option, but there are no templates for 3.00,
    // and the TXT must be empty instead of partly filled.
    test::FillCompleteNFe(v3, 3.00);
    EXPECT_EQ(WriteWithTxt(v3).txt, "");
}

// ---- An invoice that fills every group -------------------------------------------

// Money with a distinct value per call, so that the values of the XML can be
// told apart in the TXT.
Currency Next() {
    // The counter is raised before use, so the first call gives the raw value 10100 and the second
    // 10200. It is shared by all tests in the process and never reset, so an amount depends on
    // which tests ran before. No test should expect a particular result of Next().
    static int n = 100;
    return Currency::FromRaw(static_cast<std::int64_t>(++n) * 100);
}

// Each builder below fills only what the layout version holds.
template <typename TLocal>
void FillPlace(TLocal& local, const std::string& name, double versao) {
    // Being a template, this body serves both the pickup and the delivery place. The name is
    // worked into the street, the district and later the e-mail, so that the values of one place
    // cannot pass for those of the other.
    local.CNPJCPF = test::kCnpjOutro;
    local.xLgr = "RUA " + name;
    local.nro = "10";
    local.xCpl = "FUNDOS";
    local.xBairro = "BAIRRO " + name;
    local.cMun = test::kSaoPaulo;
    local.xMun = "SAO PAULO";
    local.UF = "SP";
    // Everything below is filled from 4.00 on. The version arrives as the same literal it is
    // compared with, so comparing doubles is exact here.
    if (versao < 4.00) return;
    local.xNome = name;
    local.CEP = 1310100;
    local.cPais = 1058;
    local.xPais = "BRASIL";
    local.fone = "1133334444";
    local.Email = name + "@example.com";
    local.IE = "ISENTO";
}

// Fills the taxes that any item can have, in three steps divided by early returns: all versions,
// from 3.10, from 4.00. A new field must go into the step of the first version that has it. ICMS
// and ISSQN are not touched here.
void FillTaxes(TDetCollectionItem& d, double versao) {
    TImposto& t = d.Imposto;
    t.vTotTrib = Next();
    t.IPI.CNPJProd = test::kCnpjOutro;
    t.IPI.cSelo = "SELO1";
    t.IPI.qSelo = 3;
    t.IPI.cEnq = "999";
    t.IPI.CST = ipi50;
    t.IPI.vBC = Next();
    t.IPI.pIPI = Next();
    t.IPI.vIPI = Next();
    t.II.vBc = Next();
    t.II.vDespAdu = Next();
    t.II.vII = Next();
    t.II.vIOF = Next();
    t.PISST.vBc = Next();
    t.PISST.pPis = Next();
    t.PISST.vPIS = Next();
    if (versao >= 4.00) t.PISST.indSomaPISST = ispPISSTCompoe;
    t.COFINSST.vBC = Next();
    t.COFINSST.pCOFINS = Next();
    t.COFINSST.vCOFINS = Next();
    if (versao >= 4.00) t.COFINSST.indSomaCOFINSST = iscCOFINSSTCompoe;
    // The item number makes the text differ from item to item, so it must be set before this
    // function is called.
    d.infAdProd = "INFORMACAO DO ITEM " + std::to_string(d.Prod.nItem);
    if (versao < 3.10) return;
    TICMSUFDest& u = t.ICMSUFDest;
    u.vBCUFDest = Next();
    u.vBCFCPUFDest = Next();
    // These percentages are fixed and therefore repeat in every item, unlike the amounts around
    // them, which come from Next().
    u.pFCPUFDest = 2;
    u.pICMSUFDest = 18;
    u.pICMSInter = 12;
    u.pICMSInterPart = 100;
    u.vFCPUFDest = Next();
    u.vICMSUFDest = Next();
    u.vICMSUFRemet = Next();
    d.pDevol = 50;
    d.vIPIDevol = Next();
    if (versao < 4.00) return;
    d.obsCont.xCampo = "CAMPO ITEM";
    d.obsCont.xTexto = "TEXTO ITEM";
    d.obsFisco.xCampo = "FISCO ITEM";
    d.obsFisco.xTexto = "TEXTO FISCO ITEM";
}

// Starts from the common complete document and adds or overwrites groups, skipping many that the
// version lacks. RepeatedGroupsFillOnlyTheirOwnRecords counts what is added here, so one more
// reference, authorised party, weapon or item changes the numbers expected there.
void FillEveryGroup(TNFe& nfe, double versao) {
    test::FillCompleteNFe(nfe, versao);
    nfe.Ide.dSaiEnt = EncodeDateTime(2024, 5, 11, 8, 0, 0, 0);
    nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 9, 0, 0, 0);
    nfe.Ide.xJust = "CONTINGENCIA POR FALHA NA COMUNICACAO";
    if (versao >= 4.00) nfe.Ide.indIntermed = iiOperacaoComIntermediador;
    const std::string key = BuildAccessKey(35, test::kCnpjOutro, 1, EncodeDate(2024, 4, 1), 77, 1, 1234, 55, -1);
    // Every kind of reference gets an entry of its own: six from 3.10 on, five in 2.00, which has
    // no refNFeSig. The key is used again below for the export entries of item 1.
    nfe.Ide.NFref.New()->refNFe = key;
    if (versao >= 3.10)
        nfe.Ide.NFref.New()->refNFeSig = BuildAccessKey(35, test::kCnpjOutro, 2, EncodeDate(2024, 4, 1), 78, 1, 1234, 55, -1);
    TRefNF& nf = nfe.Ide.NFref.New()->RefNF;
    nf.cUF = 35, nf.AAMM = "2404", nf.CNPJ = test::kCnpjOutro, nf.modelo = 1, nf.serie = 3, nf.nNF = 4;
    TRefNFP& nfp = nfe.Ide.NFref.New()->RefNFP;
    nfp.cUF = 35, nfp.AAMM = "2403", nfp.CNPJCPF = test::kCpf, nfp.IE = "ISENTO", nfp.modelo = "04", nfp.serie = 5,
    nfp.nNF = 6;
    // This key carries model 57, the CT-e, where the NF-e keys above carry 55.
    nfe.Ide.NFref.New()->refCTe = BuildAccessKey(35, test::kCnpjOutro, 1, EncodeDate(2024, 4, 1), 79, 1, 1234, 57, -1);
    TRefECF& ecf = nfe.Ide.NFref.New()->RefECF;
    ecf.modelo = ECFModRef2D, ecf.nECF = "12", ecf.nCOO = "345";

    nfe.Emit.xFant = "FANTASIA";
    nfe.Emit.EnderEmit.xCpl = "SALA 1";
    nfe.Emit.EnderEmit.fone = "1144445555";
    nfe.Emit.IEST = "123456789";
    nfe.Emit.IM = "98765";
    nfe.Emit.CNAE = "4751201";

    TAvulsa& a = nfe.Avulsa;
    // In these comma chains the assignments run from left to right, so each call of Next() takes
    // its number in the order written.
    a.CNPJ = test::kCnpjEmitente, a.xOrgao = "ORGAO", a.matr = "MATR", a.xAgente = "AGENTE", a.fone = "1155556666",
    a.UF = "SP", a.nDAR = "DAR1", a.dEmi = EncodeDate(2024, 5, 1), a.vDAR = Next(), a.repEmi = "REPARTICAO",
    a.dPag = EncodeDate(2024, 5, 2);

    nfe.Dest.EnderDest.xCpl = "APTO 2";
    nfe.Dest.EnderDest.fone = "1166667777";
    nfe.Dest.indIEDest = inContribuinte;
    nfe.Dest.IE = "110042490114";
    nfe.Dest.ISUF = "123456789";
    if (versao >= 3.10) nfe.Dest.IM = "55555";
    nfe.Dest.Email = "cliente@example.com";
    FillPlace(nfe.Retirada, "RETIRADA", versao);
    FillPlace(nfe.Entrega, "ENTREGA", versao);
    if (versao >= 3.10) {
        // The CPF stands between two CNPJ on purpose: a value left over from a neighbouring entry
        // would then show up as a wrong count of GA02 or GA03 records.
        nfe.autXML.New()->CNPJCPF = test::kCnpjOutro;
        nfe.autXML.New()->CNPJCPF = test::kCpf;
        nfe.autXML.New()->CNPJCPF = test::kCnpjEmitente;
    }

    // Item 1: a product with every list of its own.
    TDetCollectionItem& d1 = *nfe.Det.Items(0);
    TProd& p = d1.Prod;
    if (versao >= 4.00) {
        p.cBarra = "ABC123";
        p.cBarraTrib = "ABC124";
        p.indEscala = ieNaoRelevante;
        p.CNPJFab = test::kCnpjEmitente;
        p.cBenef = "SP099999";
    }
    if (versao >= 3.10) {
        p.NVE.New()->NVE = "AA0001";
        p.NVE.New()->NVE = "AB0002";
        p.CEST = "2803800";
        p.nRECOPI = "20120831123158765000";
    }
    p.EXTIPI = "01";
    p.vFrete = Next(), p.vSeg = Next(), p.vDesc = Next(), p.vOutro = Next();
    p.xPed = "PEDIDO";
    p.nItemPed = "7";
    p.nFCI = "12345678-1234-1234-1234-123456789012";
    // Two import declarations with two additions each give four inner entries, so the records of
    // the inner list must be filled anew under each outer one.
    for (int i = 0; i < 2; ++i) {
        TDICollectionItem& di = *p.DI.New();
        di.nDi = "DI" + std::to_string(i), di.dDi = EncodeDate(2024, 4, 2), di.xLocDesemb = "SANTOS",
        di.UFDesemb = "SP", di.dDesemb = EncodeDate(2024, 4, 3), di.tpViaTransp = tvMaritima, di.vAFRMM = Next(),
        di.tpIntermedio = tiEncomenda, di.CNPJ = test::kCnpjOutro, di.UFTerceiro = "RJ", di.cExportador = "EXP";
        for (int j = 0; j < 2; ++j) {
            TAdiCollectionItem& adi = *di.adi.New();
            // The numbers restart in each declaration: j = 0 gives 1, 10 and FAB0, j = 1 gives 2,
            // 11 and FAB1. Only the discount, from Next(), tells the additions of the two
            // declarations apart.
            adi.nAdicao = j + 1, adi.nSeqAdi = 10 + j, adi.cFabricante = "FAB" + std::to_string(j),
            adi.vDescDI = Next(), adi.nDraw = "";
        }
    }
    // The version is part of the loop condition, so before 3.10 the body does not run at all.
    for (int i = 0; i < 2 && versao >= 3.10; ++i) {
        TdetExportCollectionItem& e = *p.detExport.New();
        // Both entries have the same registration number and key, so the quantity alone tells them
        // apart.
        e.nRE = "240000000001", e.chNFe = key, e.qExport = Next();
    }
    TRastroCollectionItem& r = *p.rastro.New();
    r.nLote = "LOTE1", r.qLote = Next(), r.dFab = EncodeDate(2024, 1, 1), r.dVal = EncodeDate(2025, 1, 1),
    r.cAgreg = "AGREG";
    TmedCollectionItem& m = *p.med.New();
    m.cProdANVISA = "1234567890123", m.xMotivoIsencao = "MOTIVO", m.nLote = "LM", m.qLote = Next(),
    m.dFab = EncodeDate(2024, 2, 1), m.dVal = EncodeDate(2026, 2, 1), m.vPMC = Next();
    FillTaxes(d1, versao);

    // Item 2: a vehicle; item 3: weapons; item 4: fuel; item 5: a service.
    TDetCollectionItem& d2 = test::AddItem(nfe);
    TveicProd& v = d2.Prod.veicProd;
    v.tpOP = toFaturamentoDireto, v.chassi = "9BWZZZ377VT004251", v.cCor = "1", v.xCor = "BRANCO", v.pot = "100",
    v.Cilin = "1600", v.pesoL = "1000", v.pesoB = "1100", v.nSerie = "123", v.tpComb = "02", v.nMotor = "MOT1",
    v.CMT = "1500", v.dist = "2500", v.anoMod = 2024, v.anoFab = 2023, v.tpPint = "S", v.tpVeic = 6,
    v.espVeic = 1, v.VIN = "N", v.condVeic = cvAcabado, v.cMod = "123456", v.cCorDENATRAN = "02", v.lota = 5,
    v.tpRest = 1;
    FillTaxes(d2, versao);
    TDetCollectionItem& d3 = test::AddItem(nfe);
    // Two weapons on one item, with serial and barrel numbers that differ by index. They are the
    // two "L|" records that a later test counts.
    for (int i = 0; i < 2; ++i) {
        TarmaCollectionItem& w = *d3.Prod.arma.New();
        w.tpArma = taUsoRestrito, w.nSerie = "ARMA" + std::to_string(i), w.nCano = "CANO" + std::to_string(i),
        w.descr = "DESCRICAO DA ARMA";
    }
    FillTaxes(d3, versao);
    TDetCollectionItem& d4 = test::AddItem(nfe);
    // Fuel has to stay on the fourth item, because RepeatedGroupsFillOnlyTheirOwnRecords looks for
    // its record right after that item's product record.
    TComb& c = d4.Prod.comb;
    c.cProdANP = 210203001, c.CODIF = "123", c.qTemp = Next(), c.UFcons = "SP";
    c.CIDE.qBCProd = Next(), c.CIDE.vAliqProd = Next(), c.CIDE.vCIDE = Next();
    // The two branches exclude each other: 4.00 gets the description, the shares and the origin
    // list, 3.10 gets pMixGN instead, and 2.00 gets neither.
    if (versao >= 4.00) {
        c.descANP = "GLP", c.pGLP = Next(), c.pGNn = Next(), c.pGNi = Next(), c.vPart = Next(), c.pBio = Next();
        TorigCombCollectionItem& o = *c.origComb.New();
        o.indImport = iiImportado, o.cUFOrig = 35, o.pOrig = Next();
    } else if (versao >= 3.10) {
        c.pMixGN = Next();
    }
    if (versao >= 3.10)
        c.encerrante.nBico = 1, c.encerrante.nBomba = 2, c.encerrante.nTanque = 3, c.encerrante.vEncIni = Next(),
        c.encerrante.vEncFin = Next();
    FillTaxes(d4, versao);
    TDetCollectionItem& d5 = test::AddItem(nfe);
    // A service item (only what the 2.00 record holds before 3.10).
    TISSQN& iss = d5.Imposto.ISSQN;
    iss.vBC = Next(), iss.vAliq = 5, iss.vISSQN = Next(), iss.cMunFG = test::kSaoPaulo, iss.cListServ = "14.01",
    iss.cSitTrib = ISSQNcSitTribNORMAL;
    if (versao >= 3.10)
        iss.vDeducao = Next(), iss.vOutro = Next(), iss.vDescIncond = Next(), iss.vDescCond = Next(),
        iss.vISSRet = Next(), iss.indISS = iiExigivel, iss.cServico = "SERV", iss.cMun = 3550308, iss.cPais = 1058,
        iss.nProcesso = "PROC", iss.indIncentivo = iiNao;
    FillTaxes(d5, versao);

    TICMSTot& t = nfe.Total.ICMSTot;
    // The loop goes through pointers so that each total receives a number of its own. The totals
    // are therefore not the sums of the items. That does no harm here, since the tests compare the
    // TXT with the XML and not the amounts with each other.
    for (Currency* value : {&t.vBC, &t.vICMS, &t.vICMSDeson, &t.vFCPUFDest, &t.vICMSUFDest, &t.vICMSUFRemet, &t.vFCP,
                            &t.vBCST, &t.vST, &t.vFCPST, &t.vFCPSTRet, &t.vProd, &t.vFrete, &t.vSeg, &t.vDesc, &t.vII,
                            &t.vIPI, &t.vIPIDevol, &t.vPIS, &t.vCOFINS, &t.vOutro, &t.vNF, &t.vTotTrib,
                            &t.vICMSMono, &t.vICMSMonoReten, &t.vICMSMonoRet, &t.qBCMono, &t.qBCMonoReten,
                            &t.qBCMonoRet})
        *value = Next();
    TISSQNtot& st = nfe.Total.ISSQNtot;
    for (Currency* value : {&st.vServ, &st.vBC, &st.vISS, &st.vPIS, &st.vCOFINS, &st.vDeducao, &st.vOutro,
                            &st.vDescIncond, &st.vDescCond, &st.vISSRet})
        *value = Next();
    st.dCompet = EncodeDate(2024, 5, 1);
    st.cRegTrib = RTISSEstimativa;
    TretTrib& rt = nfe.Total.retTrib;
    for (Currency* value : {&rt.vRetPIS, &rt.vRetCOFINS, &rt.vRetCSLL, &rt.vBCIRRF, &rt.vIRRF, &rt.vBCRetPrev,
                            &rt.vRetPrev})
        *value = Next();

    TTransp& tr = nfe.Transp;
    tr.modFrete = mfContaDestinatario;
    tr.Transporta.CNPJCPF = test::kCnpjOutro, tr.Transporta.xNome = "TRANSPORTADORA", tr.Transporta.IE = "ISENTO",
    tr.Transporta.xEnder = "RUA DO TRANSPORTE", tr.Transporta.xMun = "CAMPINAS", tr.Transporta.UF = "SP";
    tr.retTransp.vServ = Next(), tr.retTransp.vBCRet = Next(), tr.retTransp.pICMSRet = 12,
    tr.retTransp.vICMSRet = Next(), tr.retTransp.CFOP = "5353", tr.retTransp.cMunFG = 3509502;
    tr.veicTransp.placa = "ABC1234", tr.veicTransp.UF = "SP", tr.veicTransp.RNTC = "RNTC1";
    for (int i = 0; i < 2; ++i) {
        TreboqueCollectionItem& rb = *tr.Reboque.New();
        rb.placa = "REB000" + std::to_string(i), rb.UF = "RJ", rb.RNTC = "RNTCR" + std::to_string(i);
    }
    tr.vagao = "VAGAO1";
    tr.balsa = "BALSA1";
    for (int i = 0; i < 2; ++i) {
        TVolCollectionItem& vol = *tr.Vol.New();
        vol.qVol = 3 + i, vol.esp = "CAIXA", vol.marca = "MARCA", vol.nVol = "V" + std::to_string(i),
        vol.pesoL = Next(), vol.pesoB = Next();
        // The seal numbers differ across both volumes: the first has LACRE0 and LACRE10, the
        // second LACRE1 and LACRE11. A seal filed under a wrong or repeated record can thus be
        // noticed.
        vol.Lacres.New()->nLacre = "LACRE" + std::to_string(i);
        vol.Lacres.New()->nLacre = "LACRE" + std::to_string(i + 10);
    }
    nfe.Cobr.Fat.nFat = "FAT1", nfe.Cobr.Fat.vOrig = Next(), nfe.Cobr.Fat.vDesc = Next(), nfe.Cobr.Fat.vLiq = Next();
    for (int i = 0; i < 2; ++i) {
        TDupCollectionItem& dup = *nfe.Cobr.Dup.New();
        // Gives 001 due on 10 June and 002 due on 11 June 2024.
        dup.nDup = "00" + std::to_string(i + 1), dup.dVenc = EncodeDate(2024, 6, 10 + i), dup.vDup = Next();
    }
    // This payment is added to the list as it stands. Unlike ConsumerInvoicePayments, nothing is
    // cleared first.
    TpagCollectionItem& card = *nfe.pag.New();
    card.indPag = ipPrazo, card.tPag = fpCartaoCredito, card.xPag = "CARTAO DA LOJA", card.vPag = Next(),
    card.tpIntegra = tiPagIntegrado, card.CNPJ = test::kCnpjOutro, card.tBand = bcMasterCard, card.cAut = "AUT1";
    nfe.pag.vTroco = Next();
    nfe.infIntermed.CNPJ = test::kCnpjOutro;
    nfe.infIntermed.idCadIntTran = "VENDEDOR";
    TInfAdic& ad = nfe.InfAdic;
    ad.infAdFisco = "INFORMACAO AO FISCO";
    ad.infCpl = "INFORMACAO COMPLEMENTAR";
    TobsContCollectionItem& oc = *ad.obsCont.New();
    oc.xCampo = "CAMPO1", oc.xTexto = "TEXTO1";
    TobsFiscoCollectionItem& of = *ad.obsFisco.New();
    of.xCampo = "CAMPO2", of.xTexto = "TEXTO2";
    TprocRefCollectionItem& pr = *ad.procRef.New();
    pr.nProc = "PROCESSO1", pr.indProc = ipSEFAZ;
    if (versao >= 4.00) pr.tpAto = taTermoAcordo;
    nfe.exporta.UFembarq = "SP", nfe.exporta.xLocEmbarq = "PORTO DE SANTOS";
    nfe.exporta.UFSaidaPais = "SP", nfe.exporta.xLocExporta = "SANTOS", nfe.exporta.xLocDespacho = "DESPACHO";
    nfe.compra.xNEmp = "EMPENHO", nfe.compra.xPed = "PEDIDO COMPRA", nfe.compra.xCont = "CONTRATO";
    // The sugar cane group, the technical contact and the supplementary data follow only from 3.10
    // on, so a group meant for 2.00 as well must be placed above this line.
    if (versao < 3.10) return;
    TCana& cana = nfe.cana;
    cana.safra = "2023/2024", cana.ref = "05/2024", cana.qTotMes = 10.5, cana.qTotAnt = 20.25, cana.qTotGer = 30.75,
    cana.vFor = Next(), cana.vTotDed = Next(), cana.vLiqFor = Next();
    TForDiaCollectionItem& dia = *cana.fordia.New();
    dia.dia = 5, dia.qtde = Next();
    TDeducCollectionItem& ded = *cana.deduc.New();
    ded.xDed = "DEDUCAO", ded.vDed = Next();
    nfe.infRespTec.CNPJ = test::kCnpjEmitente, nfe.infRespTec.xContato = "CONTATO",
    nfe.infRespTec.email = "contato@example.com", nfe.infRespTec.fone = "11999998888";
    nfe.infNFeSupl.qrCode = "https://x.example/q?p=" + std::string(90, '1');
    nfe.infNFeSupl.urlChave = "https://x.example/consulta";
}

// The parameter is the layout version, passed on to FillEveryGroup. The values are listed at the
// end of the file.
class NFeTxtEveryGroup : public ::testing::TestWithParam<double> {};

TEST_P(NFeTxtEveryGroup, CarriesEveryValueOfTheXml) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    TNFe nfe;
    FillEveryGroup(nfe, GetParam());
    const TTxtRun run = WriteWithTxt(nfe);
    // An empty TXT stops the test here, before the checker is run on a file without records.
    ASSERT_FALSE(run.txt.empty());
    EXPECT_EQ(MissingFromTxt(run), "") << run.txt;
}

// Every ICMS variant with every value filled, in a 4.00 document.
TEST(NFeTxtIcms, EveryVariantKeepsItsValues) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    struct Variant {
        TvogCRT crt;
        TvogCSTIcms cst;
        TvogCSOSNIcms csosn;
    };
    std::vector<Variant> variants;
    // With the normal regime the CST varies and the CSOSN stays empty. The second loop does the
    // reverse for the Simples Nacional, where the CST is fixed at cst00. Together they give 19 + 6
    // = 25 documents.
    for (TvogCSTIcms cst : {cst00, cst10, cst20, cst30, cst40, cst41, cst50, cst51, cst60, cst70, cst90, cstPart10,
                            cstPart90, cstRep41, cstRep60, cst02, cst15, cst53, cst61})
        variants.push_back({crtRegimeNormal, cst, csosnVazio});
    for (TvogCSOSNIcms csosn : {csosn101, csosn102, csosn201, csosn202, csosn500, csosn900})
        variants.push_back({crtSimplesNacional, cst00, csosn});
    for (const Variant& v : variants) {
        // Each variant starts from a new document, so nothing set for one can reach the next.
        TNFe nfe;
        test::FillCompleteNFe(nfe);
        nfe.Emit.CRT = v.crt;
        nfe.Ide.indFinal = cfConsumidorFinal;
        // All fields are filled whatever the variant. The comparison starts from the values in the
        // XML, so fields that a variant does not write are not missed in the TXT.
        TICMS& icms = nfe.Det.Items(0)->Imposto.ICMS;
        icms.CST = v.cst;
        icms.CSOSN = v.csosn;
        icms.orig = oeEstrangeiraImportacaoDireta;
        icms.modBC = dbiPauta;
        icms.modBCST = dbisListaNeutra;
        icms.motDesICMS = mdiProdutorAgropecuario;
        icms.motDesICMSST = mdiFrotistaLocadora;
        icms.motRedAdRem = motOutros;
        icms.UFST = "RJ";
        for (Currency* value :
             {&icms.pRedBC, &icms.vBC, &icms.pICMS, &icms.vICMS, &icms.pMVAST, &icms.pRedBCST, &icms.vBCST,
              &icms.pICMSST, &icms.vICMSST, &icms.pBCOp, &icms.vBCSTRet, &icms.vICMSSTRet, &icms.pCredSN,
              &icms.vCredICMSSN, &icms.vBCSTDest, &icms.vICMSSTDest, &icms.vICMSDeson, &icms.vICMSOp, &icms.pDif,
              &icms.vICMSDif, &icms.vBCFCP, &icms.pFCP, &icms.vFCP, &icms.vBCFCPST, &icms.pFCPST, &icms.vFCPST,
              &icms.vBCFCPSTRet, &icms.pFCPSTRet, &icms.vFCPSTRet, &icms.pST, &icms.pRedBCEfet, &icms.vBCEfet,
              &icms.pICMSEfet, &icms.vICMSEfet, &icms.vICMSSubstituto, &icms.vICMSSTDeson, &icms.pFCPDif,
              &icms.vFCPDif, &icms.vFCPEfet, &icms.adRemICMS, &icms.vICMSMono, &icms.qBCMono, &icms.adRemICMSReten,
              &icms.vICMSMonoReten, &icms.qBCMonoReten, &icms.pRedAdRem, &icms.vICMSMonoOp, &icms.vICMSMonoDif,
              &icms.adRemICMSRet, &icms.vICMSMonoRet, &icms.qBCMonoRet})
            *value = Next();
        const TTxtRun run = WriteWithTxt(nfe);
        // A failed expectation does not end the loop, so the message has to name the variant, and
        // it adds the ICMS element to show which values were expected.
        EXPECT_EQ(MissingFromTxt(run), "") << "CST " << CSTIcmsToCode(v.cst) << " CSOSN " << CSOSNIcmsToCode(v.csosn)
                                           << "\n" << test::Element(run.xml, "ICMS");
    }
}

// Records are counted by name prefix ("GA03|").
int CountRecords(const TTxtRun& run, const std::string& prefix) {
    // The prefix may reach into the fields, as in "W04e|3.50", and then checks a value as well. It
    // should hold at least the first bar, or "L" would also count the records LA and LB.
    int count = 0;
    for (const std::string& r : run.records) count += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

TEST(NFeTxtTwin, RepeatedGroupsFillOnlyTheirOwnRecords) {
    TNFe nfe;
    FillEveryGroup(nfe, 4.00);
    const TTxtRun run = WriteWithTxt(nfe);
    // Three authorised parties: two CNPJ, one CPF, each once.
    EXPECT_EQ(CountRecords(run, "GA02|"), 2);
    EXPECT_EQ(CountRecords(run, "GA03|"), 1);
    // One record per referenced key, whatever follows.
    EXPECT_EQ(CountRecords(run, "BA02|"), 1);
    EXPECT_EQ(CountRecords(run, "BA02a|"), 1);
    EXPECT_EQ(CountRecords(run, "BA19|"), 1);
    EXPECT_EQ(CountRecords(run, "BA14|"), 1);
    // The rural producer's reference was filled with a CPF, which gives one BA14 record and leaves
    // BA13, its CNPJ counterpart, without any.
    EXPECT_EQ(CountRecords(run, "BA13|"), 0);
    // Weapons (item 3) and fuel (item 4): one fuel record, two weapon records.
    EXPECT_EQ(CountRecords(run, "LA|"), 1);
    EXPECT_EQ(CountRecords(run, "L|"), 2);
    EXPECT_EQ(CountRecords(run, "I05a|"), 2);
    EXPECT_EQ(CountRecords(run, "LB|"), 1);
    // The fuel record follows the fourth item's product record.
    std::size_t item4 = 0, fuel = 0;
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        if (run.records[i].rfind("H|4|", 0) == 0) item4 = i;
        if (run.records[i].rfind("LA|", 0) == 0) fuel = i;
    }
    // With the item's H record at index n, the product record is n + 1 and the fuel n + 2. If
    // neither was found both indexes stay 0, and the comparison fails as it should.
    EXPECT_EQ(fuel, item4 + 2);
}

// Consumer invoices carry their payments in both layouts that have them: one
// record per payment and per card, the change after the payments.
TEST(NFeTxtTwin, ConsumerInvoicePayments) {
    VREL_REQUIRE_PROGRAM("/usr/bin/python3");
    struct TCase {
        double versao;
        const char* pagamento;  // the record of a payment
    };
    // The pair ties each version to the name of its payment record, since 3.10 writes "YA|" where
    // 4.00 writes "YA01|".
    for (const TCase c : {TCase{4.00, "YA01|"}, TCase{3.10, "YA|"}}) {
        SCOPED_TRACE(c.versao);
        TNFe nfe;
        test::FillCompleteNFe(nfe, c.versao, 65);
        // Removes the payments that came with the complete document, so that the counts below
        // cover just the two added here.
        nfe.pag.Clear();
        TpagCollectionItem& dinheiro = *nfe.pag.New();
        dinheiro.tPag = fpDinheiro, dinheiro.vPag = Currency::Parse("50.25");
        TpagCollectionItem& cartao = *nfe.pag.New();
        cartao.tPag = fpCartaoDebito, cartao.xPag = "DEBITO NA LOJA", cartao.vPag = Currency::Parse("60.75"),
        cartao.tpIntegra = tiPagNaoIntegrado, cartao.CNPJ = test::kCnpjOutro, cartao.tBand = bcVisa,
        cartao.cAut = "AUT42";
        // Only 4.00 gets change. The sums agree: 50.25 + 60.75 = 111.00 paid, less 11.00 change,
        // leaves 100.00.
        if (c.versao >= 4.00) nfe.pag.vTroco = Currency::Parse("11.00");
        TTxtRun run = WriteWithTxt(nfe);
        EXPECT_EQ(MissingFromTxt(run), "") << run.txt;
        EXPECT_EQ(CountRecords(run, c.pagamento), 2) << run.txt;
        // Only the card payment may give this record. A second one would mean that the cash
        // payment had produced card data.
        EXPECT_EQ(CountRecords(run, "YA04|"), 1) << run.txt;
        if (c.versao < 4.00) continue;
        // The change follows the last payment's records.
        ASSERT_GE(run.records.size(), 4u);
        // The size is unsigned, so subtracting 4 needs the assertion above, or a short list would
        // wrap to a huge index. Two records lie between the last payment's YA01 and the change.
        EXPECT_EQ(run.records[run.records.size() - 4].rfind("YA01|", 0), 0u) << run.txt;
        // The change must be the very last record. This holds as long as the document has no group
        // that is written after the payments.
        EXPECT_EQ(run.records.back(), "YA09|11.00") << run.txt;

        // Without change there is no record of it.
        nfe.pag.vTroco = 0;
        run = WriteWithTxt(nfe);
        EXPECT_EQ(CountRecords(run, "YA09|"), 0) << run.txt;
    }
}

// An optional value with a record of its own gives the record only when the
// document holds the value.
TEST(NFeTxtTwin, OptionalValuesWithRecordsOfTheirOwn) {
    TNFe nfe;
    test::FillCompleteNFe(nfe);
    TTxtRun run = WriteWithTxt(nfe);
    // The starting point: the complete document holds none of these values, so none of the records
    // may appear. Without this, the counts of 1 further down would prove little.
    for (const char* record : {"W04c|", "W04e|", "W04g|", "X25a|", "X25b|", "YA09|"})
        EXPECT_EQ(CountRecords(run, record), 0) << record << "\n" << run.txt;

    // Only one of the sharing totals is set, so W04e must appear while W04c stays absent. Each
    // record depends on its own value and not on its neighbours.
    nfe.Total.ICMSTot.vICMSUFDest = Currency::Parse("3.50");
    nfe.Transp.balsa = "BALSA9";
    nfe.Transp.Vol.New()->qVol = 7;
    run = WriteWithTxt(nfe);
    EXPECT_EQ(CountRecords(run, "W04c|"), 0) << run.txt;
    EXPECT_EQ(CountRecords(run, "W04e|3.50"), 1) << run.txt;
    EXPECT_EQ(CountRecords(run, "X25a|"), 0) << run.txt;
    EXPECT_EQ(CountRecords(run, "X25b|BALSA9"), 1) << run.txt;
    // The rows after them still reach their group's records (the totals
    // after the sharing totals, the volumes after the ferry).
    if (std::filesystem::exists("/usr/bin/python3")) {
        // Python is needed for this step alone, so it is tested for here and the counts above
        // still run on a machine without it.
        EXPECT_EQ(MissingFromTxt(run), "") << run.txt;
    }
}

// The 1.10 layout exists but is not run through this test. Test names may hold only letters,
// digits and underscores, so 3.10 becomes V310. Adding 0.5 before the cut to an integer rounds a
// product that falls just below the whole number.
INSTANTIATE_TEST_SUITE_P(NFeTxt, NFeTxtEveryGroup, ::testing::Values(4.00, 3.10, 2.00),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "V" + std::to_string(static_cast<int>(info.param * 100 + 0.5));
                         });

}  // namespace
}  // namespace vrel
