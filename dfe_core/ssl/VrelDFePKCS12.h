// PKCS#12 files read with the OpenSSL this program links (the certificate
// store and the store-based back-ends), through the bounded reader of the
// socket layer: the same counts, password forms and MAC handling as the
// back-ends and the TLS plug-in that reach OpenSSL through a binding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/Quibpkcs12.h"

struct x509_st;
struct evp_pkey_st;
struct stack_st_X509;

namespace vrel {

// The address of a function of the libcrypto this program links; null when
// it has none of that name.
void* FuncaoOpenSSLLigada(const char* nome);

// AbrirPKCS12 with the linked library and its own types.
TAberturaPKCS12 AbrirPKCS12Ligado(std::string_view der, const std::string& nome,
                                  const std::vector<std::string>& senhas, evp_pkey_st** chave, x509_st** certificado,
                                  stack_st_X509** cadeia, std::int64_t* orcamento = nullptr);

}  // namespace vrel
