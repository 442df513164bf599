#include "dfe_core/ssl/VrelDFeHttpOpenSSL.h"

#include <array>

#include "dfe_core/ssl/VrelDFeCertificadoCliente.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
#include "dfe_core/winreq/VrelRequisicaoNativa.h"
#include "foundation/Quibutil.h"
#include "net/Quibssl.h"
#include "net/Quibssllib.h"
#include "nfe_model/VrelDFeException.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Sockets made after this carry the OpenSSL plug-in.
std::unique_ptr<THTTPSend> NovoHTTPComOpenSSL() {
    RegisterOpenSSLPlugin();
    return std::make_unique<THTTPSend>();
}

std::string HostDaURL(const std::string& url) {
    std::string protocolo, usuario, senha, host, porta, caminho, parametros;
    SplitUrl(url, protocolo, usuario, senha, host, porta, caminho, parametros);
    return host;
}

}  // namespace

std::string NomeTSSLType(TSSLType AType) {
    static constexpr std::array<const char*, 8> nomes = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                                         "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
    return AType < nomes.size() ? nomes[AType] : std::to_string(AType);
}

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL), FHTTP(NovoHTTPComOpenSSL()) {}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

TSSLOpenSSL& TDFeHttpOpenSSL::PluginTLS() const {
    auto* ssl = dynamic_cast<TSSLOpenSSL*>(FHTTP->Sock()->SSL());
    if (!ssl) throw EVrelDFeException("TDFeHttpOpenSSL: o plug-in TLS do socket não é o de OpenSSL");
    return *ssl;
}

bool OpenSSLOfereceProtocolo(TSSLType AType) {
    LoadOpenSSLLibrary();
    const SslMethod* metodo = nullptr;
    switch (AType) {
        case LT_SSLv2: metodo = CallSSLv2Method(); break;
        case LT_SSLv3: metodo = CallSSLv3Method(); break;
        case LT_TLSv1: metodo = CallTLSv1Method(); break;
        case LT_TLSv1_1: metodo = CallTLSv1_1Method(); break;
        case LT_TLSv1_2: metodo = CallTLSv1_2Method(); break;
        default:
            metodo = CallTLSMethod();
            if (!metodo && !IsOpenSSL11OrLater()) metodo = CallSSLv23Method();
            break;
    }
    return metodo != nullptr;
}

void TDFeHttpOpenSSL::CheckSSLType(TSSLType AType) {
    if (!OpenSSLOfereceProtocolo(AType))
        RaiseHttpError(Format("%s, não suporta %s", {CallOpenSSLVersion(0), NomeTSSLType(AType)}));
}

void TDFeHttpOpenSSL::ConfigurarConexao() {
    TDFeSSLHttpClass::ConfigurarConexao();
    TDFeSSL& facade = DFeSSL();
    THTTPSend& http = *FHTTP;
    http.Clear();
    FLastErrorMsg.clear();
    FRecusaServidor.clear();
    FTransferiu = false;
    http.ProxyHost = facade.ProxyHost();
    http.ProxyPort = facade.ProxyPort();
    http.ProxyUser = facade.ProxyUser();
    http.ProxyPass = facade.ProxyPass();
    http.MimeType = MimeType();
    http.UserAgent = "Quib OpenSSL Vrel/1.0";
    http.Protocol = "1.1";
    if (!SoapAction().empty()) http.Headers().Add("SOAPAction: \"" + SoapAction() + "\"");
    for (int i = 0; i < HeaderReq().Count(); ++i) http.Headers().Add(HeaderReq()[i]);

    TSSLOpenSSL& ssl = PluginTLS();
    // The crypt back-end's context (a PFX, a store file or a token key).
    const std::string recusa =
        ApresentarCertificadoCliente(ssl, facade.UseCertificateHTTP() ? facade.CertContextWinApi() : nullptr);
    if (!recusa.empty()) RaiseHttpError(recusa);
    CheckSSLType(facade.SSLType());
    ssl.SSLType = facade.SSLType();
    ConfigurarVerificacaoServidor(ssl, facade, HostDaURL(URL()));

    const int timeOut = facade.TimeOut();
    http.Timeout = timeOut;
    TTCPBlockSocket& sock = *http.Sock();
    sock.SetTimeout(timeOut);
    sock.ConnectionTimeout = timeOut;
    sock.NonblockSendTimeout = timeOut;
    sock.SocksTimeout = timeOut;
    sock.HTTPTunnelTimeout = timeOut;
    sock.InterPacketTimeout = false;
    // The facade's bound on the reply (0: the ceiling): a body announced
    // larger is refused before it is read, one that grows larger as soon as
    // it does, nothing more kept.
    const std::int64_t limite = facade.TamanhoMaximoResposta();
    const std::int64_t teto = facade.TetoResposta();
    http.MaxReplyBody = limite > 0 && limite < teto ? limite : teto;
    if (DataReq().Size() > 0) http.Document().WriteString(DataReq().Bytes());
    http.AddPortNumberToHost = false;
}

void TDFeHttpOpenSSL::Execute() {
    TDFeSSLHttpClass::Execute();
    THTTPSend& http = *FHTTP;
    // The stop flag of an earlier transfer is cleared; a stop asked for this
    // call before now ends it here, one asked for from now on reaches the
    // socket (Abortar marks the call before it stops the socket).
    http.Sock()->StopFlag = false;
    if (Abortado()) RaiseHttpError("Transferência abortada antes de começar. URL: " + URL());
    TMemoryStream corpo;
    http.OutputStream = &corpo;
    bool ok = false;
    FTransferiu = true;
    try {
        ok = http.HTTPMethod(Method(), URL());
    } catch (const EVrelDFeException& e) {
        http.OutputStream = nullptr;
        FpHTTPResultCode = http.ResultCode();
        RaiseFalhaPropria(e.what());
    }
    http.OutputStream = nullptr;
    // Without a status line the client's status is a placeholder of its
    // own (500): no status is reported then.
    const bool comStatus = http.Headers().Count() > 0 && StartsText("HTTP/", http.Headers()[0]);
    FpHTTPResultCode = comStatus ? http.ResultCode() : 0;
    FpInternalErrorCode = http.Sock()->LastError();
    // Over the facade's bound: said as every back-end says it.
    if (!ok && http.ReplyBodyTooLarge() && http.MaxReplyBody < DFeSSL().TetoResposta())
        RaiseFalhaPropria(TextoRespostaMaiorQue(http.MaxReplyBody));
    if (!ok) {
        TSSLOpenSSL& ssl = PluginTLS();
        if (ssl.VerifyCert)
            FRecusaServidor =
                DescreverRecusaServidor(ssl.LastVerifyResult(), HostDaURL(URL()), DFeSSL().PastaCertificadosCA());
        const std::string descricao = GetLastErrorDesc();
        RaiseHttpError(Format("Erro Interno: %d\r\n%s\r\nURL: %s", {FpInternalErrorCode,
                                                                      LinhaErroHTTP(FpHTTPResultCode), URL()}) +
                           "\r\n" + descricao,
                       descricao);
    }
    if (!comStatus) {
        // The web services answer HTTP/1.x: a reply without a status line is
        // not one of theirs (the client would take it as HTTP/0.9).
        RaiseFalhaPropria("A resposta do servidor não começa com uma linha de estado HTTP");
    }
    DataResp().Clear();
    DataResp().WriteString(corpo.Bytes());
    HeaderResp().Assign(http.Headers());
}

std::string TDFeHttpOpenSSL::GetLastErrorDesc() {
    // What stopped the transfer, once: the HTTP client's own text where it
    // stopped the call itself (its deadline, a reply over its limits, a TLS
    // handshake that ran out), else the socket's; a failure found here
    // (FLastErrorMsg) when the transfer did not get to fail.
    std::string texto;
    if (FTransferiu) {
        texto = FHTTP->FailureText();
        if (texto.empty() && FHTTP->Sock()->LastError() != 0) texto = FHTTP->Sock()->LastErrorDesc();
    }
    if (texto.empty()) texto = FLastErrorMsg;
    return FRecusaServidor.empty() ? texto : FRecusaServidor + "\r\n" + texto;
}

void TDFeHttpOpenSSL::EsquecerCertificado() {
    // A connection kept open presented the certificate: it goes too. The TLS
    // side is ended first, so the handle it writes to is still this one.
    TSSLOpenSSL& ssl = PluginTLS();
    ssl.Shutdown();
    FHTTP->Sock()->CloseSocket();
    ApresentarCertificadoCliente(ssl, nullptr);
}

void TDFeHttpOpenSSL::Abortar() {
    TDFeSSLHttpClass::Abortar();
    FHTTP->Abort();
}

void TDFeHttpOpenSSL::RaiseFalhaPropria(const std::string& ACausa) {
    // The rest of the reply may still be on the connection: it is not reused.
    FHTTP->Sock()->CloseSocket();
    FpInternalErrorCode = 0;
    FTransferiu = false;
    RaiseHttpError(Format("Erro Interno: 0\r\n%s\r\nURL: %s\r\n%s", {LinhaErroHTTP(FpHTTPResultCode), URL(), ACausa}),
                   ACausa);
}

void TDFeHttpOpenSSL::RaiseHttpError(const std::string& AErrorMsg, const std::string& ACausa) {
    // The description keeps only the cause: the message's first lines are
    // written again by whoever reports the failure with the codes.
    FLastErrorMsg = ACausa.empty() ? AErrorMsg : ACausa;
    throw EVrelDFeException(AErrorMsg);
}

}  // namespace vrel
