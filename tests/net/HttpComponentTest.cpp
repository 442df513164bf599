// The HTTP component against the scripted python server (redirects of every
// kind, charsets, error reports) and tinyproxy (the proxy taken from the
// environment).
#include "net/VrelSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "HttpPeers.h"
#include "foundation/Quibcode.h"
#include "foundation/Quibutil.h"

namespace vrel {
namespace {

using test::PythonPeer;
using test::TinyproxyServer;

constexpr int kWaitMs = 10000;

#define REQUIRE_PEER(peer)                                                      \
    do {                                                                        \
        if (!(peer).Ready()) GTEST_SKIP() << "skipped: the peer did not start"; \
    } while (0)

// The component with bounded waits, speaking HTTP/1.1.
struct Component {
    TVrelHTTP http;
    Component() {
        http.TimeOut = kWaitMs;
        http.HTTPSend()->Protocol = "1.1";
    }
    std::string Text() const { return http.RespHTTP().Text(); }
    // The message of the EVrelHTTPError a GET raises; empty when none.
    std::string GetError(const std::string& url) {
        try {
            http.HTTPGet(url);
        } catch (const EVrelHTTPError& e) {
            return e.Message();
        }
        return {};
    }
};

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// ---- Redirects -----------------------------------------------------------------------------

TEST(HttpComponentRedirect, LocationsResolveAgainstTheCurrentUrl) {
    const std::string base = "http://h:8/dir/a/b?q=1#top";
    struct Case {
        std::string location;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"next", "http://h:8/dir/a/next"},
        {"/c", "http://h:8/c"},
        {"../up/x", "http://h:8/dir/up/x"},
        {"./same", "http://h:8/dir/a/same"},
        {"../../../../top", "http://h:8/top"},
        {"?p=2", "http://h:8/dir/a/b?p=2"},
        {"", "http://h:8/dir/a/b?q=1"},
        {"#frag", "http://h:8/dir/a/b?q=1"},
        {"//other:9/z", "http://other:9/z"},
        {"HTTPS://Other/Path", "HTTPS://Other/Path"},
        {"www.example.com/x", "www.example.com/x"},
        {"/a/./b/../c?x=y", "http://h:8/a/c?x=y"},
    };
    for (const Case& tc : cases) EXPECT_EQ(ResolveRedirectURL(base, tc.location), tc.expected) << tc.location;
    EXPECT_EQ(ResolveRedirectURL("http://h", "x"), "http://h/x");
}

TEST(HttpComponentRedirect, RelativeAbsolutePathAndAbsoluteLocationsAreFollowed) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    const std::string root = "http://127.0.0.1:" + peer.PortText();
    auto via = [&](const std::string& to, const std::string& from = "/redirect") {
        return peer.Url(from + "?to=" + to);
    };
    struct Case {
        std::string url;
        std::string finalUrl;
    };
    const std::vector<Case> cases{
        // From /redirect, "dir/x" is a sibling of "redirect".
        {via("dir/sub/x"), root + "/dir/sub/x"},
        {via("/c"), root + "/c"},
        {via(root + "/dir/absolute"), root + "/dir/absolute"},
        {via("//127.0.0.1:" + peer.PortText() + "/dir/scheme-relative"), root + "/dir/scheme-relative"},
    };
    Component c;
    for (const Case& tc : cases) {
        ASSERT_NO_THROW(c.http.HTTPGet(tc.url)) << tc.url;
        EXPECT_EQ(c.http.URL(), tc.finalUrl);
        EXPECT_EQ(c.Text(), tc.finalUrl.substr(root.size()) + "\r\n");
    }
    // A relative location after a path with folders keeps the folders.
    c.http.HTTPGet(root + "/dir/a/b/../b/redirect?to=next");
    EXPECT_EQ(c.http.URL(), root + "/dir/a/b/next");
}

TEST(HttpComponentRedirect, ChainsLongerThanElevenEndInAnError) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Component c;
    for (const std::string code : {"301", "302", "303", "307", "308"}) {
        ASSERT_NO_THROW(c.http.HTTPGet(peer.Url("/chain/11?code=" + code))) << code;
        EXPECT_EQ(c.Text(), "end of chain\r\n");
        const std::string error = c.GetError(peer.Url("/chain/12?code=" + code));
        EXPECT_EQ(error.rfind("Erro HTTP: " + code + " ", 0), 0u) << error;
        EXPECT_NE(error.find("URL: " + peer.Url("/chain/12?code=" + code) + "\r\n"), std::string::npos);
        EXPECT_EQ(c.http.URL(), peer.Url("/chain/1?code=" + code));
    }
}

// Every hop of a redirect chain answers within the bound of one request
// (4.5 s against 6 s) but slowly: the request and the redirects it follows
// end together by the end set when it started, not after a bound per hop
// (the chain's eleven hops would take about 50 s).
TEST(HttpComponentRedirect, ASlowChainEndsByTheRequestsDeadline) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Component c;
    c.http.TimeOut = 2000;
    const auto start = std::chrono::steady_clock::now();
    const std::string error = c.GetError(peer.Url("/slow-hop/0"));
    EXPECT_LT(test::ElapsedMs(start), 25000) << error;
    EXPECT_NE(error.find("The call took longer than 3 times its time-out (6000 ms)"), std::string::npos) << error;
    // The second hop was under way when the time ran out: no hop after it
    // was asked for.
    const std::vector<std::string> requests = peer.Requests();
    const auto hops = std::count_if(requests.begin(), requests.end(), [](const std::string& line) {
        return line.find("\"path\": \"/slow-hop/") != std::string::npos;
    });
    EXPECT_GE(hops, 1);
    EXPECT_LE(hops, 2);
}

TEST(HttpComponentRedirect, ARedirectWithoutLocationIsTheFinalAnswer) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Component c;
    const std::string error = c.GetError(peer.Url("/redirect-nowhere"));
    EXPECT_EQ(error.rfind("Erro HTTP: 302 Found\r\n", 0), 0u) << error;
    EXPECT_EQ(c.Text(), "nowhere to go\r\n");
    EXPECT_EQ(c.http.URL(), peer.Url("/redirect-nowhere"));
    // Asked once, not once more per allowed redirect.
    EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST(HttpComponentRedirect, MethodAndBodyAfterEachKindOfRedirect) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    struct Case {
        std::string method;
        int code;
        std::string finalMethod;
        bool bodyKept;
    };
    const std::vector<Case> cases{
        {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
        {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 301, "PUT", true},
        {"PUT", 303, "GET", false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.method + " " + std::to_string(tc.code));
        Component c;
        c.http.HTTPSend()->Clear();
        c.http.HTTPSend()->MimeType = "application/xml";
        c.http.HTTPSend()->Document().WriteString("<nota>1</nota>");
        ASSERT_NO_THROW(
            c.http.HTTPMethod(tc.method, peer.Url("/redirect?code=" + std::to_string(tc.code) + "&to=/echo")));
        const std::string reply = c.Text();
        EXPECT_NE(reply.find("\"method\": \"" + tc.finalMethod + "\""), std::string::npos) << reply;
        if (tc.bodyKept) {
            EXPECT_NE(reply.find("\"body\": \"<nota>1</nota>\""), std::string::npos) << reply;
            EXPECT_NE(reply.find("\"content_type\": \"application/xml\""), std::string::npos) << reply;
        } else {
            EXPECT_NE(reply.find("\"body\": \"\""), std::string::npos) << reply;
            EXPECT_NE(reply.find("\"content_type\": \"\""), std::string::npos) << reply;
        }
    }
    // HTTPPost with data.
    Component c;
    c.http.HTTPPost(peer.Url("/echo"), "a=1&b=2");
    EXPECT_NE(c.Text().find("\"body\": \"a=1&b=2\""), std::string::npos);
}

TEST(HttpComponentRedirect, CredentialsStayWithTheirServer) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    const std::string same = "http://127.0.0.1:" + peer.PortText() + "/echo";
    const std::string other = "http://localhost:" + peer.PortText() + "/echo";
    Component c;
    // Credentials in the URL, in the client's properties and in a header line.
    c.http.HTTPGet("http://user:pw@127.0.0.1:" + peer.PortText() + "/redirect?to=" + same);
    EXPECT_NE(c.Text().find("\"authorization\": \"Basic dXNlcjpwdw==\""), std::string::npos) << c.Text();
    c.http.HTTPGet("http://user:pw@127.0.0.1:" + peer.PortText() + "/redirect?to=" + other);
    EXPECT_NE(c.Text().find("\"authorization\": \"\""), std::string::npos) << c.Text();

    c.http.HTTPSend()->UserName = "prop";
    c.http.HTTPSend()->Password = "erty";
    c.http.HTTPGet(peer.Url("/redirect?to=" + other));
    EXPECT_NE(c.Text().find("\"authorization\": \"\""), std::string::npos) << c.Text();
    // The client's own settings are back after the call.
    EXPECT_EQ(c.http.HTTPSend()->UserName, "prop");
    c.http.HTTPGet(peer.Url("/redirect?to=" + same));
    EXPECT_NE(c.Text().find("\"authorization\": \"Basic cHJvcDplcnR5\""), std::string::npos) << c.Text();
    c.http.HTTPSend()->UserName.clear();

    c.http.HTTPSend()->Clear();
    c.http.HTTPSend()->Headers().Add("Authorization: Bearer token");
    c.http.HTTPSend()->Headers().Add("Cookie: k=v");
    c.http.HTTPMethod("GET", peer.Url("/redirect?to=" + other));
    EXPECT_NE(c.Text().find("\"authorization\": \"\""), std::string::npos) << c.Text();
    EXPECT_NE(c.Text().find("\"cookie\": \"\""), std::string::npos) << c.Text();
    c.http.HTTPSend()->Clear();
    c.http.HTTPSend()->Headers().Add("Authorization: Bearer token");
    c.http.HTTPMethod("GET", peer.Url("/redirect?to=" + same));
    EXPECT_NE(c.Text().find("\"authorization\": \"Bearer token\""), std::string::npos) << c.Text();
}

// ---- Replies ---------------------------------------------------------------------------------

TEST(HttpComponentReply, Utf8Decision) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    const std::string utf8 = "Ol\xc3\xa1";     // "Olá" in UTF-8
    const std::string latin = "Ol\xe1";         // "Olá" in code page 1252
    const std::string htmlDeclared = "<html><head><meta charset=\"UTF-8\"></head><body>" + latin + "</body></html>";
    const std::string htmlLatin = "<html><head><title>x</title></head><body>" + latin + "</body></html>";
    struct Case {
        std::string contentType;
        std::string body;
        bool isUtf8;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"text/html; charset=UTF-8", utf8, false, "Ol\xc3\xa1"},
        // Bytes that are not UTF-8 decoded as UTF-8 keep a replacement character.
        {"text/html; charset=utf-8", latin, false, "Ol\xef\xbf\xbd"},
        {"text/html", htmlDeclared, false,
         "<html><head><meta charset=\"UTF-8\"></head><body>Ol\xef\xbf\xbd</body></html>"},
        {"text/html", htmlLatin, false, "<html><head><title>x</title></head><body>Ol\xc3\xa1</body></html>"},
        {"application/xhtml+xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + latin, false,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>Ol\xef\xbf\xbd"},
        {"application/json", latin, false, "Ol\xc3\xa1"},
        {"application/json", latin, true, "Ol\xef\xbf\xbd"},
    };
    for (const Case& tc : cases) {
        Component c;
        c.http.IsUTF8 = tc.isUtf8;
        c.http.HTTPGet(peer.Url("/bytes?ct=" + URLEncode(tc.contentType) + "&hex=" + BytesToLowerHex(tc.body)));
        EXPECT_EQ(c.Text(), tc.expected + "\r\n") << tc.contentType << " " << tc.isUtf8;
    }
    // With ParseText, entities are decoded too.
    Component c;
    c.http.ParseText = true;
    c.http.HTTPGet(peer.Url("/bytes?ct=" + URLEncode("text/plain; charset=utf-8") + "&hex=" +
                            BytesToLowerHex("a &lt; b &amp;&amp; c\nnext")));
    ASSERT_EQ(c.http.RespHTTP().Count(), 2);
    EXPECT_EQ(c.http.RespHTTP()[0], "a < b && c");
    EXPECT_EQ(c.http.RespHTTP()[1], "next");
}

TEST(HttpComponentReply, ErrorReportAndHeaderValues) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Component c;
    std::string longBody;
    for (int i = 0; i < 150; ++i) longBody += "palavra" + std::to_string(i) + " ";
    longBody += std::string(300, 'z');
    const std::string url = peer.Url("/status?code=404&body=" + URLEncode(longBody));
    const std::string error = c.GetError(url);
    const std::string head = "Erro HTTP: 404 Not Found\r\nSocket Error: 0 \r\nURL: " + url + "\r\n\r\nResposta HTTP:\r\n";
    ASSERT_EQ(error.substr(0, head.size()), head);
    const std::string wrapped = error.substr(head.size());
    int lines = 0;
    std::size_t start = 0;
    while (start < wrapped.size()) {
        const std::size_t end = wrapped.find('\n', start);
        const std::string line = wrapped.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        ++lines;
        start = end == std::string::npos ? wrapped.size() : end + 1;
    }
    EXPECT_EQ(lines, 20);
    // The reply arrived whole before the error.
    EXPECT_EQ(c.http.RespHTTP().Text(), longBody + "\r\n");

    // Header values: the name with its colon, compared with case; empty values skipped.
    c.http.HTTPGet(peer.Url("/cookie/set"));
    EXPECT_EQ(c.http.GetHeaderValue("Content-Type:"), "text/plain");
    EXPECT_EQ(c.http.GetHeaderValue("content-type:"), "");
    EXPECT_EQ(c.http.GetHeaderValue("Set-Cookie:"), "session=abc123; Path=/; HttpOnly");
    EXPECT_EQ(c.http.GetHeaderValue("X-Missing:"), "");

    // A refused connection reports status 500 and the socket's error.
    const std::string refused = c.GetError("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/");
    EXPECT_EQ(refused.rfind("Erro HTTP: 500 \r\nSocket Error: 10061 Connection refused\r\n", 0), 0u) << refused;
    // A time-out before any answer leaves status 500; a body cut short by
    // the time-out is an error although its status was 200.
    c.http.TimeOut = 300;
    const std::string late = c.GetError(peer.Url("/slow?s=3"));
    EXPECT_EQ(late.rfind("Erro HTTP: 500 \r\nSocket Error: 10060", 0), 0u) << late;
    const std::string cut = c.GetError(peer.Url("/stall?s=3"));
    EXPECT_EQ(cut.rfind("Erro HTTP: 200 OK\r\nSocket Error: 10060", 0), 0u) << cut;
}

TEST(HttpComponentReply, BeforeRequestEventAndParameters) {
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    Component c;
    c.http.OnAntesAbrirHTTP = [&](std::string& url) { url = peer.Url("/dir/changed"); };
    c.http.HTTPGet("http://unused.invalid/");
    EXPECT_EQ(c.http.URL(), peer.Url("/dir/changed"));
    EXPECT_EQ(c.Text(), "/dir/changed\r\n");
    const std::vector<std::string> log = peer.Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"Accept-Charset\": \"utf-8;q=*;q=0.7\""), std::string::npos);

    EXPECT_EQ(c.http.AjustaParam("  "), "");
    EXPECT_EQ(c.http.AjustaParam(" S\xc3\xa3o Paulo & Cia "), "S%C3%A3o%20Paulo%20%26%20Cia");
    EXPECT_EQ(c.http.AjustaParam("a/b?c"), "a%2Fb%3Fc");
}

// ---- System proxy --------------------------------------------------------------------------

TEST(HttpComponentProxy, SettingsFromTheEnvironment) {
    struct Case {
        const char* httpProxy;
        const char* httpsProxy;
        std::string host, port, user, pass;
    };
    const std::vector<Case> cases{
        {"http://us%40er:p%3Aw@proxy.example:3128/", nullptr, "proxy.example", "3128", "us@er", "p:w"},
        {"proxy.example:8080", "http://other:9/", "proxy.example", "8080", "", ""},
        {nullptr, "https://secure.example:8443", "secure.example", "8443", "", ""},
        {"http://noport.example", nullptr, "noport.example", "1080", "", ""},
        {"http://[::1]:3129", nullptr, "::1", "3129", "", ""},
        // The per-protocol form of a proxy list: the http entry is taken.
        {"http=web.example:81;https=secure.example:82", nullptr, "web.example", "81", "", ""},
        {nullptr, nullptr, "", "", "", ""},
    };
    for (const Case& tc : cases) {
        ScopedEnv a("http_proxy", tc.httpProxy), b("HTTP_PROXY", nullptr), d("https_proxy", tc.httpsProxy),
            e("HTTPS_PROXY", nullptr);
        TVrelHTTP http;
        http.SetProxyHost("previous");
        http.SetProxyUser("previous");
        http.LerConfiguracoesProxy();
        const std::string label = tc.httpProxy ? tc.httpProxy : (tc.httpsProxy ? tc.httpsProxy : "none");
        EXPECT_EQ(http.ProxyHost(), tc.host) << label;
        EXPECT_EQ(http.ProxyPort(), tc.port) << label;
        EXPECT_EQ(http.ProxyUser(), tc.user) << label;
        EXPECT_EQ(http.ProxyPass(), tc.pass) << label;
        EXPECT_EQ(http.HTTPSend()->ProxyHost, tc.host) << label;
    }
}

TEST(HttpComponentProxy, NoProxyHostsBypassTheEnvironmentProxy) {
    struct Case {
        std::string host;
        std::string noProxy;
        bool bypass;
    };
    const std::vector<Case> cases{
        {"127.0.0.1", "localhost,127.0.0.1", true}, {"api.example.com", ".example.com", true},
        {"example.com", "example.com:443", true},   {"EXAMPLE.com", "example.COM", true},
        {"notexample.com", "example.com", false},   {"anything", "*", true},
        {"::1", "[::1]", true},                      {"10.0.0.1", "", false},
    };
    for (const Case& tc : cases) EXPECT_EQ(HostBypassesProxy(tc.host, tc.noProxy), tc.bypass) << tc.host;

    VREL_REQUIRE_PROGRAM("tinyproxy");
    PythonPeer peer("http_peer.py");
    REQUIRE_PEER(peer);
    TinyproxyServer proxy(peer.Port());
    if (!proxy.Ready()) GTEST_SKIP() << "skipped: tinyproxy did not start";
    const std::string proxyUrl = "http://127.0.0.1:" + proxy.PortText();
    ScopedEnv a("http_proxy", proxyUrl.c_str()), b("no_proxy", "localhost"), d("NO_PROXY", nullptr);
    Component c;
    c.http.LerConfiguracoesProxy();
    ASSERT_EQ(c.http.ProxyPort(), proxy.PortText());
    c.http.HTTPGet(peer.Url("/echo?through=proxy"));
    c.http.HTTPGet("http://localhost:" + peer.PortText() + "/echo?through=direct");
    EXPECT_NE(proxy.Log().find("through=proxy"), std::string::npos) << proxy.Log();
    EXPECT_EQ(proxy.Log().find("through=direct"), std::string::npos) << proxy.Log();
    EXPECT_EQ(peer.Requests().size(), 2u);
    // The proxy setting itself stays as read.
    EXPECT_EQ(c.http.ProxyHost(), "127.0.0.1");
}

}  // namespace
}  // namespace vrel
