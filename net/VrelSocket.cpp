/*
 * Issues HTTP requests through one owned THTTPSend client, follows redirects itself and turns the
 * final reply into text. The GET, POST and PUT entry points all end in one routine, which saves
 * the headers and body, aims the client at each hop, resolves each redirect target against the
 * current URL and raises EVrelHTTPError unless the last reply is a 200. The free helpers above it
 * cut and resolve URLs, compare origins, match no_proxy entries and read the proxy from the
 * environment. Client settings changed per hop are put back by a guard object when the call ends,
 * while the reply text, the current URL and the no_proxy list stay in the component.
 */
#include "net/VrelSocket.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/Quibcode.h"
#include "foundation/Quibutil.h"
#include "foundation/VrelUtil_Strings.h"
#include "foundation/VrelUtil_XMLHTML.h"
#include "platform/Clock.h"
#include "platform/Convert.h"

namespace vrel {

namespace {

// Counts followed redirects, not requests: the first request plus 11 redirects makes at most 12
// exchanges. A redirect status still standing after that ends as an error, since it is not 200.
constexpr int kMaxRedirects = 11;
constexpr const char* kCRLF = "\r\n";
// Port assumed for a proxy given in the environment without one.
constexpr const char* kDefaultProxyPort = "1080";

// 300 and 304 are left out, so they end the loop and are reported as failures rather than
// followed.
bool IsRedirectStatus(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// A scheme ("http", "https", "ftp" or any other) followed by "://".
bool HasSchemeAndAuthority(const std::string& url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    for (std::size_t i = 0; i < sep; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string input) {
    // Works by moving segments from input to output. For "/a/b/../c", "/a" and "/b" are moved,
    // then "/../c" becomes "/c" and takes "/b" off the output, which leaves "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            // Only two of the three characters of "/./" go in the branch below, so that the second
            // slash stays to open the next segment.
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            const std::size_t last = output.rfind('/');
            // With nothing left to take off, the output simply becomes empty, so surplus ".."
            // segments cannot climb above the root: "/../../x" gives "/x".
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // A leading "/" belongs to the segment being moved, so the search for the next one
            // starts after it. Without that the segment would be empty and the loop would not
            // advance.
            const std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// A URL cut into the part before its path ("scheme://authority"), the path
// and the query (with its "?"); the fragment is dropped.
struct TUrlParts {
    std::string Prefix;
    std::string Path;
    std::string Query;
};

TUrlParts SplitForResolution(const std::string& url) {
    TUrlParts parts;
    // The fragment goes first, so that a "/" or "?" inside it is not taken for the start of the
    // path or query.
    std::string rest = url.substr(0, url.find('#'));
    std::size_t authorityStart = 0;
    if (const std::size_t sep = rest.find("://"); sep != std::string::npos) authorityStart = sep + 3;
    const std::size_t pathStart = rest.find_first_of("/?", authorityStart);
    parts.Prefix = rest.substr(0, pathStart);
    if (pathStart == std::string::npos) return parts;
    rest.erase(0, pathStart);
    const std::size_t query = rest.find('?');
    parts.Path = rest.substr(0, query);
    if (query != std::string::npos) parts.Query = rest.substr(query);
    return parts;
}

// The pieces of a URL as SplitUrl cuts them.
struct TUrlFields {
    std::string Protocol, User, Password, Host, Port, Path, Parameters;
};

// User and password come out as written in the URL; the request routine decodes them itself before
// use.
TUrlFields UrlFields(const std::string& url) {
    TUrlFields f;
    SplitUrl(Trim(url), f.Protocol, f.User, f.Password, f.Host, f.Port, f.Path, f.Parameters);
    return f;
}

// Scheme, host and port of a URL, for telling whether a redirect leaves
// the server the credentials were meant for.
std::string OriginOf(const TUrlFields& url) {
    // User and password are left out, so the same server named with other credentials is still the
    // same origin. A change from http to https or to another port makes a different one.
    return LowerCase(url.Protocol) + "://" + LowerCase(url.Host) + ":" + url.Port;
}

// The header line's name (before its ":"), trimmed.
std::string HeaderName(const std::string& line) { return Trim(line.substr(0, line.find(':'))); }

// Removes the lines carrying credentials meant for one server.
void RemoveCredentialHeaders(TStringList& headers) {
    // Runs from the last line to the first, because deleting a line shifts the ones after it.
    for (int i = headers.Count() - 1; i >= 0; --i) {
        const std::string name = HeaderName(headers[i]);
        if (SameText(name, "Authorization") || SameText(name, "Cookie")) headers.Delete(i);
    }
}

// Puts the client settings a call changes back when it ends, also when it
// raises (the end shared by its redirects is taken away).
class TRestoreClient {
public:
    // Has to be constructed before the first hop is prepared, since it copies the settings as they
    // stand at that moment.
    explicit TRestoreClient(THTTPSend& client)
        : client_(client), userName_(client.UserName), password_(client.Password), proxyHost_(client.ProxyHost) {}
    ~TRestoreClient() {
        // Zero means no limit. A limit left behind would already lie in the past for a later
        // request on the same client.
        client_.CallEndLimit = 0;
        client_.UserName = userName_;
        client_.Password = password_;
        client_.ProxyHost = proxyHost_;
    }
    TRestoreClient(const TRestoreClient&) = delete;
    TRestoreClient& operator=(const TRestoreClient&) = delete;

    // The saved values are also read during the call: the client's own fields may have been
    // blanked for an earlier hop.
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    const std::string& ProxyHost() const { return proxyHost_; }

private:
    // A reference, not owned: the client must outlive this object.
    THTTPSend& client_;
    std::string userName_;
    std::string password_;
    std::string proxyHost_;
};

// The lower-case name wins. A variable that is set but empty counts as unset, so the upper-case
// one is tried next.
std::string EnvironmentValue(const char* lower, const char* upper) {
    if (const char* v = std::getenv(lower); v && *v) return v;
    if (const char* v = std::getenv(upper); v && *v) return v;
    return {};
}

// The proxy of the environment as "host:port", with the user name and the
// password of its URL.
struct TSystemProxy {
    std::string Server;
    std::string User;
    std::string Password;
    std::string NoProxy;
};

TSystemProxy ReadSystemProxy() {
    TSystemProxy result;
    std::string value = Trim(EnvironmentValue("http_proxy", "HTTP_PROXY"));
    if (value.empty()) value = Trim(EnvironmentValue("https_proxy", "HTTPS_PROXY"));
    if (value.empty()) return result;
    if (const std::size_t sep = value.find("://"); sep != std::string::npos) value.erase(0, sep + 3);
    value = value.substr(0, value.find('/'));
    // The last "@" separates the credentials from the host, so an unescaped "@" in the password
    // stays part of the password.
    if (const std::size_t at = value.rfind('@'); at != std::string::npos) {
        const std::string credentials = value.substr(0, at);
        value.erase(0, at + 1);
        // The first ":" ends the user name, so the password may contain further colons. Both parts
        // are decoded only after the cut, which keeps an escaped "%3A" in the user name from
        // splitting it.
        const std::size_t colon = credentials.find(':');
        result.User = URLDecode(credentials.substr(0, colon));
        if (colon != std::string::npos) result.Password = URLDecode(credentials.substr(colon + 1));
    }
    // "[::1]:3128" keeps its brackets, so that the port can be told apart.
    const std::size_t close = value.rfind(']');
    // The search starts at the closing bracket to skip the colons of an IPv6 address: "[::1]" has
    // none after it and becomes "[::1]:1080".
    const std::size_t colon = value.find(':', close == std::string::npos ? 0 : close);
    if (colon == std::string::npos) value += std::string(":") + kDefaultProxyPort;
    result.Server = value;
    result.NoProxy = EnvironmentValue("no_proxy", "NO_PROXY");
    return result;
}

}  // namespace

// ---- Free helpers --------------------------------------------------------------

std::string ResolveRedirectURL(const std::string& BaseURL, const std::string& Location) {
    const std::string ref = Trim(Location);
    const std::string target = ref.substr(0, ref.find('#'));
    if (HasSchemeAndAuthority(ref) || StartsText("www.", ref)) return target;
    const TUrlParts base = SplitForResolution(BaseURL);
    if (ref.rfind("//", 0) == 0) {
        const std::size_t sep = base.Prefix.find("://");
        const std::string scheme = sep == std::string::npos ? "http" : base.Prefix.substr(0, sep);
        return scheme + ":" + target;
    }
    const std::size_t query = target.find('?');
    const std::string refPath = target.substr(0, query);
    const std::string refQuery = query == std::string::npos ? std::string() : target.substr(query);
    std::string path;
    std::string outQuery = refQuery;
    if (refPath.empty()) {
        path = base.Path.empty() ? "/" : base.Path;
        if (query == std::string::npos) outQuery = base.Query;
    } else if (refPath[0] == '/') {
        path = RemoveDotSegments(refPath);
    } else {
        // Merge: the base path up to its last "/", then the reference.
        const std::string basePath = base.Path.empty() ? "/" : base.Path;
        // With the base path "/a/b" and the reference "../c", the merged "/a/../c" comes out as
        // "/c". The last segment "b" is dropped before merging.
        path = RemoveDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + refPath);
    }
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return base.Prefix + path + outQuery;
}

// Entries are separated by commas, and letter case and surrounding blanks are ignored. An empty
// host or an empty list bypasses nothing.
bool HostBypassesProxy(const std::string& Host, const std::string& NoProxy) {
    const std::string host = LowerCase(Trim(Host));
    if (host.empty()) return false;
    for (std::string entry : SplitString(NoProxy, ",")) {
        entry = LowerCase(Trim(entry));
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry[0] == '[') {
            // Keeps what stands between the brackets and drops any port after them: "[::1]:80"
            // becomes "::1".
            entry = entry.substr(1, entry.find(']') - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            // Exactly one colon marks a port, which is dropped, so the entry covers the host on
            // every port. Several colons mean an IPv6 address without brackets, which is left
            // whole.
            entry = entry.substr(0, entry.find(':'));
        }
        if (entry[0] == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (host == entry) return true;
        // The added dot makes the match end at a label: the entry "example.com" covers
        // "a.example.com" but not "myexample.com". Because a leading dot was removed above,
        // ".example.com" covers the bare domain as well.
        if (host.size() > entry.size() && EndsStr("." + entry, host)) return true;
    }
    return false;
}

// ---- TVrelHTTP -------------------------------------------------------------------

TVrelHTTP::TVrelHTTP(TComponent* owner) : TVrelComponent(owner), httpSend_(std::make_unique<THTTPSend>()) {}

TVrelHTTP::~TVrelHTTP() = default;

// The exclusion list belongs to the proxy read from the environment, so setting a host by hand
// drops it and every request then uses that proxy.
void TVrelHTTP::SetProxyHost(const std::string& Value) {
    httpSend_->ProxyHost = Value;
    noProxy_.clear();
}

// Prepares one parameter value for a URL: trimmed, passed through KeepAnsiRepresentable and only
// then percent-encoded. Text that is blank after trimming gives an empty string.
std::string TVrelHTTP::AjustaParam(const std::string& AParam) const {
    const std::string text = Trim(AParam);
    if (text.empty()) return {};
    return URLEncode(KeepAnsiRepresentable(text));
}

void TVrelHTTP::HTTPGet(const std::string& AURL) {
    httpSend_->Clear();
    HTTPMethod("GET", AURL);
}

// Does not clear the client first, so the headers and body the caller has put there are sent.
void TVrelHTTP::HTTPPost(const std::string& AURL) { HTTPMethod("POST", AURL); }

// Clears the client before writing the data, so a body prepared earlier is replaced rather than
// extended.
void TVrelHTTP::HTTPPost(const std::string& AURL, const RawByteString& APostData) {
    httpSend_->Clear();
    httpSend_->Document().WriteString(APostData);
    HTTPPost(AURL);
}

void TVrelHTTP::HTTPPut(const std::string& AURL) { HTTPMethod("PUT", AURL); }

// AValue is matched as the start of the line and cut off as it stands, so it should include the
// colon: "Location:" gives "/a" for "Location: /a", while "Location" gives ": /a". Lines with an
// empty value are passed over.
std::string TVrelHTTP::GetHeaderValue(const std::string& AValue) const {
    for (const std::string& line : httpSend_->Headers()) {
        if (!StartsStr(AValue, line)) continue;
        const std::string value = Trim(std::string_view(line).substr(AValue.size()));
        if (!value.empty()) return value;
    }
    return {};
}

// Compares the whole name in front of the first colon, ignoring case, so colons inside the value,
// as in a URL, do no harm. The first line with a non-empty value wins.
std::string TVrelHTTP::ReplyHeaderValue(const std::string& Name) const {
    for (const std::string& line : httpSend_->Headers()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || !SameText(Trim(line.substr(0, colon)), Name)) continue;
        const std::string value = Trim(std::string_view(line).substr(colon + 1));
        if (!value.empty()) return value;
    }
    return {};
}

void TVrelHTTP::HTTPMethod(const std::string& Method, const std::string& AURL) {
    THTTPSend& client = *httpSend_;
    respHTTP_.Clear();
    url_ = AURL;
    client.Headers().Add("Accept-Charset: utf-8;q=*;q=0.7");
    // Runs before the headers are saved and the URL is cut up, so headers the handler adds to the
    // client go along on the redirects too.
    if (OnAntesAbrirHTTP) OnAntesAbrirHTTP(url_);

    // Must come before the end limit is worked out from client.Timeout. These values stay in the
    // client after the call; with TimeOut at 0 the client keeps what it had.
    if (TimeOut > 0) {
        TTCPBlockSocket& sock = *client.Sock();
        client.Timeout = TimeOut;
        sock.ConnectionTimeout = TimeOut;
        sock.NonblockSendTimeout = TimeOut;
        sock.SocksTimeout = TimeOut;
        sock.HTTPTunnelTimeout = TimeOut;
        sock.InterPacketTimeout = false;
    }

    // What every hop starts from: the request headers as they stand now, and
    // the body with its type for hops that keep the method.
    const TStringList savedHeaders = client.Headers();
    TStream& requestStream = client.InputStream ? *client.InputStream : client.Document();
    // Size() covers the whole stream, so reading has to start at 0 to save the complete body.
    requestStream.SetPosition(0);
    const RawByteString savedBody = requestStream.ReadString(requestStream.Size());
    const std::string savedMimeType = client.MimeType;
    const TUrlFields first = UrlFields(url_);
    const std::string firstOrigin = OriginOf(first);
    // Stands before the first change to the limit, the credentials and the proxy, so that an
    // exception from any later step still puts them back.
    TRestoreClient restore(client);
    // One end for the request and every redirect it follows, set now: a
    // chain of slow hops cannot hold the caller past it.
    client.CallEndLimit =
        client.Timeout > 0 ? GetTickCount64() + static_cast<std::uint64_t>(client.Timeout) * kHttpCallTimeoutFactor : 0;
    // The credentials of the first request: those of its URL, else the client's.
    const std::string firstUser = first.User.empty() ? restore.UserName() : URLDecode(first.User);
    // Tests the user, not the password: a URL that names only a user is sent with an empty
    // password, never with the client's password for another account.
    const std::string firstPassword = first.User.empty() ? restore.Password() : URLDecode(first.Password);

    // Credentials and cookies the caller gave for the first server go only to
    // that server (also when a redirect names it with a URL of its own); a
    // host in no_proxy is reached directly.
    auto prepareHop = [&](const std::string& url) {
        const TUrlFields hop = UrlFields(url);
        // Compared with the first request, not with the previous hop, so a chain that leaves the
        // server and comes back gets its credentials again.
        const bool sameOrigin = OriginOf(hop) == firstOrigin;
        client.UserName = sameOrigin ? firstUser : std::string();
        client.Password = sameOrigin ? firstPassword : std::string();
        if (!sameOrigin) RemoveCredentialHeaders(client.Headers());
        // Starts from the saved proxy host, because a bypassed hop before this one has blanked the
        // client's own.
        client.ProxyHost =
            !noProxy_.empty() && HostBypassesProxy(hop.Host, noProxy_) ? std::string() : restore.ProxyHost();
    };

    std::string method = Method;
    prepareHop(url_);
    bool complete = client.HTTPMethod(method, url_);
    // A request that did not complete ends the loop at once and is reported below with its socket
    // error.
    for (int redirects = 0; complete && IsRedirectStatus(client.ResultCode()) && redirects < kMaxRedirects;
         ++redirects) {
        // Status and target are taken before the client is cleared for the next hop.
        const int status = client.ResultCode();
        std::string location = ReplyHeaderValue("Location");
        location = Trim(location.substr(0, location.find(';')));
        // A redirect that names no target leads nowhere: it is the final answer.
        if (location.empty()) break;
        // Resolved against the current hop's URL, not the first one, so relative targets work
        // along a whole chain.
        url_ = ResolveRedirectURL(url_, location);
        client.Clear();
        client.Headers().Assign(savedHeaders);
        // A POST answered with 302 goes on as a GET without a body; with 307 or 308 it stays a
        // POST and is sent again. A PUT answered with 301 stays a PUT, while 303 turns any method
        // into GET.
        if (status == 303 || ((status == 301 || status == 302) && SameText(method, "POST"))) {
            method = "GET";
        } else if (!savedBody.empty()) {
            // The method is kept, and so is the request it describes.
            TStream& body = client.InputStream ? *client.InputStream : client.Document();
            body.WriteString(savedBody);
            body.SetPosition(0);
            client.MimeType = savedMimeType;
        }
        // Has to follow the restoring of the saved headers, which would otherwise bring back the
        // Authorization and Cookie lines removed for another server.
        prepareHop(url_);
        complete = client.HTTPMethod(method, url_);
    }
    // Only 200 counts as success: 201 and 204 raise the exception too, as does a redirect left
    // unfollowed.
    const bool success = complete && client.ResultCode() == 200;

    const RawByteString body = client.Document().Bytes();
    // The decision runs from the strongest hint to the weakest: the caller's IsUTF8, the
    // Content-Type header, then for XHTML and HTML what the body itself declares. The body is
    // searched only when the header does not name UTF-8.
    bool utf8 = IsUTF8;
    if (!utf8) {
        const std::string contentType = LowerCase(ReplyHeaderValue("Content-Type"));
        if (Pos("utf-8", contentType) > 0) {
            utf8 = true;
        } else {
            if (Pos("xhtml+xml", contentType) > 0) utf8 = DeclaresUtf8(body);
            if (!utf8 && Pos("html", contentType) > 0)
                utf8 = Pos("charset=\"utf-8\"", TextBetweenMarkers(LowerCase(body), "<head>", "</head>", false)) > 0;
        }
    }
    const std::string text = ParseText ? ConvertXmlEntities(body, true, utf8) : DecodeBytesToString(body, utf8);
    // Stored before the result is judged, so after an exception the caller can still read the
    // server's error page.
    respHTTP_.SetText(text);

    if (!success) {
        const TTCPBlockSocket& sock = *client.Sock();
        // The message names the URL the caller asked for; after redirects, url_ holds the last one
        // tried.
        throw EVrelHTTPError("Erro HTTP: " + std::to_string(client.ResultCode()) + " " + client.ResultString() +
                             kCRLF + "Socket Error: " + std::to_string(sock.LastError()) + " " +
                             sock.LastErrorDesc() +
                             (client.FailureText().empty() ? std::string() : " (" + client.FailureText() + ")") +
                             kCRLF + "URL: " + AURL + kCRLF + kCRLF + "Resposta HTTP:" +
                             kCRLF + WrapToWidth(text, 80, 20));
    }
}

// Replaces all proxy settings with those of the environment. With none set, every field is emptied
// and requests go out directly.
void TVrelHTTP::LerConfiguracoesProxy() {
    const TSystemProxy proxy = ReadSystemProxy();
    std::string server = proxy.Server;
    std::string host;
    std::string port;
    std::string user;
    std::string pass;
    if (!server.empty()) {
        user = proxy.User;
        pass = proxy.Password;
        // Picks the http entry out of a list by protocol: "http=px:8080;ftp=py:21" leaves
        // "px:8080".
        if (const std::size_t p = server.find("http="); p != std::string::npos) {
            server.erase(0, p + 5);
            server = server.substr(0, server.find(';'));
        }
        if (!server.empty() && server[0] == '[') {
            // An IPv6 address in brackets, then ":" and the port.
            const std::size_t close = server.find(']');
            // The host is stored without its brackets: "[::1]:3128" gives the host "::1" and the
            // port "3128".
            host = server.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (close != std::string::npos && close + 1 < server.size() && server[close + 1] == ':')
                port = server.substr(close + 2);
        } else if (const std::size_t colon = server.find(':'); colon != std::string::npos) {
            host = server.substr(0, colon);
            port = server.substr(colon + 1);
        } else {
            host = server;
        }
    }
    SetProxyHost(host);
    SetProxyPort(port);
    SetProxyUser(user);
    SetProxyPass(pass);
    // Must come after SetProxyHost, which empties the list.
    noProxy_ = host.empty() ? std::string() : proxy.NoProxy;
}

}  // namespace vrel
