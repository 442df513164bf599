// HTTP back-end TDFeHttpWinHttp: the facade's requests through a request
// object of dfe_core/winreq (the WinINet one when the facade's library is
// httpWinINet at creation, else the WinHTTP one), with the client
// certificate of the loaded PFX and the server's certificate checked.
#pragma once

#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/winreq/VrelWinReqRespClass.h"

namespace vrel {

class TDFeHttpWinHttp : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpWinHttp(TDFeSSL& ADFeSSL);
    ~TDFeHttpWinHttp() override;
    std::string ClassName() const override { return "TDFeHttpWinHttp"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpWinHttp>(ADFeSSL);
    }

    void ConfigurarConexao() override;
    // The request object's error text, then what more it knows (the refused
    // server and why); for a failure without an error number (a refused
    // redirect, too many of them), the text it raised.
    std::string GetLastErrorDesc() override;
    void Execute() override;
    // Makes the transfer running on another thread fail.
    void Abortar() override;

    TVrelWinReqResp& ReqResp() { return *FWinHTTPReqResp; }

private:
    std::unique_ptr<TVrelWinReqResp> FWinHTTPReqResp;
    // The text of the failure the last Execute raised.
    std::string FTextoFalha;
};

}  // namespace vrel
