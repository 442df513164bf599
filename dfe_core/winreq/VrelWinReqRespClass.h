// TVrelWinReqResp: one HTTP(S) exchange per Execute, in fixed steps
// (session, time-outs, TLS protocols, connection, request, client
// certificate, security settings, proxy account, headers, body, reply head,
// body read loop), with the redirect rules, the error texts of every step,
// an optional trace file and Abortar from another thread. The steps' work
// is done by the two subclasses (TVrelWinINetReqResp, TVrelWinHTTPReqResp)
// over the native request of VrelRequisicaoNativa.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dfe_core/winreq/VrelRequisicaoNativa.h"
#include "foundation/VrelBase.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace vrel {

VREL_DECLARE_EXCEPTION(EVrelWinReqResp, Exception);

// Most redirects one Execute follows.
inline constexpr int kMaxRedirecionamentos = 10;

class TVrelWinReqResp {
public:
    TVrelWinReqResp();
    virtual ~TVrelWinReqResp();
    TVrelWinReqResp(const TVrelWinReqResp&) = delete;
    TVrelWinReqResp& operator=(const TVrelWinReqResp&) = delete;

    // ---- Properties ------------------------------------------------------------
    std::string LogFile;                              // trace file; empty: none
    const TCertContext* CertContext = nullptr;    // client certificate, borrowed
    THttpHeader& HeaderReq() { return FHeaderReq; }   // extra request lines; emptied after each send
    THttpHeader& HeaderResp() { return FHeaderResp; } // reply lines of the last receive
    std::string SOAPAction;
    std::string MimeType = "text/html";
    const std::string& Method() const { return FMethod; }
    void SetMethod(const std::string& AValue);        // stored upper-cased
    std::string Charsets = "utf-8";
    const std::string& URL() const { return FURL; }
    void SetURL(const std::string& AValue);           // splits it into Prot, Host, Port, URI
    const std::string& URI() const { return FURI; }
    const std::string& Prot() const { return FProt; }
    const std::string& Host() const { return FHost; }
    const std::string& Port() const { return FPort; }
    std::uint16_t PortNumber() const;
    RawByteString Data;
    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    std::string ProxyHostAndPort() const;
    bool EncodeDataToUTF8 = false;
    // ms; 0 or less: the platform's default. Execute, with every redirect it
    // follows, ends within kHttpCallTimeoutFactor times as long.
    int TimeOut = 10000;
    TSSLType SSLType = LT_all;
    // Largest reply body kept (0: only TetoResposta): one announced or
    // grown larger fails with TextoRespostaMaiorQue, none of it kept.
    std::int64_t LimiteResposta = 0;
    // The ceiling over any bound of the caller's (kMaxBytesResposta; tests
    // set a smaller one): a body past it fails as a faulty reply.
    std::int64_t TetoResposta = kMaxBytesResposta;
    int HttpResultCode() const { return FHttpResultCode; }
    int InternalErrorCode() const { return FInternalErrorCode; }
    bool UseSSL() const;
    bool UseCertificate() const { return UseSSL() && CertContext; }

    // The server's certificate: checked against the system's store and the
    // PEM files of PastaCertificadosCA (empty: "CA/" beside the program)
    // unless switched off, which each connection reports through OnAviso.
    bool VerificarCertificadoServidor = true;
    std::string PastaCertificadosCA;
    std::function<void(const std::string&)> OnAviso;

    // Asked when each pass of Execute starts: true ends the call as Abortar
    // from another thread does (for a stop asked for the caller's call before
    // this object ran). Clear leaves it.
    std::function<bool()> PedidoDeParada;

    // More about the last failure than its code says (the refused server and
    // why, the socket's text); empty when there is nothing more.
    const std::string& DetalheErro() const { return FNativo->DetalheErro(); }

    // ---- Virtual operations (slot order) -----------------------------------
    virtual int GetHttpStatus();
    virtual bool IsSessionOpen();
    virtual void ResetRequest();
    virtual bool OpenSession();
    virtual bool OpenConnection();
    virtual bool OpenRequest();
    virtual bool SetHeaderReq();
    virtual bool SendData(const RawByteString& AData);
    virtual bool ReceiveResponse();
    virtual int ReadData(char* ABuffer, int ASize);
    virtual bool SetConnectionTimeOut();
    virtual bool SetConnectionSSL();
    virtual bool SetConnectionCertificate();
    virtual bool SetConnectionSecurityFlags();
    virtual bool SetProxyUser();
    // Closes request, connection and session. From another thread while
    // Execute runs it makes the blocked step fail; the connection itself is
    // closed by the thread running Execute.
    virtual void CloseHandles();
    virtual std::string GetWinInetError(std::uint32_t ErrorCode);
    virtual void Execute(TStream& Resp);
    virtual void Abortar();

    void Clear();
    void Execute(const RawByteString& DataToPost, TStream& AResp);

    // The request header block (Host first, then HeaderReq with
    // Content-Type, Accept-Charset and SOAPAction set), lines with CR LF.
    std::string BuildRequestHeaders();
    // Fills ProxyHost (and ProxyPort) from https_proxy / HTTPS_PROXY.
    void FindIEProxy();

protected:
    // Raises "Conexão foi abortada" when the session is closed.
    void CheckNotAborted();
    void UpdateErrorCodes();
    void Trace(const std::string& ATexto);
    static std::string BoolStr(bool v) { return v ? "True" : "False"; }
    TVrelRequisicaoNativa& Nativo() { return *FNativo; }
    // Steps shared by both libraries over the native request; those that
    // can fail record the codes (UpdateErrorCodes) and return False / -1.
    void AbrirSessaoNativa(const std::string& AAgente, bool ASemProxyParaLocalhost);
    void AbrirConexaoNativa();
    void AbrirRequisicaoNativa();
    void AjustarCertificadoNativo();
    void AjustarVerificacaoNativa();
    void AjustarUsuarioProxyNativo();
    bool EnviarNativo(const RawByteString& AData, bool ACabecalhoApartado);
    bool ReceberNativo();
    int LerNativo(char* ABuffer, int ASize);
    // Records a failure found before any network work.
    void FalhaNativa(int ACodigo, const std::string& ADetalhe);
    int StatusNativo() { return FpRequest ? FNativo->Status() : 0; }
    // The header block of the send under way (built once per send).
    const std::string& TextoCabecalho() const { return FTextoCabecalho; }

    // The opaque handles: set while open.
    std::atomic<bool> FpSession{false};
    std::atomic<bool> FpConnection{false};
    std::atomic<bool> FpRequest{false};

private:
    [[noreturn]] void Falha(const std::string& AFormato);
    void CheckProxyParams();
    // Sets up the next pass after a redirect answer.
    void AdjustForRedirection();
    void UmaPassagem(TStream& Resp);
    // Empties Resp and raises TextoRespostaMaiorQue(LimiteResposta).
    [[noreturn]] void RecusarRespostaMaior(TStream& Resp);

    std::unique_ptr<TVrelRequisicaoNativa> FNativo;
    THttpHeader FHeaderReq, FHeaderResp;
    std::string FMethod = "GET";
    std::string FURL, FURI, FProt, FHost, FPort;
    int FHttpResultCode = 0;
    int FInternalErrorCode = 0;
    int FRedirections = 0;
    std::string FTextoCabecalho;
    // Held while Execute runs; the thread running it (default id: none).
    std::mutex FExecutando;
    // Abortar came from another thread during this Execute: no further pass
    // (a redirect) starts. Spent when that Execute ends, never before.
    std::atomic<bool> FAbortado{false};
    std::atomic<std::thread::id> FThreadExecute{};
};

// The text of a WinINet-style error number: "Erro: <code> - <text>", "" for 0.
std::string TextoErroInternet(std::uint32_t ErrorCode);

}  // namespace vrel
