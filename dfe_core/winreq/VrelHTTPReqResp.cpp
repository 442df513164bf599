/*
 * Posts a SOAP envelope over HTTP or HTTPS by filling in one reused native request and driving it
 * through send, receive, body copy and close. Execute clears the previous results and headers,
 * adds its own header lines, lets the OnBeforePost handler adjust the options, and only then moves
 * those options into the native request. Failures of these steps go through Falha, which records
 * them, closes and throws. The native request and header list are shared by successive calls, so
 * calls to Execute must not overlap; only cancelling is meant for another thread.
 */
#include "dfe_core/winreq/VrelHTTPReqResp.h"

#include <algorithm>

#include "dfe_core/ssl/VrelCertStore.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
#include "dfe_core/winreq/VrelWinReqRespClass.h"
#include "foundation/Quibutil.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// One of these bits is enough to turn the whole server check off, not just its own part: flags of
// 0x100 give VerificarServidor = false, while 0x80 (revocation) or 0x200 (wrong usage) alone leave
// the check on.
constexpr std::uint32_t kIgnorarServidor =
    SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;

}  // namespace

// ---- THandleRequisicao -------------------------------------------------------------------

bool THandleRequisicao::Aberta() {
    if (!FTransporte.FCancelado) return true;
    FLastError = ErroInternet::OperacaoCancelada;
    return false;
}

bool THandleRequisicao::SetClientCertificate(const TCertContext* ACertContext) {
    if (!Aberta()) return false;
    if (ACertContext && (!ACertContext->Certificado() || !ACertContext->Chave())) {
        // A context without its key material cannot sign the handshake.
        FLastError = 12185;
        return false;
    }
    // Only the pointer is kept, and the TLS set-up reads it after the handler has returned, so the
    // context must outlive the Execute call. Null means no client certificate.
    FCertContext = ACertContext;
    return true;
}

bool THandleRequisicao::QuerySecurityFlags(std::uint32_t& AFlags) {
    if (!Aberta()) return false;
    AFlags = FFlags;
    return true;
}

bool THandleRequisicao::SetSecurityFlags(std::uint32_t AFlags) {
    if (!Aberta()) return false;
    FFlags = AFlags;
    return true;
}

bool THandleRequisicao::SetProxyUserName(const std::string& AValue) {
    if (!Aberta()) return false;
    FProxyUser = AValue;
    return true;
}

bool THandleRequisicao::SetProxyPassword(const std::string& AValue) {
    if (!Aberta()) return false;
    FProxyPass = AValue;
    return true;
}

bool THandleRequisicao::AddRequestHeader(const std::string& ALinha, bool AReplace) {
    if (!Aberta()) return false;
    const std::size_t doisPontos = ALinha.find(':');
    // Execute joins the header lines with CR LF, so a line break inside one would start another
    // header. The first colon splits the line: "X: a:b" gives the name "X" and the value "a:b".
    if (doisPontos == std::string::npos || ALinha.find_first_of("\r\n") != std::string::npos) {
        FLastError = 87;  // invalid parameter
        return false;
    }
    const std::string nome = Trim(ALinha.substr(0, doisPontos));
    const std::string valor = Trim(ALinha.substr(doisPontos + 1));
    if (AReplace)
        FTransporte.FCabecalhos.AddHeader(nome, valor);
    else
        FTransporte.FCabecalhos.Add(nome + ": " + valor);
    return true;
}

// ---- THTTPReqResp ----------------------------------------------------------------------

THTTPReqResp::THTTPReqResp() : FNativo(std::make_unique<TVrelRequisicaoNativa>()) {}

THTTPReqResp::~THTTPReqResp() = default;

void THTTPReqResp::Cancelar() {
    // The flag is set before the interruption because Execute clears the native request's own mark
    // and then tests this flag. A cancel that comes before that test is applied again there; a
    // later one interrupts after the clearing. Either way it is not lost.
    FCancelado = true;
    FNativo->Interromper();
}

void THTTPReqResp::CheckContentType() {
    if (FCabecalhos.GetHeaderIndex("Content-Type") >= 0) return;
    FCabecalhos.AddHeader("Content-Type", UseUTF8InHeader ? "text/xml; charset=utf-8" : "text/xml");
}

void THTTPReqResp::Falha() {
    FLastError = FNativo->CodigoErro();
    FLastErrorText = TextoErroInternet(static_cast<std::uint32_t>(FLastError));
    // A failure without an error number (a reply over the bound) is its words alone.
    if (!FNativo->DetalheErro().empty())
        FLastErrorText += (FLastErrorText.empty() ? "" : "\r\n") + FNativo->DetalheErro();
    // The throw skips the close at the end of Execute, so the connection and the client
    // certificate are let go here.
    FNativo->Fechar();
    throw ESOAPHTTPException(FLastErrorText, FLastError);
}

void THTTPReqResp::Execute(TStream& ARequest, TStream& AResponse) {
    FStatusCode = 0;
    FLastError = 0;
    FLastErrorText.clear();
    FCabecalhos.Clear();
    TVrelRequisicaoNativa& n = *FNativo;
    n.NovaSessao();
    if (FCancelado) n.Interromper();

    std::string protocolo, usuario, senha, host, porta, caminho, parametros;
    const std::string uri = SplitUrl(URL, protocolo, usuario, senha, host, porta, caminho, parametros);
    n.Agente = "Vrel SOAP/1.2";
    const std::size_t doisPontos = Proxy.rfind(':');
    // "proxy:3128" gives host "proxy" and port "3128"; without a colon the whole text is the host
    // and the port becomes 80. An empty Proxy leaves the host empty, which means a direct
    // connection.
    n.ProxyHost = Trim(Proxy.substr(0, doisPontos));
    n.ProxyPort = doisPontos == std::string::npos ? std::string() : Trim(Proxy.substr(doisPontos + 1));
    if (n.ProxyPort.empty()) n.ProxyPort = "80";
    n.ProxyUser = UserName;
    n.ProxyPass = Password;
    n.SemProxy.clear();
    n.TimeOut = std::max({ConnectTimeout, SendTimeout, ReceiveTimeout});
    n.TetoResposta = TetoResposta;
    n.SSLType = LT_all;
    n.PastaCA = PastaCertificadosCA.empty() ? PastaCertificadosCAPadrao() : PastaCertificadosCA;
    n.OnAviso = OnAviso;
    n.Host = host;
    const int numero = StrToIntDef(porta, 0);
    // A port that is missing, not a number or out of range falls back to the scheme's: "8443" is
    // used as it is, "" becomes 443 for https and 80 otherwise.
    n.Porta = static_cast<std::uint16_t>(numero > 0 && numero <= 65535 ? numero : (SameText(protocolo, "https") ? 443 : 80));
    n.Metodo = "POST";
    n.URI = uri.empty() ? std::string("/") : uri;
    n.Seguro = SameText(protocolo, "https");

    const bool portaPadrao = porta.empty() || (n.Seguro ? porta == "443" : porta == "80");
    FCabecalhos.Add("Host: " + host + (portaPadrao ? std::string() : ":" + porta));
    FCabecalhos.Add("SOAPAction: \"" + SoapAction + "\"");
    THandleRequisicao handle(*this);
    // Host and SOAPAction are already in the list, so the handler can replace them; Content-Type
    // is checked afterwards, so one set by the handler wins. The handle is a local of this call
    // and must not be kept.
    if (OnBeforePost) OnBeforePost(*this, handle);
    n.Certificado = handle.FCertContext;
    n.VerificarServidor = (handle.FFlags & kIgnorarServidor) == 0;
    if (!handle.FProxyUser.empty()) n.ProxyUser = handle.FProxyUser;
    if (!handle.FProxyPass.empty()) n.ProxyPass = handle.FProxyPass;
    CheckContentType();

    std::string cabecalho;
    for (const std::string& linha : FCabecalhos) cabecalho += linha + "\r\n";
    // Only what follows the current position is sent: size 100 at position 40 gives 60 bytes. A
    // position at or past the end gives an empty body.
    RawByteString corpo(static_cast<std::size_t>(std::max<std::int64_t>(0, ARequest.Size() - ARequest.Position())), '\0');
    if (!corpo.empty()) ARequest.ReadBuffer(corpo.data(), static_cast<std::int64_t>(corpo.size()));

    if (!n.Enviar(cabecalho, corpo, false)) Falha();
    // A reply refused with its head (a length over the bound) keeps the
    // status its head gave.
    const bool recebida = n.ReceberResposta();
    FStatusCode = n.Status();
    if (!recebida) Falha();
    // Passing LimiteResposta cuts the response stream back to where it started; a read error or
    // passing TetoResposta leaves the bytes already written.
    if (!n.CopiarCorpo(AResponse, LimiteResposta)) Falha();
    n.Fechar();
}

}  // namespace vrel
