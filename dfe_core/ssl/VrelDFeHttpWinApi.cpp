#include "dfe_core/ssl/VrelDFeHttpWinApi.h"

#include "dfe_core/winreq/VrelWinHTTPReqResp.h"
#include "dfe_core/winreq/VrelWinINetReqResp.h"

namespace vrel {

namespace {

std::unique_ptr<TVrelWinReqResp> NovoReqResp(TSSLHttpLib lib) {
    if (lib == httpWinINet) return std::make_unique<TVrelWinINetReqResp>();
    return std::make_unique<TVrelWinHTTPReqResp>();
}

}  // namespace

TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL& ADFeSSL)
    : TDFeSSLHttpClass(ADFeSSL), FWinHTTPReqResp(NovoReqResp(ADFeSSL.SSLHttpLib())) {
    // A stop asked for the call before the request object runs ends it too.
    FWinHTTPReqResp->PedidoDeParada = [this] { return Abortado(); };
}

TDFeHttpWinHttp::~TDFeHttpWinHttp() = default;

void TDFeHttpWinHttp::ConfigurarConexao() {
    TDFeSSLHttpClass::ConfigurarConexao();
    TDFeSSL& facade = DFeSSL();
    TVrelWinReqResp& r = *FWinHTTPReqResp;
    FTextoFalha.clear();
    r.Clear();
    r.ProxyHost = facade.ProxyHost();
    r.ProxyPort = facade.ProxyPort();
    r.ProxyUser = facade.ProxyUser();
    r.ProxyPass = facade.ProxyPass();
    r.SetURL(URL());
    r.SetMethod(Method());
    r.MimeType = MimeType();
    r.SOAPAction = SoapAction();
    for (int i = 0; i < HeaderReq().Count(); ++i) r.HeaderReq().Add(HeaderReq()[i]);
    // The crypt back-end's context: certificate, key and chain.
    r.CertContext = facade.UseCertificateHTTP() ? facade.CertContextWinApi() : nullptr;
    r.SSLType = facade.SSLType();
    r.TimeOut = facade.TimeOut();
    r.LimiteResposta = facade.TamanhoMaximoResposta();
    r.TetoResposta = facade.TetoResposta();
    r.VerificarCertificadoServidor = facade.VerificarCertificadoServidor();
    r.PastaCertificadosCA = facade.PastaCertificadosCA();
    r.OnAviso = facade.OnAviso;
    if (DataReq().Size() > 0) r.Data = DataReq().Bytes();
}

void TDFeHttpWinHttp::Execute() {
    TDFeSSLHttpClass::Execute();
    TVrelWinReqResp& r = *FWinHTTPReqResp;
    try {
        r.Execute(DataResp());
    } catch (const std::exception& e) {
        FpHTTPResultCode = r.HttpResultCode();
        FpInternalErrorCode = r.InternalErrorCode();
        FTextoFalha = e.what();
        throw;
    }
    FpHTTPResultCode = r.HttpResultCode();
    FpInternalErrorCode = r.InternalErrorCode();
    HeaderResp().SetText(r.HeaderResp().Text());
}

std::string TDFeHttpWinHttp::GetLastErrorDesc() {
    TVrelWinReqResp& r = *FWinHTTPReqResp;
    // A failure the request object found itself (a refused or endless
    // redirect, a reply over its bound) has no error number: its own text
    // says what happened.
    if (FpInternalErrorCode == 0) return FTextoFalha;
    const std::string texto = r.GetWinInetError(static_cast<std::uint32_t>(FpInternalErrorCode));
    if (r.DetalheErro().empty()) return texto;
    return texto + "\r\n" + r.DetalheErro();
}

void TDFeHttpWinHttp::Abortar() {
    TDFeSSLHttpClass::Abortar();
    FWinHTTPReqResp->Abortar();
}

}  // namespace vrel
