/*
 * Writes the distribution request, in which exactly one of three queries follows the requester's
 * document. The filled fields choose the query: NSU first, then Chave, and ultNSU when both are
 * empty. Element names that differ between document families come from the constructor, so the
 * same code serves each of them.
 */
#include "nfe_messages/vogDistDFeInt.h"

#include "foundation/vogAuxiliar.h"
#include "nfe_messages/MessageFields.h"
#include "platform/Convert.h"

namespace vrel {

namespace {

// An NSU text as 15 digits (0 when it is not a number).
std::string NSU15(const std::string& text) { return IntToFixedWidth(StrToInt64Def(text, 0), 15); }

}  // namespace

TDistDFeInt::TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                         std::string AtagconsChDFe, std::string AtagchDFe, bool AGerarcUFAutor)
    : FVersao(std::move(AVersao)),
      FNameSpace(std::move(ANameSpace)),
      FtagGrupoMsg(std::move(AtagGrupoMsg)),
      FtagconsChDFe(std::move(AtagconsChDFe)),
      FtagchDFe(std::move(AtagchDFe)),
      FGerarcUFAutor(AGerarcUFAutor) {}

bool TDistDFeInt::GerarXML() {
    TGerador& g = FGerador;
    g.ArquivoFormatoXML.clear();
    // The optional wrapper opens before the root and must close after it, under the same condition
    // as at the end.
    if (!FtagGrupoMsg.empty()) g.wGrupo(FtagGrupoMsg);
    g.wGrupo("distDFeInt " + FNameSpace + AtributoXml("versao", FVersao));
    g.wCampo(tcStr, "A03", "tpAmb", 1, 1, 1, TipoAmbienteToCode(tpAmb), "Identificação do Ambiente");
    if (FGerarcUFAutor) g.wCampo(tcInt, "A04", "cUFAutor", 2, 2, 0, cUFAutor, "Sigla da UF");
    // Two field identifiers are passed because the one value may be a CNPJ or a CPF.
    g.wCampoCNPJCPF("A05", "A06", CNPJCPF, true, true);

    // The order of these tests is the precedence: a leftover NSU hides both Chave and ultNSU, so
    // clear it before asking in another way.
    if (!NSU.empty()) {
        g.wGrupo("consNSU");
        // NSU "123" goes out as "000000000000123".
        g.wCampo(tcStr, "A10", "NSU", 1, 15, 1, NSU15(NSU), "NSU específico");
        g.wGrupo("/consNSU");
    } else if (!Chave.empty()) {
        g.wGrupo(FtagconsChDFe);
        g.wCampo(tcStr, "A12", FtagchDFe, 44, 44, 1, Chave, "Chave do DFe");
        // The key has already been written at this point; an invalid one adds an alert, which
        // makes the result False, but does not stop the text.
        if (!IsValidAccessKey(Chave)) g.wAlerta("A12", FtagchDFe, "Chave do DFe", "Chave do DFe inválida");
        g.wGrupo("/" + FtagconsChDFe);
    } else {
        // The fallback query needs no field set: an empty ultNSU is sent as fifteen zeros.
        g.wGrupo("distNSU");
        g.wCampo(tcStr, "A08", "ultNSU", 1, 15, 1, NSU15(ultNSU), "Último NSU recebido pela Empresa");
        g.wGrupo("/distNSU");
    }

    g.wGrupo("/distDFeInt");
    if (!FtagGrupoMsg.empty()) g.wGrupo("/" + FtagGrupoMsg);
    return g.ListaDeAlertas.Count() == 0;
}

std::string TDistDFeInt::ObterNomeArquivo() const { return NomeArquivoComDataHora("-con-dist-dfe.xml"); }

}  // namespace vrel
