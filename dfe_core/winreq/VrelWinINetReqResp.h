// TVrelWinINetReqResp: the request object of the "WinINet" HTTP library
// choice. Over the shared native request it behaves as that library does:
// no TLS protocol choice (every protocol the library offers), the header
// block and the body written together, and a named proxy used for every
// host. The server's certificate is checked as configured.
#pragma once

#include "dfe_core/winreq/VrelWinReqRespClass.h"

namespace vrel {

class TVrelWinINetReqResp : public TVrelWinReqResp {
public:
    int GetHttpStatus() override;
    bool OpenSession() override;
    bool OpenConnection() override;
    bool OpenRequest() override;
    bool SendData(const RawByteString& AData) override;
    bool ReceiveResponse() override;
    int ReadData(char* ABuffer, int ASize) override;
    bool SetConnectionTimeOut() override;
    // True at once: the protocol choice does not apply to this library.
    bool SetConnectionSSL() override;
    bool SetConnectionCertificate() override;
    bool SetConnectionSecurityFlags() override;
    bool SetProxyUser() override;
};

}  // namespace vrel
