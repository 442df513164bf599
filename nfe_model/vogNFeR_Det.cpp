// The invoice lines of the NF-e read: the lines are tokenised once, and each
// det element is read as a stretch of that index on its own, so that every
// search sees only that line.
#include "nfe_model/vogNFeR.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/ItemTaxCodes.h"
#include "nfe_model/NFeCodes.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr std::string_view kLineStart = "<det nItem=";
constexpr std::string_view kLineEnd = "</det>";
constexpr TXmlName kDet("det");

// What the reads outside the lines search the whole document for: the
// names of the groups extracted from it and of the fields and tags read
// from it. (The attribute texts they look for are looked for in the whole
// document.)
constexpr std::string_view kNamesOutsideLines[] = {
    "ide",     "emit",        "avulsa",     "dest",        "retirada",       "entrega",
    "autXML",  "total",       "transp",     "cobr",        "fat",            "dup",
    "pag",     "detPag",      "infIntermed", "infAdic",    "exporta",        "compra",
    "cana",    "infRespTec",  "infNFeSupl", "protNFe",     "DigestValue",    "SignatureValue",
    "X509Certificate", "Signature"};

// Whether a tag of the lines is named like one of kNamesOutsideLines, ASCII
// case ignored, its name ending at a blank, a colon, a slash, ">", a tab, a
// line break or the end of the lines: the forms the searches outside the
// lines could match or come near. Only the tags of those names' keys are
// looked at, and the few whose name holds a slash or a break.
bool LinesHoldOutsideName(const TXmlTagIndex& index) {
    // The index holds the lines alone, so its names end at the lines' end.
    const auto named = [](std::string_view name) {
        for (const std::string_view outside : kNamesOutsideLines)
            if (SameText(outside, name)) return true;
        return false;
    };
    for (const std::string_view outside : kNamesOutsideLines) {
        for (const std::size_t tag : index.TagsOfKey(TXmlName(outside)))
            if (!index.NameHoldsSlashOrBreak(tag) && SameText(outside, index.Name(tag))) return true;
    }
    // A slash, tab or line break ends the name here too.
    for (const std::size_t tag : index.TagsWithSlashOrBreak()) {
        const std::string_view name = index.Name(tag);
        if (named(name.substr(0, name.find_first_of("/\t\r\n")))) return true;
    }
    return false;
}

// Whether the tag is "<det nItem=" (a line start) or "</det>" (its end),
// for a tag whose key is the key of "det".
bool IsLineStart(const TXmlTagIndex& index, std::size_t tag) {
    return !index.IsClosing(tag) && index.Text().substr(index.TagAt(tag)).starts_with(kLineStart);
}
bool IsLineEnd(const TXmlTagIndex& index, std::size_t tag) {
    return index.IsClosing(tag) && index.Text().substr(index.TagAt(tag)).starts_with(kLineEnd);
}

// The first of the tags named like "det" from place k on that passes the
// test; tags.size() when none.
template <typename Test>
std::size_t NextDet(const TXmlTagIndex& index, std::span<const std::size_t> tags, std::size_t k, Test test) {
    while (k < tags.size() && !test(index, tags[k])) ++k;
    return k;
}

// The lines of the document: the text from `begin` up to `end`, with every
// CR LF pair removed.
std::string LinesRange(const std::string& text, std::size_t begin, std::size_t end) {
    std::string range;
    range.reserve(end - begin);
    std::size_t from = begin;
    while (from < end) {
        std::size_t cr = text.find('\r', from);
        if (cr == std::string::npos || cr >= end) cr = end;
        range.append(text, from, cr - from);
        if (cr == end) break;
        if (cr + 1 < end && text[cr + 1] == '\n') {
            from = cr + 2;
        } else {
            range.push_back('\r');
            from = cr + 1;
        }
    }
    return range;
}

// The nItem attribute of a line that starts with "<det nItem=": the value
// between the quote that follows (double quote or apostrophe, blanks allowed
// before it) and the next quote of the same kind, as an integer; 0 when it is
// not one.
int LineNumber(std::string_view line) {
    std::size_t i = kLineStart.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r')) ++i;
    if (i >= line.size() || (line[i] != '"' && line[i] != '\'')) return 0;
    const char quote = line[i];
    const std::size_t close = line.find(quote, i + 1);
    if (close == std::string_view::npos) return 0;
    return StrToIntDef(Trim(line.substr(i + 1, close - i - 1)), 0);
}

// The number as FloatToStr writes it; a digit 0 to 9 (the usual code) is
// written directly.
std::string NumberText(double value) {
    if (value >= 0 && value <= 9 && !std::signbit(value) && value == std::floor(value))
        return std::string(1, static_cast<char>('0' + static_cast<int>(value)));
    return FloatToStr(value);
}

}  // namespace

TNFeR::TLinesCut TNFeR::CutLines(std::string_view documento) {
    TLinesCut cut;
    cut.begin = XmlFindLiteral(documento, kLineStart);
    if (cut.begin == std::string::npos) return cut;
    // The lines end at the first "<total" after them (or the end of the
    // document); they alone are tokenised. The totals come near the end:
    // the last "<total" is looked for from there, and the tags of the lines
    // up to it then tell whether an earlier one lies among them.
    cut.end = XmlFindLastLiteral(documento, "<total", cut.begin);
    if (cut.end == std::string::npos) cut.end = documento.size();
    FIndiceLinhas.Build(documento.substr(cut.begin, cut.end - cut.begin));
    for (const std::size_t tag : FIndiceLinhas.TagsNamedFrom("total")) {
        if (FIndiceLinhas.IsClosing(tag)) continue;
        cut.end = cut.begin + FIndiceLinhas.TagAt(tag);
        FIndiceLinhas.Build(documento.substr(cut.begin, cut.end - cut.begin));
        break;
    }
    const TXmlTagIndex& index = FIndiceLinhas;
    const std::size_t endTag = index.Count();

    if (LinesHoldOutsideName(index)) return cut;
    // Only det elements, with nothing but blanks between them: the first
    // tag starts a line, and the tag after each line's end starts the next
    // (the last line's end is the last tag).
    const std::span<const std::size_t> dets = index.TagsOfKey(kDet);
    std::size_t expected = 0;  // the tag that must start a line
    for (std::size_t k = 0; expected < endTag;) {
        if (k >= dets.size() || dets[k] != expected || !IsLineStart(index, dets[k])) return cut;
        k = NextDet(index, dets, k + 1, IsLineEnd);
        if (k == dets.size()) return cut;
        expected = dets[k] + 1;
        ++k;
    }
    cut.outside = true;
    return cut;
}

void TNFeR::LerDet(const std::string& documento, const TLinesCut& cut) {
    FNFe->Det.Clear();
    if (cut.begin == std::string::npos) return;
    // The lines are read without their CR LF pairs; without any, the index
    // made by CutLines serves as it is.
    if (std::string_view(documento).substr(cut.begin, cut.end - cut.begin).find('\r') != std::string_view::npos) {
        FLinhas = LinesRange(documento, cut.begin, cut.end);
        FIndiceLinhas.Build(FLinhas);
    }
    const TXmlTagIndex& index = FIndiceLinhas;
    const std::span<const std::size_t> dets = index.TagsOfKey(kDet);

    for (std::size_t k = 0;;) {
        k = NextDet(index, dets, k, IsLineStart);
        const std::size_t lastK = NextDet(index, dets, k + 1, IsLineEnd);
        if (k >= dets.size() || lastK >= dets.size()) break;
        const std::size_t t = dets[k];
        const std::size_t last = dets[lastK];
        const std::size_t begin = index.TagAt(t);
        const std::size_t end = index.TagAt(last) + kLineEnd.size();
        const std::string_view line = index.Text().substr(begin, end - begin);
        k = lastK + 1;

        // Level 0 is now this line alone: its det group is the line,
        // whatever the form of the number in its nItem attribute.
        FNiveis[0] = TNivel{&index, index.Span(begin, end)};
        Extrai(1, "det");

        TDetCollectionItem& item = *FNFe->Det.New();
        item.Prod.nItem = LineNumber(line);
        LerItem(item);
    }
}

void TNFeR::LerItem(TDetCollectionItem& item) {
    item.infAdProd = Str("infAdProd");

    if (!Extrai(2, "prod").empty()) LerProd(item.Prod);
    if (!Extrai(2, "imposto").empty()) LerImposto(item.Imposto);

    if (!Extrai(2, "impostoDevol").empty()) {
        item.pDevol = Dec(tcDe2, "pDevol");
        if (!Extrai(3, "IPI").empty()) item.vIPIDevol = Dec(tcDe2, "vIPIDevol");
    }

    if (!Extrai(2, "obsItem").empty()) {
        if (!Extrai(3, "obsCont").empty()) {
            item.obsCont.xCampo = TLeitor::AtributoEm(GrupoTexto(), "xCampo", "");
            item.obsCont.xTexto = Str("xTexto");
        }
        if (!Extrai(3, "obsFisco").empty()) {
            item.obsFisco.xCampo = TLeitor::AtributoEm(GrupoTexto(), "xCampo", "");
            item.obsFisco.xTexto = Str("xTexto");
        }
    }
}

// ---- Product --------------------------------------------------------------------

void TNFeR::LerProd(TProd& prod) {
    prod.cProd = Str("cProd");
    prod.cEAN = Str("cEAN");
    prod.cBarra = Str("cBarra");
    prod.xProd = Str("xProd");
    prod.NCM = Str("NCM");
    prod.CEST = Str("CEST");
    if (AtLeastVersion(4.00)) {
        prod.indEscala = Converted(CodeToIndEscala, Str("indEscala"));
        prod.CNPJFab = Str("CNPJFab");
        prod.cBenef = Str("cBenef");
    }
    prod.EXTIPI = Str("EXTIPI");
    prod.CFOP = Esp("CFOP");
    prod.uCom = Str("uCom");
    prod.qCom = Dec(tcDe4, "qCom");
    prod.vUnCom = Dbl(tcDe10, "vUnCom");
    prod.vProd = Dec(tcDe2, "vProd");
    prod.cEANTrib = Str("cEANTrib");
    prod.cBarraTrib = Str("cBarraTrib");
    prod.uTrib = Str("uTrib");
    prod.qTrib = Dec(tcDe4, "qTrib");
    prod.vUnTrib = Dbl(tcDe10, "vUnTrib");
    prod.vFrete = Dec(tcDe2, "vFrete");
    prod.vSeg = Dec(tcDe2, "vSeg");
    prod.vDesc = Dec(tcDe2, "vDesc");
    prod.vOutro = Dec(tcDe2, "vOutro");
    // Read as a number; its text ("0", "1") is the code.
    prod.IndTot = Converted(CodeToIndicadorTotal, NumberText(Dbl(tcDe2, "indTot")));
    prod.xPed = Str("xPed");
    prod.nItemPed = Str("nItemPed");
    prod.nRECOPI = Str("nRECOPI");
    prod.nFCI = Str("nFCI");

    prod.NVE.Clear();
    for (int k = 1; !Extrai(3, "NVE", k).empty(); ++k) prod.NVE.New()->NVE = Str("NVE");

    LerProdDI(prod);

    prod.detExport.Clear();
    for (int k = 1; !Extrai(3, "detExport", k).empty(); ++k) {
        TdetExportCollectionItem& exp = *prod.detExport.New();
        exp.nDraw = Str("nDraw");
        // Without an exportInd group the reads below see an empty group.
        Extrai(4, "exportInd");
        exp.nRE = Str("nRE");
        exp.chNFe = Str("chNFe");
        exp.qExport = Dec(tcDe4, "qExport");
    }

    prod.rastro.Clear();
    for (int k = 1; !Extrai(3, "rastro", k).empty(); ++k) {
        TRastroCollectionItem& rastro = *prod.rastro.New();
        rastro.nLote = Str("nLote");
        rastro.qLote = Dec(tcDe3, "qLote");
        rastro.dFab = Dat(tcDat, "dFab");
        rastro.dVal = Dat(tcDat, "dVal");
        rastro.cAgreg = Str("cAgreg");
    }

    if (!Extrai(3, "veicProd").empty()) LerProdVeicProd(prod.veicProd);

    prod.med.Clear();
    for (int k = 1; !Extrai(3, "med", k).empty(); ++k) {
        TmedCollectionItem& med = *prod.med.New();
        med.cProdANVISA = Str("cProdANVISA");
        med.xMotivoIsencao = Str("xMotivoIsencao");
        med.nLote = Str("nLote");
        med.qLote = Dec(tcDe3, "qLote");
        med.dFab = Dat(tcDat, "dFab");
        med.dVal = Dat(tcDat, "dVal");
        med.vPMC = Dec(tcDe2, "vPMC");
    }

    prod.arma.Clear();
    for (int k = 1; !Extrai(3, "arma", k).empty(); ++k) {
        TarmaCollectionItem& arma = *prod.arma.New();
        arma.tpArma = Converted(CodeToTipoArma, Str("tpArma"));
        arma.nSerie = Str("nSerie");
        arma.nCano = Str("nCano");
        arma.descr = Str("descr");
    }

    if (!Extrai(3, "comb").empty()) LerProdComb(prod.comb);
}

void TNFeR::LerProdDI(TProd& prod) {
    prod.DI.Clear();
    for (int k = 1; !Extrai(3, "DI", k).empty(); ++k) {
        TDICollectionItem& di = *prod.DI.New();
        di.nDi = Str("nDI");
        di.dDi = Dat(tcDat, "dDI");
        di.xLocDesemb = Str("xLocDesemb");
        di.UFDesemb = Str("UFDesemb");
        di.dDesemb = Dat(tcDat, "dDesemb");
        di.tpViaTransp = Converted(CodeToTipoViaTransp, IntToStr(Int("tpViaTransp")));
        di.vAFRMM = Dec(tcDe2, "vAFRMM");
        di.tpIntermedio = Converted(CodeToTipoIntermedio, IntToStr(Int("tpIntermedio")));
        di.CNPJ = CNPJCPF();
        di.UFTerceiro = Str("UFTerceiro");
        di.cExportador = Str("cExportador");
        for (int j = 1; !Extrai(4, "adi", j).empty(); ++j) {
            TAdiCollectionItem& adi = *di.adi.New();
            adi.nAdicao = Int("nAdicao");
            adi.nSeqAdi = Int("nSeqAdic");
            adi.cFabricante = Str("cFabricante");
            adi.vDescDI = Dec(tcDe2, "vDescDI");
            adi.nDraw = Str("nDraw");
        }
    }
}

void TNFeR::LerProdVeicProd(TveicProd& veic) {
    veic.tpOP = Converted(CodeToTipoOperacao, Str("tpOp"));
    veic.chassi = Str("chassi");
    veic.cCor = Str("cCor");
    veic.xCor = Str("xCor");
    veic.pot = Str("pot");
    veic.Cilin = Str("cilin");
    veic.pesoL = Str("pesoL");
    veic.pesoB = Str("pesoB");
    veic.nSerie = Str("nSerie");
    veic.tpComb = Str("tpComb");
    veic.nMotor = Str("nMotor");
    veic.CMT = Str("CMT");
    veic.dist = Str("dist");
    veic.anoMod = Int("anoMod");
    veic.anoFab = Int("anoFab");
    veic.tpPint = Str("tpPint");
    veic.tpVeic = Int("tpVeic");
    veic.espVeic = Int("espVeic");
    veic.VIN = Str("VIN");
    veic.condVeic = Converted(CodeToCondicaoVeiculo, Str("condVeic"));
    veic.cMod = Str("cMod");
    veic.cCorDENATRAN = Str("cCorDENATRAN");
    veic.lota = Int("lota");
    veic.tpRest = Int("tpRest");
}

void TNFeR::LerProdComb(TComb& comb) {
    comb.cProdANP = Int("cProdANP");
    comb.pMixGN = Dec(tcDe4, "pMixGN");
    comb.descANP = Str("descANP");
    comb.pGLP = Dec(tcDe4, "pGLP");
    comb.pGNn = Dec(tcDe4, "pGNn");
    comb.pGNi = Dec(tcDe4, "pGNi");
    comb.vPart = Dec(tcDe2, "vPart");
    comb.CODIF = Esp("CODIF");
    comb.qTemp = Dec(tcDe4, "qTemp");
    // The first UFCons of the fuel group goes to both places.
    comb.UFcons = Str("UFCons");
    comb.ICMSCons.UFcons = Str("UFCons");
    comb.pBio = Dec(tcDe4, "pBio");

    comb.origComb.Clear();
    for (int k = 1; !Extrai(4, "origComb", k).empty(); ++k) {
        TorigCombCollectionItem& orig = *comb.origComb.New();
        orig.indImport = Converted(CodeToIndImport, Str("indImport"));
        orig.cUFOrig = Int("cUFOrig");
        orig.pOrig = Dec(tcDe4, "pOrig");
    }
    if (!Extrai(4, "CIDE").empty()) {
        comb.CIDE.qBCProd = Dec(tcDe4, "qBCProd");
        comb.CIDE.vAliqProd = Dec(tcDe4, "vAliqProd");
        comb.CIDE.vCIDE = Dec(tcDe2, "vCIDE");
    }
    if (!Extrai(4, "encerrante").empty()) {
        comb.encerrante.nBico = Int("nBico");
        comb.encerrante.nBomba = Int("nBomba");
        comb.encerrante.nTanque = Int("nTanque");
        comb.encerrante.vEncIni = Dec(tcDe3, "vEncIni");
        comb.encerrante.vEncFin = Dec(tcDe3, "vEncFin");
    }
    if (!Extrai(4, "ICMSComb").empty()) {
        comb.ICMS.vBCICMS = Dec(tcDe2, "vBCICMS");
        comb.ICMS.vICMS = Dec(tcDe2, "vICMS");
        comb.ICMS.vBCICMSST = Dec(tcDe2, "vBCICMSST");
        comb.ICMS.vICMSST = Dec(tcDe2, "vICMSST");
    }
    if (!Extrai(4, "ICMSInter").empty()) {
        comb.ICMSInter.vBCICMSSTDest = Dec(tcDe2, "vBCICMSSTDest");
        comb.ICMSInter.vICMSSTDest = Dec(tcDe2, "vICMSSTDest");
    }
    if (!Extrai(4, "ICMSCons").empty()) {
        comb.ICMSCons.vBCICMSSTCons = Dec(tcDe2, "vBCICMSSTCons");
        comb.ICMSCons.vICMSSTCons = Dec(tcDe2, "vICMSSTCons");
        comb.ICMSCons.UFcons = Str("UFCons");
    }
}

// ---- Taxes ------------------------------------------------------------------------

void TNFeR::LerImposto(TImposto& imposto) {
    imposto.vTotTrib = Dec(tcDe2, "vTotTrib");

    if (!Extrai(3, "ICMS").empty()) LerICMS(imposto.ICMS);

    if (!Extrai(3, "ICMSUFDest").empty()) {
        TICMSUFDest& t = imposto.ICMSUFDest;
        t.vBCUFDest = Dec(tcDe2, "vBCUFDest");
        t.vBCFCPUFDest = Dec(tcDe2, "vBCFCPUFDest");
        t.pFCPUFDest = Dec(tcDe2, "pFCPUFDest");
        t.pICMSUFDest = Dec(tcDe2, "pICMSUFDest");
        t.pICMSInter = Dec(tcDe2, "pICMSInter");
        t.pICMSInterPart = Dec(tcDe2, "pICMSInterPart");
        t.vFCPUFDest = Dec(tcDe2, "vFCPUFDest");
        t.vICMSUFDest = Dec(tcDe2, "vICMSUFDest");
        t.vICMSUFRemet = Dec(tcDe2, "vICMSUFRemet");
    }

    if (!Extrai(3, "IPI").empty()) LerIPI(imposto.IPI);

    if (!Extrai(3, "II").empty()) {
        imposto.II.vBc = Dec(tcDe2, "vBC");
        imposto.II.vDespAdu = Dec(tcDe2, "vDespAdu");
        imposto.II.vII = Dec(tcDe2, "vII");
        imposto.II.vIOF = Dec(tcDe2, "vIOF");
    }

    // The variants of PIS and COFINS (aliquot, quantity, not taxed, other)
    // are not told apart: their fields are read from the whole group.
    if (!Extrai(3, "PIS").empty()) {
        TPIS& t = imposto.PIS;
        t.CST = Converted(CodeToCstPis, Str("CST"));
        t.vBC = Dec(tcDe2, "vBC");
        t.pPIS = Dec(tcDe2, "pPIS");
        t.vPIS = Dec(tcDe2, "vPIS");
        t.qBCProd = Dec(tcDe4, "qBCProd");
        t.vAliqProd = Dec(tcDe4, "vAliqProd");
    }
    if (!Extrai(3, "PISST").empty()) {
        TPISST& t = imposto.PISST;
        t.vBc = Dec(tcDe2, "vBC");
        t.pPis = Dec(tcDe2, "pPIS");
        t.qBCProd = Dec(tcDe4, "qBCProd");
        t.vAliqProd = Dec(tcDe4, "vAliqProd");
        t.vPIS = Dec(tcDe2, "vPIS");
        t.indSomaPISST = Converted(CodeToIndSomaPISST, Str("indSomaPISST"));
    }
    if (!Extrai(3, "COFINS").empty()) {
        TCOFINS& t = imposto.COFINS;
        t.CST = Converted(CodeToCstCofins, Str("CST"));
        t.vBC = Dec(tcDe2, "vBC");
        t.pCOFINS = Dec(tcDe2, "pCOFINS");
        t.qBCProd = Dec(tcDe4, "qBCProd");
        t.vAliqProd = Dec(tcDe4, "vAliqProd");
        t.vCOFINS = Dec(tcDe2, "vCOFINS");
    }
    if (!Extrai(3, "COFINSST").empty()) {
        TCOFINSST& t = imposto.COFINSST;
        t.vBC = Dec(tcDe2, "vBC");
        t.pCOFINS = Dec(tcDe2, "pCOFINS");
        t.qBCProd = Dec(tcDe4, "qBCProd");
        t.vAliqProd = Dec(tcDe4, "vAliqProd");
        t.vCOFINS = Dec(tcDe2, "vCOFINS");
        t.indSomaCOFINSST = Converted(CodeToIndSomaCOFINSST, Str("indSomaCOFINSST"));
    }
    if (!Extrai(3, "ISSQN").empty()) {
        TISSQN& t = imposto.ISSQN;
        t.vBC = Dec(tcDe2, "vBC");
        t.vAliq = Dec(tcDe2, "vAliq");
        t.vISSQN = Dec(tcDe2, "vISSQN");
        t.cMunFG = Int("cMunFG");
        t.cListServ = Str("cListServ");
        t.cSitTrib = Converted(CodeToISSQNcSitTrib, Str("cSitTrib"));
        t.vDeducao = Dec(tcDe2, "vDeducao");
        t.vOutro = Dec(tcDe2, "vOutro");
        t.vDescIncond = Dec(tcDe2, "vDescIncond");
        t.vDescCond = Dec(tcDe2, "vDescCond");
        t.vISSRet = Dec(tcDe2, "vISSRet");
        t.indISS = Converted(CodeToindISS, Str("indISS"));
        t.cServico = Str("cServico");
        t.cMun = Int("cMun");
        t.cPais = Int("cPais");
        t.nProcesso = Str("nProcesso");
        t.indIncentivo = Converted(CodeToindIncentivo, Str("indIncentivo"));
    }
}

// Every field of the flat ICMS group is read from the whole ICMS element,
// whichever variant (ICMS00, ICMS10, ICMSSN102 ...) it holds; the sharing
// and retained-substitution sub-groups then refine the CST.
void TNFeR::LerICMS(TICMS& icms) {
    icms.orig = Converted(CodeToOrigemMercadoria, Str("orig"));
    icms.CST = Converted(CodeToCSTIcms, Str("CST"));
    icms.CSOSN = Converted(CodeToCSOSNIcms, IntToStr(Int("CSOSN")));
    icms.modBC = Converted(CodeToDeterminacaoBaseIcms, Str("modBC"));
    icms.modBCST = Converted(CodeToDeterminacaoBaseIcmsST, Str("modBCST"));
    icms.motDesICMS = Converted(CodeToMotivoDesoneracaoICMS, Str("motDesICMS"));
    icms.motDesICMSST = Converted(CodeToMotivoDesoneracaoICMS, Str("motDesICMSST"));
    icms.motRedAdRem = Converted(CodeToMotRedAdRem, Str("motRedAdRem"));
    icms.UFST = Str("UFST");

    icms.pDif = Dec(tcDe4, "pDif");
    icms.pFCP = Dec(tcDe4, "pFCP");
    icms.pFCPST = Dec(tcDe4, "pFCPST");
    icms.pFCPSTRet = Dec(tcDe4, "pFCPSTRet");
    icms.pST = Dec(tcDe4, "pST");
    icms.pRedBCEfet = Dec(tcDe4, "pRedBCEfet");
    icms.pICMSEfet = Dec(tcDe4, "pICMSEfet");
    icms.pFCPDif = Dec(tcDe4, "pFCPDif");
    icms.adRemICMS = Dec(tcDe4, "adRemICMS");
    icms.adRemICMSReten = Dec(tcDe4, "adRemICMSReten");
    icms.adRemICMSRet = Dec(tcDe4, "adRemICMSRet");
    icms.qBCMono = Dec(tcDe4, "qBCMono");
    icms.qBCMonoReten = Dec(tcDe4, "qBCMonoReten");
    icms.qBCMonoRet = Dec(tcDe4, "qBCMonoRet");
    icms.pRedAdRem = Dec(tcDe4, "pRedAdRem");

    icms.pRedBC = Dec(tcDe2, "pRedBC");
    icms.vBC = Dec(tcDe2, "vBC");
    icms.pICMS = Dec(tcDe2, "pICMS");
    icms.vICMSOp = Dec(tcDe2, "vICMSOp");
    icms.vICMSDif = Dec(tcDe2, "vICMSDif");
    icms.vICMS = Dec(tcDe2, "vICMS");
    icms.vBCFCP = Dec(tcDe2, "vBCFCP");
    icms.vFCP = Dec(tcDe2, "vFCP");
    icms.pMVAST = Dec(tcDe2, "pMVAST");
    icms.pRedBCST = Dec(tcDe2, "pRedBCST");
    icms.vBCST = Dec(tcDe2, "vBCST");
    icms.pICMSST = Dec(tcDe2, "pICMSST");
    icms.vICMSST = Dec(tcDe2, "vICMSST");
    icms.vBCFCPST = Dec(tcDe2, "vBCFCPST");
    icms.vFCPST = Dec(tcDe2, "vFCPST");
    icms.pBCOp = Dec(tcDe2, "pBCOp");
    icms.vBCSTRet = Dec(tcDe2, "vBCSTRet");
    icms.vICMSSTRet = Dec(tcDe2, "vICMSSTRet");
    icms.vICMSDeson = Dec(tcDe2, "vICMSDeson");
    icms.vBCFCPSTRet = Dec(tcDe2, "vBCFCPSTRet");
    icms.vFCPSTRet = Dec(tcDe2, "vFCPSTRet");
    icms.pCredSN = Dec(tcDe2, "pCredSN");
    icms.vCredICMSSN = Dec(tcDe2, "vCredICMSSN");
    icms.vBCSTDest = Dec(tcDe2, "vBCSTDest");
    icms.vICMSSTDest = Dec(tcDe2, "vICMSSTDest");
    icms.vBCEfet = Dec(tcDe2, "vBCEfet");
    icms.vICMSEfet = Dec(tcDe2, "vICMSEfet");
    icms.vICMSSTDeson = Dec(tcDe2, "vICMSSTDeson");
    icms.vFCPDif = Dec(tcDe2, "vFCPDif");
    icms.vFCPEfet = Dec(tcDe2, "vFCPEfet");
    icms.vICMSMono = Dec(tcDe2, "vICMSMono");
    icms.vICMSMonoReten = Dec(tcDe2, "vICMSMonoReten");
    icms.vICMSMonoDif = Dec(tcDe2, "vICMSMonoDif");
    icms.vICMSMonoRet = Dec(tcDe2, "vICMSMonoRet");
    icms.vICMSMonoOp = Dec(tcDe2, "vICMSMonoOp");
    icms.vICMSSubstituto = Dec(tcDe2, "vICMSSubstituto");

    if (!Extrai(4, "ICMSPart").empty()) {
        if (icms.CST == cst10) icms.CST = cstPart10;
        else if (icms.CST == cst90) icms.CST = cstPart90;
    } else if (!Extrai(4, "ICMSST").empty()) {
        if (icms.CST == cst41) icms.CST = cstRep41;
        else if (icms.CST == cst60) icms.CST = cstRep60;
    }
}

void TNFeR::LerIPI(TIPI& ipi) {
    ipi.clEnq = Str("clEnq");
    ipi.CNPJProd = Str("CNPJProd");
    ipi.cSelo = Str("cSelo");
    ipi.qSelo = Int("qSelo");
    ipi.cEnq = Str("cEnq");
    // Without IPITrib or IPINT the situation follows the invoice's direction.
    ipi.CST = FNFe->Ide.tpNF == tnEntrada ? ipi53 : ipi03;
    if (!Extrai(3, "IPITrib").empty()) {
        ipi.CST = Converted(CodeToCstIpi, Str("CST"));
        ipi.vBC = Dec(tcDe2, "vBC");
        ipi.qUnid = Dec(tcDe4, "qUnid");
        ipi.vUnid = Dec(tcDe4, "vUnid");
        ipi.pIPI = Dec(tcDe2, "pIPI");
        ipi.vIPI = Dec(tcDe2, "vIPI");
    }
    if (!Extrai(3, "IPINT").empty()) ipi.CST = Converted(CodeToCstIpi, Str("CST"));
}

}  // namespace vrel
