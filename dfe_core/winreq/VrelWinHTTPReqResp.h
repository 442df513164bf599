// TVrelWinHTTPReqResp: the request object of the "WinHTTP" HTTP library
// choice. Over the shared native request it behaves as that library does:
// TLS protocols restricted by SSLType, the header block sent with the
// request and the body written apart, and "localhost" reached without a
// named proxy. The server's certificate is checked as configured.
#pragma once

#include "dfe_core/winreq/VrelWinReqRespClass.h"

namespace vrel {

class TVrelWinHTTPReqResp : public TVrelWinReqResp {
public:
    int GetHttpStatus() override;
    bool OpenSession() override;
    bool OpenConnection() override;
    bool OpenRequest() override;
    bool SendData(const RawByteString& AData) override;
    bool ReceiveResponse() override;
    int ReadData(char* ABuffer, int ASize) override;
    bool SetConnectionTimeOut() override;
    bool SetConnectionSSL() override;
    bool SetConnectionCertificate() override;
    bool SetConnectionSecurityFlags() override;
    bool SetProxyUser() override;
};

}  // namespace vrel
