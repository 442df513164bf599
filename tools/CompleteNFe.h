// A complete, valid NF-e built in code: model 55 (or 65) of the given
// layout version with one taxed item, its totals, no freight and one cash
// payment. The writer tests start from it and change what they check; the
// demonstration invoices start from it and add their own parties and items.
#pragma once

#include <string>

#include "nfe_model/vogNFe.h"
#include "platform/DateTime.h"

namespace vrel::sample {

// The issuer's and the recipient's CNPJ (both valid).
inline const std::string kCnpjEmitente = "11222333000181";
inline const std::string kCnpjOutro = "11444777000161";
// Municipality of Sao Paulo (a valid IBGE code).
inline constexpr int kSaoPaulo = 3550308;

// Appends an item of 2 x 50.00 with ICMS 00 at 18 %, PIS 01 and COFINS 01.
inline TDetCollectionItem& AddItem(TNFe& nfe) {
    TDetCollectionItem& d = *nfe.Det.New();
    TProd& p = d.Prod;
    p.nItem = nfe.Det.Count();
    p.cProd = "P" + std::to_string(p.nItem);
    p.cEAN = "SEM GTIN";
    p.xProd = "PRODUTO DE TESTE";
    p.NCM = "61091000";
    p.CFOP = "5102";
    p.uCom = "UN";
    p.qCom = 2;
    p.vUnCom = 50;
    p.vProd = 100;
    p.cEANTrib = "SEM GTIN";
    p.uTrib = "UN";
    p.qTrib = 2;
    p.vUnTrib = 50;
    TICMS& icms = d.Imposto.ICMS;
    icms.orig = oeNacional;
    icms.CST = cst00;
    icms.modBC = dbiValorOperacao;
    icms.vBC = 100;
    icms.pICMS = 18;
    icms.vICMS = 18;
    d.Imposto.PIS.CST = pis01;
    d.Imposto.PIS.vBC = 100;
    d.Imposto.PIS.pPIS = Currency::Parse("1.65");
    d.Imposto.PIS.vPIS = Currency::Parse("1.65");
    d.Imposto.COFINS.CST = cof01;
    d.Imposto.COFINS.vBC = 100;
    d.Imposto.COFINS.pCOFINS = Currency::Parse("7.6");
    d.Imposto.COFINS.vCOFINS = Currency::Parse("7.6");
    return d;
}

// The ICMS totals as the sums of the items' values; the items carry no
// freight, insurance, discount or other charge, so the invoice's value is
// the products' value.
inline void TotalizeItems(TNFe& nfe) {
    TICMSTot& tot = nfe.Total.ICMSTot;
    tot.vBC = tot.vICMS = tot.vProd = tot.vPIS = tot.vCOFINS = 0;
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TDetCollectionItem& d = nfe.Det[i];
        tot.vBC += d.Imposto.ICMS.vBC;
        tot.vICMS += d.Imposto.ICMS.vICMS;
        tot.vProd += d.Prod.vProd;
        tot.vPIS += d.Imposto.PIS.vPIS;
        tot.vCOFINS += d.Imposto.COFINS.vCOFINS;
    }
    tot.vNF = tot.vProd;
}

// A complete invoice of the given layout version and model, with one item,
// its totals, no freight and one cash payment.
inline void FillCompleteNFe(TNFe& nfe, double versao = 4.00, int modelo = 55) {
    nfe.infNFe.SetVersao(versao);
    TIde& ide = nfe.Ide;
    ide.cUF = 35;
    ide.cNF = 12345678;
    ide.natOp = "VENDA DE MERCADORIA";
    ide.indPag = ipVista;
    ide.modelo = modelo;
    ide.serie = 1;
    ide.nNF = 1234;
    ide.dEmi = EncodeDateTime(2024, 5, 10, 10, 30, 0, 0);
    ide.tpNF = tnSaida;
    ide.idDest = doInterna;
    ide.cMunFG = kSaoPaulo;
    ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
    ide.tpEmis = teNormal;
    ide.tpAmb = taHomologacao;
    ide.finNFe = fnNormal;
    ide.indFinal = modelo == 65 ? cfConsumidorFinal : cfNao;
    ide.indPres = pcPresencial;
    ide.procEmi = peAplicativoContribuinte;
    ide.verProc = "1.0";

    TEmit& emit = nfe.Emit;
    emit.CNPJCPF = kCnpjEmitente;
    emit.xNome = "EMPRESA EMITENTE LTDA";
    emit.EnderEmit.xLgr = "RUA DAS FLORES";
    emit.EnderEmit.nro = "100";
    emit.EnderEmit.xBairro = "CENTRO";
    emit.EnderEmit.cMun = kSaoPaulo;
    emit.EnderEmit.xMun = "SAO PAULO";
    emit.EnderEmit.UF = "SP";
    emit.EnderEmit.CEP = 1001000;
    emit.EnderEmit.cPais = 1058;
    emit.EnderEmit.xPais = "BRASIL";
    emit.IE = "111111111111";
    emit.CRT = crtRegimeNormal;

    TDest& dest = nfe.Dest;
    dest.CNPJCPF = kCnpjOutro;
    dest.xNome = "CLIENTE DE TESTE";
    dest.EnderDest.xLgr = "AVENIDA CENTRAL";
    dest.EnderDest.nro = "200";
    dest.EnderDest.xBairro = "BELA VISTA";
    dest.EnderDest.cMun = kSaoPaulo;
    dest.EnderDest.xMun = "SAO PAULO";
    dest.EnderDest.UF = "SP";
    dest.EnderDest.CEP = 1310100;
    dest.EnderDest.cPais = 1058;
    dest.EnderDest.xPais = "BRASIL";
    dest.indIEDest = inNaoContribuinte;

    AddItem(nfe);

    TotalizeItems(nfe);

    nfe.Transp.modFrete = mfSemFrete;

    TpagCollectionItem& pag = *nfe.pag.New();
    pag.indPag = ipVista;
    pag.tPag = fpDinheiro;
    pag.vPag = 100;
}

}  // namespace vrel::sample
