/*
 * Both overrides build one message from the operation's name and ClassName() and throw it, so a
 * caller gets an exception instead of the base class's null pointer or empty string.
 */
#include "dfe_core/ssl/VrelDFeSSLPendente.h"

#include "nfe_model/VrelDFeException.h"

namespace vrel {

std::string MensagemBackEndPendente(const std::string& operacao, const std::string& classe) {
    return "\"" + operacao + "\" não disponível em: " + classe + " (back-end não implementado nesta versão)";
}

void* TDFeSSLCryptPendente::GetCertContextWinApi() {
    throw EVrelDFeException(MensagemBackEndPendente("GetCertContextWinApi", ClassName()));
}

std::string TDFeSSLCryptPendente::Versao() {
    throw EVrelDFeException(MensagemBackEndPendente("Versao", ClassName()));
}

}  // namespace vrel
