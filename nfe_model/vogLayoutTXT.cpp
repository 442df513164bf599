// Record templates of the TXT form of an NF-e, per layout version.
//
// The tables follow the published TXT layouts, brought into line with the
// group ids under which the NF-e writer opens its groups (a template whose
// id the writer never opens would never receive its data):
// - NOTA FISCAL is selected by the identification group (B01) in every
//   version, so every TXT starts with its header line;
// - refNF (BA03), refNFP (BA10) and refECF (BA20) sit under the ids of their
//   groups (B14, B20a, B20j); ICMS90 (record N10) under N12, the interstate
//   sharing (NA) under NA01, the seals (X33) under lacres' X33; in 3.10 the
//   returned goods (UA) under impostoDevol's U50 and the payment (YA) under
//   pag's YA01;
// - records the published tables lack, for data the layout carries: BA02a
//   (refNFeSig), BA19 (refCTe), LA18 (fuel origins), UA3 in 3.10 (returned
//   IPI), YA04 in 3.10 (the card), and the fields indIntermed (B), cBarra and
//   cBarraTrib (I), pBio (LA), xPag (YA01, and YA in 3.10) and tpIntegra
//   (YA04), each appended at the end of its record; in 4.00 the rows of the
//   ICMS variants that their records lack and the monophasic ICMS records
//   N13 to N16, the item observations (VA02, VA05), the intermediary (YB)
//   and the monophasic totals in W02;
// - in 3.10 the fuel record's pMixGN (published as PpMixGN, which no tag
//   fills) and the meter readings (LA11); in 2.00 and 3.10 the wagon and
//   ferry records X25a and X25b;
// - export (ZA), purchase (ZB) and sugar cane (ZC) under the ids of their
//   groups, the technical contact (ZD01, ZD07) under #081.
// Records that are alternatives inside a repeated group (the keys of NFref,
// CNPJ or CPF of refNFP and autXML), the rows that have no group of their own
// (NVE, CEST, nRECOPI) and the optional rows with a record of their own
// (W04c, W04e, W04g, X25a, X25b, YA09) keep ids of their own: the writer
// selects such a record just before its row, and only when the row is
// written, so that no record is left unfilled for a later group of the same
// kind to fill and no empty record stands for a value the document lacks.
#include "nfe_model/vogLayoutTXT.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "platform/Text.h"

namespace vrel {

namespace {

// One template: the group id that selects it, the record name and either
// its placeholder names (separated by blanks) or, for a literal record, the
// text that follows the name.
struct TRecord {
    // The id as the NF-e writer knows it, without the angle brackets, which BuildLayoutTXT adds.
    // It need not equal the record name: in 3.10 and 4.00 group B14 selects record BA03. Several
    // rows may carry the same id, as E01 does for E, E02 and E03, so an id is not a unique key
    // into a table. Rows are filled by position and the first three members have the same type, so
    // changing the member order would still compile and silently swap the columns of every table.
    std::string_view group;
    // The name that opens the record in the finished TXT. It may hold a blank, as NOTA FISCAL
    // does, because it is copied whole and never split. All three views point at string literals,
    // which live as long as the program, so a row can be handed around without owning any text. A
    // row built from a temporary string would be left pointing at freed memory.
    std::string_view record;
    // The order of the names is the order of the columns in the record, so a name put in the
    // middle shifts each later column; that is why additions go at the end. Exactly one blank
    // separates two names. Where a list runs over two source lines the compiler joins the literals
    // with nothing between them, so the first piece has to end in a blank: without it "FinNFe "
    // and "ProcEmi" would become the single name FinNFeProcEmi.
    std::string_view fields;
    // True means that the text in fields already has its own bars and is copied without end marks.
    // The rows that use it are NOTA FISCAL and A in each version, and N in 4.00, whose text is a
    // lone bar. There is no default written here, but a row that left the value out would get
    // false and have its text split into placeholders.
    bool literal;
};

// Layout 1.10: 87 records.
constexpr TRecord kLayout110[] = {
    {"B01", "NOTA FISCAL", "|1", true},
    {"B01", "A", "|1.10|^id^", true},
    {"B01", "B",
     "cUF cNF NatOp indPag mod serie nNF dEmi dSaiEnt tpNF cMunFG TpImp TpEmis CDV TpAmb FinNFe "
     "ProcEmi VerProc", false},
    {"B13", "B13", "refNFe", false},
    {"B14", "B14", "cUF AAMM CNPJ Mod serie nNF", false},
    {"C01", "C", "XNome XFant IE IEST IM CNAE", false},
    {"C01", "C02", "CNPJ", false},
    {"C01", "C02a", "CPF", false},
    {"C05", "C05", "XLgr Nro xCpl xBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"D01", "D", "CNPJ XOrgao Matr XAgente Fone UF NDAR DEmi VDAR RepEmi DPag", false},
    {"E01", "E", "XNome IE ISUF", false},
    {"E01", "E02", "CNPJ", false},
    {"E01", "E03", "CPF", false},
    {"E05", "E05", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"F01", "F", "CNPJ XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"G01", "G", "CNPJ XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"H01", "H", "NItem InfAdProd", false},
    {"I01", "I",
     "CProd CEAN XProd NCM EXTIPI Genero CFOP UCom QCom VUnCom VProd CEANTrib UTrib QTrib VUnTrib "
     "VFrete VSeg VDesc", false},
    {"I18", "I18", "NDI DDI XLocDesemb UFDesemb DDesemb CExportador", false},
    {"I25", "I25", "NAdicao NSeqAdic CFabricante VDescDI", false},
    {"J01", "J",
     "TpOp Chassi CCor XCor Pot CM3 PesoL PesoB NSerie TpComb NMotor CMKG Dist RENAVAM AnoMod AnoFab "
     "TpPint TpVeic EspVeic VIN CondVeic CMod", false},
    {"K01", "K", "NLote QLote DFab DVal VPMC", false},
    {"L00", "L", "TpArma NSerie NCano Descr", false},
    {"L01", "L01", "CProdANP CODIF QTemp", false},
    {"L105", "L105", "QBCProd VAliqProd VCIDE", false},
    {"L109", "L109", "VBCICMS VICMS VBCICMSST VICMSST", false},
    {"L114", "L114", "VBCICMSSTDest VICMSSTDest", false},
    {"L117", "L117", "VBCICMSSTCons VICMSSTCons UFCons", false},
    {"M01", "M", "VTotTrib", false},
    {"N01", "N", "", false},
    {"N02", "N02", "Orig CST ModBC VBC PICMS VICMS", false},
    {"N03", "N03", "Orig CST ModBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N04", "N04", "Orig CST ModBC PRedBC VBC PICMS VICMS", false},
    {"N05", "N05", "Orig CST ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N06", "N06", "Orig CST", false},
    {"N07", "N07", "Orig CST ModBC PRedBC VBC PICMS VICMS", false},
    {"N08", "N08", "Orig CST VBCST VICMSST", false},
    {"N09", "N09", "Orig CST ModBC PRedBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N10", "N10", "Orig CST ModBC VBC PRedBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"O01", "O", "ClEnq CNPJProd CSelo QSelo CEnq", false},
    {"O07", "O07", "CST VIPI", false},
    {"O07", "O10", "VBC PIPI", false},
    {"O07", "O11", "QUnid VUnid", false},
    {"O08", "O08", "CST", false},
    {"P01", "P", "VBC VDespAdu VII VIOF", false},
    {"Q01", "Q", "", false},
    {"Q02", "Q02", "CST VBC PPIS VPIS", false},
    {"Q03", "Q03", "CST QBCProd VAliqProd VPIS", false},
    {"Q04", "Q04", "CST", false},
    {"Q05", "Q05", "CST VPIS", false},
    {"Q05", "Q07", "VBC PPIS", false},
    {"Q05", "Q10", "QBCProd VAliqProd", false},
    {"R01", "R", "VPIS", false},
    {"R01", "R02", "VBC PPIS", false},
    {"R01", "R04", "QBCProd VAliqProd", false},
    {"S01", "S", "", false},
    {"S02", "S02", "CST VBC PCOFINS VCOFINS", false},
    {"S03", "S03", "CST QBCProd VAliqProd VCOFINS", false},
    {"S04", "S04", "CST", false},
    {"S05", "S05", "CST VCOFINS", false},
    {"S05", "S07", "VBC PCOFINS", false},
    {"S05", "S09", "QBCProd VAliqProd", false},
    {"T01", "T", "VCOFINS", false},
    {"T01", "T02", "VBC PCOFINS", false},
    {"T01", "T04", "QBCProd VAliqProd", false},
    {"U01", "U", "VBC VAliq VISSQN CMunFG CListServ", false},
    {"W01", "W", "", false},
    {"W02", "W02", "VBC VICMS VBCST VST VProd VFrete VSeg VDesc VII VIPI VPIS VCOFINS VOutro VNF VTotTrib", false},
    {"W17", "W17", "VServ VBC VISS VPIS VCOFINS", false},
    {"W23", "W23", "VRetPIS VRetCOFINS VRetCSLL VBCIRRF VIRRF VBCRetPrev VRetPrev", false},
    {"X01", "X", "ModFrete", false},
    {"X03", "X03", "XNome IE XEnder UF XMun", false},
    {"X03", "X04", "CNPJ", false},
    {"X03", "X05", "CPF", false},
    {"X11", "X11", "VServ VBCRet PICMSRet VICMSRet CFOP CMunFG", false},
    {"X18", "X18", "Placa UF RNTC", false},
    {"X22", "X22", "Placa UF RNTC", false},
    {"X26", "X26", "QVol Esp Marca NVol PesoL PesoB", false},
    {"X33", "X33", "NLacre", false},
    {"Y01", "Y", "", false},
    {"Y02", "Y02", "NFat VOrig VDesc VLiq", false},
    {"Y07", "Y07", "NDup DVenc VDup", false},
    {"Z01", "Z", "InfAdFisco InfCpl", false},
    {"Z04", "Z04", "XCampo XTexto", false},
    {"Z10", "Z10", "NProc IndProc", false},
    {"ZA01", "ZA", "UFEmbarq XLocEmbarq", false},
    {"ZB01", "ZB", "XNEmp XPed XCont", false},
};

// Layout 2.00: 107 records.
constexpr TRecord kLayout200[] = {
    {"B01", "NOTA FISCAL", "|1", true},
    {"B01", "A", "|2.00|^id^", true},
    {"B01", "B",
     "cUF cNF NatOp indPag mod serie nNF dEmi dSaiEnt hSaiEnt tpNF cMunFG TpImp TpEmis CDV TpAmb "
     "FinNFe ProcEmi VerProc dhCont xJust", false},
    {"B13", "B13", "refNFe", false},
    {"B14", "B14", "cUF AAMM CNPJ Mod serie nNF", false},
    {"B20a", "B20a", "cUF AAMM IE Mod serie nNF", false},
    {"B20d", "B20d", "CNPJ", false},
    {"B20e", "B20e", "CPF", false},
    {"B20i", "B20i", "refCTe", false},
    {"B20j", "B20j", "mod nECF nCOO", false},
    {"C01", "C", "XNome XFant IE IEST IM CNAE CRT", false},
    {"C01", "C02", "CNPJ", false},
    {"C01", "C02a", "CPF", false},
    {"C05", "C05", "XLgr Nro xCpl xBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"D01", "D", "CNPJ XOrgao Matr XAgente Fone UF NDAR DEmi VDAR RepEmi DPag", false},
    {"E01", "E", "XNome IE ISUF EMAIL", false},
    {"E01", "E02", "CNPJ", false},
    {"E01", "E03", "CPF", false},
    {"E05", "E05", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"F01", "F", "XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"F01", "F02", "CNPJ", false},
    {"F01", "F02a", "CPF", false},
    {"G01", "G", "XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"G01", "G02", "CNPJ", false},
    {"G01", "G02a", "CPF", false},
    {"H01", "H", "NItem InfAdProd", false},
    {"I01", "I",
     "CProd CEAN XProd NCM EXTIPI CFOP UCom QCom VUnCom VProd CEANTrib UTrib QTrib VUnTrib VFrete VSeg "
     "VDesc VOutro indTot xPed nItemPed nFCI", false},
    {"I18", "I18", "NDI DDI XLocDesemb UFDesemb DDesemb CExportador", false},
    {"I25", "I25", "NAdicao NSeqAdic CFabricante VDescDI", false},
    {"J01", "J",
     "tpOp chassi cCor xCor pot Cilin pesoL pesoB NSerie TpComb NMotor CMT Dist AnoMod AnoFab TpPint "
     "TpVeic EspVeic VIN CondVeic CMod cCorDENATRAN lota tpRest", false},
    {"K01", "K", "NLote QLote DFab DVal VPMC", false},
    {"L00", "L", "TpArma NSerie NCano Descr", false},
    {"L01", "L01", "CProdANP CODIF QTemp UFCons", false},
    {"L105", "L105", "QBCProd VAliqProd VCIDE", false},
    {"L109", "L109", "VBCICMS VICMS VBCICMSST VICMSST", false},
    {"L114", "L114", "VBCICMSSTDest VICMSSTDest", false},
    {"L117", "L117", "VBCICMSSTCons VICMSSTCons UFCons", false},
    {"M01", "M", "VTotTrib", false},
    {"N01", "N", "", false},
    {"N02", "N02", "Orig CST ModBC VBC PICMS VICMS", false},
    {"N03", "N03", "Orig CST ModBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N04", "N04", "Orig CST ModBC PRedBC VBC PICMS VICMS", false},
    {"N05", "N05", "Orig CST ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N06", "N06", "Orig CST", false},
    {"N07", "N07", "Orig CST ModBC PRedBC VBC PICMS VICMS", false},
    {"N08", "N08", "Orig CST VBCSTRet vICMSSTRet", false},
    {"N09", "N09", "Orig CST ModBC PRedBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N10", "N10", "Orig CST ModBC PRedBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N10a", "N10a",
     "Orig CST ModBC PRedBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST pBCOp UFST", false},
    {"N10b", "N10b", "Orig CST vBCSTRet vICMSSTRet vBCSTDest vICMSSTDest", false},
    {"N10c", "N10c", "Orig CSOSN pCredSN vCredICMSSN", false},
    {"N10d", "N10d", "Orig CSOSN", false},
    {"N10e", "N10e", "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST pCredSN vCredICMSSN", false},
    {"N10f", "N10f", "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST", false},
    {"N10g", "N10g", "Orig CSOSN modBCST vBCSTRet vICMSSTRet", false},
    {"N10h", "N10h",
     "Orig CSOSN modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST pCredSN "
     "vCredICMSSN", false},
    {"O01", "O", "ClEnq CNPJProd CSelo QSelo CEnq", false},
    {"O07", "O07", "CST VIPI", false},
    {"O07", "O10", "VBC PIPI", false},
    {"O07", "O11", "QUnid VUnid", false},
    {"O08", "O08", "CST", false},
    {"P01", "P", "VBC VDespAdu VII VIOF", false},
    {"Q01", "Q", "", false},
    {"Q02", "Q02", "CST VBC PPIS VPIS", false},
    {"Q03", "Q03", "CST QBCProd VAliqProd VPIS", false},
    {"Q04", "Q04", "CST", false},
    {"Q05", "Q05", "CST VPIS", false},
    {"Q05", "Q07", "VBC PPIS", false},
    {"Q05", "Q10", "QBCProd VAliqProd", false},
    {"R01", "R", "VPIS", false},
    {"R01", "R02", "VBC PPIS", false},
    {"R01", "R04", "QBCProd VAliqProd", false},
    {"S01", "S", "", false},
    {"S02", "S02", "CST VBC PCOFINS VCOFINS", false},
    {"S03", "S03", "CST QBCProd VAliqProd VCOFINS", false},
    {"S04", "S04", "CST", false},
    {"S05", "S05", "CST VCOFINS", false},
    {"S05", "S07", "VBC PCOFINS", false},
    {"S05", "S09", "QBCProd VAliqProd", false},
    {"T01", "T", "VCOFINS", false},
    {"T01", "T02", "VBC PCOFINS", false},
    {"T01", "T04", "QBCProd VAliqProd", false},
    {"U01", "U", "VBC VAliq VISSQN CMunFG CListServ CSitTrib", false},
    {"W01", "W", "", false},
    {"W02", "W02", "VBC VICMS VBCST VST VProd VFrete VSeg VDesc VII VIPI VPIS VCOFINS VOutro VNF VTotTrib", false},
    {"W17", "W17", "VServ VBC VISS VPIS VCOFINS", false},
    {"W23", "W23", "VRetPIS VRetCOFINS VRetCSLL VBCIRRF VIRRF VBCRetPrev VRetPrev", false},
    {"X01", "X", "ModFrete", false},
    {"X03", "X03", "XNome IE XEnder UF XMun", false},
    {"X03", "X04", "CNPJ", false},
    {"X03", "X05", "CPF", false},
    {"X11", "X11", "VServ VBCRet PICMSRet VICMSRet CFOP CMunFG", false},
    {"X18", "X18", "Placa UF RNTC", false},
    {"X22", "X22", "Placa UF RNTC", false},
    {"X25a", "X25a", "Vagao", false},
    {"X25b", "X25b", "Balsa", false},
    {"X26", "X26", "QVol Esp Marca NVol PesoL PesoB", false},
    {"X33", "X33", "NLacre", false},
    {"Y01", "Y", "", false},
    {"Y02", "Y02", "NFat VOrig VDesc VLiq", false},
    {"Y07", "Y07", "NDup DVenc VDup", false},
    {"Z01", "Z", "InfAdFisco InfCpl", false},
    {"Z04", "Z04", "XCampo XTexto", false},
    {"Z07", "Z07", "XCampo XTexto", false},
    {"Z10", "Z10", "NProc IndProc", false},
    {"ZA01", "ZA", "UFEmbarq XLocEmbarq", false},
    {"ZB01", "ZB", "XNEmp XPed XCont", false},
};

// Layout 3.10: 124 records.
constexpr TRecord kLayout310[] = {
    {"B01", "NOTA FISCAL", "|1", true},
    {"B01", "A", "|3.10|^id^", true},
    {"B01", "B",
     "cUF cNF NatOp indPag mod serie nNF dhEmi dhSaiEnt tpNF idDest cMunFG tpImp tpEmis CDV tpAmb "
     "finNFe indFinal indPres procEmi verProc dhCont xJust", false},
    {"BA02", "BA02", "refNFe", false},
    {"BA02a", "BA02a", "refNFeSig", false},
    {"B14", "BA03", "cUF AAMM CNPJ Mod serie nNF", false},
    {"B20a", "BA10", "cUF AAMM IE Mod serie nNF refCTe", false},
    {"BA13", "BA13", "CNPJ", false},
    {"BA14", "BA14", "CPF", false},
    {"BA19", "BA19", "refCTe", false},
    {"B20j", "BA20", "mod nECF nCOO", false},
    {"C01", "C", "XNome XFant IE IEST IM CNAE CRT", false},
    {"C01", "C02", "CNPJ", false},
    {"C01", "C02a", "CPF", false},
    {"C05", "C05", "XLgr Nro xCpl xBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"D01", "D", "CNPJ XOrgao Matr XAgente Fone UF NDAR DEmi VDAR RepEmi DPag", false},
    {"E01", "E", "XNome indIEDest IE ISUF IM EMAIL", false},
    {"E01", "E02", "CNPJ", false},
    {"E01", "E03", "CPF", false},
    {"E01", "E03a", "idEstrangeiro", false},
    {"E05", "E05", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"F01", "F", "XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"F01", "F02", "CNPJ", false},
    {"F01", "F02a", "CPF", false},
    {"G01", "G", "XLgr Nro XCpl XBairro CMun XMun UF", false},
    {"G01", "G02", "CNPJ", false},
    {"G01", "G02a", "CPF", false},
    {"GA02", "GA02", "CNPJ", false},
    {"GA03", "GA03", "CPF", false},
    {"H01", "H", "NItem InfAdProd", false},
    {"I01", "I",
     "CProd CEAN XProd NCM EXTIPI CFOP UCom QCom VUnCom VProd CEANTrib UTrib QTrib VUnTrib VFrete VSeg "
     "VDesc VOutro indTot xPed nItemPed nFCI", false},
    {"I05A", "I05a", "NVE", false},
    {"I05c", "I05c", "CEST", false},
    {"I18", "I18",
     "NDI DDI XLocDesemb UFDesemb DDesemb tpViaTransp vAFRMM tpIntermedio CNPJ UFTerceiro CExportador", false},
    {"I25", "I25", "NAdicao NSeqAdic CFabricante VDescDI nDraw", false},
    {"I50", "I50", "nDraw", false},
    {"I52", "I52", "nRE chNFe qExport", false},
    {"J01", "JA",
     "tpOp chassi cCor xCor pot Cilin pesoL pesoB NSerie TpComb NMotor CMT Dist AnoMod AnoFab TpPint "
     "TpVeic EspVeic VIN CondVeic CMod cCorDENATRAN lota tpRest", false},
    {"K01", "K", "NLote QLote DFab DVal VPMC", false},
    {"L01", "L", "TpArma NSerie NCano Descr", false},
    {"LA", "LA", "CProdANP pMixGN CODIF QTemp UFCons", false},
    {"LA07", "LA07", "QBCProd VAliqProd VCIDE", false},
    {"LA11", "LA11", "nBico nBomba nTanque vEncIni vEncFin", false},
    {"LB", "LB", "nRECOPI", false},
    {"M01", "M", "VTotTrib", false},
    {"N01", "N", "", false},
    {"N02", "N02", "Orig CST ModBC VBC PICMS VICMS", false},
    {"N03", "N03", "Orig CST ModBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST", false},
    {"N04", "N04", "Orig CST ModBC PRedBC VBC PICMS VICMS VICMSDeson MotDesICMS", false},
    {"N05", "N05", "Orig CST ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST VICMSDeson MotDesICMS", false},
    {"N06", "N06", "Orig CST vICMSDeson MotDesICMS", false},
    {"N07", "N07", "Orig CST ModBC PRedBC VBC PICMS VICMSOp PDif VICMSDif VICMS", false},
    {"N08", "N08", "Orig CST VBCSTRet vICMSSTRet", false},
    {"N09", "N09",
     "Orig CST ModBC PRedBC VBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST VICMSDeson "
     "MotDesICMS", false},
    {"N12", "N10",
     "Orig CST ModBC VBC PRedBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST VICMSDeson "
     "MotDesICMS", false},
    {"N10a", "N10a",
     "Orig CST ModBC VBC PRedBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST pBCOp UFST", false},
    {"N10b", "N10b", "Orig CST vBCSTRet vICMSSTRet vBCSTDest vICMSSTDest", false},
    {"N10c", "N10c", "Orig CSOSN pCredSN vCredICMSSN", false},
    {"N10d", "N10d", "Orig CSOSN", false},
    {"N10e", "N10e", "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST pCredSN vCredICMSSN", false},
    {"N10f", "N10f", "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST", false},
    {"N10g", "N10g", "Orig CSOSN vBCSTRet vICMSSTRet", false},
    {"N10h", "N10h",
     "Orig CSOSN modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST pCredSN "
     "vCredICMSSN", false},
    {"NA01", "NA",
     "vBCUFDest pFCPUFDest pICMSUFDest pICMSInter pICMSInterPart vFCPUFDest vICMSUFDest vICMSUFRemet", false},
    {"O01", "O", "ClEnq CNPJProd CSelo QSelo CEnq", false},
    {"O07", "O07", "CST VIPI", false},
    {"O07", "O10", "VBC PIPI VIPI", false},
    {"O07", "O11", "QUnid VUnid VIPI", false},
    {"O08", "O08", "CST", false},
    {"P01", "P", "VBC VDespAdu VII VIOF", false},
    {"Q01", "Q", "", false},
    {"Q02", "Q02", "CST VBC PPIS VPIS", false},
    {"Q03", "Q03", "CST QBCProd VAliqProd VPIS", false},
    {"Q04", "Q04", "CST", false},
    {"Q05", "Q05", "CST VPIS", false},
    {"Q05", "Q07", "VBC PPIS VPIS", false},
    {"Q05", "Q10", "QBCProd VAliqProd", false},
    {"R01", "R", "VPIS", false},
    {"R01", "R02", "VBC PPIS", false},
    {"R01", "R04", "QBCProd VAliqProd", false},
    {"S01", "S", "", false},
    {"S02", "S02", "CST VBC PCOFINS VCOFINS", false},
    {"S03", "S03", "CST QBCProd VAliqProd VCOFINS", false},
    {"S04", "S04", "CST", false},
    {"S05", "S05", "CST VCOFINS", false},
    {"S05", "S07", "VBC PCOFINS", false},
    {"S05", "S09", "QBCProd VAliqProd", false},
    {"T01", "T", "VCOFINS", false},
    {"T01", "T02", "VBC PCOFINS", false},
    {"T01", "T04", "QBCProd VAliqProd", false},
    {"U01", "U",
     "VBC VAliq VISSQN CMunFG CListServ VDeducao VOutro VDescIncond VDescCond VISSRet IndISS CServico "
     "CMun CPais NProcesso IndIncentivo", false},
    {"U50", "UA", "ImpostoDevol PDevol IPI VIPIDevol", false},
    {"U60", "UA3", "vIPIDevol", false},
    {"W01", "W", "", false},
    {"W02", "W02",
     "vBC vICMS vICMSDeson vBCST vST vProd vFrete vSeg vDesc vII vIPI vPIS vCOFINS vOutro vNF vTotTrib", false},
    {"W04c", "W04c", "vFCPUFDest", false},
    {"W04e", "W04e", "vICMSUFDest", false},
    {"W04g", "W04g", "vICMSUFRemet", false},
    {"W17", "W17", "VServ VBC VISS VPIS VCOFINS dCompet vDeducao vOutro vDescIncond vDescCond vISSRet cRegTrib", false},
    {"W23", "W23", "VRetPIS VRetCOFINS VRetCSLL VBCIRRF VIRRF VBCRetPrev VRetPrev", false},
    {"X01", "X", "ModFrete", false},
    {"X03", "X03", "XNome IE XEnder XMun UF", false},
    {"X03", "X04", "CNPJ", false},
    {"X03", "X05", "CPF", false},
    {"X11", "X11", "VServ VBCRet PICMSRet VICMSRet CFOP CMunFG", false},
    {"X18", "X18", "Placa UF RNTC", false},
    {"X22", "X22", "Placa UF RNTC Vagao Balsa", false},
    {"X25a", "X25a", "Vagao", false},
    {"X25b", "X25b", "Balsa", false},
    {"X26", "X26", "QVol Esp Marca NVol PesoL PesoB", false},
    {"X33", "X33", "NLacre", false},
    {"Y01", "Y", "", false},
    {"Y02", "Y02", "NFat VOrig VDesc VLiq", false},
    {"Y07", "Y07", "NDup DVenc VDup", false},
    {"YA01", "YA", "TPag VPag Card CNPJ TBand CAut xPag", false},
    {"YA04", "YA04", "CNPJ tBand cAut tpIntegra", false},
    {"Z01", "Z", "InfAdFisco InfCpl", false},
    {"Z04", "Z04", "XCampo XTexto", false},
    {"Z07", "Z07", "XCampo XTexto", false},
    {"Z10", "Z10", "NProc IndProc", false},
    {"ZA01", "ZA", "UFSaidaPais XLocExporta XLocDespacho", false},
    {"ZB01", "ZB", "XNEmp XPed XCont", false},
    {"ZC01", "ZC", "Safra Ref QTotMes QTotAnt QTotGer VFor VTotDed VLiqFor", false},
    {"ZC04", "ZC04", "Dia Qtde", false},
    {"ZC10", "ZC10", "XDed VDed", false},
};

// Layout 4.00: 140 records.
constexpr TRecord kLayout400[] = {
    {"B01", "NOTA FISCAL", "|1", true},
    {"B01", "A", "|4.00|^id^", true},
    {"B01", "B",
     "cUF cNF NatOp mod serie nNF dhEmi dhSaiEnt tpNF idDest cMunFG tpImp tpEmis CDV tpAmb finNFe "
     "indFinal indPres procEmi verProc dhCont xJust indIntermed", false},
    {"BA02", "BA02", "refNFe", false},
    {"BA02a", "BA02a", "refNFeSig", false},
    {"B14", "BA03", "cUF AAMM CNPJ Mod serie nNF", false},
    {"B20a", "BA10", "cUF AAMM IE Mod serie nNF refCTe", false},
    {"BA13", "BA13", "CNPJ", false},
    {"BA14", "BA14", "CPF", false},
    {"BA19", "BA19", "refCTe", false},
    {"B20j", "BA20", "mod nECF nCOO", false},
    {"C01", "C", "XNome XFant IE IEST IM CNAE CRT", false},
    {"C01", "C02", "CNPJ", false},
    {"C01", "C02a", "CPF", false},
    {"C05", "C05", "XLgr Nro xCpl xBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"D01", "D", "CNPJ XOrgao Matr XAgente Fone UF NDAR DEmi VDAR RepEmi DPag", false},
    {"E01", "E", "XNome indIEDest IE ISUF IM EMAIL", false},
    {"E01", "E02", "CNPJ", false},
    {"E01", "E03", "CPF", false},
    {"E01", "E03a", "idEstrangeiro", false},
    {"E05", "E05", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone", false},
    {"F01", "F", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone Email IE", false},
    {"F01", "F02", "CNPJ", false},
    {"F01", "F02a", "CPF", false},
    {"F01", "F02b", "XNome", false},
    {"G01", "G", "XLgr Nro XCpl XBairro CMun XMun UF CEP CPais XPais Fone Email IE", false},
    {"G01", "G02", "CNPJ", false},
    {"G01", "G02a", "CPF", false},
    {"G01", "G02b", "XNome", false},
    {"GA02", "GA02", "CNPJ", false},
    {"GA03", "GA03", "CPF", false},
    {"H01", "H", "NItem InfAdProd", false},
    {"I01", "I",
     "CProd CEAN XProd NCM EXTIPI CFOP UCom QCom VUnCom VProd CEANTrib UTrib QTrib VUnTrib VFrete VSeg "
     "VDesc VOutro indTot xPed nItemPed nFCI indEscala CNPJFab cBenef cBarra cBarraTrib", false},
    {"I05A", "I05a", "NVE", false},
    {"I05c", "I05c", "CEST", false},
    {"I18", "I18",
     "NDI DDI XLocDesemb UFDesemb DDesemb tpViaTransp vAFRMM tpIntermedio CNPJ UFTerceiro CExportador", false},
    {"I25", "I25", "NAdicao NSeqAdic CFabricante VDescDI nDraw", false},
    {"I50", "I50", "nDraw", false},
    {"I52", "I52", "nRE chNFe qExport", false},
    {"I80", "I80", "nLote qLote dFab dVal cAgreg", false},
    {"J01", "JA",
     "tpOp chassi cCor xCor pot Cilin pesoL pesoB NSerie TpComb NMotor CMT Dist AnoMod AnoFab TpPint "
     "TpVeic EspVeic VIN CondVeic CMod cCorDENATRAN lota tpRest", false},
    {"K01", "K", "cProdANVISA xMotivoIsencao vPMC", false},
    {"L01", "L", "TpArma NSerie NCano Descr", false},
    {"LA", "LA", "cProdANP descANP pGLP pGNn pGNi vPart CODIF qTemp UFCons pBio", false},
    {"LA07", "LA07", "QBCProd VAliqProd VCIDE", false},
    {"LA11", "LA11", "nBico nBomba nTanque vEncIni vEncFin", false},
    {"LA18", "LA18", "indImport cUFOrig pOrig", false},
    {"LB", "LB", "nRECOPI", false},
    {"M01", "M", "VTotTrib", false},
    {"N01", "N", "|", true},
    {"N02", "N02", "Orig CST ModBC VBC PICMS VICMS pFCP vFCP", false},
    {"N03", "N03",
     "Orig CST ModBC VBC PICMS VICMS vBCFCP pFCP vFCP ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST "
     "vBCFCPST pFCPST vFCPST vICMSSTDeson motDesICMSST", false},
    {"N04", "N04", "Orig CST ModBC PRedBC VBC PICMS VICMS vBCFCP pFCP vFCP VICMSDeson MotDesICMS", false},
    {"N05", "N05",
     "Orig CST ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST vBCFCPST pFCPST vFCPST VICMSDeson "
     "MotDesICMS", false},
    {"N06", "N06", "Orig CST vICMSDeson MotDesICMS", false},
    {"N07", "N07",
     "Orig CST ModBC PRedBC VBC PICMS VICMSOp PDif VICMSDif VICMS vBCFCP pFCP vFCP pFCPDif vFCPDif "
     "vFCPEfet", false},
    {"N08", "N08",
     "Orig CST VBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet pRedBCEfet "
     "vBCEfet pICMSEfet vICMSEfet", false},
    {"N09", "N09",
     "Orig CST ModBC PRedBC VBC PICMS VICMS vBCFCP pFCP vFCP ModBCST PMVAST PRedBCST VBCST PICMSST "
     "VICMSST vBCFCPST pFCPST vFCPST VICMSDeson MotDesICMS vICMSSTDeson motDesICMSST", false},
    {"N12", "N10",
     "Orig CST ModBC VBC PRedBC PICMS VICMS vBCFCP pFCP vFCP ModBCST PMVAST PRedBCST VBCST PICMSST "
     "VICMSST vBCFCPST pFCPST vFCPST VICMSDeson MotDesICMS vICMSSTDeson motDesICMSST", false},
    {"N10a", "N10a",
     "Orig CST ModBC VBC PRedBC PICMS VICMS ModBCST PMVAST PRedBCST VBCST PICMSST VICMSST pBCOp UFST "
     "vBCFCPST pFCPST vFCPST", false},
    {"N10b", "N10b",
     "Orig CST vBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet vBCSTDest "
     "vICMSSTDest pRedBCEfet vBCEfet pICMSEfet vICMSEfet", false},
    {"N10c", "N10c", "Orig CSOSN pCredSN vCredICMSSN", false},
    {"N10d", "N10d", "Orig CSOSN", false},
    {"N10e", "N10e",
     "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST pCredSN "
     "vCredICMSSN", false},
    {"N10f", "N10f", "Orig CSOSN modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST pFCPST vFCPST", false},
    {"N10g", "N10g",
     "Orig CSOSN vBCSTRet pST vICMSSubstituto vICMSSTRet vBCFCPSTRet pFCPSTRet vFCPSTRet pRedBCEfet "
     "vBCEfet pICMSEfet vICMSEfet", false},
    {"N10h", "N10h",
     "Orig CSOSN modBC vBC pRedBC pICMS vICMS modBCST pMVAST pRedBCST vBCST pICMSST vICMSST vBCFCPST "
     "pFCPST vFCPST pCredSN vCredICMSSN", false},
    {"N13", "N13", "Orig CST qBCMono adRemICMS vICMSMono", false},
    {"N14", "N14",
     "Orig CST qBCMono adRemICMS vICMSMono qBCMonoReten adRemICMSReten vICMSMonoReten pRedAdRem "
     "motRedAdRem", false},
    {"N15", "N15", "Orig CST qBCMono adRemICMS vICMSMonoOp pDif vICMSMonoDif vICMSMono", false},
    {"N16", "N16", "Orig CST qBCMonoRet adRemICMSRet vICMSMonoRet", false},
    {"NA01", "NA",
     "vBCUFDest vBCFCPUFDest pFCPUFDest pICMSUFDest pICMSInter pICMSInterPart vFCPUFDest vICMSUFDest "
     "vICMSUFRemet", false},
    {"O01", "O", "CNPJProd CSelo QSelo CEnq", false},
    {"O07", "O07", "CST VIPI", false},
    {"O07", "O10", "VBC PIPI VIPI", false},
    {"O07", "O11", "QUnid VUnid VIPI", false},
    {"O08", "O08", "CST", false},
    {"P01", "P", "VBC VDespAdu VII VIOF", false},
    {"Q01", "Q", "", false},
    {"Q02", "Q02", "CST VBC PPIS VPIS", false},
    {"Q03", "Q03", "CST QBCProd VAliqProd VPIS", false},
    {"Q04", "Q04", "CST", false},
    {"Q05", "Q05", "CST VPIS", false},
    {"Q05", "Q07", "VBC PPIS VPIS", false},
    {"Q05", "Q10", "QBCProd VAliqProd", false},
    {"R01", "R", "VPIS indSomaPISST", false},
    {"R01", "R02", "VBC PPIS VPIS", false},
    {"R01", "R04", "QBCProd VAliqProd VPIS", false},
    {"S01", "S", "", false},
    {"S02", "S02", "CST VBC PCOFINS VCOFINS", false},
    {"S03", "S03", "CST QBCProd VAliqProd VCOFINS", false},
    {"S04", "S04", "CST", false},
    {"S05", "S05", "CST VCOFINS", false},
    {"S05", "S07", "VBC PCOFINS", false},
    {"S05", "S09", "QBCProd VAliqProd", false},
    {"T01", "T", "VCOFINS indSomaCOFINSST", false},
    {"T01", "T02", "VBC PCOFINS", false},
    {"T01", "T04", "QBCProd VAliqProd", false},
    {"U01", "U",
     "VBC VAliq VISSQN CMunFG CListServ VDeducao VOutro VDescIncond VDescCond VISSRet IndISS CServico "
     "CMun CPais NProcesso IndIncentivo", false},
    {"U50", "UA", "PDevol", false},
    {"U60", "UA3", "vIPIDevol", false},
    {"VA02", "VA02", "xCampo xTexto", false},
    {"VA05", "VA05", "xCampo xTexto", false},
    {"W01", "W", "", false},
    {"W02", "W02",
     "vBC vICMS vICMSDeson vFCP vBCST vST vFCPST vFCPSTRet vProd vFrete vSeg vDesc vII vIPI vIPIDevol "
     "vPIS vCOFINS vOutro vNF vTotTrib qBCMono vICMSMono qBCMonoReten vICMSMonoReten qBCMonoRet "
     "vICMSMonoRet", false},
    {"W04c", "W04c", "vFCPUFDest", false},
    {"W04e", "W04e", "vICMSUFDest", false},
    {"W04g", "W04g", "vICMSUFRemet", false},
    {"W17", "W17", "VServ VBC VISS VPIS VCOFINS dCompet vDeducao vOutro vDescIncond vDescCond vISSRet cRegTrib", false},
    {"W23", "W23", "VRetPIS VRetCOFINS VRetCSLL VBCIRRF VIRRF VBCRetPrev VRetPrev", false},
    {"X01", "X", "ModFrete", false},
    {"X03", "X03", "XNome IE XEnder XMun UF", false},
    {"X03", "X04", "CNPJ", false},
    {"X03", "X05", "CPF", false},
    {"X11", "X11", "VServ VBCRet PICMSRet VICMSRet CFOP CMunFG", false},
    {"X18", "X18", "Placa UF RNTC", false},
    {"X22", "X22", "Placa UF RNTC", false},
    {"X25a", "X25a", "Vagao", false},
    {"X25b", "X25b", "Balsa", false},
    {"X26", "X26", "QVol Esp Marca NVol PesoL PesoB", false},
    {"X33", "X33", "NLacre", false},
    {"Y01", "Y", "", false},
    {"Y02", "Y02", "NFat VOrig VDesc VLiq", false},
    {"Y07", "Y07", "NDup DVenc VDup", false},
    {"YA01", "YA", "", false},
    {"YA01a", "YA01", "indPag tPag vPag xPag", false},
    {"YA04", "YA04", "CNPJ tBand cAut tpIntegra", false},
    {"YA09", "YA09", "vTroco", false},
    {"YB01", "YB", "CNPJ idCadIntTran", false},
    {"Z01", "Z", "InfAdFisco InfCpl", false},
    {"Z04", "Z04", "XCampo XTexto", false},
    {"Z07", "Z07", "XCampo XTexto", false},
    {"Z10", "Z10", "NProc IndProc tpAto", false},
    {"ZA01", "ZA", "UFSaidaPais XLocExporta XLocDespacho", false},
    {"ZB01", "ZB", "XNEmp XPed XCont", false},
    {"ZC01", "ZC", "Safra Ref QTotMes QTotAnt QTotGer VFor VTotDed VLiqFor", false},
    {"ZC04", "ZC04", "Dia Qtde", false},
    {"ZC10", "ZC10", "XDed VDed", false},
    {"#081", "ZD01", "CNPJ xContato email fone", false},
    {"#081", "ZD07", "idCSRT hashCSRT", false},
};

// End mark of a placeholder (U+00A8).
constexpr std::string_view kPlaceholderEnd = "\xC2\xA8";

// Picks the table for a layout version by exact text, so "4.00" is found while "4.0" or "4,00" is
// not. The span only refers to the table and copies nothing; that is sound because the tables are
// constants at namespace scope and outlive any caller. The tables have different lengths, and the
// span carries the length along, so BuildLayoutTXT can walk any of them with the same loops.
std::span<const TRecord> LayoutFor(const std::string& versao) {
    // The version is spelled twice, here and inside the literal text of the table's A record
    // ("|1.10|^id^"). A table added for another version needs both to agree, or the TXT would
    // announce a layout other than the one it was built from. The longest group ids of this table,
    // such as L105, have four characters, which gives a marker column of six.
    if (versao == "1.10") return kLayout110;
    // In this version the referenced documents keep their group ids as record names, so B20a
    // selects B20a and B20j selects B20j. The same groups select BA10 and BA20 in the two later
    // tables. A change to one of these records therefore can't be copied from table to table by
    // record name; the group id is what they share.
    if (versao == "2.00") return kLayout200;
    // The record names of the references change here while their groups do not: the row for B14
    // comes out as "<B14>  BA03|CUF¨|AAMM¨" and so on. BA02a is the longest id at five characters,
    // so the marker column is seven wide, one more than in 1.10 and 2.00.
    if (versao == "3.10") return kLayout310;
    // Two rows of this table share the id #081, which gives "<#081> ZD01|..." and "<#081>
    // ZD07|...". The N record is literal only here: it comes out as "N|", while the other three
    // tables have an empty placeholder list for it and give a bare "N".
    if (versao == "4.00") return kLayout400;
    // An unknown version is not an error at this level. The empty span makes both loops of
    // BuildLayoutTXT run zero times, so its caller gets an empty string and no exception. Each
    // known table has at least its header rows, so an empty result can only mean that the version
    // was not recognised, and a caller that needs to report this has to test for it.
    return {};
}

}  // namespace

// Turns the table of one version into a text with a line per record: the group id in angle
// brackets, blanks up to a common column, the record name, then the placeholders or the literal
// text. In 4.00 the row BA02 with the field refNFe becomes "<BA02> BA02|REFNFE¨". The first pass
// over the table measures the column and the second writes the lines. The text is built anew at
// each call and nothing is kept between calls, so a caller that needs it often may want to hold on
// to the result.
std::string BuildLayoutTXT(const std::string& Versao) {
    // Both passes below have to read the same table, since the width found by the first is what
    // makes the subtraction in the second valid. Looking the table up once and keeping the view
    // guarantees that.
    const std::span<const TRecord> layout = LayoutFor(Versao);
    // Blanks after the group marker line the record names up in a column.
    std::size_t width = 0;
    // The 2 counts the angle brackets, which are already part of the line when its length is
    // compared with this width. In 1.10 the longest ids have four characters, so the width is 4 +
    // 2 = 6; in 4.00 it is 5 + 2 = 7 because of BA02a and YA01a. The whole table has to be
    // measured before the first line is written, as a longer id may come after shorter ones.
    for (const TRecord& r : layout) width = std::max(width, r.group.size() + 2);

    // Collects the finished lines. No header is put in by hand: the NOTA FISCAL line comes from
    // the first row of the table like any other, so a text without rows stays wholly empty.
    std::string result;
    // Lines come out in table order, with no sorting and no merging of rows that share a group. E,
    // E02 and E03 thus stay one after the other under E01, each with its own marker. To move a
    // record in the text, move its row in the table.
    for (const TRecord& r : layout) {
        // The id is copied into a std::string first because a string literal and a string_view
        // can't be joined with +. The closing bracket does more than decorate: it keeps ids apart
        // when one begins with another, so that "<BA02>" is not found inside the marker of BA02a.
        std::string line = "<" + std::string(r.group) + ">";
        // Pads the marker to the common column. Both numbers are unsigned, so this relies on width
        // being at least as large as each marker; a smaller width would wrap round to a huge count
        // and make append throw. With width 7, "<B01>" gets two blanks, "<LA>" gets three and
        // "<BA02a>" gets none.
        line.append(width - line.size(), ' ');
        // No separator is added here. For the longest ids the record name follows the closing
        // bracket directly, as in "<BA02A>BA02A|REFNFESIG¨", so code that takes such a line apart
        // has to look for the bracket and must not count on a blank.
        line += r.record;
        // The flag decides, not the content of fields. A literal text sent down the other branch
        // would come out wrong: "|1" has no blank in it, so it would be taken for one placeholder
        // name and give "NOTA FISCAL||1¨" in place of "NOTA FISCAL|1".
        if (r.literal) {
            // Nothing is put between the name and the text, so the text has to begin with its own
            // bar. The A row of 4.00 gives "A|4.00|^id^" at this point, and the ^id^ in it becomes
            // ^ID^ when the whole line is put in upper case below.
            line += r.fields;
        } else {
            // Index of the first character of the next name, counted from the beginning of fields.
            // It is declared inside the loop over the rows so that each record starts splitting at
            // zero again.
            std::size_t start = 0;
            // An empty list never enters the loop, which is how group records such as W or Y come
            // out as a bare name with no bar. The test has to be "less than" and not "different
            // from", because after the last name start stands one past the size: for "XCampo
            // XTexto", 13 characters long, it ends at 14.
            while (start < r.fields.size()) {
                // The search begins at start, but the position found is still counted from the
                // beginning of fields. That is why the length of the name is taken as a difference
                // further down.
                std::size_t end = r.fields.find(' ', start);
                // The last name of a list has no blank after it, and a list of one name has none
                // at all. The clamp matters for more than the cut: npos is the largest value of
                // its type, so adding 1 to it below would wrap to 0 and the loop would begin again
                // with the first name without end.
                if (end == std::string_view::npos) end = r.fields.size();
                // The bar goes before each name and not after it, so a record with n placeholders
                // has n bars and none trails at the end of the line.
                line += "|";
                // The second argument is a length, not an end position. In "XCampo XTexto" the
                // first round has start 0 and end 6 and takes XCampo; the second has start 7 and
                // the clamped end 13 and takes XTexto, six characters each time.
                line += r.fields.substr(start, end - start);
                // The mark closes the name so that no name can be mistaken for the beginning of a
                // longer one. W02 has both VBC and VBCST: a search for "VBC¨" does not hit
                // "VBCST¨", whereas one for the bare VBC would. The mark is one character but two
                // bytes in UTF-8, so positions counted in bytes run ahead of those counted in
                // characters.
                line += kPlaceholderEnd;
                // Steps over the one blank between names. A second blank in a row would be found
                // at once in the next round and produce an empty placeholder, "|¨", shifting the
                // columns after it; a single blank at the very end of a list does no harm, as the
                // loop then stops.
                start = end + 1;
            }
        }
        // Upper case is applied to the complete line, so markers, record names and placeholders
        // all change together. The mixed spelling in the tables, such as vBC in one row and VBC in
        // another, therefore makes no difference to the text. Code that searches the result has to
        // use upper case as well: the group written I05c in the table stands there as "<I05C>".
        result += UpperCase(line);
        // Each line is closed by a line feed followed by a carriage return, in that order, and the
        // last record gets the pair too. Code that cuts the text into lines has to allow for this
        // order: a cut at the line feed alone leaves the carriage return at the head of the next
        // piece. The pair is added after the upper-casing, so it is never part of what that call
        // sees.
        result += "\n\r";
    }
    return result;
}

}  // namespace vrel
