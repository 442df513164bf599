// HTTP client: one HTTP/0.9, 1.0 or 1.1 request per call over the blocking
// TCP socket, with TLS for "https" URLs.
//
// THTTPSend builds the request header block, sends the body, reads the status
// line and the header fields, and reads the body by content length, chunks
// or connection close. A connection stays open between calls when the
// protocol and the server allow it. Plain HTTP goes to a proxy with absolute
// URIs; HTTPS crosses a proxy through a CONNECT tunnel. It also handles
// "Expect: 100-continue", basic authentication, byte ranges and cookies.
//
// Nothing here raises on network or protocol failures: HTTPMethod returns
// False and the socket's LastError / LastErrorDesc tell why (FailureText as
// well when the client itself refused something); HTTP error statuses are not
// failures at this level (the caller judges ResultCode).
//
// A reply's status and header lines are bounded: each at most
// kHttpMaxHeaderLine bytes and complete within Timeout, at most
// kHttpMaxHeaderLines of them (interim answers and trailers included). Its
// body is at most MaxReplyBody bytes, and the whole call ends within
// kHttpCallTimeoutFactor times Timeout however slowly the bytes arrive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/Quibblock.h"
#include "platform/Streams.h"
#include "platform/StringList.h"

namespace vrel {

// Longest status, header, chunk-size or trailer line accepted.
inline constexpr int kHttpMaxHeaderLine = 32768;
// Most lines the head of one reply may have, with its interim answers (and
// most trailer lines after a chunked body).
inline constexpr int kHttpMaxHeaderLines = 256;
// Most empty lines taken before a chunk-size line (the CR LF that ends the
// previous chunk reads as one).
inline constexpr int kHttpMaxEmptyLinesBeforeChunk = 8;
// Largest reply body a client keeps; a longer one fails the call.
inline constexpr std::int64_t kHttpMaxReplyBody = std::int64_t(128) * 1024 * 1024;
// A whole call (connecting, sending, the reply's head and body) lasts at most
// this many times the time-out of one wait.
inline constexpr int kHttpCallTimeoutFactor = 3;

// Framing of the response body being read.
enum TTransferEncoding : std::uint8_t {
    TE_UNKNOWN,   // read until the server closes the connection
    TE_IDENTITY,  // read by Content-Length
    TE_CHUNKED    // chunked transfer coding
};

class THTTPSend : public TQuibClient {
public:
    THTTPSend();
    ~THTTPSend() override;
    THTTPSend(const THTTPSend&) = delete;
    THTTPSend& operator=(const THTTPSend&) = delete;

    // ---- Plain settings ------------------------------------------------------
    // Content type of the request body; after a call, the response's.
    std::string MimeType = "text/html";
    // "1.0", "1.1" or "0.9".
    std::string Protocol = "1.0";
    // Ask the server to keep the connection (kept only with Protocol "1.1").
    bool KeepAlive = true;
    // Seconds sent in the Keep-Alive header.
    int KeepAliveTimeout = 300;
    // Send "Expect: 100-continue" with a request body (Protocol "1.1" only).
    bool Status100 = false;
    std::string ProxyHost;
    std::string ProxyPort = "8080";
    std::string ProxyUser;
    std::string ProxyPass;
    std::string UserAgent = "Mozilla/4.0 (compatible; Quib)";
    // Byte range to ask for; both 0 (or less) for the whole resource.
    std::int64_t RangeStart = 0;
    std::int64_t RangeEnd = 0;
    // Write a port that is not the protocol's default into the Host header.
    bool AddPortNumberToHost = true;
    // Largest response body kept; a longer one fails the call (10055, see
    // FailureText) without being read further.
    std::int64_t MaxReplyBody = kHttpMaxReplyBody;
    // When set (GetTickCount64 ms), no call ends later, whatever its own
    // deadline: the calls a caller makes for one request (the redirects it
    // follows) share one end. 0: each call ends on its own deadline only.
    std::uint64_t CallEndLimit = 0;
    // When set (not owned), used instead of Document for the request body
    // and for the response body respectively.
    TStream* InputStream = nullptr;
    TStream* OutputStream = nullptr;

    // ---- State -----------------------------------------------------------------
    TTCPBlockSocket* Sock() const { return sock_.get(); }
    // Before a call: extra request header lines. After it: the response's
    // status line and header fields (continuation lines joined).
    TStringList& Headers() { return headers_; }
    const TStringList& Headers() const { return headers_; }
    // Lines "name=value"; sent with requests, updated from responses. A
    // cookie a server set is sent back only to that server's host; a cookie
    // the caller adds goes to every host.
    TStringList& Cookies() { return cookies_; }
    const TStringList& Cookies() const { return cookies_; }
    // Request body before a call, response body after it (unless the streams
    // above are set).
    TMemoryStream& Document() { return document_; }
    const TMemoryStream& Document() const { return document_; }
    int ResultCode() const { return resultCode_; }
    const std::string& ResultString() const { return resultString_; }
    // Bytes of the last response body as received (all chunks of a chunked
    // body, everything up to the close of a close-delimited one).
    std::int64_t DownloadSize() const { return downloadSize_; }
    // Bytes of the last request body sent; a body below 65,536 bytes goes
    // out with the header block and is counted together with it.
    std::int64_t UploadSize() const { return uploadSize_; }

    // ---- Operations ----------------------------------------------------------
    // Range 0 and 0, Document emptied, request and response streams
    // truncated, Headers emptied, MimeType "text/html". Cookies stay.
    void Clear();
    // One request. True when no socket error stopped the exchange, whatever
    // the status code. A method or URL holding a CR or LF is refused before
    // anything is sent (10022, see FailureText). A kept connection that the
    // server turns out to have closed (reset before any byte of the answer)
    // is replaced once by a new connection, over which the request goes again
    // when that cannot submit it twice: an idempotent method (GET, HEAD,
    // OPTIONS, TRACE, PUT, DELETE), or nothing of the request written.
    bool HTTPMethod(const std::string& Method, const std::string& URL);
    // Why the last HTTPMethod failed when the client itself stopped it (a
    // line break in the request, a reply over the limits); empty otherwise.
    const std::string& FailureText() const { return failureText_; }
    // The last HTTPMethod stopped because the reply body would pass
    // MaxReplyBody (announced so, or grown so).
    bool ReplyBodyTooLarge() const { return bodyTooLarge_; }
    // ResultCode and ResultString from a status line.
    void DecodeStatus(const std::string& Value);
    // Makes the running operation stop (the socket's stop flag).
    void Abort();

protected:
    // Body readers; each appends to the response stream and returns True
    // when the socket reported no error.
    virtual bool ReadUnknown();
    virtual bool ReadIdentity(std::int64_t Size);
    virtual bool ReadChunked();

    // Reuses the open connection to the target when possible, otherwise
    // connects anew (with TLS when asked).
    bool ReuseOrConnect(bool UseTLS);
    bool InternalConnect(bool UseTLS);
    // Stores the response's Set-Cookie values in Cookies.
    void ParseCookies();

private:
    TStream& RequestStream() { return InputStream ? *InputStream : document_; }
    TStream& ResponseStream() { return OutputStream ? *OutputStream : document_; }
    // The header block of the request (every line of Headers with CR LF).
    RawByteString BuildHeaderBlock() const;
    // "name=value; ..." of the cookies that may go to the host.
    std::string CookieHeaderFor(const std::string& Host) const;
    // Sends the header block and the body; False on a socket error.
    bool SendRequest(const RawByteString& HeaderBlock, bool Expect100, std::string& FinalStatusLine);
    // Reads the first non-empty line of the answer; False on a socket error.
    bool ReadFirstLine(std::string& Line);
    // Puts the status line into Headers: the final answer to "Expect:
    // 100-continue" when there is one, else FirstLine and the lines after
    // it, skipping interim 1xx answers.
    void ReadStatus(const std::string& FinalStatusLine, std::string FirstLine);
    // Reads and unfolds the header fields of the response into Headers.
    void ReadHeaderFields(bool ProxyMode, bool& CloseAfter, std::int64_t& ContentLength);
    // Closes the socket and forgets the open connection.
    void DropConnection();
    // Reads and discards lines up to the next empty one.
    void SkipToEmptyLine();
    // One line of the reply's head (status, header field, interim answer,
    // trailer) within the limits; "" with the socket's error set otherwise.
    std::string RecvHeadLine();
    // The time the next wait may take: Timeout, less when the call's end is
    // nearer (at least 1 ms; then the wait is marked as cut short).
    int WaitTime();
    // True, with the socket's error and FailureText set, once the call has
    // run for its whole time (or its last wait, cut short by that end, timed out).
    bool CallTimeIsOver();
    // True, with the socket's error and FailureText set, when a body of that
    // many bytes in all would pass MaxReplyBody.
    bool BodyTooLarge(std::int64_t total);

    std::unique_ptr<TTCPBlockSocket> sock_;
    TStringList headers_;
    TStringList cookies_;
    TMemoryStream document_;
    int resultCode_ = 0;
    std::string resultString_;
    std::string failureText_;
    // Head lines read for the reply being read.
    int headLines_ = 0;
    // When the running call must end (milliseconds of GetTickCount64); 0: no bound.
    std::uint64_t callEnd_ = 0;
    // The last WaitTime was shortened to the call's end.
    bool waitCut_ = false;
    std::int64_t downloadSize_ = 0;
    std::int64_t uploadSize_ = 0;
    // Host and port of the open connection; empty when there is none.
    std::string aliveHost_;
    std::string alivePort_;
    // Whether the kept connection is TLS and the digest of the TLS settings
    // it was opened with.
    bool aliveTLS_ = false;
    RawByteString aliveTLSSettings_;
    // The last ReuseOrConnect kept the open connection.
    bool connectionReused_ = false;
    // Some line of the answer arrived for the request being made.
    bool answerStarted_ = false;
    // Framing of the response being read.
    TTransferEncoding transferEncoding_ = TE_UNKNOWN;
    // The body reader met a stream it cannot resynchronise on.
    bool framingBroken_ = false;
    // BodyTooLarge stopped the running call.
    bool bodyTooLarge_ = false;
    // The host of the request being made (the URL's, not the proxy's).
    std::string requestHost_;
    // Host that set each cookie, by lower-case cookie name.
    std::map<std::string, std::string> cookieHosts_;
};

}  // namespace vrel
