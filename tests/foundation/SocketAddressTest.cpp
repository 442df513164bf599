// Address texts, error translation and the resolver of the socket binding.
#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "foundation/Quibblock.h"
#include "foundation/Quibip.h"
#include "foundation/Quibsock.h"
#include "TestSupport.h"

namespace vrel {
namespace {

// Checks the conversions between address texts and bytes, the translation of system errors to
// Windows Sockets numbers, and the name resolver. The conversion tests are pure and use literals
// or the C library as reference. In the resolver tests ResolveAddress fills a TVarSin, which
// AddressToText, AddressToPort and AddressLength then read. Those tests and the name lookups ask
// the host system, so where its answer can vary they accept several results or only require a
// non-empty one.
TEST(SocketAddress, IPv4TextsAreFourDecimalParts) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {" 10 . 0.0.1", true},
        {"256.1.1.1", false},  {"1.2.3", false},  {"1.2.3.4.5", false},     {"1.2.3.+4", false},
        {"1.2..4", false},     {"", false},       {"a.b.c.d", false},       {"1.2.3.0x1", false},
    };
    // Blanks around a part are accepted, but signs, hexadecimal and empty parts are not, and there
    // must be exactly four parts from 0 to 255.
    for (const Case& c : cases) EXPECT_EQ(IsIPv4Address(c.text), c.valid) << c.text;
    // Leading zeros are allowed.
    EXPECT_TRUE(IsIPv4Part("007"));
    EXPECT_FALSE(IsIPv4Part("2550"));
}

TEST(SocketAddress, IPv6TextsFollowTheGroupRules) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"::", true},          {"::1", true},           {"fe80::1%12", true},           {"2001:db8::ff00:42:8329", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1::", false},        {"1:2:3:4:5:6:7:8:9", false}, {"1::2::3", false},        {"12345::1", false},
        {"fe80::1%eth0", false}, {"1234", false},       {"g::1", false},                {"192.168.0.1", false},
    };
    // A zone after '%' must be numeric, and a text without a colon is no address. The check is
    // narrower than ExpandIPv6, which expands "1::" although it is refused here.
    for (const Case& c : cases) EXPECT_EQ(IsIP6Address(c.text), c.valid) << c.text;
}

TEST(SocketAddress, IPv4ToBytesTakesTheLowByteOfEachPart) {
    EXPECT_EQ(IPv4ToBytes("192.168.0.1"), (TIp4Bytes{192, 168, 0, 1}));
    // The conversion does not validate: 300 keeps its low byte, 44, and a part that is no number
    // becomes 0. Callers that need a valid address must check the text first.
    EXPECT_EQ(IPv4ToBytes("300.x.1.2"), (TIp4Bytes{300 & 0xFF, 0, 1, 2}));
}

TEST(SocketAddress, ExpandIPv6WritesOutTheZeroGroups) {
    EXPECT_EQ(ExpandIPv6("::1"), "0:0:0:0:0:0:0:1");
    EXPECT_EQ(ExpandIPv6("::"), "0:0:0:0:0:0:0:0");
    EXPECT_EQ(ExpandIPv6("1::"), "1:0:0:0:0:0:0:0");
    // The double colon stands for as many zero groups as are missing from eight: three are written
    // here, so five are inserted.
    EXPECT_EQ(ExpandIPv6("1:2::3"), "1:2:0:0:0:0:0:3");
    // An empty result signals a text that cannot be expanded, such as nine groups.
    EXPECT_EQ(ExpandIPv6(""), "");
    EXPECT_EQ(ExpandIPv6("1:2:3:4:5:6:7:8:9"), "");
}

TEST(SocketAddress, IPv6BytesAndTextRoundTripAgainstTheCLibrary) {
    // The C library's own parser is the reference for the bytes.
    for (const char* text : {"::1", "2001:db8::1", "fe80::abcd:12", "1:2:3:4:5:6:7:8", "::ffff:0:1"}) {
        in6_addr expected{};
        ASSERT_EQ(inet_pton(AF_INET6, text, &expected), 1);
        const TIp6Bytes bytes = IPv6ToBytes(text);
        // inet_pton writes network byte order, so equal memory also proves that the high byte of
        // each group comes first.
        EXPECT_EQ(std::memcmp(bytes.data(), &expected, 16), 0) << text;
        // The round trip compares bytes because the text may legitimately change, for instance by
        // compressing zeros.
        EXPECT_EQ(IPv6ToBytes(IPv6ToText(bytes)), bytes) << text;
    }
    // One bad group clears the whole result. The unspecified address is all zeros too, so the
    // bytes alone do not reveal a failure.
    EXPECT_EQ(IPv6ToBytes("1:zz::1"), TIp6Bytes{});
}

TEST(SocketAddress, IPv6ToTextCompressesTheFirstLongestZeroRun) {
    // Builds an address from 16-bit groups, high byte first: 0x2001 becomes 0x20, 0x01. Pass at
    // most eight values, since the array holds 16 bytes and the index is not checked.
    auto groups = [](std::initializer_list<int> g) {
        TIp6Bytes b{};
        std::size_t i = 0;
        for (int v : g) {
            b[i++] = static_cast<std::uint8_t>(v >> 8);
            b[i++] = static_cast<std::uint8_t>(v & 0xFF);
        }
        return b;
    };
    EXPECT_EQ(IPv6ToText(groups({0, 0, 0, 0, 0, 0, 0, 1})), "::1");
    // An address of zeros only is written with a final 0, not as a bare "::".
    EXPECT_EQ(IPv6ToText(groups({0, 0, 0, 0, 0, 0, 0, 0})), "::0");
    // Even a single zero group is compressed.
    EXPECT_EQ(IPv6ToText(groups({1, 0, 1, 1, 1, 1, 1, 1})), "1::1:1:1:1:1:1");
    // The longest run wins: the three zeros at the end, not the two at the start.
    EXPECT_EQ(IPv6ToText(groups({0, 0, 1, 0, 1, 0, 0, 0})), "0:0:1:0:1::");
    // Between runs of equal length the first is compressed and the other is written out.
    EXPECT_EQ(IPv6ToText(groups({1, 0, 0, 2, 0, 0, 3, 4})), "1::2:0:0:3:4");
    EXPECT_EQ(IPv6ToText(groups({0x2001, 0xdb8, 0, 0, 0, 0, 0xABCD, 0x12})), "2001:db8::abcd:12");
    EXPECT_EQ(IPv6ToText(groups({1, 2, 3, 4, 5, 6, 7, 8})), "1:2:3:4:5:6:7:8");
}

TEST(SocketBinding, ErrnoAndResolverErrorsUseTheWindowsSocketsNumbers) {
    struct Case {
        int err;
        int code;
    } cases[] = {
        {0, 0},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ETIMEDOUT, 10060},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {EADDRINUSE, 10048},
        {ENOTSOCK, 10038},
        {EHOSTUNREACH, 10065},
    };
    // ECONNRESET and EPIPE share 10054, so a code cannot be mapped back to one errno.
    for (const Case& c : cases) EXPECT_EQ(ErrnoToWSAError(c.err), c.code) << c.err;
    EXPECT_EQ(ResolverErrorToWSAError(EAI_NONAME, 0), 11001);
    EXPECT_EQ(ResolverErrorToWSAError(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(ResolverErrorToWSAError(EAI_FAIL, 0), 11003);
    EXPECT_EQ(ResolverErrorToWSAError(EAI_SERVICE, 0), 10109);
    // EAI_SYSTEM means the cause is in errno, so the second argument is translated instead of the
    // resolver's code.
    EXPECT_EQ(ResolverErrorToWSAError(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(SocketBinding, ErrorTexts) {
    EXPECT_EQ(TBlockSocket::GetErrorDesc(0), "");
    EXPECT_EQ(TBlockSocket::GetErrorDesc(10061), "Connection refused");
    EXPECT_EQ(TBlockSocket::GetErrorDesc(10054), "Connection reset by peer");
    EXPECT_EQ(TBlockSocket::GetErrorDesc(10091), "Network subsystem is unusable");
    EXPECT_EQ(TBlockSocket::GetErrorDesc(11004), "Valid name, no data record of requested type");
    // An unknown code still gives a text, with the number in it.
    EXPECT_EQ(TBlockSocket::GetErrorDesc(12345), "Other Winsock error (12345)");
}

TEST(SocketBinding, ResolveAddressForAnyLoopbackAndNames) {
    TVarSin sin;
    ASSERT_EQ(ResolveAddress(sin, "0.0.0.0", "0", AF_INET, SOCK_STREAM, IPPROTO_TCP, true), 0);
    EXPECT_EQ(sin.Family(), AF_INET);
    EXPECT_EQ(AddressToText(sin), "0.0.0.0");
    EXPECT_EQ(AddressToPort(sin), 0);
    // The length follows the family: 16 bytes for an IPv4 socket address, 28 for the IPv6 one
    // below.
    EXPECT_EQ(AddressLength(sin), 16u);

    // The name may have addresses of both families; with AF_UNSPEC the IPv4 one is expected here.
    // The same sin is used again, so each call must replace the earlier family, address and port.
    ASSERT_EQ(ResolveAddress(sin, "localhost", "25", AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP, true), 0);
    EXPECT_EQ(AddressToText(sin), "127.0.0.1");
    EXPECT_EQ(AddressToPort(sin), 25);

    ASSERT_EQ(ResolveAddress(sin, "::1", "8080", AF_INET6, SOCK_STREAM, IPPROTO_TCP, true), 0);
    EXPECT_EQ(AddressToText(sin), "::1");
    EXPECT_EQ(AddressToPort(sin), 8080);
    EXPECT_EQ(AddressLength(sin), 28u);

    const int code = ResolveAddress(sin, "no-such-host.invalid", "25", AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP, true);
    // The .invalid domain is reserved and never resolves, but the code depends on the resolver:
    // host not found, try again, or no data.
    EXPECT_TRUE(code == 11001 || code == 11002 || code == 11004) << code;
}

TEST(SocketBinding, NameListsPortsAndHostNames) {
    std::vector<std::string> list;
    NameToIPList("no-such-host.invalid", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, list);
    EXPECT_EQ(list, std::vector<std::string>{"0.0.0.0"});
    NameToIPList("127.0.0.1", AF_INET, IPPROTO_TCP, SOCK_STREAM, list);
    // The single entry shows that the list is replaced, not appended to.
    EXPECT_EQ(list, std::vector<std::string>{"127.0.0.1"});
    NameToIPList("127.0.0.1", AF_INET6, IPPROTO_TCP, SOCK_STREAM, list);
    EXPECT_EQ(list, std::vector<std::string>{"0.0.0.0"});  // IPv4 results dropped

    EXPECT_EQ(PortNumber("25", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 25);
    // An unknown service name gives 0.
    EXPECT_EQ(PortNumber("no-such-service", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 0);
    // Service names are looked up in this file, which small system images may lack; numeric ports
    // work without it.
    if (std::filesystem::exists("/etc/services")) {
        EXPECT_EQ(PortNumber("smtp", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), 25);
    }

    // A name that cannot be resolved is returned unchanged.
    EXPECT_EQ(IPToHostName("no-such-host.invalid", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM), "no-such-host.invalid");
    EXPECT_FALSE(IPToHostName("127.0.0.1", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM).empty());
    EXPECT_FALSE(HostName().empty());
}

TEST(SocketBinding, DescriptorSetHoldsAtMost64Handles) {
    TFDSet set;
    // Handles 64 to 69 exceed the capacity and are ignored without an error.
    for (int i = 0; i < 70; ++i) set.Add(i);
    EXPECT_EQ(set.fd_count, 64);
    EXPECT_TRUE(sock::FDIsSet(63, set));
    EXPECT_FALSE(sock::FDIsSet(64, set));
    set.Clear();
    EXPECT_EQ(set.fd_count, 0);
}

TEST(SocketBinding, LoadingIsCountedAndAlwaysSucceeds) {
    EXPECT_TRUE(LoadSocketLibrary(""));
    EXPECT_TRUE(UsesAddrInfoApi(AF_INET));
    EXPECT_TRUE(UnloadSocketLibrary());
    InitSocketLayer();
    TBlockSocket s;
    // Version 2.2, with the major number in the low byte and the minor in the high one.
    EXPECT_EQ(s.WSAData().wVersion, 0x0202);
}

}  // namespace
}  // namespace vrel
