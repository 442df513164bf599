/*
 * Drives the same native request through the same base steps, with other choices: no host is
 * exempt from a named proxy, and head and body go out in one write. The protocol step skips the
 * base call and its abort check, leaving the LT_all that opening the session set; OpenConnection,
 * the next step, makes that check again.
 */
#include "dfe_core/winreq/VrelWinINetReqResp.h"

namespace vrel {

int TVrelWinINetReqResp::GetHttpStatus() { return StatusNativo(); }

bool TVrelWinINetReqResp::OpenSession() {
    if (!TVrelWinReqResp::OpenSession()) return false;
    AbrirSessaoNativa("WinINet Vrel/1.0", false);
    return true;
}

// Nothing is contacted yet: host, port and account are only stored, and they must follow
// OpenSession, which blanks the account. SetProxyUser stores the same account again once the
// request is open.
bool TVrelWinINetReqResp::OpenConnection() {
    if (!TVrelWinReqResp::OpenConnection()) return false;
    AbrirConexaoNativa();
    // The proxy account goes with the connection as well.
    AjustarUsuarioProxyNativo();
    return true;
}

bool TVrelWinINetReqResp::OpenRequest() {
    if (!TVrelWinReqResp::OpenRequest()) return false;
    AbrirRequisicaoNativa();
    return true;
}

bool TVrelWinINetReqResp::SetConnectionTimeOut() {
    if (!TVrelWinReqResp::SetConnectionTimeOut()) return false;
    if (TimeOut > 0) Nativo().TimeOut = TimeOut;
    return true;
}

// Every protocol the library offers, TLS 1.3 included, whatever SSLType says.
bool TVrelWinINetReqResp::SetConnectionSSL() { return true; }

bool TVrelWinINetReqResp::SetConnectionCertificate() {
    if (!TVrelWinReqResp::SetConnectionCertificate()) return false;
    AjustarCertificadoNativo();
    return true;
}

bool TVrelWinINetReqResp::SetConnectionSecurityFlags() {
    if (!TVrelWinReqResp::SetConnectionSecurityFlags()) return false;
    AjustarVerificacaoNativa();
    return true;
}

bool TVrelWinINetReqResp::SetProxyUser() {
    if (!TVrelWinReqResp::SetProxyUser()) return false;
    AjustarUsuarioProxyNativo();
    return true;
}

bool TVrelWinINetReqResp::SendData(const RawByteString& AData) {
    return TVrelWinReqResp::SendData(AData) && EnviarNativo(AData, false);
}

bool TVrelWinINetReqResp::ReceiveResponse() { return TVrelWinReqResp::ReceiveResponse() && ReceberNativo(); }

int TVrelWinINetReqResp::ReadData(char* ABuffer, int ASize) {
    const int base = TVrelWinReqResp::ReadData(ABuffer, ASize);
    return base != 0 ? base : LerNativo(ABuffer, ASize);
}

}  // namespace vrel
