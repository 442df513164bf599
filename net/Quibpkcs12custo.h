// What the key derivations of a PKCS#12 file cost. A count of rounds alone
// does not tell it: a round of PBKDF2 over HMAC-SHA-512 takes more than one
// over HMAC-SHA-256, one over SHA3 about twice as long, one over Whirlpool
// three to four times, and a digest shorter than the key runs every round
// once per block of the key (PBKDF2-HMAC-SHA-512/224 for an AES-256 key
// runs each round twice). Each derivation is weighed by what a round of its
// algorithm costs in OpenSSL and by the blocks it makes, so that no file
// within the bound holds a load longer than the dearest file the openssl
// program exports with a million rounds.
#pragma once

#include <cstdint>

namespace vrel {

// The unit of cost is one round of PBKDF2-HMAC-SHA-256 making one block
// (the derivation of OpenSSL's own exports) as a machine without SHA
// instructions runs it, about 0.5 µs; costs are counted in hundredths of it.
inline constexpr std::int64_t kCustoPorRodada = 100;
// Highest cost of the key derivations a file asks for, in rounds of that
// unit: at most about 2 s on such a machine. It admits every form the
// openssl program exports with a million rounds: a million rounds with
// its defaults cost 2.4 million, its default safes with a Whirlpool MAC
// 3.7 million (the slowest to read), -legacy with both safes under 3DES
// and a Whirlpool MAC 3.8 million.
inline constexpr std::int64_t kMaxCustoPKCS12 = 4'000'000;

// Sums and products of counts and costs that stop at INT64_MAX (a count
// beyond 63 bits reads as the highest value); a product with a count of 0
// or less is 0.
std::int64_t SomarContagens(std::int64_t a, std::int64_t b);
std::int64_t MultiplicarContagens(std::int64_t a, std::int64_t b);

// How a derivation turns the password into key material.
enum class TKdfPKCS12 : std::uint8_t {
    Pbkdf2,  // PBES2 and PBMAC1: HMAC of the digest, two hashes a round per block
    Pkcs12,  // the PKCS#12 derivation (the MAC, the pbeWithSHA1And... algorithms): one hash a round per block
    Pbkdf1,  // PBES1 (pbeWithMD5AndDES and the like): one hash a round, one block
};

// The cost, in hundredths of the unit, of one derivation of `iteracoes`
// rounds making `octetos` bytes with the digest of that OpenSSL NID. A
// digest not known here costs as the dearest known, with the shortest
// output. Saturates at INT64_MAX.
std::int64_t CustoDerivacaoPKCS12(TKdfPKCS12 kdf, int nidResumo, std::int64_t iteracoes, std::int64_t octetos);

// The cost of scrypt with these parameters: ROMix runs N·r·p block
// mixes, and the PBKDF2 around it makes and reads 128·r·p bytes.
std::int64_t CustoScryptPKCS12(std::int64_t n, std::int64_t r, std::int64_t p);

// The digest of an HMAC algorithm that PBKDF2 takes as its PRF
// (hmacWithSHA256 and the like); 0 when it is not one.
int ResumoDoPrfPKCS12(int nidPrf);

}  // namespace vrel
