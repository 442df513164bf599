/*
 * Reads the header of a middleware reply from its XML. LerResposta needs the outer Integrador
 * group, then takes the session number and the code and value from groups inside it.
 */
#include "dfe_core/integrador/VrelIntegradorResposta.h"

#include "foundation/vogLeitor.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

void TIntegradorResposta::Clear() {
    Identificador = 0;
    Codigo.clear();
    Valor.clear();
}

void TIntegradorResposta::LerResposta(const std::string& XML) {
    TLeitor leitor;
    leitor.SetArquivo(XML);
    // Text without this group changes nothing, so callers clear the object first to drop an
    // earlier reply.
    if (leitor.rExtrai(1, "Integrador").empty()) return;
    if (!leitor.rExtrai(2, "Identificador").empty()) {
        const std::string valor = Trim(leitor.rCampo(tcStr, "valor").AsString());
        // Not a number: kept as it was.
        Identificador = StrToInt64Def(valor, Identificador);
    }
    if (!leitor.rExtrai(2, "IntegradorResposta").empty()) {
        if (const std::string c = leitor.rCampo(tcStr, "Codigo").AsString(); !c.empty()) Codigo = c;
        if (const std::string v = leitor.rCampo(tcStr, "Valor").AsString(); !v.empty()) Valor = v;
    }
}

}  // namespace vrel
