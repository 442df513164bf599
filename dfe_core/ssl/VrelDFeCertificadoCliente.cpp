// The certificate store holds OpenSSL objects of the library this program
// links; the TLS plug-in reaches OpenSSL through its run-time binding, under
// opaque names of its own. Both are the same libcrypto in one process (the
// binding's dlopen returns the library already loaded), which is checked
// before an object crosses from one side to the other.
#include "dfe_core/ssl/VrelDFeCertificadoCliente.h"

#include <openssl/x509.h>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelSessaoPKCS11.h"
#include "net/Quibssl.h"
#include "net/Quibssllib.h"

namespace vrel {

namespace {

bool MesmaBibliotecaOpenSSL() {
    return OpenSSLCryptoFunction("X509_free") == reinterpret_cast<void*>(&::X509_free);
}

// The same object under the binding's opaque name.
X509Cert* ComoObjetoDaLigacao(x509_st* cert) { return reinterpret_cast<X509Cert*>(cert); }
EvpPkey* ComoObjetoDaLigacao(evp_pkey_st* key) { return reinterpret_cast<EvpPkey*>(key); }

}  // namespace

std::string ApresentarCertificadoCliente(TSSLOpenSSL& ssl, const TCertContext* contexto) {
    ssl.PFX.clear();
    ssl.KeyPassword.clear();
    ssl.ClientIdentity = {};
    if (!contexto) return {};
    if (!contexto->Certificado()) return "Certificado Digital não Carregado!";
    if (!contexto->Chave())
        return contexto->Hardware ? "A chave privada do certificado no token não foi aberta (PIN não informado)"
                                  : "Certificado sem Chave Privada: não pode autenticar a conexão";
    if (!MesmaBibliotecaOpenSSL())
        return "A biblioteca OpenSSL da conexão não é a mesma dos certificados: o certificado não pode ser apresentado";
    TClientIdentity identidade;
    identidade.Certificate = ComoObjetoDaLigacao(contexto->Certificado());
    identidade.Key = ComoObjetoDaLigacao(contexto->Chave());
    for (x509_st* cert : contexto->Cadeia()) identidade.Chain.push_back(ComoObjetoDaLigacao(cert));
    // A token key works only while the token's login (and its module
    // session) lives: the connection holds it as long as it holds the key.
    identidade.Owner = contexto->Dono();
    // A handshake that fails because the token no longer answers (pulled out
    // and put back) marks its session lost: the certificate is loaded anew
    // at its next use.
    if (contexto->Hardware && contexto->Sessao) {
        const std::weak_ptr<TSessaoPKCS11> sessao = contexto->Sessao;
        identidade.OnHandshakeFailure = [sessao](const std::vector<unsigned long>& erros) {
            if (const auto viva = sessao.lock(); viva && ErrosDeSessaoPerdida(erros)) viva->MarcarPerdida();
        };
    }
    ssl.ClientIdentity = std::move(identidade);
    return {};
}

}  // namespace vrel
