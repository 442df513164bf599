// Blocking sockets of the socket library.
//
// TBlockSocket wraps one operating-system socket with synchronous calls
// (resolve, create, bind, connect, listen, accept, send, receive with
// time-outs), a receive buffer for lines, terminated records, exact counts
// and length-prefixed blocks, bandwidth limits, status and data hooks, and
// one error model: every operation leaves its outcome in LastError (Windows
// Sockets numbering) and LastErrorDesc; EQuibError is raised only when
// RaiseExcept is set. TSocksBlockSocket adds SOCKS 4/4a/5, TTCPBlockSocket
// the TLS plug-in routing and the HTTP CONNECT tunnel; TCustomSSL is the
// plug-in interface, TSSLNone the plug-in without TLS, and SslPluginClass the
// class that new TCP sockets use. TQuibClient is the base of protocol clients.
//
// Data on sockets are byte strings (RawByteString); time-outs are in
// milliseconds. A socket object is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Quibsock.h"
#include "platform/Exception.h"
#include "platform/Text.h"

namespace vrel {

class TStream;
class TBlockSocket;
class TTCPBlockSocket;
class TCustomSSL;
class TQuibClient;

// ---- Start-up --------------------------------------------------------------

// Starts the socket layer once per process: loads the binding (raising
// EQuibError "Error loading Socket interface (ws2_32.dll)!" when that fails),
// records the service data and ignores SIGPIPE (unless the program installed
// its own handler), because TLS libraries write to sockets too. Called by the
// program at start-up; every socket constructor calls it as well. Idempotent
// and thread-safe.
void InitSocketLayer();

// ---- Enumerations ----------------------------------------------------------

enum TSocketFamily : std::uint8_t { SF_Any, SF_IP4, SF_IP6 };

enum TQuibOptionType : std::uint8_t {
    SOT_Linger,
    SOT_RecvBuff,
    SOT_SendBuff,
    SOT_NonBlock,
    SOT_RecvTimeout,
    SOT_SendTimeout,
    SOT_Reuse,
    SOT_TTL,
    SOT_Broadcast,
    SOT_MulticastTTL,
    SOT_MulticastLoop
};

enum THookSocketReason : std::uint8_t {
    HR_ResolvingBegin,
    HR_ResolvingEnd,
    HR_SocketCreate,
    HR_SocketClose,
    HR_Bind,
    HR_Connect,
    HR_CanRead,
    HR_CanWrite,
    HR_Listen,
    HR_Accept,
    HR_ReadCount,
    HR_WriteCount,
    HR_Wait,
    HR_Error
};

enum TSocksType : std::uint8_t { ST_Socks5, ST_Socks4 };

enum TSSLType : std::uint8_t { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

// ---- Hooks -----------------------------------------------------------------

using THookSocketStatus = std::function<void(TBlockSocket* Sender, THookSocketReason Reason, const std::string& Value)>;
using THookDataFilter = std::function<void(TBlockSocket* Sender, RawByteString& Value)>;
using THookCreateSocket = std::function<void(TBlockSocket* Sender)>;
using THookMonitor = std::function<void(TBlockSocket* Sender, bool Writing, const void* Buffer, int Len)>;
using THookHeartbeat = std::function<void(TBlockSocket* Sender)>;
using THookAfterConnect = std::function<void(TBlockSocket* Sender)>;
using THookVerifyCert = std::function<bool(TCustomSSL* Sender)>;

// ---- Socket codes set by the socket itself ---------------------------------
// (besides the platform's): 10053 stop flag, 10054 peer closed, 10055 line
// too long, 10060 time-out, 10061 tunnel refused, 10091 TLS or SOCKS failure,
// 11003 SOCKS listen/accept failure.

// ---- Exception -------------------------------------------------------------

class EQuibError : public Exception {
public:
    EQuibError(std::string message, int errorCode, std::string errorMessage)
        : Exception(std::move(message)), ErrorCode(errorCode), ErrorMessage(std::move(errorMessage)) {}
    explicit EQuibError(std::string message) : Exception(std::move(message)) {}

    int ErrorCode = 0;
    std::string ErrorMessage;
};

// One socket option waiting for the socket to exist.
struct TQuibOption {
    TQuibOptionType Option = SOT_Linger;
    bool Enabled = false;
    int Value = 0;
};

// ---- TBlockSocket ----------------------------------------------------------

class TBlockSocket {
public:
    TBlockSocket();
    // Same as the default constructor; the stub text is ignored.
    explicit TBlockSocket(const std::string& Stub);
    virtual ~TBlockSocket();
    TBlockSocket(const TBlockSocket&) = delete;
    TBlockSocket& operator=(const TBlockSocket&) = delete;

    // Plain settings (values after construction as shown).
    int Tag = 0;
    bool RaiseExcept = false;
    int MaxLineLength = 0;           // RecvTerminated buffer limit; 0 = none
    int MaxSendBandwidth = 0;        // bytes per second; <= 0 = unlimited
    int MaxRecvBandwidth = 0;
    bool ConvertLineEnd = false;     // CR LF lines may end in CR, LF, CR LF, LF CR
    bool PreferIP4 = true;
    bool InterPacketTimeout = true;  // receive time-out per wait, not per call
    int SendMaxChunk = 65536;
    std::atomic<bool> StopFlag{false};
    int NonblockSendTimeout = 15000;
    int ConnectionTimeout = 0;       // <= 0: the platform's blocking connect
    int HeartbeatRate = 0;
    TQuibClient* Owner = nullptr;    // not owned

    THookSocketStatus OnStatus;
    THookDataFilter OnReadFilter;
    THookCreateSocket OnCreateSocket;
    THookMonitor OnMonitor;
    THookHeartbeat OnHeartbeat;

    // Sets both bandwidth limits.
    void SetMaxBandwidth(int Value);

    TSocketFamily Family() const { return family_; }
    virtual void SetFamily(TSocketFamily Value);
    int Socket() const { return socket_; }
    // Adopts a handle: counters to 0, the descriptor set holds only it, both
    // addresses are read from it.
    virtual void SetSocket(int Value);

    int LastError() const { return lastError_; }
    const std::string& LastErrorDesc() const { return lastErrorDesc_; }

    // When the exchange in progress must end (GetTickCount64 milliseconds; 0:
    // no end). Every wait of the socket, and of its TLS plug-in (handshake,
    // sends), takes at most what is left and fails at once past it, and a send
    // never blocks beyond it: a peer that keeps an exchange alive a byte at a
    // time, or reads a request a little at a time, cannot hold it longer.
    // Set for one exchange (TDeadlineScope) by the client that owns the socket.
    std::uint64_t Deadline() const { return deadline_; }
    void SetDeadline(std::uint64_t Value) {
        deadline_ = Value;
        deadlineReached_ = false;
    }
    // Some wait since SetDeadline failed because the deadline came.
    bool DeadlineReached() const { return deadlineReached_; }

    // Received bytes not yet handed out.
    RawByteString LineBuffer() const { return lineBuffer_.substr(lineHead_); }
    void SetLineBuffer(RawByteString Value);

    const TVarSin& LocalSin() const { return localSin_; }
    const TVarSin& RemoteSin() const { return remoteSin_; }
    int SizeRecvBuffer();
    void SetSizeRecvBuffer(int Size);
    int SizeSendBuffer();
    void SetSizeSendBuffer(int Size);
    bool NonBlockMode() const { return nonBlockMode_; }
    void SetNonBlockMode(bool Value);
    int TTL();
    void SetTTL(int TTL);
    bool IP6used() const { return ip6Used_; }
    std::uint64_t RecvCounter() const { return recvCounter_; }
    std::uint64_t SendCounter() const { return sendCounter_; }
    const TWSAData& WSAData() const;
    const TFDSet& FDset() const { return fdSet_; }

    // ---- life of the socket
    void CreateSocket();
    void CreateSocketByName(const std::string& Value);
    void Bind(const std::string& IP, const std::string& Port);
    virtual void Connect(const std::string& IP, const std::string& Port);
    virtual void Listen();
    virtual int Accept();
    virtual void CloseSocket();
    virtual void AbortSocket();
    void Purge();
    void SetLinger(bool Enable, int Linger);
    void EnableReuse(bool Value);
    void SetSendTimeout(int Timeout);
    void SetRecvTimeout(int Timeout);
    void SetTimeout(int Timeout);

    // ---- sending
    virtual int SendBuffer(const void* Buffer, int Length);
    virtual void SendByte(std::uint8_t Data);
    virtual void SendString(const RawByteString& Data);
    virtual void SendInteger(int Data);
    virtual void SendBlock(const RawByteString& Data);
    virtual void SendStreamRaw(TStream& Stream);
    virtual void SendStream(TStream& Stream);
    virtual void SendStreamIndy(TStream& Stream);
    virtual int SendBufferTo(const void* Buffer, int Length);

    // ---- receiving
    virtual int RecvBuffer(void* Buffer, int Length);
    virtual int RecvBufferEx(void* Buffer, int Len, int Timeout);
    virtual RawByteString RecvBufferStr(int Len, int Timeout);
    // Up to Len bytes, as soon as some are there: what the line buffer
    // holds, else the packet the network delivers now or within Timeout
    // (what does not fit stays for the next read). The count received; 0
    // with the error set on time-out, close or failure, 0 without error
    // when what arrived was not data yet (part of a TLS record).
    int RecvBufferSome(void* Buffer, int Len, int Timeout);
    virtual std::uint8_t RecvByte(int Timeout);
    virtual int RecvInteger(int Timeout);
    virtual RawByteString RecvString(int Timeout);
    // One line ended by CR LF (or, with ConvertLineEnd, by any line end) of
    // at most MaxLength bytes, complete within Timeout as a whole however
    // the bytes trickle in (InterPacketTimeout does not apply). A longer line
    // fails with 10055 once MaxLength plus at most one packet has been read,
    // so a peer cannot make the socket buffer an endless line; a line not
    // complete in time fails with 10060. Empty on failure.
    RawByteString RecvStringLimited(int Timeout, int MaxLength);
    virtual RawByteString RecvTerminated(int Timeout, const RawByteString& Terminator);
    virtual RawByteString RecvPacket(int Timeout);
    virtual RawByteString RecvBlock(int Timeout);
    virtual void RecvStreamRaw(TStream& Stream, int Timeout);
    void RecvStreamSize(TStream& Stream, int Timeout, std::int64_t Size);
    virtual void RecvStream(TStream& Stream, int Timeout);
    virtual void RecvStreamIndy(TStream& Stream, int Timeout);
    virtual int PeekBuffer(void* Buffer, int Length);
    virtual std::uint8_t PeekByte(int Timeout);
    virtual int RecvBufferFrom(void* Buffer, int Length);
    // Bytes the platform holds for reading, at most 65,536.
    virtual int WaitingData();
    // LineBuffer's length when it holds bytes, else WaitingData.
    int WaitingDataEx();

    // ---- waiting (Timeout in ms, -1 = no limit)
    virtual bool CanRead(int Timeout);
    virtual bool CanReadEx(int Timeout);
    virtual bool CanWrite(int Timeout);
    bool GroupCanRead(const std::vector<TBlockSocket*>& SocketList, int Timeout,
                      std::vector<TBlockSocket*>& CanReadList);

    // ---- addresses and names
    void GetSinLocal();
    void GetSinRemote();
    void GetSins();
    void SetRemoteSin(const std::string& IP, const std::string& Port);
    virtual std::string GetLocalSinIP();
    virtual std::string GetRemoteSinIP();
    virtual int GetLocalSinPort();
    virtual int GetRemoteSinPort();
    std::string LocalName();
    void ResolveNameToIP(const std::string& Name, std::vector<std::string>& IPList);
    std::string ResolveName(const std::string& Name);
    std::uint16_t ResolvePort(const std::string& Port);
    std::string ResolveIPToName(std::string IP);

    // ---- errors
    void ResetLastError();
    // Records a failure found by the protocol layer above the socket (a
    // reply over its limits, an argument that cannot be sent) as the
    // socket's error, with the usual error check.
    void SetLastError(int ErrorCode);
    virtual int SockCheck(int SockResult);
    void ExceptCheck();
    static std::string GetErrorDesc(int ErrorCode);
    virtual std::string GetErrorDescEx();

    virtual int GetSocketType();
    virtual int GetSocketProtocol();

protected:
    virtual void SendStreamData(TStream& Stream, bool WithCount, bool BigEndianCount);
    virtual bool WaitForRead(int Timeout);
    virtual bool WaitForWrite(int Timeout);

    void DoStatus(THookSocketReason Reason, const std::string& Value);
    void DoMonitor(bool Writing, const void* Buffer, int Len);
    // Runs OnReadFilter over the received bytes; returns the (possibly
    // shortened) count copied back into the buffer.
    int DoReadFilter(void* Buffer, int Len);
    void DoHeartbeat();
    // The stop-flag check before every send and receive: True when the
    // operation must not proceed (error 10053 set).
    bool TestStopFlag();
    // Sleeps as the bandwidth limit demands and sets the next permitted moment.
    void LimitBandwidth(int Length, int MaxB, std::uint32_t& Next);
    void FillAddress(TVarSin& Sin, const std::string& IP, const std::string& Port);
    void CreateOSSocket(const TVarSin& Sin);
    // Records the option as this object's setting (replacing an earlier
    // setting of the same option) and applies it at once when a socket exists.
    void QueueOption(const TQuibOption& Value);
    // Applies every recorded option, in the order they were set, to a socket
    // just created.
    void ApplyQueuedOptions();
    void ApplyOption(const TQuibOption& Value);
    // One wait for readability or writability (Timeout in ms, -1 = no limit).
    // A long wait is cut into short slices, so that a StopFlag set by another
    // thread ends it within one slice even without a heartbeat (or with no
    // time limit); the flag is left set for the caller.
    bool WaitUnlessStopped(bool ForWrite, int Timeout);
    bool WaitWithHeartbeat(bool ForWrite, int Timeout);
    // Timeout (ms, -1 = no limit) shortened to what is left before Deadline;
    // -2 when the deadline has passed (nothing may be waited for).
    int TimeoutWithinDeadline(int Timeout);
    // Whether a packet may be taken with a receive attempt that never waits
    // (RecvBufferNow): no bandwidth limit, no heartbeat, StopFlag clear.
    virtual bool CanReceiveWithoutWaiting();
    // One receive that does not wait, straight into Buffer: the count
    // received (> 0); 0 with the error set when the connection ended or
    // failed; -1 with no error when nothing is there yet. AfterWait: the
    // socket has just been found readable. Hooks and counters as RecvBuffer.
    virtual int RecvBufferNow(void* Buffer, int Length, bool AfterWait);
    // The packet RecvPacket would take (what is waiting, at most Length
    // bytes, or what arrives within Timeout) received straight into Buffer
    // with as few platform calls as possible. 0 with the error set on
    // time-out, close or failure; 0 without error when what arrived was not
    // yet data (a partial TLS record).
    int ReceiveAvailable(char* Buffer, int Length, int Timeout);
    // Counters, status, monitor and read filter for bytes just received.
    int AfterReceive(void* Buffer, int Count);
    // One packet, as RecvPacket takes it, left at the end of the line buffer:
    // the buffer's own bytes when FromBuffer, else what the network delivers
    // now (or within Timeout), appended. Applies the CR/LF swallowing of
    // ConvertLineEnd to the packet's first byte. With Direct (and not
    // FromBuffer) the network packet is received straight there instead, at
    // most Room bytes of it, the rest staying queued for the next read; the
    // count placed there is returned (0 when the packet went to the line
    // buffer).
    int PullPacket(int Timeout, bool FromBuffer, char* Direct = nullptr, int Room = 0);
    // The size of the network packet to take now: what is waiting, or what
    // arrives within Timeout; 0 with the error set (10054 closed, 10060 time-out).
    int NetworkPacketSize(int Timeout);
    // Removes and returns up to Count bytes from the front of the line buffer.
    RawByteString TakeLineBuffer(std::size_t Count);
    // Up to Len bytes through the line buffer, handed to sink(data, n); with
    // Direct, packets that fit are received straight into Direct + offset.
    // Len bytes are waited for, unless OnePacket: then the first packet ends
    // the read.
    template <typename Sink>
    int RecvExact(int Len, int Timeout, char* Direct, Sink&& sink, bool OnePacket = false);
    int LineBufferLength() const { return static_cast<int>(lineBuffer_.size() - lineHead_); }
    void ClearLineBuffer();
    // The direct connect (no proxy).
    void DirectConnect(const std::string& IP, const std::string& Port);

    int socket_ = -1;
    std::uint64_t deadline_ = 0;
    bool deadlineReached_ = false;
    int lastError_ = 0;
    std::string lastErrorDesc_;
    TSocketFamily family_ = SF_Any;
    TSocketFamily savedFamily_ = SF_Any;
    TVarSin localSin_;
    TVarSin remoteSin_;
    bool nonBlockMode_ = false;
    bool ip6Used_ = false;
    std::uint64_t recvCounter_ = 0;
    std::uint64_t sendCounter_ = 0;
    TFDSet fdSet_;
    bool lastCR_ = false;
    bool lastLF_ = false;
    bool bound_ = false;
    std::uint32_t nextSend_ = 0;
    std::uint32_t nextRecv_ = 0;
    // The options set on this object, at most one per option type, in the
    // order they were (last) set; applied to every socket the object creates.
    std::vector<TQuibOption> delayedOptions_;
    // Unconsumed received bytes are lineBuffer_[lineHead_..]; consuming from
    // the front only moves lineHead_, so cutting many lines out of one packet
    // copies each byte once.
    RawByteString lineBuffer_;
    std::size_t lineHead_ = 0;
    // Set by a derived destructor that has already closed the socket.
    bool closedByDerived_ = false;
};

// ---- SOCKS -----------------------------------------------------------------

class TSocksBlockSocket : public TBlockSocket {
public:
    TSocksBlockSocket();

    std::string SocksIP;              // proxy host; empty = no SOCKS
    std::string SocksPort = "1080";
    std::string SocksUsername;
    std::string SocksPassword;
    int SocksTimeout = 60000;         // ms for each read of a proxy answer
    bool SocksResolver = true;        // the proxy resolves host names
    TSocksType SocksType = ST_Socks5;

    bool UsingSocks() const { return usingSocks_; }
    int SocksLastError() const { return socksLastError_; }

    // Greeting (and SOCKS 5 authentication).
    bool SocksOpen();
    // Sends the request for Cmd (1 connect, 2 bind) in one send.
    bool SocksRequest(std::uint8_t Cmd, const std::string& IP, const std::string& Port);
    // Reads and checks one proxy answer.
    bool SocksResponse();

protected:
    RawByteString SocksEncodeAddress(const std::string& IP, const std::string& Port);
    void SocksDecodeAddress(const RawByteString& Value);

    bool usingSocks_ = false;
    int socksLastError_ = 0;
    std::string socksResponseIP_;
    std::string socksResponsePort_;
    std::string socksLocalIP_;
    std::string socksLocalPort_;
    std::string socksRemoteIP_;
    std::string socksRemotePort_;
};

// ---- TLS plug-in base ------------------------------------------------------

// Builds a plug-in bound to a socket: the "class reference" of plug-ins.
using TSSLClass = std::unique_ptr<TCustomSSL> (*)(TTCPBlockSocket* Value);

// The class reference of plug-in class T.
template <typename T>
std::unique_ptr<TCustomSSL> SSLClassOf(TTCPBlockSocket* Value) {
    return std::make_unique<T>(Value);
}

class TCustomSSL {
public:
    // Bound to the socket that owns the plug-in (not owned here).
    explicit TCustomSSL(TTCPBlockSocket* Value);
    virtual ~TCustomSSL() = default;
    TCustomSSL(const TCustomSSL&) = delete;
    TCustomSSL& operator=(const TCustomSSL&) = delete;

    TSSLType SSLType = LT_all;
    std::string KeyPassword;
    std::string Username;
    std::string Password;
    std::string Ciphers;
    std::string CertificateFile;
    std::string PrivateKeyFile;
    RawByteString Certificate;   // DER
    RawByteString PrivateKey;    // DER
    RawByteString PFX;
    std::string PFXfile;
    std::string TrustCertificateFile;
    RawByteString TrustCertificate;
    RawByteString CertCA;
    bool VerifyCert = false;
    std::string SSHChannelType;
    std::string SSHChannelArg1;
    std::string SSHChannelArg2;
    int CertComplianceLevel = -1;
    std::string SNIHost;
    THookVerifyCert OnVerifyCert;

    const std::string& CertCAFile() const { return certCAFile_; }
    virtual void SetCertCAFile(const std::string& Value);

    bool SSLEnabled() const { return sslEnabled_; }
    int LastError() const { return lastError_; }
    const std::string& LastErrorDesc() const { return lastErrorDesc_; }
    TTCPBlockSocket* Socket() const { return socket_; }

    virtual bool MakeSelfSignedCertificate(const std::string& Host);
    // A digest of every setting a connection is opened with (protocol,
    // ciphers, client certificate and key, trust anchors, server check, SNI
    // name): two equal digests mean a connection opened under one serves the
    // other.
    virtual RawByteString SettingsDigest() const;
    // Copies the settings (not the hook, the SSH channel settings, the error
    // or SSLEnabled).
    virtual void Assign(const TCustomSSL& Value);
    virtual std::string LibVersion();
    virtual std::string LibName();
    virtual bool Connect();
    virtual bool Accept();
    virtual bool Shutdown();
    virtual bool BiShutdown();
    // Frees what the last handshake set up when it did not end in a TLS
    // session (a failed handshake keeps its objects so that the caller can
    // still ask why it failed). The socket calls it when it closes; the base
    // class holds nothing.
    virtual void ReleaseFailedHandshake();
    virtual int SendBuffer(const void* Buffer, int Len);
    virtual int RecvBuffer(void* Buffer, int Len);
    virtual int WaitingData();
    virtual std::string GetSSLVersion();
    virtual std::string GetPeerSubject();
    virtual int GetPeerSerialNo();
    virtual std::string GetPeerIssuer();
    virtual std::string GetPeerName();
    virtual std::uint32_t GetPeerNameHash();
    virtual RawByteString GetPeerFingerprint();
    virtual std::string GetCertInfo();
    virtual std::string GetCipherName();
    virtual int GetCipherBits();
    virtual int GetCipherAlgBits();
    virtual int GetVerifyCert();

    // OnVerifyCert's verdict (Sender = this plug-in); True when unassigned.
    bool RunVerifyCertHook();

protected:
    // LastError -1, LastErrorDesc "SSL/TLS support is not compiled!".
    void ReportNotSupported();
    // The settings SettingsDigest covers, as one text; a plug-in with
    // settings of its own appends them with AppendSetting.
    virtual RawByteString SettingsText() const;
    static void AppendSetting(RawByteString& Text, std::string_view Value);

    TTCPBlockSocket* socket_;
    bool sslEnabled_ = false;
    int lastError_ = 0;
    std::string lastErrorDesc_;
    std::string certCAFile_;
};

// The plug-in used when no TLS library is linked in: every TLS request fails.
class TSSLNone : public TCustomSSL {
public:
    using TCustomSSL::TCustomSSL;
    std::string LibVersion() override;  // "Without SSL support"
    std::string LibName() override;     // "ssl_none"
};

// The plug-in class new TCP sockets get; TSSLNone until a TLS plug-in is
// registered at program start-up.
TSSLClass SslPluginClass();
void SetSslPluginClass(TSSLClass Value);

// ---- TCP socket ------------------------------------------------------------

class TTCPBlockSocket : public TSocksBlockSocket {
public:
    // With the plug-in class held in SslPluginClass.
    TTCPBlockSocket();
    // With the given plug-in class (CreateWithSSL).
    explicit TTCPBlockSocket(TSSLClass SSLPlugin);
    ~TTCPBlockSocket() override;

    THookAfterConnect OnAfterConnect;
    std::string HTTPTunnelIP;  // proxy host; empty = no tunnel
    std::string HTTPTunnelPort;
    std::string HTTPTunnelUser;
    std::string HTTPTunnelPass;
    int HTTPTunnelTimeout = 30000;  // ms for each line of the proxy's answer

    bool HTTPTunnel() const { return httpTunnel_; }
    TCustomSSL* SSL() const { return ssl_.get(); }

    void CloseSocket() override;
    void AbortSocket() override;
    void Connect(const std::string& IP, const std::string& Port) override;
    void Listen() override;
    int Accept() override;
    int SendBuffer(const void* Buffer, int Length) override;
    int RecvBuffer(void* Buffer, int Length) override;
    int WaitingData() override;
    std::string GetLocalSinIP() override;
    std::string GetRemoteSinIP() override;
    int GetLocalSinPort() override;
    int GetRemoteSinPort() override;
    int GetSocketType() override;
    int GetSocketProtocol() override;
    std::string GetErrorDescEx() override;

    // TLS client handshake on the connected socket (10091 on failure).
    void SSLDoConnect();
    // The same, naming HostName to the server (SNI) and, with VerifyCert,
    // checking the certificate against that name instead of the peer's
    // address; a SNIHost set on the plug-in takes precedence.
    void SSLDoConnectTo(const std::string& HostName);
    // TLS server handshake; True when no error.
    bool SSLAcceptConnection();
    // Ends TLS, waiting for the peer's close.
    void SSLDoShutdown();

protected:
    bool CanReceiveWithoutWaiting() override;
    int RecvBufferNow(void* Buffer, int Length, bool AfterWait) override;
    // While TLS runs over a blocking socket, the handle itself is switched to
    // non-blocking, so that a partial record or a stalled peer makes the
    // plug-in report "nothing yet" (or wait with a time-out) instead of
    // blocking forever; the socket's own waits keep their time-outs.
    void EnterTlsNonBlocking();
    void LeaveTlsNonBlocking();
    void SocksConnect(const std::string& IP, const std::string& Port);
    void TunnelConnect(const std::string& IP, const std::string& Port);

    std::unique_ptr<TCustomSSL> ssl_;
    bool httpTunnel_ = false;
    std::string httpTunnelRemoteIP_;
    std::string httpTunnelRemotePort_;
    // The handle EnterTlsNonBlocking switched; -1 when none.
    int tlsNonBlockingHandle_ = -1;
};

// Bounds connecting and TLS handshakes by a client's time-out while the socket
// has no connection time-out of its own (0 means "wait as long as the platform
// does", and a silent TLS peer would hold the caller forever); the socket's
// own setting is put back afterwards.
class TConnectionTimeoutBound {
public:
    TConnectionTimeoutBound(TBlockSocket& sock, int timeout) : sock_(sock), saved_(sock.ConnectionTimeout) {
        if (saved_ <= 0) sock_.ConnectionTimeout = timeout;
    }
    ~TConnectionTimeoutBound() { sock_.ConnectionTimeout = saved_; }
    TConnectionTimeoutBound(const TConnectionTimeoutBound&) = delete;
    TConnectionTimeoutBound& operator=(const TConnectionTimeoutBound&) = delete;

private:
    TBlockSocket& sock_;
    int saved_;
};

// Gives a socket a deadline for one exchange and takes it away afterwards.
class TDeadlineScope {
public:
    TDeadlineScope(TBlockSocket& sock, std::uint64_t deadline) : sock_(sock) { sock_.SetDeadline(deadline); }
    ~TDeadlineScope() { sock_.SetDeadline(0); }
    TDeadlineScope(const TDeadlineScope&) = delete;
    TDeadlineScope& operator=(const TDeadlineScope&) = delete;

private:
    TBlockSocket& sock_;
};

// ---- Protocol-client base --------------------------------------------------

class TQuibClient {
public:
    TQuibClient() = default;
    virtual ~TQuibClient() = default;

    std::string TargetHost = "127.0.0.1";
    std::string TargetPort = "0";
    std::string IPInterface = "0.0.0.0";  // local address to bind to
    int Timeout = 5000;
    std::string UserName;
    std::string Password;
};

}  // namespace vrel
