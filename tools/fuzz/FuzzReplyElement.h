// The reading of an authority's raw answer: the search for the reply
// element (ElementoDaResposta: the walk to the SOAP body, the result
// element, the reply as an element or as text) and the single-Body check
// (ExigirCorpoUnico) over the same bytes. Any text gives the reply, "" or
// the component's error, and nothing else escapes; a text reads the same
// way twice; a reply taken out of an answer is never broken by the cut (it
// parses, unless only past the shape bounds).
#pragma once

#include <string>
#include <vector>

#include "nfe_component/VrelNFeWebServicesComum.h"
#include "nfe_model/VrelDFeException.h"
#include "nfe_model/VrelDFeXmlCheck.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

// The reply's element, or the error's message after a "!".
inline std::string LerResposta(const std::string& resposta, const std::string& elemento) {
    static const std::vector<std::string> kResultados = {
        "nfeResultMsg",          "nfeStatusServicoNF2Result",  "nfeAutorizacaoLoteResult", "nfeRetAutorizacaoLoteResult",
        "nfeRecepcaoEventoResult", "nfeDistDFeInteresseResult", "consultaCadastro4Result",  "nfeInutilizacaoNF2Result"};
    try {
        return ElementoDaResposta(kResultados, elemento, resposta, "http://www.portalfiscal.inf.br/nfe");
    } catch (const EVrelNFeException& e) {
        return std::string("!") + e.what();
    }
}

// The first byte chooses the reply element asked for; the rest is the answer.
inline void FuzzReplyElement(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    static const char* const kElementos[] = {"retConsStatServ", "retEnviNFe",   "retConsReciNFe", "retConsSitNFe",
                                             "retInutNFe",      "retConsCad",   "retEnvEvento",   "retDistDFeInt"};
    const std::string elemento = kElementos[data[0] % 8];
    const std::string resposta(AsText(data + 1, size - 1));
    const std::string lido = LerResposta(resposta, elemento);
    Require(lido == LerResposta(resposta, elemento), "an answer reads differently twice");
    if (!lido.empty() && lido[0] != '!') {
        try {
            WellFormedXmlRoot(lido);
        } catch (const EVrelDFeException& e) {
            Require(std::string(e.what()).rfind("XML mal formado", 0) != 0, "a reply taken out of an answer is broken");
        }
    }
    try {
        ExigirCorpoUnico(resposta);
    } catch (const EVrelNFeException&) {
    }
}

}  // namespace vrel::fuzz
