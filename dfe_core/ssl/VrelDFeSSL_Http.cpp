// The HTTP back-end base: request and reply buffers, the send with its
// status check, and the one error text every failed request turns into.
#include "dfe_core/ssl/VrelDFeSSL.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"

namespace vrel {

namespace {

// The most of a reply an error message shows: enough for a SOAP fault's
// reason or an error page's title. The whole reply stays in DataResp.
constexpr std::size_t kMaxRespostaNaMensagem = 512;

}  // namespace

std::string TrechoDaResposta(const std::string& AResposta) {
    if (AResposta.size() <= kMaxRespostaNaMensagem) return AResposta;
    // Cut before a UTF-8 continuation byte, so no character is split.
    std::size_t fim = kMaxRespostaNaMensagem;
    while (fim > 0 && (static_cast<unsigned char>(AResposta[fim]) & 0xC0) == 0x80) --fim;
    return AResposta.substr(0, fim) + "\r\n[... resposta de " + std::to_string(AResposta.size()) +
           " bytes, cortada no erro]";
}

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ADFeSSL)
    : FpDFeSSL(ADFeSSL),
      FDataReq(std::make_unique<TMemoryStream>()),
      FDataResp(std::make_unique<TMemoryStream>()),
      FHeaderReq(std::make_unique<THttpHeader>()),
      FHeaderResp(std::make_unique<THttpHeader>()) {
    Clear();
}

TDFeSSLHttpClass::~TDFeSSLHttpClass() = default;

std::unique_ptr<TDFeSSLHttpClass> TDFeSSLHttpClass::NovaInstancia(TDFeSSL& ADFeSSL) const {
    return std::make_unique<TDFeSSLHttpClass>(ADFeSSL);
}

void TDFeSSLHttpClass::ConfigurarConexao() {
    FDataResp->Clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
}

std::string TDFeSSLHttpClass::GetLastErrorDesc() { return {}; }

void TDFeSSLHttpClass::Execute() { ConfigurarConexao(); }

void TDFeSSLHttpClass::Abortar() { FAbortado = true; }

void TDFeSSLHttpClass::EsquecerCertificado() {}

void TDFeSSLHttpClass::Clear() {
    FDataReq->Clear();
    FDataResp->Clear();
    FHeaderReq->Clear();
    FHeaderResp->Clear();
    FpHTTPResultCode = 0;
    FpInternalErrorCode = 0;
    FURL.clear();
    FMethod.clear();
    FSoapAction.clear();
    FMimeType.clear();
}

std::string LinhaErroHTTP(int AHTTPResultCode) {
    return AHTTPResultCode == 0 ? std::string("Erro HTTP: sem resposta do servidor")
                                : "Erro HTTP: " + std::to_string(AHTTPResultCode);
}

std::string TextoEnvioParadoNoCartao(const std::string& textoCartao, const std::string& url) {
    return textoCartao + "\r\nO envio parou no cartão: nenhum pedido foi feito ao servidor (" + url + ").";
}

std::string TextoEnvioParadoNoToken(const std::string& textoFalha, const std::string& url) {
    return "O envio parou no token do certificado, que não responde mais (retirado ou reiniciado): nenhum pedido "
           "chegou ao servidor (" +
           url + ").\r\n" + textoFalha;
}

void TDFeSSLHttpClass::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
    // A stop asked for this call does not outlive it.
    struct TFimDaChamada {
        std::atomic<bool>& abortado;
        ~TFimDaChamada() { abortado = false; }
    } fim{FAbortado};
    FMethod = AMethod;
    FURL = AURL;
    Execute();
}

std::string TDFeSSLHttpClass::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType,
                                     const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
    FDataReq->Clear();
    const std::string method = ConteudoXML.empty() ? "GET" : "POST";
    if (!ConteudoXML.empty()) FDataReq->WriteString(ConteudoXML);

    FHeaderReq->Clear();
    if (!AAuthorizationHeader.empty()) FHeaderReq->AddHeader("Authorization", AAuthorizationHeader);

    FSoapAction = ASoapAction;
    FMimeType = AMimeType;
    bool statusRecusado = false;
    try {
        HTTPMethod(method, AURL);
        statusRecusado = AValidateReturnCode && (FpHTTPResultCode < 200 || FpHTTPResultCode > 202);
        if (statusRecusado) throw EVrelDFeException("HTTP");
    } catch (const EVrelDFeExceptionPIN& e) {
        // The key's card did not take the PIN: nothing was sent.
        throw EVrelDFeExceptionPIN(TextoEnvioParadoNoCartao(e.what(), FURL));
    } catch (const std::exception& e) {
        std::string msg = Format("Erro Interno: %d\r\n%s\r\nURL: %s",
                                 {FpInternalErrorCode, LinhaErroHTTP(FpHTTPResultCode), FURL});
        msg += "\r\n" + GetLastErrorDesc();
        // When no code says why the request failed (a wrong PFX password, a
        // key that cannot be used, a missing token: nothing was sent), the
        // failure's own text does, unless the back-end's text above holds it.
        const bool semCodigo = FpInternalErrorCode == 0 && FpHTTPResultCode == 0;
        const std::string causa = statusRecusado || !semCodigo ? std::string() : std::string(e.what());
        if (!causa.empty() && msg.find(causa) == std::string::npos) msg += "\r\n" + causa;
        // Only the reply's first bytes: a reply cut short at its bound (128 MiB)
        // made a message as large, several times over in memory.
        msg += "\r\n" + TrechoDaResposta(FDataResp->Bytes());
        throw EVrelDFeException(std::move(msg), 0);
    }
    return FDataResp->Bytes();
}

}  // namespace vrel
