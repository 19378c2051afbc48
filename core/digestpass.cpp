#include "core/digestpass.h"

#include "core/digestrounds.h"

#include <algorithm>

using namespace digestrounds;

namespace {

// The size of the pieces the digests take turns on.
constexpr size_t kPiece = 8192;

// Two MD5 blocks and one HAVAL block over the same 128 bytes, step by step:
// four MD5 steps to three HAVAL steps, so both finish together.
template <int g>
KV_DIGEST_INLINE void InterleavedGroup(uint32_t* md5State, uint32_t* mv, uint32_t* hv, const uint8_t* p)
{
    if constexpr (g == 16) { // the first MD5 block is done
        for (int k = 0; k < 4; ++k)
            mv[k] = md5State[k] += mv[k];
    }
    const uint8_t* m = p + (g < 16 ? 0 : 64);
    constexpr int s = 4 * (g % 16);
    Md5Step<s>(mv, m);
    HavalStep<3 * g>(hv, p);
    Md5Step<s + 1>(mv, m);
    HavalStep<3 * g + 1>(hv, p);
    Md5Step<s + 2>(mv, m);
    HavalStep<3 * g + 2>(hv, p);
    Md5Step<s + 3>(mv, m);
}

template <size_t... G>
KV_DIGEST_INLINE void InterleavedGroups(uint32_t* md5State, uint32_t* mv, uint32_t* hv, const uint8_t* p,
                                        std::index_sequence<G...>)
{
    (InterleavedGroup<static_cast<int>(G)>(md5State, mv, hv, p), ...);
}

void CompressMd5Haval(uint32_t md5State[4], uint32_t fingerprint[8], const uint8_t* p, size_t blocks)
{
    for (; blocks != 0; --blocks, p += 128) {
        uint32_t mv[4], hv[8];
        std::copy(md5State, md5State + 4, mv);
        std::copy(fingerprint, fingerprint + 8, hv);
        InterleavedGroups(md5State, mv, hv, p, std::make_index_sequence<32>{});
        for (int k = 0; k < 4; ++k)
            md5State[k] += mv[k];
        for (int k = 0; k < 8; ++k)
            fingerprint[k] += hv[k];
    }
}

// MD5 and HAVAL over the same bytes. The interleaved loop needs both at a
// 128-byte boundary together; contexts fed different amounts before (never
// so in the hash runner) are updated one after the other.
void UpdateMd5Haval(Md5Context* md5, HavalContext* haval, const uint8_t* p, size_t n)
{
    const size_t md5Pos = (md5->bitCount[0] >> 3) & 63, havalPos = (haval->bitCount[0] >> 3) & 127;
    if ((havalPos & 63) == md5Pos) {
        const size_t lead = std::min(n, (128 - havalPos) & 127);
        Md5Update(md5, p, lead);
        HavalUpdate(haval, p, lead);
        p += lead;
        n -= lead;
        if (const size_t blocks = n / 128) {
            CompressMd5Haval(md5->state, haval->fingerprint, p, blocks);
            AddBitCount(md5->bitCount, blocks * 128);
            AddBitCount(haval->bitCount, blocks * 128);
            p += blocks * 128;
            n -= blocks * 128;
        }
    }
    Md5Update(md5, p, n);
    HavalUpdate(haval, p, n);
}

} // namespace

void cDigestPass::Init() const
{
    if (crc32)
        Crc32Init(crc32);
    if (md5)
        Md5Init(md5);
    if (sha1)
        Sha1Init(sha1);
    if (haval)
        HavalInit(haval);
}

void cDigestPass::Update(const void* data, size_t length) const
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    do {
        const size_t n = std::min(length, kPiece);
        if (crc32)
            Crc32Update(crc32, p, n);
        if (sha1)
            Sha1Update(sha1, p, n);
        if (md5 && haval) {
            UpdateMd5Haval(md5, haval, p, n);
        } else if (md5) {
            Md5Update(md5, p, n);
        } else if (haval) {
            HavalUpdate(haval, p, n);
        }
        p += n;
        length -= n;
    } while (length != 0);
}
