// Reaching a target through a proxy: SOCKS 4, 4a and 5 (TSocksBlockSocket,
// and the connect, listen and accept of TTCPBlockSocket that use it) and
// the HTTP CONNECT tunnel.
#include "foundation/Quibblock.h"
#include "foundation/Quibcode.h"
#include "foundation/Quibip.h"
#include "foundation/Quibutil.h"

namespace vrel {

namespace {

// An index past the end reads as 0, so the decoder below can run on a short answer. The cast keeps
// bytes from 128 up positive: 0xC0 gives 192, not -64.
unsigned Byte(const RawByteString& s, std::size_t index) {
    return index < s.size() ? static_cast<unsigned char>(s[index]) : 0;
}

// The longest text a one-byte length can announce.
constexpr std::size_t kMaxCountedText = 255;

}  // namespace

TSocksBlockSocket::TSocksBlockSocket() = default;

// Runs the greeting and, if the proxy asks for it, the login. False can come back with lastError_
// still 0, when the proxy refused but the connection itself worked; SocksConnect and Listen then
// put in an error code of their own.
bool TSocksBlockSocket::SocksOpen() {
    usingSocks_ = false;
    if (SocksType == ST_Socks4) {
        usingSocks_ = true;  // SOCKS 4 has no greeting
        return true;
    }
    // The bytes are the version, the number of methods offered and the methods: 0 for no login, 2
    // for user name and password. The explicit lengths matter, because a conversion from the plain
    // literal would stop at the zero byte.
    SendString(SocksUsername.empty() ? RawByteString("\x05\x01\x00", 3) : RawByteString("\x05\x02\x02\x00", 4));
    if (lastError_ != 0) return false;
    const RawByteString answer = RecvBufferStr(2, SocksTimeout);
    if (answer.size() < 2 || answer[0] != 0x05) return false;
    switch (answer[1]) {
        case 0x00:
            break;
        case 0x02: {
            // Lengths are byte counts of the texts as sent (UTF-8 here).
            if (SocksUsername.size() > kMaxCountedText || SocksPassword.size() > kMaxCountedText) {
                // A longer text is refused here because its length would wrap in the one byte: 256
                // would be announced as 0 and the proxy would read the name as the next field.
                lastError_ = WSAEMSGSIZE;
                lastErrorDesc_ = GetErrorDescEx();
                return false;
            }
            RawByteString request;
            request += '\x01';
            request += static_cast<char>(SocksUsername.size());
            request += SocksUsername;
            request += static_cast<char>(SocksPassword.size());
            request += SocksPassword;
            SendString(request);
            if (lastError_ != 0) return false;
            const RawByteString verdict = RecvBufferStr(2, SocksTimeout);
            // The second byte is the proxy's status for the login, and anything but 0 is a
            // refusal.
            if (verdict.size() < 2 || verdict[1] != 0x00) return false;
            break;
        }
        default:
            return false;
    }
    // Set only after the greeting and a needed login succeeded. From here on the address getters
    // of TTCPBlockSocket answer with the stored proxy values, and Accept waits for the proxy.
    usingSocks_ = true;
    return true;
}

// Builds the address part of a request, whose field order depends on the version: SOCKS 5 sends
// type, address, port, while SOCKS 4 sends port, address, user name. An empty result means a host
// name too long for SOCKS 5; every other path yields at least the port.
RawByteString TSocksBlockSocket::SocksEncodeAddress(const std::string& IP, const std::string& Port) {
    // Two bytes, high byte first: 443 becomes 01 BB.
    const RawByteString port = EncodeWordBE(ResolvePort(Port));
    // With SocksResolver set, the name travels to the proxy as given and is looked up there;
    // otherwise it is resolved here first.
    const std::string address = SocksResolver ? IP : ResolveName(IP);
    RawByteString out;
    if (SocksType == ST_Socks5) {
        if (IsIPv4Address(address)) {
            const TIp4Bytes b = IPv4ToBytes(address);
            out += '\x01';
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
        } else if (IsIP6Address(address)) {
            const TIp6Bytes b = IPv6ToBytes(address);
            out += '\x04';
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
        } else {
            if (address.size() > kMaxCountedText) return {};
            out += '\x03';
            // The name is counted, not terminated: a name of 11 bytes gives 03 0B, the 11 bytes
            // and the port, 15 bytes in all.
            out += static_cast<char>(address.size());
            out += address;
        }
        out += port;
    } else {
        out += port;
        if (IsIPv4Address(address)) {
            const TIp4Bytes b = IPv4ToBytes(address);
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
            // SOCKS 4 has no length fields, so the user name ends at a zero byte, which must be
            // sent even when the name is empty.
            out += SocksUsername;
            out += '\0';
        } else {
            // SOCKS 4a: the address 0.0.0.1 asks the proxy to resolve the name.
            out += RawByteString("\x00\x00\x00\x01", 4);
            out += SocksUsername;
            out += '\0';
            out += address;
            out += '\0';
        }
    }
    return out;
}

// Cmd is 1 to connect and 2 to bind. True says only that the request was sent; the proxy's
// decision is read by SocksResponse.
bool TSocksBlockSocket::SocksRequest(std::uint8_t Cmd, const std::string& IP, const std::string& Port) {
    const RawByteString address = SocksEncodeAddress(IP, Port);
    if (address.empty()) {
        // A host name longer than the one-byte length of the request allows.
        lastError_ = WSAEMSGSIZE;
        lastErrorDesc_ = GetErrorDescEx();
        return false;
    }
    RawByteString request;
    if (SocksType == ST_Socks5) {
        request += '\x05';
        request += static_cast<char>(Cmd);
        request += '\x00';
    } else {
        request += '\x04';
        request += static_cast<char>(Cmd);
    }
    request += address;
    SendString(request);
    return lastError_ == 0;
}

// Reads one answer of the proxy and stores its address and port. A bind gets two such answers,
// read by Listen and then Accept, so exactly the bytes of one answer may be taken: anything more
// would belong to the next answer or to the data stream.
bool TSocksBlockSocket::SocksResponse() {
    socksResponseIP_.clear();
    socksResponsePort_.clear();
    // -1 stands for no code received, which cannot be mistaken for a code from the answer, as
    // those run from 0 to 255.
    socksLastError_ = -1;
    RawByteString answer;
    if (SocksType == ST_Socks4) {
        answer = RecvBufferStr(8, SocksTimeout);
        if (lastError_ != 0 || answer.size() < 8 || answer[0] != 0x00) return false;
    } else {
        // The fourth byte tells the address type, and with it how many bytes follow before the two
        // of the port. A name of 11 bytes makes 4 + 1 + 11 + 2 = 18.
        answer = RecvBufferStr(4, SocksTimeout);
        if (lastError_ != 0 || answer.size() < 4 || answer[0] != 0x05) return false;
        switch (answer[3]) {
            case 0x01:
                answer += RecvBufferStr(4, SocksTimeout);
                break;
            case 0x03: {
                const std::uint8_t length = RecvByte(SocksTimeout);
                if (lastError_ != 0) return false;
                // The length byte goes back into the answer, because SocksDecodeAddress expects it
                // at index 4 with the name behind it.
                answer += static_cast<char>(length);
                answer += RecvBufferStr(length, SocksTimeout);
                break;
            }
            case 0x04:
                answer += RecvBufferStr(16, SocksTimeout);
                break;
            default:
                return false;
        }
        if (lastError_ != 0) return false;
        answer += RecvBufferStr(2, SocksTimeout);
        if (lastError_ != 0) return false;
    }
    socksLastError_ = static_cast<unsigned char>(answer[1]);
    // 0 is success in SOCKS 5 and 90 is a granted request in SOCKS 4; one test serves both
    // versions.
    if (socksLastError_ != 0 && socksLastError_ != 90) return false;
    SocksDecodeAddress(answer);
    return true;
}

// Value must have the layout SocksResponse assembles. Missing bytes read as 0, and a port that is
// not fully there becomes "0".
void TSocksBlockSocket::SocksDecodeAddress(const RawByteString& Value) {
    auto dotted = [&Value](std::size_t at) {
        return std::to_string(Byte(Value, at)) + "." + std::to_string(Byte(Value, at + 1)) + "." +
               std::to_string(Byte(Value, at + 2)) + "." + std::to_string(Byte(Value, at + 3));
    };
    if (SocksType == ST_Socks4) {
        // DecodeWordBE counts positions from 1, so 3 means the bytes at index 2 and 3, between the
        // reply code and the address.
        socksResponsePort_ = Value.size() >= 4 ? std::to_string(DecodeWordBE(Value, 3)) : "0";
        socksResponseIP_ = dotted(4);
        return;
    }
    // Stays 0 for an unknown address type, which the last line turns into port "0".
    std::size_t portAt = 0;
    switch (Byte(Value, 3)) {
        case 0x01:
            socksResponseIP_ = dotted(4);
            portAt = 8;
            break;
        case 0x03: {
            const std::size_t length = Byte(Value, 4);
            socksResponseIP_ = Value.size() > 5 ? Value.substr(5, length) : "";
            // The port follows the name, so a name of 11 bytes puts it at index 16, and the answer
            // needs 18 bytes.
            portAt = 5 + length;
            break;
        }
        case 0x04: {
            TIp6Bytes b{};
            for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(Byte(Value, 4 + i));
            socksResponseIP_ = IPv6ToText(b);
            portAt = 20;
            break;
        }
        default:
            break;
    }
    socksResponsePort_ = portAt != 0 && Value.size() >= portAt + 2 ? std::to_string(DecodeWordBE(Value, static_cast<int>(portAt) + 1)) : "0";
}

// ---- TTCPBlockSocket through a proxy ---------------------------------------------

void TTCPBlockSocket::SocksConnect(const std::string& IP, const std::string& Port) {
    DirectConnect(SocksIP, SocksPort);
    if (lastError_ == 0) {
        // Greeting, request and answer must run in this order, and each step is skipped once an
        // earlier one failed.
        bool ok = SocksOpen();
        if (ok) ok = SocksRequest(1, IP, Port);
        if (ok) ok = SocksResponse();
        // Covers a refusal by the proxy, where the socket itself reported no error; without it the
        // caller would see a successful connect.
        if (!ok && lastError_ == 0) lastError_ = WSASYSNOTREADY;
        socksLocalIP_ = socksResponseIP_;
        socksLocalPort_ = socksResponsePort_;
        socksRemoteIP_ = IP;
        socksRemotePort_ = Port;
    }
    ExceptCheck();
    DoStatus(HR_Connect, IP + ":" + Port);
}

void TTCPBlockSocket::Listen() {
    if (SocksIP.empty()) {
        TBlockSocket::Listen();
        return;
    }
    // Ask the proxy to listen for us (SOCKS bind).
    std::string ip = TBlockSocket::GetLocalSinIP();
    // The base class getters are called by name, since the overridden ones return proxy values
    // while usingSocks_ is set. A wildcard address tells the proxy nothing, so the local host name
    // replaces it.
    if (ip == "0.0.0.0") ip = LocalName();
    const std::string port = std::to_string(TBlockSocket::GetLocalSinPort());
    // The local address and port had to be read before this call, which puts the socket to use for
    // the connection to the proxy.
    DirectConnect(SocksIP, SocksPort);
    bool ok = lastError_ == 0;
    if (ok) ok = SocksOpen();
    if (ok) ok = SocksRequest(2, ip, port);
    if (ok) ok = SocksResponse();
    if (!ok && lastError_ == 0) lastError_ = WSANO_RECOVERY;
    // A proxy answering with the wildcard address listens on its own host, so peers are given the
    // proxy's address instead.
    socksLocalIP_ = socksResponseIP_ == "0.0.0.0" ? SocksIP : socksResponseIP_;
    socksLocalPort_ = socksResponsePort_;
    socksRemoteIP_.clear();
    socksRemotePort_.clear();
    ExceptCheck();
    DoStatus(HR_Listen, "");
}

int TTCPBlockSocket::Accept() {
    if (!usingSocks_) return TBlockSocket::Accept();
    // The proxy's second answer announces the incoming connection.
    if (!SocksResponse() && lastError_ == 0) lastError_ = WSANO_RECOVERY;
    socksRemoteIP_ = socksResponseIP_;
    socksRemotePort_ = socksResponsePort_;
    ExceptCheck();
    DoStatus(HR_Accept, "");
    // No new handle is made: the connection to the proxy itself now carries the data of the
    // incoming peer.
    return socket_;
}

void TTCPBlockSocket::TunnelConnect(const std::string& IP, const std::string& Port) {
    const std::string port = std::to_string(ResolvePort(Port));
    DirectConnect(HTTPTunnelIP, HTTPTunnelPort);
    if (lastError_ != 0) return;
    httpTunnel_ = false;
    // An IPv6 address needs brackets, or its colons would run into the one before the port: ::1
    // with 443 becomes [::1]:443.
    const std::string target = IsIP6Address(IP) ? "[" + IP + "]" : IP;
    RawByteString request = "CONNECT " + target + ":" + port + " HTTP/1.0\r\n";
    if (!HTTPTunnelUser.empty())
        request += "Proxy-Authorization: Basic " + Base64Encode(HTTPTunnelUser + ":" + HTTPTunnelPass) + "\r\n";
    request += "\r\n";
    SendString(request);
    while (lastError_ == 0) {
        const RawByteString line = RecvTerminated(HTTPTunnelTimeout, "\n");
        // Lines arrive without the "\n", so the blank line that ends the header is empty or a lone
        // "\r". Stopping there leaves what the target sends next unread.
        if (lastError_ != 0 || line.empty() || line == "\r") break;
        // In "HTTP/1.0 200" the status code starts at index 9, so any 2xx answer opens the tunnel.
        if (line.rfind("HTTP/", 0) == 0 && line.size() > 11) httpTunnel_ = line[9] == '2';
    }
    // An answer with another status, or with no status line, is reported as a refused connection.
    if (lastError_ == 0 && !httpTunnel_) lastError_ = WSAECONNREFUSED;
    httpTunnelRemoteIP_ = target;
    httpTunnelRemotePort_ = port;
    ExceptCheck();
}

}  // namespace vrel
