// An HTTP back-end for the facade tests, over the socket layer's HTTP
// client: it sends what the facade's back-end base prepared (method, URL,
// MIME type, SOAP action, header lines, body) with the facade's time-out
// and proxy, and reports status, transport error and reply bytes.
#pragma once

#include <memory>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "foundation/Quibblock.h"
#include "net/Quibhttp.h"
#include "nfe_model/VrelDFeException.h"

namespace vrel::test {

class TDFeHttpTeste : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpTeste(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL) {}
    std::string ClassName() const override { return "TDFeHttpTeste"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        auto copia = std::make_unique<TDFeHttpTeste>(ADFeSSL);
        copia->MargemTimeOut = MargemTimeOut;
        copia->IgnorarAbort = IgnorarAbort;
        return copia;
    }

    // Added to the facade's time-out for the socket, so that a test can see
    // the facade's own deadline expire first.
    int MargemTimeOut = 0;
    // Plays a transport that cannot be cancelled.
    bool IgnorarAbort = false;

    void Execute() override {
        TDFeSSLHttpClass::Execute();
        http_.Clear();
        http_.Timeout = DFeSSL().TimeOut() + MargemTimeOut;
        http_.ProxyHost = DFeSSL().ProxyHost();
        http_.ProxyPort = DFeSSL().ProxyPort();
        if (!MimeType().empty()) http_.MimeType = MimeType();
        for (int i = 0; i < HeaderReq().Count(); ++i) http_.Headers().Add(HeaderReq()[i]);
        if (!SoapAction().empty()) http_.Headers().Add("SOAPAction: \"" + SoapAction() + "\"");
        http_.Document().WriteString(DataReq().Bytes());
        const bool ok = http_.HTTPMethod(Method(), URL());
        FpHTTPResultCode = http_.ResultCode();
        FpInternalErrorCode = ok ? 0 : http_.Sock()->LastError();
        lastError_ = ok ? std::string() : http_.Sock()->LastErrorDesc();
        DataResp().Clear();
        if (!ok) throw EVrelDFeException("falha de transporte");
        DataResp().WriteString(http_.Document().Bytes());
    }

    std::string GetLastErrorDesc() override { return lastError_; }
    void Abortar() override {
        if (!IgnorarAbort) http_.Abort();
    }

private:
    THTTPSend http_;
    std::string lastError_;
};

}  // namespace vrel::test
