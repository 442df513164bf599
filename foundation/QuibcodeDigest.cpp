// MD5 (RFC 1321), HMAC-MD5 (RFC 2104) and SHA-1 (FIPS 180-1) of the codec
// unit. SHA-1 uses the processor's SHA instructions when it has them and a
// portable implementation otherwise.
#include "foundation/Quibcode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// This marks only that the compiler can build the SHA instruction path; whether the running
// processor may enter it is decided at run time by CpuHasShaNi.
#define VREL_SHA_NI 1
#endif

namespace vrel {

namespace {

// The copy through memcpy lets p have any alignment, which matters because Compress is handed
// pointers straight into the caller's data. The swap is resolved at compile time and costs nothing
// on a little-endian machine.
inline std::uint32_t LoadLE32(const unsigned char* p) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap32(x);
    return x;
}

inline std::uint32_t LoadBE32(const unsigned char* p) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap32(x);
    return x;
}

inline void StoreLE32(unsigned char* p, std::uint32_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap32(x);
    std::memcpy(p, &x, 4);
}

inline void StoreBE32(unsigned char* p, std::uint32_t x) {
    if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap32(x);
    std::memcpy(p, &x, 4);
}

// ---- Block-hash frame shared by MD5 and SHA-1 ----------------------------------
// Buffers a partial block, hands whole blocks to the compression function and
// appends the standard padding with the bit length (little-endian for MD5,
// big-endian for SHA-1).
template <typename Algo>
class BlockHash {
public:
    // buffer_ stays uninitialised on purpose: only its first used_ bytes are ever meaningful, and
    // used_ starts at 0.
    BlockHash() { Algo::Init(state_); }

    // Between calls used_ is below 64, so a full block never waits in the buffer. With used_ = 60
    // and n = 200, 4 bytes complete the buffered block, the next 192 are compressed in place as 3
    // blocks, and the last 4 are kept for later.
    void Update(const unsigned char* data, std::size_t n) {
        length_ += n;
        if (used_ > 0) {
            const std::size_t take = n < 64 - used_ ? n : 64 - used_;
            std::memcpy(buffer_ + used_, data, take);
            used_ += take;
            data += take;
            n -= take;
            // The piece was too short to fill the block, so it is wholly stored; going on would
            // compress a block whose end holds stale bytes.
            if (used_ < 64) return;
            Algo::Compress(state_, buffer_, 1);
            used_ = 0;
        }
        if (n >= 64) {
            Algo::Compress(state_, data, n / 64);
            data += n / 64 * 64;
            n %= 64;
        }
        // The buffer is empty here, either from the start or because it was just compressed, so
        // the remainder goes to its beginning.
        if (n > 0) {
            std::memcpy(buffer_, data, n);
            used_ = n;
        }
    }

    void Update(std::string_view s) { Update(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

    // The padding is run through Update like ordinary data, which changes state_ and length_. An
    // object therefore gives one digest and must not be fed or finished again.
    RawByteString Final() {
        // The length has to be taken before the padding is added, since Update counts the padding
        // bytes into length_ too.
        const std::uint64_t bits = length_ * 8;
        unsigned char tail[128] = {0x80};
        // The padding brings the data to 56 bytes past a block boundary, leaving 8 for the length.
        // With used_ = 55 it is the single byte 0x80; with used_ = 56 there is no room left, so it
        // is 64 bytes and a further block follows. It is thus 1 to 64 bytes long, and with the
        // length at most 72 bytes of tail are used.
        const std::size_t padLen = (used_ < 56 ? 56 : 120) - used_;
        unsigned char* len = tail + padLen;
        for (int i = 0; i < 8; ++i) {
            // Big-endian output starts with the top byte (shifts 56, 48, ... 0), little-endian
            // with the lowest (0, 8, ... 56).
            const int shift = Algo::kBigEndian ? 56 - 8 * i : 8 * i;
            len[i] = static_cast<unsigned char>(bits >> shift);
        }
        // This call always ends on a block boundary, so the last block is compressed here and
        // state_ holds the finished hash.
        Update(tail, padLen + 8);
        RawByteString out(Algo::kWords * 4, '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        for (std::size_t i = 0; i < Algo::kWords; ++i) {
            if (Algo::kBigEndian) StoreBE32(o + 4 * i, state_[i]);
            else StoreLE32(o + 4 * i, state_[i]);
        }
        return out;
    }

private:
    std::uint32_t state_[Algo::kWords];
    unsigned char buffer_[64];
    // Count of valid bytes at the start of buffer_.
    std::size_t used_ = 0;
    // Total bytes hashed so far, not bits; Final does the conversion.
    std::uint64_t length_ = 0;
};

// ---- MD5 ---------------------------------------------------------------------

#define VREL_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);              \
    a = std::rotl(a, s) + b

// Bitwise choice: where a bit of x is 1 the result takes y, elsewhere z. It equals (x & y) | (~x &
// z) with one operation less.
inline std::uint32_t Md5F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice as Md5F, but z selects between x (bit 1) and y (bit 0).
inline std::uint32_t Md5G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t Md5H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t Md5I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// What BlockHash requires of an Algo: kWords state words, the byte order of length and output,
// Init, and a Compress that takes any number of consecutive 64-byte blocks.
struct Md5Algo {
    static constexpr std::size_t kWords = 4;
    static constexpr bool kBigEndian = false;

    static void Init(std::uint32_t* h) {
        h[0] = 0x67452301;
        h[1] = 0xefcdab89;
        h[2] = 0x98badcfe;
        h[3] = 0x10325476;
    }

    static void Compress(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (; blocks > 0; --blocks, p += 64) {
            std::uint32_t x[16];
            for (int i = 0; i < 16; ++i) x[i] = LoadLE32(p + 4 * i);
            // The values before the block are kept because they are added back after the 64 steps.
            const std::uint32_t aa = a, bb = b, cc = c, dd = d;

            // Each step changes only its first variable, and the argument lists rotate (a, d, c,
            // b) so that no values need moving. Every step reads the results of the previous ones,
            // so the order is fixed. This first round takes the words in sequence.
            VREL_MD5_STEP(Md5F, a, b, c, d, x[0], 0xd76aa478, 7);
            VREL_MD5_STEP(Md5F, d, a, b, c, x[1], 0xe8c7b756, 12);
            VREL_MD5_STEP(Md5F, c, d, a, b, x[2], 0x242070db, 17);
            VREL_MD5_STEP(Md5F, b, c, d, a, x[3], 0xc1bdceee, 22);
            VREL_MD5_STEP(Md5F, a, b, c, d, x[4], 0xf57c0faf, 7);
            VREL_MD5_STEP(Md5F, d, a, b, c, x[5], 0x4787c62a, 12);
            VREL_MD5_STEP(Md5F, c, d, a, b, x[6], 0xa8304613, 17);
            VREL_MD5_STEP(Md5F, b, c, d, a, x[7], 0xfd469501, 22);
            VREL_MD5_STEP(Md5F, a, b, c, d, x[8], 0x698098d8, 7);
            VREL_MD5_STEP(Md5F, d, a, b, c, x[9], 0x8b44f7af, 12);
            VREL_MD5_STEP(Md5F, c, d, a, b, x[10], 0xffff5bb1, 17);
            VREL_MD5_STEP(Md5F, b, c, d, a, x[11], 0x895cd7be, 22);
            VREL_MD5_STEP(Md5F, a, b, c, d, x[12], 0x6b901122, 7);
            VREL_MD5_STEP(Md5F, d, a, b, c, x[13], 0xfd987193, 12);
            VREL_MD5_STEP(Md5F, c, d, a, b, x[14], 0xa679438e, 17);
            VREL_MD5_STEP(Md5F, b, c, d, a, x[15], 0x49b40821, 22);

            // Second round: the word index starts at 1 and advances by 5 modulo 16 (1, 6, 11, 0,
            // ...).
            VREL_MD5_STEP(Md5G, a, b, c, d, x[1], 0xf61e2562, 5);
            VREL_MD5_STEP(Md5G, d, a, b, c, x[6], 0xc040b340, 9);
            VREL_MD5_STEP(Md5G, c, d, a, b, x[11], 0x265e5a51, 14);
            VREL_MD5_STEP(Md5G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
            VREL_MD5_STEP(Md5G, a, b, c, d, x[5], 0xd62f105d, 5);
            VREL_MD5_STEP(Md5G, d, a, b, c, x[10], 0x02441453, 9);
            VREL_MD5_STEP(Md5G, c, d, a, b, x[15], 0xd8a1e681, 14);
            VREL_MD5_STEP(Md5G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
            VREL_MD5_STEP(Md5G, a, b, c, d, x[9], 0x21e1cde6, 5);
            VREL_MD5_STEP(Md5G, d, a, b, c, x[14], 0xc33707d6, 9);
            VREL_MD5_STEP(Md5G, c, d, a, b, x[3], 0xf4d50d87, 14);
            VREL_MD5_STEP(Md5G, b, c, d, a, x[8], 0x455a14ed, 20);
            VREL_MD5_STEP(Md5G, a, b, c, d, x[13], 0xa9e3e905, 5);
            VREL_MD5_STEP(Md5G, d, a, b, c, x[2], 0xfcefa3f8, 9);
            VREL_MD5_STEP(Md5G, c, d, a, b, x[7], 0x676f02d9, 14);
            VREL_MD5_STEP(Md5G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

            // Third round: the index starts at 5 and advances by 3 modulo 16 (5, 8, 11, 14, 1,
            // ...).
            VREL_MD5_STEP(Md5H, a, b, c, d, x[5], 0xfffa3942, 4);
            VREL_MD5_STEP(Md5H, d, a, b, c, x[8], 0x8771f681, 11);
            VREL_MD5_STEP(Md5H, c, d, a, b, x[11], 0x6d9d6122, 16);
            VREL_MD5_STEP(Md5H, b, c, d, a, x[14], 0xfde5380c, 23);
            VREL_MD5_STEP(Md5H, a, b, c, d, x[1], 0xa4beea44, 4);
            VREL_MD5_STEP(Md5H, d, a, b, c, x[4], 0x4bdecfa9, 11);
            VREL_MD5_STEP(Md5H, c, d, a, b, x[7], 0xf6bb4b60, 16);
            VREL_MD5_STEP(Md5H, b, c, d, a, x[10], 0xbebfbc70, 23);
            VREL_MD5_STEP(Md5H, a, b, c, d, x[13], 0x289b7ec6, 4);
            VREL_MD5_STEP(Md5H, d, a, b, c, x[0], 0xeaa127fa, 11);
            VREL_MD5_STEP(Md5H, c, d, a, b, x[3], 0xd4ef3085, 16);
            VREL_MD5_STEP(Md5H, b, c, d, a, x[6], 0x04881d05, 23);
            VREL_MD5_STEP(Md5H, a, b, c, d, x[9], 0xd9d4d039, 4);
            VREL_MD5_STEP(Md5H, d, a, b, c, x[12], 0xe6db99e5, 11);
            VREL_MD5_STEP(Md5H, c, d, a, b, x[15], 0x1fa27cf8, 16);
            VREL_MD5_STEP(Md5H, b, c, d, a, x[2], 0xc4ac5665, 23);

            // Fourth round: the index starts at 0 and advances by 7 modulo 16 (0, 7, 14, 5, ...).
            VREL_MD5_STEP(Md5I, a, b, c, d, x[0], 0xf4292244, 6);
            VREL_MD5_STEP(Md5I, d, a, b, c, x[7], 0x432aff97, 10);
            VREL_MD5_STEP(Md5I, c, d, a, b, x[14], 0xab9423a7, 15);
            VREL_MD5_STEP(Md5I, b, c, d, a, x[5], 0xfc93a039, 21);
            VREL_MD5_STEP(Md5I, a, b, c, d, x[12], 0x655b59c3, 6);
            VREL_MD5_STEP(Md5I, d, a, b, c, x[3], 0x8f0ccc92, 10);
            VREL_MD5_STEP(Md5I, c, d, a, b, x[10], 0xffeff47d, 15);
            VREL_MD5_STEP(Md5I, b, c, d, a, x[1], 0x85845dd1, 21);
            VREL_MD5_STEP(Md5I, a, b, c, d, x[8], 0x6fa87e4f, 6);
            VREL_MD5_STEP(Md5I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
            VREL_MD5_STEP(Md5I, c, d, a, b, x[6], 0xa3014314, 15);
            VREL_MD5_STEP(Md5I, b, c, d, a, x[13], 0x4e0811a1, 21);
            VREL_MD5_STEP(Md5I, a, b, c, d, x[4], 0xf7537e82, 6);
            VREL_MD5_STEP(Md5I, d, a, b, c, x[11], 0xbd3af235, 10);
            VREL_MD5_STEP(Md5I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
            VREL_MD5_STEP(Md5I, b, c, d, a, x[9], 0xeb86d391, 21);

            // Adding the starting values makes the step function hard to run backwards; the sums
            // are also the chaining input of the next block.
            a += aa;
            b += bb;
            c += cc;
            d += dd;
        }
        h[0] = a;
        h[1] = b;
        h[2] = c;
        h[3] = d;
    }
};

#undef VREL_MD5_STEP

// ---- SHA-1 -------------------------------------------------------------------

// One round of SHA-1, fully resolved at compile time: the five working
// variables rotate their roles from round to round instead of being moved,
// and the message schedule runs in a ring of sixteen words.
template <int T>
inline __attribute__((always_inline)) void Sha1Step(std::uint32_t (&s)[5], std::uint32_t (&w)[16]) {
    // In round 0 the roles a to e are s[0] to s[4]. In round 1 a is s[4], the word round 0 has
    // just computed as e, and b is s[0], the former a. That is the usual shift of the five
    // variables without a copy.
    std::uint32_t& a = s[(5 - T % 5) % 5];
    std::uint32_t& b = s[(6 - T % 5) % 5];
    std::uint32_t& c = s[(7 - T % 5) % 5];
    std::uint32_t& d = s[(8 - T % 5) % 5];
    std::uint32_t& e = s[(9 - T % 5) % 5];
    std::uint32_t wt;
    if constexpr (T < 16) {
        wt = w[T];
    } else {
        // The indices stand for T-3, T-8, T-14 and T-16 modulo 16. For T = 16 they are 13, 8, 2
        // and 0, and the new word overwrites w[0], which no later round needs.
        wt = std::rotl(w[(T + 13) & 15] ^ w[(T + 8) & 15] ^ w[(T + 2) & 15] ^ w[T & 15], 1);
        w[T & 15] = wt;
    }
    if constexpr (T < 20) {
        // The middle term picks c where b has a 1 bit and d elsewhere.
        e += std::rotl(a, 5) + (d ^ (b & (c ^ d))) + 0x5a827999u + wt;
    } else if constexpr (T < 40) {
        e += std::rotl(a, 5) + (b ^ c ^ d) + 0x6ed9eba1u + wt;
    } else if constexpr (T < 60) {
        // The middle term is the bitwise majority of b, c and d.
        e += std::rotl(a, 5) + ((b & c) | (d & (b | c))) + 0x8f1bbcdcu + wt;
    } else {
        e += std::rotl(a, 5) + (b ^ c ^ d) + 0xca62c1d6u + wt;
    }
    // This must follow the update of e, which uses the unrotated b; the next round sees this word
    // as its c.
    b = std::rotl(b, 30);
}

// The fold over the comma operator runs the rounds strictly in ascending T, as each depends on the
// one before.
template <int... T>
inline __attribute__((always_inline)) void Sha1Steps(std::uint32_t (&s)[5], std::uint32_t (&w)[16],
                                                     std::integer_sequence<int, T...>) {
    (Sha1Step<T>(s, w), ...);
}

void Sha1CompressPortable(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE32(p + 4 * i);
        std::uint32_t s[5] = {h[0], h[1], h[2], h[3], h[4]};
        // 80 is a multiple of 5, so after the last round the roles are back at s[0] to s[4] and
        // can be added to h index by index.
        Sha1Steps(s, w, std::make_integer_sequence<int, 80>{});
        for (int i = 0; i < 5; ++i) h[i] += s[i];
    }
}

#ifdef VREL_SHA_NI
// The SHA extension code is compiled for those instructions function by
// function, so the rest of the unit keeps the baseline instruction set and
// both gcc and clang accept it; it runs only after CpuHasShaNi says so.
#define VREL_SHA_NI_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// One group of four rounds (G = 0..19) with the message schedule that runs
// three groups ahead: msg[G % 4] holds the words of group G when it is used.
template <int G>
VREL_SHA_NI_TARGET inline __attribute__((always_inline)) void Sha1NiGroup(__m128i& abcd, __m128i& e, __m128i& saved, __m128i (&msg)[4]) {
    // Only the top lane of e carries the working variable. In group 0 it is the plain e and is
    // just added to the message words. Later the e of a group is the a of four rounds earlier
    // rotated by 30, which sha1nexte derives from saved while adding the words.
    if constexpr (G == 0) {
        e = _mm_add_epi32(e, msg[0]);
    } else {
        e = _mm_sha1nexte_epu32(saved, msg[G % 4]);
    }
    // Must come before the rounds overwrite abcd, since the next group takes its e from this
    // value.
    saved = abcd;
    // Finish the words of group G + 1, continue those of G + 2 and G + 3.
    if constexpr (G >= 3 && G <= 18) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], msg[G % 4]);
    // G / 5 chooses the round function and constant: groups 0 to 4 use 0, 5 to 9 use 1, 10 to 14
    // use 2 and 15 to 19 use 3.
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
    // New words take three steps in successive groups. Those of group 4 go into msg[0]: sha1msg1
    // at G = 1, the xor below at G = 2 and sha1msg2 at G = 3. The upper bounds 16, 17 and 18 stop
    // each step once group 19 has been served.
    if constexpr (G >= 1 && G <= 16) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], msg[G % 4]);
    if constexpr (G >= 2 && G <= 17) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], msg[G % 4]);
}

template <int... G>
VREL_SHA_NI_TARGET inline __attribute__((always_inline)) void Sha1NiRounds(__m128i& abcd, __m128i& e, __m128i& saved, __m128i (&msg)[4],
                                                        std::integer_sequence<int, G...>) {
    (Sha1NiGroup<G>(abcd, e, saved, msg), ...);
}

VREL_SHA_NI_TARGET void Sha1CompressShaNi(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
    // Reverses all 16 bytes, which both turns the words from big-endian and puts the first word in
    // the top lane, where the SHA instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four lanes, so h[0] lands in the top one; the same shuffle undoes this at
    // the end.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i) {
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
        }
        __m128i e = e0;
        // Group 0 writes saved before any group reads it.
        __m128i saved;
        Sha1NiRounds(abcd, e, saved, msg, std::make_integer_sequence<int, 20>{});
        // After the last group saved holds abcd from before it, so its rotated a is the final e;
        // sha1nexte adds the block's starting e in the same instruction.
        e0 = _mm_sha1nexte_epu32(saved, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool CpuHasShaNi() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // These bits are read before the second CPUID query overwrites c. The byte shuffle needs SSSE3
    // and the lane extract SSE4.1, so the SHA bit alone is not enough.
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    // Fails when the processor has no leaf 7, which means the portable path.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}
#endif

using Sha1CompressFn = void (*)(std::uint32_t*, const unsigned char*, std::size_t);

Sha1CompressFn ChooseSha1Compress() {
#ifdef VREL_SHA_NI
    if (CpuHasShaNi()) return Sha1CompressShaNi;
#endif
    return Sha1CompressPortable;
}

struct Sha1Algo {
    static constexpr std::size_t kWords = 5;
    static constexpr bool kBigEndian = true;

    static void Init(std::uint32_t* h) {
        h[0] = 0x67452301;
        h[1] = 0xefcdab89;
        h[2] = 0x98badcfe;
        h[3] = 0x10325476;
        h[4] = 0xc3d2e1f0;
    }

    static void Compress(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
        // The processor is queried once, at the first block hashed; initialisation of a local
        // static is thread-safe.
        static const Sha1CompressFn compress = ChooseSha1Compress();
        compress(h, p, blocks);
    }
};

// BlockHash calls Algo::Compress by name at compile time, so hiding the inherited one is enough;
// Init and the constants stay shared.
struct Sha1PortableAlgo : Sha1Algo {
    static void Compress(std::uint32_t* h, const unsigned char* p, std::size_t blocks) {
        Sha1CompressPortable(h, p, blocks);
    }
};

}  // namespace

RawByteString MD5Digest(std::string_view value) {
    BlockHash<Md5Algo> md5;
    md5.Update(value);
    return md5.Final();
}

RawByteString HmacMD5(std::string_view text, std::string_view key) {
    // Declared outside the if because key may become a view of it and is read further down.
    RawByteString shortKey;
    // A key of exactly 64 bytes is used as it is; from 65 bytes on, its 16-byte digest takes its
    // place.
    if (key.size() > 64) {
        shortKey = MD5Digest(key);
        key = shortKey;
    }
    unsigned char inner[64];
    unsigned char outer[64];
    for (std::size_t i = 0; i < 64; ++i) {
        // Shorter keys, the empty one included, are filled up with zero bytes to one block.
        const unsigned char k = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
        inner[i] = k ^ 0x36;
        outer[i] = k ^ 0x5C;
    }
    // The result is MD5(outer + MD5(inner + text)); each pad fills exactly one block and has to go
    // in ahead of the data.
    BlockHash<Md5Algo> in;
    in.Update(inner, 64);
    in.Update(text);
    const RawByteString innerDigest = in.Final();
    BlockHash<Md5Algo> out;
    out.Update(outer, 64);
    out.Update(innerDigest);
    return out.Final();
}

RawByteString SHA1Digest(std::string_view value) {
    BlockHash<Sha1Algo> sha1;
    sha1.Update(value);
    return sha1.Final();
}

// Defined here so that the header does not need to know BlockHash.
struct TSha1::TState {
    BlockHash<Sha1Algo> hash;
};

TSha1::TSha1() : state_(std::make_unique<TState>()) {}

// Has to stand where TState is complete, because unique_ptr deletes it here.
TSha1::~TSha1() = default;

void TSha1::Update(std::string_view piece) { state_->hash.Update(piece); }

RawByteString TSha1::Final() { return state_->hash.Final(); }

RawByteString detail::SHA1DigestPortable(std::string_view value) {
    BlockHash<Sha1PortableAlgo> sha1;
    sha1.Update(value);
    return sha1.Final();
}

}  // namespace vrel
