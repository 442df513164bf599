// TLS plug-in of the blocking TCP socket over OpenSSL (loaded at run time
// through the binding in Quibssllib.h).
//
// The socket hands its connected handle to Connect (client handshake) or
// Accept (server handshake) and then routes its data through SendBuffer and
// RecvBuffer. Failures never raise: operations return False or their
// library's result and leave LastError / LastErrorDesc set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Quibblock.h"
#include "net/Quibssllib.h"

namespace vrel {

// A client certificate held as objects of the loaded library: the
// certificate, its private key (a key on a token signs on its device and
// never leaves it) and the certificates sent with it as its chain. The
// objects are borrowed: their owner keeps them alive until the connection is
// set up (the context takes its own references). Owner, when set, is what
// those objects need to stay usable (a token key needs its module session):
// the plug-in keeps it until it has released the context made with them.
// OnHandshakeFailure, when set, hears the library's error codes of a client
// handshake that failed while presenting this identity (a token key that no
// longer answers shows there).
struct TClientIdentity {
    X509Cert* Certificate = nullptr;
    EvpPkey* Key = nullptr;
    std::vector<X509Cert*> Chain;
    std::shared_ptr<const void> Owner;
    std::function<void(const std::vector<unsigned long>& ErrorCodes)> OnHandshakeFailure;
};

class TSSLOpenSSL : public TCustomSSL {
public:
    explicit TSSLOpenSSL(TTCPBlockSocket* Value);
    ~TSSLOpenSSL() override;

    // Allow connecting to servers that lack secure renegotiation.
    bool AllowUnsafeLegacyRenegotiation = true;
    // PEM files whose certificates are trusted as well when VerifyCert is on
    // (added to the system's store, or to CertCAFile's certificates). A file
    // that cannot be read makes the connection fail.
    std::vector<std::string> ExtraCAFiles;
    // The client certificate as library objects; with a Certificate it is
    // presented besides (in place of) the PFX settings.
    TClientIdentity ClientIdentity;

    // Generates a 2,048-bit RSA key and a self-signed certificate for Host
    // (60 days), stored in DER form in Certificate and PrivateKey.
    bool MakeSelfSignedCertificate(const std::string& Host) override;
    std::string LibVersion() override;  // the library's version text
    std::string LibName() override;     // "Quibssl"
    bool Connect() override;
    bool Accept() override;
    bool Shutdown() override;
    bool BiShutdown() override;
    void ReleaseFailedHandshake() override;
    int SendBuffer(const void* Buffer, int Len) override;
    int RecvBuffer(void* Buffer, int Len) override;
    int WaitingData() override;
    std::string GetSSLVersion() override;
    std::string GetPeerSubject() override;
    int GetPeerSerialNo() override;
    std::string GetPeerIssuer() override;
    std::string GetPeerName() override;
    std::uint32_t GetPeerNameHash() override;
    RawByteString GetPeerFingerprint() override;
    std::string GetCertInfo() override;
    std::string GetCipherName() override;
    int GetCipherBits() override;
    int GetCipherAlgBits() override;
    int GetVerifyCert() override;
    // The X.509 verification result of the last client handshake, kept when
    // the handshake failed (0: accepted or not checked).
    long LastVerifyResult() const { return lastVerifyResult_; }

    // The CN value of a subject in the library's one-line form ("/C=BR/CN=x/O=y"
    // gives "x"): the text after "/CN=" up to the next "/", trimmed.
    static std::string PeerNameFromSubject(const std::string& Subject);

protected:
    // The base settings, the trusted extra files, the renegotiation switch
    // and the client identity's certificate (its SHA-256).
    RawByteString SettingsText() const override;
    // Sets up the context and connection objects for one side.
    bool InitContext(bool Server);
    // Releases the library objects, then sets them up anew.
    bool PrepareContext(bool Server);
    void ReleaseContext();
    bool LoadKeys();
    bool LoadPFXData(const RawByteString& Data);
    bool LoadClientIdentity();
    // Records the library's pending error in LastError/LastErrorDesc (the
    // oldest; every code in lastErrorCodes_) and clears it; True when there
    // was none.
    bool CheckLibraryError();
    // The handshake of either side, honouring the socket's ConnectionTimeout.
    bool Handshake(bool Server);
    // Makes the handshake check the peer's host name (SNIHost, else the
    // socket's target) when VerifyCert is on.
    bool ArmHostCheck();

    static int KeyPasswordCallback(char* Buf, int Size, int RWFlag, void* UserData);

    SslCtx* ctx_ = nullptr;
    Ssl* ssl_ = nullptr;
    long lastVerifyResult_ = 0;
    // The library's error codes of the last failure, oldest first.
    std::vector<unsigned long> lastErrorCodes_;
    // Why LoadPFXData refused the PFX without handing it to the library, or
    // found it damaged; empty otherwise.
    std::string pfxRefusal_;
    // The client identity's Owner while ctx_ holds its objects.
    std::shared_ptr<const void> identityOwner_;
};

// Makes TSSLOpenSSL the plug-in of every TCP socket created afterwards. The
// library itself is loaded on first use, not here. Called once at program
// start-up (and by the tests); calling it again is harmless.
void RegisterOpenSSLPlugin();

}  // namespace vrel
