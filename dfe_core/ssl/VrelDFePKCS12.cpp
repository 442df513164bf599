#include "dfe_core/ssl/VrelDFePKCS12.h"

#include <dlfcn.h>
#include <openssl/x509.h>

namespace vrel {

void* FuncaoOpenSSLLigada(const char* nome) {
    // The linked library is in the program's global scope; a copy the
    // binding opened by itself would not be.
    return ::dlsym(RTLD_DEFAULT, nome);
}

TAberturaPKCS12 AbrirPKCS12Ligado(std::string_view der, const std::string& nome,
                                  const std::vector<std::string>& senhas, evp_pkey_st** chave, x509_st** certificado,
                                  stack_st_X509** cadeia, std::int64_t* orcamento) {
    return AbrirPKCS12(&FuncaoOpenSSLLigada, der, nome, senhas, reinterpret_cast<EvpPkey**>(chave),
                       reinterpret_cast<X509Cert**>(certificado), reinterpret_cast<OsslStack**>(cadeia), orcamento);
}

}  // namespace vrel
