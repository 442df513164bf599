/*
 * Runs one facade request through an owned transport: ConfigurarConexao copies the settings in and
 * installs HandleBeforePost as a callback, then Execute transfers and brings codes and error text
 * back. The transport is reused from call to call until Abortar, possibly on another thread,
 * cancels it and sets FSubstituir. SubstituirSePedido does the swap, before configuring and after
 * a transfer. A fresh transport holds no settings, so ConfigurarConexao has to run before the next
 * Execute.
 */
#include "dfe_core/ssl/VrelDFeHttpIndy.h"

#include "nfe_model/VrelDFeException.h"
#include "platform/Text.h"

namespace vrel {

TDFeHttpIndy::TDFeHttpIndy(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL), FIndyReqResp(std::make_unique<THTTPReqResp>()) {}

TDFeHttpIndy::~TDFeHttpIndy() = default;

// Destroys the old transport, so it may run only where no transfer is using it and no reference to
// it is used afterwards.
void TDFeHttpIndy::SubstituirSePedido() {
    const std::lock_guard<std::mutex> trava(FTransporteMutex);
    if (!FSubstituir) return;
    FIndyReqResp = std::make_unique<THTTPReqResp>();
    FSubstituir = false;
}

void TDFeHttpIndy::ConfigurarConexao() {
    TDFeSSLHttpClass::ConfigurarConexao();
    // Has to come before the reference below is taken, or the settings would go to a transport
    // about to be destroyed.
    SubstituirSePedido();
    TDFeSSL& facade = DFeSSL();
    THTTPReqResp& t = *FIndyReqResp;
    if (!facade.ProxyHost().empty()) {
        t.Proxy = facade.ProxyHost() + ":" + facade.ProxyPort();
        t.UserName = facade.ProxyUser();
        t.Password = facade.ProxyPass();
    } else {
        // A reused transport would otherwise keep the proxy of an earlier configuration.
        t.Proxy.clear();
        t.UserName.clear();
        t.Password.clear();
    }
    t.URL = URL();
    t.UseUTF8InHeader = true;
    FMimeType = MimeType();
    t.SoapAction = SoapAction();
    t.ConnectTimeout = facade.TimeOut();
    t.ReceiveTimeout = facade.TimeOut();
    t.SendTimeout = facade.TimeOut();
    t.LimiteResposta = facade.TamanhoMaximoResposta();
    t.TetoResposta = facade.TetoResposta();
    t.PastaCertificadosCA = facade.PastaCertificadosCA();
    t.OnAviso = facade.OnAviso;
    t.OnBeforePost = [this](THTTPReqResp& transporte, THandleRequisicao& handle) {
        HandleBeforePost(transporte, handle);
    };
}

void TDFeHttpIndy::HandleBeforePost(THTTPReqResp& ATransporte, THandleRequisicao& AHandle) {
    TDFeSSL& facade = DFeSSL();
    if (facade.UseCertificateHTTP()) {
        if (!AHandle.SetClientCertificate(facade.CertContextWinApi()))
            throw EVrelDFeException("Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: " +
                                    std::to_string(AHandle.LastError()));
    }
    std::uint32_t flags = 0;
    // The current flags are read first so that the bits already set survive; if they cannot be
    // read, none are written and the post goes on.
    if (AHandle.QuerySecurityFlags(flags)) {
        // The server's checks are relaxed only when the configuration says so.
        if (!facade.VerificarCertificadoServidor())
            flags |= SECURITY_FLAG_IGNORE_REVOCATION | SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                     SECURITY_FLAG_IGNORE_WRONG_USAGE | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
        if (!AHandle.SetSecurityFlags(flags))
            throw EVrelDFeException("Erro ao ajustar INTERNET_OPTION_SECURITY_FLAGS: " +
                                    std::to_string(AHandle.LastError()));
    }
    if (!Trim(facade.ProxyUser()).empty()) {
        if (!AHandle.SetProxyUserName(facade.ProxyUser()))
            throw EVrelDFeException("Erro ao ajustar INTERNET_OPTION_PROXY_USERNAME: " +
                                    std::to_string(AHandle.LastError()));
        // A blank password is skipped without an error. Trim serves the test alone: the value is
        // passed on untrimmed.
        if (!Trim(facade.ProxyPass()).empty() && !AHandle.SetProxyPassword(facade.ProxyPass()))
            throw EVrelDFeException("Erro ao ajustar INTERNET_OPTION_PROXY_PASSWORD: " +
                                    std::to_string(AHandle.LastError()));
    }
    if (!FMimeType.empty()) AHandle.AddRequestHeader("Content-Type: " + FMimeType, true);
    ATransporte.CheckContentType();
}

void TDFeHttpIndy::Execute() {
    TDFeSSLHttpClass::Execute();
    THTTPReqResp& t = *FIndyReqResp;
    // A stop asked for this call before now ends it here; one asked for from
    // now on cancels this transport (Abortar marks the call first).
    if (Abortado()) {
        FLastErrorText = "Transferência abortada antes de começar";
        throw EVrelDFeException(FLastErrorText);
    }
    // Rewinds the request body, so it is sent from its first byte wherever earlier use left the
    // position.
    DataReq().SetPosition(0);
    try {
        t.Execute(DataReq(), DataResp());
    } catch (...) {
        // Codes and text are copied out before SubstituirSePedido, which may destroy the transport
        // that t refers to.
        FpInternalErrorCode = t.LastError();
        FpHTTPResultCode = t.StatusCode();
        FLastErrorText = t.LastErrorText();
        SubstituirSePedido();
        throw;
    }
    FpInternalErrorCode = t.LastError();
    FpHTTPResultCode = t.StatusCode();
    FLastErrorText.clear();
    // Also covers a stop that arrived as the transfer was completing: the cancelled transport is
    // not kept for the next call.
    SubstituirSePedido();
}

std::string TDFeHttpIndy::GetLastErrorDesc() { return FLastErrorText; }

void TDFeHttpIndy::Abortar() {
    TDFeSSLHttpClass::Abortar();
    // Held across Cancelar, so the transport cannot be swapped out and destroyed during the call.
    // The swap is left to the next SubstituirSePedido, since a running Execute still uses the
    // object.
    const std::lock_guard<std::mutex> trava(FTransporteMutex);
    FIndyReqResp->Cancelar();
    FSubstituir = true;
}

}  // namespace vrel
