// The in-memory NF-e: one object tree rooted in TNFe whose classes mirror the
// groups of the national layout (versions 2.00 to 4.00, models 55 and 65),
// with one field per XML element under the element's layout name.
//
// The tree is plain data: it validates nothing, computes nothing and knows
// no XML. Conventions of every class:
// - nested groups are owned sub-objects held by value: they exist from the
//   parent's construction to its destruction and are never replaced;
// - fields start at their type's default (empty text, 0, the first value of
//   an enumeration) unless a constructor below says otherwise;
// - money, quantities, percentages and rates are Currency (four decimals),
//   unit prices, the layout version and the sugar-cane totals are double,
//   dates are TDateTime (0 = not set);
// - Assign(Source) copies every field, sub-objects and lists deeply, so two
//   trees never share an object. Copy construction and copy assignment do
//   the same, which is how Assign is written for most classes;
// - every list is a TOwningCollection: it owns its items, New/Add append a
//   freshly constructed item and return it, Items(i) raises EListError
//   outside 0..Count-1, and assigning one list to another (the property
//   write of the layout) clears the target and copies the source's items.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "foundation/VrelBase.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogProcNFe.h"
#include "nfe_model/vogSignature.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

namespace vrel {

// ---- Owning lists ------------------------------------------------------------

// The one list class of the tree: an owning TVrelObjectList of TItem whose
// copy is a deep copy (clear, then New + Assign per source item in order).
template <typename TItem>
class TOwningCollection : public TVrelObjectList<TItem> {
    using Base = TVrelObjectList<TItem>;

public:
    TOwningCollection() : Base(true) {}
    TOwningCollection(const TOwningCollection& source) : Base(true) { Base::Assign(source); }
    TOwningCollection& operator=(const TOwningCollection& source) {
        Base::Assign(source);
        return *this;
    }
    ~TOwningCollection() override = default;
};

// ---- Document root, identification and parties -----------------------------

// Root attributes: the Id ("NFe" + 44-digit key) and the layout version.
class TInfNFe {
public:
    std::string ID;

    TInfNFe() = default;
    // Copies take the source's version through its read accessor.
    TInfNFe(const TInfNFe& source) : ID(source.ID), fVersao(source.Versao()) {}
    TInfNFe& operator=(const TInfNFe& source) {
        ID = source.ID;
        fVersao = source.Versao();
        return *this;
    }
    void Assign(const TInfNFe& source) { *this = source; }

    // The stored version when greater than 0, otherwise 2.00.
    double Versao() const { return fVersao > 0 ? fVersao : 2.00; }
    // Stores the value unchanged (0 or less reads back as 2.00).
    void SetVersao(double value) { fVersao = value; }
    // The root element's version attribute: versao="4.00".
    std::string VersaoStr() const;

private:
    double fVersao = 0;
};

// Referenced model 1/1A invoice.
class TRefNF {
public:
    int cUF = 0;
    std::string AAMM;
    std::string CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;

    void Assign(const TRefNF& source) { *this = source; }
};

// Referenced rural producer invoice (its model is a text).
class TRefNFP {
public:
    int cUF = 0;
    std::string AAMM;
    std::string CNPJCPF;
    std::string IE;
    std::string modelo;
    int serie = 0;
    int nNF = 0;

    void Assign(const TRefNFP& source) { *this = source; }
};

// Referenced fiscal-printer coupon.
class TRefECF {
public:
    TvogECFModRef modelo = ECFModRefVazio;
    std::string nECF;
    std::string nCOO;

    void Assign(const TRefECF& source) { *this = source; }
};

// One referenced document.
class TNFrefCollectionItem {
public:
    std::string refNFe;
    std::string refNFeSig;
    std::string refCTe;
    TRefNF RefNF;
    TRefECF RefECF;
    TRefNFP RefNFP;

    void Assign(const TNFrefCollectionItem& source) { *this = source; }
};
using TNFrefCollection = TOwningCollection<TNFrefCollectionItem>;

// Identification group.
class TIde {
public:
    int cUF = 0;
    // Numeric code of the key; the reader stores -2 for a code read as 0.
    int cNF = 0;
    std::string natOp;
    TvogIndicadorPagamento indPag = ipVista;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    TDateTime dEmi = 0;
    TDateTime dSaiEnt = 0;
    TDateTime hSaiEnt = 0;
    // The UTC offsets ("-03:00") that dhEmi, dhSaiEnt and dhCont carried in
    // the document read (the values above are the times as written there):
    // the writer writes them back, so that a read document keeps its
    // instants and texts. Empty: the configured zone's offset is written.
    std::string dEmiOffset;
    std::string dSaiEntOffset;
    TvogTipoNFe tpNF = tnEntrada;
    TvogDestinoOperacao idDest = doInterna;
    int cMunFG = 0;
    TNFrefCollection NFref;
    TvogTipoImpressao tpImp = tiSemGeracao;
    TvogTipoEmissao tpEmis = teNormal;
    int cDV = 0;
    TvogTipoAmbiente tpAmb = taProducao;
    TvogFinalidadeNFe finNFe = fnNormal;
    TvogConsumidorFinal indFinal = cfNao;
    TvogPresencaComprador indPres = pcNao;
    TindIntermed indIntermed = iiSemOperacao;
    TvogProcessoEmissao procEmi = peAplicativoContribuinte;
    std::string verProc;
    TDateTime dhCont = 0;
    std::string dhContOffset;
    std::string xJust;

    void Assign(const TIde& source) { *this = source; }
};

// Address of the issuer.
class TenderEmit {
public:
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;

    void Assign(const TenderEmit& source) { *this = source; }
};

// Address of the recipient (the same fields as the issuer's).
class TenderDest {
public:
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;

    void Assign(const TenderDest& source) { *this = source; }
};

// Issuer.
class TEmit {
public:
    std::string CNPJCPF;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    TvogCRT CRT = crtRegimeNormal;

    void Assign(const TEmit& source) { *this = source; }
};

// Issue by a tax office.
class TAvulsa {
public:
    std::string CNPJ;
    std::string xOrgao;
    std::string matr;
    std::string xAgente;
    std::string fone;
    std::string UF;
    std::string nDAR;
    TDateTime dEmi = 0;
    Currency vDAR;
    std::string repEmi;
    TDateTime dPag = 0;

    void Assign(const TAvulsa& source) { *this = source; }
};

// Recipient.
class TDest {
public:
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string xNome;
    TenderDest EnderDest;
    TvogindIEDest indIEDest = inContribuinte;
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string Email;

    void Assign(const TDest& source) { *this = source; }
};

// Pickup place (address flattened into the group, no country defaults).
class TRetirada {
public:
    std::string CNPJCPF;
    std::string xNome;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
    std::string Email;
    std::string IE;

    void Assign(const TRetirada& source) { *this = source; }
};

// Delivery place (the same fields as the pickup place).
class TEntrega {
public:
    std::string CNPJCPF;
    std::string xNome;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int cMun = 0;
    std::string xMun;
    std::string UF;
    int CEP = 0;
    int cPais = 0;
    std::string xPais;
    std::string fone;
    std::string Email;
    std::string IE;

    void Assign(const TEntrega& source) { *this = source; }
};

// A party authorised to obtain the XML.
class TautXMLCollectionItem {
public:
    std::string CNPJCPF;

    void Assign(const TautXMLCollectionItem& source) { *this = source; }
};
using TautXMLCollection = TOwningCollection<TautXMLCollectionItem>;

// ---- Invoice lines: products -------------------------------------------------

// One observation of a line (xCampo is an attribute in the XML).
class TobsItem {
public:
    std::string xCampo;
    std::string xTexto;

    void Assign(const TobsItem& source) { *this = source; }
};

class TNVECollectionItem {
public:
    std::string NVE;

    void Assign(const TNVECollectionItem& source) { *this = source; }
};
using TNVECollection = TOwningCollection<TNVECollectionItem>;

// Addition of an import declaration (XML tag of nSeqAdi: nSeqAdic).
class TAdiCollectionItem {
public:
    int nAdicao = 0;
    int nSeqAdi = 0;
    std::string cFabricante;
    Currency vDescDI;
    std::string nDraw;

    void Assign(const TAdiCollectionItem& source) { *this = source; }
};
using TAdiCollection = TOwningCollection<TAdiCollectionItem>;

// Import declaration.
class TDICollectionItem {
public:
    std::string nDi;
    TDateTime dDi = 0;
    std::string xLocDesemb;
    std::string UFDesemb;
    TDateTime dDesemb = 0;
    TvogTipoViaTransp tpViaTransp = tvMaritima;
    Currency vAFRMM;
    TvogTipoIntermedio tpIntermedio = tiContaPropria;
    std::string CNPJ;
    std::string UFTerceiro;
    std::string cExportador;
    TAdiCollection adi;

    void Assign(const TDICollectionItem& source) { *this = source; }
};
using TDICollection = TOwningCollection<TDICollectionItem>;

// Export detail.
class TdetExportCollectionItem {
public:
    std::string nDraw;
    std::string nRE;
    std::string chNFe;
    Currency qExport;

    void Assign(const TdetExportCollectionItem& source) { *this = source; }
};
using TdetExportCollection = TOwningCollection<TdetExportCollectionItem>;

// Batch for traceability.
class TRastroCollectionItem {
public:
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    std::string cAgreg;

    void Assign(const TRastroCollectionItem& source) { *this = source; }
};
using TRastroCollection = TOwningCollection<TRastroCollectionItem>;

// Medicine.
class TmedCollectionItem {
public:
    std::string cProdANVISA;
    std::string xMotivoIsencao;
    std::string nLote;
    Currency qLote;
    TDateTime dFab = 0;
    TDateTime dVal = 0;
    Currency vPMC;

    void Assign(const TmedCollectionItem& source) { *this = source; }
};
using TmedCollection = TOwningCollection<TmedCollectionItem>;

// Weapon.
class TarmaCollectionItem {
public:
    TvogTipoArma tpArma = taUsoPermitido;
    std::string nSerie;
    std::string nCano;
    std::string descr;

    void Assign(const TarmaCollectionItem& source) { *this = source; }
};
using TarmaCollection = TOwningCollection<TarmaCollectionItem>;

// New vehicle (pesoL and pesoB are texts here).
class TveicProd {
public:
    TvogTipoOperacao tpOP = toVendaConcessionaria;
    std::string chassi;
    std::string cCor;
    std::string xCor;
    std::string pot;
    std::string Cilin;
    std::string pesoL;
    std::string pesoB;
    std::string nSerie;
    std::string tpComb;
    std::string nMotor;
    std::string CMT;
    std::string dist;
    int anoMod = 0;
    int anoFab = 0;
    std::string tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    std::string VIN;
    TvogCondicaoVeiculo condVeic = cvAcabado;
    std::string cMod;
    std::string cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;

    // The caption of the fuel type code tpComb ("02 - GASOLINA"); tpComb
    // itself when it is not one of the codes 1 to 18.
    std::string CombDescricao() const;

    void Assign(const TveicProd& source) { *this = source; }
};

// CIDE contribution of a fuel.
class TCIDE {
public:
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCIDE;

    void Assign(const TCIDE& source) { *this = source; }
};

// ICMS of a fuel.
class TICMSComb {
public:
    Currency vBCICMS;
    Currency vICMS;
    Currency vBCICMSST;
    Currency vICMSST;

    void Assign(const TICMSComb& source) { *this = source; }
};

// ICMS of a fuel for the destination state.
class TICMSInter {
public:
    Currency vBCICMSSTDest;
    Currency vICMSSTDest;

    void Assign(const TICMSInter& source) { *this = source; }
};

// ICMS of a fuel for the consumption state.
class TICMSCons {
public:
    Currency vBCICMSSTCons;
    Currency vICMSSTCons;
    std::string UFcons;

    void Assign(const TICMSCons& source) { *this = source; }
};

// Pump meter readings.
class Tencerrante {
public:
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    Currency vEncIni;
    Currency vEncFin;

    void Assign(const Tencerrante& source) { *this = source; }
};

// Origin of a fuel.
class TorigCombCollectionItem {
public:
    TindImport indImport = iiNacional;
    int cUFOrig = 0;
    Currency pOrig;

    void Assign(const TorigCombCollectionItem& source) { *this = source; }
};
using TorigCombCollection = TOwningCollection<TorigCombCollectionItem>;

// Fuel.
class TComb {
public:
    int cProdANP = 0;
    Currency pMixGN;
    std::string descANP;
    Currency pGLP;
    Currency pGNn;
    Currency pGNi;
    Currency vPart;
    std::string CODIF;
    Currency qTemp;
    std::string UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
    Currency pBio;
    TorigCombCollection origComb;

    void Assign(const TComb& source) { *this = source; }
};

// Product or service of a line.
class TProd {
public:
    std::string cProd;
    int nItem = 0;
    std::string cEAN;
    std::string cBarra;
    std::string xProd;
    std::string NCM;
    TNVECollection NVE;
    std::string EXTIPI;
    std::string CFOP;
    std::string uCom;
    Currency qCom;
    double vUnCom = 0;
    Currency vProd;
    std::string cEANTrib;
    std::string cBarraTrib;
    std::string uTrib;
    Currency qTrib;
    double vUnTrib = 0;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vOutro;
    TvogIndicadorTotal IndTot = itSomaTotalNFe;
    TDICollection DI;
    std::string xPed;
    std::string nItemPed;
    TdetExportCollection detExport;
    TRastroCollection rastro;
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    std::string nRECOPI;
    std::string nFCI;
    std::string CEST;
    TvogIndEscala indEscala = ieNenhum;
    std::string CNPJFab;
    std::string cBenef;

    void Assign(const TProd& source) { *this = source; }
};

// ---- Invoice lines: taxes ----------------------------------------------------

// ICMS of a line: one flat group for every ICMS variant.
class TICMS {
public:
    TvogOrigemMercadoria orig = oeNacional;
    TvogCSTIcms CST = cst00;
    TvogCSOSNIcms CSOSN = csosnVazio;
    TvogDeterminacaoBaseIcms modBC = dbiMargemValorAgregado;
    Currency pRedBC;
    Currency vBC;
    Currency pICMS;
    Currency vICMS;
    TvogDeterminacaoBaseIcmsST modBCST = dbisPrecoTabelado;
    Currency pMVAST;
    Currency pRedBCST;
    Currency vBCST;
    Currency pICMSST;
    Currency vICMSST;
    std::string UFST;
    Currency pBCOp;
    Currency vBCSTRet;
    Currency vICMSSTRet;
    TvogMotivoDesoneracaoICMS motDesICMS = mdiTaxi;
    Currency pCredSN;
    Currency vCredICMSSN;
    Currency vBCSTDest;
    Currency vICMSSTDest;
    Currency vICMSDeson;
    Currency vICMSOp;
    Currency pDif;
    Currency vICMSDif;
    Currency vBCFCP;
    Currency pFCP;
    Currency vFCP;
    Currency vBCFCPST;
    Currency pFCPST;
    Currency vFCPST;
    Currency vBCFCPSTRet;
    Currency pFCPSTRet;
    Currency vFCPSTRet;
    Currency pST;
    Currency pRedBCEfet;
    Currency vBCEfet;
    Currency pICMSEfet;
    Currency vICMSEfet;
    Currency vICMSSubstituto;
    Currency vICMSSTDeson;
    TvogMotivoDesoneracaoICMS motDesICMSST = mdiTaxi;
    Currency pFCPDif;
    Currency vFCPDif;
    Currency vFCPEfet;
    Currency adRemICMS;
    Currency vICMSMono;
    Currency qBCMono;
    Currency adRemICMSReten;
    Currency vICMSMonoReten;
    Currency qBCMonoReten;
    Currency pRedAdRem;
    TmotRedAdRem motRedAdRem = motTranspColetivo;
    Currency vICMSMonoOp;
    Currency vICMSMonoDif;
    Currency adRemICMSRet;
    Currency vICMSMonoRet;
    Currency qBCMonoRet;

    void Assign(const TICMS& source) { *this = source; }
};

class TIPI {
public:
    std::string clEnq;
    std::string CNPJProd;
    std::string cSelo;
    int qSelo = 0;
    std::string cEnq;
    TvogCstIpi CST = ipi00;
    Currency vBC;
    Currency qUnid;
    Currency vUnid;
    Currency pIPI;
    Currency vIPI;

    void Assign(const TIPI& source) { *this = source; }
};

// Import tax.
class TII {
public:
    Currency vBc;
    Currency vDespAdu;
    Currency vII;
    Currency vIOF;

    void Assign(const TII& source) { *this = source; }
};

class TPIS {
public:
    TvogCstPis CST = pis01;
    Currency vBC;
    Currency pPIS;
    Currency vPIS;
    Currency qBCProd;
    Currency vAliqProd;

    void Assign(const TPIS& source) { *this = source; }
};

class TPISST {
public:
    Currency vBc;
    Currency pPis;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vPIS;
    TIndSomaPISST indSomaPISST = ispNenhum;

    void Assign(const TPISST& source) { *this = source; }
};

class TCOFINS {
public:
    TvogCstCofins CST = cof01;
    Currency vBC;
    Currency pCOFINS;
    Currency vCOFINS;
    Currency vBCProd;
    Currency vAliqProd;
    Currency qBCProd;

    void Assign(const TCOFINS& source) { *this = source; }
};

class TCOFINSST {
public:
    Currency vBC;
    Currency pCOFINS;
    Currency qBCProd;
    Currency vAliqProd;
    Currency vCOFINS;
    TIndSomaCOFINSST indSomaCOFINSST = iscNenhum;

    void Assign(const TCOFINSST& source) { *this = source; }
};

// Service tax.
class TISSQN {
public:
    Currency vBC;
    Currency vAliq;
    Currency vISSQN;
    int cMunFG = 0;
    std::string cListServ;
    TvogISSQNcSitTrib cSitTrib = ISSQNcSitTribVazio;
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    TvogindISSRet indISSRet = iirSim;
    Currency vISSRet;
    TvogindISS indISS = iiExigivel;
    std::string cServico;
    int cMun = 0;
    int cPais = 0;
    std::string nProcesso;
    TvogindIncentivo indIncentivo = iiSim;

    void Assign(const TISSQN& source) { *this = source; }
};

// ICMS shared with the destination state.
class TICMSUFDest {
public:
    Currency vBCUFDest;
    Currency vBCFCPUFDest;
    Currency pFCPUFDest;
    Currency pICMSUFDest;
    Currency pICMSInter;
    Currency pICMSInterPart;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;

    void Assign(const TICMSUFDest& source) { *this = source; }
};

// Taxes of a line: every group always exists.
class TImposto {
public:
    Currency vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;

    void Assign(const TImposto& source) { *this = source; }
};

// One invoice line (det).
class TDetCollectionItem {
public:
    TProd Prod;
    TImposto Imposto;
    Currency pDevol;
    Currency vIPIDevol;
    std::string infAdProd;
    TobsItem obsCont;
    TobsItem obsFisco;

    void Assign(const TDetCollectionItem& source) { *this = source; }
};
using TDetCollection = TOwningCollection<TDetCollectionItem>;

// ---- Totals ------------------------------------------------------------------

class TICMSTot {
public:
    Currency vBC;
    Currency vICMS;
    Currency vICMSDeson;
    Currency vFCPUFDest;
    Currency vICMSUFDest;
    Currency vICMSUFRemet;
    Currency vFCP;
    Currency vBCST;
    Currency vST;
    Currency vFCPST;
    Currency vFCPSTRet;
    Currency vProd;
    Currency vFrete;
    Currency vSeg;
    Currency vDesc;
    Currency vII;
    Currency vIPI;
    Currency vIPIDevol;
    Currency vPIS;
    Currency vCOFINS;
    Currency vOutro;
    Currency vNF;
    Currency vTotTrib;
    Currency vICMSMono;
    Currency vICMSMonoReten;
    Currency vICMSMonoRet;
    Currency qBCMono;
    Currency qBCMonoReten;
    Currency qBCMonoRet;

    void Assign(const TICMSTot& source) { *this = source; }
};

class TISSQNtot {
public:
    Currency vServ;
    Currency vBC;
    Currency vISS;
    Currency vPIS;
    Currency vCOFINS;
    TDateTime dCompet = 0;
    Currency vDeducao;
    Currency vOutro;
    Currency vDescIncond;
    Currency vDescCond;
    Currency vISSRet;
    TvogRegTribISSQN cRegTrib = RTISSMicroempresaMunicipal;

    void Assign(const TISSQNtot& source) { *this = source; }
};

// Retained taxes.
class TretTrib {
public:
    Currency vRetPIS;
    Currency vRetCOFINS;
    Currency vRetCSLL;
    Currency vBCIRRF;
    Currency vIRRF;
    Currency vBCRetPrev;
    Currency vRetPrev;

    void Assign(const TretTrib& source) { *this = source; }
};

class TTotal {
public:
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;

    void Assign(const TTotal& source) { *this = source; }
};

// ---- Transport -----------------------------------------------------------------

// Carrier.
class TTransporta {
public:
    std::string CNPJCPF;
    std::string xNome;
    std::string IE;
    std::string xEnder;
    std::string xMun;
    std::string UF;

    void Assign(const TTransporta& source) { *this = source; }
};

// ICMS retained on transport.
class TretTransp {
public:
    Currency vServ;
    Currency vBCRet;
    Currency pICMSRet;
    Currency vICMSRet;
    std::string CFOP;
    int cMunFG = 0;

    void Assign(const TretTransp& source) { *this = source; }
};

// Vehicle.
class TveicTransp {
public:
    std::string placa;
    std::string UF;
    std::string RNTC;

    void Assign(const TveicTransp& source) { *this = source; }
};

// Trailer (the same fields as the vehicle).
class TreboqueCollectionItem {
public:
    std::string placa;
    std::string UF;
    std::string RNTC;

    void Assign(const TreboqueCollectionItem& source) { *this = source; }
};
using TreboqueCollection = TOwningCollection<TreboqueCollectionItem>;

// Seal of a volume.
class TLacresCollectionItem {
public:
    std::string nLacre;

    void Assign(const TLacresCollectionItem& source) { *this = source; }
};
using TLacresCollection = TOwningCollection<TLacresCollectionItem>;

// One kind of transported volume (weights are Currency here).
class TVolCollectionItem {
public:
    // up to 15 digits in the layout: wider than an int
    std::int64_t qVol = 0;
    std::string esp;
    std::string marca;
    std::string nVol;
    Currency pesoL;
    Currency pesoB;
    TLacresCollection Lacres;

    void Assign(const TVolCollectionItem& source) { *this = source; }
};
using TVolCollection = TOwningCollection<TVolCollectionItem>;

class TTransp {
public:
    TvogModalidadeFrete modFrete = mfContaEmitente;
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    std::string vagao;
    std::string balsa;

    void Assign(const TTransp& source) { *this = source; }
};

// ---- Billing and payment -------------------------------------------------------

// Invoice of the sale.
class TFat {
public:
    std::string nFat;
    Currency vOrig;
    Currency vDesc;
    Currency vLiq;

    void Assign(const TFat& source) { *this = source; }
};

// Instalment.
class TDupCollectionItem {
public:
    std::string nDup;
    TDateTime dVenc = 0;
    Currency vDup;

    void Assign(const TDupCollectionItem& source) { *this = source; }
};
using TDupCollection = TOwningCollection<TDupCollectionItem>;

class TCobr {
public:
    TFat Fat;
    TDupCollection Dup;

    void Assign(const TCobr& source) { *this = source; }
};

// One payment (detPag). tBand starts at the ordinal 255: no card brand.
class TpagCollectionItem {
public:
    TvogIndicadorPagamento indPag = ipNenhum;
    TvogFormaPagamento tPag = fpDinheiro;
    std::string xPag;
    Currency vPag;
    TtpIntegra tpIntegra = tiNaoInformado;
    std::string CNPJ;
    TvogBandeiraCartao tBand = static_cast<TvogBandeiraCartao>(255);
    std::string cAut;

    void Assign(const TpagCollectionItem& source) { *this = source; }
};

// The payments, with the change given to the buyer.
class TpagCollection : public TOwningCollection<TpagCollectionItem> {
public:
    Currency vTroco;

    // Copies vTroco, then the payments deeply.
    void Assign(const TpagCollection& source) { *this = source; }
};

// Intermediary of the transaction.
class TinfIntermed {
public:
    std::string CNPJ;
    std::string idCadIntTran;

    void Assign(const TinfIntermed& source) { *this = source; }
};

// ---- Additional information and closing groups ---------------------------------

class TobsContCollectionItem {
public:
    std::string xCampo;
    std::string xTexto;

    void Assign(const TobsContCollectionItem& source) { *this = source; }
};
using TobsContCollection = TOwningCollection<TobsContCollectionItem>;

class TobsFiscoCollectionItem {
public:
    std::string xCampo;
    std::string xTexto;

    void Assign(const TobsFiscoCollectionItem& source) { *this = source; }
};
using TobsFiscoCollection = TOwningCollection<TobsFiscoCollectionItem>;

// Referenced process.
class TprocRefCollectionItem {
public:
    std::string nProc;
    TvogIndicadorProcesso indProc = ipSEFAZ;
    TtpAto tpAto = taNenhum;

    void Assign(const TprocRefCollectionItem& source) { *this = source; }
};
using TprocRefCollection = TOwningCollection<TprocRefCollectionItem>;

class TInfAdic {
public:
    std::string infAdFisco;
    std::string infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;

    void Assign(const TInfAdic& source) { *this = source; }
};

// Export (XML tag of UFembarq: UFEmbarq).
class TExporta {
public:
    std::string UFembarq;
    std::string xLocEmbarq;
    std::string UFSaidaPais;
    std::string xLocExporta;
    std::string xLocDespacho;

    void Assign(const TExporta& source) { *this = source; }
};

// Public purchase.
class TCompra {
public:
    std::string xNEmp;
    std::string xPed;
    std::string xCont;

    void Assign(const TCompra& source) { *this = source; }
};

// Daily supply of sugar cane (dia is an attribute in the XML).
class TForDiaCollectionItem {
public:
    int dia = 0;
    Currency qtde;

    void Assign(const TForDiaCollectionItem& source) { *this = source; }
};
using TForDiaCollection = TOwningCollection<TForDiaCollectionItem>;

class TDeducCollectionItem {
public:
    std::string xDed;
    Currency vDed;

    void Assign(const TDeducCollectionItem& source) { *this = source; }
};
using TDeducCollection = TOwningCollection<TDeducCollectionItem>;

// Sugar-cane supply; the three quantity totals keep full double precision.
class TCana {
public:
    std::string safra;
    std::string ref;
    TForDiaCollection fordia;
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    TDeducCollection deduc;
    Currency vFor;
    Currency vTotDed;
    Currency vLiqFor;

    void Assign(const TCana& source) { *this = source; }
};

// Supplementary data printed on consumer receipts.
class TinfNFeSupl {
public:
    std::string qrCode;
    std::string urlChave;

    void Assign(const TinfNFeSupl& source) { *this = source; }
};

// Technical contact.
class TinfRespTec {
public:
    std::string CNPJ;
    std::string xContato;
    std::string email;
    std::string fone;
    int idCSRT = 0;
    std::string hashCSRT;

    void Assign(const TinfRespTec& source) { *this = source; }
};

// ---- The document ----------------------------------------------------------------

// The NF-e. It owns its whole tree; the signature and the protocol carry
// their own writers, so a TNFe is copied only through Assign.
class TNFe {
public:
    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TSignature signature;
    TProcNFe procNFe;
    TautXMLCollection autXML;
    TinfNFeSupl infNFeSupl;
    TinfRespTec infRespTec;

    // Issuer and recipient start in Brazil ("BRASIL", 1058); the version
    // reads 2.00 until one is set.
    TNFe();
    TNFe(const TNFe&) = delete;
    TNFe& operator=(const TNFe&) = delete;

    // Copies the source part by part, lists deeply; the signature and the
    // protocol through their own Assign.
    void Assign(const TNFe& source);

    // Parses the XML text (ANSI bytes: UTF-8, where any byte that belongs to
    // no UTF-8 sequence is read as code page 1252) into this tree with the
    // NF-e reader. The text must be well-formed XML whose root is NFe or
    // nfeProc, else EVrelDFeException is raised and the tree is untouched.
    // Fields of groups the text lacks keep their values; the reader's errors
    // reach the caller.
    void SetXMLString(std::string_view value);
};

}  // namespace vrel
