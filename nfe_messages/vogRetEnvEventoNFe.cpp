/*
 * Reads a sent event, its result, or both from one text. LerXml tries the evento first and the
 * result groups second, so a processed event fills InfEvento as well as retEvento. All the methods
 * share FLeitor and its current group: LerEvento narrows it to infEvento and then to detEvento
 * before calling LerDetEvento, and LerResultados starts again from its own root.
 */
#include "nfe_messages/vogRetEnvEventoNFe.h"

#include "foundation/VrelUtil_XMLHTML.h"
#include "nfe_messages/MessageFields.h"
#include "nfe_model/NFeServiceLayouts.h"

namespace vrel {

namespace {

TvogTpEvento LerTpEvento(const TLeitor& l) {
    bool ok = false;
    return CodeToTpEventoNFe(ok, LerStr(l, "tpEvento"));
}

}  // namespace

bool TRetEventoNFe::LerXml() {
    bool result = false;
    try {
        if (!FLeitor.rExtrai(1, "evento").empty()) {
            LerEvento();
            result = true;
        }
        // Called whether or not an evento was found, since a processed event holds both. An
        // exception here gives False even though the evento has already been stored.
        if (LerResultados()) result = true;
        return result;
    } catch (const std::exception&) {
        return false;
    }
}

void TRetEventoNFe::LerEvento() {
    TLeitor& l = FLeitor;
    if (!l.rExtrai(2, "infEvento").empty()) {
        TInfEvento& e = InfEvento;
        e.id = l.rAtributo("Id", "infEvento");
        e.SetcOrgao(LerInt(l, "cOrgao"));
        e.tpAmb = LerTipoAmbiente(l);
        e.CNPJ = l.rCampoCNPJCPF();
        e.chNFe = LerStr(l, "chNFe");
        e.dhEvento = LerDataHora(l, "dhEvento");
        e.tpEvento = LerTpEvento(l);
        e.nSeqEvento = LerInt(l, "nSeqEvento");
        // Kept as the plain text of the number: "1.00" gives "1".
        e.versaoEvento = l.rCampo(tcDe2, "verEvento").AsString();
        // Comes after the fields above because it moves the reader into detEvento, where they are
        // no longer found.
        if (!l.rExtrai(3, "detEvento").empty()) LerDetEvento();
    }
    // The signature stands beside infEvento inside evento, hence level 2 again.
    if (!l.rExtrai(2, "Signature").empty()) LerValoresAssinatura(l, signature);
}

// Expects detEvento to be the current group. It does not branch on tpEvento: the tags of all the
// event kinds handled here are tried in turn.
void TRetEventoNFe::LerDetEvento() {
    TLeitor& l = FLeitor;
    TDetEvento& d = InfEvento.detEvento;
    bool ok = false;
    d.descEvento = LerStr(l, "descEvento");
    d.xCorrecao = LerStr(l, "xCorrecao");
    d.SetxCondUso(LerStr(l, "xCondUso"));
    d.nProt = LerStr(l, "nProt");
    d.xJust = LerStr(l, "xJust");
    // The substituting invoice's key: without it a cancellation by
    // substitution read back would be written without its reference.
    d.chNFeRef = LerStr(l, "chNFeRef");
    d.cOrgaoAutor = LerInt(l, "cOrgaoAutor");
    d.tpAutor = CodeToTipoAutor(ok, LerStr(l, "tpAutor"));
    d.verAplic = LerStr(l, "verAplic");
    d.dhEmi = LerDataHora(l, "dhEmi");
    d.tpNF = CodeToTipoNFe(ok, LerStr(l, "tpNF"));
    d.IE = LerStr(l, "IE");
    d.dhEntrega = LerDataHora(l, "dhEntrega");
    d.nDoc = LerStr(l, "nDoc");
    d.xNome = LerStr(l, "xNome");
    d.latGPS = LerDe6(l, "latGPS");
    d.longGPS = LerDe6(l, "longGPS");
    d.hashComprovante = LerStr(l, "hashComprovante");
    d.dhHashComprovante = LerDataHora(l, "dhHashComprovante");
    d.nProtEvento = LerStr(l, "nProtEvento");
    d.tpAutorizacao = CodeToAutorizacao(ok, LerStr(l, "tpAutorizacao"));

    // Left until after the plain fields because it changes the current group; dest has an IE of
    // its own. The three totals are also looked up inside dest, but are stored in the event's
    // detail.
    if (!l.rExtrai(4, "dest").empty()) {
        d.dest.UF = LerStr(l, "UF");
        d.dest.CNPJCPF = l.rCampoCNPJCPF();
        d.dest.idEstrangeiro = LerStr(l, "idEstrangeiro");
        d.dest.IE = LerStr(l, "IE");
        d.vNF = LerDe2(l, "vNF");
        d.vICMS = LerDe2(l, "vICMS");
        d.vST = LerDe2(l, "vST");
    }
    for (int j = 1; !l.rExtrai(4, "autXML", "", j).empty(); ++j) d.autXML.New()->CNPJCPF = l.rCampoCNPJCPF();
}

bool TRetEventoNFe::LerResultados() {
    TLeitor& l = FLeitor;
    // The batch root must be tried first, because a batch reply also contains retEvento elements.
    // With two results, retEnvEvento as the group lets the loop below find both; starting from
    // retEvento would reach only one.
    if (l.rExtrai(1, "retEnvEvento").empty() && l.rExtrai(1, "retEvento").empty()) return false;
    // These values are read before the loop, which moves the reader into the single results.
    versao = l.rAtributo("versao");
    idLote = LerInt64(l, "idLote");
    tpAmb = LerTipoAmbiente(l);
    verAplic = LerStr(l, "verAplic");
    cOrgao = LerInt(l, "cOrgao");
    cStat = LerInt(l, "cStat");
    xMotivo = LerStr(l, "xMotivo");

    for (int i = 1;; ++i) {
        const std::string_view infEvento = l.rExtraiView(2, "infEvento", "", i);
        if (infEvento.empty()) break;
        TRetInfEvento& r = retEvento.New()->RetInfEvento;
        r.XML = EnsureUtf8XmlDeclared(infEvento);
        r.Id = l.rAtributo("Id", "infEvento");
        r.tpAmb = LerTipoAmbiente(l);
        r.verAplic = LerStr(l, "verAplic");
        r.cOrgao = LerInt(l, "cOrgao");
        r.cStat = LerInt(l, "cStat");
        r.xMotivo = LerStr(l, "xMotivo");
        r.chNFe = LerStr(l, "chNFe");
        r.tpEvento = LerTpEvento(l);
        r.xEvento = LerStr(l, "xEvento");
        r.nSeqEvento = LerInt(l, "nSeqEvento");
        r.CNPJDest = LerStr(l, "CNPJDest");
        // The recipient is either a company or a person, so CNPJDest holds whichever number was
        // sent.
        if (r.CNPJDest.empty()) r.CNPJDest = LerStr(l, "CPFDest");
        r.emailDest = LerStr(l, "emailDest");
        r.cOrgaoAutor = LerInt(l, "cOrgaoAutor");
        r.dhRegEvento = LerDataHora(l, "dhRegEvento");
        r.nProt = LerStr(l, "nProt");
        // Each lookup makes one chNFePend element the current group, so the read takes that
        // element's key. This has to stay last in the loop body, since the result's other fields
        // are out of reach afterwards.
        for (int j = 1; !l.rExtraiView(3, "chNFePend", "", j).empty(); ++j)
            r.chNFePend.New()->ChavePend = LerStr(l, "chNFePend");
    }
    return true;
}

}  // namespace vrel
