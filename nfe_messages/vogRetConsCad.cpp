#include "nfe_messages/vogRetConsCad.h"

#include "nfe_messages/MessageFields.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Trimmed; a non-empty value shorter than `width` is zero-filled on the left.
// With a stop tag, a field found only after it reads as empty.
std::string Documento(const TLeitor& l, const std::string& tag, std::size_t width, const std::string& parada = "") {
    std::string value = Trim(l.rCampo(tcStr, tag, parada).AsString());
    if (!value.empty() && value.size() < width) value.insert(0, width - value.size(), '0');
    return value;
}

}  // namespace

bool TRetConsCad::LerXML() {
    try {
        TLeitor& l = FLeitor;
        l.Grupo = l.Arquivo();
        versao = l.rAtributo("versao");
        if (l.rExtrai(1, "infCons").empty()) return false;
        // The query's own identifier: the entries' documents below it are
        // not the query's.
        CNPJ = Documento(l, "CNPJ", 14, "infCad");
        CPF = Documento(l, "CPF", 11, "infCad");
        verAplic = LerStr(l, "verAplic");
        cStat = LerInt(l, "cStat");
        xMotivo = LerStr(l, "xMotivo");
        UF = LerStr(l, "UF");
        IE = l.rCampo(tcStr, "IE", "infCad").AsString();
        dhCons = LerDataHora(l, "dhCons");
        cUF = LerInt(l, "cUF");

        int lidos = 0;
        for (int i = 1; !l.rExtraiView(2, "infCad", "", i).empty(); ++i, ++lidos) {
            TInfCadCollectionItem& c = *InfCad.New();
            // Each entry keeps its own documents; the reply's stay those of infCons.
            c.CNPJ = Documento(l, "CNPJ", 14);
            c.CPF = Documento(l, "CPF", 11);
            c.IE = LerStr(l, "IE");
            c.UF = LerStr(l, "UF");
            c.cSit = LerInt(l, "cSit");
            c.indCredNFe = LerInt(l, "indCredNFe");
            c.indCredCTe = LerInt(l, "indCredCTe");
            c.xNome = LerStr(l, "xNome");
            c.xFant = LerStr(l, "xFant");
            c.xRegApur = LerStr(l, "xRegApur");
            c.CNAE = LerInt(l, "CNAE");
            c.dIniAtiv = LerData(l, "dIniAtiv");
            c.dUltSit = LerData(l, "dUltSit");
            c.dBaixa = LerData(l, "dBaixa");
            c.IEUnica = LerStr(l, "IEUnica");
            c.IEAtual = LerStr(l, "IEAtual");
            c.xLgr = LerStr(l, "xLgr");
            c.nro = LerStr(l, "nro");
            c.xCpl = LerStr(l, "xCpl");
            c.xBairro = LerStr(l, "xBairro");
            c.cMun = LerInt(l, "cMun");
            c.xMun = LerStr(l, "xMun");
            c.CEP = LerInt(l, "CEP");
        }
        if (lidos == 0) InfCad.New();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace vrel
