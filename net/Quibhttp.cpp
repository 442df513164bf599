#include "net/Quibhttp.h"

#include <algorithm>
#include <vector>

#include "foundation/Quibcode.h"
#include "foundation/Quibip.h"
#include "foundation/Quibutil.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Text.h"

namespace vrel {

namespace {

constexpr const char* kCRLF = "\r\n";
// A request body below this size goes out in one send with its header block.
constexpr std::int64_t kSingleSendLimit = 65536;
// Hexadecimal digits a chunk size may have (keeps the value in 60 bits).
constexpr std::size_t kMaxChunkSizeDigits = 15;

// The value of a header line "Name: value" after its first ":", trimmed.
std::string FieldValue(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : Trim(std::string_view(line).substr(colon + 1));
}

// The chunk size of a chunk-size line: the hexadecimal number before the
// first space and the first ";" (extensions), trimmed. -1 when the text is
// not a hexadecimal number.
std::int64_t ParseChunkSize(const std::string& line) {
    std::string text = line.substr(0, line.find(' '));
    text = Trim(text.substr(0, text.find(';')));
    if (text.empty() || text.size() > kMaxChunkSizeDigits) return -1;
    std::int64_t size = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return -1;
        size = size * 16 + digit;
    }
    return size;
}

std::string BracketIPv6(const std::string& host) { return IsIP6Address(host) ? "[" + host + "]" : host; }

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Methods whose repetition has the effect of one request (RFC 9110, 9.2.2).
bool IsIdempotent(const std::string& method) {
    for (const char* name : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (SameText(method, name)) return true;
    return false;
}

// Makes every receive of a scope count its time-out for the whole call, not
// for each packet, so bytes trickling in cannot stretch it.
class TWholeCallTimeouts {
public:
    explicit TWholeCallTimeouts(TBlockSocket& sock) : sock_(sock), saved_(sock.InterPacketTimeout) {
        sock_.InterPacketTimeout = false;
    }
    ~TWholeCallTimeouts() { sock_.InterPacketTimeout = saved_; }
    TWholeCallTimeouts(const TWholeCallTimeouts&) = delete;
    TWholeCallTimeouts& operator=(const TWholeCallTimeouts&) = delete;

private:
    TBlockSocket& sock_;
    bool saved_;
};

}  // namespace

THTTPSend::THTTPSend() : sock_(std::make_unique<TTCPBlockSocket>()) {
    sock_->Owner = this;
    sock_->ConvertLineEnd = true;
    sock_->SetSizeRecvBuffer(65536);
    sock_->SetSizeSendBuffer(65536);
    Timeout = 90000;
    TargetPort = "80";
}

THTTPSend::~THTTPSend() = default;

void THTTPSend::Clear() {
    RangeStart = 0;
    RangeEnd = 0;
    document_.Clear();
    if (InputStream) {
        InputStream->SetSize(0);
        InputStream->SetPosition(0);
    }
    if (OutputStream) {
        OutputStream->SetSize(0);
        OutputStream->SetPosition(0);
    }
    headers_.Clear();
    MimeType = "text/html";
}

void THTTPSend::DecodeStatus(const std::string& Value) {
    const std::size_t space = Value.find(' ');
    const std::string s = space == std::string::npos ? std::string() : Trim(std::string_view(Value).substr(space + 1));
    const std::size_t split = s.find(' ');
    resultCode_ = StrToIntDef(s.substr(0, split), 0);
    resultString_ = split == std::string::npos ? std::string() : Trim(std::string_view(s).substr(split + 1));
}

void THTTPSend::Abort() { sock_->StopFlag = true; }

void THTTPSend::DropConnection() {
    sock_->CloseSocket();
    aliveHost_.clear();
    alivePort_.clear();
}

// ---- Connection ------------------------------------------------------------

bool THTTPSend::ReuseOrConnect(bool UseTLS) {
    // A kept connection to the same place is reused unless the server has
    // already said something (usually its close): then it is not in the
    // state a new request needs. A TLS connection serves only under the TLS
    // settings it was opened with (another client certificate, the server
    // check switched on, other trust anchors or protocol: a new connection).
    connectionReused_ = sock_->Socket() != -1 && aliveHost_ == TargetHost && alivePort_ == TargetPort &&
                        !aliveHost_.empty() && aliveTLS_ == UseTLS &&
                        (!UseTLS || aliveTLSSettings_ == sock_->SSL()->SettingsDigest()) && !sock_->CanReadEx(0);
    return connectionReused_ || InternalConnect(UseTLS);
}

bool THTTPSend::InternalConnect(bool UseTLS) {
    aliveHost_.clear();
    alivePort_.clear();
    const TConnectionTimeoutBound bound(*sock_, Timeout);
    sock_->CloseSocket();
    if (Timeout > 0) {
        // A server that stops reading the request body makes the send give
        // up after Timeout instead of blocking for ever (TLS waits as long).
        sock_->SetSendTimeout(Timeout);
        sock_->NonblockSendTimeout = Timeout;
    }
    sock_->Bind(IPInterface, "0");
    if (sock_->LastError() != 0) return false;
    sock_->Connect(TargetHost, TargetPort);
    if (sock_->LastError() != 0) {
        if (sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
        return false;
    }
    if (UseTLS) {
        sock_->SSLDoConnectTo(TargetHost);
        if (sock_->LastError() != 0) {
            // A server that stops in the middle of the handshake: the call's
            // end, or the wait for one of its pieces, ran out.
            if (sock_->LastError() == WSAETIMEDOUT && !CallTimeIsOver())
                failureText_ = "The TLS handshake timed out: the server sent nothing for " +
                               std::to_string(sock_->ConnectionTimeout) + " ms";
            return false;
        }
    }
    aliveHost_ = TargetHost;
    alivePort_ = TargetPort;
    aliveTLS_ = UseTLS;
    aliveTLSSettings_ = UseTLS ? sock_->SSL()->SettingsDigest() : RawByteString();
    return true;
}

// ---- Request -----------------------------------------------------------------

std::string THTTPSend::CookieHeaderFor(const std::string& Host) const {
    std::string result;
    for (int i = 0; i < cookies_.Count(); ++i) {
        const std::string& line = cookies_[i];
        const std::size_t eq = line.find('=');
        const std::string name = LowerCase(eq == std::string::npos ? line : line.substr(0, eq));
        const auto owner = cookieHosts_.find(name);
        if (owner != cookieHosts_.end() && !SameText(owner->second, Host)) continue;
        if (!result.empty()) result += "; ";
        result += line;
    }
    return result;
}

RawByteString THTTPSend::BuildHeaderBlock() const {
    if (Protocol == "0.9") return headers_.Count() > 0 ? headers_[0] + kCRLF : RawByteString(kCRLF);
    RawByteString block;
    for (const std::string& line : headers_) {
        block += line;
        block += kCRLF;
    }
    return block;
}

bool THTTPSend::SendRequest(const RawByteString& HeaderBlock, bool Expect100, std::string& FinalStatusLine) {
    TStream& body = RequestStream();
    body.SetPosition(0);
    const std::int64_t bodySize = body.Size();
    FinalStatusLine.clear();
    if (Expect100) {
        sock_->SendString(HeaderBlock);
        if (sock_->LastError() != 0) return false;
        std::string line;
        do {
            line = RecvHeadLine();
        } while (line.empty() && sock_->LastError() == 0);
        if (sock_->LastError() != 0) return false;
        answerStarted_ = true;
        DecodeStatus(line);
        if (resultCode_ >= 100 && resultCode_ <= 199) {
            SkipToEmptyLine();
            if (sock_->LastError() != 0) return false;
            sock_->SendStreamRaw(body);
            uploadSize_ = bodySize;
        } else {
            // A final answer instead of "go on": the body is not sent and
            // this status line is the response; its header fields are still
            // on the socket and are read with it.
            FinalStatusLine = line;
        }
    } else if (bodySize > 0 && bodySize < kSingleSendLimit) {
        const RawByteString bytes = HeaderBlock + body.ReadString(bodySize);
        sock_->SendString(bytes);
        uploadSize_ = static_cast<std::int64_t>(bytes.size());
    } else if (bodySize > 0) {
        sock_->SendString(HeaderBlock);
        if (sock_->LastError() == 0) sock_->SendStreamRaw(body);
        uploadSize_ = bodySize;
    } else {
        sock_->SendString(HeaderBlock);
    }
    return sock_->LastError() == 0;
}

// ---- Response ----------------------------------------------------------------

int THTTPSend::WaitTime() {
    waitCut_ = false;
    if (callEnd_ == 0) return Timeout;
    const std::uint64_t now = GetTickCount64();
    const std::uint64_t left = now >= callEnd_ ? 1 : callEnd_ - now;
    if (left >= static_cast<std::uint64_t>(Timeout)) return Timeout;
    waitCut_ = true;
    return static_cast<int>(left);
}

bool THTTPSend::CallTimeIsOver() {
    // A wait that the call's end cut short (here, or in the socket, which
    // knows the end as its deadline) and that timed out is that end.
    const bool cutWaitTimedOut = (waitCut_ || sock_->DeadlineReached()) && sock_->LastError() == WSAETIMEDOUT;
    if (callEnd_ == 0 || (!cutWaitTimedOut && GetTickCount64() < callEnd_)) return false;
    failureText_ = "The call took longer than " + std::to_string(kHttpCallTimeoutFactor) + " times its time-out (" +
                   std::to_string(static_cast<std::int64_t>(Timeout) * kHttpCallTimeoutFactor) + " ms)";
    sock_->SetLastError(WSAETIMEDOUT);
    return true;
}

bool THTTPSend::BodyTooLarge(std::int64_t total) {
    if (total <= MaxReplyBody) return false;
    failureText_ = "The reply body is larger than " + std::to_string(MaxReplyBody) + " bytes";
    bodyTooLarge_ = true;
    sock_->SetLastError(WSAENOBUFS);
    return true;
}

std::string THTTPSend::RecvHeadLine() {
    if (CallTimeIsOver()) return {};
    if (headLines_ >= kHttpMaxHeaderLines) {
        failureText_ = "The reply has more than " + std::to_string(kHttpMaxHeaderLines) + " header lines";
        sock_->SetLastError(WSAENOBUFS);
        return {};
    }
    ++headLines_;
    std::string line = sock_->RecvStringLimited(WaitTime(), kHttpMaxHeaderLine);
    if (sock_->LastError() == WSAENOBUFS)
        failureText_ = "A line of the reply is longer than " + std::to_string(kHttpMaxHeaderLine) + " bytes";
    if (sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
    return line;
}

void THTTPSend::SkipToEmptyLine() {
    while (sock_->LastError() == 0 && !RecvHeadLine().empty()) {
    }
}

bool THTTPSend::ReadFirstLine(std::string& Line) {
    do {
        Line = RecvHeadLine();
    } while (Line.empty() && sock_->LastError() == 0);
    if (sock_->LastError() != 0) return false;
    answerStarted_ = true;
    return true;
}

void THTTPSend::ReadStatus(const std::string& FinalStatusLine, std::string FirstLine) {
    if (!FinalStatusLine.empty()) {
        headers_.Add(FinalStatusLine);
        return;
    }
    TStream& out = ResponseStream();
    do {
        std::string line = std::move(FirstLine);
        FirstLine.clear();
        if (line.empty() && !ReadFirstLine(line)) break;
        if (StartsText("HTTP/", line)) {
            DecodeStatus(line);
            // An interim answer (100 Continue, 102, 103) carries its own
            // header block; only the final response is kept.
            if (resultCode_ >= 100 && resultCode_ <= 199 && resultCode_ != 101) {
                SkipToEmptyLine();
                continue;
            }
            headers_.Add(line);
        } else {
            // A simple (HTTP/0.9) response: no status, the line is body, and
            // counts against the body's bound like every byte kept.
            const auto kept = static_cast<std::int64_t>(line.size() + 2);
            if (BodyTooLarge(downloadSize_ + kept)) break;
            out.WriteString(line);
            out.WriteString(kCRLF);
            downloadSize_ += kept;
            resultCode_ = 0;
        }
    } while (resultCode_ >= 100 && resultCode_ <= 199 && resultCode_ != 101 && sock_->LastError() == 0);
}

void THTTPSend::ReadHeaderFields(bool ProxyMode, bool& CloseAfter, std::int64_t& ContentLength) {
    TStringList raw;
    for (;;) {
        const std::string line = RecvHeadLine();
        if (line.empty()) break;  // the empty line, or an error
        raw.Add(line);
    }
    // An empty last entry lets the final field take its continuation lines.
    raw.Add("");
    bool keepAliveAsked = false;
    int index = 0;
    while (index < raw.Count() - 1) {
        const std::string field = ReadFoldedHeader(raw, index);
        headers_.Add(field);
        const std::string upper = UpperCase(field);
        if (StartsStr("CONTENT-LENGTH:", upper)) {
            ContentLength = StrToInt64Def(FieldValue(field), -1);
            if (transferEncoding_ == TE_UNKNOWN) transferEncoding_ = TE_IDENTITY;
        } else if (StartsStr("CONTENT-TYPE:", upper)) {
            MimeType = FieldValue(field);
        } else if (StartsStr("TRANSFER-ENCODING:", upper)) {
            if (Pos("CHUNKED", FieldValue(upper)) > 0) transferEncoding_ = TE_CHUNKED;
        } else if (StartsStr("CONNECTION:", upper) || (ProxyMode && StartsStr("PROXY-CONNECTION:", upper))) {
            // A proxy answers for the hop to it with either field.
            const std::string value = FieldValue(upper);
            if (Pos("CLOSE", value) > 0) CloseAfter = true;
            if (Pos("KEEP-ALIVE", value) > 0) keepAliveAsked = true;
        }
    }
    // An HTTP/1.0 server closes after its response unless it said otherwise.
    if (headers_.Count() > 0 && StartsText("HTTP/1.0", headers_[0]) && !keepAliveAsked) CloseAfter = true;
}

bool THTTPSend::ReadUnknown() {
    TStream& out = ResponseStream();
    const TWholeCallTimeouts wholeCall(*sock_);
    for (;;) {
        if (CallTimeIsOver()) return false;
        const RawByteString packet = sock_->RecvPacket(WaitTime());
        if (sock_->LastError() != 0) break;
        if (BodyTooLarge(downloadSize_ + static_cast<std::int64_t>(packet.size()))) return false;
        out.WriteString(packet);
        downloadSize_ += static_cast<std::int64_t>(packet.size());
    }
    // The server ends such a body by closing the connection.
    if (sock_->LastError() == WSAECONNRESET) {
        sock_->ResetLastError();
        return true;
    }
    if (sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
    return false;
}

bool THTTPSend::ReadIdentity(std::int64_t Size) {
    if (Size <= 0) return true;
    // A body announced longer than allowed is refused before any of it is read.
    if (BodyTooLarge(downloadSize_ + Size)) return false;
    TStream& out = ResponseStream();
    const TWholeCallTimeouts wholeCall(*sock_);
    // Each read takes what has come, so a body that arrives steadily is read
    // until the call's end, as chunks and a close-delimited body are; only a
    // wait in which nothing comes ends it early.
    std::string buffer(static_cast<std::size_t>(std::min<std::int64_t>(Size, 65536)), '\0');
    std::int64_t left = Size;
    while (left > 0) {
        if (CallTimeIsOver()) return false;
        const int piece = static_cast<int>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
        const int got = sock_->RecvBufferSome(buffer.data(), piece, WaitTime());
        if (sock_->LastError() != 0) {
            if (sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
            return false;
        }
        // A read that brought nothing and no error is not the body's end (the
        // length tells where that is, a close is 10054): it is asked for again
        // while the call's time lasts.
        if (got <= 0) continue;
        out.WriteBuffer(buffer.data(), got);
        downloadSize_ += got;
        left -= got;
    }
    return true;
}

bool THTTPSend::ReadChunked() {
    for (;;) {
        // The CR LF after the previous chunk's data reads as an empty line;
        // a server that sends nothing but empty lines is cut short.
        std::string line;
        int emptyLines = 0;
        for (;;) {
            if (CallTimeIsOver()) return false;
            line = sock_->RecvStringLimited(WaitTime(), kHttpMaxHeaderLine);
            if (!line.empty() || sock_->LastError() != 0) break;
            if (++emptyLines > kHttpMaxEmptyLinesBeforeChunk) {
                failureText_ = "More than " + std::to_string(kHttpMaxEmptyLinesBeforeChunk) +
                               " empty lines before a chunk size";
                sock_->SetLastError(WSAENOBUFS);
                framingBroken_ = true;
                return false;
            }
        }
        if (sock_->LastError() == WSAENOBUFS)
            failureText_ = "A chunk-size line of the reply is longer than " + std::to_string(kHttpMaxHeaderLine) + " bytes";
        if (sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
        if (sock_->LastError() != 0) break;
        const std::int64_t size = ParseChunkSize(line);
        if (size < 0) {
            // Not a chunk-size line: the body cannot be delimited any more.
            failureText_ = "A chunk-size line of the reply is not a hexadecimal number";
            framingBroken_ = true;
            return false;
        }
        if (size == 0) {
            // The last chunk: the trailer fields up to the empty line that
            // ends the message belong to this response, not to the next.
            headLines_ = 0;
            SkipToEmptyLine();
            break;
        }
        if (!ReadIdentity(size)) break;
    }
    return sock_->LastError() == 0;
}

void THTTPSend::ParseCookies() {
    for (const std::string& line : headers_) {
        if (!StartsText("set-cookie:", line)) continue;
        std::string s = line.substr(line.find(':') + 1);
        s = Trim(s.substr(0, s.find(';')));
        const std::size_t eq = s.find('=');
        const std::string name = Trim(s.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : Trim(s.substr(eq + 1));
        if (name.empty()) continue;
        cookies_.SetValues(name, value);
        if (value.empty())
            cookieHosts_.erase(LowerCase(name));
        else
            cookieHosts_[LowerCase(name)] = requestHost_;
    }
}

// ---- The request ---------------------------------------------------------------

bool THTTPSend::HTTPMethod(const std::string& Method, const std::string& URL) {
    resultCode_ = 500;
    resultString_.clear();
    failureText_.clear();
    downloadSize_ = 0;
    uploadSize_ = 0;
    framingBroken_ = false;
    bodyTooLarge_ = false;
    waitCut_ = false;
    callEnd_ = Timeout > 0 ? GetTickCount64() + static_cast<std::uint64_t>(Timeout) * kHttpCallTimeoutFactor : 0;
    if (CallEndLimit != 0) callEnd_ = callEnd_ == 0 ? CallEndLimit : std::min(callEnd_, CallEndLimit);
    // The socket knows the call's end too: connecting, the TLS handshake and
    // sending the request end there, however the peer paces them.
    const TDeadlineScope deadline(*sock_, callEnd_);
    // A line break would end the request line early and let the rest of the
    // URL (or method) reach the server as header lines of its own.
    if (HasLineBreak(Method) || HasLineBreak(URL)) {
        failureText_ = HasLineBreak(Method) ? "The method contains a line break" : "The URL contains a line break";
        sock_->SetLastError(WSAEINVAL);
        return false;
    }

    std::string protocol, user, password, host, port, path, parameters;
    std::string uri = SplitUrl(Trim(URL), protocol, user, password, host, port, path, parameters);
    user = URLDecode(user);
    password = URLDecode(password);
    if (user.empty()) {
        user = UserName;
        password = Password;
    }
    requestHost_ = host;
    const bool https = SameText(protocol, "https");

    bool proxyMode = false;
    if (https) {
        sock_->HTTPTunnelIP = ProxyHost;
        sock_->HTTPTunnelPort = ProxyPort;
        sock_->HTTPTunnelUser = ProxyUser;
        sock_->HTTPTunnelPass = ProxyPass;
    } else {
        sock_->HTTPTunnelIP.clear();
        sock_->HTTPTunnelPort.clear();
        sock_->HTTPTunnelUser.clear();
        sock_->HTTPTunnelPass.clear();
        proxyMode = !ProxyHost.empty();
    }

    // The header block, from the top; the caller's lines follow.
    const std::string hostText = BracketIPv6(host);
    const TStream& requestBody = RequestStream();
    const std::int64_t bodySize = requestBody.Size();
    std::vector<std::string> lines;
    if (proxyMode) uri = protocol + "://" + hostText + ":" + port + uri;
    if (uri == "/*") uri = "*";
    std::string requestLine = UpperCase(Method) + " " + uri;
    if (Protocol != "0.9") requestLine += " HTTP/" + Protocol;
    lines.push_back(requestLine);

    std::string hostLine = "Host: " + hostText;
    if (AddPortNumberToHost) {
        const std::string lowerProtocol = LowerCase(protocol);
        if ((lowerProtocol == "http" && port != "80") || (lowerProtocol == "https" && port != "443"))
            hostLine += ":" + port;
    }
    lines.push_back(hostLine);
    if (proxyMode && !ProxyUser.empty())
        lines.push_back("Proxy-Authorization: Basic " + Base64Encode(ProxyUser + ":" + ProxyPass));
    if (!user.empty()) lines.push_back("Authorization: Basic " + Base64Encode(user + ":" + password));
    const std::string connectionPrefix = proxyMode ? "Proxy-" : "";
    if (KeepAlive) {
        lines.push_back(connectionPrefix + "Keep-Alive: " + std::to_string(KeepAliveTimeout));
        lines.push_back(connectionPrefix + "Connection: keep-alive");
    } else {
        lines.push_back(connectionPrefix + "Connection: close");
    }
    if (const std::string cookies = CookieHeaderFor(host); !cookies.empty()) lines.push_back("Cookie: " + cookies);
    if (RangeStart > 0 || RangeEnd > 0) {
        if (RangeEnd >= RangeStart)
            lines.push_back("Range: bytes=" + std::to_string(RangeStart) + "-" + std::to_string(RangeEnd));
        else
            lines.push_back("Range: bytes=" + std::to_string(RangeStart) + "-");
    }
    if (!UserAgent.empty()) lines.push_back("User-Agent: " + UserAgent);
    if (bodySize > 0) {
        if (!MimeType.empty()) lines.push_back("Content-Type: " + MimeType);
        lines.push_back("Content-Length: " + std::to_string(bodySize));
    }
    const bool expect100 = Status100 && bodySize > 0 && Protocol == "1.1";
    if (expect100) lines.push_back("Expect: 100-continue");
    for (std::size_t i = 0; i < lines.size(); ++i) headers_.Insert(static_cast<int>(i), lines[i]);
    if (headers_[headers_.Count() - 1] != "") headers_.Add("");

    if (proxyMode) {
        TargetHost = ProxyHost;
        TargetPort = ProxyPort;
    } else {
        TargetHost = host;
        TargetPort = port;
    }

    // Sending, up to the first line of the answer. A kept connection that
    // the server closed while the request was on its way fails before any
    // byte of the answer arrives (the connection is reset): the request goes
    // once more over a new connection. Nothing has been cleared yet, so the
    // request body is still there to be sent again.
    const RawByteString headerBlock = BuildHeaderBlock();
    std::string finalStatusLine;
    std::string firstLine;
    for (int attempt = 0;; ++attempt) {
        if (!ReuseOrConnect(https)) {
            DropConnection();
            return false;
        }
        const bool reused = connectionReused_;
        answerStarted_ = false;
        uploadSize_ = 0;
        headLines_ = 0;
        const std::uint64_t writtenBefore = sock_->SendCounter();
        const bool sent = SendRequest(headerBlock, expect100, finalStatusLine);
        if (!sent && sock_->LastError() == WSAETIMEDOUT) CallTimeIsOver();
        if (sent && (!finalStatusLine.empty() || ReadFirstLine(firstLine))) break;
        // The server may have taken and processed a request it then failed to
        // answer: only a request that is safe to repeat, or one of which no
        // byte went out, is made again.
        const bool repeatable = IsIdempotent(Method) || sock_->SendCounter() == writtenBefore;
        const bool stale = reused && attempt == 0 && !answerStarted_ && sock_->LastError() == WSAECONNRESET && repeatable;
        DropConnection();
        if (stale) continue;
        // A request that went out and got no answer ends as every receiving
        // starts: with the reply's (empty) headers and body.
        if (sent) Clear();
        return false;
    }

    // Receiving.
    Clear();
    std::int64_t contentLength = -1;
    transferEncoding_ = TE_UNKNOWN;
    ReadStatus(finalStatusLine, std::move(firstLine));
    bool closeAfter = Protocol != "1.1";
    if (headers_.Count() > 0 && sock_->LastError() == 0) ReadHeaderFields(proxyMode, closeAfter, contentLength);
    if (sock_->LastError() != 0) {
        DropConnection();
        return false;
    }

    bool result = true;
    if (UpperCase(Method) != "HEAD" && resultCode_ != 204 && resultCode_ != 304) {
        switch (transferEncoding_) {
            case TE_UNKNOWN:
                result = ReadUnknown();
                // The server closed the connection to end the body.
                closeAfter = true;
                break;
            case TE_IDENTITY: result = ReadIdentity(contentLength); break;
            case TE_CHUNKED: result = ReadChunked(); break;
        }
    }
    ResponseStream().SetPosition(0);
    // A connection whose response was not read to its end cannot carry the
    // next request.
    if (closeAfter || !result || framingBroken_) DropConnection();
    ParseCookies();
    return result;
}

}  // namespace vrel
