// OpenSSL 3's legacy provider held for a piece of work.
#include "net/Quibprovedores.h"

#include <openssl/err.h>
#include <openssl/evp.h>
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
    // The legacy provider's own algorithms fetch what they use (PBKDF1 the
    // MD5 or SHA-1 digest) from the providers its library context saw
    // active when it was first loaded: a legacy provider loaded before the
    // implicit default one came up never reaches the default's digests,
    // for the rest of the process. A fetch from the default provider first
    // brings it up.
    const auto buscar = reinterpret_cast<decltype(&::EVP_MD_fetch)>(funcao("EVP_MD_fetch"));
    const auto liberar = reinterpret_cast<decltype(&::EVP_MD_free)>(funcao("EVP_MD_free"));
    if (buscar && liberar) liberar(buscar(nullptr, "SHA2-256", nullptr));
    FProvedor = carregar(nullptr, "legacy", 1);
    if (voltar) voltar();
}

TProvedorLegado::~TProvedorLegado() {
    if (FProvedor) FDescarregar(FProvedor);
}

}  // namespace vrel
