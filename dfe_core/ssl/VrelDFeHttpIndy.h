// HTTP back-end TDFeHttpIndy: the facade's requests through the SOAP
// transport THTTPReqResp, whose before-post handler sets the client
// certificate, the server check, the proxy account and the media type.
// It reports the reply's real status. Abortar ends the transfer under way
// and the transport is replaced once that transfer has returned.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "dfe_core/winreq/VrelHTTPReqResp.h"

namespace vrel {

class TDFeHttpIndy : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpIndy(TDFeSSL& ADFeSSL);
    ~TDFeHttpIndy() override;
    std::string ClassName() const override { return "TDFeHttpIndy"; }
    std::unique_ptr<TDFeSSLHttpClass> NovaInstancia(TDFeSSL& ADFeSSL) const override {
        return std::make_unique<TDFeHttpIndy>(ADFeSSL);
    }

    void ConfigurarConexao() override;
    // The transport's text of the last failed transfer (with the refused
    // server and why); empty after a completed one.
    std::string GetLastErrorDesc() override;
    void Execute() override;
    // From another thread: cancels the transfer under way; the transport is
    // replaced when that transfer has returned (at once when none runs).
    void Abortar() override;

    // Sets the request's options just before the post (raises
    // EVrelDFeException "Erro ao ajustar <option>: <code>" when one fails).
    void HandleBeforePost(THTTPReqResp& ATransporte, THandleRequisicao& AHandle);

    THTTPReqResp& Transporte() { return *FIndyReqResp; }

private:
    // Puts a fresh transport in place when Abortar asked for one.
    void SubstituirSePedido();

    std::unique_ptr<THTTPReqResp> FIndyReqResp;
    std::string FMimeType;
    // The transport's text of the last failed transfer (kept across a replacement).
    std::string FLastErrorText;
    // Guards the transport's replacement against Abortar.
    std::mutex FTransporteMutex;
    std::atomic<bool> FSubstituir{false};
};

}  // namespace vrel
