// TLS plug-in over OpenSSL: context set-up, key loading, handshakes, data
// transfer and peer-certificate queries.
#include "net/Quibssl.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/Quibutil.h"
#include "net/Quibpkcs12.h"
#include "platform/Text.h"

namespace vrel {
namespace {

// Puts a TLS session on top of a TCP socket that another object owns. Connect and Accept each
// build a fresh context and session through PrepareContext, InitContext and LoadKeys, attach the
// socket's handle, run Handshake and set sslEnabled_ only at the very end. SendBuffer and
// RecvBuffer then move data through ssl_ and report in lastError_, while the peer and cipher
// queries read the same ssl_ and give a fixed default without one. OpenSSL's per-thread error
// queue is shared by all these steps, so it is drained or cleared between them. ReleaseContext is
// the one place that frees ssl_ and ctx_.
constexpr const char* kLoadErrorText = "Error loading OpenSSL lib";
constexpr const char* kHostCheckErrorText = "Host name verification is not available in the OpenSSL library";

// How long BiShutdown waits for the peer's close notification once its own
// has gone out, when the socket has no ConnectionTimeout of its own.
constexpr int kCloseNotifyWaitMs = 5000;

// The library errors one failure keeps (a failure queues a handful).
constexpr std::size_t kMaxErrorCodes = 16;

// True when the handle becomes readable within timeoutMs.
bool HandleReadable(int handle, int timeoutMs) {
    // poll ignores a negative descriptor and would just sleep for the whole time-out, so this case
    // answers at once.
    if (handle < 0) return false;
    pollfd pfd{handle, POLLIN, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A hang-up or socket error also makes poll return 1, so a closed peer counts as readable and
    // the read that follows finds out.
    return r > 0;
}

// Both parsers want the bare numeric form, so a host name fails both. The 16 bytes hold an IPv6
// address; IPv4 uses the first four. ArmHostCheck picks the kind of certificate match by this
// answer.
bool IsIPAddress(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Drains a memory BIO into a byte string.
RawByteString ReadBio(Bio* bio) {
    RawByteString out;
    const std::size_t pending = BioCtrlPending(bio);
    if (pending == 0) return out;
    out.resize(pending);
    const int n = BioRead(bio, out.data(), static_cast<int>(pending));
    // Trimmed to what was really read; a failed read (0 or negative) gives an empty string rather
    // than a buffer of zero bytes.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// The peer certificate of a connection, freed when the holder goes.
class PeerCertificate {
public:
    // SSL_get_peer_certificate hands out a reference of its own, which the destructor must give
    // back. A null session or a peer without a certificate leaves the holder empty, so callers
    // test it before get().
    explicit PeerCertificate(Ssl* ssl) : cert_(ssl ? SslGetPeerCertificate(ssl) : nullptr) {}
    ~PeerCertificate() {
        if (cert_) X509Free(cert_);
    }
    // A copy would free the same reference twice.
    PeerCertificate(const PeerCertificate&) = delete;
    PeerCertificate& operator=(const PeerCertificate&) = delete;
    X509Cert* get() const { return cert_; }
    explicit operator bool() const { return cert_ != nullptr; }

private:
    X509Cert* cert_;
};

}  // namespace

TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket* Value) : TCustomSSL(Value) { Ciphers = "DEFAULT"; }

TSSLOpenSSL::~TSSLOpenSSL() { ReleaseContext(); }

std::string TSSLOpenSSL::LibVersion() { return CallOpenSSLVersion(OPENSSL_VERSION_TYPE_TEXT); }

std::string TSSLOpenSSL::LibName() { return "Quibssl"; }

// ---- errors ----------------------------------------------------------------

bool TSSLOpenSSL::CheckLibraryError() {
    lastErrorDesc_.clear();
    lastErrorCodes_.clear();
    // Bounded: a missing library answers 1 for ever.
    for (unsigned long c = ErrGetError(); c != 0 && lastErrorCodes_.size() < kMaxErrorCodes; c = ErrGetError())
        lastErrorCodes_.push_back(c);
    // The queue yields its oldest entry first, so the code and text reported are those of the
    // first error and not of the follow-ups. With an empty queue lastError_ becomes 0 and the
    // result is True, which means this call also wipes an error that was set by hand earlier.
    const unsigned long code = lastErrorCodes_.empty() ? 0 : lastErrorCodes_.front();
    lastError_ = static_cast<int>(code);
    ErrClearError();
    if (code != 0) {
        char buffer[256] = {};
        lastErrorDesc_ = ErrErrorStringN(code, buffer, sizeof buffer);
        return false;
    }
    return true;
}

// OpenSSL calls this while it reads an encrypted key; UserData is the plug-in InitContext
// registered. One byte is kept for the terminator, so with Size 9 at most 8 characters are copied,
// and a longer password is cut. The result is the length without the terminator; 0 means no
// password.
int TSSLOpenSSL::KeyPasswordCallback(char* Buf, int Size, int /*RWFlag*/, void* UserData) {
    auto* self = static_cast<TSSLOpenSSL*>(UserData);
    if (!self || !Buf || Size <= 0) return 0;
    const std::string& password = self->KeyPassword;
    const std::size_t n = std::min(password.size(), static_cast<std::size_t>(Size - 1));
    std::memcpy(Buf, password.data(), n);
    Buf[n] = '\0';
    return static_cast<int>(n);
}

// ---- context ---------------------------------------------------------------

void TSSLOpenSSL::ReleaseContext() {
    if (ssl_) {
        SslFree(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SslCtxFree(ctx_);
        ctx_ = nullptr;
        ErrRemoveState(0);
    }
    // Only now may what the context's key needed go.
    identityOwner_.reset();
    sslEnabled_ = false;
}

// Any session still held is dropped first, so nothing from an earlier connection carries over. On
// failure ssl_ and ctx_ are both null again, while lastError_ and lastErrorDesc_ keep the reason.
bool TSSLOpenSSL::PrepareContext(bool Server) {
    ReleaseContext();
    const bool ok = InitContext(Server);
    if (!ok) ReleaseContext();
    return ok;
}

// The order matters: the password callback must be in place before LoadKeys reads an encrypted
// key, and the session comes last because SSL_new copies the certificate, key and verify mode from
// the context as they are at that moment.
bool TSSLOpenSSL::InitContext(bool Server) {
    if (!LoadOpenSSLLibrary()) {
        lastError_ = -1;
        lastErrorDesc_ = kLoadErrorText;
        return false;
    }
    lastError_ = 0;
    lastErrorDesc_.clear();
    ErrClearError();

    const bool newApi = IsOpenSSL11OrLater();
    const SslMethod* method = nullptr;
    // From 1.1 on a single general method serves all versions, and a version is pinned by setting
    // the lower and upper limit to the same value: LT_TLSv1_2 gives 0x0303 for both, so only TLS
    // 1.2 is negotiated. 0 leaves the library's own range.
    int pinnedVersion = 0;
    if (newApi) {
        method = CallTLSMethod();
        switch (SSLType) {
            case LT_TLSv1: pinnedVersion = 0x0301; break;
            case LT_TLSv1_1: pinnedVersion = 0x0302; break;
            case LT_TLSv1_2: pinnedVersion = 0x0303; break;
            case LT_TLSv1_3: pinnedVersion = 0x0304; break;
            default: break;
        }
    } else {
        switch (SSLType) {
            case LT_all: method = CallTLSMethod(); break;
            case LT_SSLv2: method = CallSSLv2Method(); break;
            case LT_SSLv3: method = CallSSLv3Method(); break;
            case LT_TLSv1: method = CallTLSv1Method(); break;
            case LT_TLSv1_1: method = CallTLSv1_1Method(); break;
            case LT_TLSv1_2: method = CallTLSv1_2Method(); break;
            default: break;  // TLS 1.3 and SSH have no method before 1.1
        }
    }
    // A missing method goes to the library too, which refuses it with its
    // own error text.
    ctx_ = SslCtxNew(method);
    // An older library may lack the general TLS method; SSLv23_method is its earlier name and also
    // negotiates the version. The first attempt's error is cleared so that it cannot be reported
    // for the second.
    if (!ctx_ && !newApi && SSLType == LT_all) {
        ErrClearError();
        ctx_ = SslCtxNew(CallSSLv23Method());
    }
    if (!ctx_) {
        CheckLibraryError();
        return false;
    }

    if (newApi) {
        if (pinnedVersion != 0) {
            SslCtxCtrl(ctx_, SSL_CTRL_SET_MIN_PROTO_VERSION_CODE, pinnedVersion, nullptr);
            SslCtxCtrl(ctx_, SSL_CTRL_SET_MAX_PROTO_VERSION_CODE, pinnedVersion, nullptr);
        }
        if (AllowUnsafeLegacyRenegotiation) SslCtxSetOptions(ctx_, SSL_OP_LEGACY_SERVER_CONNECT_FLAG);
    }
    // A read that meets only handshake records (TLS 1.3 session tickets)
    // returns instead of blocking for application data, so the socket's own
    // time-outs keep working.
    SslCtxCtrl(ctx_, SSL_CTRL_CLEAR_MODE_CODE, SSL_MODE_AUTO_RETRY_FLAG, nullptr);
    SslCtxSetCipherList(ctx_, Ciphers);
    SslCtxSetVerify(ctx_, VerifyCert ? SSL_VERIFY_PEER_MODE : SSL_VERIFY_NONE_MODE, nullptr);
    SslCtxSetDefaultPasswdCb(ctx_, &TSSLOpenSSL::KeyPasswordCallback);
    // The context keeps this raw pointer, so it must not outlive the plug-in; the destructor's
    // ReleaseContext sees to that.
    SslCtxSetDefaultPasswdCbUserdata(ctx_, this);

    // A server needs some certificate to offer. The generated pair lands in Certificate and
    // PrivateKey, where LoadKeys picks it up just below; as those stay set, a later Accept uses
    // the same pair instead of making a new key.
    if (Server && CertificateFile.empty() && Certificate.empty() && PFXfile.empty() && PFX.empty()) {
        TTCPBlockSocket* sock = Socket();
        MakeSelfSignedCertificate(sock ? sock->ResolveIPToName(sock->GetRemoteSinIP()) : std::string());
    }

    if (!LoadKeys()) return false;

    ssl_ = SslNew(ctx_);
    if (!ssl_) {
        CheckLibraryError();
        return false;
    }
    return true;
}

// ---- keys and certificates -------------------------------------------------

bool TSSLOpenSSL::LoadKeys() {
    if (!ctx_) return false;
    pfxRefusal_.clear();
    if (ClientIdentity.Certificate && !ClientIdentity.Key) {
        lastError_ = -1;
        lastErrorDesc_ = "client certificate without its private key";
        return false;
    }
    bool ok = true;
    if (ok && !CertificateFile.empty()) {
        // Three readings of the same file: a PEM chain, a single PEM certificate, then DER. Errors
        // of a failed reading are cleared before the next, so only the last one's error is left to
        // report.
        ok = SslCtxUseCertificateChainFile(ctx_, CertificateFile) == 1;
        if (!ok) {
            ErrClearError();
            ok = SslCtxUseCertificateFile(ctx_, CertificateFile, SSL_FILETYPE_PEM_CODE) == 1;
        }
        if (!ok) {
            ErrClearError();
            ok = SslCtxUseCertificateFile(ctx_, CertificateFile, SSL_FILETYPE_ASN1_CODE) == 1;
        }
    }
    if (ok && !Certificate.empty()) ok = SslCtxUseCertificateASN1(ctx_, Certificate) == 1;
    // Called only on success, to empty the queue of leftovers. After a failure the queue is left
    // alone, so that the call at the end of the method can turn it into lastError_ and
    // lastErrorDesc_.
    if (ok) CheckLibraryError();
    if (ok && !PrivateKeyFile.empty()) {
        ok = SslCtxUseRSAPrivateKeyFile(ctx_, PrivateKeyFile, SSL_FILETYPE_PEM_CODE) == 1;
        if (!ok) {
            ErrClearError();
            ok = SslCtxUseRSAPrivateKeyFile(ctx_, PrivateKeyFile, SSL_FILETYPE_ASN1_CODE) == 1;
        }
    }
    if (ok && !PrivateKey.empty()) ok = SslCtxUsePrivateKeyASN1(EVP_PKEY_RSA_TYPE, ctx_, PrivateKey) == 1;
    if (ok) CheckLibraryError();
    if (ok && !CertCAFile().empty()) ok = SslCtxLoadVerifyLocations(ctx_, CertCAFile(), "") == 1;
    // Verifying a peer without trust anchors proves nothing: without a CA
    // file of its own the plug-in trusts the system's CA store.
    if (ok && CertCAFile().empty() && VerifyCert) SslCtxSetDefaultVerifyPaths(ctx_);
    // These files add to the trust anchors loaded above, be it the CA file or the system's store;
    // they do not replace them.
    if (VerifyCert)
        for (const std::string& file : ExtraCAFiles) {
            if (!ok) break;
            ok = SslCtxLoadVerifyLocations(ctx_, file, "") == 1;
        }
    if (ok && !PFXfile.empty()) {
        std::ifstream in(PFXfile, std::ios::binary);
        ok = static_cast<bool>(in);
        if (ok) ok = LoadPFXData(RawByteString(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    if (ok && !PFX.empty()) ok = LoadPFXData(PFX);
    if (ok && ClientIdentity.Certificate) ok = LoadClientIdentity();
    CheckLibraryError();
    // Must follow CheckLibraryError, which clears lastErrorDesc_; that is why LoadPFXData parks
    // its message in pfxRefusal_ instead of writing it directly.
    if (!pfxRefusal_.empty()) lastErrorDesc_ = pfxRefusal_;
    return ok;
}

bool TSSLOpenSSL::LoadClientIdentity() {
    // Held before the first use of the key, and let go by ReleaseContext after the context is
    // freed, so the owner covers the whole life of the context.
    identityOwner_ = ClientIdentity.Owner;
    bool ok = SslCtxUseCertificate(ctx_, ClientIdentity.Certificate) == 1;
    ok = ok && SslCtxUsePrivateKey(ctx_, ClientIdentity.Key) == 1;
    // Sent with the certificate, not trusted (each one gets its own reference).
    for (X509Cert* cert : ClientIdentity.Chain)
        ok = ok && SslCtxCtrl(ctx_, SSL_CTRL_CHAIN_CERT_CODE, 1, cert) == 1;
    return ok;
}

// Extends the base class's text with the settings that exist only here. The identity enters as the
// certificate's SHA-256 digest and not as a pointer, so two handles of one certificate give the
// same text. The "+key" or "-key" ending tells a complete identity from one LoadKeys would refuse,
// and no identity at all gives an empty entry.
RawByteString TSSLOpenSSL::SettingsText() const {
    RawByteString text = TCustomSSL::SettingsText();
    for (const std::string& file : ExtraCAFiles) AppendSetting(text, file);
    AppendSetting(text, AllowUnsafeLegacyRenegotiation ? "legacy" : "");
    std::string identity;
    if (ClientIdentity.Certificate) {
        unsigned char digest[64];
        unsigned int length = 0;
        // Assigned with its length, since a digest is raw bytes and may contain zeros.
        if (X509Digest(ClientIdentity.Certificate, EvpGetDigestByName("sha256"), digest, &length) == 1)
            identity.assign(reinterpret_cast<const char*>(digest), length);
        identity += ClientIdentity.Key ? "+key" : "-key";
    }
    AppendSetting(text, identity);
    return text;
}

// AbrirPKCS12 fills key, cert and ca from the data, with KeyPassword as the only password tried.
// The context takes its own references to what it uses, so all three are freed here on every path,
// whether loading worked or not.
bool TSSLOpenSSL::LoadPFXData(const RawByteString& Data) {
    // Its key derivations are bounded before the library spends its time on
    // them; a file without a MAC and an older library's password form open.
    EvpPkey* key = nullptr;
    X509Cert* cert = nullptr;
    OsslStack* ca = nullptr;
    const TAberturaPKCS12 abertura =
        AbrirPKCS12(&OpenSSLCryptoFunction, Data, "o PFX do certificado do cliente", {KeyPassword}, &key, &cert, &ca);
    if (abertura.resultado == TResultadoPKCS12::Recusado || abertura.resultado == TResultadoPKCS12::Danificado)
        pfxRefusal_ = abertura.mensagem;
    bool ok = abertura.resultado == TResultadoPKCS12::Aberto;
    ok = ok && SslCtxUseCertificate(ctx_, cert) == 1;
    ok = ok && SslCtxUsePrivateKey(ctx_, key) == 1;
    if (ok && ca && OpenSSLSkNum(ca) > 0) {
        if (IsOpenSSL11OrLater()) {
            X509Store* store = SslCtxGetCertStore(ctx_);
            const int count = OpenSSLSkNum(ca);
            for (int i = 0; i < count; ++i)
                X509StoreAddCert(store, static_cast<X509Cert*>(OpenSSLSkValue(ca, i)));
        } else {
            // The chain takes its own references (set1), so the list is
            // still ours to free below.
            SslCtxCtrl(ctx_, SSL_CTRL_CHAIN_CODE, 1, ca);
        }
    }
    if (key) EvpPkeyFree(key);
    if (cert) X509Free(cert);
    if (ca) SkX509PopFree(ca);
    return ok;
}

// Makes a 2048-bit RSA key and a certificate for Host, and stores both as DER, the form LoadKeys
// expects in Certificate and PrivateKey. Each part is stored only if its own export succeeded.
bool TSSLOpenSSL::MakeSelfSignedCertificate(const std::string& Host) {
    if (!LoadOpenSSLLibrary()) return false;
    const bool newApi = IsOpenSSL11OrLater();
    EvpPkey* key = EvpPkeyNew();
    X509Cert* cert = X509New();
    Asn1Time* time = Asn1UtcTimeNew();
    bool ok = key && cert && time;
    if (ok) {
        RsaKey* rsa = RsaGenerateKey(2048, 65537);
        // After a successful assign the RSA key belongs to the EVP key and is freed with it, so it
        // has no free call of its own below.
        ok = rsa && EvpPkeyAssign(key, EVP_PKEY_RSA_TYPE, rsa) == 1;
    }
    if (ok) {
        // X.509 counts versions from 0, so 2 means version 3.
        X509SetVersion(cert, 2);
        Asn1IntegerSet(X509GetSerialNumber(cert), static_cast<long>(MillisecondTicks()));
        // Offsets are in seconds from now: -86400 starts validity a day ago, so a peer whose clock
        // runs behind still accepts it, and 5184000 ends it 60 days ahead. The same time object
        // serves twice because the certificate keeps a copy.
        X509GmtimeAdj(time, -86400);
        X509SetNotBefore(cert, time);
        X509GmtimeAdj(time, 5184000);
        X509SetNotAfter(cert, time);
        X509SetPubkey(cert, key);
        X509Name* name = X509GetSubjectName(cert);
        X509NameAddEntryByTxt(name, "C", MBSTRING_ASC_TYPE, "CZ", -1, 0);
        X509NameAddEntryByTxt(name, "CN", MBSTRING_ASC_TYPE, Host, -1, 0);
        // Issuer equal to subject, signed with its own key: that makes it self-signed.
        X509SetIssuerName(cert, name);
        ok = X509Sign(cert, key, EvpGetDigestByName(newApi ? "SHA256" : "SHA1")) > 0;
    }
    if (ok) {
        Bio* bio = BioNew(BioSMem());
        ok = bio && I2dX509Bio(bio, cert) == 1;
        if (ok) Certificate = ReadBio(bio);
        if (bio) BioFreeAll(bio);
        bio = BioNew(BioSMem());
        ok = ok && bio && I2dPrivateKeyBio(bio, key) == 1;
        if (ok) PrivateKey = ReadBio(bio);
        if (bio) BioFreeAll(bio);
    }
    if (time) Asn1UtcTimeFree(time);
    if (key) EvpPkeyFree(key);
    if (cert) X509Free(cert);
    ErrClearError();
    return ok;
}

// ---- handshakes --------------------------------------------------------------

bool TSSLOpenSSL::ArmHostCheck() {
    if (!VerifyCert) return true;
    TTCPBlockSocket* sock = Socket();
    const std::string host = !SNIHost.empty() ? SNIHost : (sock ? sock->GetRemoteSinIP() : std::string());
    X509VerifyParam* param = SslGet0Param(ssl_);
    bool ok = param && !host.empty();
    if (ok) ok = IsIPAddress(host) ? X509VerifyParamSet1IpAsc(param, host) == 1
                                   : X509VerifyParamSet1Host(param, host) == 1;
    if (!ok) {
        ErrClearError();
        lastError_ = -1;
        lastErrorDesc_ = kHostCheckErrorText;
    }
    return ok;
}

// SslGetError also looks at the thread's error queue, so it has to be empty here; LoadKeys drains
// it on its way out. With neither a ConnectionTimeout nor a deadline the handshake is one blocking
// call. Otherwise the socket is switched to non-blocking mode, stepped until the library wants
// nothing more, and put back in its old mode whatever the outcome.
bool TSSLOpenSSL::Handshake(bool Server) {
    TTCPBlockSocket* sock = Socket();
    auto step = [&] { return Server ? SslAccept(ssl_) : SslConnect(ssl_); };
    if (sock->ConnectionTimeout <= 0 && sock->Deadline() == 0) {
        if (step() < 1) {
            CheckLibraryError();
            return false;
        }
        return true;
    }
    // Each piece the library asks for is waited for at most ConnectionTimeout,
    // and never past the socket's deadline (the exchange's end), so a peer
    // handing the handshake over a byte at a time cannot stretch it.
    const int timeout = sock->ConnectionTimeout > 0 ? sock->ConnectionTimeout : -1;
    const bool oldMode = sock->NonBlockMode();
    sock->SetNonBlockMode(true);
    int err;
    bool waitFailed = false;
    do {
        err = SslGetError(ssl_, step());
        if (err == SSL_ERROR_WANT_READ_CODE) {
            waitFailed = !sock->CanRead(timeout);
        } else if (err == SSL_ERROR_WANT_WRITE_CODE) {
            waitFailed = !sock->CanWrite(timeout);
        }
    } while (!waitFailed && (err == SSL_ERROR_WANT_READ_CODE || err == SSL_ERROR_WANT_WRITE_CODE));
    sock->SetNonBlockMode(oldMode);
    // A wait that failed leaves err at its WANT value, so it ends up here as well. The error queue
    // is normally empty then, CheckLibraryError sets lastError_ to 0, and the socket's own error
    // carries the time-out.
    if (err != SSL_ERROR_NONE_CODE) {
        CheckLibraryError();
        // A wait that ran out is a time-out of the socket, not a TLS failure.
        if (waitFailed && sock->LastError() == 0) sock->SetLastError(WSAETIMEDOUT);
        return false;
    }
    return true;
}

// A failure after PrepareContext leaves ssl_ in place with sslEnabled_ False;
// ReleaseFailedHandshake, the next PrepareContext or the destructor frees it. ClientIdentity's
// failure hook gets the library's error codes, so it is not called when none were queued, as after
// a plain time-out.
bool TSSLOpenSSL::Connect() {
    TTCPBlockSocket* sock = Socket();
    if (!sock || sock->Socket() == -1) return false;
    if (!PrepareContext(false)) return false;
    if (SslSetFd(ssl_, sock->Socket()) < 1) {
        CheckLibraryError();
        return false;
    }
    // The server picks its certificate by this name, so it must be set before the handshake.
    // OpenSSL copies it; the cast only satisfies the signature of the control call.
    if (!SNIHost.empty())
        SslCtrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME_CODE, TLSEXT_NAMETYPE_HOST_NAME,
                const_cast<char*>(SNIHost.c_str()));
    lastVerifyResult_ = 0;
    if (!ArmHostCheck()) return false;
    const bool handshake = Handshake(false);
    // Read even when the handshake failed, so the reason outlives the session: once ssl_ is freed,
    // GetVerifyCert can only answer 1.
    if (VerifyCert) lastVerifyResult_ = SslGetVerifyResult(ssl_);
    if (!handshake) {
        if (ClientIdentity.Certificate && ClientIdentity.OnHandshakeFailure && !lastErrorCodes_.empty())
            ClientIdentity.OnHandshakeFailure(lastErrorCodes_);
        return false;
    }
    // The hook is asked last, once OpenSSL's own verification has given 0, and can only refuse; it
    // cannot overrule a failed verification.
    if (VerifyCert && (GetVerifyCert() != 0 || !RunVerifyCertHook())) return false;
    sslEnabled_ = true;
    return true;
}

bool TSSLOpenSSL::Accept() {
    TTCPBlockSocket* sock = Socket();
    if (!sock || sock->Socket() == -1) return false;
    if (!PrepareContext(true)) return false;
    if (SslSetFd(ssl_, sock->Socket()) < 1) {
        CheckLibraryError();
        return false;
    }
    if (!Handshake(true)) return false;
    sslEnabled_ = true;
    return true;
}

// Sends the close notification without waiting for the peer's; BiShutdown is the variant that
// waits.
bool TSSLOpenSSL::Shutdown() {
    if (ssl_) SslShutdown(ssl_);
    ReleaseContext();
    return true;
}

bool TSSLOpenSSL::BiShutdown() {
    // 0 means that our notification is out and the peer's has not come yet. A result of 1 needs no
    // wait, and a negative one gets none.
    if (ssl_ && SslShutdown(ssl_) == 0) {
        TTCPBlockSocket* sock = Socket();
        const int handle = sock ? sock->Socket() : -1;
        if (handle != -1) sock::Shutdown(handle, SHUT_WR);
        // The peer's close notification, waited for a bounded time. Records
        // still on their way (session tickets, the last data) come first:
        // over a non-blocking handle each call takes what has arrived.
        const int wait = sock && sock->ConnectionTimeout > 0 ? sock->ConnectionTimeout : kCloseNotifyWaitMs;
        const std::uint32_t started = MillisecondTicks();
        for (;;) {
            // The remaining time is worked out anew on each pass, so a peer sending record after
            // record cannot prolong the wait: with 5000 ms allowed and 1200 gone, the next poll
            // gets 3800.
            const auto left = static_cast<std::int64_t>(wait) - TickSpan(started, MillisecondTicks());
            if (left <= 0 || !HandleReadable(handle, static_cast<int>(left))) break;
            const int r = SslShutdown(ssl_);
            if (r > 0 || (r < 0 && SslGetError(ssl_, r) != SSL_ERROR_WANT_READ_CODE)) break;
        }
    }
    ErrClearError();
    ReleaseContext();
    return true;
}

// Does nothing to an established session, as sslEnabled_ is True only after Connect or Accept has
// fully succeeded.
void TSSLOpenSSL::ReleaseFailedHandshake() {
    if (!sslEnabled_) ReleaseContext();
}

// ---- data --------------------------------------------------------------------

int TSSLOpenSSL::SendBuffer(const void* Buffer, int Len) {
    lastError_ = 0;
    lastErrorDesc_.clear();
    if (!ssl_) {
        lastError_ = -1;
        return -1;
    }
    if (Len <= 0) return 0;
    // A stale entry in the thread's error queue would make SSL_get_error
    // misreport this call.
    ErrClearError();
    TTCPBlockSocket* sock = Socket();
    int result;
    int err;
    bool waitFailed = false;
    for (;;) {
        // A repeated SSL_write must get the same buffer and length as the call that asked for the
        // wait, so neither changes inside the loop.
        result = SslWrite(ssl_, Buffer, Len);
        err = SslGetError(ssl_, result);
        if (err == SSL_ERROR_WANT_READ_CODE) {
            waitFailed = !sock->CanRead(sock->NonblockSendTimeout);
        } else if (err == SSL_ERROR_WANT_WRITE_CODE) {
            waitFailed = !sock->CanWrite(sock->NonblockSendTimeout);
        }
        if (waitFailed || (err != SSL_ERROR_WANT_READ_CODE && err != SSL_ERROR_WANT_WRITE_CODE)) break;
    }
    if (err == SSL_ERROR_NONE_CODE) return result;
    if (err == SSL_ERROR_ZERO_RETURN_CODE) return 0;
    lastError_ = err;
    // The peer took nothing within the wait: a time-out of the socket.
    if (waitFailed && sock->LastError() == 0) sock->SetLastError(WSAETIMEDOUT);
    return result;
}

// A positive result is data and 0 an orderly TLS close. -1 with lastError_ still 0 means nothing
// has arrived yet and the caller may try again; a failure has lastError_ set.
int TSSLOpenSSL::RecvBuffer(void* Buffer, int Len) {
    lastError_ = 0;
    lastErrorDesc_.clear();
    if (!ssl_) {
        lastError_ = -1;
        return -1;
    }
    if (Len <= 0) return 0;
    ErrClearError();
    TTCPBlockSocket* sock = Socket();
    int result;
    int err;
    for (;;) {
        result = SslRead(ssl_, Buffer, Len);
        err = SslGetError(ssl_, result);
        if (err == SSL_ERROR_WANT_READ_CODE) {
            // No application data yet: only handshake records (session
            // tickets, key updates) or, over a non-blocking handle, part of a
            // record. Read on while more bytes are already there; otherwise
            // report "nothing yet" and let the caller wait with its own
            // time-out.
            if (SslPending(ssl_) > 0 || HandleReadable(sock->Socket(), 0)) continue;
            return -1;
        }
        if (err == SSL_ERROR_WANT_WRITE_CODE) {
            if (!sock->CanWrite(sock->NonblockSendTimeout)) break;
            continue;
        }
        break;
    }
    if (err == SSL_ERROR_NONE_CODE) return result;
    if (err == SSL_ERROR_ZERO_RETURN_CODE) return 0;
    lastError_ = err;
    return result;
}

// Counts bytes already decrypted inside OpenSSL. The socket handle does not show as readable for
// them, so a caller that polls only the handle would miss them.
int TSSLOpenSSL::WaitingData() { return ssl_ ? SslPending(ssl_) : 0; }

// ---- queries -----------------------------------------------------------------

std::string TSSLOpenSSL::GetSSLVersion() { return ssl_ ? SslGetVersion(ssl_) : std::string(); }

std::string TSSLOpenSSL::GetPeerSubject() {
    PeerCertificate cert(ssl_);
    if (!cert) return {};
    return X509NameOneline(X509GetSubjectName(cert.get()), 4096);
}

std::string TSSLOpenSSL::GetPeerIssuer() {
    PeerCertificate cert(ssl_);
    if (!cert) return {};
    return X509NameOneline(X509GetIssuerName(cert.get()), 4096);
}

// Takes the text between the first "/CN=" and the next slash: "/C=CZ/CN=Alpha/O=Beta" gives
// "Alpha". A subject without a CN gives an empty string.
std::string TSSLOpenSSL::PeerNameFromSubject(const std::string& Subject) {
    const std::size_t at = Subject.find("/CN=");
    if (at == std::string::npos) return {};
    std::string rest = Subject.substr(at + 4);
    const std::size_t slash = rest.find('/');
    if (slash != std::string::npos) rest.resize(slash);
    return Trim(rest);
}

std::string TSSLOpenSSL::GetPeerName() { return PeerNameFromSubject(GetPeerSubject()); }

int TSSLOpenSSL::GetPeerSerialNo() {
    PeerCertificate cert(ssl_);
    if (!cert) return -1;
    return static_cast<int>(Asn1IntegerGet(X509GetSerialNumber(cert.get())));
}

std::uint32_t TSSLOpenSSL::GetPeerNameHash() {
    PeerCertificate cert(ssl_);
    if (!cert) return 0;
    return static_cast<std::uint32_t>(X509NameHash(X509GetSubjectName(cert.get())));
}

// Raw digest bytes, not hex text: 20 with SHA-1 from 1.1 on, 16 with MD5 on older libraries.
// Values kept from one kind of library therefore do not match those of the other.
RawByteString TSSLOpenSSL::GetPeerFingerprint() {
    PeerCertificate cert(ssl_);
    if (!cert) return {};
    unsigned char digest[64];
    unsigned int len = 0;
    const EvpMd* md = EvpGetDigestByName(IsOpenSSL11OrLater() ? "SHA1" : "MD5");
    if (X509Digest(cert.get(), md, digest, &len) != 1) return {};
    return RawByteString(reinterpret_cast<const char*>(digest), len);
}

std::string TSSLOpenSSL::GetCertInfo() {
    PeerCertificate cert(ssl_);
    if (!cert) return {};
    Bio* bio = BioNew(BioSMem());
    if (!bio) return {};
    X509Print(bio, cert.get());
    const std::string text = ReadBio(bio);
    BioFreeAll(bio);
    std::string out;
    // Each line feed grows into CR LF; the extra thirty-second leaves room for about one line
    // break per 32 characters without reallocating.
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string TSSLOpenSSL::GetCipherName() {
    if (!ssl_) return {};
    return SslCipherGetName(SslGetCurrentCipher(ssl_));
}

// The result is the number of secret bits the cipher really uses; GetCipherAlgBits returns the
// other figure of the same call, the bits the algorithm works with.
int TSSLOpenSSL::GetCipherBits() {
    if (!ssl_) return 0;
    int algBits = 0;
    return SslCipherGetBits(SslGetCurrentCipher(ssl_), &algBits);
}

int TSSLOpenSSL::GetCipherAlgBits() {
    if (!ssl_) return 0;
    int algBits = 0;
    SslCipherGetBits(SslGetCurrentCipher(ssl_), &algBits);
    return algBits;
}

// 0 is OpenSSL's code for a verified chain, so without a session the answer is 1 and cannot be
// taken for success. It is also 0 when the peer sent no certificate.
int TSSLOpenSSL::GetVerifyCert() { return ssl_ ? static_cast<int>(SslGetVerifyResult(ssl_)) : 1; }

// ---- registration ------------------------------------------------------------

void RegisterOpenSSLPlugin() { SetSslPluginClass(&SSLClassOf<TSSLOpenSSL>); }

}  // namespace vrel
