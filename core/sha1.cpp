#include "core/sha1.h"

#include "core/cpufeatures.h"
#include "core/digestrounds.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_SHA1_SHANI 1
#endif

using namespace digestrounds;

namespace {

KV_DIGEST_INLINE uint32_t LoadBig32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr int Slot(int k, int i) { return ((k - i) % 5 + 5) % 5; }

// Step i on the chaining variables v (A to E rotating one place per step)
// with the message schedule w kept as a ring of sixteen words.
template <int i>
KV_DIGEST_INLINE void Step(uint32_t* v, uint32_t* w, const uint8_t* block)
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
KV_DIGEST_INLINE void Steps(uint32_t* v, uint32_t* w, const uint8_t* block, std::index_sequence<I...>)
{
    (Step<static_cast<int>(I)>(v, w, block), ...);
}

void CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t n)
{
    for (; n != 0; --n, blocks += 64) {
        uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
        uint32_t w[16];
        Steps(v, w, blocks, std::make_index_sequence<80>{});
        for (int k = 0; k < 5; ++k)
            state[k] += v[k];
    }
}

#ifdef KV_SHA1_SHANI

#define KV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Rounds 4g to 4g+3 with the SHA instructions. m holds the message schedule
// as four vectors of four words, worked forward a group ahead of its use; e
// the two alternating E values.
template <int g>
KV_SHA_TARGET KV_DIGEST_INLINE void ShaNiGroup(__m128i& abcd, __m128i* e, __m128i* m)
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
KV_SHA_TARGET KV_DIGEST_INLINE void ShaNiGroups(__m128i& abcd, __m128i* e, __m128i* m, std::index_sequence<G...>)
{
    (ShaNiGroup<static_cast<int>(G)>(abcd, e, m), ...);
}

KV_SHA_TARGET void CompressShaNi(uint32_t state[5], const uint8_t* blocks, size_t n)
{
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; n != 0; --n, blocks += 64) {
        const __m128i abcdSaved = abcd, e0Saved = e0;
        __m128i m[4];
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k)), reverse);
        __m128i e[2] = {e0, e0};
        ShaNiGroups(abcd, e, m, std::make_index_sequence<20>{});
        // Group 19 left E in e[1]; its successor in e[0] is the next block's E.
        e0 = _mm_sha1nexte_epu32(e[0], e0Saved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif

void Compress(uint32_t state[5], const uint8_t* blocks, size_t n)
{
#ifdef KV_SHA1_SHANI
    if (CpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3))
        return CompressShaNi(state, blocks, n);
#endif
    CompressPortable(state, blocks, n);
}

} // namespace

void Sha1Init(Sha1Context* ctx)
{
    static const uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::memcpy(ctx->state, initial, sizeof initial);
    ctx->bitCount[0] = ctx->bitCount[1] = 0;
}

void Sha1Update(Sha1Context* ctx, const void* data, size_t length)
{
    BufferedUpdate<64>(ctx->bitCount, reinterpret_cast<uint8_t*>(ctx->block), static_cast<const uint8_t*>(data),
                       length, [ctx](const uint8_t* blocks, size_t n) { Compress(ctx->state, blocks, n); });
}

void Sha1Final(Sha1Context* ctx)
{
    static const uint8_t padding[64] = {0x80};
    uint8_t bits[8];
    for (int k = 0; k < 4; ++k) {
        bits[k] = static_cast<uint8_t>(ctx->bitCount[1] >> (24 - 8 * k));
        bits[4 + k] = static_cast<uint8_t>(ctx->bitCount[0] >> (24 - 8 * k));
    }
    Sha1Update(ctx, padding, PaddingLength<64>(ctx->bitCount[0]));
    Sha1Update(ctx, bits, 8);
}
