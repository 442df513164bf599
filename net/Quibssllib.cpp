// Run-time binding of libssl and libcrypto: loading, the entry-point table
// and the guarded wrappers.
#include "net/Quibssllib.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace vrel {
namespace {

// Tells ResolveEntries which open handle to search for a row's name: Ssl selects
// BindingState::sslHandle, Crypto selects cryptoHandle.
enum class Lib : std::uint8_t { Ssl, Crypto };

// Every entry point of the table. The order of this enumeration and of
// kEntrySpecs below must match.
enum Entry : std::size_t {
    // libssl: set-up
    eSSL_library_init,
    eSSL_load_error_strings,
    eOPENSSL_init_ssl,
    // libssl: methods
    eSSLv2_method,
    eSSLv3_method,
    eTLSv1_method,
    eTLSv1_1_method,
    eTLSv1_2_method,
    eSSLv23_method,
    eTLS_method,
    // libssl: context
    eSSL_CTX_new,
    eSSL_CTX_free,
    eSSL_CTX_set_cipher_list,
    eSSL_CTX_use_PrivateKey,
    eSSL_CTX_use_PrivateKey_ASN1,
    eSSL_CTX_use_RSAPrivateKey_file,
    eSSL_CTX_use_certificate,
    eSSL_CTX_use_certificate_ASN1,
    eSSL_CTX_use_certificate_file,
    eSSL_CTX_use_certificate_chain_file,
    eSSL_CTX_check_private_key,
    eSSL_CTX_set_default_passwd_cb,
    eSSL_CTX_set_default_passwd_cb_userdata,
    eSSL_CTX_load_verify_locations,
    eSSL_CTX_ctrl,
    eSSL_CTX_set_options,
    eSSL_CTX_set_min_proto_version,
    eSSL_CTX_set_max_proto_version,
    eSSL_CTX_set_verify,
    eSSL_CTX_get_cert_store,
    eSSL_CTX_set_default_verify_paths,
    // libssl: connection
    eSSL_new,
    eSSL_free,
    eSSL_set_fd,
    eSSL_accept,
    eSSL_connect,
    eSSL_shutdown,
    eSSL_read,
    eSSL_peek,
    eSSL_write,
    eSSL_pending,
    eSSL_get_error,
    eSSL_get_version,
    eSSL_get1_peer_certificate,
    eSSL_get_current_cipher,
    eSSL_CIPHER_get_name,
    eSSL_CIPHER_get_bits,
    eSSL_get_verify_result,
    eSSL_ctrl,
    eSSL_get0_param,
    // libcrypto: stacks
    eOPENSSL_sk_new_null,
    eOPENSSL_sk_num,
    eOPENSSL_sk_value,
    eOPENSSL_sk_free,
    eOPENSSL_sk_insert,
    eOPENSSL_sk_pop_free,
    // libcrypto: certificates
    eX509_STORE_add_cert,
    eX509_new,
    eX509_free,
    eX509_NAME_oneline,
    eX509_get_subject_name,
    eX509_get_issuer_name,
    eX509_NAME_hash,
    eX509_NAME_hash_ex,
    eX509_digest,
    eX509_print,
    eX509_set_version,
    eX509_set_pubkey,
    eX509_set_issuer_name,
    eX509_NAME_add_entry_by_txt,
    eX509_sign,
    eX509_gmtime_adj,
    eX509_set1_notBefore,
    eX509_set1_notAfter,
    eX509_get_serialNumber,
    ed2i_X509_bio,
    ei2d_X509_bio,
    ePEM_read_bio_X509,
    eX509_VERIFY_PARAM_set1_host,
    eX509_VERIFY_PARAM_set1_ip_asc,
    // libcrypto: keys and digests
    eEVP_PKEY_new,
    eEVP_PKEY_free,
    eEVP_PKEY_assign,
    eEVP_get_digestbyname,
    eEVP_cleanup,
    eRSA_generate_key,
    ei2d_PrivateKey_bio,
    // libcrypto: version
    eOpenSSL_version,
    eOpenSSL_version_num,
    // libcrypto: errors
    eERR_error_string_n,
    eERR_get_error,
    eERR_clear_error,
    eERR_free_strings,
    eERR_remove_state,
    // libcrypto: library set-up and clean-up
    eOPENSSL_add_all_algorithms_noconf,
    eOPENSSL_init_crypto,
    eCRYPTO_cleanup_all_ex_data,
    eRAND_screen,
    eRAND_poll,
    eCRYPTO_num_locks,
    eCRYPTO_set_locking_callback,
    // libcrypto: memory BIOs
    eBIO_new,
    eBIO_free_all,
    eBIO_s_mem,
    eBIO_ctrl_pending,
    eBIO_read,
    eBIO_write,
    // libcrypto: PKCS#12
    ed2i_PKCS12_bio,
    ePKCS12_parse,
    ePKCS12_free,
    // libcrypto: ASN.1
    eASN1_UTCTIME_new,
    eASN1_UTCTIME_free,
    eASN1_INTEGER_set,
    eASN1_INTEGER_get,
    // libcrypto: DES
    eDES_set_odd_parity,
    eDES_set_key_checked,
    eDES_ecb_encrypt,
    // Has to stay last: its value is the number of entries above it, which sizes
    // BindingState::table and is checked against the rows of kEntrySpecs. A new entry point goes
    // above it, with its row at the same position in that table.
    eEntryCount
};

// One row of the lookup table. Where a row has two names, both functions must share one C
// signature, because the wrapper casts whichever address was found to a single function type.
struct EntrySpec {
    Entry entry;
    Lib lib;
    const char* name;
    const char* oldName;  // tried when name is missing (older libraries); may be null
};

constexpr EntrySpec kEntrySpecs[] = {
    {eSSL_library_init, Lib::Ssl, "SSL_library_init", nullptr},
    {eSSL_load_error_strings, Lib::Ssl, "SSL_load_error_strings", nullptr},
    {eOPENSSL_init_ssl, Lib::Ssl, "OPENSSL_init_ssl", nullptr},
    {eSSLv2_method, Lib::Ssl, "SSLv2_method", nullptr},
    {eSSLv3_method, Lib::Ssl, "SSLv3_method", nullptr},
    {eTLSv1_method, Lib::Ssl, "TLSv1_method", nullptr},
    {eTLSv1_1_method, Lib::Ssl, "TLSv1_1_method", nullptr},
    {eTLSv1_2_method, Lib::Ssl, "TLSv1_2_method", nullptr},
    // 1.1 and later export only TLS_method (SSLv23_method became a macro).
    {eSSLv23_method, Lib::Ssl, "SSLv23_method", "TLS_method"},
    {eTLS_method, Lib::Ssl, "TLS_method", nullptr},
    {eSSL_CTX_new, Lib::Ssl, "SSL_CTX_new", nullptr},
    {eSSL_CTX_free, Lib::Ssl, "SSL_CTX_free", nullptr},
    {eSSL_CTX_set_cipher_list, Lib::Ssl, "SSL_CTX_set_cipher_list", nullptr},
    {eSSL_CTX_use_PrivateKey, Lib::Ssl, "SSL_CTX_use_PrivateKey", nullptr},
    {eSSL_CTX_use_PrivateKey_ASN1, Lib::Ssl, "SSL_CTX_use_PrivateKey_ASN1", nullptr},
    {eSSL_CTX_use_RSAPrivateKey_file, Lib::Ssl, "SSL_CTX_use_RSAPrivateKey_file", nullptr},
    {eSSL_CTX_use_certificate, Lib::Ssl, "SSL_CTX_use_certificate", nullptr},
    {eSSL_CTX_use_certificate_ASN1, Lib::Ssl, "SSL_CTX_use_certificate_ASN1", nullptr},
    {eSSL_CTX_use_certificate_file, Lib::Ssl, "SSL_CTX_use_certificate_file", nullptr},
    {eSSL_CTX_use_certificate_chain_file, Lib::Ssl, "SSL_CTX_use_certificate_chain_file", nullptr},
    {eSSL_CTX_check_private_key, Lib::Ssl, "SSL_CTX_check_private_key", nullptr},
    {eSSL_CTX_set_default_passwd_cb, Lib::Ssl, "SSL_CTX_set_default_passwd_cb", nullptr},
    {eSSL_CTX_set_default_passwd_cb_userdata, Lib::Ssl, "SSL_CTX_set_default_passwd_cb_userdata", nullptr},
    {eSSL_CTX_load_verify_locations, Lib::Ssl, "SSL_CTX_load_verify_locations", nullptr},
    {eSSL_CTX_ctrl, Lib::Ssl, "SSL_CTX_ctrl", nullptr},
    {eSSL_CTX_set_options, Lib::Ssl, "SSL_CTX_set_options", nullptr},
    {eSSL_CTX_set_min_proto_version, Lib::Ssl, "SSL_CTX_set_min_proto_version", nullptr},
    {eSSL_CTX_set_max_proto_version, Lib::Ssl, "SSL_CTX_set_max_proto_version", nullptr},
    {eSSL_CTX_set_verify, Lib::Ssl, "SSL_CTX_set_verify", nullptr},
    {eSSL_CTX_get_cert_store, Lib::Ssl, "SSL_CTX_get_cert_store", nullptr},
    {eSSL_CTX_set_default_verify_paths, Lib::Ssl, "SSL_CTX_set_default_verify_paths", nullptr},
    {eSSL_new, Lib::Ssl, "SSL_new", nullptr},
    {eSSL_free, Lib::Ssl, "SSL_free", nullptr},
    {eSSL_set_fd, Lib::Ssl, "SSL_set_fd", nullptr},
    {eSSL_accept, Lib::Ssl, "SSL_accept", nullptr},
    {eSSL_connect, Lib::Ssl, "SSL_connect", nullptr},
    {eSSL_shutdown, Lib::Ssl, "SSL_shutdown", nullptr},
    {eSSL_read, Lib::Ssl, "SSL_read", nullptr},
    {eSSL_peek, Lib::Ssl, "SSL_peek", nullptr},
    {eSSL_write, Lib::Ssl, "SSL_write", nullptr},
    {eSSL_pending, Lib::Ssl, "SSL_pending", nullptr},
    {eSSL_get_error, Lib::Ssl, "SSL_get_error", nullptr},
    {eSSL_get_version, Lib::Ssl, "SSL_get_version", nullptr},
    {eSSL_get1_peer_certificate, Lib::Ssl, "SSL_get1_peer_certificate", "SSL_get_peer_certificate"},
    {eSSL_get_current_cipher, Lib::Ssl, "SSL_get_current_cipher", nullptr},
    {eSSL_CIPHER_get_name, Lib::Ssl, "SSL_CIPHER_get_name", nullptr},
    {eSSL_CIPHER_get_bits, Lib::Ssl, "SSL_CIPHER_get_bits", nullptr},
    {eSSL_get_verify_result, Lib::Ssl, "SSL_get_verify_result", nullptr},
    {eSSL_ctrl, Lib::Ssl, "SSL_ctrl", nullptr},
    {eSSL_get0_param, Lib::Ssl, "SSL_get0_param", nullptr},
    {eOPENSSL_sk_new_null, Lib::Crypto, "OPENSSL_sk_new_null", "sk_new_null"},
    {eOPENSSL_sk_num, Lib::Crypto, "OPENSSL_sk_num", "sk_num"},
    {eOPENSSL_sk_value, Lib::Crypto, "OPENSSL_sk_value", "sk_value"},
    {eOPENSSL_sk_free, Lib::Crypto, "OPENSSL_sk_free", "sk_free"},
    {eOPENSSL_sk_insert, Lib::Crypto, "OPENSSL_sk_insert", "sk_insert"},
    // The typed pop-free of a certificate stack is a macro in every version;
    // the exported generic entry is OPENSSL_sk_pop_free (sk_pop_free before 1.1).
    {eOPENSSL_sk_pop_free, Lib::Crypto, "OPENSSL_sk_pop_free", "sk_pop_free"},
    {eX509_STORE_add_cert, Lib::Crypto, "X509_STORE_add_cert", nullptr},
    {eX509_new, Lib::Crypto, "X509_new", nullptr},
    {eX509_free, Lib::Crypto, "X509_free", nullptr},
    {eX509_NAME_oneline, Lib::Crypto, "X509_NAME_oneline", nullptr},
    {eX509_get_subject_name, Lib::Crypto, "X509_get_subject_name", nullptr},
    {eX509_get_issuer_name, Lib::Crypto, "X509_get_issuer_name", nullptr},
    {eX509_NAME_hash, Lib::Crypto, "X509_NAME_hash", nullptr},
    // OpenSSL 3 exports only the variant with a library context.
    {eX509_NAME_hash_ex, Lib::Crypto, "X509_NAME_hash_ex", nullptr},
    {eX509_digest, Lib::Crypto, "X509_digest", nullptr},
    {eX509_print, Lib::Crypto, "X509_print", nullptr},
    {eX509_set_version, Lib::Crypto, "X509_set_version", nullptr},
    {eX509_set_pubkey, Lib::Crypto, "X509_set_pubkey", nullptr},
    {eX509_set_issuer_name, Lib::Crypto, "X509_set_issuer_name", nullptr},
    {eX509_NAME_add_entry_by_txt, Lib::Crypto, "X509_NAME_add_entry_by_txt", nullptr},
    {eX509_sign, Lib::Crypto, "X509_sign", nullptr},
    {eX509_gmtime_adj, Lib::Crypto, "X509_gmtime_adj", nullptr},
    {eX509_set1_notBefore, Lib::Crypto, "X509_set1_notBefore", "X509_set_notBefore"},
    {eX509_set1_notAfter, Lib::Crypto, "X509_set1_notAfter", "X509_set_notAfter"},
    {eX509_get_serialNumber, Lib::Crypto, "X509_get_serialNumber", nullptr},
    {ed2i_X509_bio, Lib::Crypto, "d2i_X509_bio", nullptr},
    {ei2d_X509_bio, Lib::Crypto, "i2d_X509_bio", nullptr},
    {ePEM_read_bio_X509, Lib::Crypto, "PEM_read_bio_X509", nullptr},
    {eX509_VERIFY_PARAM_set1_host, Lib::Crypto, "X509_VERIFY_PARAM_set1_host", nullptr},
    {eX509_VERIFY_PARAM_set1_ip_asc, Lib::Crypto, "X509_VERIFY_PARAM_set1_ip_asc", nullptr},
    {eEVP_PKEY_new, Lib::Crypto, "EVP_PKEY_new", nullptr},
    {eEVP_PKEY_free, Lib::Crypto, "EVP_PKEY_free", nullptr},
    {eEVP_PKEY_assign, Lib::Crypto, "EVP_PKEY_assign", nullptr},
    {eEVP_get_digestbyname, Lib::Crypto, "EVP_get_digestbyname", nullptr},
    {eEVP_cleanup, Lib::Crypto, "EVP_cleanup", nullptr},
    {eRSA_generate_key, Lib::Crypto, "RSA_generate_key", nullptr},
    {ei2d_PrivateKey_bio, Lib::Crypto, "i2d_PrivateKey_bio", nullptr},
    {eOpenSSL_version, Lib::Crypto, "OpenSSL_version", "SSLeay_version"},
    {eOpenSSL_version_num, Lib::Crypto, "OpenSSL_version_num", "SSLeay"},
    {eERR_error_string_n, Lib::Crypto, "ERR_error_string_n", nullptr},
    {eERR_get_error, Lib::Crypto, "ERR_get_error", nullptr},
    {eERR_clear_error, Lib::Crypto, "ERR_clear_error", nullptr},
    {eERR_free_strings, Lib::Crypto, "ERR_free_strings", nullptr},
    {eERR_remove_state, Lib::Crypto, "ERR_remove_state", nullptr},
    {eOPENSSL_add_all_algorithms_noconf, Lib::Crypto, "OPENSSL_add_all_algorithms_noconf", nullptr},
    {eOPENSSL_init_crypto, Lib::Crypto, "OPENSSL_init_crypto", nullptr},
    {eCRYPTO_cleanup_all_ex_data, Lib::Crypto, "CRYPTO_cleanup_all_ex_data", nullptr},
    {eRAND_screen, Lib::Crypto, "RAND_screen", nullptr},
    {eRAND_poll, Lib::Crypto, "RAND_poll", nullptr},
    {eCRYPTO_num_locks, Lib::Crypto, "CRYPTO_num_locks", nullptr},
    {eCRYPTO_set_locking_callback, Lib::Crypto, "CRYPTO_set_locking_callback", nullptr},
    {eBIO_new, Lib::Crypto, "BIO_new", nullptr},
    {eBIO_free_all, Lib::Crypto, "BIO_free_all", nullptr},
    {eBIO_s_mem, Lib::Crypto, "BIO_s_mem", nullptr},
    {eBIO_ctrl_pending, Lib::Crypto, "BIO_ctrl_pending", nullptr},
    {eBIO_read, Lib::Crypto, "BIO_read", nullptr},
    {eBIO_write, Lib::Crypto, "BIO_write", nullptr},
    {ed2i_PKCS12_bio, Lib::Crypto, "d2i_PKCS12_bio", nullptr},
    {ePKCS12_parse, Lib::Crypto, "PKCS12_parse", nullptr},
    {ePKCS12_free, Lib::Crypto, "PKCS12_free", nullptr},
    {eASN1_UTCTIME_new, Lib::Crypto, "ASN1_UTCTIME_new", nullptr},
    {eASN1_UTCTIME_free, Lib::Crypto, "ASN1_UTCTIME_free", nullptr},
    {eASN1_INTEGER_set, Lib::Crypto, "ASN1_INTEGER_set", nullptr},
    {eASN1_INTEGER_get, Lib::Crypto, "ASN1_INTEGER_get", nullptr},
    {eDES_set_odd_parity, Lib::Crypto, "DES_set_odd_parity", nullptr},
    {eDES_set_key_checked, Lib::Crypto, "DES_set_key_checked", nullptr},
    {eDES_ecb_encrypt, Lib::Crypto, "DES_ecb_encrypt", nullptr},
};
// Checks the number of rows only, so it catches a forgotten or surplus row; SpecsInOrder below
// catches rows that are swapped or repeated.
static_assert(std::size(kEntrySpecs) == eEntryCount, "one table row per entry point");

// Row i must carry the enumerator whose value is i. Together with the row count this gives each
// entry point exactly one row; a repeated row would leave another entry unresolved and its slot
// null for good. With rows 0 and 1 swapped, row 0 would hold the value 1 and the check would fail
// at i = 0.
constexpr bool SpecsInOrder() {
    for (std::size_t i = 0; i < std::size(kEntrySpecs); ++i)
        if (kEntrySpecs[i].entry != static_cast<Entry>(i)) return false;
    return true;
}
static_assert(SpecsInOrder(), "kEntrySpecs must follow the Entry order");

// Library pairs, newest generation first; a libssl is only looked for at the
// position where its libcrypto was found.
struct LibraryPair {
    const char* crypto;
    const char* ssl;
};
// OpenOpenSSLLibraryPair tries these from top to bottom. The unversioned names come last, so
// whatever generation they lead to is used only when no versioned libcrypto could be opened.
constexpr LibraryPair kLibraryPairs[] = {
    {"libcrypto.so.3", "libssl.so.3"},
    {"libcrypto.so.1.1", "libssl.so.1.1"},
    {"libcrypto.so.1.0.2", "libssl.so.1.0.2"},
    {"libcrypto.so.1.0.0", "libssl.so.1.0.0"},
    {"libcrypto.so", "libssl.so"},
};

// OPENSSL_init_ssl / OPENSSL_init_crypto options (1.1 and later).
constexpr std::uint64_t kInitLoadCryptoStrings = 0x00000002;
// The kInit values are separate bits, combined with | into the 64-bit mask that the init functions
// take.
constexpr std::uint64_t kInitAddAllCiphers = 0x00000004;
constexpr std::uint64_t kInitAddAllDigests = 0x00000008;
constexpr std::uint64_t kInitLoadSslStrings = 0x00200000;

// Process-wide state of the binding.
struct BindingState {
    std::mutex lock;  // serialises loading and unloading
    // Set with release order once the handles, the table and the library's own set-up are
    // complete. A thread that reads true with acquire order therefore sees all of them without
    // taking the lock.
    std::atomic<bool> loaded{false};
    void* sslHandle = nullptr;
    void* cryptoHandle = nullptr;
    // Where the libraries are looked for; empty leaves the search to the dynamic linker. Read and
    // written under the lock, and kept when the library is unloaded.
    std::string folder;
    // Resolved addresses, indexed by Entry; null means that the loaded library has no such
    // function or that nothing is loaded. The slots are atomic because wrappers read them without
    // the lock, while Unload may be clearing them.
    std::array<std::atomic<void*>, eEntryCount> table{};
    // Per-index locks that libraries before 1.1 ask for.
    std::unique_ptr<std::mutex[]> legacyLocks;
    int legacyLockCount = 0;

    void Unload();
};

// Created on first use and never destroyed: sockets living in static storage
// may still release their TLS objects through the wrappers while the program
// ends, after any destructor of ours would have run. A program that wants the
// library cleaned up calls UnloadOpenSSLLibrary at its end.
BindingState& State() {
    // The language runs this initialisation once, even when several threads arrive together, so
    // the first caller may be any thread and may even run during static initialisation.
    static BindingState* const state = new BindingState;
    return *state;
}

// Reads the slot without loading anything. Relaxed order is enough because callers have either
// read loaded with acquire order first or hold the binding's lock. Code that runs under the lock
// during loading has to use this and not Fn, which would try to take the same lock again.
void* EntryPoint(Entry e) { return State().table[e].load(std::memory_order_relaxed); }

// Called by libraries before 1.1 whenever they enter or leave one of their numbered critical
// sections. Bit 1 of mode asks for locking; the read and write bits are ignored, so readers
// exclude one another too. For example, mode 5 (lock, read) locks and mode 6 (unlock, read)
// unlocks.
void LegacyLockingCallback(int mode, int n, const char* /*file*/, int /*line*/) {
    BindingState& s = State();
    // Rejects indexes outside the array, including all of them once Unload has set the count back
    // to 0.
    if (n < 0 || n >= s.legacyLockCount) return;
    if (mode & 1)
        s.legacyLocks[n].lock();
    else
        s.legacyLocks[n].unlock();
}
using LockingCallback = void (*)(int, int, const char*, int);

// Cleans up and releases the library; takes the binding's lock.
void BindingState::Unload() {
    // Held to the end, so a wrapper that finds loaded already false waits in LoadOpenSSLLibrary
    // until the old handles are closed, and then loads the library afresh.
    std::lock_guard guard(lock);
    // The clean-up calls need a library that was fully set up. Without one they are skipped, and
    // the rest only resets members that are already empty.
    if (loaded.load()) {
        if (legacyLocks) {
            // The library has to forget the callback before the mutexes are destroyed; otherwise
            // the clean-up calls below could still lock through it. It must also be gone before
            // this program's handles are closed.
            if (auto f = reinterpret_cast<void (*)(LockingCallback)>(EntryPoint(eCRYPTO_set_locking_callback)))
                f(nullptr);
            legacyLocks.reset();
            legacyLockCount = 0;
        }
        // These three exist only in some library generations, so each is called only when its slot
        // was resolved.
        if (auto f = reinterpret_cast<void (*)()>(EntryPoint(eEVP_cleanup))) f();
        if (auto f = reinterpret_cast<void (*)()>(EntryPoint(eCRYPTO_cleanup_all_ex_data))) f();
        if (auto f = reinterpret_cast<void (*)(unsigned long)>(EntryPoint(eERR_remove_state))) f(0);
    }
    // Cleared before the table, so that new callers turn to the loading path instead of reading
    // slots that are being emptied.
    loaded.store(false, std::memory_order_release);
    for (auto& entry : table) entry.store(nullptr, std::memory_order_relaxed);
    // Closed in reverse order of opening: libssl depends on libcrypto, so it goes first.
    if (sslHandle) ::dlclose(sslHandle);
    if (cryptoHandle) ::dlclose(cryptoHandle);
    sslHandle = nullptr;
    cryptoHandle = nullptr;
}

// Joins folder and name with exactly one slash when the folder lacks it: "/opt/ssl" and
// "libssl.so.3" give "/opt/ssl/libssl.so.3". An empty folder leaves the bare name, which makes
// dlopen use the linker's normal search path.
void* LoadFromFolder(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    // RTLD_NOW makes a library with unresolvable functions fail here and not at a later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so they don't satisfy references of
    // other libraries in the process. The result is null on failure.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Fills each slot of the table from the open handles; both must be set before the call. A name
// that is not found is no error: its slot becomes null, and the wrapper concerned returns its
// fallback value.
void ResolveEntries(BindingState& s) {
    for (const auto& spec : kEntrySpecs) {
        void* handle = spec.lib == Lib::Ssl ? s.sslHandle : s.cryptoHandle;
        void* address = ::dlsym(handle, spec.name);
        // With 1.1, for example, SSL_get1_peer_certificate is not exported, so the slot receives
        // SSL_get_peer_certificate, which also hands the caller a reference of its own.
        if (!address && spec.oldName) address = ::dlsym(handle, spec.oldName);
        s.table[spec.entry].store(address, std::memory_order_relaxed);
    }
}

// Runs once per load, after ResolveEntries and before loaded is set, with the binding's lock held.
// It therefore goes through EntryPoint; Fn would still see loaded as false and try to take the
// lock a second time.
void InitialiseLibrary(BindingState& s) {
    if (auto f = reinterpret_cast<int (*)()>(EntryPoint(eSSL_library_init))) f();
    if (auto f = reinterpret_cast<void (*)()>(EntryPoint(eSSL_load_error_strings))) f();
    if (auto f = reinterpret_cast<void (*)()>(EntryPoint(eOPENSSL_add_all_algorithms_noconf))) f();
    // 1.1 and later replaced the three calls above by the init functions.
    if (!EntryPoint(eSSL_library_init)) {
        // The mask is 0x2 | 0x4 | 0x8 = 0xE: error texts, ciphers and digests. The null argument
        // means that no settings object is passed.
        if (auto f = reinterpret_cast<int (*)(std::uint64_t, const void*)>(EntryPoint(eOPENSSL_init_crypto)))
            f(kInitLoadCryptoStrings | kInitAddAllCiphers | kInitAddAllDigests, nullptr);
        if (auto f = reinterpret_cast<int (*)(std::uint64_t, const void*)>(EntryPoint(eOPENSSL_init_ssl)))
            f(kInitLoadSslStrings | kInitLoadCryptoStrings, nullptr);
    }
    if (auto f = reinterpret_cast<int (*)()>(EntryPoint(eRAND_poll))) f();

    // Only libraries before 1.1 export this pair; later ones do their own locking. Both are
    // required, since the callback is of no use without the number of mutexes to create.
    auto numLocks = reinterpret_cast<int (*)()>(EntryPoint(eCRYPTO_num_locks));
    auto setCallback = reinterpret_cast<void (*)(LockingCallback)>(EntryPoint(eCRYPTO_set_locking_callback));
    if (numLocks && setCallback) {
        const int count = numLocks();
        if (count > 0) {
            // The array and its count are in place before the callback is registered, because the
            // library may call it from then on.
            s.legacyLocks = std::make_unique<std::mutex[]>(static_cast<std::size_t>(count));
            s.legacyLockCount = count;
            setCallback(&LegacyLockingCallback);
        }
    }
}

// The entry point as a typed function pointer, after making sure the library
// is loaded; null when the library or the entry is missing.
template <class Sig>
Sig* Fn(Entry e) {
    // The common path of nearly all wrappers below. The first call loads the library, later ones
    // cost one atomic read, and a call made after UnloadOpenSSLLibrary loads it again. The
    // compiler cannot check Sig against the real function, so it must match the C prototype
    // exactly in each wrapper.
    if (!LoadOpenSSLLibrary()) return nullptr;
    return reinterpret_cast<Sig*>(EntryPoint(e));
}

// For optional C arguments where null means "not given" and an empty string would be taken as a
// real name. The pointer is valid only while s lives unchanged.
const char* CStrOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Copies text that the library owns, turning null into an empty string; building a std::string
// directly from a null pointer is undefined.
std::string CopyCString(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// --- Loading ----------------------------------------------------------------

bool LoadOpenSSLLibrary() {
    BindingState& s = State();
    // Fast path without the lock. It is checked again below because another thread may have
    // finished loading while this one waited.
    if (s.loaded.load(std::memory_order_acquire)) return true;
    std::lock_guard guard(s.lock);
    if (s.loaded.load(std::memory_order_acquire)) return true;
    // Stored back into the state, so OpenSSLLibraryFolder returns the folder with its trailing
    // slash once a load has been tried.
    if (!s.folder.empty() && s.folder.back() != '/') s.folder += '/';
    OpenSSLLibraryPair pair;
    // A failure is not remembered: loaded stays false, so each later wrapper call searches again.
    // A folder set after a failed attempt therefore takes effect at the next call.
    if (!OpenOpenSSLLibraryPair(s.folder, pair)) return false;
    s.cryptoHandle = pair.crypto;
    s.sslHandle = pair.ssl;
    // The order matters from here on: the table needs the handles, the set-up needs the table, and
    // the flag may be set only when all of it is ready for threads that skip the lock.
    ResolveEntries(s);
    InitialiseLibrary(s);
    s.loaded.store(true, std::memory_order_release);
    return true;
}

// Opens a pair without touching the binding's state or lock. On success the caller owns both
// handles; on failure nothing stays open and pair is empty.
bool OpenOpenSSLLibraryPair(const std::string& folder, OpenSSLLibraryPair& pair) {
    pair = {};
    for (const auto& generation : kLibraryPairs) {
        pair.crypto = LoadFromFolder(folder, generation.crypto);
        if (pair.crypto) {
            pair.ssl = LoadFromFolder(folder, generation.ssl);
            // Stops at the first libcrypto that opens, even if its libssl does not. With
            // libcrypto.so.3 present but libssl.so.3 absent the result is False, although a
            // complete 1.1 pair may be there; libraries of different generations are thus never
            // combined.
            break;
        }
    }
    if (pair.crypto && pair.ssl) return true;
    CloseOpenSSLLibraryPair(pair);
    return false;
}

// Accepts a pair that is only half open. Emptying it afterwards makes a second call do nothing.
void CloseOpenSSLLibraryPair(OpenSSLLibraryPair& pair) {
    if (pair.ssl) ::dlclose(pair.ssl);
    if (pair.crypto) ::dlclose(pair.crypto);
    pair = {};
}

// Looks the name up directly at each call, past the table, so there is no fallback to an older
// name. The address is null when the function is missing, and must not be used after the library
// has been unloaded.
void* OpenSSLCryptoFunction(const char* name) {
    if (!LoadOpenSSLLibrary()) return nullptr;
    return ::dlsym(State().cryptoHandle, name);
}

// Only reports the state; unlike the wrappers it does not start a load.
bool IsOpenSSLLoaded() { return State().loaded.load(std::memory_order_acquire); }

// The result is True even when nothing was loaded. Call it only when no thread is inside a wrapper
// and the library's objects have been released: closing the handles may unmap the code, and a
// later load does not bring back old pointers.
bool UnloadOpenSSLLibrary() {
    State().Unload();
    return true;
}

// Takes effect at the next load. A library that is already loaded stays in use until
// UnloadOpenSSLLibrary is called.
void SetOpenSSLLibraryFolder(std::string folder) {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    s.folder = std::move(folder);
}

std::string OpenSSLLibraryFolder() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    return s.folder;
}

// Nine digits with leading zeros, so that major and minor sit at fixed places: 0x1010106F becomes
// "01010106F" and 0x30000020 becomes "030000020". Without a library the result is "000000000". The
// buffer has room for any 64-bit value.
std::string OpenSSLVersionHex() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%09lX", OpenSSLVersionNum());
    return buf;
}

// Reads the first two digit pairs as major and minor. "01010106F" gives 1 and 1, so True;
// "0100020BF" gives 1 and 0, so False; "030000020" gives 3 and is True whatever its minor is.
bool OpenSSLHexIs11OrLater(std::string_view hex) {
    auto number = [&](std::size_t at) {
        // Text that is too short, or a pair with a character other than 0 to 9, counts as 0, so an
        // empty string yields False.
        if (hex.size() < at + 2) return 0;
        const char a = hex[at], b = hex[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
        return (a - '0') * 10 + (b - '0');
    };
    const int major = number(0);
    const int minor = number(2);
    return major > 1 || (major == 1 && minor > 0);
}

// False as well when the library cannot be loaded, so it does not tell an old library from a
// missing one.
bool IsOpenSSL11OrLater() { return OpenSSLHexIs11OrLater(OpenSSLVersionHex()); }

// --- Method getters -----------------------------------------------------------

#define VREL_METHOD_GETTER(Name, entry)                               \
    const SslMethod* Name() {                                         \
        if (auto f = Fn<const SslMethod*()>(entry)) return f();       \
        return nullptr;                                               \
    }
// Each of these returns null when the loaded library does not export the method, so test the
// result before making a context. CallSSLv23Method also works with 1.1 and later through its
// second name, TLS_method, while CallTLSMethod is null before 1.1.
VREL_METHOD_GETTER(CallSSLv2Method, eSSLv2_method)
VREL_METHOD_GETTER(CallSSLv3Method, eSSLv3_method)
VREL_METHOD_GETTER(CallTLSv1Method, eTLSv1_method)
VREL_METHOD_GETTER(CallTLSv1_1Method, eTLSv1_1_method)
VREL_METHOD_GETTER(CallTLSv1_2Method, eTLSv1_2_method)
VREL_METHOD_GETTER(CallSSLv23Method, eSSLv23_method)
VREL_METHOD_GETTER(CallTLSMethod, eTLS_method)
#undef VREL_METHOD_GETTER

std::string CallOpenSSLVersion(int type) {
    if (auto f = Fn<const char*(int)>(eOpenSSL_version)) return CopyCString(f(type));
    return {};
}

// 0 stands for a library that is missing; OpenSSLVersionHex and the 1.1 check build on this value.
unsigned long OpenSSLVersionNum() {
    if (auto f = Fn<unsigned long()>(eOpenSSL_version_num)) return f();
    return 0;
}

// --- Context ------------------------------------------------------------------

SslCtx* SslCtxNew(const SslMethod* method) {
    if (auto f = Fn<SslCtx*(const SslMethod*)>(eSSL_CTX_new)) return f(method);
    return nullptr;
}

// Drops one reference. Connections made with SslNew hold their own, so the context lives on until
// the last of them is freed.
void SslCtxFree(SslCtx* ctx) {
    if (auto f = Fn<void(SslCtx*)>(eSSL_CTX_free)) f(ctx);
}

// Governs the ciphers up to TLS 1.2; the library keeps the TLS 1.3 suites in a separate list. 0
// means failure, as it does for the other int results of this section.
int SslCtxSetCipherList(SslCtx* ctx, const std::string& list) {
    if (auto f = Fn<int(SslCtx*, const char*)>(eSSL_CTX_set_cipher_list)) return f(ctx, list.c_str());
    return 0;
}

int SslCtxUsePrivateKey(SslCtx* ctx, EvpPkey* key) {
    if (auto f = Fn<int(SslCtx*, EvpPkey*)>(eSSL_CTX_use_PrivateKey)) return f(ctx, key);
    return 0;
}

// Here type is the kind of key, whereas in the file variants it is the file format (PEM or DER).
// The length goes with the data, so zero bytes inside the DER text are kept.
int SslCtxUsePrivateKeyASN1(int type, SslCtx* ctx, const std::string& der) {
    if (auto f = Fn<int(int, SslCtx*, const unsigned char*, long)>(eSSL_CTX_use_PrivateKey_ASN1))
        return f(type, ctx, reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
    return 0;
}

int SslCtxUseRSAPrivateKeyFile(SslCtx* ctx, const std::string& file, int type) {
    if (auto f = Fn<int(SslCtx*, const char*, int)>(eSSL_CTX_use_RSAPrivateKey_file))
        return f(ctx, file.c_str(), type);
    return 0;
}

int SslCtxUseCertificate(SslCtx* ctx, X509Cert* cert) {
    if (auto f = Fn<int(SslCtx*, X509Cert*)>(eSSL_CTX_use_certificate)) return f(ctx, cert);
    return 0;
}

int SslCtxUseCertificateASN1(SslCtx* ctx, const std::string& der) {
    // The length comes before the data here, the reverse of the private-key call above.
    if (auto f = Fn<int(SslCtx*, int, const unsigned char*)>(eSSL_CTX_use_certificate_ASN1))
        return f(ctx, static_cast<int>(der.size()), reinterpret_cast<const unsigned char*>(der.data()));
    return 0;
}

int SslCtxUseCertificateFile(SslCtx* ctx, const std::string& file, int type) {
    if (auto f = Fn<int(SslCtx*, const char*, int)>(eSSL_CTX_use_certificate_file))
        return f(ctx, file.c_str(), type);
    return 0;
}

// Takes no format argument because the library reads this file as PEM only: the own certificate
// first, then its chain.
int SslCtxUseCertificateChainFile(SslCtx* ctx, const std::string& file) {
    if (auto f = Fn<int(SslCtx*, const char*)>(eSSL_CTX_use_certificate_chain_file)) return f(ctx, file.c_str());
    return 0;
}

void SslCtxSetDefaultPasswdCb(SslCtx* ctx, PemPasswordCallback cb) {
    if (auto f = Fn<void(SslCtx*, PemPasswordCallback)>(eSSL_CTX_set_default_passwd_cb)) f(ctx, cb);
}

// The library keeps the bare pointer and hands it to the password callback, so the object behind
// it must outlive each use of the context that may ask for a password.
void SslCtxSetDefaultPasswdCbUserdata(SslCtx* ctx, void* userdata) {
    if (auto f = Fn<void(SslCtx*, void*)>(eSSL_CTX_set_default_passwd_cb_userdata)) f(ctx, userdata);
}

int SslCtxLoadVerifyLocations(SslCtx* ctx, const std::string& caFile, const std::string& caPath) {
    if (auto f = Fn<int(SslCtx*, const char*, const char*)>(eSSL_CTX_load_verify_locations))
        return f(ctx, CStrOrNull(caFile), CStrOrNull(caPath));
    return 0;
}

// The general way in for settings that the C headers offer only as macros. The meaning of larg,
// parg and the result depends on cmd, so the fallback 0 has to be read in the light of the
// command.
long SslCtxCtrl(SslCtx* ctx, int cmd, long larg, void* parg) {
    if (auto f = Fn<long(SslCtx*, int, long, void*)>(eSSL_CTX_ctrl)) return f(ctx, cmd, larg, parg);
    return 0;
}

// Adds the given bits to those already set and returns the resulting mask; it clears none. Where
// the library doesn't export the function, nothing is set and the result is 0.
std::uint64_t SslCtxSetOptions(SslCtx* ctx, std::uint64_t options) {
    if (auto f = Fn<std::uint64_t(SslCtx*, std::uint64_t)>(eSSL_CTX_set_options)) return f(ctx, options);
    return 0;
}

void SslCtxSetVerify(SslCtx* ctx, int mode, SslVerifyCallback cb) {
    if (auto f = Fn<void(SslCtx*, int, SslVerifyCallback)>(eSSL_CTX_set_verify)) f(ctx, mode, cb);
}

// The store still belongs to the context, so the caller must not free it. Certificates added to it
// count as trusted for the connections of that context.
X509Store* SslCtxGetCertStore(SslCtx* ctx) {
    if (auto f = Fn<X509Store*(SslCtx*)>(eSSL_CTX_get_cert_store)) return f(ctx);
    return nullptr;
}

int SslCtxSetDefaultVerifyPaths(SslCtx* ctx) {
    if (auto f = Fn<int(SslCtx*)>(eSSL_CTX_set_default_verify_paths)) return f(ctx);
    return 0;
}

// --- Connection ---------------------------------------------------------------

Ssl* SslNew(SslCtx* ctx) {
    if (auto f = Fn<Ssl*(SslCtx*)>(eSSL_new)) return f(ctx);
    return nullptr;
}

void SslFree(Ssl* ssl) {
    if (auto f = Fn<void(Ssl*)>(eSSL_free)) f(ssl);
}

// The library does not take over the socket: SslFree leaves the descriptor open, and its owner
// still has to close it.
int SslSetFd(Ssl* ssl, int fd) {
    if (auto f = Fn<int(Ssl*, int)>(eSSL_set_fd)) return f(ssl, fd);
    return 0;
}

int SslAccept(Ssl* ssl) {
    if (auto f = Fn<int(Ssl*)>(eSSL_accept)) return f(ssl);
    // Negative like the library's own fatal results, so a missing library reads as a failed
    // handshake. The connect, shutdown, read and write wrappers use the same value.
    return -1;
}

int SslConnect(Ssl* ssl) {
    if (auto f = Fn<int(Ssl*)>(eSSL_connect)) return f(ssl);
    return -1;
}

// 1 means that both sides have closed, 0 that the own close message went out but the peer's has
// not arrived, and a negative value is an error. A caller must not take 0 for a failure.
int SslShutdown(Ssl* ssl) {
    if (auto f = Fn<int(Ssl*)>(eSSL_shutdown)) return f(ssl);
    return -1;
}

int SslRead(Ssl* ssl, void* buf, int num) {
    if (auto f = Fn<int(Ssl*, void*, int)>(eSSL_read)) return f(ssl, buf, num);
    return -1;
}

int SslWrite(Ssl* ssl, const void* buf, int num) {
    if (auto f = Fn<int(Ssl*, const void*, int)>(eSSL_write)) return f(ssl, buf, num);
    return -1;
}

// Counts bytes already decrypted and held by the library. They no longer show on the socket, so
// waiting on the descriptor alone would miss them.
int SslPending(Ssl* ssl) {
    if (auto f = Fn<int(Ssl*)>(eSSL_pending)) return f(ssl);
    return 0;
}

// Must be called on the same thread, straight after the operation that returned ret, since it also
// looks at that thread's error queue. The fallback is not 0, as 0 would mean that there was no
// error.
int SslGetError(Ssl* ssl, int ret) {
    if (auto f = Fn<int(Ssl*, int)>(eSSL_get_error)) return f(ssl, ret);
    return 1;
}

std::string SslGetVersion(Ssl* ssl) {
    if (auto f = Fn<const char*(Ssl*)>(eSSL_get_version)) return CopyCString(f(ssl));
    return {};
}

// The caller owns the returned reference and gives it back with X509Free. It is null when the peer
// sent no certificate.
X509Cert* SslGetPeerCertificate(Ssl* ssl) {
    if (auto f = Fn<X509Cert*(Ssl*)>(eSSL_get1_peer_certificate)) return f(ssl);
    return nullptr;
}

const SslCipher* SslGetCurrentCipher(Ssl* ssl) {
    if (auto f = Fn<const SslCipher*(Ssl*)>(eSSL_get_current_cipher)) return f(ssl);
    return nullptr;
}

std::string SslCipherGetName(const SslCipher* cipher) {
    if (auto f = Fn<const char*(const SslCipher*)>(eSSL_CIPHER_get_name)) return CopyCString(f(cipher));
    return {};
}

// Returns the bits of the key that count towards its strength and stores the algorithm's nominal
// bits in algBits. When the entry is missing algBits is not written, so give it a value
// beforehand.
int SslCipherGetBits(const SslCipher* cipher, int* algBits) {
    if (auto f = Fn<int(const SslCipher*, int*)>(eSSL_CIPHER_get_bits)) return f(cipher, algBits);
    return 0;
}

long SslGetVerifyResult(Ssl* ssl) {
    if (auto f = Fn<long(Ssl*)>(eSSL_get_verify_result)) return f(ssl);
    // Any value but 0 will do here: 0 means accepted, and a missing library must not look like a
    // verified peer.
    return 50;
}

long SslCtrl(Ssl* ssl, int cmd, long larg, void* parg) {
    if (auto f = Fn<long(Ssl*, int, long, void*)>(eSSL_ctrl)) return f(ssl, cmd, larg, parg);
    return 50;
}

// The parameters belong to the connection and are not freed by the caller. Changes such as the
// expected host have to be made before the handshake to count in its verification.
X509VerifyParam* SslGet0Param(Ssl* ssl) {
    if (auto f = Fn<X509VerifyParam*(Ssl*)>(eSSL_get0_param)) return f(ssl);
    return nullptr;
}

// Passes the length explicitly, so the text needs no terminator. An empty name clears the expected
// hosts and with them the name check, yet counts as success; a caller that wants the check must
// supply a name.
int X509VerifyParamSet1Host(X509VerifyParam* param, const std::string& name) {
    if (auto f = Fn<int(X509VerifyParam*, const char*, std::size_t)>(eX509_VERIFY_PARAM_set1_host))
        return f(param, name.data(), name.size());
    return 0;
}

int X509VerifyParamSet1IpAsc(X509VerifyParam* param, const std::string& ip) {
    if (auto f = Fn<int(X509VerifyParam*, const char*)>(eX509_VERIFY_PARAM_set1_ip_asc)) return f(param, ip.c_str());
    return 0;
}

// --- Stacks -------------------------------------------------------------------

int OpenSSLSkNum(const OsslStack* stack) {
    if (auto f = Fn<int(const OsslStack*)>(eOPENSSL_sk_num)) return f(stack);
    // A negative count makes a loop from 0 up to the count run zero times, so callers need no
    // separate test for a missing library.
    return -1;
}

void* OpenSSLSkValue(const OsslStack* stack, int index) {
    if (auto f = Fn<void*(const OsslStack*, int)>(eOPENSSL_sk_value)) return f(stack, index);
    return nullptr;
}

// Frees the stack and the certificates in it, so neither may be used afterwards.
void SkX509PopFree(OsslStack* stack) {
    auto popFree = Fn<void(OsslStack*, OsslFreeFunc)>(eOPENSSL_sk_pop_free);
    // Plain EntryPoint is enough, because the Fn call above has already tried to load the library.
    // If that failed the slot is null and the test below skips the call.
    auto x509Free = reinterpret_cast<OsslFreeFunc>(EntryPoint(eX509_free));
    if (popFree && x509Free && stack) popFree(stack, x509Free);
}

// --- Certificates -------------------------------------------------------------

int X509StoreAddCert(X509Store* store, X509Cert* cert) {
    if (auto f = Fn<int(X509Store*, X509Cert*)>(eX509_STORE_add_cert)) return f(store, cert);
    return -1;
}

X509Cert* X509New() {
    if (auto f = Fn<X509Cert*()>(eX509_new)) return f();
    return nullptr;
}

void X509Free(X509Cert* cert) {
    if (auto f = Fn<void(X509Cert*)>(eX509_free)) f(cert);
}

// size includes the terminator, so at most size - 1 characters come back and a longer name is cut:
// size 5 gives no more than 4. Zero or a negative size gives an empty string before anything is
// allocated.
std::string X509NameOneline(X509Name* name, int size) {
    if (size <= 0) return {};
    if (auto f = Fn<char*(X509Name*, char*, int)>(eX509_NAME_oneline)) {
        std::string buf(static_cast<std::size_t>(size), '\0');
        if (!f(name, buf.data(), size)) return {};
        // Copies up to the terminator only, dropping the unused zero bytes at the end of the
        // buffer.
        return CopyCString(buf.c_str());
    }
    return {};
}

// The name is part of the certificate: it must not be freed, and it is valid only as long as the
// certificate. The same goes for the issuer name and the serial number.
X509Name* X509GetSubjectName(X509Cert* cert) {
    if (auto f = Fn<X509Name*(X509Cert*)>(eX509_get_subject_name)) return f(cert);
    return nullptr;
}

X509Name* X509GetIssuerName(X509Cert* cert) {
    if (auto f = Fn<X509Name*(X509Cert*)>(eX509_get_issuer_name)) return f(cert);
    return nullptr;
}

unsigned long X509NameHash(X509Name* name) {
    if (auto f = Fn<unsigned long(X509Name*)>(eX509_NAME_hash)) return f(name);
    // OpenSSL 3: the same hash through the library-context variant.
    if (auto f = Fn<unsigned long(X509Name*, void*, const char*, int*)>(eX509_NAME_hash_ex)) {
        // The library reports success separately because 0 could be a real hash. Callers here see
        // 0 in both cases.
        int ok = 0;
        const unsigned long hash = f(name, nullptr, nullptr, &ok);
        return ok ? hash : 0;
    }
    return 0;
}

// out must have room for the whole digest, for example 32 bytes for SHA-256; the number of bytes
// written goes to len.
int X509Digest(const X509Cert* cert, const EvpMd* md, unsigned char* out, unsigned int* len) {
    if (auto f = Fn<int(const X509Cert*, const EvpMd*, unsigned char*, unsigned int*)>(eX509_digest))
        return f(cert, md, out, len);
    return 0;
}

int X509Print(Bio* bio, X509Cert* cert) {
    if (auto f = Fn<int(Bio*, X509Cert*)>(eX509_print)) return f(bio, cert);
    return 0;
}

// The encoded value is one less than the usual name: 2 makes a version 3 certificate.
int X509SetVersion(X509Cert* cert, long version) {
    if (auto f = Fn<int(X509Cert*, long)>(eX509_set_version)) return f(cert, version);
    return 0;
}

int X509SetPubkey(X509Cert* cert, EvpPkey* key) {
    if (auto f = Fn<int(X509Cert*, EvpPkey*)>(eX509_set_pubkey)) return f(cert, key);
    return 0;
}

// Copies the name, so the certificate's own subject can be passed to make it self-issued, and the
// caller keeps what it passed.
int X509SetIssuerName(X509Cert* cert, X509Name* name) {
    if (auto f = Fn<int(X509Cert*, X509Name*)>(eX509_set_issuer_name)) return f(cert, name);
    return 0;
}

// With loc -1 the entry is added at the end, and with set 0 it forms a component of its own. The
// value is passed with its length, so it may contain zero bytes.
int X509NameAddEntryByTxt(X509Name* name, const std::string& field, int type, const std::string& bytes,
                          int loc, int set) {
    if (auto f = Fn<int(X509Name*, const char*, int, const unsigned char*, int, int, int)>(
            eX509_NAME_add_entry_by_txt))
        return f(name, field.c_str(), type, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<int>(bytes.size()), loc, set);
    return 0;
}

// Success is the length of the signature, not 1: a 2,048-bit RSA key gives 256. Sign last, since a
// later change to the certificate's content no longer matches the signature.
int X509Sign(X509Cert* cert, EvpPkey* key, const EvpMd* md) {
    if (auto f = Fn<int(X509Cert*, EvpPkey*, const EvpMd*)>(eX509_sign)) return f(cert, key, md);
    return 0;
}

// Sets time to the present moment plus adj seconds; 60 days are 60 * 86,400 = 5,184,000. With a
// null time the library allocates a new object, which the caller then has to free.
Asn1Time* X509GmtimeAdj(Asn1Time* time, long adj) {
    if (auto f = Fn<Asn1Time*(Asn1Time*, long)>(eX509_gmtime_adj)) return f(time, adj);
    return nullptr;
}

// The certificate receives a copy under either name of the entry, so the caller still frees time.
// The same holds for X509SetNotAfter.
int X509SetNotBefore(X509Cert* cert, const Asn1Time* time) {
    if (auto f = Fn<int(X509Cert*, const Asn1Time*)>(eX509_set1_notBefore)) return f(cert, time);
    return 0;
}

int X509SetNotAfter(X509Cert* cert, const Asn1Time* time) {
    if (auto f = Fn<int(X509Cert*, const Asn1Time*)>(eX509_set1_notAfter)) return f(cert, time);
    return 0;
}

Asn1Integer* X509GetSerialNumber(X509Cert* cert) {
    if (auto f = Fn<Asn1Integer*(X509Cert*)>(eX509_get_serialNumber)) return f(cert);
    return nullptr;
}

int I2dX509Bio(Bio* bio, X509Cert* cert) {
    if (auto f = Fn<int(Bio*, X509Cert*)>(ei2d_X509_bio)) return f(bio, cert);
    return 0;
}

// --- Keys and digests ---------------------------------------------------------

EvpPkey* EvpPkeyNew() {
    if (auto f = Fn<EvpPkey*()>(eEVP_PKEY_new)) return f();
    return nullptr;
}

void EvpPkeyFree(EvpPkey* key) {
    if (auto f = Fn<void(EvpPkey*)>(eEVP_PKEY_free)) f(key);
}

// On success the key takes over rawKey, which must then not be freed separately; on 0 it still
// belongs to the caller.
int EvpPkeyAssign(EvpPkey* key, int type, void* rawKey) {
    if (auto f = Fn<int(EvpPkey*, int, void*)>(eEVP_PKEY_assign)) return f(key, type, rawKey);
    return 0;
}

const EvpMd* EvpGetDigestByName(const std::string& name) {
    if (auto f = Fn<const EvpMd*(const char*)>(eEVP_get_digestbyname)) return f(name.c_str());
    return nullptr;
}

void EvpCleanup() {
    if (auto f = Fn<void()>(eEVP_cleanup)) f();
}

RsaKey* RsaGenerateKey(int bits, unsigned long exponent) {
    using Progress = void (*)(int, int, void*);
    if (auto f = Fn<RsaKey*(int, unsigned long, Progress, void*)>(eRSA_generate_key))
        return f(bits, exponent, nullptr, nullptr);
    return nullptr;
}

int I2dPrivateKeyBio(Bio* bio, EvpPkey* key) {
    if (auto f = Fn<int(Bio*, EvpPkey*)>(ei2d_PrivateKey_bio)) return f(bio, key);
    return 0;
}

// --- Errors -------------------------------------------------------------------

std::string ErrErrorStringN(unsigned long error, char* buf, std::size_t len) {
    if (!buf || len == 0) return {};
    if (auto f = Fn<void(unsigned long, char*, std::size_t)>(eERR_error_string_n)) f(error, buf, len);
    // The scan ends at len, so a buffer without a terminator is not read past its end. If the
    // entry is missing, the result is whatever text the caller had left in buf.
    std::size_t n = 0;
    while (n < len && buf[n] != '\0') ++n;
    return std::string(buf, n);
}

// Takes the oldest error off the calling thread's queue; 0 means that the queue is empty. The
// fallback is 1, so a missing library is not read as "no error", and it comes back at each call.
unsigned long ErrGetError() {
    if (auto f = Fn<unsigned long()>(eERR_get_error)) return f();
    return 1;
}

void ErrClearError() {
    if (auto f = Fn<void()>(eERR_clear_error)) f();
}

void ErrRemoveState(unsigned long pid) {
    if (auto f = Fn<void(unsigned long)>(eERR_remove_state)) f(pid);
}

void CryptoCleanupAllExData() {
    if (auto f = Fn<void()>(eCRYPTO_cleanup_all_ex_data)) f();
}

// --- Memory BIOs --------------------------------------------------------------

Bio* BioNew(const BioMethod* method) {
    if (auto f = Fn<Bio*(const BioMethod*)>(eBIO_new)) return f(method);
    return nullptr;
}

// Frees the whole chain that starts at bio, not just the first element.
void BioFreeAll(Bio* bio) {
    if (auto f = Fn<void(Bio*)>(eBIO_free_all)) f(bio);
}

// The method to pass to BioNew for a BIO that keeps its data in memory; it is shared and not
// freed.
const BioMethod* BioSMem() {
    if (auto f = Fn<const BioMethod*()>(eBIO_s_mem)) return f();
    return nullptr;
}

// For a memory BIO this is the number of bytes not yet read, which tells how large a buffer one
// BioRead needs to fetch them all.
std::size_t BioCtrlPending(Bio* bio) {
    if (auto f = Fn<std::size_t(Bio*)>(eBIO_ctrl_pending)) return f(bio);
    return 0;
}

int BioRead(Bio* bio, void* buf, int len) {
    if (auto f = Fn<int(Bio*, void*, int)>(eBIO_read)) return f(bio, buf, len);
    // Negative, so a missing library can't be mistaken for a number of bytes read; BioWrite does
    // the same.
    return -2;
}

int BioWrite(Bio* bio, const void* buf, int len) {
    if (auto f = Fn<int(Bio*, const void*, int)>(eBIO_write)) return f(bio, buf, len);
    return -2;
}

// --- PKCS#12 ------------------------------------------------------------------

Pkcs12* D2iPKCS12Bio(Bio* bio) {
    // The null second argument asks for a new object, which the caller releases with PKCS12Free.
    // Null comes back when the data cannot be decoded.
    if (auto f = Fn<Pkcs12*(Bio*, Pkcs12**)>(ed2i_PKCS12_bio)) return f(bio, nullptr);
    return nullptr;
}

// On success the caller owns what is stored in key, cert and ca, to be released with EvpPkeyFree,
// X509Free and SkX509PopFree. An empty password is passed as an empty string, not as null.
int PKCS12Parse(Pkcs12* p12, const std::string& password, EvpPkey** key, X509Cert** cert, OsslStack** ca) {
    if (auto f = Fn<int(Pkcs12*, const char*, EvpPkey**, X509Cert**, OsslStack**)>(ePKCS12_parse))
        return f(p12, password.c_str(), key, cert, ca);
    return 0;
}

void PKCS12Free(Pkcs12* p12) {
    if (auto f = Fn<void(Pkcs12*)>(ePKCS12_free)) f(p12);
}

// --- ASN.1 --------------------------------------------------------------------

Asn1Time* Asn1UtcTimeNew() {
    if (auto f = Fn<Asn1Time*()>(eASN1_UTCTIME_new)) return f();
    return nullptr;
}

void Asn1UtcTimeFree(Asn1Time* time) {
    if (auto f = Fn<void(Asn1Time*)>(eASN1_UTCTIME_free)) f(time);
}

// Changes the number in place. Applied to the result of X509GetSerialNumber, it therefore sets
// that certificate's serial number.
int Asn1IntegerSet(Asn1Integer* value, long v) {
    if (auto f = Fn<int(Asn1Integer*, long)>(eASN1_INTEGER_set)) return f(value, v);
    return 0;
}

// A number too large for a long comes back as -1, which is common for serial numbers as they may
// be up to 20 bytes long. The result is thus no unique key for a certificate.
long Asn1IntegerGet(const Asn1Integer* value) {
    if (auto f = Fn<long(const Asn1Integer*)>(eASN1_INTEGER_get)) return f(value);
    return 0;
}

}  // namespace vrel
