// TBlockSocket: start-up of the socket layer, life of the socket, options,
// connecting, waiting, addresses and the error model.
#include "foundation/Quibblock.h"

#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include "foundation/Quibip.h"
#include "foundation/Quibutil.h"
#include "platform/Clock.h"

namespace vrel {

// ---- Start-up ----------------------------------------------------------------

namespace {

struct SocketLayer {
    TWSAData data;
};

// The static is built by the first call, and later calls return the same object. If the lambda
// throws, the static stays unbuilt and the next call runs the lambda again.
SocketLayer& Layer() {
    static SocketLayer layer = [] {
        if (!LoadSocketLibrary(""))
            throw EQuibError("Error loading Socket interface (ws2_32.dll)!", 0, "");
        // A write to a closed connection must come back as an error, never as
        // a signal: the sockets send with MSG_NOSIGNAL, but TLS libraries
        // write to the descriptor themselves.
        struct sigaction current {};
        // Just the default disposition is replaced. A SIGPIPE handler that the host program has
        // installed stays in force.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        SocketLayer l;
        l.data.wVersion = 0x0202;
        l.data.wHighVersion = 0x0202;
        l.data.szDescription = "POSIX sockets";
        l.data.szSystemStatus = "Running";
        return l;
    }();
    return layer;
}

// A wait without heartbeat looks at StopFlag this often.
constexpr int kStopCheckSliceMs = 100;

// Purge discards at most this much (a peer that keeps sending must not hold
// the close up).
constexpr std::uint64_t kPurgeMaxBytes = 1u << 20;
constexpr std::uint32_t kPurgeMaxMs = 500;

// A family other than the two fixed ones becomes AF_UNSPEC, which leaves the choice of IPv4 or
// IPv6 to the resolver.
int PlatformFamily(TSocketFamily family) {
    switch (family) {
        case SF_IP4: return AF_INET;
        case SF_IP6: return AF_INET6;
        default: return AF_UNSPEC;
    }
}

}  // namespace

// Forces the one-time set-up in Layer(). Each constructor passes through here, so the set-up has
// succeeded before an object opens a socket.
void InitSocketLayer() { (void)Layer(); }

// ---- Construction ------------------------------------------------------------

TBlockSocket::TBlockSocket() { InitSocketLayer(); }

TBlockSocket::TBlockSocket(const std::string& /*Stub*/) : TBlockSocket() {}

// The close is called with its class name, because the derived part of the object no longer exists
// when this destructor runs.
TBlockSocket::~TBlockSocket() {
    // A derived class may already have run its own close.
    if (!closedByDerived_) TBlockSocket::CloseSocket();
    delayedOptions_.clear();
}

const TWSAData& TBlockSocket::WSAData() const { return Layer().data; }

void TBlockSocket::SetMaxBandwidth(int Value) {
    MaxSendBandwidth = Value;
    MaxRecvBandwidth = Value;
}

// savedFamily_ keeps the choice for later connections: AbortSocket copies it back into family_
// when the socket goes.
void TBlockSocket::SetFamily(TSocketFamily Value) {
    family_ = Value;
    savedFamily_ = Value;
}

// Takes over an existing handle, such as one returned by Accept. The waits work on copies of
// fdSet_, so the set must be rebuilt for the new handle. GetSins has to run before ip6Used_ is
// set, since that flag is read from the peer address.
void TBlockSocket::SetSocket(int Value) {
    recvCounter_ = 0;
    sendCounter_ = 0;
    socket_ = Value;
    fdSet_.Clear();
    fdSet_.Add(socket_);
    GetSins();
    ip6Used_ = remoteSin_.sin_family == AF_INET6;
}

void TBlockSocket::SetLineBuffer(RawByteString Value) {
    lineBuffer_ = std::move(Value);
    // The head index goes back to 0 together with the new content, as a position in the old buffer
    // means nothing in the new one.
    lineHead_ = 0;
}

void TBlockSocket::ClearLineBuffer() {
    lineBuffer_.clear();
    lineHead_ = 0;
}

// ---- Hooks -------------------------------------------------------------------

void TBlockSocket::DoStatus(THookSocketReason Reason, const std::string& Value) {
    if (OnStatus) OnStatus(this, Reason, Value);
}

void TBlockSocket::DoMonitor(bool Writing, const void* Buffer, int Len) {
    if (OnMonitor) OnMonitor(this, Writing, Buffer, Len);
}

// The filter works on a copy and may shorten it; the returned length then replaces Len. With 10
// bytes read and a filter that leaves 6, the first 6 bytes of Buffer are rewritten and 6 is
// returned. A longer result is cut to Len, because Buffer is known to hold no more than that. Zero
// and negative lengths pass through unchanged.
int TBlockSocket::DoReadFilter(void* Buffer, int Len) {
    if (!OnReadFilter || Len <= 0) return Len;
    RawByteString s(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
    OnReadFilter(this, s);
    if (s.size() > static_cast<std::size_t>(Len)) s.resize(static_cast<std::size_t>(Len));
    std::memcpy(Buffer, s.data(), s.size());
    return static_cast<int>(s.size());
}

void TBlockSocket::DoHeartbeat() {
    if (OnHeartbeat && HeartbeatRate != 0) OnHeartbeat(this);
}

// The heartbeat runs first, so a handler that sets StopFlag is noticed in the same call. The
// exchange reads and clears the flag in one step, so one request stops one operation. With
// RaiseExcept on, the stop leaves through the exception of ExceptCheck and true is not returned.
bool TBlockSocket::TestStopFlag() {
    DoHeartbeat();
    if (!StopFlag.exchange(false)) return false;
    lastError_ = WSAECONNABORTED;
    ExceptCheck();
    return true;
}

// ---- Options -----------------------------------------------------------------

void TBlockSocket::QueueOption(const TQuibOption& Value) {
    // An option is a setting of this object: every socket it creates gets
    // it, so a reconnection behaves as the first connection did.
    std::erase_if(delayedOptions_, [&Value](const TQuibOption& o) { return o.Option == Value.Option; });
    // The earlier entry of the same kind is gone by now, so the list holds the latest value of
    // each option: a TTL of 64 followed by one of 10 leaves just the 10. Without a socket the
    // entry waits for CreateOSSocket.
    delayedOptions_.push_back(Value);
    if (socket_ != -1) ApplyOption(Value);
}

void TBlockSocket::ApplyQueuedOptions() {
    const std::vector<TQuibOption> options = delayedOptions_;  // a hook may set options meanwhile
    for (const TQuibOption& o : options) ApplyOption(o);
}

void TBlockSocket::ApplyOption(const TQuibOption& Value) {
    // The platform's result is ignored, as for every queued option.
    const int on = Value.Enabled ? 1 : 0;
    int v = Value.Value;
    switch (Value.Option) {
        case SOT_Linger: {
            linger l{};
            l.l_onoff = on;
            // The option takes whole seconds while Value is in milliseconds, so 2500 becomes 2.
            l.l_linger = static_cast<std::uint16_t>(Value.Value / 1000);
            sock::SetSockOpt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
        }
        case SOT_RecvBuff:
            sock::SetSockOpt(socket_, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
            break;
        case SOT_SendBuff:
            sock::SetSockOpt(socket_, SOL_SOCKET, SO_SNDBUF, &v, sizeof v);
            break;
        case SOT_NonBlock: {
            // The mode is remembered here because DirectConnect reads it to restore the caller's
            // setting after a timed connect.
            nonBlockMode_ = Value.Enabled;
            int arg = on;
            sock::IoctlSocket(socket_, FIONBIO, &arg);
            break;
        }
        case SOT_RecvTimeout:
        case SOT_SendTimeout: {
            timeval tv{};
            // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 us. A
            // value of 0 means no timeout to the system.
            tv.tv_sec = Value.Value / 1000;
            tv.tv_usec = (Value.Value % 1000) * 1000;
            sock::SetSockOpt(socket_, SOL_SOCKET, Value.Option == SOT_RecvTimeout ? SO_RCVTIMEO : SO_SNDTIMEO,
                             &tv, sizeof tv);
            break;
        }
        case SOT_Reuse:
            sock::SetSockOpt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            break;
        case SOT_TTL:
            // The option level must match the family of the socket, so ip6Used_ has to be right
            // before options are applied. CreateOSSocket and SetSocket both set it.
            if (ip6Used_)
                sock::SetSockOpt(socket_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &v, sizeof v);
            else
                sock::SetSockOpt(socket_, IPPROTO_IP, IP_TTL, &v, sizeof v);
            break;
        case SOT_Broadcast:
            sock::SetSockOpt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            break;
        case SOT_MulticastTTL:
            if (ip6Used_)
                sock::SetSockOpt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &v, sizeof v);
            else
                sock::SetSockOpt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &v, sizeof v);
            break;
        case SOT_MulticastLoop:
            if (ip6Used_)
                sock::SetSockOpt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &on, sizeof on);
            else
                sock::SetSockOpt(socket_, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
            break;
    }
}

void TBlockSocket::SetLinger(bool Enable, int Linger) { QueueOption({SOT_Linger, Enable, Linger}); }
void TBlockSocket::EnableReuse(bool Value) { QueueOption({SOT_Reuse, Value, 0}); }
// The false is a filler: ApplyOption does not act on Enabled for the timeouts, the buffer sizes or
// the TTL.
void TBlockSocket::SetSendTimeout(int Timeout) { QueueOption({SOT_SendTimeout, false, Timeout}); }
void TBlockSocket::SetRecvTimeout(int Timeout) { QueueOption({SOT_RecvTimeout, false, Timeout}); }

void TBlockSocket::SetTimeout(int Timeout) {
    SetSendTimeout(Timeout);
    SetRecvTimeout(Timeout);
}

void TBlockSocket::SetSizeRecvBuffer(int Size) { QueueOption({SOT_RecvBuff, false, Size}); }
void TBlockSocket::SetSizeSendBuffer(int Size) { QueueOption({SOT_SendBuff, false, Size}); }
void TBlockSocket::SetNonBlockMode(bool Value) { QueueOption({SOT_NonBlock, Value, 0}); }
void TBlockSocket::SetTTL(int TTL) { QueueOption({SOT_TTL, false, TTL}); }

// If the query fails the result is 1024 and the error stays in lastError_; with RaiseExcept on,
// ExceptCheck throws instead. SizeSendBuffer follows the same pattern.
int TBlockSocket::SizeRecvBuffer() {
    int value = 0;
    socklen_t len = sizeof value;
    if (SockCheck(sock::GetSockOpt(socket_, SOL_SOCKET, SO_RCVBUF, &value, &len)) != 0) value = 1024;
    ExceptCheck();
    return value;
}

int TBlockSocket::SizeSendBuffer() {
    int value = 0;
    socklen_t len = sizeof value;
    if (SockCheck(sock::GetSockOpt(socket_, SOL_SOCKET, SO_SNDBUF, &value, &len)) != 0) value = 1024;
    ExceptCheck();
    return value;
}

// Unlike the buffer sizes, this query does not go through SockCheck. lastError_ keeps its earlier
// value, nothing is raised, and value starts out as -1.
int TBlockSocket::TTL() {
    int value = -1;
    socklen_t len = sizeof value;
    if (ip6Used_)
        sock::GetSockOpt(socket_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, &len);
    else
        sock::GetSockOpt(socket_, IPPROTO_IP, IP_TTL, &value, &len);
    return value;
}

// ---- Resolving and creating ----------------------------------------------------

void TBlockSocket::FillAddress(TVarSin& Sin, const std::string& IP, const std::string& Port) {
    DoStatus(HR_ResolvingBegin, IP + ":" + Port);
    ResetLastError();
    int family;
    // With no socket and no chosen family, a literal address fixes the family itself, and a host
    // name leaves it open with PreferIP4 passed along. Once a socket exists, or a family was set,
    // family_ decides.
    if (socket_ == -1 && family_ == SF_Any) {
        if (IsIPv4Address(IP))
            family = AF_INET;
        else if (IsIP6Address(IP))
            family = AF_INET6;
        else
            family = AF_UNSPEC;
    } else {
        family = PlatformFamily(family_);
    }
    // The resolver's code is stored without ExceptCheck, so callers must test lastError_ before
    // they use Sin. HR_ResolvingEnd is reported in either case.
    lastError_ = ResolveAddress(Sin, IP, Port, family, GetSocketType(), GetSocketProtocol(), PreferIP4);
    DoStatus(HR_ResolvingEnd, AddressToText(Sin) + ":" + std::to_string(AddressToPort(Sin)));
}

void TBlockSocket::CreateOSSocket(const TVarSin& Sin) {
    // A stop request left over from earlier work is dropped, so that it cannot cancel the new
    // connection. This and the counter reset happen even when a socket already exists and the
    // function returns early.
    StopFlag = false;
    recvCounter_ = 0;
    sendCounter_ = 0;
    ResetLastError();
    if (socket_ != -1) return;
    ClearLineBuffer();
    bound_ = false;
    ip6Used_ = Sin.sin_family == AF_INET6;
    socket_ = sock::Socket(ip6Used_ ? AF_INET6 : AF_INET, GetSocketType(), GetSocketProtocol());
    if (socket_ == -1) lastError_ = sock::WSAGetLastError();
    fdSet_.Clear();
    fdSet_.Add(socket_);
    ExceptCheck();
    DoStatus(HR_SocketCreate, ip6Used_ ? "IPv6" : "IPv4");
    // The options come after ip6Used_ is set, because TTL and multicast depend on it, and before
    // bind or connect, because address reuse has no effect on a bind already made. OnCreateSocket
    // runs last and can override them.
    ApplyQueuedOptions();
    if (OnCreateSocket) OnCreateSocket(this);
}

void TBlockSocket::CreateSocket() {
    ResetLastError();
    // With SF_Any the address family is still unknown, so nothing is created here. Bind or
    // DirectConnect creates the socket later from the resolved address.
    if (family_ == SF_Any || socket_ != -1) return;
    TVarSin sin;
    sin.sin_family = family_ == SF_IP6 ? AF_INET6 : AF_INET;
    CreateOSSocket(sin);
}

void TBlockSocket::CreateSocketByName(const std::string& Value) {
    ResetLastError();
    if (socket_ != -1) return;
    TVarSin sin;
    // Port "0" is a placeholder: the name is resolved to learn the address family, which is the
    // one thing CreateOSSocket reads from sin.
    FillAddress(sin, Value, "0");
    if (lastError_ == 0) CreateOSSocket(sin);
}

// ---- Bind, connect, listen, accept, close ------------------------------------------

void TBlockSocket::Bind(const std::string& IP, const std::string& Port) {
    ResetLastError();
    // Binding to any address and any port asks for nothing specific. Skipping it keeps the family
    // open, so that DirectConnect can create a socket that suits the peer, IPv6 included.
    if (socket_ == -1 && family_ == SF_Any && IP == "0.0.0.0" && Port == "0") return;
    TVarSin sin;
    FillAddress(sin, IP, Port);
    if (lastError_ == 0) {
        if (socket_ == -1) CreateOSSocket(sin);
        SockCheck(sock::Bind(socket_, sin));
        // The outcome of the bind is kept across the address query, so ExceptCheck below reports
        // the bind. The query itself is needed to learn the port the system picked when Port is
        // "0".
        const int bindError = lastError_;
        GetSinLocal();
        lastError_ = bindError;
        ClearLineBuffer();
        bound_ = true;
    }
    ExceptCheck();
    DoStatus(HR_Bind, IP + ":" + Port);
}

void TBlockSocket::DirectConnect(const std::string& IP, const std::string& Port) {
    TVarSin sin;
    FillAddress(sin, IP, Port);
    if (lastError_ == 0) {
        if (socket_ == -1) CreateOSSocket(sin);
        // With neither a timeout nor a deadline the connect is left in the socket's current mode,
        // and a blocking socket waits as long as the system does.
        if (ConnectionTimeout <= 0 && deadline_ == 0) {
            SockCheck(sock::Connect(socket_, sin));
        } else {
            const bool remembered = nonBlockMode_;
            // A non-blocking connect returns at once with "in progress", which moves the waiting
            // into CanWrite, where the timeout, the deadline, the heartbeat and StopFlag apply.
            SetNonBlockMode(true);
            SockCheck(sock::Connect(socket_, sin));
            if (lastError_ == WSAEWOULDBLOCK || lastError_ == WSAEINPROGRESS) {
                // -1 means no limit of its own. TimeoutWithinDeadline still turns it into the time
                // left when a deadline is set.
                if (!CanWrite(ConnectionTimeout > 0 ? ConnectionTimeout : -1)) {
                    lastError_ = WSAETIMEDOUT;
                } else {
                    // A failed attempt makes the socket writable as well: the
                    // outcome is the socket's pending error.
                    int pending = 0;
                    // SO_ERROR delivers an errno value while lastError_ holds Winsock codes, hence
                    // the conversion.
                    socklen_t len = sizeof pending;
                    if (SockCheck(sock::GetSockOpt(socket_, SOL_SOCKET, SO_ERROR, &pending, &len)) == 0)
                        lastError_ = ErrnoToWSAError(pending);
                }
            }
            // This also replaces the queued SOT_NonBlock entry, so a later socket is created in
            // the caller's mode and not in the temporary one. ApplyOption leaves lastError_ alone,
            // so the outcome of the connect is still there for the test below.
            SetNonBlockMode(remembered);
        }
        if (lastError_ == 0) {
            GetSins();
        }
        // Unread text and the CR/LF state belong to the previous connection and must not be joined
        // to the first line of the new one.
        ClearLineBuffer();
        lastCR_ = false;
        lastLF_ = false;
    }
    ExceptCheck();
    DoStatus(HR_Connect, IP + ":" + Port);
}

void TBlockSocket::Connect(const std::string& IP, const std::string& Port) { DirectConnect(IP, Port); }

void TBlockSocket::Listen() {
    SockCheck(sock::Listen(socket_, INT_MAX));
    // A listening socket has no peer, so the remote half of GetSins finds nothing. Keeping the
    // code of the listen call makes sure that ExceptCheck judges that call.
    const int listenError = lastError_;
    GetSins();
    lastError_ = listenError;
    ExceptCheck();
    DoStatus(HR_Listen, "");
}

// Returns the bare handle, which the caller then owns; another object can take it over with
// SetSocket. The peer's address is left in remoteSin_ of this listening object. On failure the
// result is -1, unless RaiseExcept turns it into an exception.
int TBlockSocket::Accept() {
    const int handle = sock::Accept(socket_, remoteSin_);
    SockCheck(handle);
    ExceptCheck();
    DoStatus(HR_Accept, "");
    return handle;
}

void TBlockSocket::CloseSocket() { AbortSocket(); }

// A repeated call finds socket_ at -1 and closes nothing, though HR_SocketClose is reported again.
void TBlockSocket::AbortSocket() {
    if (socket_ != -1) sock::CloseSocket(socket_);
    socket_ = -1;
    // The handle's number may be reused by the next socket the process opens.
    fdSet_.Clear();
    family_ = savedFamily_;
    DoStatus(HR_SocketClose, "");
}

void TBlockSocket::Purge() {
    // Data the peer may still be sending gets a millisecond to arrive; a peer
    // whose data or end of stream is already here ends the wait at once
    // (a server that answered QUIT and closed), instead of sleeping it out.
    WaitForRead(1);
    const std::uint32_t started = MillisecondTicks();
    std::uint64_t discarded = 0;
    try {
        // Both sources are drained: text already read into the line buffer and bytes still held by
        // the system. The limits are tested after each packet, so the total may pass
        // kPurgeMaxBytes by part of the last one.
        while (LineBufferLength() > 0 || WaitingData() > 0) {
            discarded += RecvPacket(0).size();
            if (lastError_ != 0) break;
            // A peer that keeps sending: stop discarding and let the close
            // go ahead.
            if (discarded >= kPurgeMaxBytes || TickSpan(started, MillisecondTicks()) >= kPurgeMaxMs) break;
        }
    } catch (const std::exception&) {
        // A raising socket (RaiseExcept) or hook must not stop the clean-up.
    }
    // Errors met while discarding say nothing about the caller's work, so they are cleared before
    // the close goes on.
    ResetLastError();
}

// ---- Waiting -----------------------------------------------------------------

bool TBlockSocket::WaitForRead(int Timeout) {
    // Select receives a copy, so fdSet_ is still complete for the next wait. A false result has
    // two meanings, told apart by lastError_: 0 for a timeout, another value for a failed call.
    TFDSet set = fdSet_;
    const int r = sock::Select(&set, nullptr, nullptr, Timeout);
    SockCheck(r);
    return lastError_ == 0 && r > 0;
}

bool TBlockSocket::WaitForWrite(int Timeout) {
    TFDSet set = fdSet_;
    const int r = sock::Select(nullptr, &set, nullptr, Timeout);
    SockCheck(r);
    return lastError_ == 0 && r > 0;
}

// Waits in slices so that StopFlag is noticed soon after it is set. A Timeout of 250 becomes
// slices of 100, 100 and 50 ms; one of 100 or less is a single wait. A negative Timeout runs until
// the socket is ready, fails or is stopped.
bool TBlockSocket::WaitUnlessStopped(bool ForWrite, int Timeout) {
    auto waitOnce = [this, ForWrite](int ms) { return ForWrite ? WaitForWrite(ms) : WaitForRead(ms); };
    if (Timeout >= 0 && Timeout <= kStopCheckSliceMs) return waitOnce(Timeout);
    const std::uint32_t started = MillisecondTicks();
    for (;;) {
        int slice = kStopCheckSliceMs;
        if (Timeout >= 0) {
            // The subtraction is signed, so a wait that overran gives a negative rest, which the
            // clamp turns into a last poll of 0 ms.
            const auto left = static_cast<std::int64_t>(Timeout) - TickSpan(started, MillisecondTicks());
            slice = static_cast<int>(std::clamp<std::int64_t>(left, 0, kStopCheckSliceMs));
        }
        if (waitOnce(slice)) return true;
        // StopFlag is read here but not cleared. WaitWithHeartbeat, the caller, consumes it.
        if (lastError_ != 0 || StopFlag) return false;
        if (Timeout >= 0 && TickSpan(started, MillisecondTicks()) >= static_cast<std::uint32_t>(Timeout))
            return false;
    }
}

// Gives the smaller of Timeout and the time left to deadline_, which is on the GetTickCount64
// scale, with 0 for no deadline. With 300 ms left, 200 stays 200, while 1000 and -1 both become
// 300. The result -2 means the deadline has passed; it has to differ from -1, which means no
// limit.
int TBlockSocket::TimeoutWithinDeadline(int Timeout) {
    if (deadline_ == 0) return Timeout;
    const std::uint64_t now = GetTickCount64();
    if (now >= deadline_) return -2;
    const std::uint64_t left = deadline_ - now;
    if (Timeout >= 0 && static_cast<std::uint64_t>(Timeout) <= left) return Timeout;
    return static_cast<int>(std::min<std::uint64_t>(left, INT_MAX));
}

bool TBlockSocket::WaitWithHeartbeat(bool ForWrite, int Timeout) {
    // The exchange's deadline shortens the wait; past it nothing is waited for.
    const int bounded = TimeoutWithinDeadline(Timeout);
    // Records that the deadline changed the caller's Timeout. A wait that ends unready and without
    // error can then set deadlineReached_, whereas one that ran its own Timeout is a plain
    // timeout.
    const bool cut = bounded != Timeout;
    if (bounded == -2) {
        deadlineReached_ = true;
        return false;
    }
    Timeout = bounded;
    int n = 0;
    int first = Timeout;
    if (HeartbeatRate != 0 && Timeout != -1) {
        n = Timeout / HeartbeatRate;
        first = Timeout % HeartbeatRate;
    }
    bool result = WaitUnlessStopped(ForWrite, first);
    // When HeartbeatRate is 0, n stays 0 and first is the whole Timeout, so this loop makes at
    // most one pass, and its wait is a poll of 0 ms.
    for (int i = 0; !result && i <= n; ++i) {
        DoHeartbeat();
        // Clears the request that made WaitUnlessStopped return. No error code is set for it, so
        // the caller sees just false.
        if (StopFlag.exchange(false)) {
            result = false;
            break;
        }
        result = WaitUnlessStopped(ForWrite, HeartbeatRate);
    }
    if (!result && cut && lastError_ == 0) deadlineReached_ = true;
    ExceptCheck();
    return result;
}

// An end of stream or a pending error also makes a socket readable, so true promises that a read
// will not block, not that data will come.
bool TBlockSocket::CanRead(int Timeout) {
    const bool result = WaitWithHeartbeat(false, Timeout);
    if (result) DoStatus(HR_CanRead, "");
    return result;
}

bool TBlockSocket::CanWrite(int Timeout) {
    const bool result = WaitWithHeartbeat(true, Timeout);
    if (result) DoStatus(HR_CanWrite, "");
    return result;
}

bool TBlockSocket::CanReadEx(int Timeout) {
    // Buffered bytes have already left the system's queue, so Select would not report them and the
    // wait could run its full time with data at hand.
    if (LineBufferLength() > 0) return true;
    return CanRead(Timeout);
}

// One Select over all the sockets, without heartbeat or StopFlag. Null entries are skipped, and
// text waiting in a member's line buffer is not considered. Errors are recorded in the object the
// method is called on, not in the members. After a timeout CanReadList is empty.
bool TBlockSocket::GroupCanRead(const std::vector<TBlockSocket*>& SocketList, int Timeout,
                                std::vector<TBlockSocket*>& CanReadList) {
    CanReadList.clear();
    TFDSet set;
    for (TBlockSocket* s : SocketList)
        if (s) set.Add(s->Socket());
    const int r = sock::Select(&set, nullptr, nullptr, Timeout);
    SockCheck(r);
    ExceptCheck();
    if (lastError_ != 0 || r <= 0) return false;
    for (TBlockSocket* s : SocketList)
        if (s && sock::FDIsSet(s->Socket(), set)) CanReadList.push_back(s);
    return true;
}

// ---- Addresses and names -----------------------------------------------------------

void TBlockSocket::GetSinLocal() { sock::GetSockName(socket_, localSin_); }
void TBlockSocket::GetSinRemote() { sock::GetPeerName(socket_, remoteSin_); }

void TBlockSocket::GetSins() {
    GetSinLocal();
    GetSinRemote();
}

void TBlockSocket::SetRemoteSin(const std::string& IP, const std::string& Port) { FillAddress(remoteSin_, IP, Port); }

// These getters read the stored addresses and do not ask the system. The values are as fresh as
// the last bind, connect, listen, accept or GetSins.
std::string TBlockSocket::GetLocalSinIP() { return AddressToText(localSin_); }
std::string TBlockSocket::GetRemoteSinIP() { return AddressToText(remoteSin_); }
int TBlockSocket::GetLocalSinPort() { return AddressToPort(localSin_); }
int TBlockSocket::GetRemoteSinPort() { return AddressToPort(remoteSin_); }

std::string TBlockSocket::LocalName() {
    const std::string name = HostName();
    return name.empty() ? "127.0.0.1" : name;
}

void TBlockSocket::ResolveNameToIP(const std::string& Name, std::vector<std::string>& IPList) {
    NameToIPList(Name, PlatformFamily(family_), GetSocketProtocol(), GetSocketType(), IPList);
}

std::string TBlockSocket::ResolveName(const std::string& Name) {
    std::vector<std::string> list;
    ResolveNameToIP(Name, list);
    return list.front();
}

std::uint16_t TBlockSocket::ResolvePort(const std::string& Port) {
    return PortNumber(Port, PlatformFamily(family_), GetSocketProtocol(), GetSocketType());
}

std::string TBlockSocket::ResolveIPToName(std::string IP) {
    // The reverse lookup needs an address, so a host name is first replaced by the first address
    // it resolves to.
    if (!IsIPv4Address(IP) && !IsIP6Address(IP)) IP = ResolveName(IP);
    return IPToHostName(IP, PlatformFamily(family_), GetSocketProtocol(), GetSocketType());
}

int TBlockSocket::GetSocketType() { return 0; }
int TBlockSocket::GetSocketProtocol() { return 0; }

// ---- Errors ------------------------------------------------------------------

void TBlockSocket::ResetLastError() {
    lastError_ = 0;
    lastErrorDesc_.clear();
}

void TBlockSocket::SetLastError(int ErrorCode) {
    lastError_ = ErrorCode;
    ExceptCheck();
}

// Only -1 counts as failure, so a count or a handle can be passed straight in. A success wipes the
// previous error. The code is fetched at once, before another system call can replace it. Nothing
// is raised here, which lets callers tidy up before ExceptCheck.
int TBlockSocket::SockCheck(int SockResult) {
    ResetLastError();
    if (SockResult == -1) {
        lastError_ = sock::WSAGetLastError();
        lastErrorDesc_ = GetErrorDescEx();
    }
    return lastError_;
}

void TBlockSocket::ExceptCheck() {
    // Some callers assign lastError_ directly, as TestStopFlag does, so the text is rebuilt here
    // to match the code.
    lastErrorDesc_ = GetErrorDescEx();
    // "Would block" and "in progress" are normal answers of a non-blocking socket. They stay
    // readable in lastError_ but are neither reported nor thrown.
    if (lastError_ == 0 || lastError_ == WSAEWOULDBLOCK || lastError_ == WSAEINPROGRESS) return;
    // The hook is told before the throw, so OnStatus sees the error whether or not RaiseExcept is
    // on.
    DoStatus(HR_Error, std::to_string(lastError_) + "," + lastErrorDesc_);
    if (RaiseExcept)
        throw EQuibError("Quib TCP/IP Socket error " + std::to_string(lastError_) + ": " + lastErrorDesc_,
                         lastError_, lastErrorDesc_);
}

std::string TBlockSocket::GetErrorDescEx() { return GetErrorDesc(lastError_); }

std::string TBlockSocket::GetErrorDesc(int ErrorCode) {
    // The cases are Winsock numbers, so a raw errno must be converted first: 10060 gives
    // "Connection timed out", while Linux's own 110 would end in the default branch. Code 0 gives
    // an empty text, which is how ExceptCheck clears the description after a success.
    switch (ErrorCode) {
        case 0: return "";
        case 10004: return "Interrupted system call";
        case 10009: return "Bad file number";
        case 10013: return "Permission denied";
        case 10014: return "Bad address";
        case 10022: return "Invalid argument";
        case 10024: return "Too many open files";
        case 10035: return "Operation would block";
        case 10036: return "Operation now in progress";
        case 10037: return "Operation already in progress";
        case 10038: return "Socket operation on nonsocket";
        case 10039: return "Destination address required";
        case 10040: return "Message too long";
        case 10041: return "Protocol wrong type for Socket";
        case 10042: return "Protocol not available";
        case 10043: return "Protocol not supported";
        case 10044: return "Socket not supported";
        case 10045: return "Operation not supported on Socket";
        case 10046: return "Protocol family not supported";
        case 10047: return "Address family not supported";
        case 10048: return "Address already in use";
        case 10049: return "Can't assign requested address";
        case 10050: return "Network is down";
        case 10051: return "Network is unreachable";
        case 10052: return "Network dropped connection on reset";
        case 10053: return "Software caused connection abort";
        case 10054: return "Connection reset by peer";
        case 10055: return "No Buffer space available";
        case 10056: return "Socket is already connected";
        case 10057: return "Socket is not connected";
        case 10058: return "Can't send after Socket shutdown";
        case 10059: return "Too many references:can't splice";
        case 10060: return "Connection timed out";
        case 10061: return "Connection refused";
        case 10062: return "Too many levels of symbolic links";
        case 10063: return "File name is too long";
        case 10064: return "Host is down";
        case 10065: return "No route to host";
        case 10066: return "Directory is not empty";
        case 10067: return "Too many processes";
        case 10068: return "Too many users";
        case 10069: return "Disk quota exceeded";
        case 10070: return "Stale NFS file handle";
        case 10071: return "Too many levels of remote in path";
        case 10091: return "Network subsystem is unusable";
        case 10092: return "Winsock DLL cannot support this application";
        case 10093: return "Winsock not initialized";
        case 10101: return "Disconnect";
        case 11001: return "Host not found";
        case 11002: return "Non authoritative - host not found";
        case 11003: return "Non recoverable error";
        case 11004: return "Valid name, no data record of requested type";
        // The number is put into the text so that an unlisted code can still be identified from a
        // message.
        default: return "Other Winsock error (" + std::to_string(ErrorCode) + ")";
    }
}

}  // namespace vrel
