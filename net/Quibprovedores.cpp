// OpenSSL 3's legacy provider held for a piece of work.
#include "net/Quibprovedores.h"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace vrel {

TProvedorLegado::TProvedorLegado(TFuncaoOpenSSL funcao) {
    if (!funcao) return;
    const auto carregar = reinterpret_cast<decltype(&::OSSL_PROVIDER_try_load)>(funcao("OSSL_PROVIDER_try_load"));
    FDescarregar = reinterpret_cast<decltype(FDescarregar)>(funcao("OSSL_PROVIDER_unload"));
    const auto marcar = reinterpret_cast<decltype(&::ERR_set_mark)>(funcao("ERR_set_mark"));
    const auto voltar = reinterpret_cast<decltype(&::ERR_pop_to_mark)>(funcao("ERR_pop_to_mark"));
    if (!carregar || !FDescarregar) return;
    if (marcar) marcar();
    FProvedor = carregar(nullptr, "legacy", 1);
    if (voltar) voltar();
}

TProvedorLegado::~TProvedorLegado() {
    if (FProvedor) FDescarregar(FProvedor);
}

}  // namespace vrel
