// TTCPBlockSocket: the TCP socket with TLS plug-in routing, proxy choice and
// the address getters that look through a proxy.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <charconv>

#include "foundation/Quibblock.h"

namespace vrel {

namespace {

int PortTextToNumber(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace

TTCPBlockSocket::TTCPBlockSocket() : TTCPBlockSocket(SslPluginClass()) {}

TTCPBlockSocket::TTCPBlockSocket(TSSLClass SSLPlugin)
    : ssl_((SSLPlugin ? SSLPlugin : &SSLClassOf<TSSLNone>)(this)) {}

TTCPBlockSocket::~TTCPBlockSocket() {
    // Closing runs here, while the plug-in still exists; the base class then
    // finds no socket left to close.
    CloseSocket();
    closedByDerived_ = true;
}

int TTCPBlockSocket::GetSocketType() { return SOCK_STREAM; }
int TTCPBlockSocket::GetSocketProtocol() { return IPPROTO_TCP; }

bool TTCPBlockSocket::CanReceiveWithoutWaiting() {
    if (!TBlockSocket::CanReceiveWithoutWaiting()) return false;
    // Through TLS only when the plug-in's reads cannot block.
    return !ssl_->SSLEnabled() || (socket_ != -1 && tlsNonBlockingHandle_ == socket_);
}

int TTCPBlockSocket::RecvBufferNow(void* Buffer, int Length, bool AfterWait) {
    if (!ssl_->SSLEnabled()) return TBlockSocket::RecvBufferNow(Buffer, Length, AfterWait);
    ResetLastError();
    const int r = ssl_->RecvBuffer(Buffer, Length);
    if (ssl_->LastError() != 0)
        lastError_ = WSASYSNOTREADY;
    else if (r == 0)
        lastError_ = WSAECONNRESET;  // the peer closed TLS
    else if (r < 0)
        return -1;  // no complete record yet
    ExceptCheck();
    return r > 0 ? AfterReceive(Buffer, r) : 0;
}

void TTCPBlockSocket::EnterTlsNonBlocking() {
    if (socket_ == -1 || nonBlockMode_ || tlsNonBlockingHandle_ == socket_) return;
    int on = 1;
    if (sock::IoctlSocket(socket_, FIONBIO, &on) == 0) tlsNonBlockingHandle_ = socket_;
}

void TTCPBlockSocket::LeaveTlsNonBlocking() {
    // A handle the caller made non-blocking meanwhile stays so.
    if (tlsNonBlockingHandle_ != -1 && tlsNonBlockingHandle_ == socket_ && !nonBlockMode_) {
        int off = 0;
        sock::IoctlSocket(socket_, FIONBIO, &off);
    }
    tlsNonBlockingHandle_ = -1;
}

void TTCPBlockSocket::CloseSocket() {
    // A session is ended; a handshake that failed is let go as well: its
    // objects hold the client key, and a token key holds the token's login
    // and module session, which must not outlive the connection.
    if (ssl_->SSLEnabled())
        ssl_->Shutdown();
    else
        ssl_->ReleaseFailedHandshake();
    LeaveTlsNonBlocking();
    if (socket_ != -1 && lastError_ == 0) {
        sock::Shutdown(socket_, SHUT_WR);
        Purge();
    }
    AbortSocket();
}

void TTCPBlockSocket::AbortSocket() {
    tlsNonBlockingHandle_ = -1;  // the handle goes; its number may come back for another socket
    TBlockSocket::AbortSocket();
}

void TTCPBlockSocket::Connect(const std::string& IP, const std::string& Port) {
    usingSocks_ = false;
    httpTunnel_ = false;
    if (!SocksIP.empty())
        SocksConnect(IP, Port);
    else if (!HTTPTunnelIP.empty())
        TunnelConnect(IP, Port);
    else
        DirectConnect(IP, Port);
    if (lastError_ == 0) {
        // Requests go out as a head and a body in separate writes; with
        // Nagle's algorithm the body waits for the peer's delayed
        // acknowledgement of the head (tens of milliseconds per request).
        const int on = 1;
        sock::SetSockOpt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    if (lastError_ == 0 && OnAfterConnect) OnAfterConnect(this);
}

int TTCPBlockSocket::WaitingData() {
    if (ssl_->SSLEnabled() && socket_ != -1) {
        const int pending = ssl_->WaitingData();
        return pending > 0 ? pending : TBlockSocket::WaitingData();
    }
    return TBlockSocket::WaitingData();
}

std::string TTCPBlockSocket::GetErrorDescEx() {
    if (lastError_ == WSASYSNOTREADY && ssl_->LastError() != 0) return ssl_->LastErrorDesc();
    return GetErrorDesc(lastError_);
}

int TTCPBlockSocket::SendBuffer(const void* Buffer, int Length) {
    if (!ssl_->SSLEnabled()) {
        if (tlsNonBlockingHandle_ != -1) LeaveTlsNonBlocking();  // TLS was ended through the plug-in
        return TBlockSocket::SendBuffer(Buffer, Length);
    }
    if (TestStopFlag()) return 0;
    ResetLastError();
    DoMonitor(true, Buffer, Length);
    const char* p = static_cast<const char*>(Buffer);
    int sent = 0;
    while (sent < Length) {
        const int piece = std::min(Length - sent, SendMaxChunk);
        if (piece <= 0) break;
        LimitBandwidth(piece, MaxSendBandwidth, nextSend_);
        const int r = ssl_->SendBuffer(p + sent, piece);
        if (ssl_->LastError() != 0) {
            // A wait that ran out (the plug-in recorded the time-out) stays one.
            if (lastError_ != WSAETIMEDOUT) lastError_ = WSASYSNOTREADY;
            break;
        }
        if (r <= 0) {
            // Nothing accepted and no error: the peer ended TLS. Stop instead
            // of offering the same bytes forever.
            lastError_ = WSAECONNRESET;
            break;
        }
        sent += r;
        sendCounter_ += static_cast<std::uint64_t>(r);
        if (OnStatus) DoStatus(HR_WriteCount, std::to_string(r));
    }
    ExceptCheck();
    return sent;
}

int TTCPBlockSocket::RecvBuffer(void* Buffer, int Length) {
    if (!ssl_->SSLEnabled()) {
        if (tlsNonBlockingHandle_ != -1) LeaveTlsNonBlocking();  // TLS was ended through the plug-in
        return TBlockSocket::RecvBuffer(Buffer, Length);
    }
    if (TestStopFlag()) return 0;
    ResetLastError();
    LimitBandwidth(Length, MaxRecvBandwidth, nextRecv_);
    int r = ssl_->RecvBuffer(Buffer, Length);
    if (ssl_->LastError() != 0)
        lastError_ = WSASYSNOTREADY;
    else if (r == 0 && Length > 0)
        lastError_ = WSAECONNRESET;  // the peer closed TLS, as a plain receive of 0
    ExceptCheck();
    if (r > 0) r = AfterReceive(Buffer, r);
    return r;
}

std::string TTCPBlockSocket::GetLocalSinIP() {
    return usingSocks_ ? socksLocalIP_ : TBlockSocket::GetLocalSinIP();
}

int TTCPBlockSocket::GetLocalSinPort() {
    return usingSocks_ ? PortTextToNumber(socksLocalPort_) : TBlockSocket::GetLocalSinPort();
}

std::string TTCPBlockSocket::GetRemoteSinIP() {
    if (usingSocks_) return socksRemoteIP_;
    if (httpTunnel_) return httpTunnelRemoteIP_;
    return TBlockSocket::GetRemoteSinIP();
}

int TTCPBlockSocket::GetRemoteSinPort() {
    if (usingSocks_) return ResolvePort(socksRemotePort_);
    if (httpTunnel_) return PortTextToNumber(httpTunnelRemotePort_);
    return TBlockSocket::GetRemoteSinPort();
}

void TTCPBlockSocket::SSLDoConnect() {
    ResetLastError();
    LeaveTlsNonBlocking();  // a new handshake runs in the socket's own mode
    if (ssl_->Connect())
        EnterTlsNonBlocking();
    else if (lastError_ != WSAETIMEDOUT)
        lastError_ = WSASYSNOTREADY;  // a handshake that timed out stays a time-out
    ExceptCheck();
}

void TTCPBlockSocket::SSLDoConnectTo(const std::string& HostName) {
    // A name the caller gave the plug-in stays; otherwise the configured
    // host is named for this handshake only.
    const bool name = ssl_->SNIHost.empty();
    if (name) ssl_->SNIHost = HostName;
    SSLDoConnect();
    if (name) ssl_->SNIHost.clear();
}

bool TTCPBlockSocket::SSLAcceptConnection() {
    ResetLastError();
    LeaveTlsNonBlocking();
    if (ssl_->Accept())
        EnterTlsNonBlocking();
    else if (lastError_ != WSAETIMEDOUT)
        lastError_ = WSASYSNOTREADY;
    ExceptCheck();
    return lastError_ == 0;
}

void TTCPBlockSocket::SSLDoShutdown() {
    ResetLastError();
    ssl_->BiShutdown();
    LeaveTlsNonBlocking();
}

}  // namespace vrel
