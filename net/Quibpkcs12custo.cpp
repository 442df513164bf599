// The weights are OpenSSL 3.0's own time per round in the functions the
// reader's derivations run (PKCS5_PBKDF2_HMAC for PBES2, the PKCS#12
// derivation for the MAC and the pbeWithSHA1And... algorithms), on an
// x86-64 machine with and without its SHA instructions, the slower of the
// two, divided by the unit's 0.5 µs and rounded up to five hundredths. The
// digests the SHA instructions do not speed up (MD4, MD5, the SHA-512
// family) and SHA-1 are weighed by what whole loads at the bound took in
// the bench_pkcs12 benchmark, which runs them slower than a round measured
// alone. The benchmark checks them: a file at the bound, whatever its
// algorithm, loads in about the time the openssl program takes for the
// dearest file it exports with a million rounds.
#include "net/Quibpkcs12custo.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace vrel {

namespace {

struct TResumo {
    int nid;
    int octetos;  // the digest's output
    int hmac;     // a PBKDF2 round (HMAC: two hashes and their set-up), per block
    int hash;     // a round of the PKCS#12 derivation or of PBKDF1, per block
};

// In hundredths of the unit.
constexpr TResumo kResumos[] = {
    {NID_md4, 16, 85, 35},          {NID_md5, 16, 105, 55},          {NID_sha1, 20, 80, 35},
    {NID_sha224, 28, 100, 40},      {NID_sha256, 32, 100, 40},       {NID_sha384, 48, 140, 60},
    {NID_sha512, 64, 140, 60},      {NID_sha512_224, 28, 140, 60},   {NID_sha512_256, 32, 140, 60},
    {NID_sha3_224, 28, 225, 100},   {NID_sha3_256, 32, 225, 100},    {NID_sha3_384, 48, 225, 100},
    {NID_sha3_512, 64, 225, 100},   {NID_shake128, 16, 225, 100},    {NID_shake256, 32, 225, 100},
    {NID_sm3, 32, 170, 70},         {NID_ripemd160, 20, 145, 70},    {NID_whirlpool, 64, 345, 170},
    {NID_blake2b512, 64, 165, 45},  {NID_blake2s256, 32, 135, 40},
};

// A digest not in the table: the dearest, with the shortest output.
constexpr TResumo kDesconhecido = {0, 16, 345, 170};

const TResumo& Resumo(int nid) {
    const auto* r =
        std::find_if(std::begin(kResumos), std::end(kResumos), [nid](const TResumo& x) { return x.nid == nid; });
    return r == std::end(kResumos) ? kDesconhecido : *r;
}

// scrypt per N·r·p (ROMix over a table of up to 32 MiB, the largest OpenSSL
// allows a PBE), and per r·p (the PBKDF2 of 128·r·p bytes around it).
constexpr std::int64_t kScryptPorNrp = 100;
constexpr std::int64_t kScryptPorRp = 300;

}  // namespace

std::int64_t SomarContagens(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kSemLimite = std::numeric_limits<std::int64_t>::max();
    return a > kSemLimite - b ? kSemLimite : a + b;
}

std::int64_t MultiplicarContagens(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kSemLimite = std::numeric_limits<std::int64_t>::max();
    if (a <= 0 || b <= 0) return 0;
    return a > kSemLimite / b ? kSemLimite : a * b;
}

std::int64_t CustoDerivacaoPKCS12(TKdfPKCS12 kdf, int nidResumo, std::int64_t iteracoes, std::int64_t octetos) {
    const TResumo& r = Resumo(nidResumo);
    // PBKDF1 makes one digest's output, whatever the key; the others run
    // every round once per block of the output.
    const std::int64_t blocos =
        kdf == TKdfPKCS12::Pbkdf1 ? 1 : std::max<std::int64_t>(1, (octetos + r.octetos - 1) / r.octetos);
    const std::int64_t peso = kdf == TKdfPKCS12::Pbkdf2 ? r.hmac : r.hash;
    return MultiplicarContagens(MultiplicarContagens(iteracoes, blocos), peso);
}

std::int64_t CustoScryptPKCS12(std::int64_t n, std::int64_t r, std::int64_t p) {
    const std::int64_t rp = MultiplicarContagens(r, p);
    return SomarContagens(MultiplicarContagens(MultiplicarContagens(n, rp), kScryptPorNrp),
                          MultiplicarContagens(rp, kScryptPorRp));
}

int ResumoDoPrfPKCS12(int nidPrf) {
    switch (nidPrf) {
        case NID_hmacWithSHA1:
        case NID_hmac_sha1: return NID_sha1;
        case NID_hmacWithMD5:
        case NID_hmac_md5: return NID_md5;
        case NID_hmacWithSHA224: return NID_sha224;
        case NID_hmacWithSHA256: return NID_sha256;
        case NID_hmacWithSHA384: return NID_sha384;
        case NID_hmacWithSHA512: return NID_sha512;
        case NID_hmacWithSHA512_224: return NID_sha512_224;
        case NID_hmacWithSHA512_256: return NID_sha512_256;
        case NID_hmac_sha3_224: return NID_sha3_224;
        case NID_hmac_sha3_256: return NID_sha3_256;
        case NID_hmac_sha3_384: return NID_sha3_384;
        case NID_hmac_sha3_512: return NID_sha3_512;
        default: return 0;
    }
}

}  // namespace vrel
