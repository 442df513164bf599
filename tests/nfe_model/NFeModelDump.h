// Every field of an in-memory NF-e as path=value pairs, for the tests that
// compare a model field by field: with another model (deep copies) or with
// the values that tests/nfe_model/nfe_fields.py extracts from the XML.
//
// Paths follow the layout's tag names (ide.mod, det[2].prod.vProd,
// det[2].imposto.ICMS.vBC, cobr.dup[1].dVenc ...); fields that have no tag
// of their own are named after the model field. Values use the canonical
// forms of nfe_fields.py: Currency exactly with no trailing zeros, doubles
// rounded to ten decimals, dates yyyy-mm-dd, date-times yyyy-mm-ddThh:nn:ss,
// coded fields as their layout code.
#pragma once

#include <map>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/ItemTaxCodes.h"
#include "foundation/PaymentCodes.h"
#include "nfe_model/NFeCodes.h"
#include "nfe_model/vogNFe.h"
#include "platform/Convert.h"
#include "platform/FormatDateTime.h"
#include "platform/FormatSettings.h"

namespace vrel::test {

class TNFeDump {
public:
    using Fields = std::map<std::string, std::string>;

    static Fields Of(const TNFe& nfe) {
        TNFeDump d;
        d.Document(nfe);
        return d.fields_;
    }

private:
    void Put(const std::string& path, const std::string& value) { fields_[path] = value; }
    void Put(const std::string& path, const char* value) { fields_[path] = value; }
    void Put(const std::string& path, int value) { fields_[path] = IntToStr(value); }
    void Put(const std::string& path, std::int64_t value) { fields_[path] = std::to_string(value); }
    void Put(const std::string& path, Currency value) { fields_[path] = value.ToString(); }
    void PutDouble(const std::string& path, double value) {
        fields_[path] = FormatFloat("0.##########", static_cast<long double>(value), InvariantFormatSettings());
    }
    void PutDate(const std::string& path, TDateTime value) { fields_[path] = FormatDateTime("yyyy-mm-dd", value); }
    void PutDateTime(const std::string& path, TDateTime value) {
        fields_[path] = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", value);
    }
    void PutTime(const std::string& path, TDateTime value) { fields_[path] = FormatDateTime("hh:nn:ss", value); }
    void PutCNPJCPF(const std::string& prefix, const std::string& value) {
        Put(prefix + ".CNPJ", value);
        Put(prefix + ".CPF", value);
    }
    static std::string At(const std::string& prefix, int index) {
        return prefix + "[" + std::to_string(index + 1) + "]";
    }

    void Document(const TNFe& nfe) {
        Put("infNFe.Id", nfe.infNFe.ID);
        Put("infNFe.versao", Currency(nfe.infNFe.Versao()));
        Ide(nfe.Ide);
        Emit(nfe.Emit);
        Avulsa(nfe.Avulsa);
        Dest(nfe.Dest);
        Place("retirada", nfe.Retirada);
        Place("entrega", nfe.Entrega);
        for (int k = 0; k < nfe.autXML.Count(); ++k) PutCNPJCPF(At("autXML", k), nfe.autXML.Items(k)->CNPJCPF);
        for (int k = 0; k < nfe.Det.Count(); ++k) Det(At("det", k), *nfe.Det.Items(k), nfe.Ide);
        Total(nfe.Total);
        Transp(nfe.Transp);
        Cobr(nfe.Cobr);
        Pag(nfe.pag);
        Put("infIntermed.CNPJ", nfe.infIntermed.CNPJ);
        Put("infIntermed.idCadIntTran", nfe.infIntermed.idCadIntTran);
        InfAdic(nfe.InfAdic);
        Put("exporta.UFEmbarq", nfe.exporta.UFembarq);
        Put("exporta.xLocEmbarq", nfe.exporta.xLocEmbarq);
        Put("exporta.UFSaidaPais", nfe.exporta.UFSaidaPais);
        Put("exporta.xLocExporta", nfe.exporta.xLocExporta);
        Put("exporta.xLocDespacho", nfe.exporta.xLocDespacho);
        Put("compra.xNEmp", nfe.compra.xNEmp);
        Put("compra.xPed", nfe.compra.xPed);
        Put("compra.xCont", nfe.compra.xCont);
        Cana(nfe.cana);
        Put("infRespTec.CNPJ", nfe.infRespTec.CNPJ);
        Put("infRespTec.xContato", nfe.infRespTec.xContato);
        Put("infRespTec.email", nfe.infRespTec.email);
        Put("infRespTec.fone", nfe.infRespTec.fone);
        Put("infRespTec.idCSRT", nfe.infRespTec.idCSRT);
        Put("infRespTec.hashCSRT", nfe.infRespTec.hashCSRT);
        Put("infNFeSupl.qrCode", nfe.infNFeSupl.qrCode);
        Put("infNFeSupl.urlChave", nfe.infNFeSupl.urlChave);
        Put("Signature.URI", nfe.signature.URI);
        Put("Signature.DigestValue", nfe.signature.DigestValue);
        Put("Signature.SignatureValue", nfe.signature.SignatureValue);
        Put("Signature.X509Certificate", nfe.signature.X509Certificate);
        const TProcNFe& prot = nfe.procNFe;
        Put("protNFe.tpAmb", TipoAmbienteToCode(prot.tpAmb));
        Put("protNFe.verAplic", prot.verAplic);
        Put("protNFe.chNFe", prot.chNFe);
        PutDateTime("protNFe.dhRecbto", prot.dhRecbto);
        Put("protNFe.nProt", prot.nProt);
        Put("protNFe.digVal", prot.digVal);
        Put("protNFe.cStat", prot.cStat);
        Put("protNFe.xMotivo", prot.xMotivo);
        Put("protNFe.cMsg", prot.cMsg);
        Put("protNFe.xMsg", prot.xMsg);
        Put("protNFe.Versao", prot.Versao);
    }

    void Ide(const TIde& ide) {
        Put("ide.cUF", ide.cUF);
        Put("ide.cNF", ide.cNF);
        Put("ide.natOp", ide.natOp);
        Put("ide.indPag", IndicadorPagamentoToCode(ide.indPag));
        Put("ide.mod", ide.modelo);
        Put("ide.serie", ide.serie);
        Put("ide.nNF", ide.nNF);
        PutDateTime("ide.dhEmi", ide.dEmi);
        PutDateTime("ide.dhSaiEnt", ide.dSaiEnt);
        PutDate("ide.dEmi", ide.dEmi);
        PutDate("ide.dSaiEnt", ide.dSaiEnt);
        PutTime("ide.hSaiEnt", ide.hSaiEnt);
        Put("ide.tpNF", TipoNFeToCode(ide.tpNF));
        Put("ide.idDest", DestinoOperacaoToCode(ide.idDest));
        Put("ide.cMunFG", ide.cMunFG);
        Put("ide.tpImp", TipoImpressaoToCode(ide.tpImp));
        Put("ide.tpEmis", TipoEmissaoToCode(ide.tpEmis));
        Put("ide.cDV", ide.cDV);
        Put("ide.tpAmb", TipoAmbienteToCode(ide.tpAmb));
        Put("ide.finNFe", FinalidadeNFeToCode(ide.finNFe));
        Put("ide.indFinal", ConsumidorFinalToCode(ide.indFinal));
        Put("ide.indPres", PresencaCompradorToCode(ide.indPres));
        Put("ide.indIntermed", IndIntermedToCode(ide.indIntermed));
        Put("ide.procEmi", ProcessoEmissaoToCode(ide.procEmi));
        Put("ide.verProc", ide.verProc);
        PutDateTime("ide.dhCont", ide.dhCont);
        Put("ide.xJust", ide.xJust);
        for (int k = 0; k < ide.NFref.Count(); ++k) {
            const TNFrefCollectionItem& ref = *ide.NFref.Items(k);
            const std::string p = At("ide.NFref", k);
            Put(p + ".refNFe", ref.refNFe);
            Put(p + ".refNFeSig", ref.refNFeSig);
            Put(p + ".refCTe", ref.refCTe);
            Put(p + ".refNF.cUF", ref.RefNF.cUF);
            Put(p + ".refNF.AAMM", ref.RefNF.AAMM);
            Put(p + ".refNF.CNPJ", ref.RefNF.CNPJ);
            Put(p + ".refNF.mod", ref.RefNF.modelo);
            Put(p + ".refNF.serie", ref.RefNF.serie);
            Put(p + ".refNF.nNF", ref.RefNF.nNF);
            Put(p + ".refNFP.cUF", ref.RefNFP.cUF);
            Put(p + ".refNFP.AAMM", ref.RefNFP.AAMM);
            PutCNPJCPF(p + ".refNFP", ref.RefNFP.CNPJCPF);
            Put(p + ".refNFP.IE", ref.RefNFP.IE);
            Put(p + ".refNFP.mod", ref.RefNFP.modelo);
            Put(p + ".refNFP.serie", ref.RefNFP.serie);
            Put(p + ".refNFP.nNF", ref.RefNFP.nNF);
            Put(p + ".refECF.mod", ECFModRefToCode(ref.RefECF.modelo));
            Put(p + ".refECF.nECF", ref.RefECF.nECF);
            Put(p + ".refECF.nCOO", ref.RefECF.nCOO);
        }
    }

    template <typename TEnder>
    void Address(const std::string& p, const TEnder& e) {
        Put(p + ".xLgr", e.xLgr);
        Put(p + ".nro", e.nro);
        Put(p + ".xCpl", e.xCpl);
        Put(p + ".xBairro", e.xBairro);
        Put(p + ".cMun", e.cMun);
        Put(p + ".xMun", e.xMun);
        Put(p + ".UF", e.UF);
        Put(p + ".CEP", e.CEP);
        Put(p + ".cPais", e.cPais);
        Put(p + ".xPais", e.xPais);
        Put(p + ".fone", e.fone);
    }

    void Emit(const TEmit& emit) {
        PutCNPJCPF("emit", emit.CNPJCPF);
        Put("emit.xNome", emit.xNome);
        Put("emit.xFant", emit.xFant);
        Address("emit.enderEmit", emit.EnderEmit);
        Put("emit.IE", emit.IE);
        Put("emit.IEST", emit.IEST);
        Put("emit.IM", emit.IM);
        Put("emit.CNAE", emit.CNAE);
        Put("emit.CRT", CRTToCode(emit.CRT));
    }

    void Avulsa(const TAvulsa& a) {
        Put("avulsa.CNPJ", a.CNPJ);
        Put("avulsa.xOrgao", a.xOrgao);
        Put("avulsa.matr", a.matr);
        Put("avulsa.xAgente", a.xAgente);
        Put("avulsa.fone", a.fone);
        Put("avulsa.UF", a.UF);
        Put("avulsa.nDAR", a.nDAR);
        PutDate("avulsa.dEmi", a.dEmi);
        Put("avulsa.vDAR", a.vDAR);
        Put("avulsa.repEmi", a.repEmi);
        PutDate("avulsa.dPag", a.dPag);
    }

    void Dest(const TDest& dest) {
        PutCNPJCPF("dest", dest.CNPJCPF);
        Put("dest.idEstrangeiro", dest.idEstrangeiro);
        Put("dest.xNome", dest.xNome);
        Address("dest.enderDest", dest.EnderDest);
        Put("dest.indIEDest", indIEDestToCode(dest.indIEDest));
        Put("dest.IE", dest.IE);
        Put("dest.ISUF", dest.ISUF);
        Put("dest.IM", dest.IM);
        Put("dest.email", dest.Email);
    }

    template <typename TLocal>
    void Place(const std::string& p, const TLocal& l) {
        PutCNPJCPF(p, l.CNPJCPF);
        Put(p + ".xNome", l.xNome);
        Put(p + ".xLgr", l.xLgr);
        Put(p + ".nro", l.nro);
        Put(p + ".xCpl", l.xCpl);
        Put(p + ".xBairro", l.xBairro);
        Put(p + ".cMun", l.cMun);
        Put(p + ".xMun", l.xMun);
        Put(p + ".UF", l.UF);
        Put(p + ".CEP", l.CEP);
        Put(p + ".cPais", l.cPais);
        Put(p + ".xPais", l.xPais);
        Put(p + ".fone", l.fone);
        Put(p + ".email", l.Email);
        Put(p + ".IE", l.IE);
    }

    void Det(const std::string& p, const TDetCollectionItem& det, const TIde& ide) {
        (void)ide;
        Put(p + ".nItem", det.Prod.nItem);
        Put(p + ".infAdProd", det.infAdProd);
        Prod(p + ".prod", det.Prod);
        Imposto(p + ".imposto", det.Imposto);
        Put(p + ".pDevol", det.pDevol);
        Put(p + ".vIPIDevol", det.vIPIDevol);
        Put(p + ".obsCont.xCampo", det.obsCont.xCampo);
        Put(p + ".obsCont.xTexto", det.obsCont.xTexto);
        Put(p + ".obsFisco.xCampo", det.obsFisco.xCampo);
        Put(p + ".obsFisco.xTexto", det.obsFisco.xTexto);
    }

    void Prod(const std::string& p, const TProd& prod) {
        Put(p + ".cProd", prod.cProd);
        Put(p + ".cEAN", prod.cEAN);
        Put(p + ".cBarra", prod.cBarra);
        Put(p + ".xProd", prod.xProd);
        Put(p + ".NCM", prod.NCM);
        for (int k = 0; k < prod.NVE.Count(); ++k) Put(At(p + ".NVE", k), prod.NVE.Items(k)->NVE);
        Put(p + ".EXTIPI", prod.EXTIPI);
        Put(p + ".CFOP", prod.CFOP);
        Put(p + ".uCom", prod.uCom);
        Put(p + ".qCom", prod.qCom);
        PutDouble(p + ".vUnCom", prod.vUnCom);
        Put(p + ".vProd", prod.vProd);
        Put(p + ".cEANTrib", prod.cEANTrib);
        Put(p + ".cBarraTrib", prod.cBarraTrib);
        Put(p + ".uTrib", prod.uTrib);
        Put(p + ".qTrib", prod.qTrib);
        PutDouble(p + ".vUnTrib", prod.vUnTrib);
        Put(p + ".vFrete", prod.vFrete);
        Put(p + ".vSeg", prod.vSeg);
        Put(p + ".vDesc", prod.vDesc);
        Put(p + ".vOutro", prod.vOutro);
        Put(p + ".indTot", IndicadorTotalToCode(prod.IndTot));
        for (int k = 0; k < prod.DI.Count(); ++k) DI(At(p + ".DI", k), *prod.DI.Items(k));
        Put(p + ".xPed", prod.xPed);
        Put(p + ".nItemPed", prod.nItemPed);
        for (int k = 0; k < prod.detExport.Count(); ++k) {
            const TdetExportCollectionItem& e = *prod.detExport.Items(k);
            const std::string q = At(p + ".detExport", k);
            Put(q + ".nDraw", e.nDraw);
            Put(q + ".nRE", e.nRE);
            Put(q + ".chNFe", e.chNFe);
            Put(q + ".qExport", e.qExport);
        }
        for (int k = 0; k < prod.rastro.Count(); ++k) {
            const TRastroCollectionItem& r = *prod.rastro.Items(k);
            const std::string q = At(p + ".rastro", k);
            Put(q + ".nLote", r.nLote);
            Put(q + ".qLote", r.qLote);
            PutDate(q + ".dFab", r.dFab);
            PutDate(q + ".dVal", r.dVal);
            Put(q + ".cAgreg", r.cAgreg);
        }
        VeicProd(p + ".veicProd", prod.veicProd);
        for (int k = 0; k < prod.med.Count(); ++k) {
            const TmedCollectionItem& m = *prod.med.Items(k);
            const std::string q = At(p + ".med", k);
            Put(q + ".cProdANVISA", m.cProdANVISA);
            Put(q + ".xMotivoIsencao", m.xMotivoIsencao);
            Put(q + ".nLote", m.nLote);
            Put(q + ".qLote", m.qLote);
            PutDate(q + ".dFab", m.dFab);
            PutDate(q + ".dVal", m.dVal);
            Put(q + ".vPMC", m.vPMC);
        }
        for (int k = 0; k < prod.arma.Count(); ++k) {
            const TarmaCollectionItem& a = *prod.arma.Items(k);
            const std::string q = At(p + ".arma", k);
            Put(q + ".tpArma", TipoArmaToCode(a.tpArma));
            Put(q + ".nSerie", a.nSerie);
            Put(q + ".nCano", a.nCano);
            Put(q + ".descr", a.descr);
        }
        Comb(p + ".comb", prod.comb);
        Put(p + ".nRECOPI", prod.nRECOPI);
        Put(p + ".nFCI", prod.nFCI);
        Put(p + ".CEST", prod.CEST);
        Put(p + ".indEscala", IndEscalaToCode(prod.indEscala));
        Put(p + ".CNPJFab", prod.CNPJFab);
        Put(p + ".cBenef", prod.cBenef);
    }

    void DI(const std::string& p, const TDICollectionItem& di) {
        Put(p + ".nDI", di.nDi);
        PutDate(p + ".dDI", di.dDi);
        Put(p + ".xLocDesemb", di.xLocDesemb);
        Put(p + ".UFDesemb", di.UFDesemb);
        PutDate(p + ".dDesemb", di.dDesemb);
        Put(p + ".tpViaTransp", TipoViaTranspToCode(di.tpViaTransp));
        Put(p + ".vAFRMM", di.vAFRMM);
        Put(p + ".tpIntermedio", TipoIntermedioToCode(di.tpIntermedio));
        PutCNPJCPF(p, di.CNPJ);
        Put(p + ".UFTerceiro", di.UFTerceiro);
        Put(p + ".cExportador", di.cExportador);
        for (int k = 0; k < di.adi.Count(); ++k) {
            const TAdiCollectionItem& a = *di.adi.Items(k);
            const std::string q = At(p + ".adi", k);
            Put(q + ".nAdicao", a.nAdicao);
            Put(q + ".nSeqAdic", a.nSeqAdi);
            Put(q + ".cFabricante", a.cFabricante);
            Put(q + ".vDescDI", a.vDescDI);
            Put(q + ".nDraw", a.nDraw);
        }
    }

    void VeicProd(const std::string& p, const TveicProd& v) {
        Put(p + ".tpOp", TipoOperacaoToCode(v.tpOP));
        Put(p + ".chassi", v.chassi);
        Put(p + ".cCor", v.cCor);
        Put(p + ".xCor", v.xCor);
        Put(p + ".pot", v.pot);
        Put(p + ".cilin", v.Cilin);
        Put(p + ".pesoL", v.pesoL);
        Put(p + ".pesoB", v.pesoB);
        Put(p + ".nSerie", v.nSerie);
        Put(p + ".tpComb", v.tpComb);
        Put(p + ".nMotor", v.nMotor);
        Put(p + ".CMT", v.CMT);
        Put(p + ".dist", v.dist);
        Put(p + ".anoMod", v.anoMod);
        Put(p + ".anoFab", v.anoFab);
        Put(p + ".tpPint", v.tpPint);
        Put(p + ".tpVeic", v.tpVeic);
        Put(p + ".espVeic", v.espVeic);
        Put(p + ".VIN", v.VIN);
        Put(p + ".condVeic", CondicaoVeiculoToCode(v.condVeic));
        Put(p + ".cMod", v.cMod);
        Put(p + ".cCorDENATRAN", v.cCorDENATRAN);
        Put(p + ".lota", v.lota);
        Put(p + ".tpRest", v.tpRest);
    }

    void Comb(const std::string& p, const TComb& c) {
        Put(p + ".cProdANP", c.cProdANP);
        Put(p + ".pMixGN", c.pMixGN);
        Put(p + ".descANP", c.descANP);
        Put(p + ".pGLP", c.pGLP);
        Put(p + ".pGNn", c.pGNn);
        Put(p + ".pGNi", c.pGNi);
        Put(p + ".vPart", c.vPart);
        Put(p + ".CODIF", c.CODIF);
        Put(p + ".qTemp", c.qTemp);
        Put(p + ".UFCons", c.UFcons);
        Put(p + ".CIDE.qBCProd", c.CIDE.qBCProd);
        Put(p + ".CIDE.vAliqProd", c.CIDE.vAliqProd);
        Put(p + ".CIDE.vCIDE", c.CIDE.vCIDE);
        Put(p + ".ICMSComb.vBCICMS", c.ICMS.vBCICMS);
        Put(p + ".ICMSComb.vICMS", c.ICMS.vICMS);
        Put(p + ".ICMSComb.vBCICMSST", c.ICMS.vBCICMSST);
        Put(p + ".ICMSComb.vICMSST", c.ICMS.vICMSST);
        Put(p + ".ICMSInter.vBCICMSSTDest", c.ICMSInter.vBCICMSSTDest);
        Put(p + ".ICMSInter.vICMSSTDest", c.ICMSInter.vICMSSTDest);
        Put(p + ".ICMSCons.vBCICMSSTCons", c.ICMSCons.vBCICMSSTCons);
        Put(p + ".ICMSCons.vICMSSTCons", c.ICMSCons.vICMSSTCons);
        Put(p + ".ICMSCons.UFCons", c.ICMSCons.UFcons);
        Put(p + ".encerrante.nBico", c.encerrante.nBico);
        Put(p + ".encerrante.nBomba", c.encerrante.nBomba);
        Put(p + ".encerrante.nTanque", c.encerrante.nTanque);
        Put(p + ".encerrante.vEncIni", c.encerrante.vEncIni);
        Put(p + ".encerrante.vEncFin", c.encerrante.vEncFin);
        Put(p + ".pBio", c.pBio);
        for (int k = 0; k < c.origComb.Count(); ++k) {
            const TorigCombCollectionItem& o = *c.origComb.Items(k);
            const std::string q = At(p + ".origComb", k);
            Put(q + ".indImport", IndImportToCode(o.indImport));
            Put(q + ".cUFOrig", o.cUFOrig);
            Put(q + ".pOrig", o.pOrig);
        }
    }

    void Imposto(const std::string& p, const TImposto& t) {
        Put(p + ".vTotTrib", t.vTotTrib);
        ICMS(p + ".ICMS", t.ICMS);
        const TIPI& ipi = t.IPI;
        Put(p + ".IPI.clEnq", ipi.clEnq);
        Put(p + ".IPI.CNPJProd", ipi.CNPJProd);
        Put(p + ".IPI.cSelo", ipi.cSelo);
        Put(p + ".IPI.qSelo", ipi.qSelo);
        Put(p + ".IPI.cEnq", ipi.cEnq);
        Put(p + ".IPI.CST", CstIpiToCode(ipi.CST));
        Put(p + ".IPI.vBC", ipi.vBC);
        Put(p + ".IPI.qUnid", ipi.qUnid);
        Put(p + ".IPI.vUnid", ipi.vUnid);
        Put(p + ".IPI.pIPI", ipi.pIPI);
        Put(p + ".IPI.vIPI", ipi.vIPI);
        Put(p + ".II.vBC", t.II.vBc);
        Put(p + ".II.vDespAdu", t.II.vDespAdu);
        Put(p + ".II.vII", t.II.vII);
        Put(p + ".II.vIOF", t.II.vIOF);
        Put(p + ".PIS.CST", CstPisToCode(t.PIS.CST));
        Put(p + ".PIS.vBC", t.PIS.vBC);
        Put(p + ".PIS.pPIS", t.PIS.pPIS);
        Put(p + ".PIS.vPIS", t.PIS.vPIS);
        Put(p + ".PIS.qBCProd", t.PIS.qBCProd);
        Put(p + ".PIS.vAliqProd", t.PIS.vAliqProd);
        Put(p + ".PISST.vBC", t.PISST.vBc);
        Put(p + ".PISST.pPIS", t.PISST.pPis);
        Put(p + ".PISST.qBCProd", t.PISST.qBCProd);
        Put(p + ".PISST.vAliqProd", t.PISST.vAliqProd);
        Put(p + ".PISST.vPIS", t.PISST.vPIS);
        Put(p + ".PISST.indSomaPISST", IndSomaPISSTToCode(t.PISST.indSomaPISST));
        Put(p + ".COFINS.CST", CstCofinsToCode(t.COFINS.CST));
        Put(p + ".COFINS.vBC", t.COFINS.vBC);
        Put(p + ".COFINS.pCOFINS", t.COFINS.pCOFINS);
        Put(p + ".COFINS.vCOFINS", t.COFINS.vCOFINS);
        Put(p + ".COFINS.vBCProd", t.COFINS.vBCProd);
        Put(p + ".COFINS.vAliqProd", t.COFINS.vAliqProd);
        Put(p + ".COFINS.qBCProd", t.COFINS.qBCProd);
        Put(p + ".COFINSST.vBC", t.COFINSST.vBC);
        Put(p + ".COFINSST.pCOFINS", t.COFINSST.pCOFINS);
        Put(p + ".COFINSST.qBCProd", t.COFINSST.qBCProd);
        Put(p + ".COFINSST.vAliqProd", t.COFINSST.vAliqProd);
        Put(p + ".COFINSST.vCOFINS", t.COFINSST.vCOFINS);
        Put(p + ".COFINSST.indSomaCOFINSST", IndSomaCOFINSSTToCode(t.COFINSST.indSomaCOFINSST));
        const TISSQN& iss = t.ISSQN;
        Put(p + ".ISSQN.vBC", iss.vBC);
        Put(p + ".ISSQN.vAliq", iss.vAliq);
        Put(p + ".ISSQN.vISSQN", iss.vISSQN);
        Put(p + ".ISSQN.cMunFG", iss.cMunFG);
        Put(p + ".ISSQN.cListServ", iss.cListServ);
        Put(p + ".ISSQN.cSitTrib", ISSQNcSitTribToCode(iss.cSitTrib));
        Put(p + ".ISSQN.vDeducao", iss.vDeducao);
        Put(p + ".ISSQN.vOutro", iss.vOutro);
        Put(p + ".ISSQN.vDescIncond", iss.vDescIncond);
        Put(p + ".ISSQN.vDescCond", iss.vDescCond);
        Put(p + ".ISSQN.indISSRet", iss.indISSRet == iirSim ? "1" : "2");
        Put(p + ".ISSQN.vISSRet", iss.vISSRet);
        Put(p + ".ISSQN.indISS", indISSToCode(iss.indISS));
        Put(p + ".ISSQN.cServico", iss.cServico);
        Put(p + ".ISSQN.cMun", iss.cMun);
        Put(p + ".ISSQN.cPais", iss.cPais);
        Put(p + ".ISSQN.nProcesso", iss.nProcesso);
        Put(p + ".ISSQN.indIncentivo", indIncentivoToCode(iss.indIncentivo));
        const TICMSUFDest& u = t.ICMSUFDest;
        Put(p + ".ICMSUFDest.vBCUFDest", u.vBCUFDest);
        Put(p + ".ICMSUFDest.vBCFCPUFDest", u.vBCFCPUFDest);
        Put(p + ".ICMSUFDest.pFCPUFDest", u.pFCPUFDest);
        Put(p + ".ICMSUFDest.pICMSUFDest", u.pICMSUFDest);
        Put(p + ".ICMSUFDest.pICMSInter", u.pICMSInter);
        Put(p + ".ICMSUFDest.pICMSInterPart", u.pICMSInterPart);
        Put(p + ".ICMSUFDest.vFCPUFDest", u.vFCPUFDest);
        Put(p + ".ICMSUFDest.vICMSUFDest", u.vICMSUFDest);
        Put(p + ".ICMSUFDest.vICMSUFRemet", u.vICMSUFRemet);
    }

    void ICMS(const std::string& p, const TICMS& i) {
        Put(p + ".orig", OrigemMercadoriaToCode(i.orig));
        Put(p + ".CST", CSTIcmsToCode(i.CST));
        Put(p + ".CSOSN", CSOSNIcmsToCode(i.CSOSN));
        Put(p + ".modBC", DeterminacaoBaseIcmsToCode(i.modBC));
        Put(p + ".pRedBC", i.pRedBC);
        Put(p + ".vBC", i.vBC);
        Put(p + ".pICMS", i.pICMS);
        Put(p + ".vICMS", i.vICMS);
        Put(p + ".modBCST", DeterminacaoBaseIcmsSTToCode(i.modBCST));
        Put(p + ".pMVAST", i.pMVAST);
        Put(p + ".pRedBCST", i.pRedBCST);
        Put(p + ".vBCST", i.vBCST);
        Put(p + ".pICMSST", i.pICMSST);
        Put(p + ".vICMSST", i.vICMSST);
        Put(p + ".UFST", i.UFST);
        Put(p + ".pBCOp", i.pBCOp);
        Put(p + ".vBCSTRet", i.vBCSTRet);
        Put(p + ".vICMSSTRet", i.vICMSSTRet);
        Put(p + ".motDesICMS", MotivoDesoneracaoICMSToCode(i.motDesICMS));
        Put(p + ".pCredSN", i.pCredSN);
        Put(p + ".vCredICMSSN", i.vCredICMSSN);
        Put(p + ".vBCSTDest", i.vBCSTDest);
        Put(p + ".vICMSSTDest", i.vICMSSTDest);
        Put(p + ".vICMSDeson", i.vICMSDeson);
        Put(p + ".vICMSOp", i.vICMSOp);
        Put(p + ".pDif", i.pDif);
        Put(p + ".vICMSDif", i.vICMSDif);
        Put(p + ".vBCFCP", i.vBCFCP);
        Put(p + ".pFCP", i.pFCP);
        Put(p + ".vFCP", i.vFCP);
        Put(p + ".vBCFCPST", i.vBCFCPST);
        Put(p + ".pFCPST", i.pFCPST);
        Put(p + ".vFCPST", i.vFCPST);
        Put(p + ".vBCFCPSTRet", i.vBCFCPSTRet);
        Put(p + ".pFCPSTRet", i.pFCPSTRet);
        Put(p + ".vFCPSTRet", i.vFCPSTRet);
        Put(p + ".pST", i.pST);
        Put(p + ".pRedBCEfet", i.pRedBCEfet);
        Put(p + ".vBCEfet", i.vBCEfet);
        Put(p + ".pICMSEfet", i.pICMSEfet);
        Put(p + ".vICMSEfet", i.vICMSEfet);
        Put(p + ".vICMSSubstituto", i.vICMSSubstituto);
        Put(p + ".vICMSSTDeson", i.vICMSSTDeson);
        Put(p + ".motDesICMSST", MotivoDesoneracaoICMSToCode(i.motDesICMSST));
        Put(p + ".pFCPDif", i.pFCPDif);
        Put(p + ".vFCPDif", i.vFCPDif);
        Put(p + ".vFCPEfet", i.vFCPEfet);
        Put(p + ".adRemICMS", i.adRemICMS);
        Put(p + ".vICMSMono", i.vICMSMono);
        Put(p + ".qBCMono", i.qBCMono);
        Put(p + ".adRemICMSReten", i.adRemICMSReten);
        Put(p + ".vICMSMonoReten", i.vICMSMonoReten);
        Put(p + ".qBCMonoReten", i.qBCMonoReten);
        Put(p + ".pRedAdRem", i.pRedAdRem);
        Put(p + ".motRedAdRem", MotRedAdRemToCode(i.motRedAdRem));
        Put(p + ".vICMSMonoOp", i.vICMSMonoOp);
        Put(p + ".vICMSMonoDif", i.vICMSMonoDif);
        Put(p + ".adRemICMSRet", i.adRemICMSRet);
        Put(p + ".vICMSMonoRet", i.vICMSMonoRet);
        Put(p + ".qBCMonoRet", i.qBCMonoRet);
        // The CST variants that the layout code alone does not show.
        Put(p + ".CSTVariant", std::to_string(static_cast<int>(i.CST)));
    }

    void Total(const TTotal& total) {
        const TICMSTot& t = total.ICMSTot;
        const std::string p = "total.ICMSTot";
        Put(p + ".vBC", t.vBC);
        Put(p + ".vICMS", t.vICMS);
        Put(p + ".vICMSDeson", t.vICMSDeson);
        Put(p + ".vFCPUFDest", t.vFCPUFDest);
        Put(p + ".vICMSUFDest", t.vICMSUFDest);
        Put(p + ".vICMSUFRemet", t.vICMSUFRemet);
        Put(p + ".vFCP", t.vFCP);
        Put(p + ".vBCST", t.vBCST);
        Put(p + ".vST", t.vST);
        Put(p + ".vFCPST", t.vFCPST);
        Put(p + ".vFCPSTRet", t.vFCPSTRet);
        Put(p + ".vProd", t.vProd);
        Put(p + ".vFrete", t.vFrete);
        Put(p + ".vSeg", t.vSeg);
        Put(p + ".vDesc", t.vDesc);
        Put(p + ".vII", t.vII);
        Put(p + ".vIPI", t.vIPI);
        Put(p + ".vIPIDevol", t.vIPIDevol);
        Put(p + ".vPIS", t.vPIS);
        Put(p + ".vCOFINS", t.vCOFINS);
        Put(p + ".vOutro", t.vOutro);
        Put(p + ".vNF", t.vNF);
        Put(p + ".vTotTrib", t.vTotTrib);
        Put(p + ".vICMSMono", t.vICMSMono);
        Put(p + ".vICMSMonoReten", t.vICMSMonoReten);
        Put(p + ".vICMSMonoRet", t.vICMSMonoRet);
        Put(p + ".qBCMono", t.qBCMono);
        Put(p + ".qBCMonoReten", t.qBCMonoReten);
        Put(p + ".qBCMonoRet", t.qBCMonoRet);
        const TISSQNtot& s = total.ISSQNtot;
        const std::string q = "total.ISSQNtot";
        Put(q + ".vServ", s.vServ);
        Put(q + ".vBC", s.vBC);
        Put(q + ".vISS", s.vISS);
        Put(q + ".vPIS", s.vPIS);
        Put(q + ".vCOFINS", s.vCOFINS);
        PutDate(q + ".dCompet", s.dCompet);
        Put(q + ".vDeducao", s.vDeducao);
        Put(q + ".vOutro", s.vOutro);
        Put(q + ".vDescIncond", s.vDescIncond);
        Put(q + ".vDescCond", s.vDescCond);
        Put(q + ".vISSRet", s.vISSRet);
        Put(q + ".cRegTrib", RegTribISSQNToCode(s.cRegTrib));
        const TretTrib& r = total.retTrib;
        const std::string u = "total.retTrib";
        Put(u + ".vRetPIS", r.vRetPIS);
        Put(u + ".vRetCOFINS", r.vRetCOFINS);
        Put(u + ".vRetCSLL", r.vRetCSLL);
        Put(u + ".vBCIRRF", r.vBCIRRF);
        Put(u + ".vIRRF", r.vIRRF);
        Put(u + ".vBCRetPrev", r.vBCRetPrev);
        Put(u + ".vRetPrev", r.vRetPrev);
    }

    void Transp(const TTransp& t) {
        Put("transp.modFrete", ModalidadeFreteToCode(t.modFrete));
        PutCNPJCPF("transp.transporta", t.Transporta.CNPJCPF);
        Put("transp.transporta.xNome", t.Transporta.xNome);
        Put("transp.transporta.IE", t.Transporta.IE);
        Put("transp.transporta.xEnder", t.Transporta.xEnder);
        Put("transp.transporta.xMun", t.Transporta.xMun);
        Put("transp.transporta.UF", t.Transporta.UF);
        Put("transp.retTransp.vServ", t.retTransp.vServ);
        Put("transp.retTransp.vBCRet", t.retTransp.vBCRet);
        Put("transp.retTransp.pICMSRet", t.retTransp.pICMSRet);
        Put("transp.retTransp.vICMSRet", t.retTransp.vICMSRet);
        Put("transp.retTransp.CFOP", t.retTransp.CFOP);
        Put("transp.retTransp.cMunFG", t.retTransp.cMunFG);
        Put("transp.veicTransp.placa", t.veicTransp.placa);
        Put("transp.veicTransp.UF", t.veicTransp.UF);
        Put("transp.veicTransp.RNTC", t.veicTransp.RNTC);
        for (int k = 0; k < t.Vol.Count(); ++k) {
            const TVolCollectionItem& v = *t.Vol.Items(k);
            const std::string p = At("transp.vol", k);
            Put(p + ".qVol", v.qVol);
            Put(p + ".esp", v.esp);
            Put(p + ".marca", v.marca);
            Put(p + ".nVol", v.nVol);
            Put(p + ".pesoL", v.pesoL);
            Put(p + ".pesoB", v.pesoB);
            for (int j = 0; j < v.Lacres.Count(); ++j) Put(At(p + ".lacres", j) + ".nLacre", v.Lacres.Items(j)->nLacre);
        }
        for (int k = 0; k < t.Reboque.Count(); ++k) {
            const TreboqueCollectionItem& r = *t.Reboque.Items(k);
            const std::string p = At("transp.reboque", k);
            Put(p + ".placa", r.placa);
            Put(p + ".UF", r.UF);
            Put(p + ".RNTC", r.RNTC);
        }
        Put("transp.vagao", t.vagao);
        Put("transp.balsa", t.balsa);
    }

    void Cobr(const TCobr& c) {
        Put("cobr.fat.nFat", c.Fat.nFat);
        Put("cobr.fat.vOrig", c.Fat.vOrig);
        Put("cobr.fat.vDesc", c.Fat.vDesc);
        Put("cobr.fat.vLiq", c.Fat.vLiq);
        for (int k = 0; k < c.Dup.Count(); ++k) {
            const TDupCollectionItem& d = *c.Dup.Items(k);
            const std::string p = At("cobr.dup", k);
            Put(p + ".nDup", d.nDup);
            PutDate(p + ".dVenc", d.dVenc);
            Put(p + ".vDup", d.vDup);
        }
    }

    void Pag(const TpagCollection& pag) {
        Put("pag.vTroco", pag.vTroco);
        for (int k = 0; k < pag.Count(); ++k) {
            const TpagCollectionItem& i = *pag.Items(k);
            const std::string p = At("pag", k);
            Put(p + ".indPag", IndicadorPagamentoToCode(i.indPag));
            Put(p + ".tPag", FormaPagamentoToCode(i.tPag));
            Put(p + ".xPag", i.xPag);
            Put(p + ".vPag", i.vPag);
            Put(p + ".card.tpIntegra", tpIntegraToCode(i.tpIntegra));
            Put(p + ".card.CNPJ", i.CNPJ);
            Put(p + ".card.tBand", BandeiraCartaoToCode(i.tBand));
            Put(p + ".card.cAut", i.cAut);
            Put(p + ".tBandOrdinal", std::to_string(static_cast<int>(i.tBand)));
        }
    }

    void InfAdic(const TInfAdic& a) {
        Put("infAdic.infAdFisco", a.infAdFisco);
        Put("infAdic.infCpl", a.infCpl);
        for (int k = 0; k < a.obsCont.Count(); ++k) {
            Put(At("infAdic.obsCont", k) + ".xCampo", a.obsCont.Items(k)->xCampo);
            Put(At("infAdic.obsCont", k) + ".xTexto", a.obsCont.Items(k)->xTexto);
        }
        for (int k = 0; k < a.obsFisco.Count(); ++k) {
            Put(At("infAdic.obsFisco", k) + ".xCampo", a.obsFisco.Items(k)->xCampo);
            Put(At("infAdic.obsFisco", k) + ".xTexto", a.obsFisco.Items(k)->xTexto);
        }
        for (int k = 0; k < a.procRef.Count(); ++k) {
            const TprocRefCollectionItem& r = *a.procRef.Items(k);
            Put(At("infAdic.procRef", k) + ".nProc", r.nProc);
            Put(At("infAdic.procRef", k) + ".indProc", IndicadorProcessoToCode(r.indProc));
            Put(At("infAdic.procRef", k) + ".tpAto", TpAtoToCode(r.tpAto));
        }
    }

    void Cana(const TCana& c) {
        Put("cana.safra", c.safra);
        Put("cana.ref", c.ref);
        for (int k = 0; k < c.fordia.Count(); ++k) {
            Put(At("cana.forDia", k) + ".dia", c.fordia.Items(k)->dia);
            Put(At("cana.forDia", k) + ".qtde", c.fordia.Items(k)->qtde);
        }
        PutDouble("cana.qTotMes", c.qTotMes);
        PutDouble("cana.qTotAnt", c.qTotAnt);
        PutDouble("cana.qTotGer", c.qTotGer);
        for (int k = 0; k < c.deduc.Count(); ++k) {
            Put(At("cana.deduc", k) + ".xDed", c.deduc.Items(k)->xDed);
            Put(At("cana.deduc", k) + ".vDed", c.deduc.Items(k)->vDed);
        }
        Put("cana.vFor", c.vFor);
        Put("cana.vTotDed", c.vTotDed);
        Put("cana.vLiqFor", c.vLiqFor);
    }

    Fields fields_;
};

}  // namespace vrel::test
