// Bases of the back-ends that this build does not offer yet (Windows
// CryptoAPI, CAPICOM). They construct, so every
// library choice can be stored and a preset applied at start-up, and every
// operation that would otherwise answer quietly raises EVrelDFeException
// naming the back-end.
#pragma once

#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"

namespace vrel {

// The text "<operation> não disponível em: <class> (back-end não implementado nesta versão)".
std::string MensagemBackEndPendente(const std::string& operacao, const std::string& classe);

class TDFeSSLCryptPendente : public TDFeSSLCryptClass {
public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    void* GetCertContextWinApi() override;
    std::string Versao() override;
};

}  // namespace vrel
