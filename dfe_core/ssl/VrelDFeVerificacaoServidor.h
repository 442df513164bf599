// Checking the server of an HTTPS connection, shared by the HTTP back-ends:
// the trust anchors (the system's store plus the PEM files of the facade's
// CA folder), the host name, the warning when the check is switched off,
// and the text of a refused server.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vrel {

class TDFeSSL;
class TSSLOpenSSL;

// The .pem, .crt and .cer files of the folder, sorted; none when the folder
// is missing.
std::vector<std::string> ArquivosCertificadosCA(const std::string& pasta);

// Sets the TLS plug-in up for a connection to host: with the check on, the
// peer is verified against the system's store and the folder's files (the
// host name through the socket's SNI name); with it off, nothing is
// verified and the facade's OnAviso hears it.
void ConfigurarVerificacaoServidor(TSSLOpenSSL& ssl, TDFeSSL& facade, const std::string& host);
// The same with the setting, the folder and the warning's receiver given apart.
void ConfigurarVerificacaoServidor(TSSLOpenSSL& ssl, bool verificar, const std::string& pastaCA,
                                   const std::function<void(const std::string&)>& aviso, const std::string& host);

// The CA folder when none is configured: "CA/" beside the program.
std::string PastaCertificadosCAPadrao();

// "Certificado do servidor <host> recusado: <reason>. ..." for a handshake
// that failed on the server's certificate (X.509 verification code); empty
// when the code says the certificate was accepted.
std::string DescreverRecusaServidor(long codigoVerificacao, const std::string& host, const std::string& pastaCA);

}  // namespace vrel
