// Run-time binding of the OpenSSL libraries (libssl and libcrypto).
//
// Nothing of OpenSSL is linked into the program: the first call of any function
// below finds a matching pair of shared libraries (newest generation first),
// resolves the entry points into one table and initialises the library. Every
// guarded wrapper then forwards to its entry point, or returns a fixed default
// when the library or that single entry point is missing. No function here
// throws.
//
// The OpenSSL objects are opaque: the types below are never completed, only
// pointers to them travel through the wrappers. The wrappers have CamelCase
// names so that a translation unit may include OpenSSL's own headers (whose
// old names are macros) beside this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrel {

// Opaque OpenSSL objects.
struct SslMethod;
struct SslCtx;
struct Ssl;
struct SslCipher;
struct X509Cert;
struct X509Name;
struct X509Store;
struct X509StoreCtx;
struct X509VerifyParam;
struct EvpPkey;
struct EvpMd;
struct RsaKey;
struct Bio;
struct BioMethod;
struct Pkcs12;
struct Asn1Integer;
struct Asn1Time;
struct OsslStack;  // a STACK_OF(...) of any element type

// Library constants the callers use (OpenSSL's values).
inline constexpr int SSL_ERROR_NONE_CODE = 0;
inline constexpr int SSL_ERROR_WANT_READ_CODE = 2;
inline constexpr int SSL_ERROR_WANT_WRITE_CODE = 3;
inline constexpr int SSL_ERROR_ZERO_RETURN_CODE = 6;
inline constexpr int SSL_CTRL_SET_TLSEXT_HOSTNAME_CODE = 55;
inline constexpr int SSL_CTRL_CHAIN_CODE = 88;
inline constexpr int SSL_CTRL_CHAIN_CERT_CODE = 89;
inline constexpr int SSL_CTRL_CLEAR_MODE_CODE = 78;
inline constexpr long SSL_MODE_AUTO_RETRY_FLAG = 4;
inline constexpr int SSL_CTRL_SET_MIN_PROTO_VERSION_CODE = 123;
inline constexpr int SSL_CTRL_SET_MAX_PROTO_VERSION_CODE = 124;
inline constexpr int TLSEXT_NAMETYPE_HOST_NAME = 0;
inline constexpr std::uint64_t SSL_OP_LEGACY_SERVER_CONNECT_FLAG = 4;
inline constexpr int SSL_FILETYPE_PEM_CODE = 1;
inline constexpr int SSL_FILETYPE_ASN1_CODE = 2;
inline constexpr int SSL_VERIFY_NONE_MODE = 0;
inline constexpr int SSL_VERIFY_PEER_MODE = 1;
inline constexpr int EVP_PKEY_RSA_TYPE = 6;
inline constexpr int MBSTRING_ASC_TYPE = 0x1001;
inline constexpr int OPENSSL_VERSION_TYPE_TEXT = 0;

// Callback types.
using PemPasswordCallback = int (*)(char* buf, int size, int rwflag, void* userdata);
using SslVerifyCallback = int (*)(int preverifyOk, X509StoreCtx* ctx);
using OsslFreeFunc = void (*)(void*);

// --- Loading ----------------------------------------------------------------

// Loads and initialises the library once; True when it is usable. A failed
// load leaves the binding unloaded, so the next call tries again.
bool LoadOpenSSLLibrary();
// The loaded flag, without loading.
bool IsOpenSSLLoaded();
// Cleans up the library, releases both modules and clears the table.
bool UnloadOpenSSLLibrary();
// Folder the library files are loaded from; empty (the default) means the
// dynamic loader's own search. A folder without a trailing "/" gets one on
// the next load. Takes effect on the next load.
void SetOpenSSLLibraryFolder(std::string folder);
std::string OpenSSLLibraryFolder();

// The libcrypto/libssl pair of one generation, opened with dlopen.
struct OpenSSLLibraryPair {
    void* crypto = nullptr;
    void* ssl = nullptr;
};
// Opens the newest generation whose libcrypto loads from folder (empty: the
// dynamic loader's own search; a "/" is added when missing): libcrypto.so.3,
// .so.1.1, .so.1.0.2, .so.1.0.0, then the unversioned name. libssl is looked
// for only at the generation where libcrypto was found. True when both
// opened; otherwise whatever was opened is closed again and both are null.
// Shared by every binding that loads the pair by itself.
bool OpenOpenSSLLibraryPair(const std::string& folder, OpenSSLLibraryPair& pair);
// Closes both handles that are set and empties the pair.
void CloseOpenSSLLibraryPair(OpenSSLLibraryPair& pair);
// The address of a libcrypto function in the loaded library (loading it);
// null when the library or the function is missing. Code that links OpenSSL
// itself compares it with its own to know that its objects may be handed to
// the wrappers here (one library in the process, not two).
void* OpenSSLCryptoFunction(const char* name);

// OpenSSL_version_num (loads the library) as nine upper-case hexadecimal digits.
std::string OpenSSLVersionHex();
// True when the loaded library is version 1.1 or later (the "new" API).
bool IsOpenSSL11OrLater();
// The rule IsOpenSSL11OrLater applies to the hexadecimal version: characters
// 1-2 are the major number and 3-4 the minor, each read as decimal digits
// (0 when not decimal); True for major > 1, or major 1 with minor > 0.
bool OpenSSLHexIs11OrLater(std::string_view hex);

// --- Method getters -----------------------------------------------------------

const SslMethod* CallSSLv2Method();
const SslMethod* CallSSLv3Method();
const SslMethod* CallTLSv1Method();
const SslMethod* CallTLSv1_1Method();
const SslMethod* CallTLSv1_2Method();
const SslMethod* CallSSLv23Method();
const SslMethod* CallTLSMethod();

// OpenSSL_version(type) (SSLeay_version on old libraries); empty when not loaded.
std::string CallOpenSSLVersion(int type);
// OpenSSL_version_num (SSLeay on old libraries); 0 when not loaded.
unsigned long OpenSSLVersionNum();

// --- Context ------------------------------------------------------------------

SslCtx* SslCtxNew(const SslMethod* method);
void SslCtxFree(SslCtx* ctx);
int SslCtxSetCipherList(SslCtx* ctx, const std::string& list);
int SslCtxUsePrivateKey(SslCtx* ctx, EvpPkey* key);
int SslCtxUsePrivateKeyASN1(int type, SslCtx* ctx, const std::string& der);
int SslCtxUseRSAPrivateKeyFile(SslCtx* ctx, const std::string& file, int type);
int SslCtxUseCertificate(SslCtx* ctx, X509Cert* cert);
int SslCtxUseCertificateASN1(SslCtx* ctx, const std::string& der);
int SslCtxUseCertificateFile(SslCtx* ctx, const std::string& file, int type);
int SslCtxUseCertificateChainFile(SslCtx* ctx, const std::string& file);
void SslCtxSetDefaultPasswdCb(SslCtx* ctx, PemPasswordCallback cb);
void SslCtxSetDefaultPasswdCbUserdata(SslCtx* ctx, void* userdata);
// An empty text is passed as a null pointer (no file, or no folder).
int SslCtxLoadVerifyLocations(SslCtx* ctx, const std::string& caFile, const std::string& caPath);
long SslCtxCtrl(SslCtx* ctx, int cmd, long larg, void* parg);
std::uint64_t SslCtxSetOptions(SslCtx* ctx, std::uint64_t options);
void SslCtxSetVerify(SslCtx* ctx, int mode, SslVerifyCallback cb);
X509Store* SslCtxGetCertStore(SslCtx* ctx);
// The system's default trust store (the distribution's CA bundle).
int SslCtxSetDefaultVerifyPaths(SslCtx* ctx);

// --- Connection ---------------------------------------------------------------

Ssl* SslNew(SslCtx* ctx);
void SslFree(Ssl* ssl);
int SslSetFd(Ssl* ssl, int fd);
int SslAccept(Ssl* ssl);
int SslConnect(Ssl* ssl);
int SslShutdown(Ssl* ssl);
int SslRead(Ssl* ssl, void* buf, int num);
int SslWrite(Ssl* ssl, const void* buf, int num);
int SslPending(Ssl* ssl);
int SslGetError(Ssl* ssl, int ret);
std::string SslGetVersion(Ssl* ssl);
// SSL_get1_peer_certificate (SSL_get_peer_certificate on old libraries): the
// caller owns the returned certificate and frees it with X509Free.
X509Cert* SslGetPeerCertificate(Ssl* ssl);
const SslCipher* SslGetCurrentCipher(Ssl* ssl);
std::string SslCipherGetName(const SslCipher* cipher);
int SslCipherGetBits(const SslCipher* cipher, int* algBits);
long SslGetVerifyResult(Ssl* ssl);
long SslCtrl(Ssl* ssl, int cmd, long larg, void* parg);
// Verification parameters of a connection (host-name and IP checks).
X509VerifyParam* SslGet0Param(Ssl* ssl);
int X509VerifyParamSet1Host(X509VerifyParam* param, const std::string& name);
int X509VerifyParamSet1IpAsc(X509VerifyParam* param, const std::string& ip);

// --- Stacks -------------------------------------------------------------------

int OpenSSLSkNum(const OsslStack* stack);
void* OpenSSLSkValue(const OsslStack* stack, int index);
// Frees every certificate of the stack and the stack itself
// (OPENSSL_sk_pop_free, or sk_pop_free on old libraries, with X509_free).
void SkX509PopFree(OsslStack* stack);

// --- Certificates -------------------------------------------------------------

int X509StoreAddCert(X509Store* store, X509Cert* cert);
X509Cert* X509New();
void X509Free(X509Cert* cert);
// The one-line form of the name, at most size - 1 bytes; empty when missing.
std::string X509NameOneline(X509Name* name, int size);
X509Name* X509GetSubjectName(X509Cert* cert);
X509Name* X509GetIssuerName(X509Cert* cert);
unsigned long X509NameHash(X509Name* name);
int X509Digest(const X509Cert* cert, const EvpMd* md, unsigned char* out, unsigned int* len);
int X509Print(Bio* bio, X509Cert* cert);
int X509SetVersion(X509Cert* cert, long version);
int X509SetPubkey(X509Cert* cert, EvpPkey* key);
int X509SetIssuerName(X509Cert* cert, X509Name* name);
int X509NameAddEntryByTxt(X509Name* name, const std::string& field, int type, const std::string& bytes,
                          int loc, int set);
int X509Sign(X509Cert* cert, EvpPkey* key, const EvpMd* md);
Asn1Time* X509GmtimeAdj(Asn1Time* time, long adj);
int X509SetNotBefore(X509Cert* cert, const Asn1Time* time);
int X509SetNotAfter(X509Cert* cert, const Asn1Time* time);
Asn1Integer* X509GetSerialNumber(X509Cert* cert);
int I2dX509Bio(Bio* bio, X509Cert* cert);

// --- Keys and digests ---------------------------------------------------------

EvpPkey* EvpPkeyNew();
void EvpPkeyFree(EvpPkey* key);
int EvpPkeyAssign(EvpPkey* key, int type, void* rawKey);
const EvpMd* EvpGetDigestByName(const std::string& name);
void EvpCleanup();
RsaKey* RsaGenerateKey(int bits, unsigned long exponent);
int I2dPrivateKeyBio(Bio* bio, EvpPkey* key);

// --- Errors -------------------------------------------------------------------

// ERR_error_string_n into buf (len bytes); returns buf up to its first zero
// byte (the buffer unchanged when the entry is missing).
std::string ErrErrorStringN(unsigned long error, char* buf, std::size_t len);
unsigned long ErrGetError();
void ErrClearError();
void ErrRemoveState(unsigned long pid);
void CryptoCleanupAllExData();

// --- Memory BIOs --------------------------------------------------------------

Bio* BioNew(const BioMethod* method);
void BioFreeAll(Bio* bio);
const BioMethod* BioSMem();
std::size_t BioCtrlPending(Bio* bio);
int BioRead(Bio* bio, void* buf, int len);
int BioWrite(Bio* bio, const void* buf, int len);

// --- PKCS#12 ------------------------------------------------------------------

Pkcs12* D2iPKCS12Bio(Bio* bio);
int PKCS12Parse(Pkcs12* p12, const std::string& password, EvpPkey** key, X509Cert** cert,
                OsslStack** ca);
void PKCS12Free(Pkcs12* p12);

// --- ASN.1 --------------------------------------------------------------------

Asn1Time* Asn1UtcTimeNew();
void Asn1UtcTimeFree(Asn1Time* time);
int Asn1IntegerSet(Asn1Integer* value, long v);
long Asn1IntegerGet(const Asn1Integer* value);

}  // namespace vrel
