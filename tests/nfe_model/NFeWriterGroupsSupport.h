// Invoices built in code for the tests of the writer's tax, totals, transport,
// billing, payment and closing groups: a complete, valid model 55 (or 65)
// document with one taxed item, to which each test adds or changes what it
// checks; running the writer; cutting one element out of the output; and the
// schema check of a 4.00 document.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NFeWriterSupport.h"
#include "TestSupport.h"
#include "XmlLint.h"
#include "nfe_model/vogNFe.h"
#include "nfe_model/vogNFeW.h"
#include "platform/DateTime.h"

namespace vrel::test {

// A second valid CNPJ and a valid CPF for the parties of the tests.
inline const std::string kCnpjEmitente = "11222333000181";
inline const std::string kCnpjOutro = "11444777000161";
inline const std::string kCpf = "11144477735";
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

    TICMSTot& tot = nfe.Total.ICMSTot;
    tot.vBC = 100;
    tot.vICMS = 18;
    tot.vProd = 100;
    tot.vPIS = Currency::Parse("1.65");
    tot.vCOFINS = Currency::Parse("7.6");
    tot.vNF = 100;

    nfe.Transp.modFrete = mfSemFrete;

    TpagCollectionItem& pag = *nfe.pag.New();
    pag.indPag = ipVista;
    pag.tPag = fpDinheiro;
    pag.vPag = 100;
}

// What one run of the writer gave.
struct TWriterRun {
    bool ok = false;
    std::string xml;
    std::vector<std::string> alerts;

    std::string AlertText() const {
        std::string text;
        for (const std::string& a : alerts) text += a + "\n";
        return text;
    }
};

// Runs the writer with the Signature group written (empty), as the schema
// requires one; configure adjusts the writer before the run.
template <typename TConfigure>
TWriterRun RunWriter(TNFe& nfe, TConfigure configure) {
    TTimeZoneGuard zone("-03:00");
    TNFeW writer(&nfe);
    writer.Opcoes().GerarTagAssinatura = taSempre;
    configure(writer);
    TWriterRun run;
    run.ok = writer.GerarXml();
    run.xml = writer.Gerador().ArquivoFormatoXML;
    for (const std::string& alert : writer.Gerador().ListaDeAlertas) run.alerts.push_back(alert);
    return run;
}
inline TWriterRun RunWriter(TNFe& nfe) {
    return RunWriter(nfe, [](TNFeW&) {});
}

// The n-th (1-based) element named tag, start tag (with or without
// attributes) to the matching closing tag; "" when absent. Elements of the
// same name are not nested in the layout, so the first closing tag ends it.
inline std::string Element(const std::string& xml, const std::string& tag, int n = 1) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = xml.find("<" + tag, from);
        if (start == std::string::npos) return "";
        const char next = start + tag.size() + 1 < xml.size() ? xml[start + tag.size() + 1] : '\0';
        if (next != '>' && next != ' ' && next != '/') {
            from = start + 1;
            continue;
        }
        std::size_t end;
        if (next == '/') {
            end = start + tag.size() + 3;
        } else {
            const std::size_t close = xml.find("</" + tag + ">", start);
            if (close == std::string::npos) return "";
            end = close + tag.size() + 3;
        }
        if (--n == 0) return xml.substr(start, end - start);
        from = end;
    }
}

// Number of elements named tag.
inline int CountElements(const std::string& xml, const std::string& tag) {
    int count = 0;
    while (!Element(xml, tag, count + 1).empty()) ++count;
    return count;
}

inline std::filesystem::path NFeSchema() { return SchemasDir() / "PL_009_V4" / "nfe_v4.00.xsd"; }

// The document is valid against the 4.00 schema; without the schema nothing
// is checked (its absence is reported by the taxes tests' own schema test).
inline void ExpectSchemaValid(const std::string& xml) {
    if (!std::filesystem::exists(NFeSchema())) return;
    EXPECT_EQ(XmlLintErrors(xml, NFeSchema()), "");
}

}  // namespace vrel::test
