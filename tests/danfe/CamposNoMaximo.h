// An invoice whose fields of the DANFE's boxes hold the largest values
// their fields take (60 characters of text, two volumes), and the texts the
// cells print of them: what the tests of the fields and of the print queue
// read back whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DanfeSupport.h"
#include "PilhasDePalavras.h"

namespace vrel::test {

// `n` characters of the phrase, repeated as needed, not ending in a blank.
inline std::string Campo(const std::string& frase, std::size_t n) {
    std::string r;
    while (r.size() < n) r += frase + " ";
    r.resize(n);
    if (r.back() == ' ') r.back() = 'X';
    return r;
}

// Sample 01 with every field of the boxes at the largest its field
// holds (60 characters of text; two volumes), and the texts the cells
// print of them.
inline std::unique_ptr<TNFe> NotaNoMaximo(const TNFe& base, std::vector<std::string>& textos) {
    auto nota = NotaComItens(base, 3, true);
    TNFe& n = *nota;
    n.Ide.natOp = Campo("VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS EM OPERACAO COM CONSUMIDOR", 60);
    TDest& d = n.Dest;
    d.xNome = Campo("DISTRIBUIDORA DE MATERIAIS DE CONSTRUCAO MONTE MOR WWMM LTDA", 60);
    auto& e = d.EnderDest;
    e.xLgr = Campo("AVENIDA DOS BANDEIRANTES PAULISTAS DA REGIAO METROPOLITANA", 60);
    e.nro = Campo("KM 123 LOTE 45 QUADRA 6 GALPAO 7 DOCA 8", 60);
    e.xCpl = Campo("BLOCO B APARTAMENTO 1203 TORRE NORTE CONDOMINIO JARDIM", 60);
    e.xBairro = Campo("JARDIM DAS PALMEIRAS IMPERIAIS DO NORTE DA CIDADE NOVA", 60);
    e.xMun = Campo("SAO JOSE DOS CAMPOS DE CIMA DO VALE DO PARAIBA PAULISTA", 60);
    textos.insert(textos.end(), {n.Ide.natOp, d.xNome, e.xLgr + ", " + e.nro + " " + e.xCpl, e.xBairro, e.xMun});
    const auto local = [&](auto& l) {
        l.xNome = Campo("CENTRO DE DISTRIBUICAO REGIONAL DE MERCADORIAS DO INTERIOR", 60);
        l.xLgr = Campo("RODOVIA PRESIDENTE DUTRA QUILOMETRO DUZENTOS E TRINTA", 60);
        l.nro = "S/N";
        l.xCpl = Campo("GALPAO LOGISTICO NUMERO DOZE MODULO NORTE", 60);
        l.xBairro = Campo("DISTRITO INDUSTRIAL DE SAO JOSE DOS CAMPOS NORTE", 60);
        l.xMun = Campo("SAO JOSE DOS CAMPOS", 60);
        l.CNPJCPF = d.CNPJCPF;
        textos.push_back(l.xNome);
        textos.push_back(l.xLgr + ", " + l.nro + " - " + l.xCpl);
        textos.push_back(l.xBairro);
    };
    local(n.Retirada);
    local(n.Entrega);
    n.Cobr.Fat.nFat = Campo("FATURA-2025-000001-PARCELADA-EM-DOZE-VEZES-SEM-JUROS-ACORDO", 60);
    textos.push_back(n.Cobr.Fat.nFat);
    TTransp& t = n.Transp;
    t.Transporta.xNome = Campo("TRANSPORTADORA RODOVIARIA INTERESTADUAL DE CARGAS FRACIONADAS", 60);
    t.Transporta.xEnder = Campo("RUA DOS TRANSPORTADORES AUTONOMOS DO ESTADO DE SAO PAULO", 60);
    t.Transporta.xMun = Campo("SANTANA DE PARNAIBA DO ALTO DA SERRA DA CANTAREIRA NORTE", 60);
    textos.insert(textos.end(), {t.Transporta.xNome, t.Transporta.xEnder, t.Transporta.xMun});
    while (t.Vol.Count() < 2) t.Vol.New();
    for (int v = 0; v < 2; ++v) {
        TVolCollectionItem& vol = t.Vol[v];
        vol.esp = Campo(v ? "PALETE DE MADEIRA TRATADA" : "CAIXA DE PAPELAO ONDULADO", 60);
        vol.marca = Campo(v ? "MARCA REGISTRADA DO FABRICANTE" : "MMMMMMMMMM WWWWWWWWWW", 60);
        vol.nVol = Campo(v ? "LOTE-2025-ABC" : "000123456789012345678901234567890", 60);
        textos.insert(textos.end(), {vol.esp, vol.marca, vol.nVol});
    }
    return nota;
}

// The invoice's items with a commercial and a taxable unit of their own
// (no other item has them) and quantities and unit values of tens of
// thousands with 4 decimals, which go on to further lines of their cells;
// the printer set to print both units. Each item's units and numbers as
// printed.
inline std::vector<UnidadesENumeros> NotaEmDuasUnidades(TNFe& nota, TVrelNFeDANFeRL& danfe) {
    danfe.ImprimeValor = iuComercialETributavel;
    danfe.CasasDecimais().SetqCom(4);
    danfe.CasasDecimais().SetvUnCom(4);
    std::vector<UnidadesENumeros> itens;
    for (int i = 0; i < nota.Det.Count(); ++i) {
        TProd& p = nota.Det[i].Prod;
        p.uCom = "CX" + std::to_string(i);
        p.uTrib = "KG" + std::to_string(i);
        p.qCom = Currency(12345.6789 + 1000 * i);
        p.qTrib = Currency(30864.1973 + i);
        p.vUnCom = 12345.6789 + i;
        p.vUnTrib = 47 + i;
        itens.push_back({p.uCom, p.uTrib, danfe.FormatarQuantidade(p.qCom.ToDouble(), true),
                         danfe.FormatarQuantidade(p.qTrib.ToDouble(), true), danfe.FormatarValorUnitario(p.vUnCom),
                         danfe.FormatarValorUnitario(p.vUnTrib)});
    }
    return itens;
}

}  // namespace vrel::test
