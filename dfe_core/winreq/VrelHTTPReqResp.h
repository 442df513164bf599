// THTTPReqResp: a small SOAP-over-HTTP transport on the native request (the
// one the TDFeHttpIndy back-end drives). Execute posts a request stream to
// URL and writes the reply body to a stream; just before the post the
// OnBeforePost handler may set the request's options through a
// THandleRequisicao (client certificate, security flags, proxy account,
// extra header lines). A transfer that does not complete raises
// ESOAPHTTPException; any HTTP status is a reply, left in StatusCode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dfe_core/winreq/VrelRequisicaoNativa.h"
#include "foundation/VrelBase.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace vrel {

// A transfer of THTTPReqResp that did not complete: the error number (as in
// TextoErroInternet) beside the text.
class ESOAPHTTPException : public Exception {
public:
    ESOAPHTTPException(std::string AMensagem, int ACodigo) : Exception(std::move(AMensagem)), FCodigo(ACodigo) {}
    int Codigo() const { return FCodigo; }

private:
    int FCodigo;
};

// Request security flags (the bits that relax the server's checks).
inline constexpr std::uint32_t SECURITY_FLAG_IGNORE_REVOCATION = 0x80;
inline constexpr std::uint32_t SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x100;
inline constexpr std::uint32_t SECURITY_FLAG_IGNORE_WRONG_USAGE = 0x200;
inline constexpr std::uint32_t SECURITY_FLAG_IGNORE_CERT_CN_INVALID = 0x1000;
inline constexpr std::uint32_t SECURITY_FLAG_IGNORE_CERT_DATE_INVALID = 0x2000;

class THTTPReqResp;

// The options of the request about to be posted. Each setter returns False
// when it cannot apply (the transfer was cancelled, a certificate without
// its key), leaving the reason in LastError.
class THandleRequisicao {
public:
    bool SetClientCertificate(const TCertContext* ACertContext);
    bool QuerySecurityFlags(std::uint32_t& AFlags);
    // Any of the unknown-CA, name and date bits switches the server check off.
    bool SetSecurityFlags(std::uint32_t AFlags);
    bool SetProxyUserName(const std::string& AValue);
    bool SetProxyPassword(const std::string& AValue);
    // "Name: value"; with AReplace a line of the same name is replaced.
    bool AddRequestHeader(const std::string& ALinha, bool AReplace);
    int LastError() const { return FLastError; }

private:
    friend class THTTPReqResp;
    explicit THandleRequisicao(THTTPReqResp& ATransporte) : FTransporte(ATransporte) {}
    bool Aberta();

    THTTPReqResp& FTransporte;
    const TCertContext* FCertContext = nullptr;
    std::uint32_t FFlags = 0;
    std::string FProxyUser, FProxyPass;
    int FLastError = 0;
};

class THTTPReqResp {
public:
    THTTPReqResp();
    ~THTTPReqResp();
    THTTPReqResp(const THTTPReqResp&) = delete;
    THTTPReqResp& operator=(const THTTPReqResp&) = delete;

    std::string Proxy;      // "host:port"; empty: direct
    std::string UserName;   // the proxy's account
    std::string Password;
    std::string URL;
    bool UseUTF8InHeader = false;  // charset=utf-8 on the default media type
    std::string SoapAction;
    int ConnectTimeout = 0;  // ms; the longest of the three bounds every wait
    int SendTimeout = 0;
    int ReceiveTimeout = 0;
    // Largest reply body kept (0: only TetoResposta): one announced or
    // grown larger fails with TextoRespostaMaiorQue, none of it kept.
    std::int64_t LimiteResposta = 0;
    // The ceiling over any bound of the caller's (kMaxBytesResposta; tests
    // set a smaller one): a body past it fails as a faulty reply.
    std::int64_t TetoResposta = kMaxBytesResposta;
    // Where the server's certificate may be issued from (empty: "CA/"
    // beside the program) and who hears that a check was switched off.
    std::string PastaCertificadosCA;
    std::function<void(const std::string&)> OnAviso;
    // Called with the request's options just before the post.
    std::function<void(THTTPReqResp& Sender, THandleRequisicao& Request)> OnBeforePost;

    // Gives the request a Content-Type when it has none: "text/xml", with
    // "; charset=utf-8" under UseUTF8InHeader.
    void CheckContentType();
    // Posts the request stream (from its position) to URL and writes the
    // reply body to the response stream; raises ESOAPHTTPException when the
    // transfer does not complete.
    void Execute(TStream& ARequest, TStream& AResponse);
    // Ends the transfer running on another thread (it raises); the transport
    // stays cancelled. Safe from any thread.
    void Cancelar();

    // Status of the last reply (0 when none came).
    int StatusCode() const { return FStatusCode; }
    // Error number of the last transfer (0 when it completed) and its text
    // with what more is known (the refused server and why).
    int LastError() const { return FLastError; }
    const std::string& LastErrorText() const { return FLastErrorText; }

private:
    friend class THandleRequisicao;
    [[noreturn]] void Falha();

    std::unique_ptr<TVrelRequisicaoNativa> FNativo;
    THttpHeader FCabecalhos;
    std::atomic<bool> FCancelado{false};
    int FStatusCode = 0;
    int FLastError = 0;
    std::string FLastErrorText;
};

}  // namespace vrel
