// Run-time binding of OpenSSL for the certificate and hashing back-end.
//
// Nothing of OpenSSL is linked: the first guarded call (or
// LoadOpenSSLInterface) opens a libcrypto/libssl pair with the socket
// layer's pair loader, binds the entry points below by name, initialises the
// library once and, on OpenSSL 3, loads the "default" and "legacy" providers.
// Every guarded call has the name of the OpenSSL function it forwards to and
// returns a neutral result (nil, 0, -1, -2, nothing) when the library or that
// entry point is missing; nothing here throws.
//
// The functions carry OpenSSL's own names, so this header must not be
// included in a translation unit that includes OpenSSL's headers (some of
// those names are macros there). Always call them qualified
// (OpenSSLExt::X509_free), which also keeps argument-dependent lookup out.
#pragma once

#include <cstddef>
#include <string>

#include "net/Quibssllib.h"  // the opaque OpenSSL types shared with the socket layer

namespace vrel {

// Opaque OpenSSL objects used only by this binding.
struct EvpMdCtx;
struct X509Extension;
struct Asn1String;  // ASN1_STRING and its aliases (octet strings, times, integers)
struct OsslProvider;
struct OsslLibCtx;

namespace OpenSSLExt {

// --- Loading ----------------------------------------------------------------

// Loads and initialises the pair once; true when it is loaded. A failed load
// leaves nothing loaded and the next call tries again.
bool LoadOpenSSLInterface();
// Cleans up, clears the table and releases both libraries; true.
bool UnloadOpenSSLInterface();
// The loaded flag, without loading.
bool IsOpenSSLInterfaceLoaded();
// Folder the pair is loaded from (empty: the dynamic loader's search); a "/"
// is added when missing. Takes effect on the next load.
void SetOpenSSLInterfaceFolder(std::string folder);
std::string OpenSSLInterfaceFolder();
// Full paths of the loaded libraries, read back from the loader; empty when
// not loaded.
std::string OpenSSLCryptoLibraryPath();
std::string OpenSSLSslLibraryPath();
// The address of a libcrypto function by name in the loaded pair (loading
// it); null when the library or the function is missing. Code that decodes
// with OpenSSL's own structures finds its functions through it, so that the
// objects it hands back belong to this binding's library.
void* OpenSSLInterfaceCryptoFunction(const char* name);
// How many times a pair was loaded and initialised since the program began
// (a diagnostic: two threads racing for the first call load once).
int OpenSSLInterfaceLoadCount();

// The version as "MM.NN.FF.PPS" from OpenSSL_version_num (nine hexadecimal
// digits), else the word after the product name in OpenSSL_version(0), else
// empty. An OpenSSL 3 library gives a text beginning "03.".
std::string OpenSSLVersionText();
// The rule of OpenSSLVersionText for a given version number and version
// text (number 0 stands for a library without OpenSSL_version_num).
std::string FormatOpenSSLVersion(unsigned long number, const std::string& text);
// The major number of OpenSSLVersionText (before its first ".") is above 2.
bool IsOpenSSL3OrLater();
// "Error: <code> - <text>" of the thread's last OpenSSL error (taking it off
// the queue); "Error: 1 - Failed to load OpenSSL library" without a library.
std::string LastOpenSSLErrorText();

// --- Guarded calls ---------------------------------------------------------------

// OpenSSL_version (SSLeay_version on old libraries); empty when missing.
std::string OpenSSL_version(int type);
// OpenSSL_version_num (SSLeay on old libraries); 0 when missing.
unsigned long OpenSSL_version_num();

// Nothing happens when missing.
void X509_free(X509Cert* cert);
void EVP_PKEY_free(EvpPkey* key);
void BIO_free_all(Bio* bio);
void PKCS12_free(Pkcs12* p12);
void EVP_MD_CTX_free(EvpMdCtx* ctx);
void ERR_remove_state(unsigned long pid);
void EVP_cleanup();

// 0 when missing.
int X509_NAME_print_ex(Bio* out, const X509Name* name, int indent, unsigned long flags);
int X509_digest(const X509Cert* cert, const EvpMd* type, unsigned char* md, unsigned int* len);
int PKCS12_parse(Pkcs12* p12, const char* pass, EvpPkey** pkey, X509Cert** cert, OsslStack** ca);
int i2d_X509_bio(Bio* bio, X509Cert* cert);
// EVP_PKEY_size (EVP_PKEY_get_size on OpenSSL 3): the largest signature the
// key makes, in bytes.
int EVP_PKEY_size(const EvpPkey* key);

// nil when missing.
X509Name* X509_get_subject_name(const X509Cert* cert);
X509Name* X509_get_issuer_name(const X509Cert* cert);
EvpPkey* X509_get_pubkey(X509Cert* cert);
const Asn1String* X509_get0_notBefore(const X509Cert* cert);
Asn1String* X509_get_serialNumber(X509Cert* cert);
X509Extension* X509_get_ext(const X509Cert* cert, int loc);
Bio* BIO_new(const BioMethod* type);
const BioMethod* BIO_s_mem();
Pkcs12* d2i_PKCS12_bio(Bio* bio, Pkcs12** p12);
X509Cert* d2i_X509_bio(Bio* bio, X509Cert** cert);
const EvpMd* EVP_get_digestbyname(const char* name);
EvpMdCtx* EVP_MD_CTX_new();
OsslProvider* OSSL_PROVIDER_load(OsslLibCtx* libctx, const char* name);

// -2 when missing.
int BIO_read(Bio* bio, void* data, int len);
int BIO_write(Bio* bio, const void* data, int len);

// -1 when missing.
int EVP_DigestInit(EvpMdCtx* ctx, const EvpMd* type);
int EVP_DigestUpdate(EvpMdCtx* ctx, const void* data, std::size_t count);
int EVP_DigestFinal(EvpMdCtx* ctx, unsigned char* md, unsigned int* size);
int EVP_SignFinal(EvpMdCtx* ctx, unsigned char* sig, unsigned int* size, EvpPkey* key);
int EVP_VerifyFinal(EvpMdCtx* ctx, const unsigned char* sig, unsigned int size, EvpPkey* key);
int OSSL_PROVIDER_set_default_search_path(OsslLibCtx* libctx, const char* path);

// 1 when missing.
unsigned long ERR_get_error();
// Writes the error's text into buf (at most len - 1 bytes and a zero byte);
// "Failed to load OpenSSL library" when the library is missing.
void ERR_error_string_n(unsigned long e, char* buf, std::size_t len);

// The validity end; nil when the library is missing or cert is nil. On a
// library before 1.1 (no entry point) it is read from the certificate's
// 1.0 structure.
const Asn1String* X509_get0_notAfter(const X509Cert* cert);
// The extension's value; nil when the library is missing or ext is nil. On a
// library before 1.1 it is read from the extension's 1.0 structure.
Asn1String* X509_EXTENSION_get_data(X509Extension* ext);

// --- ASN.1 strings -----------------------------------------------------------------

// The length, type and bytes of an ASN1_STRING. Its layout (length, type,
// data, flags) is the same in every OpenSSL generation from 1.0 to 3.x.
int Asn1StringLength(const Asn1String* value);
int Asn1StringType(const Asn1String* value);
const unsigned char* Asn1StringData(const Asn1String* value);
inline constexpr int V_ASN1_UTCTIME_TYPE = 23;
inline constexpr int V_ASN1_GENERALIZEDTIME_TYPE = 24;

}  // namespace OpenSSLExt
}  // namespace vrel
