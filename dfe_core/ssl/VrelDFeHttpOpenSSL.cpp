#include "dfe_core/ssl/VrelDFeHttpOpenSSL.h"

#include <array>

#include "dfe_core/ssl/VrelDFeCertificadoCliente.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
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
    if (DataReq().Size() > 0) http.Document().WriteString(DataReq().Bytes());
    http.AddPortNumberToHost = false;
}

void TDFeHttpOpenSSL::Execute() {
    TDFeSSLHttpClass::Execute();
    THTTPSend& http = *FHTTP;
    // A stop asked for an earlier transfer does not end this one.
    http.Sock()->StopFlag = false;
    const bool ok = http.HTTPMethod(Method(), URL());
    FpHTTPResultCode = http.ResultCode();
    FpInternalErrorCode = http.Sock()->LastError();
    if (!ok) {
        std::string texto = Format("Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s",
                                   {http.Sock()->LastError(), http.ResultCode(), URL()});
        TSSLOpenSSL& ssl = PluginTLS();
        if (ssl.VerifyCert)
            FRecusaServidor =
                DescreverRecusaServidor(ssl.LastVerifyResult(), HostDaURL(URL()), DFeSSL().PastaCertificadosCA());
        texto += "\r\n" + GetLastErrorDesc();
        RaiseHttpError(texto);
    }
    DataResp().Clear();
    DataResp().WriteString(http.Document().Bytes());
    HeaderResp().Assign(http.Headers());
}

std::string TDFeHttpOpenSSL::GetLastErrorDesc() {
    const std::string desc = FHTTP->Sock()->LastErrorDesc();
    const std::string texto = desc.empty() ? FLastErrorMsg : desc;
    return FRecusaServidor.empty() ? texto : FRecusaServidor + "\r\n" + texto;
}

void TDFeHttpOpenSSL::Abortar() { FHTTP->Abort(); }

void TDFeHttpOpenSSL::RaiseHttpError(const std::string& AErrorMsg) {
    FLastErrorMsg = AErrorMsg;
    throw EVrelDFeException(AErrorMsg);
}

}  // namespace vrel
