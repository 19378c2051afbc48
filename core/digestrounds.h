// The compression steps of MD5, HAVAL and SHA-1, shared by their own update
// functions and by the one-pass update that runs several over the same
// block (core/digestpass.cpp). Internal to the digests.
//
// Every step is a template on its step number, so that the rotation of the
// chaining variables, the message word and the constant are fixed at compile
// time and a whole block compiles to straight-line code. Message words are
// read straight from the input (little-endian) each time a step needs one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/cpufeatures.h"
#include "platform/lebytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_DIGEST_SHA_NI 1
#define KV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#endif

#define KV_DIGEST_INLINE __attribute__((always_inline)) inline

namespace digestrounds {

// The digests' little-endian words (MD5 and HAVAL blocks, counts and
// results).
KV_DIGEST_INLINE uint32_t LoadLittle32(const uint8_t* p) { return le::Get32(p); }
KV_DIGEST_INLINE void StoreLittle32(uint8_t* p, uint32_t v) { le::Put32(p, v); }

KV_DIGEST_INLINE uint32_t LoadBig32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A message bit count kept as two 32-bit words, low word first, advanced by
// a number of bytes (modulo 2^64 bits).
KV_DIGEST_INLINE void AddBitCount(uint32_t count[2], size_t bytes)
{
    uint64_t bits = (uint64_t(count[1]) << 32 | count[0]) + uint64_t(bytes) * 8;
    count[0] = static_cast<uint32_t>(bits);
    count[1] = static_cast<uint32_t>(bits >> 32);
}

// Feeds length bytes at p to a digest of B-byte blocks whose partial block
// is kept in buffer and whose message bit count is count: fills the buffer
// first, then calls compress(blocks, n) for n whole B-byte blocks, straight
// from the input where it can, and keeps what is left in the buffer.
template <size_t B, class Compress>
KV_DIGEST_INLINE void BufferedUpdate(uint32_t count[2], uint8_t* buffer, const uint8_t* p, size_t length,
                                     Compress compress)
{
    const size_t pos = (count[0] >> 3) & (B - 1);
    AddBitCount(count, length);
    if (pos != 0) {
        const size_t take = B - pos;
        if (length < take) {
            std::memcpy(buffer + pos, p, length);
            return;
        }
        std::memcpy(buffer + pos, p, take);
        compress(buffer, 1);
        p += take;
        length -= take;
    }
    if (length >= B)
        compress(p, length / B);
    p += length / B * B;
    length %= B;
    if (length != 0)
        std::memcpy(buffer, p, length);
}

// The number of padding bytes that bring a message position to end - 8
// modulo B, where the 8-byte length goes (B - 8 - pos, or one block more
// when fewer than 8 bytes are left).
template <size_t B, size_t End = B - 8>
constexpr size_t PaddingLength(uint32_t lowBitCount)
{
    const size_t pos = (lowBitCount >> 3) & (B - 1);
    return pos < End ? End - pos : End + B - pos;
}

// ---- MD5 (RFC 1321): 64 steps over a 64-byte block.

constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr int Md5Word(int step)
{
    const int j = step % 16;
    switch (step / 16) {
    case 0: return j;
    case 1: return (5 * j + 1) % 16;
    case 2: return (3 * j + 5) % 16;
    default: return (7 * j) % 16;
    }
}

// Step i on the chaining variables v (A, B, C, D rotating one place per
// step). The terms that do not depend on the newest variable are added
// first, so each step's dependency chain is short.
template <int i>
KV_DIGEST_INLINE void Md5Step(uint32_t* v, const uint8_t* block)
{
    uint32_t& a = v[(0 - i) & 3];
    const uint32_t b = v[(1 - i) & 3], c = v[(2 - i) & 3], d = v[(3 - i) & 3];
    uint32_t t = a + kMd5K[i] + LoadLittle32(block + 4 * Md5Word(i));
    if constexpr (i < 16) {
        t += d ^ (b & (c ^ d));
    } else if constexpr (i < 32) {
        t += c & ~d; // the two terms have no bits in common
        t += b & d;
    } else if constexpr (i < 48) {
        t += b ^ (c ^ d);
    } else {
        t += c ^ (b | ~d);
    }
    a = std::rotl(t, kMd5Shift[i / 16][i % 4]) + b;
}

template <size_t... I>
KV_DIGEST_INLINE void Md5Steps(uint32_t* v, const uint8_t* block, std::index_sequence<I...>)
{
    (Md5Step<static_cast<int>(I)>(v, block), ...);
}

// Compresses one 64-byte block into the state.
KV_DIGEST_INLINE void Md5Block(uint32_t state[4], const uint8_t* block)
{
    uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    Md5Steps(v, block, std::make_index_sequence<64>{});
    for (int k = 0; k < 4; ++k)
        state[k] += v[k];
}

// ---- HAVAL, three passes: 96 steps over a 128-byte block.

constexpr uint8_t kHavalWord[3][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
};

// The constants of passes 2 and 3 (pass 1 has none): the fraction of pi
// that follows the initial fingerprint.
constexpr uint32_t kHavalK[2][32] = {
    {0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
     0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
     0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
     0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5},
    {0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
     0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
     0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
     0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C},
};

// Step s (0 to 95) on the fingerprint words t (rotating one place per
// step). The Boolean function of each pass is written with its permutation
// of the inputs already applied and rearranged so that x0, the word written
// by the step before, enters last.
template <int s>
KV_DIGEST_INLINE void HavalStep(uint32_t* t, const uint8_t* block)
{
    constexpr int pass = s / 32, j = s % 32;
    uint32_t& x7 = t[(7 - j) & 7];
    const uint32_t x6 = t[(6 - j) & 7], x5 = t[(5 - j) & 7], x4 = t[(4 - j) & 7], x3 = t[(3 - j) & 7];
    const uint32_t x2 = t[(2 - j) & 7], x1 = t[(1 - j) & 7], x0 = t[(0 - j) & 7];
    uint32_t add = std::rotr(x7, 11) + LoadLittle32(block + 4 * kHavalWord[pass][j]);
    uint32_t f;
    if constexpr (pass == 0) {
        f = ((x2 & (x4 ^ x3)) ^ (x5 & x1) ^ x4) ^ (x6 & x0);
    } else if constexpr (pass == 1) {
        add += kHavalK[0][j];
        const uint32_t b = x5 & x3;
        f = ((x5 & ((x1 & x2) ^ x4 ^ x6)) ^ (x1 & (x3 ^ x2)) ^ x6 ^ b) ^ (x0 & (x2 ^ b));
    } else {
        add += kHavalK[1][j];
        f = ((x3 & ((x5 & x4) ^ x6)) ^ (x5 & x2) ^ (x4 & x1)) ^ (x0 & ~x3);
    }
    x7 = std::rotr(f, 7) + add;
}

template <size_t... I>
KV_DIGEST_INLINE void HavalSteps(uint32_t* t, const uint8_t* block, std::index_sequence<I...>)
{
    (HavalStep<static_cast<int>(I)>(t, block), ...);
}

// Compresses one 128-byte block into the fingerprint.
KV_DIGEST_INLINE void HavalBlock(uint32_t fingerprint[8], const uint8_t* block)
{
    uint32_t t[8];
    for (int k = 0; k < 8; ++k)
        t[k] = fingerprint[k];
    HavalSteps(t, block, std::make_index_sequence<96>{});
    for (int k = 0; k < 8; ++k)
        fingerprint[k] += t[k];
}

// ---- SHA-1 (FIPS 180-1): 80 steps over a 64-byte block.

// The portable rounds: the chaining variables v (A to E rotating one place
// per step) and the message schedule w as a ring of sixteen words.
struct cSha1Rounds {
    uint32_t v[5];
    uint32_t w[16];

    KV_DIGEST_INLINE void Load(const uint32_t state[5])
    {
        for (int k = 0; k < 5; ++k)
            v[k] = state[k];
    }
    KV_DIGEST_INLINE void Add(uint32_t state[5]) const
    {
        for (int k = 0; k < 5; ++k)
            state[k] += v[k];
    }

    static constexpr int Slot(int k, int i) { return ((k - i) % 5 + 5) % 5; }

    template <int i>
    KV_DIGEST_INLINE void Step(const uint8_t* block)
    {
        const uint32_t a = v[Slot(0, i)];
        uint32_t& b = v[Slot(1, i)];
        const uint32_t c = v[Slot(2, i)], d = v[Slot(3, i)];
        uint32_t& e = v[Slot(4, i)];
        uint32_t x;
        if constexpr (i < 16)
            x = w[i] = LoadBig32(block + 4 * i);
        else
            x = w[i & 15] = std::rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
        e += x;
        if constexpr (i < 20)
            e += 0x5A827999 + (d ^ (b & (c ^ d)));
        else if constexpr (i < 40)
            e += 0x6ED9EBA1 + (b ^ c ^ d);
        else if constexpr (i < 60)
            e += 0x8F1BBCDC + ((b & c) + (d & (b ^ c))); // majority; the terms share no bits
        else
            e += 0xCA62C1D6 + (b ^ c ^ d);
        e += std::rotl(a, 5);
        b = std::rotl(b, 30);
    }

    template <size_t... I>
    KV_DIGEST_INLINE void Steps(const uint8_t* block, std::index_sequence<I...>)
    {
        (Step<static_cast<int>(I)>(block), ...);
    }
};

#ifdef KV_DIGEST_SHA_NI

inline bool HaveShaNi() { return CpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3); }

// The rounds on the SHA instructions, four at a time. abcd and e0 carry the
// chaining values from block to block (A to D in reverse order, E in the top
// lane); m holds a block's message schedule as four vectors of four words,
// worked forward a group ahead of its use; e the two alternating E values.
struct cSha1NiRounds {
    __m128i abcd, e0;
    __m128i abcdSaved, e0Saved, e[2], m[4];

    KV_SHA_TARGET KV_DIGEST_INLINE void Load(const uint32_t state[5])
    {
        abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
        e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    }
    KV_SHA_TARGET KV_DIGEST_INLINE void Store(uint32_t state[5]) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
        state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
    }
    KV_SHA_TARGET KV_DIGEST_INLINE void BeginBlock(const uint8_t* block)
    {
        const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
        abcdSaved = abcd;
        e0Saved = e0;
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k)), reverse);
        e[0] = e0;
    }
    // Rounds 4g to 4g+3.
    template <int g>
    KV_SHA_TARGET KV_DIGEST_INLINE void Group()
    {
        __m128i& cur = e[g & 1];
        if constexpr (g == 0)
            cur = _mm_add_epi32(cur, m[0]);
        else
            cur = _mm_sha1nexte_epu32(cur, m[g & 3]);
        e[(g + 1) & 1] = abcd;
        if constexpr (g >= 3 && g <= 18)
            m[(g + 1) & 3] = _mm_sha1msg2_epu32(m[(g + 1) & 3], m[g & 3]);
        abcd = _mm_sha1rnds4_epu32(abcd, cur, g / 5);
        if constexpr (g >= 1 && g <= 16)
            m[(g + 3) & 3] = _mm_sha1msg1_epu32(m[(g + 3) & 3], m[g & 3]);
        if constexpr (g >= 2 && g <= 17)
            m[(g + 2) & 3] = _mm_xor_si128(m[(g + 2) & 3], m[g & 3]);
    }
    template <size_t... G>
    KV_SHA_TARGET KV_DIGEST_INLINE void Groups(std::index_sequence<G...>)
    {
        (Group<static_cast<int>(G)>(), ...);
    }
    // The last group left E in e[1]; its successor in e[0] becomes the next
    // block's E.
    KV_SHA_TARGET KV_DIGEST_INLINE void EndBlock()
    {
        e0 = _mm_sha1nexte_epu32(e[0], e0Saved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
};

#endif

} // namespace digestrounds
