// The library's HTTP component: one THTTPSend that follows redirects, decides
// whether the reply is UTF-8, turns the reply body into text lines and raises
// EVrelHTTPError with a composed report when the final status is not 200.
//
// System proxy: on this platform the "internet settings" are the usual
// environment variables. LerConfiguracoesProxy reads http_proxy (else
// HTTP_PROXY; else https_proxy / HTTPS_PROXY), in the form
// "[scheme://][user[:password]@]host[:port][/]", and no_proxy (or NO_PROXY):
// hosts listed there (comma-separated names, ".domain" or "domain" suffixes,
// "*" for every host) are reached without the proxy taken from the
// environment.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/VrelBase.h"
#include "net/Quibhttp.h"
#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/Text.h"

namespace vrel {

// Raised by the HTTP component when the final status is not 200.
VREL_DECLARE_EXCEPTION(EVrelHTTPError, Exception);

// Called before each request; may change the URL.
using TVrelOnAntesAbrirHTTP = std::function<void(std::string& URL)>;

class TVrelHTTP : public TVrelComponent {
public:
    explicit TVrelHTTP(TComponent* owner = nullptr);
    ~TVrelHTTP() override;

    // ---- Published settings --------------------------------------------------
    // Decode XML and HTML entities in the reply.
    bool ParseText = false;
    // Treat every reply as UTF-8.
    bool IsUTF8 = false;
    // Milliseconds for every socket wait, counted per whole operation; 0 or
    // less keeps the client's own settings.
    int TimeOut = 90000;
    TVrelOnAntesAbrirHTTP OnAntesAbrirHTTP;

    // Stored in the client's proxy settings. Setting the host by hand drops
    // the no_proxy list read by LerConfiguracoesProxy.
    const std::string& ProxyHost() const { return httpSend_->ProxyHost; }
    void SetProxyHost(const std::string& Value);
    const std::string& ProxyPort() const { return httpSend_->ProxyPort; }
    void SetProxyPort(const std::string& Value) { httpSend_->ProxyPort = Value; }
    const std::string& ProxyUser() const { return httpSend_->ProxyUser; }
    void SetProxyUser(const std::string& Value) { httpSend_->ProxyUser = Value; }
    const std::string& ProxyPass() const { return httpSend_->ProxyPass; }
    void SetProxyPass(const std::string& Value) { httpSend_->ProxyPass = Value; }

    // ---- State -----------------------------------------------------------------
    THTTPSend* HTTPSend() const { return httpSend_.get(); }
    // The body of the last reply as text lines.
    const TStringList& RespHTTP() const { return respHTTP_; }
    // The URL of the last request, after OnAntesAbrirHTTP and redirects.
    const std::string& URL() const { return url_; }

    // ---- Operations ----------------------------------------------------------
    // The trimmed text, reduced to what the ANSI code page holds and
    // URL-encoded; empty for an empty text.
    std::string AjustaParam(const std::string& AParam) const;
    // HTTPSend.Clear, then a GET.
    virtual void HTTPGet(const std::string& AURL);
    // A POST with whatever the client's Document and headers hold.
    virtual void HTTPPost(const std::string& AURL);
    // HTTPSend.Clear, the data as the body, then a POST.
    virtual void HTTPPost(const std::string& AURL, const RawByteString& APostData);
    // A PUT with whatever the client's Document and headers hold.
    void HTTPPut(const std::string& AURL);
    // One request with redirects; raises EVrelHTTPError unless the final
    // status is 200 and the reply arrived whole.
    virtual void HTTPMethod(const std::string& Method, const std::string& AURL);
    // The trimmed value of the first reply header line that begins with
    // AValue (a name with its ":", compared with case) and has a value.
    std::string GetHeaderValue(const std::string& AValue) const;
    // Sets the four proxy properties from the system's proxy settings (the
    // environment, see above), clearing them when none is set.
    void LerConfiguracoesProxy();

protected:
    // The value of the first reply header line named Name (compared
    // without case) that has one; empty when none.
    std::string ReplyHeaderValue(const std::string& Name) const;
    void ClearRespHTTP() { respHTTP_.Clear(); }

private:
    std::unique_ptr<THTTPSend> httpSend_;
    TStringList respHTTP_;
    std::string url_;
    // no_proxy list that came with a proxy read from the environment.
    std::string noProxy_;
};

// Resolves a redirect target against the URL that was asked for: absolute
// URLs (a scheme with "://", or a text beginning "www.") stand as they are,
// "//host/..." takes the current scheme, anything else is a reference
// resolved as RFC 3986 says ("/c" replaces the path, "d" replaces the last
// segment, "../" climbs, "?q" replaces the query). Fragments are dropped.
std::string ResolveRedirectURL(const std::string& BaseURL, const std::string& Location);

// True when the host is listed in a no_proxy value: "*", an exact name or
// address, or a domain (with or without its leading dot) the host lies in.
// Names compare without case; a ":port" on an entry is ignored.
bool HostBypassesProxy(const std::string& Host, const std::string& NoProxy);

}  // namespace vrel
