/*
 * Reads a voiding reply into public members, taking the identifier from the request when one is
 * present. LerXml selects a group, LerFaixaInutilizacao reads the range from it, and a last pass
 * over infInut supplies the justification.
 */
#include "nfe_messages/vogRetInutNFe.h"

#include "nfe_messages/MessageFields.h"

namespace vrel {

TFaixaInutilizacao LerFaixaInutilizacao(const TLeitor& l) {
    TFaixaInutilizacao f;
    f.tpAmb = LerTipoAmbiente(l);
    f.cUF = LerInt(l, "cUF");
    f.ano = LerInt(l, "ano");
    f.CNPJ = LerStr(l, "CNPJ");
    // cUF must already be read here: with 35 an empty CNPJ stays empty, with 51 the CPF replaces
    // it.
    if (f.cUF == 51 && f.CNPJ.empty()) f.CNPJ = LerStr(l, "CPF");
    f.modelo = LerInt(l, "mod");
    f.serie = LerInt(l, "serie");
    f.nNFIni = LerInt(l, "nNFIni");
    f.nNFFin = LerInt(l, "nNFFin");
    return f;
}

bool TRetInutNFe::LerXml() {
    try {
        TLeitor& l = FLeitor;
        // In a processed document the identifier is the request's.
        if (!l.rExtrai(1, "inutNFe").empty()) Id = l.rAtributo("Id");
        // infInut is tried only when retInutNFe is absent.
        if (l.rExtrai(1, "retInutNFe").empty() && l.rExtrai(1, "infInut").empty()) return false;

        versao = l.rAtributo("versao");
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        const TFaixaInutilizacao f = LerFaixaInutilizacao(l);
        tpAmb = f.tpAmb;
        cUF = f.cUF;
        ano = f.ano;
        CNPJ = f.CNPJ;
        Modelo = f.modelo;
        Serie = f.serie;
        nNFIni = f.nNFIni;
        nNFFin = f.nNFFin;
        dhRecbto = LerDataHora(l, "dhRecbto");
        nProt = LerStr(l, "nProt");

        // Without infInut the read still succeeds and xJust is left unchanged.
        if (!l.rExtrai(1, "infInut").empty()) xJust = LerStr(l, "xJust");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
