// Run-time binding of OpenSSL for the certificate back-end: loading, the
// entry-point table and the guarded calls.
#include "dfe_core/bindings/OpenSSLExt.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/Quibprovedores.h"

namespace vrel::OpenSSLExt {
namespace {

// Resolves OpenSSL functions at run time and calls them through a table of pointers, so a missing
// library or symbol gives a fallback value instead of a link failure. A guarded call goes through
// Fn, which loads the library on first use. LoadOpenSSLInterface opens the pair, fills the table,
// initialises the library, adds the legacy provider from major version 3 on, and only then sets
// the loaded flag. BindingState holds the shared state, and its mutex covers loading and
// unloading. Code running under that mutex must use Raw, because Fn could try to lock it again.
enum class Lib : std::uint8_t { Ssl, Crypto };

// Every bound entry point; kEntrySpecs follows this order.
enum Entry : std::size_t {
    eSSL_library_init,
    eSSL_load_error_strings,
    eOpenSSL_version_num,
    eOpenSSL_version,
    eERR_error_string_n,
    eERR_get_error,
    eERR_remove_state,
    eX509_free,
    eX509_NAME_print_ex,
    eX509_get_subject_name,
    eX509_get_issuer_name,
    eX509_digest,
    eX509_get_pubkey,
    eX509_get0_notBefore,
    eX509_get0_notAfter,
    eX509_get_serialNumber,
    eX509_get_ext,
    eX509_EXTENSION_get_data,
    ei2d_X509_bio,
    ed2i_X509_bio,
    eEVP_PKEY_free,
    eEVP_PKEY_size,
    eEVP_cleanup,
    eEVP_get_digestbyname,
    eEVP_MD_CTX_new,
    eEVP_MD_CTX_free,
    eEVP_DigestInit,
    eEVP_DigestUpdate,
    eEVP_DigestFinal,
    eEVP_SignFinal,
    eEVP_VerifyFinal,
    eBIO_new,
    eBIO_free_all,
    eBIO_s_mem,
    eBIO_read,
    eBIO_write,
    ed2i_PKCS12_bio,
    ePKCS12_parse,
    ePKCS12_free,
    eCRYPTO_num_locks,
    eCRYPTO_set_locking_callback,
    eRAND_screen,
    eOSSL_PROVIDER_load,
    eOSSL_PROVIDER_set_default_search_path,
    // Not an entry point but their number; it sizes the pointer table.
    eEntryCount
};

struct EntrySpec {
    Entry entry;
    Lib lib;
    const char* name;
    const char* oldName;  // tried when name is missing; may be null
};

// The rows span several OpenSSL generations, so no single library exports all of them. A name that
// is not found leaves a null slot and does not fail the load.
constexpr EntrySpec kEntrySpecs[] = {
    {eSSL_library_init, Lib::Ssl, "SSL_library_init", nullptr},
    {eSSL_load_error_strings, Lib::Ssl, "SSL_load_error_strings", nullptr},
    {eOpenSSL_version_num, Lib::Crypto, "OpenSSL_version_num", "SSLeay"},
    {eOpenSSL_version, Lib::Crypto, "OpenSSL_version", "SSLeay_version"},
    {eERR_error_string_n, Lib::Crypto, "ERR_error_string_n", nullptr},
    {eERR_get_error, Lib::Crypto, "ERR_get_error", nullptr},
    {eERR_remove_state, Lib::Crypto, "ERR_remove_state", nullptr},
    {eX509_free, Lib::Crypto, "X509_free", nullptr},
    {eX509_NAME_print_ex, Lib::Crypto, "X509_NAME_print_ex", nullptr},
    {eX509_get_subject_name, Lib::Crypto, "X509_get_subject_name", nullptr},
    {eX509_get_issuer_name, Lib::Crypto, "X509_get_issuer_name", nullptr},
    {eX509_digest, Lib::Crypto, "X509_digest", nullptr},
    {eX509_get_pubkey, Lib::Crypto, "X509_get_pubkey", nullptr},
    {eX509_get0_notBefore, Lib::Crypto, "X509_get0_notBefore", nullptr},
    {eX509_get0_notAfter, Lib::Crypto, "X509_get0_notAfter", nullptr},
    {eX509_get_serialNumber, Lib::Crypto, "X509_get_serialNumber", nullptr},
    {eX509_get_ext, Lib::Crypto, "X509_get_ext", nullptr},
    {eX509_EXTENSION_get_data, Lib::Crypto, "X509_EXTENSION_get_data", nullptr},
    {ei2d_X509_bio, Lib::Crypto, "i2d_X509_bio", nullptr},
    {ed2i_X509_bio, Lib::Crypto, "d2i_X509_bio", nullptr},
    {eEVP_PKEY_free, Lib::Crypto, "EVP_PKEY_free", nullptr},
    // OpenSSL 3 exports the function under its new name only.
    {eEVP_PKEY_size, Lib::Crypto, "EVP_PKEY_size", "EVP_PKEY_get_size"},
    {eEVP_cleanup, Lib::Crypto, "EVP_cleanup", nullptr},
    {eEVP_get_digestbyname, Lib::Crypto, "EVP_get_digestbyname", nullptr},
    {eEVP_MD_CTX_new, Lib::Crypto, "EVP_MD_CTX_new", nullptr},
    {eEVP_MD_CTX_free, Lib::Crypto, "EVP_MD_CTX_free", nullptr},
    {eEVP_DigestInit, Lib::Crypto, "EVP_DigestInit", nullptr},
    {eEVP_DigestUpdate, Lib::Crypto, "EVP_DigestUpdate", nullptr},
    {eEVP_DigestFinal, Lib::Crypto, "EVP_DigestFinal", nullptr},
    {eEVP_SignFinal, Lib::Crypto, "EVP_SignFinal", nullptr},
    {eEVP_VerifyFinal, Lib::Crypto, "EVP_VerifyFinal", nullptr},
    {eBIO_new, Lib::Crypto, "BIO_new", nullptr},
    {eBIO_free_all, Lib::Crypto, "BIO_free_all", nullptr},
    {eBIO_s_mem, Lib::Crypto, "BIO_s_mem", nullptr},
    {eBIO_read, Lib::Crypto, "BIO_read", nullptr},
    {eBIO_write, Lib::Crypto, "BIO_write", nullptr},
    {ed2i_PKCS12_bio, Lib::Crypto, "d2i_PKCS12_bio", nullptr},
    {ePKCS12_parse, Lib::Crypto, "PKCS12_parse", nullptr},
    {ePKCS12_free, Lib::Crypto, "PKCS12_free", nullptr},
    {eCRYPTO_num_locks, Lib::Crypto, "CRYPTO_num_locks", nullptr},
    {eCRYPTO_set_locking_callback, Lib::Crypto, "CRYPTO_set_locking_callback", nullptr},
    {eRAND_screen, Lib::Crypto, "RAND_screen", nullptr},
    {eOSSL_PROVIDER_load, Lib::Crypto, "OSSL_PROVIDER_load", nullptr},
    {eOSSL_PROVIDER_set_default_search_path, Lib::Crypto, "OSSL_PROVIDER_set_default_search_path", nullptr},
};
static_assert(std::size(kEntrySpecs) == eEntryCount, "one table row per entry point");

// Evaluated at compile time. Together with the row count it proves that no entry is missing,
// repeated or swapped with another.
constexpr bool SpecsInOrder() {
    for (std::size_t i = 0; i < std::size(kEntrySpecs); ++i)
        if (kEntrySpecs[i].entry != static_cast<Entry>(i)) return false;
    return true;
}
static_assert(SpecsInOrder(), "kEntrySpecs must follow the Entry order");

constexpr const char* kNoLibraryText = "Failed to load OpenSSL library";

// Process-wide state of the binding.
struct BindingState {
    std::mutex lock;  // serialises loading and unloading
    // Set last in a load, with release order, so a thread that reads true with acquire order also
    // sees the filled table.
    std::atomic<bool> loaded{false};
    // Counts successful loads and is not lowered by an unload, so a changed value reveals a
    // reload.
    std::atomic<int> loadCount{0};
    OpenSSLLibraryPair pair;
    std::string cryptoPath, sslPath;
    // Read when the library is opened; a change has no effect on a library already loaded.
    std::string folder;
    // A null slot means the symbol is absent or no library is loaded.
    std::array<std::atomic<void*>, eEntryCount> table{};
    // Per-index locks that libraries before 1.1 ask for.
    std::unique_ptr<std::mutex[]> legacyLocks;
    int legacyLockCount = 0;
    // The legacy provider, loaded while the library is (OpenSSL 3);
    // unloaded when the library is, or at exit before the library's own
    // clean-up.
    std::unique_ptr<TProvedorLegado> legacyProvider;
};

// Created on first use and never destroyed, so objects released while the
// program ends can still reach the guarded calls.
BindingState& State() {
    // Initialisation of a local static is thread-safe, so threads racing on the first call get the
    // same object.
    static BindingState* const state = new BindingState;
    return *state;
}

// Relaxed order is enough because callers either hold the mutex or have already seen the loaded
// flag with acquire order.
void* EntryPoint(Entry e) { return State().table[e].load(std::memory_order_relaxed); }

// Sig must match the C function exactly, since the cast hides any mismatch from the compiler. It
// never triggers a load.
template <class Sig>
Sig* Raw(Entry e) {
    return reinterpret_cast<Sig*>(EntryPoint(e));
}

// The entry point after making sure the library is loaded; null when the
// library or the entry is missing.
template <class Sig>
Sig* Fn(Entry e) {
    if (!LoadOpenSSLInterface()) return nullptr;
    return Raw<Sig>(e);
}

// OpenSSL calls this to take or release its lock number n. Bit 1 of mode asks for locking and a
// mode without it unlocks; read and write requests share the same exclusive mutex.
void LegacyLockingCallback(int mode, int n, const char* /*file*/, int /*line*/) {
    BindingState& s = State();
    // The count is 0 while no locks exist, so this test also keeps the null array from being
    // indexed.
    if (n < 0 || n >= s.legacyLockCount) return;
    if (mode & 1)
        s.legacyLocks[n].lock();
    else
        s.legacyLocks[n].unlock();
}
using LockingCallback = void (*)(int, int, const char*, int);

// Asks the dynamic loader which file it really mapped, which may differ from the name used to open
// it. Any failure gives an empty text, and the path is cut at 1024 characters.
std::string ModulePath(void* handle) {
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return std::string(map->l_name).substr(0, 1024);
}

// Each slot is rewritten, with null when the lookup fails, so no address from an earlier load
// survives.
void BindEntries(BindingState& s) {
    // libssl's names first, then libcrypto's.
    for (Lib lib : {Lib::Ssl, Lib::Crypto}) {
        for (const auto& spec : kEntrySpecs) {
            if (spec.lib != lib) continue;
            void* handle = lib == Lib::Ssl ? s.pair.ssl : s.pair.crypto;
            void* address = ::dlsym(handle, spec.name);
            // The second name bridges a rename: a library without OpenSSL_version_num is asked for
            // SSLeay, which has the same signature.
            if (!address && spec.oldName) address = ::dlsym(handle, spec.oldName);
            s.table[spec.entry].store(address, std::memory_order_relaxed);
        }
    }
}

// Each step runs only if the library exports it; newer generations initialise themselves and lack
// these names.
void InitialiseLibrary(BindingState& s) {
    if (auto f = Raw<int()>(eSSL_library_init)) f();
    if (auto f = Raw<void()>(eSSL_load_error_strings)) f();
    if (auto f = Raw<void()>(eRAND_screen)) f();

    auto numLocks = Raw<int()>(eCRYPTO_num_locks);
    auto setCallback = Raw<void(LockingCallback)>(eCRYPTO_set_locking_callback);
    // From 1.1 on the library does its own locking and exports neither function, so this block is
    // skipped.
    if (numLocks && setCallback) {
        const int count = numLocks();
        if (count > 0) {
            // The mutexes and their count must be in place before the callback is registered,
            // because the library may use it at once and an index beyond the count is ignored.
            s.legacyLocks = std::make_unique<std::mutex[]>(static_cast<std::size_t>(count));
            s.legacyLockCount = count;
            setCallback(&LegacyLockingCallback);
        }
    }
}

// A function of the library pair being loaded or unloaded (the caller holds
// the lock).
void* CryptoFunctionOfPair(const char* name) { return ::dlsym(State().pair.crypto, name); }

// Unloads the legacy provider at exit. Registered after the load that initialised
// the library, so it runs before the library's own clean-up at exit, which
// frees only providers nobody holds.
void UnloadProvidersAtExit() {
    // A load or unload on another thread may touch the provider too, hence the mutex. Resetting an
    // empty pointer does nothing, so an earlier unload is no problem.
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    s.legacyProvider.reset();
}

// The legacy provider (the old PKCS#12 ciphers), loaded beside the implicit
// default one, which stays on. The module search path is left as the
// library has it: the providers live in their own modules folder. A missing
// legacy module leaves the default provider working.
void LoadProviders(BindingState& s) {
    // The lookup passed here reads the open handle directly. OpenSSLInterfaceCryptoFunction would
    // not do, as it would wait for the mutex this thread already holds.
    s.legacyProvider = std::make_unique<TProvedorLegado>(&CryptoFunctionOfPair);
    // The static makes the registration happen once per process, however often the library is
    // reloaded.
    static const bool unloadAtExit = std::atexit(&UnloadProvidersAtExit) == 0;
    (void)unloadAtExit;
}

// After this, Raw returns null for each entry, so callers fall back instead of jumping into a
// closed library.
void ClearTable(BindingState& s) {
    for (auto& entry : s.table) entry.store(nullptr, std::memory_order_relaxed);
}

// Reads the ASN1_STRING layout shared by every generation.
struct Asn1StringLayout {
    // The order and types of these fields must match OpenSSL's own structure, because the
    // Asn1String readers cast straight to it.
    int length;
    int type;
    unsigned char* data;
    long flags;
};

// OpenSSL 1.0's public structures, for the two reads that have no accessor
// there.
struct X509Val10 {
    Asn1String* notBefore;
    Asn1String* notAfter;
};
struct X509Cinf10 {
    // Only validity is read; the four pointers before it are there to give it the right offset.
    void* version;
    void* serialNumber;
    void* signature;
    void* issuer;
    X509Val10* validity;
};
struct X50910 {
    // The first member is all that is needed, as it sits at offset 0; the real structure goes on
    // after it.
    X509Cinf10* cert_info;
};
struct X509Extension10 {
    // object and critical only place value at its offset.
    void* object;
    int critical;
    Asn1String* value;
};

// The version as "MM.NN.FF.PPS" from the version number, else the word after
// the product name in the version text, else empty.
std::string VersionText(unsigned long number, const std::string& text) {
    if (number > 0) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%09lX", number);
        const std::string h = hex;
        return h.substr(0, 2) + "." + h.substr(2, 2) + "." + h.substr(4, 2) + "." + h.substr(6);
    }
    // For a text such as "Name 1.2 rest" this takes "1.2"; a text without a blank has no version
    // word.
    const auto blank = text.find(' ');
    if (blank == std::string::npos) return {};
    const auto next = text.find(' ', blank + 1);
    std::string word = text.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
    while (!word.empty() && static_cast<unsigned char>(word.back()) <= ' ') word.pop_back();
    return word;
}

// The part before the first "." read as a number is above 2.
bool MajorAbove2(const std::string& version) {
    const auto dot = version.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    int major = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        if (version[i] < '0' || version[i] > '9') return false;
        // Digits stop being added once the value reaches 1000, which prevents overflow without
        // changing the answer.
        if (major < 1000) major = major * 10 + (version[i] - '0');
    }
    return major > 2;
}

// The version text of the pair being loaded, read through the table
// directly (the loaded flag is not set yet).
std::string VersionTextOfLoaded() {
    const auto num = Raw<unsigned long()>(eOpenSSL_version_num);
    const auto text = Raw<const char*(int)>(eOpenSSL_version);
    // A missing number function counts as 0, which makes VersionText use this text instead.
    const char* versionText = text ? text(0) : nullptr;
    return VersionText(num ? num() : 0, versionText ? versionText : "");
}

}  // namespace

// --- Loading ----------------------------------------------------------------

bool LoadOpenSSLInterface() {
    BindingState& s = State();
    // The usual path: once loaded, guarded calls cost one atomic read and no mutex.
    if (s.loaded.load(std::memory_order_acquire)) return true;
    std::lock_guard guard(s.lock);
    // Another thread may have finished the load while this one waited for the mutex.
    if (s.loaded.load(std::memory_order_acquire)) return true;
    // A failure is not remembered, so the next guarded call tries to open the library again, for
    // instance after the folder was changed.
    if (!OpenOpenSSLLibraryPair(s.folder, s.pair)) {
        s.cryptoPath.clear();
        s.sslPath.clear();
        return false;
    }
    s.cryptoPath = ModulePath(s.pair.crypto);
    s.sslPath = ModulePath(s.pair.ssl);
    // Must come before the initialisation and the version test, which both call through the table.
    BindEntries(s);
    InitialiseLibrary(s);
    // Providers are in place before any other thread sees the library loaded.
    if (MajorAbove2(VersionTextOfLoaded())) LoadProviders(s);
    s.loadCount.fetch_add(1);
    // Published last, so no thread on the fast path sees a half-prepared binding.
    s.loaded.store(true, std::memory_order_release);
    return true;
}

// Returns true even when nothing was loaded. Calls into the library come first, while its code is
// still mapped; then the table is cleared, and the handles are closed at the end.
bool UnloadOpenSSLInterface() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.loaded.load(std::memory_order_acquire)) return true;
    if (s.legacyLocks) {
        // The callback is detached before its mutexes are destroyed, as the calls below may still
        // lock.
        if (auto f = Raw<void(LockingCallback)>(eCRYPTO_set_locking_callback)) f(nullptr);
        s.legacyLocks.reset();
        s.legacyLockCount = 0;
    }
    // The legacy provider goes with the library instance being closed; a
    // later load loads it again.
    s.legacyProvider.reset();
    if (auto f = Raw<void()>(eEVP_cleanup)) f();
    // Zero stands for the calling thread; the error queues of other threads are not touched.
    if (auto f = Raw<void(unsigned long)>(eERR_remove_state)) f(0);
    ClearTable(s);
    s.loaded.store(false, std::memory_order_release);
    CloseOpenSSLLibraryPair(s.pair);
    s.cryptoPath.clear();
    s.sslPath.clear();
    return true;
}

bool IsOpenSSLInterfaceLoaded() { return State().loaded.load(std::memory_order_acquire); }

// To move a loaded binding to another folder, set it here, unload, and let the next call load
// again.
void SetOpenSSLInterfaceFolder(std::string folder) {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    s.folder = std::move(folder);
}

std::string OpenSSLInterfaceFolder() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    return s.folder;
}

// Returned as a copy under the mutex, because loading and unloading rewrite the text. It is empty
// while no library is loaded.
std::string OpenSSLCryptoLibraryPath() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    return s.cryptoPath;
}

std::string OpenSSLSslLibraryPath() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    return s.sslPath;
}

// Reaches libcrypto functions that have no table entry, loading the library if needed. The result
// is null when either is missing, and the pointer is valid only until the library is unloaded.
void* OpenSSLInterfaceCryptoFunction(const char* name) {
    if (!LoadOpenSSLInterface()) return nullptr;
    return ::dlsym(State().pair.crypto, name);
}

int OpenSSLInterfaceLoadCount() { return State().loadCount.load(); }

std::string FormatOpenSSLVersion(unsigned long number, const std::string& text) { return VersionText(number, text); }

// May load the library. Without one the number is 0 and the text is empty, so the result is empty
// and IsOpenSSL3OrLater answers false.
std::string OpenSSLVersionText() { return VersionText(OpenSSL_version_num(), OpenSSL_version(0)); }

bool IsOpenSSL3OrLater() { return MajorAbove2(OpenSSLVersionText()); }

// ERR_get_error takes the oldest error off the thread's queue, so repeated calls walk through the
// queue. With no library the result is "Error: 1 - Failed to load OpenSSL library".
std::string LastOpenSSLErrorText() {
    const unsigned long code = ERR_get_error();
    char buffer[1024] = {};
    ERR_error_string_n(code, buffer, sizeof buffer);
    // Large enough for the prefix, the decimal code and the full 1023 characters of buffer.
    char line[1200];
    std::snprintf(line, sizeof line, "Error: %lu - %s", code, buffer);
    return line;
}

// --- Guarded calls ---------------------------------------------------------------

std::string OpenSSL_version(int type) {
    // The text is copied, so the result outlives an unload of the library.
    if (auto f = Fn<const char*(int)>(eOpenSSL_version))
        if (const char* text = f(type)) return text;
    return {};
}

unsigned long OpenSSL_version_num() {
    if (auto f = Fn<unsigned long()>(eOpenSSL_version_num)) return f();
    return 0;
}

// Name yields both the wrapper and, through e##Name, its table entry, so the two must be spelled
// alike. When the function is unavailable the call does nothing.
#define VREL_GUARDED_VOID(Name, Type)                 \
    void Name(Type value) {                           \
        if (auto f = Fn<void(Type)>(e##Name)) f(value); \
    }
VREL_GUARDED_VOID(X509_free, X509Cert*)
VREL_GUARDED_VOID(EVP_PKEY_free, EvpPkey*)
VREL_GUARDED_VOID(BIO_free_all, Bio*)
VREL_GUARDED_VOID(PKCS12_free, Pkcs12*)
VREL_GUARDED_VOID(EVP_MD_CTX_free, EvpMdCtx*)
VREL_GUARDED_VOID(ERR_remove_state, unsigned long)
#undef VREL_GUARDED_VOID

void EVP_cleanup() {
    if (auto f = Fn<void()>(eEVP_cleanup)) f();
}

int X509_NAME_print_ex(Bio* out, const X509Name* name, int indent, unsigned long flags) {
    if (auto f = Fn<int(Bio*, const X509Name*, int, unsigned long)>(eX509_NAME_print_ex))
        return f(out, name, indent, flags);
    return 0;
}

// The fallback 0 is also OpenSSL's own failure value here, so callers need only one test.
int X509_digest(const X509Cert* cert, const EvpMd* type, unsigned char* md, unsigned int* len) {
    if (auto f = Fn<int(const X509Cert*, const EvpMd*, unsigned char*, unsigned int*)>(eX509_digest))
        return f(cert, type, md, len);
    return 0;
}

// When the function is unavailable the output pointers are not written, so callers should set them
// to null beforehand.
int PKCS12_parse(Pkcs12* p12, const char* pass, EvpPkey** pkey, X509Cert** cert, OsslStack** ca) {
    if (auto f = Fn<int(Pkcs12*, const char*, EvpPkey**, X509Cert**, OsslStack**)>(ePKCS12_parse))
        return f(p12, pass, pkey, cert, ca);
    return 0;
}

int i2d_X509_bio(Bio* bio, X509Cert* cert) {
    if (auto f = Fn<int(Bio*, X509Cert*)>(ei2d_X509_bio)) return f(bio, cert);
    return 0;
}

int EVP_PKEY_size(const EvpPkey* key) {
    if (auto f = Fn<int(const EvpPkey*)>(eEVP_PKEY_size)) return f(key);
    return 0;
}

// The name belongs to the certificate: it must not be freed and must not be used after the
// certificate is.
X509Name* X509_get_subject_name(const X509Cert* cert) {
    if (auto f = Fn<X509Name*(const X509Cert*)>(eX509_get_subject_name)) return f(cert);
    return nullptr;
}

X509Name* X509_get_issuer_name(const X509Cert* cert) {
    if (auto f = Fn<X509Name*(const X509Cert*)>(eX509_get_issuer_name)) return f(cert);
    return nullptr;
}

// Unlike the name getters, this hands out a reference of its own, to be released with
// EVP_PKEY_free.
EvpPkey* X509_get_pubkey(X509Cert* cert) {
    if (auto f = Fn<EvpPkey*(X509Cert*)>(eX509_get_pubkey)) return f(cert);
    return nullptr;
}

const Asn1String* X509_get0_notBefore(const X509Cert* cert) {
    if (auto f = Fn<const Asn1String*(const X509Cert*)>(eX509_get0_notBefore)) return f(cert);
    return nullptr;
}

// The number stays inside the certificate; its bytes can be read with the Asn1String functions
// below.
Asn1String* X509_get_serialNumber(X509Cert* cert) {
    if (auto f = Fn<Asn1String*(X509Cert*)>(eX509_get_serialNumber)) return f(cert);
    return nullptr;
}

// loc counts from 0, and an index past the last extension gives null. The extension stays owned by
// the certificate.
X509Extension* X509_get_ext(const X509Cert* cert, int loc) {
    if (auto f = Fn<X509Extension*(const X509Cert*, int)>(eX509_get_ext)) return f(cert, loc);
    return nullptr;
}

// The caller releases the result with BIO_free_all.
Bio* BIO_new(const BioMethod* type) {
    if (auto f = Fn<Bio*(const BioMethod*)>(eBIO_new)) return f(type);
    return nullptr;
}

const BioMethod* BIO_s_mem() {
    if (auto f = Fn<const BioMethod*()>(eBIO_s_mem)) return f();
    return nullptr;
}

// The caller owns the result and releases it with PKCS12_free; null also means the data could not
// be decoded.
Pkcs12* d2i_PKCS12_bio(Bio* bio, Pkcs12** p12) {
    if (auto f = Fn<Pkcs12*(Bio*, Pkcs12**)>(ed2i_PKCS12_bio)) return f(bio, p12);
    return nullptr;
}

X509Cert* d2i_X509_bio(Bio* bio, X509Cert** cert) {
    if (auto f = Fn<X509Cert*(Bio*, X509Cert**)>(ed2i_X509_bio)) return f(bio, cert);
    return nullptr;
}

// Digest descriptions belong to the library and are not freed; an unknown name gives null.
const EvpMd* EVP_get_digestbyname(const char* name) {
    if (auto f = Fn<const EvpMd*(const char*)>(eEVP_get_digestbyname)) return f(name);
    return nullptr;
}

EvpMdCtx* EVP_MD_CTX_new() {
    if (auto f = Fn<EvpMdCtx*()>(eEVP_MD_CTX_new)) return f();
    return nullptr;
}

OsslProvider* OSSL_PROVIDER_load(OsslLibCtx* libctx, const char* name) {
    if (auto f = Fn<OsslProvider*(OsslLibCtx*, const char*)>(eOSSL_PROVIDER_load)) return f(libctx, name);
    return nullptr;
}

// OpenSSL uses -2 for an operation the BIO does not support, so a missing library looks like that
// and not like end of data, which is 0 or -1.
int BIO_read(Bio* bio, void* data, int len) {
    if (auto f = Fn<int(Bio*, void*, int)>(eBIO_read)) return f(bio, data, len);
    return -2;
}

int BIO_write(Bio* bio, const void* data, int len) {
    if (auto f = Fn<int(Bio*, const void*, int)>(eBIO_write)) return f(bio, data, len);
    return -2;
}

// The digest calls return 1 on success and fall back to -1, so success must be tested as 1 and not
// as nonzero.
int EVP_DigestInit(EvpMdCtx* ctx, const EvpMd* type) {
    if (auto f = Fn<int(EvpMdCtx*, const EvpMd*)>(eEVP_DigestInit)) return f(ctx, type);
    return -1;
}

int EVP_DigestUpdate(EvpMdCtx* ctx, const void* data, std::size_t count) {
    if (auto f = Fn<int(EvpMdCtx*, const void*, std::size_t)>(eEVP_DigestUpdate)) return f(ctx, data, count);
    return -1;
}

int EVP_DigestFinal(EvpMdCtx* ctx, unsigned char* md, unsigned int* size) {
    if (auto f = Fn<int(EvpMdCtx*, unsigned char*, unsigned int*)>(eEVP_DigestFinal)) return f(ctx, md, size);
    return -1;
}

// sig must have room for EVP_PKEY_size(key) bytes; size receives the length actually written.
int EVP_SignFinal(EvpMdCtx* ctx, unsigned char* sig, unsigned int* size, EvpPkey* key) {
    if (auto f = Fn<int(EvpMdCtx*, unsigned char*, unsigned int*, EvpPkey*)>(eEVP_SignFinal))
        return f(ctx, sig, size, key);
    return -1;
}

// 1 means the signature matches and 0 that it does not. The fallback -1 falls among the errors, so
// a missing library is not mistaken for a mismatch.
int EVP_VerifyFinal(EvpMdCtx* ctx, const unsigned char* sig, unsigned int size, EvpPkey* key) {
    if (auto f = Fn<int(EvpMdCtx*, const unsigned char*, unsigned int, EvpPkey*)>(eEVP_VerifyFinal))
        return f(ctx, sig, size, key);
    return -1;
}

int OSSL_PROVIDER_set_default_search_path(OsslLibCtx* libctx, const char* path) {
    if (auto f = Fn<int(OsslLibCtx*, const char*)>(eOSSL_PROVIDER_set_default_search_path)) return f(libctx, path);
    return -1;
}

// The fallback is 1 because 0 would mean that no error is pending.
unsigned long ERR_get_error() {
    if (auto f = Fn<unsigned long()>(eERR_get_error)) return f();
    return 1;
}

void ERR_error_string_n(unsigned long e, char* buf, std::size_t len) {
    // A zero length must stop here, since len - 1 would wrap around to a huge size.
    if (!buf || len == 0) return;
    if (auto f = Fn<void(unsigned long, char*, std::size_t)>(eERR_error_string_n)) {
        f(e, buf, len);
    } else {
        // Copies at most len - 1 characters and may leave out the terminator, which the last line
        // adds: a len of 8 gives "Failed ".
        std::strncpy(buf, kNoLibraryText, len - 1);
    }
    buf[len - 1] = '\0';
}

const Asn1String* X509_get0_notAfter(const X509Cert* cert) {
    // The null test matters because the fallback below reads the certificate's memory directly.
    if (!cert || !LoadOpenSSLInterface()) return nullptr;
    if (auto f = Raw<const Asn1String*(const X509Cert*)>(eX509_get0_notAfter)) return f(cert);
    // Reached when the library lacks the accessor, as 1.0 does; the date is then read through that
    // generation's public layout.
    const auto* old = reinterpret_cast<const X50910*>(cert);
    if (!old->cert_info || !old->cert_info->validity) return nullptr;
    return old->cert_info->validity->notAfter;
}

Asn1String* X509_EXTENSION_get_data(X509Extension* ext) {
    if (!ext || !LoadOpenSSLInterface()) return nullptr;
    if (auto f = Raw<Asn1String*(X509Extension*)>(eX509_EXTENSION_get_data)) return f(ext);
    // In 1.0 the structure is public, so the value is taken from its field. It still belongs to
    // the extension.
    return reinterpret_cast<X509Extension10*>(ext)->value;
}

// --- ASN.1 strings -----------------------------------------------------------------

int Asn1StringLength(const Asn1String* value) {
    // Reads memory only, so it works without calling the library; null counts as an empty string.
    return value ? reinterpret_cast<const Asn1StringLayout*>(value)->length : 0;
}

int Asn1StringType(const Asn1String* value) {
    return value ? reinterpret_cast<const Asn1StringLayout*>(value)->type : 0;
}

// The bytes belong to the string object and may contain zeros, so use them with Asn1StringLength.
const unsigned char* Asn1StringData(const Asn1String* value) {
    return value ? reinterpret_cast<const Asn1StringLayout*>(value)->data : nullptr;
}

}  // namespace vrel::OpenSSLExt
