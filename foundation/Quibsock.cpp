// The socket binding over POSIX sockets: error translation, thin platform
// wrappers and the resolver on getaddrinfo.
#include "foundation/Quibsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace vrel {

// ---- Errors ------------------------------------------------------------------

int ErrnoToWSAError(int err) {
    // Several platform errors can share one number (EACCES and EPERM, EMFILE and ENFILE), so the
    // result cannot be turned back into an errno.
    switch (err) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EBADF: return WSAEBADF;
        case EACCES: case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
        // Compiled in just where EAGAIN has its own value; where it equals EWOULDBLOCK a second
        // label with the same value would not compile.
        case EAGAIN:
#endif
        case EWOULDBLOCK: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EDESTADDRREQ: return WSAEDESTADDRREQ;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        // A write to a connection the peer has closed: the platform reports a
        // broken pipe where Windows Sockets reports a reset.
        case EPIPE:
        case ECONNRESET: return WSAECONNRESET;
        case ENOBUFS: case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETOOMANYREFS: return WSAETOOMANYREFS;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case ELOOP: return WSAELOOP;
        case ENAMETOOLONG: return WSAENAMETOOLONG;
        case EHOSTDOWN: return WSAEHOSTDOWN;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        case ENOTEMPTY: return WSAENOTEMPTY;
        case EUSERS: return WSAEUSERS;
        case EDQUOT: return WSAEDQUOT;
        case ESTALE: return WSAESTALE;
        case EREMOTE: return WSAEREMOTE;
        // An unlisted errno is shifted by the base, so 200 would come out as 10200.
        default: return WSABASEERR + err;
    }
}

// savedErrno matters for EAI_SYSTEM alone; the other codes carry their whole meaning themselves.
// Codes without a case of their own end as WSANO_RECOVERY.
int ResolverErrorToWSAError(int eaiCode, int savedErrno) {
    switch (eaiCode) {
        case 0: return 0;
        case EAI_NONAME: return WSAHOST_NOT_FOUND;
        case EAI_AGAIN: return WSATRY_AGAIN;
        case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
        // The C library does not declare this code in every configuration, hence the test for the
        // macro.
        case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
        case EAI_BADFLAGS: return WSAEINVAL;
        case EAI_FAMILY: return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
        case EAI_SERVICE: return WSATYPE_NOT_FOUND;
        case EAI_MEMORY: return WSAENOBUFS;
        case EAI_OVERFLOW: return WSAEFAULT;
        // With savedErrno 0 the translation would give 0, which callers read as success, so that
        // case falls back to WSANO_RECOVERY.
        case EAI_SYSTEM: return savedErrno ? ErrnoToWSAError(savedErrno) : WSANO_RECOVERY;
        default: return WSANO_RECOVERY;
    }
}

// ---- Records -----------------------------------------------------------------

void TVarSin::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(TVarSin)); }

// The family field decides. A cleared record has family 0 and so gets length 0, which
// AddressToText uses as its sign that there is nothing to print.
socklen_t AddressLength(const TVarSin& sin) {
    switch (sin.sin_family) {
        case AF_INET: return sizeof(sockaddr_in);
        case AF_INET6: return sizeof(sockaddr_in6);
        default: return 0;
    }
}

// A handle beyond the 64th is dropped without notice, so fd_count stays a valid bound for loops
// over fd_array.
void TFDSet::Add(int handle) {
    if (fd_count < FD_SETSIZE_QUIB) fd_array[static_cast<std::size_t>(fd_count++)] = handle;
}

// ---- Platform calls ----------------------------------------------------------

namespace sock {

namespace {

// One value per thread, so a failure on one thread cannot overwrite the error another is about to
// read. Success does not reset it.
thread_local int tLastError = 0;

// Keeps the translated errno of a failed call for WSAGetLastError.
int Fail() {
    // errno has to be read before any other library call can change it, so wrappers come here
    // straight after the failed call.
    tLastError = ErrnoToWSAError(errno);
    return -1;
}

// Common exit of the wrappers: a negative result becomes -1 with the error kept, anything else
// passes through. The narrowing to int loses nothing for transfers, since their lengths are given
// as int.
int Check(long result) {
    if (result < 0) return Fail();
    return static_cast<int>(result);
}

}  // namespace

// Meaningful only right after a call returned -1; after a success it still shows an earlier
// failure.
int WSAGetLastError() { return tLastError; }
void WSASetLastError(int error) { tLastError = error; }

int Socket(int family, int type, int protocol) {
    // The flag is set in the same call that creates the socket, so no other thread can start a
    // program in between that inherits the handle.
    return Check(::socket(family, type | SOCK_CLOEXEC, protocol));
}

// Not repeated on EINTR: on Linux the handle is already released by then, and a second close could
// hit a handle another thread has just opened.
int CloseSocket(int s) { return Check(::close(s)); }

int Bind(int s, const TVarSin& sin) { return Check(::bind(s, &sin.Address, AddressLength(sin))); }

// Not repeated on EINTR, because the connection attempt goes on in the background. On a
// non-blocking socket an attempt still under way returns -1 with WSAEINPROGRESS.
int Connect(int s, const TVarSin& sin) {
    return Check(::connect(s, &sin.Address, AddressLength(sin)));
}

int Listen(int s, int backlog) { return Check(::listen(s, backlog)); }

int Accept(int s, TVarSin& sin) {
    sin.Clear();
    // Room offered to the platform on entry, length written on return. The whole union is offered,
    // so both address families fit.
    socklen_t len = sizeof(TVarSin);
    int r;
    do r = ::accept4(s, &sin.Address, &len, SOCK_CLOEXEC);
    while (r < 0 && errno == EINTR);
    return Check(r);
}

// May send less than length; the caller continues from the returned count. A signal that arrives
// before any byte was taken only restarts the call. length must not be negative, as the cast would
// turn it into a huge size.
int Send(int s, const void* buffer, int length, int flags) {
    ssize_t r;
    do r = ::send(s, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL);
    while (r < 0 && errno == EINTR);
    return Check(r);
}

// Restarts after a signal and otherwise returns what one receive call gave, which may be less than
// length.
int Recv(int s, void* buffer, int length, int flags) {
    ssize_t r;
    do r = ::recv(s, buffer, static_cast<std::size_t>(length), flags);
    while (r < 0 && errno == EINTR);
    return Check(r);
}

// sin must hold an IPv4 or IPv6 family, since the address length passed on is derived from it.
int SendTo(int s, const void* buffer, int length, int flags, const TVarSin& sin) {
    ssize_t r;
    do r = ::sendto(s, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL, &sin.Address,
                    AddressLength(sin));
    while (r < 0 && errno == EINTR);
    return Check(r);
}

// sin is cleared first because the platform need not supply a sender address, for example on a
// connected stream; the family then stays 0.
int RecvFrom(int s, void* buffer, int length, int flags, TVarSin& sin) {
    sin.Clear();
    socklen_t len = sizeof(TVarSin);
    ssize_t r;
    do r = ::recvfrom(s, buffer, static_cast<std::size_t>(length), flags, &sin.Address, &len);
    while (r < 0 && errno == EINTR);
    return Check(r);
}

int Shutdown(int s, int how) { return Check(::shutdown(s, how)); }

int SetSockOpt(int s, int level, int name, const void* value, socklen_t length) {
    return Check(::setsockopt(s, level, name, value, length));
}

// length is the size of value on entry and the size written on return.
int GetSockOpt(int s, int level, int name, void* value, socklen_t* length) {
    return Check(::getsockopt(s, level, name, value, length));
}

int IoctlSocket(int s, unsigned long command, int* argument) {
    return Check(::ioctl(s, command, argument));
}

int GetSockName(int s, TVarSin& sin) {
    sin.Clear();
    socklen_t len = sizeof(TVarSin);
    return Check(::getsockname(s, &sin.Address, &len));
}

int GetPeerName(int s, TVarSin& sin) {
    sin.Clear();
    socklen_t len = sizeof(TVarSin);
    return Check(::getpeername(s, &sin.Address, &len));
}

// Flattens the sets into one poll list, waits, then rebuilds each set from the results. A handle
// given in two sets has two entries and counts twice when both are ready. On every error return
// the sets still hold what the caller put in, because they are cleared only after the last check.
int Select(TFDSet* readSet, TFDSet* writeSet, TFDSet* exceptSet, int timeoutMs) {
    TFDSet* sets[3] = {readSet, writeSet, exceptSet};
    const short events[3] = {POLLIN, POLLOUT, POLLPRI};
    pollfd fds[3 * FD_SETSIZE_QUIB];
    // For each poll entry, the index of the set it came from: 0 read, 1 write, 2 except.
    int owner[3 * FD_SETSIZE_QUIB];
    nfds_t n = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        for (int i = 0; i < sets[k]->fd_count; ++i) {
            const int fd = sets[k]->fd_array[static_cast<std::size_t>(i)];
            // poll skips negative descriptors silently, so without this test such a handle would
            // simply never become ready.
            if (fd < 0) {
                errno = ENOTSOCK;
                return Fail();
            }
            fds[n] = pollfd{fd, events[k], 0};
            owner[n++] = k;
        }
    }
    // poll with no entries would just sleep for the time-out, or for good without one.
    if (n == 0) {
        errno = EINVAL;  // nothing to wait for
        return Fail();
    }
    using Clock = std::chrono::steady_clock;
    // A fixed end point: when a signal interrupts the wait, the loop waits only for the time left.
    // Interrupted after 300 of 1000 ms, it goes on for about 700.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int r;
    for (;;) {
        // poll takes -1 as no limit, the value kept when timeoutMs is negative.
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        r = ::poll(fds, n, wait);
        if (r >= 0 || errno != EINTR) break;
    }
    if (r < 0) return Fail();
    // poll does not fail for a closed descriptor but marks its entry, so the entries have to be
    // searched before the sets are touched.
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].revents & POLLNVAL) {
            errno = ENOTSOCK;
            return Fail();
        }
    // Keep only the ready handles, as select does. Errors and hang-ups make
    // a handle readable and writable (the next call reports them).
    for (int k = 0; k < 3; ++k)
        if (sets[k]) sets[k]->Clear();
    int ready = 0;
    for (nfds_t i = 0; i < n; ++i) {
        short mask = fds[i].events;
        // The except set answers to POLLPRI alone; an error or hang-up does not count there.
        if (owner[i] != 2) mask = static_cast<short>(mask | POLLERR | POLLHUP);
        if (fds[i].revents & mask) {
            // Cannot overflow: a set gets back at most the handles it held before.
            sets[owner[i]]->Add(fds[i].fd);
            ++ready;
        }
    }
    return ready;
}

// After Select, tells whether s was among the ready handles of that set. A linear search over the
// held entries only; slots past fd_count may contain old handles.
bool FDIsSet(int s, const TFDSet& set) {
    for (int i = 0; i < set.fd_count; ++i)
        if (set.fd_array[static_cast<std::size_t>(i)] == s) return true;
    return false;
}

}  // namespace sock

// ---- Binding life ------------------------------------------------------------

namespace {

struct BindingState {
    std::mutex lock;
    int useCount = 0;
};

BindingState& Binding() {
    // Created on the first call, which the language makes thread-safe, so use during start-up does
    // not depend on the order of static objects.
    static BindingState state;
    return state;
}

}  // namespace

bool LoadSocketLibrary(const std::string& /*libraryName*/) {
    BindingState& b = Binding();
    std::lock_guard<std::mutex> guard(b.lock);
    // Keeps the count at 0 or 1: after any number of loads, a single UnloadSocketLibrary brings it
    // back to 0.
    if (b.useCount > 0) return true;  // already in use
    ++b.useCount;
    return true;
}

bool UnloadSocketLibrary() {
    BindingState& b = Binding();
    std::lock_guard<std::mutex> guard(b.lock);
    if (b.useCount > 0) --b.useCount;
    return true;
}

bool UsesAddrInfoApi(int /*family*/) { return true; }

// ---- Resolution --------------------------------------------------------------

namespace {

// Owns the result list of getaddrinfo and frees it on every way out of a function. Pass it by
// reference; a copy would free the same list twice.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head) ::freeaddrinfo(head);
    }
};

int Lookup(const char* host, const char* port, const addrinfo& hints, AddrInfoList& out) {
    // An errno left over from an earlier call must not be taken for the cause when getaddrinfo
    // returns EAI_SYSTEM.
    errno = 0;
    const int r = ::getaddrinfo(host, port, &hints, &out.head);
    return ResolverErrorToWSAError(r, errno);
}

// getaddrinfo needs a host or a service, so "0" stands in for an empty port when the host is null.
// The pointer refers into port and lives no longer than it.
const char* PortOrZero(const std::string& port) { return port.empty() ? "0" : port.c_str(); }

// Picks the getaddrinfo call for one family. hints is a copy, so the changes made here do not
// reach the caller's second pass.
int LookupAddress(const std::string& IP, const std::string& Port, addrinfo hints, TVarSin& sin) {
    AddrInfoList list;
    int r;
    // Raw sockets have no ports, so Port is ignored and type and protocol are cleared to leave a
    // plain address lookup.
    if (hints.ai_socktype == SOCK_RAW) {
        hints.ai_socktype = 0;
        hints.ai_protocol = 0;
        r = Lookup(IP.c_str(), nullptr, hints, list);
    } else if (IP == "0.0.0.0" || IP == "::0") {
        // A null host together with AI_PASSIVE yields the any-address of the family in hints.
        hints.ai_flags |= AI_PASSIVE;
        r = Lookup(nullptr, PortOrZero(Port), hints, list);
    } else if (IP == "127.0.0.1" || IP == "::1") {
        // A null host without AI_PASSIVE yields loop-back. The family in hints decides its form,
        // not the text: "::1" with AF_INET gives the IPv4 one.
        r = Lookup(nullptr, PortOrZero(Port), hints, list);
    } else {
        r = Lookup(IP.c_str(), PortOrZero(Port), hints, list);
    }
    // Takes the first result only; the size test keeps the copy inside the record.
    if (r == 0 && list.head && list.head->ai_addrlen <= sizeof(TVarSin))
        std::memcpy(static_cast<void*>(&sin), list.head->ai_addr, list.head->ai_addrlen);
    return r;
}

// With NI_NUMERICHOST in flags the address is just printed; without it a name lookup takes place,
// which may wait for the network.
std::string NumericHost(const sockaddr* address, socklen_t length, int flags) {
    char host[1025];
    char service[32];
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, flags) != 0) return {};
    return host;
}

}  // namespace

int ResolveAddress(TVarSin& sin, const std::string& IP, const std::string& Port, int family,
                   int socketType, int protocol, bool preferIP4) {
    sin.Clear();
    addrinfo first{};
    addrinfo second{};
    first.ai_socktype = second.ai_socktype = socketType;
    first.ai_protocol = second.ai_protocol = protocol;
    bool twoPasses = false;
    if (family != AF_UNSPEC) {
        first.ai_family = family;
    } else {
        twoPasses = true;
        first.ai_family = preferIP4 ? AF_INET : AF_INET6;
        second.ai_family = preferIP4 ? AF_INET6 : AF_INET;
    }
    int r = LookupAddress(IP, Port, first, sin);
    if (r != 0 && twoPasses) {
        sin.Clear();
        r = LookupAddress(IP, Port, second, sin);
    }
    return r;
}

std::string AddressToText(const TVarSin& sin) {
    const socklen_t len = AddressLength(sin);
    if (len == 0) return {};
    return NumericHost(&sin.Address, len, NI_NUMERICHOST | NI_NUMERICSERV);
}

// The field is in network order: port 80 is stored as the bytes 0 and 80. Families other than IPv4
// and IPv6 give 0.
int AddressToPort(const TVarSin& sin) {
    switch (sin.sin_family) {
        case AF_INET: return ntohs(sin.AddressIn.sin_port);
        case AF_INET6: return ntohs(sin.AddressIn6.sin6_port);
        default: return 0;
    }
}

// Looks up both families at once and filters afterwards, keeping the resolver's order. With
// socketType and protocol both 0 the resolver may list an address once per socket type, and such
// repeats are kept.
void NameToIPList(const std::string& name, int family, int protocol, int socketType,
                  std::vector<std::string>& IPList) {
    IPList.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    AddrInfoList list;
    if (Lookup(name.c_str(), nullptr, hints, list) == 0) {
        for (const addrinfo* a = list.head; a; a = a->ai_next) {
            if (family == AF_INET6 && a->ai_family == AF_INET) continue;
            if (family == AF_INET && a->ai_family == AF_INET6) continue;
            const std::string text = NumericHost(a->ai_addr, a->ai_addrlen, NI_NUMERICHOST | NI_NUMERICSERV);
            if (!text.empty()) IPList.push_back(text);
        }
    }
    // Callers may take the first entry without testing for an empty list.
    if (IPList.empty()) IPList.emplace_back("0.0.0.0");
}

// Resolves the port with a null host, then reads the number back out of the resulting address.
// "http" with a TCP socket type gives 80; an empty text gives 0, the same answer as a failure.
std::uint16_t PortNumber(const std::string& port, int /*family*/, int protocol, int socketType) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    hints.ai_flags = AI_PASSIVE;
    AddrInfoList list;
    if (Lookup(nullptr, PortOrZero(port), hints, list) != 0 || !list.head) return 0;
    TVarSin sin;
    if (list.head->ai_addrlen > sizeof(TVarSin)) return 0;
    std::memcpy(static_cast<void*>(&sin), list.head->ai_addr, list.head->ai_addrlen);
    return static_cast<std::uint16_t>(AddressToPort(sin));
}

// Turns the text into an address first, then asks for that address's name. NI_NAMEREQD is not set,
// so an address without a name comes back in numeric form.
std::string IPToHostName(const std::string& IP, int /*family*/, int protocol, int socketType) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    AddrInfoList list;
    if (Lookup(IP.c_str(), nullptr, hints, list) != 0 || !list.head) return IP;
    const std::string name = NumericHost(list.head->ai_addr, list.head->ai_addrlen, NI_NUMERICSERV);
    return name.empty() ? IP : name;
}

std::string HostName() {
    char buffer[255] = {};
    if (::gethostname(buffer, 254) != 0) return {};
    // gethostname need not terminate a name it had to cut, so the last byte, which it was not
    // offered, is kept zero.
    buffer[254] = '\0';
    return buffer;
}

}  // namespace vrel
