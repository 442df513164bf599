// The socket library's binding to the platform's sockets (POSIX here).
//
// The socket classes call only what this header declares. It holds:
// - the Windows Sockets error numbering the socket layer reports, and the
//   translation of errno and resolver (getaddrinfo) errors into it;
// - the address record TVarSin and the descriptor set TFDSet;
// - thin wrappers over the platform calls (namespace vrel::sock) that never
//   raise SIGPIPE and wait with poll;
// - the resolver routines (addresses, ports, names) on getaddrinfo.
// Nothing here raises; failures are returned as -1 (with the error kept for
// sock::WSAGetLastError) or as error codes and fallback answers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vrel {

// ---- Windows Sockets error numbers -----------------------------------------
inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// errno value -> Windows Sockets number (0 stays 0; an errno without a
// counterpart becomes WSABASEERR + errno, "Other Winsock error").
int ErrnoToWSAError(int err);
// getaddrinfo/getnameinfo result (EAI_*) -> Windows Sockets number; EAI_SYSTEM
// takes errno.
int ResolverErrorToWSAError(int eaiCode, int savedErrno);

// ---- Address record and descriptor set -------------------------------------

// Room for an IPv4 or IPv6 socket address (28 bytes); the first 16-bit field
// is the address family.
union TVarSin {
    sockaddr Address;
    sockaddr_in AddressIn;
    sockaddr_in6 AddressIn6;
    sa_family_t sin_family;

    TVarSin() { Clear(); }
    void Clear();
    int Family() const { return sin_family; }
};
static_assert(sizeof(TVarSin) == 28, "address record must hold an IPv6 address");

// Length of the record for the platform calls: 16 for IPv4, 28 for IPv6, 0
// for anything else.
socklen_t AddressLength(const TVarSin& sin);

inline constexpr int FD_SETSIZE_QUIB = 64;

// A count and up to 64 socket handles.
struct TFDSet {
    int fd_count = 0;
    std::array<int, FD_SETSIZE_QUIB> fd_array{};

    void Clear() { fd_count = 0; }
    // Appends unless 64 handles are already held.
    void Add(int handle);
};

// The record the service start-up returns.
struct TWSAData {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    std::string szDescription;
    std::string szSystemStatus;
};

// IPv6 any-address (16 zero bytes) and loop-back address (::1).
inline constexpr std::array<std::uint8_t, 16> IPv6AnyAddress{};
inline constexpr std::array<std::uint8_t, 16> IPv6LoopbackAddress{0, 0, 0, 0, 0, 0, 0, 0,
                                                                  0, 0, 0, 0, 0, 0, 0, 1};

// ---- Platform calls --------------------------------------------------------
// Every call returns -1 on failure and keeps the error of the calling thread
// for WSAGetLastError (already in Windows Sockets numbering).
namespace sock {

int WSAGetLastError();
// Sets the calling thread's last socket error (Windows Sockets number).
void WSASetLastError(int error);

// A new handle (close-on-exec) or -1.
int Socket(int family, int type, int protocol);
int CloseSocket(int s);
int Bind(int s, const TVarSin& sin);
int Connect(int s, const TVarSin& sin);
int Listen(int s, int backlog);
// Fills sin with the peer's address; returns the new handle (close-on-exec).
int Accept(int s, TVarSin& sin);
// send with MSG_NOSIGNAL always added: a closed peer never raises SIGPIPE.
int Send(int s, const void* buffer, int length, int flags);
// flags 0 or MSG_PEEK; 0 at the end of the stream.
int Recv(int s, void* buffer, int length, int flags);
int SendTo(int s, const void* buffer, int length, int flags, const TVarSin& sin);
int RecvFrom(int s, void* buffer, int length, int flags, TVarSin& sin);
int Shutdown(int s, int how);
int SetSockOpt(int s, int level, int name, const void* value, socklen_t length);
int GetSockOpt(int s, int level, int name, void* value, socklen_t* length);
// FIONBIO (non-blocking switch) and FIONREAD (bytes waiting).
int IoctlSocket(int s, unsigned long command, int* argument);
int GetSockName(int s, TVarSin& sin);
int GetPeerName(int s, TVarSin& sin);
// Readiness wait over up to three sets with poll: time-out in milliseconds, -1
// = no limit. On return each given set holds only its ready handles. Returns
// the number of ready handles, 0 on time-out, -1 on error (an empty wait or a
// closed handle is an error, as the platform's select reports it).
int Select(TFDSet* readSet, TFDSet* writeSet, TFDSet* exceptSet, int timeoutMs);
bool FDIsSet(int s, const TFDSet& set);

}  // namespace sock

// ---- Binding life ----------------------------------------------------------

// Starts the binding (name ignored here: the sockets are part of the C
// library, so loading always succeeds). The first call puts the binding in
// use; a call while it is in use changes nothing. Under the binding's lock.
bool LoadSocketLibrary(const std::string& libraryName = "");
// Shrinks the use count (not below 0); True.
bool UnloadSocketLibrary();
// The address-information API (getaddrinfo) is always present here.
bool UsesAddrInfoApi(int family);

// ---- Resolution ------------------------------------------------------------

// Resolves IP and Port (texts of 8-bit bytes) into sin for the family
// (AF_INET, AF_INET6 or AF_UNSPEC), socket type and protocol. With AF_UNSPEC
// both families are tried, IPv4 first when preferIP4. "0.0.0.0"/"::0" ask for
// the any-address, "127.0.0.1"/"::1" for loop-back. Returns 0 or a Windows
// Sockets error number.
int ResolveAddress(TVarSin& sin, const std::string& IP, const std::string& Port, int family,
                   int socketType, int protocol, bool preferIP4);
// Numeric host text of the record; empty when it cannot be printed.
std::string AddressToText(const TVarSin& sin);
// The record's port in host order.
int AddressToPort(const TVarSin& sin);
// Every address of name (numeric texts), restricted to the family unless
// AF_UNSPEC; "0.0.0.0" alone when none.
void NameToIPList(const std::string& name, int family, int protocol, int socketType,
                  std::vector<std::string>& IPList);
// Port number of a port text (number or service name); 0 when unknown.
std::uint16_t PortNumber(const std::string& port, int family, int protocol, int socketType);
// Host name of an address text; the text itself when the lookup fails.
std::string IPToHostName(const std::string& IP, int family, int protocol, int socketType);
// The platform's host name (up to 254 bytes); empty when none.
std::string HostName();

}  // namespace vrel
