// TLS plug-in base: the settings every plug-in carries, the "not supported"
// answers of the plug-in without TLS, and the process-wide plug-in class.
#include <atomic>
#include <string_view>

#include "foundation/Quibblock.h"
#include "foundation/Quibcode.h"

namespace vrel {

namespace {

// The slot is created at the first call, so static objects of other files may use it whatever
// order they are constructed in. It is atomic because any thread may read or replace the class.
std::atomic<TSSLClass>& PluginClassSlot() {
    static std::atomic<TSSLClass> slot{&SSLClassOf<TSSLNone>};
    return slot;
}

}  // namespace

// The default constructor of TTCPBlockSocket reads this once; a later change does not touch
// sockets that already exist.
TSSLClass SslPluginClass() { return PluginClassSlot().load(); }

// Null selects the plug-in without TLS, so the slot never holds null and its value can be called
// without a test.
void SetSslPluginClass(TSSLClass Value) {
    PluginClassSlot().store(Value ? Value : &SSLClassOf<TSSLNone>);
}

// TTCPBlockSocket passes itself here while it is still being constructed, so a plug-in's
// constructor should keep the pointer and not call the socket through it.
TCustomSSL::TCustomSSL(TTCPBlockSocket* Value) : socket_(Value) {}

void TCustomSSL::SetCertCAFile(const std::string& Value) { certCAFile_ = Value; }

bool TCustomSSL::MakeSelfSignedCertificate(const std::string& /*Host*/) { return false; }

// Copies settings only. The socket, the last error and the OnVerifyCert hook stay those of this
// object. A new setting belongs both here and in SettingsText, which cover the same fields at
// present.
void TCustomSSL::Assign(const TCustomSSL& Value) {
    if (&Value == this) return;
    Username = Value.Username;
    Password = Value.Password;
    VerifyCert = Value.VerifyCert;
    SSLType = Value.SSLType;
    KeyPassword = Value.KeyPassword;
    Ciphers = Value.Ciphers;
    CertificateFile = Value.CertificateFile;
    PrivateKeyFile = Value.PrivateKeyFile;
    SetCertCAFile(Value.CertCAFile());
    CertCA = Value.CertCA;
    TrustCertificate = Value.TrustCertificate;
    TrustCertificateFile = Value.TrustCertificateFile;
    Certificate = Value.Certificate;
    PrivateKey = Value.PrivateKey;
    PFX = Value.PFX;
    PFXfile = Value.PFXfile;
    CertComplianceLevel = Value.CertComplianceLevel;
    SNIHost = Value.SNIHost;
}

void TCustomSSL::AppendSetting(RawByteString& Text, std::string_view Value) {
    // Length-prefixed, so that no two different lists of values give one text.
    Text += std::to_string(Value.size());
    // The values "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc"; merely joined,
    // both would read "abc".
    Text += ':';
    Text += Value;
}

// The text holds passwords and private keys in the clear, so it must not reach a log. Two texts
// compare equal only if the values are appended in one fixed order.
RawByteString TCustomSSL::SettingsText() const {
    RawByteString text;
    for (const std::string_view value :
         {std::string_view(KeyPassword), std::string_view(Username), std::string_view(Password),
          std::string_view(Ciphers), std::string_view(CertificateFile), std::string_view(PrivateKeyFile),
          std::string_view(Certificate), std::string_view(PrivateKey), std::string_view(PFX), std::string_view(PFXfile),
          std::string_view(TrustCertificateFile), std::string_view(TrustCertificate), std::string_view(CertCA),
          std::string_view(certCAFile_), std::string_view(SNIHost)})
        AppendSetting(text, value);
    // Type number 2 with checking on and level 1 is written as "2V1", and stored as "3:2V1".
    AppendSetting(text, std::to_string(SSLType) + (VerifyCert ? "V" : "-") + std::to_string(CertComplianceLevel));
    return text;
}

// Lets settings be compared without passing the secrets around. File settings enter by name alone,
// so a file with changed contents under the same name gives the same digest.
RawByteString TCustomSSL::SettingsDigest() const { return SHA1Digest(SettingsText()); }

// TTCPBlockSocket turns a plug-in error into WSASYSNOTREADY, and its GetErrorDescEx then fetches
// the text from the plug-in.
void TCustomSSL::ReportNotSupported() {
    lastError_ = -1;
    lastErrorDesc_ = "SSL/TLS support is not compiled!";
}

std::string TCustomSSL::LibVersion() { return {}; }
std::string TCustomSSL::LibName() { return {}; }

bool TCustomSSL::Connect() {
    ReportNotSupported();
    return false;
}

bool TCustomSSL::Accept() {
    ReportNotSupported();
    return false;
}

bool TCustomSSL::Shutdown() {
    ReportNotSupported();
    return false;
}

bool TCustomSSL::BiShutdown() {
    ReportNotSupported();
    return false;
}

// CloseSocket calls this when TLS is not active. There is nothing to free here; a plug-in that
// keeps handshake objects has to release them in its override.
void TCustomSSL::ReleaseFailedHandshake() {}

int TCustomSSL::SendBuffer(const void* /*Buffer*/, int /*Len*/) {
    ReportNotSupported();
    return -1;
}

int TCustomSSL::RecvBuffer(void* /*Buffer*/, int /*Len*/) {
    ReportNotSupported();
    return -1;
}

// With 0, TTCPBlockSocket::WaitingData falls back to the count of the plain socket.
int TCustomSSL::WaitingData() {
    ReportNotSupported();
    return 0;
}

std::string TCustomSSL::GetSSLVersion() { return {}; }
std::string TCustomSSL::GetPeerSubject() { return {}; }
int TCustomSSL::GetPeerSerialNo() { return -1; }
std::string TCustomSSL::GetPeerIssuer() { return {}; }
std::string TCustomSSL::GetPeerName() { return {}; }
std::uint32_t TCustomSSL::GetPeerNameHash() { return 0; }
RawByteString TCustomSSL::GetPeerFingerprint() { return {}; }
std::string TCustomSSL::GetCertInfo() { return {}; }
std::string TCustomSSL::GetCipherName() { return {}; }
int TCustomSSL::GetCipherBits() { return 0; }
int TCustomSSL::GetCipherAlgBits() { return 0; }
int TCustomSSL::GetVerifyCert() { return 1; }

// Without a hook the answer is true, so a certificate is turned down here only by a hook that
// returns false.
bool TCustomSSL::RunVerifyCertHook() { return OnVerifyCert ? OnVerifyCert(this) : true; }

std::string TSSLNone::LibVersion() { return "Without SSL support"; }
std::string TSSLNone::LibName() { return "ssl_none"; }

}  // namespace vrel
