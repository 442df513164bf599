/*
 * Runs a whole HTTP call: Execute repeats single passes until a reply is no redirect to follow,
 * and each pass opens session, connection and request, sends, then copies the reply into the
 * caller's stream. The virtual steps here only trace, check for a stop and test the open flags;
 * subclasses add the work through the native helpers at the end. Opening the session resets the
 * native settings, so the other setting steps must follow it. Failures record a code first and
 * then raise. CloseHandles may be called from another thread, and the mutex, thread id and abort
 * flag decide who closes the connection.
 */
#include "dfe_core/winreq/VrelWinReqRespClass.h"

#include <cstdlib>
#include <vector>

#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_FilesIO.h"
#include "dfe_core/ssl/VrelDFeVerificacaoServidor.h"
#include "net/VrelSocket.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/DateTime.h"
#include "platform/FormatDateTime.h"
#include "platform/Text.h"

namespace vrel {

namespace {

// Size of the buffer the reply is read through.
constexpr int kTamanhoBuffer = 32768;

// Statuses outside this list, such as 304 or 308, end the call and reach the caller as ordinary
// replies.
bool StatusRedirecionamento(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

// True when the media type already carries a charset parameter.
bool TemCharset(const std::string& mimeType) {
    // "text/xml; charset=utf-8" splits into "text/xml" and " charset=utf-8"; the trim is needed
    // because of the space after the semicolon.
    for (const std::string& parametro : SplitString(mimeType, ";"))
        if (StartsText("charset=", Trim(parametro))) return true;
    return false;
}

}  // namespace

std::string TextoErroInternet(std::uint32_t ErrorCode) {
    struct TTexto {
        std::uint32_t Codigo;
        const char* Texto;
    };
    // The texts this platform gives for the codes the native request leaves
    // that the fixed table below does not name.
    static constexpr TTexto kPlataforma[] = {
        {12017, "A operação foi cancelada"},
        {12152, "A resposta do servidor é inválida ou não pôde ser interpretada"},
    };
    static constexpr TTexto kFixos[] = {
        {12002, "TimeOut de Requisição"},
        {12007, "O nome do servidor não pode ser resolvido"},
        {12029, "Conexão com o Servidor falhou"},
        {12030, "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado"},
        {12031, "A conexão com o servidor foi redefinida"},
        {12045, "Certificado raiz não é confiável pelo provedor de confiança"},
        {12057, "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline"},
        {12157, "Erro relacionado ao Canal Seguro"},
        {12175, "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor"},
        {12185, "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O certificado "
                "de cliente pode ter sido importado para o computador sem a chave privada"},
        {12186, "Falha ao obter a Chave Privada do Certificado para comunicação segura"},
    };
    std::string texto;
    // The platform table is searched first, and the fixed one only if it gave nothing. Code 12002
    // ends as "Erro: 12002 - TimeOut de Requisição"; a code in neither table still shows its
    // number, and 0 gives an empty text.
    for (const TTexto& t : kPlataforma)
        if (t.Codigo == ErrorCode) texto = t.Texto;
    if (texto.empty())
        for (const TTexto& t : kFixos)
            if (t.Codigo == ErrorCode) texto = t.Texto;
    if (ErrorCode != 0) texto = std::to_string(ErrorCode) + " - " + texto;
    return texto.empty() ? texto : "Erro: " + texto;
}

// ---- Life -------------------------------------------------------------------------

TVrelWinReqResp::TVrelWinReqResp() : FNativo(std::make_unique<TVrelRequisicaoNativa>()) { Clear(); }

// An exception leaving a destructor would end the program, so whatever closing throws is
// swallowed.
TVrelWinReqResp::~TVrelWinReqResp() {
    try {
        Abortar();
    } catch (...) {
    }
}

// Restores the request's defaults but leaves the URL and the proxy settings as they are. The
// constructor calls it too, so these are also the starting values.
void TVrelWinReqResp::Clear() {
    CertContext = nullptr;
    FHeaderReq.Clear();
    FHeaderResp.Clear();
    SOAPAction.clear();
    MimeType = "text/html";
    FMethod = "GET";
    Charsets = "utf-8";
    Data.clear();
    EncodeDataToUTF8 = false;
    TimeOut = 10000;
    SSLType = LT_all;
    LimiteResposta = 0;
    TetoResposta = kMaxBytesResposta;
    FHttpResultCode = 0;
    FInternalErrorCode = 0;
    FRedirections = 0;
}

// ---- Properties ---------------------------------------------------------------------

void TVrelWinReqResp::SetMethod(const std::string& AValue) { FMethod = UpperCase(AValue); }

// The parts are recomputed only when the text changes, so FProt, FHost, FPort and FURI always come
// from the same URL. An account written in the URL is split off and not kept.
void TVrelWinReqResp::SetURL(const std::string& AValue) {
    if (AValue == FURL) return;
    FProt.clear();
    FHost.clear();
    FPort.clear();
    FURL = AValue;
    std::string usuario, senha, caminho, parametros;
    FURI = SplitUrl(FURL, FProt, usuario, senha, FHost, FPort, caminho, parametros);
}

// "8443" gives 8443, while an empty, non-numeric or out-of-range port such as "70000" falls back
// to 443 for https and 80 otherwise.
std::uint16_t TVrelWinReqResp::PortNumber() const {
    const int porta = StrToIntDef(FPort, 0);
    if (porta > 0 && porta <= 65535) return static_cast<std::uint16_t>(porta);
    return UseSSL() ? 443 : 80;
}

std::string TVrelWinReqResp::ProxyHostAndPort() const {
    return StrToIntDef(ProxyPort, 0) != 0 ? ProxyHost + ":" + ProxyPort : ProxyHost;
}

bool TVrelWinReqResp::UseSSL() const { return UpperCase(FProt) == "HTTPS"; }

// ---- Base operations -----------------------------------------------------------------

int TVrelWinReqResp::GetHttpStatus() { return 0; }

bool TVrelWinReqResp::IsSessionOpen() { return FpSession; }

// The request headers are left alone here: those the caller added before Execute must still reach
// the first pass.
void TVrelWinReqResp::ResetRequest() {
    CloseHandles();
    FHeaderResp.Clear();
    FRedirections = 0;
}

bool TVrelWinReqResp::OpenSession() { return true; }

bool TVrelWinReqResp::OpenConnection() {
    CheckNotAborted();
    return true;
}

bool TVrelWinReqResp::OpenRequest() {
    CheckNotAborted();
    return true;
}

// Nothing is sent at this step. The text built for the pass is traced, and EnviarNativo hands it
// over together with the body.
bool TVrelWinReqResp::SetHeaderReq() {
    Trace("  SetHeaderReq:\r\n" + FTextoCabecalho);
    CheckNotAborted();
    return FpRequest;
}

bool TVrelWinReqResp::SendData(const RawByteString& AData) {
    Trace("  SendData: " + std::to_string(AData.size()) + " bytes\r\n" + AData);
    CheckNotAborted();
    return FpRequest;
}

bool TVrelWinReqResp::ReceiveResponse() {
    Trace("  ReceiveResponse");
    CheckNotAborted();
    return FpRequest;
}

// 0 tells the override that it may read, not that the body has ended; -1 means no request is open.
int TVrelWinReqResp::ReadData(char*, int ASize) {
    Trace("  ReadData, BufferSize: " + std::to_string(ASize));
    CheckNotAborted();
    return FpRequest ? 0 : -1;
}

// This step and the SSL one run before OpenRequest, so they test the session flag; the later
// setting steps test the request flag.
bool TVrelWinReqResp::SetConnectionTimeOut() {
    Trace("  SetConnectionTimeOut " + std::to_string(TimeOut));
    CheckNotAborted();
    return FpSession;
}

bool TVrelWinReqResp::SetConnectionSSL() {
    Trace("  SetConnectionSSL, UseSSL: " + BoolStr(UseSSL()));
    CheckNotAborted();
    return FpSession;
}

bool TVrelWinReqResp::SetConnectionCertificate() {
    Trace("  SetConnectionCertificate, UseSSL: " + BoolStr(UseSSL()));
    CheckNotAborted();
    return FpRequest;
}

bool TVrelWinReqResp::SetConnectionSecurityFlags() {
    Trace("  SetConnectionSecurityFlags, UseSSL: " + BoolStr(UseSSL()));
    CheckNotAborted();
    return FpRequest;
}

bool TVrelWinReqResp::SetProxyUser() {
    Trace("  SetProxyUser, User: " + ProxyUser);
    CheckNotAborted();
    return FpRequest;
}

// The flags drop first, so a pass running on another thread throws at its next CheckNotAborted
// even if no wait is interrupted.
void TVrelWinReqResp::CloseHandles() {
    FpRequest = false;
    FpConnection = false;
    FpSession = false;
    // Only the thread running Execute (or anyone while none runs) closes the
    // connection; any other thread makes the running step fail instead.
    if (FThreadExecute.load() == std::this_thread::get_id()) {
        FNativo->Fechar();
    } else if (FExecutando.try_lock()) {
        FNativo->Fechar();
        FExecutando.unlock();
    } else {
        // The flag outlives the interruption, which a new native session would cancel, so a stop
        // that arrives between two passes still counts.
        FAbortado = true;
        FNativo->Interromper();
    }
}

std::string TVrelWinReqResp::GetWinInetError(std::uint32_t ErrorCode) { return TextoErroInternet(ErrorCode); }

void TVrelWinReqResp::Abortar() { CloseHandles(); }

void TVrelWinReqResp::CheckNotAborted() {
    if (!IsSessionOpen()) throw EVrelWinReqResp("Conexão foi abortada");
}

// Copies the native code and the HTTP status into the fields callers read. Falha builds its text
// from that copy, so a failed step must come through here before Falha is called.
void TVrelWinReqResp::UpdateErrorCodes() {
    FInternalErrorCode = FNativo->CodigoErro();
    FHttpResultCode = GetHttpStatus();
}

void TVrelWinReqResp::Trace(const std::string& ATexto) {
    if (LogFile.empty()) return;
    AppendLogLine(LogFile, FormatDateTime("hh:nn:ss:zzz", Now()) + " - " + ATexto, false);
}

// The "%s" becomes the text for the last recorded code, or nothing when that code is 0; any detail
// from the native request follows on a line of its own.
void TVrelWinReqResp::Falha(const std::string& AFormato) {
    std::string texto = StringReplace(AFormato, "%s", GetWinInetError(static_cast<std::uint32_t>(FInternalErrorCode)), {});
    if (!DetalheErro().empty()) texto += "\r\n" + DetalheErro();
    throw EVrelWinReqResp(texto);
}

// ---- Headers and proxy --------------------------------------------------------------

std::string TVrelWinReqResp::BuildRequestHeaders() {
    std::string host = FHost;
    // The port is named only when it is not the scheme's default: https on "8443" gives "Host:
    // servidor:8443", on "443" just the name. Any Host line already in the list is removed first,
    // so exactly one computed here leads the block.
    if ((!UseSSL() && FPort != "80") || (UseSSL() && FPort != "443")) host += ":" + FPort;
    const int linhaHost = FHeaderReq.GetHeaderIndex("Host");
    if (linhaHost >= 0) FHeaderReq.Delete(linhaHost);
    FHeaderReq.Insert(0, "Host: " + host);
    // A media type that carries its charset already gets no second one.
    if (!MimeType.empty())
        FHeaderReq.AddHeader("Content-Type", Charsets.empty() || TemCharset(MimeType)
                                                 ? MimeType
                                                 : MimeType + "; charset=" + Charsets);
    if (!Charsets.empty()) FHeaderReq.AddHeader("Accept-Charset", Charsets);
    // Quotes inside the action are doubled before it is wrapped in quotes, so a"b is sent as
    // "a""b".
    if (!SOAPAction.empty()) FHeaderReq.AddHeader("SOAPAction", "\"" + ReplaceAll(SOAPAction, "\"", "\"\"") + "\"");
    std::string texto;
    for (const std::string& linha : FHeaderReq) texto += linha + "\r\n";
    return texto;
}

void TVrelWinReqResp::FindIEProxy() {
    // This platform's per-user proxy setting is the environment's.
    const char* valor = std::getenv("https_proxy");
    if (!valor || !*valor) valor = std::getenv("HTTPS_PROXY");
    std::string texto = Trim(valor ? valor : "");
    if (const std::size_t sep = texto.find("://"); sep != std::string::npos) texto.erase(0, sep + 3);
    texto = texto.substr(0, texto.find('/'));
    if (const std::size_t arroba = texto.rfind('@'); arroba != std::string::npos) texto.erase(0, arroba + 1);
    Trace("  FindIEProxy: " + texto);
    const std::size_t doisPontos = texto.find(':');
    if (doisPontos == std::string::npos) {
        ProxyHost = texto;
    } else {
        ProxyHost = texto.substr(0, doisPontos);
        ProxyPort = texto.substr(doisPontos + 1);
    }
}

void TVrelWinReqResp::CheckProxyParams() {
    // A host found in the environment is stored in ProxyHost, so later passes and calls use it
    // without looking again. If none is found it stays empty, which means a direct connection.
    if (ProxyHost.empty()) FindIEProxy();
    Trace("  CheckProxyParams: " + ProxyHostAndPort());
}

// ---- The exchange ----------------------------------------------------------------------

void TVrelWinReqResp::Execute(const RawByteString& DataToPost, TStream& AResp) {
    // The body is kept in the member, not just passed on, because a 307 makes a later pass send it
    // again.
    Data = DataToPost;
    SetMethod("POST");
    Execute(AResp);
}

void TVrelWinReqResp::Execute(TStream& Resp) {
    // Calls on one object run one at a time. The thread id is set only once the lock is held, so
    // it names the thread that owns the connection.
    const std::lock_guard<std::mutex> executando(FExecutando);
    FThreadExecute = std::this_thread::get_id();
    // A stop asked for this Execute lasts until it ends: it is spent there,
    // not here, where one that came in the meantime would be lost.
    struct TGuarda {
        // Runs on exceptions too, and before the mutex is released, since it was declared later.
        // CloseHandles must come before the id is cleared, so that it takes the owner's branch and
        // really closes.
        TVrelWinReqResp& r;
        ~TGuarda() {
            r.CloseHandles();
            r.FNativo->FimDaChamada = 0;
            r.FThreadExecute = std::thread::id();
            r.FAbortado = false;
        }
    } guarda{*this};

    // One deadline for the call, set now: every redirect it follows ends by
    // it too, so a chain of slow hops cannot hold the call longer.
    const int limite = TimeOut > 0 ? TimeOut : kTimeOutPadraoRequisicao;
    // With TimeOut at 10000 the call ends 10000 times kHttpCallTimeoutFactor milliseconds from
    // now, however many passes it makes.
    FNativo->FimDaChamada = GetTickCount64() + static_cast<std::uint64_t>(limite) * kHttpCallTimeoutFactor;
    FNativo->TetoResposta = TetoResposta;
    ResetRequest();
    for (;;) {
        UmaPassagem(Resp);
        UpdateErrorCodes();
        // FHttpResultCode was refreshed just above, which this test relies on. A redirect status
        // without a Location is handed to the caller as the final reply.
        if (!StatusRedirecionamento(FHttpResultCode) || FHeaderResp.GetHeaderValue("Location").empty()) break;
        // Answering with one more redirect after the last one followed is a
        // failure, not a reply.
        if (FRedirections >= kMaxRedirecionamentos)
            throw EVrelWinReqResp("Excesso de redirecionamentos: " + std::to_string(kMaxRedirecionamentos) +
                                  " seguidos e o servidor responde HTTP " + std::to_string(FHttpResultCode) +
                                  " outra vez. URL: " + FURL);
        AdjustForRedirection();
        // The reply of the new pass replaces this one.
        Resp.SetSize(0);
        Resp.SetPosition(0);
    }
}

void TVrelWinReqResp::UmaPassagem(TStream& Resp) {
    // Drops the previous pass's connection, so every pass connects anew. The stop request is
    // checked right after it and before anything is opened; PedidoDeParada is asked only here,
    // once a pass.
    CloseHandles();
    if (FAbortado || (PedidoDeParada && PedidoDeParada())) {
        // The exception text carries no number, so the cancellation code is recorded for callers
        // that read the error fields.
        FalhaNativa(ErroInternet::OperacaoCancelada, "Conexão foi abortada");
        throw EVrelWinReqResp("Conexão foi abortada");
    }
    Trace("OpenSession, URL: " + FURL + ", Proxy: " + ProxyHostAndPort());
    CheckProxyParams();
    if (!OpenSession()) Falha("Falha abrindo Sessão HTTP. %s");
    if (!SetConnectionTimeOut()) Falha("Falha ajustando Timeout da Conexão. %s");
    if (!SetConnectionSSL()) Falha("Falha ajustando SSL. %s");

    Trace("OpenConnection, Port: " + FPort + ", Host: " + FHost);
    if (!OpenConnection()) Falha("Falha abrindo Conexão HTTP. %s");

    Trace("OpenRequest, Method: " + FMethod + ", URI: " + FURI + ", UseSSL: " + BoolStr(UseSSL()));
    if (!OpenRequest()) Falha("Falha abrindo Requisição HTTP. %s");
    if (!SetConnectionCertificate()) Falha("Falha ajustando certificado na Conexão. %s");
    if (!SetConnectionSecurityFlags()) Falha("Falha ajustando parâmetros de segurança na Conexão. %s");
    if (!SetProxyUser()) Falha("Falha ajustando Usuário no Proxy. %s");

    Trace("Send");
    // Built as late as possible, from the host, media type and charset of this pass, which a
    // redirect may have changed.
    FTextoCabecalho = BuildRequestHeaders();
    if (!SetHeaderReq()) Falha("Falha ajustando o Cabeçalho da Requisição. %s");
    // The system code page is UTF-8 here: the body's bytes stand as they are.
    if (!SendData(Data)) Falha("Falha Enviando a Requisição. %s");
    // Headers added by the caller serve one successful send; a pass that fails before this line
    // leaves them in the list.
    FHeaderReq.Clear();

    Trace("Receive");
    if (!ReceiveResponse()) Falha("Falha ao Receber Resposta. %s");
    const std::string cabecalho = FHeaderResp.Text();
    Trace("  Response Header: " + std::to_string(Length(cabecalho)) + " bytes\r\n" + cabecalho);
    // A body announced over the caller's bound is refused before it is read.
    if (LimiteResposta > 0 && FNativo->TamanhoAnunciado() > LimiteResposta) RecusarRespostaMaior(Resp);

    // Rewinds the stream however the reading ends, whether by success, failure or refusal.
    struct TPosicionar {
        TStream& s;
        ~TPosicionar() { s.SetPosition(0); }
    } posicionar{Resp};
    std::vector<char> buffer(kTamanhoBuffer);
    std::int64_t total = 0;
    for (;;) {
        const int lidos = ReadData(buffer.data(), kTamanhoBuffer);
        Trace("  BytesRead: " + std::to_string(lidos));
        if (lidos < 0) {
            UpdateErrorCodes();
            Falha("Falha ao Ler Dados da Resposta. %s");
        }
        if (lidos == 0) break;
        // The total is checked before the piece is written, so the stream never holds more than
        // the bound. With a limit of 40000, a first full piece of 32768 is stored and a second one
        // brings the total to 65536, which is refused.
        total += lidos;
        if (LimiteResposta > 0 && total > LimiteResposta) RecusarRespostaMaior(Resp);
        // A reply that grows past the ceiling fails as one that announced
        // too much does, its status kept.
        if (total > TetoResposta) {
            // Unlike the caller's own bound, this failure does not empty the stream: the pieces
            // written before it stay there.
            FalhaNativa(ErroInternet::RespostaInvalida, TextoRespostaPassaDoTeto(TetoResposta));
            Falha("Falha ao Ler Dados da Resposta. %s");
        }
        Resp.WriteBuffer(buffer.data(), lidos);
    }
    // The body is read back in full only when a log is set; the guard above rewinds the stream
    // afterwards.
    if (!LogFile.empty() && Resp.Size() > 0) {
        std::string conteudo(static_cast<std::size_t>(Resp.Size()), '\0');
        Resp.SetPosition(0);
        Resp.ReadBuffer(conteudo.data(), Resp.Size());
        Trace("  Response Data: " + std::to_string(conteudo.size()) + " bytes\r\n" + conteudo);
    }
}

void TVrelWinReqResp::RecusarRespostaMaior(TStream& Resp) {
    // Codes are refreshed before the throw, so the caller can still read the status of the refused
    // reply.
    UpdateErrorCodes();
    Resp.SetSize(0);
    Resp.SetPosition(0);
    throw EVrelWinReqResp(TextoRespostaMaiorQue(LimiteResposta));
}

void TVrelWinReqResp::AdjustForRedirection() {
    ++FRedirections;
    Trace("AdjustForRedirection - " + std::to_string(FRedirections));
    const std::string location = Trim(TextBeforeSeparator(FHeaderResp.GetHeaderValue("Location"), ";"));
    Trace("  Location: " + location);
    const int status = FHttpResultCode;
    const std::string origem = LowerCase(FProt) + "://" + LowerCase(FHost) + ":" + std::to_string(PortNumber());
    const bool seguro = UseSSL();
    const std::string urlAnterior = FURL;
    // The target is resolved against the URL asked for (a path of its own
    // replaces the path, "//host" keeps the scheme, ".." climbs).
    SetURL(ResolveRedirectURL(FURL, location));
    // A 307 repeats the request as it was, body and media type included.
    if (status != 307) {
        Data.clear();
        MimeType = "text/html";
    }
    // A secure request is never continued in the clear, and what a request
    // carries (its body, the client certificate) goes only back to the
    // server it was meant for.
    const std::string destino = LowerCase(FProt) + "://" + LowerCase(FHost) + ":" + std::to_string(PortNumber());
    if (seguro && !UseSSL())
        throw EVrelWinReqResp("Redirecionamento recusado: a requisição segura " + urlAnterior +
                              " seria repetida sem criptografia em " + FURL + " (HTTP " + std::to_string(status) +
                              ")");
    // The body is already gone unless the status is 307, so a 302 to another server passes when no
    // certificate is in use, while a 307 with a body is refused.
    if (destino != origem && (!Data.empty() || UseCertificate()))
        throw EVrelWinReqResp("Redirecionamento recusado: " + urlAnterior + " manda a requisição para outro servidor, " +
                              FURL + " (HTTP " + std::to_string(status) + "); o corpo e o certificado só são " +
                              "enviados de novo ao mesmo servidor");
    FHeaderReq.Clear();
    FHeaderResp.Clear();
    // A 303 turns any method into GET; 301 and 302 do so only for POST, and 307 keeps the method.
    if (FMethod != "GET" && (status == 303 || (FMethod == "POST" && (status == 301 || status == 302))))
        FMethod = "GET";
}

}  // namespace vrel

// ---- Steps over the native request ----------------------------------------------------
namespace vrel {

void TVrelWinReqResp::AbrirSessaoNativa(const std::string& AAgente, bool ASemProxyParaLocalhost) {
    TVrelRequisicaoNativa& n = *FNativo;
    // Must precede the FAbortado test, since it cancels earlier interruptions. CloseHandles sets
    // the flag before it interrupts, so a stop from another thread is either seen by that test or
    // lands on the new session.
    n.NovaSessao();
    // A stop asked for while this pass was being set up still applies.
    if (FAbortado) n.Interromper();
    n.Agente = AAgente;
    n.ProxyHost = ProxyHost;
    // The native request takes 8080 for an empty proxy port, so 80 is filled in here when
    // ProxyPort is empty, zero or not a number.
    n.ProxyPort = StrToIntDef(ProxyPort, 0) != 0 ? ProxyPort : std::string("80");
    n.ProxyUser.clear();
    n.ProxyPass.clear();
    n.SemProxy.clear();
    if (ASemProxyParaLocalhost && !ProxyHost.empty()) n.SemProxy.push_back("localhost");
    // From here on, values of an earlier pass are wiped, so a setting step that has nothing to
    // store leaves a known default, not a leftover.
    n.TimeOut = 0;
    n.SSLType = LT_all;
    n.Certificado = nullptr;
    n.VerificarServidor = true;
    n.PastaCA = PastaCertificadosCA.empty() ? PastaCertificadosCAPadrao() : PastaCertificadosCA;
    n.OnAviso = nullptr;
    FpSession = true;
}

void TVrelWinReqResp::AbrirConexaoNativa() {
    FNativo->Host = FHost;
    FNativo->Porta = PortNumber();
    FpConnection = true;
}

void TVrelWinReqResp::AbrirRequisicaoNativa() {
    FNativo->Metodo = FMethod;
    FNativo->URI = FURI.empty() ? std::string("/") : FURI;
    FNativo->Seguro = UseSSL();
    FpRequest = true;
}

// Only the pointer is handed over, so the certificate context must stay alive until the exchange
// ends.
void TVrelWinReqResp::AjustarCertificadoNativo() { FNativo->Certificado = UseCertificate() ? CertContext : nullptr; }

void TVrelWinReqResp::AjustarVerificacaoNativa() {
    FNativo->VerificarServidor = VerificarCertificadoServidor;
    FNativo->OnAviso = OnAviso;
}

void TVrelWinReqResp::AjustarUsuarioProxyNativo() {
    // A blank user leaves the empty account set when the session opened, so a password alone is
    // never passed on.
    if (Trim(ProxyUser).empty()) return;
    FNativo->ProxyUser = ProxyUser;
    if (!Trim(ProxyPass).empty()) FNativo->ProxyPass = ProxyPass;
}

bool TVrelWinReqResp::EnviarNativo(const RawByteString& AData, bool ACabecalhoApartado) {
    // The connection is made inside this call, so an unreachable host shows up as a failure to
    // send, not to open the connection.
    if (FNativo->Enviar(FTextoCabecalho, AData, ACabecalhoApartado)) return true;
    UpdateErrorCodes();
    return false;
}

bool TVrelWinReqResp::ReceberNativo() {
    if (!FNativo->ReceberResposta()) {
        UpdateErrorCodes();
        return false;
    }
    // Filled only after a complete head arrived; Execute then looks here for the Location of a
    // redirect.
    FHeaderResp.SetText(FNativo->CabecalhoResposta());
    return true;
}

void TVrelWinReqResp::FalhaNativa(int ACodigo, const std::string& ADetalhe) {
    // The failure is registered in the native request first, because UpdateErrorCodes copies from
    // there and would otherwise bring back the old code.
    FNativo->RegistrarFalha(ACodigo, ADetalhe);
    UpdateErrorCodes();
}

int TVrelWinReqResp::LerNativo(char* ABuffer, int ASize) {
    const int lidos = FNativo->Ler(ABuffer, ASize);
    if (lidos < 0) UpdateErrorCodes();
    return lidos;
}

}  // namespace vrel
