/*
 * Fits the shared native request into the steps that one pass of the base class calls in order.
 * Most overrides run the base step first and go on only if it succeeds, so a session closed
 * meanwhile stops them before they touch the native request. The setting steps merely store values
 * there; connecting, the handshake and sending happen together in SendData. A false return makes
 * the base raise with the recorded error.
 */
#include "dfe_core/winreq/VrelWinHTTPReqResp.h"

#include "dfe_core/ssl/VrelDFeHttpOpenSSL.h"

namespace vrel {

int TVrelWinHTTPReqResp::GetHttpStatus() { return StatusNativo(); }

bool TVrelWinHTTPReqResp::OpenSession() {
    if (!TVrelWinReqResp::OpenSession()) return false;
    AbrirSessaoNativa("WinHTTP Vrel/1.0", true);
    return true;
}

bool TVrelWinHTTPReqResp::OpenConnection() {
    if (!TVrelWinReqResp::OpenConnection()) return false;
    AbrirConexaoNativa();
    return true;
}

bool TVrelWinHTTPReqResp::OpenRequest() {
    if (!TVrelWinReqResp::OpenRequest()) return false;
    AbrirRequisicaoNativa();
    return true;
}

bool TVrelWinHTTPReqResp::SetConnectionTimeOut() {
    if (!TVrelWinReqResp::SetConnectionTimeOut()) return false;
    // Opening the session left the native time-out at 0, which counts as 60000 ms, so a TimeOut of
    // 0 or less keeps that default.
    if (TimeOut > 0) Nativo().TimeOut = TimeOut;
    return true;
}

bool TVrelWinHTTPReqResp::SetConnectionSSL() {
    if (!TVrelWinReqResp::SetConnectionSSL()) return false;
    if (!UseSSL()) return true;
    // A protocol the library in use cannot speak is refused here, before
    // any connection (LT_all and LT_SSHv2 allow every protocol it offers).
    if (!OpenSSLOfereceProtocolo(SSLType)) {
        FalhaNativa(ErroInternet::CanalSeguro, "A biblioteca TLS em uso não oferece " + NomeTSSLType(SSLType));
        return false;
    }
    Nativo().SSLType = SSLType;
    return true;
}

bool TVrelWinHTTPReqResp::SetConnectionCertificate() {
    if (!TVrelWinReqResp::SetConnectionCertificate()) return false;
    AjustarCertificadoNativo();
    return true;
}

bool TVrelWinHTTPReqResp::SetConnectionSecurityFlags() {
    if (!TVrelWinReqResp::SetConnectionSecurityFlags()) return false;
    AjustarVerificacaoNativa();
    return true;
}

bool TVrelWinHTTPReqResp::SetProxyUser() {
    if (!TVrelWinReqResp::SetProxyUser()) return false;
    AjustarUsuarioProxyNativo();
    return true;
}

// The header block goes with the request; the body is written after it.
bool TVrelWinHTTPReqResp::SendData(const RawByteString& AData) {
    return TVrelWinReqResp::SendData(AData) && EnviarNativo(AData, true);
}

bool TVrelWinHTTPReqResp::ReceiveResponse() { return TVrelWinReqResp::ReceiveResponse() && ReceberNativo(); }

int TVrelWinHTTPReqResp::ReadData(char* ABuffer, int ASize) {
    const int base = TVrelWinReqResp::ReadData(ABuffer, ASize);
    // The base gives 0 for an open request and -1 otherwise, so only 0 leads to a real read, whose
    // own 0 means the end of the body.
    return base != 0 ? base : LerNativo(ABuffer, ASize);
}

}  // namespace vrel
