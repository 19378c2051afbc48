#include "core/crc32.h"

#include "core/cpufeatures.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_CRC32_CLMUL 1
#endif

namespace {

constexpr uint32_t kPoly = 0x04C11DB7u; // the generator less its x^32 term

// slice[k][b]: the remainder of byte b followed by k zero bytes, i.e.
// b * x^(32 + 8k) mod P. slice[0] is the cksum table (slice[0][1] = kPoly).
using tSliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr tSliceTables MakeSliceTables()
{
    tSliceTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ kPoly : (c << 1);
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr tSliceTables kSlice = MakeSliceTables();

inline uint32_t Step(uint32_t crc, uint8_t b) { return (crc << 8) ^ kSlice[0][((crc >> 24) ^ b) & 0xFF]; }

inline uint32_t LoadBig32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint32_t SliceWord(uint32_t w, int k)
{
    return kSlice[k + 3][w >> 24] ^ kSlice[k + 2][(w >> 16) & 0xFF] ^ kSlice[k + 1][(w >> 8) & 0xFF] ^
           kSlice[k][w & 0xFF];
}

// The table form: sixteen bytes per step through sixteen tables, then
// byte by byte.
uint32_t UpdateTables(uint32_t crc, const uint8_t* p, size_t n)
{
    for (; n >= 16; p += 16, n -= 16)
        crc = SliceWord(LoadBig32(p) ^ crc, 12) ^ SliceWord(LoadBig32(p + 4), 8) ^ SliceWord(LoadBig32(p + 8), 4) ^
              SliceWord(LoadBig32(p + 12), 0);
    for (; n != 0; ++p, --n)
        crc = Step(crc, *p);
    return crc;
}

#ifdef KV_CRC32_CLMUL

// x^n mod P, as a 32-bit remainder.
constexpr uint64_t XPowMod(unsigned n)
{
    uint32_t r = 1; // x^0
    for (unsigned i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ kPoly : (r << 1);
    return r;
}

// floor(x^64 / P), 33 bits, for the Barrett reduction.
constexpr uint64_t BarrettMu()
{
    // Long division of x^64 by P = x^32 + kPoly, most significant bit first.
    uint64_t q = 0;
    unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
    const unsigned __int128 p = (static_cast<unsigned __int128>(1) << 32) | kPoly;
    for (int bit = 32; bit >= 0; --bit) {
        if ((rem >> (32 + bit)) & 1) {
            rem ^= p << bit;
            q |= uint64_t(1) << bit;
        }
    }
    return q;
}

// Folding a 128-bit piece of the message forward by d bits: its high half
// times x^(d+64) and its low half times x^d, both mod P.
constexpr uint64_t kFold512Hi = XPowMod(512 + 64), kFold512Lo = XPowMod(512);
constexpr uint64_t kFold128Hi = XPowMod(128 + 64), kFold128Lo = XPowMod(128);
constexpr uint64_t kReduce96 = XPowMod(96), kReduce64 = XPowMod(64);
constexpr uint64_t kMu = BarrettMu();

#define KV_CLMUL_TARGET __attribute__((target("pclmul,ssse3"), always_inline)) inline

// Sixteen bytes as one 128-bit polynomial: the first byte's top bit is the
// coefficient of x^127.
KV_CLMUL_TARGET __m128i LoadPoly(const uint8_t* p)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

KV_CLMUL_TARGET __m128i Fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

// The carry-less multiplication form: four 128-bit accumulators folded 512
// bits forward at a time, then one, then a Barrett reduction to 32 bits.
// Takes n >= 64 and consumes the largest multiple of 16 bytes; *used says
// how many.
__attribute__((target("pclmul,ssse3"))) uint32_t UpdateClmul(uint32_t crc, const uint8_t* p, size_t n, size_t* used)
{
    const uint8_t* const start = p;
    const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
    const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);

    // The running remainder joins the message's first four bytes.
    __m128i x0 = _mm_xor_si128(LoadPoly(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i x1 = LoadPoly(p + 16), x2 = LoadPoly(p + 32), x3 = LoadPoly(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = _mm_xor_si128(Fold(x0, k512), LoadPoly(p));
        x1 = _mm_xor_si128(Fold(x1, k512), LoadPoly(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k512), LoadPoly(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k512), LoadPoly(p + 48));
    }
    __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
    x = _mm_xor_si128(Fold(x, k128), x2);
    x = _mm_xor_si128(Fold(x, k128), x3);
    for (; n >= 16; p += 16, n -= 16)
        x = _mm_xor_si128(Fold(x, k128), LoadPoly(p));

    // x * x^32 mod P. First to 96 bits: high half times x^96, low half
    // shifted up by 32.
    const __m128i kr = _mm_set_epi64x(kReduce96, kReduce64);
    __m128i y = _mm_xor_si128(_mm_clmulepi64_si128(x, kr, 0x11), _mm_slli_si128(_mm_move_epi64(x), 4));
    // Then to 64 bits: bits 64..95 times x^64.
    __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(y, 8), kr, 0x00), _mm_move_epi64(y));
    // Barrett: q = floor(floor(z / x^32) * mu / x^32); remainder z + q * P.
    const __m128i kb = _mm_set_epi64x(kMu, kPoly);
    __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(z, 32), kb, 0x10), 32);
    __m128i r = _mm_xor_si128(_mm_clmulepi64_si128(q, kb, 0x00), z);
    *used = static_cast<size_t>(p - start);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

#endif

// The running remainder after feeding length more bytes.
uint32_t UpdateRemainder(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef KV_CRC32_CLMUL
    if (length >= 64 && CpuHas(CPU_PCLMUL | CPU_SSSE3)) {
        size_t used;
        crc = UpdateClmul(crc, p, length, &used);
        p += used;
        length -= used;
    }
#endif
    return UpdateTables(crc, p, length);
}

} // namespace

void Crc32Init(Crc32Context* ctx)
{
    ctx->crc = 0;
    ctx->byteCount = 0;
}

void Crc32Update(Crc32Context* ctx, const void* data, size_t length)
{
    ctx->crc = UpdateRemainder(ctx->crc, data, length);
    ctx->byteCount += static_cast<uint32_t>(length);
}

void Crc32Final(Crc32Context* ctx)
{
    uint32_t crc = ctx->crc;
    for (uint32_t n = ctx->byteCount; n != 0; n >>= 8)
        crc = Step(crc, static_cast<uint8_t>(n & 0xFF));
    ctx->crc = ~crc;
}

uint32_t Crc32Of(const void* data, size_t length)
{
    Crc32Context c;
    Crc32Init(&c);
    Crc32Update(&c, data, length);
    Crc32Final(&c);
    return c.crc;
}
