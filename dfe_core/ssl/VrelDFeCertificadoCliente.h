// The client certificate of an HTTPS connection, shared by the HTTP
// back-ends: the crypt back-end's certificate context (a PFX, a store file
// or a token) handed to the TLS plug-in as library objects, so that a token
// key signs the handshake on its device and is never exported.
#pragma once

#include <string>

namespace vrel {

class TCertContext;
class TSSLOpenSSL;

// Sets the plug-in to present the context's certificate, key and chain (nil:
// no client certificate; the PFX settings are emptied either way). Returns
// an empty text, or why the certificate cannot be presented (no private key,
// a token key not opened, the TLS library is another than the certificates').
std::string ApresentarCertificadoCliente(TSSLOpenSSL& ssl, const TCertContext* contexto);

}  // namespace vrel
