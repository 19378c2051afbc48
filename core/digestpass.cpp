#include "core/digestpass.h"

#include "core/digestrounds.h"

#include <algorithm>
#include <cstdint>

using namespace digestrounds;

namespace {

// The size of the pieces the digests take turns on.
constexpr size_t kPiece = 8192;

// MD5 and HAVAL (those selected by M and H) over one 128-byte unit, in 32
// slots: each slot has four MD5 steps and three HAVAL steps, so both finish
// together. The chains are independent, so the processor overlaps them.
// (The portable SHA-1 rounds are left out: with them the chaining values
// and schedule no longer fit the registers, and the joint form is slower.)
template <bool M, bool H>
struct cJointRounds {
    uint32_t* md5State;
    uint32_t* fingerprint;
    uint32_t mv[4];
    uint32_t hv[8];

    KV_DIGEST_INLINE void BeginUnit()
    {
        if constexpr (M)
            std::copy(md5State, md5State + 4, mv);
        if constexpr (H)
            std::copy(fingerprint, fingerprint + 8, hv);
    }

    // Ends the MD5 block that ends at the middle or the end of the unit; the
    // next one starts from the new chaining values.
    KV_DIGEST_INLINE void EndHalf()
    {
        if constexpr (M) {
            for (int k = 0; k < 4; ++k)
                mv[k] = md5State[k] += mv[k];
        }
    }

    KV_DIGEST_INLINE void EndUnit()
    {
        EndHalf();
        if constexpr (H) {
            for (int k = 0; k < 8; ++k)
                fingerprint[k] += hv[k];
        }
    }

    template <int g, int k>
    KV_DIGEST_INLINE void Steps(const uint8_t* unit)
    {
        if constexpr (M)
            Md5Step<4 * (g % 16) + k>(mv, unit + (g < 16 ? 0 : 64));
        if constexpr (H && k < 3)
            HavalStep<3 * g + k>(hv, unit);
    }

    template <int g>
    KV_DIGEST_INLINE void Slot(const uint8_t* unit)
    {
        if constexpr (g == 16)
            EndHalf();
        Steps<g, 0>(unit);
        Steps<g, 1>(unit);
        Steps<g, 2>(unit);
        Steps<g, 3>(unit);
    }

    template <size_t... G>
    KV_DIGEST_INLINE void Unit(const uint8_t* unit, std::index_sequence<G...>)
    {
        BeginUnit();
        (Slot<static_cast<int>(G)>(unit), ...);
        EndUnit();
    }
};

void CompressMd5Haval(uint32_t* md5State, uint32_t* fingerprint, uint32_t*, const uint8_t* p, size_t units)
{
    cJointRounds<true, true> r{md5State, fingerprint, {}, {}};
    for (; units != 0; --units, p += 128)
        r.Unit(p, std::make_index_sequence<32>{});
}

#ifdef KV_DIGEST_SHA_NI

// The same with SHA-1 on the SHA instructions, which run beside the scalar
// steps almost for free: five groups of four rounds to every four slots.
template <int g, bool M, bool H>
KV_SHA_TARGET KV_DIGEST_INLINE void NiSlot(cJointRounds<M, H>& r, cSha1NiRounds& sha, const uint8_t* unit)
{
    constexpr int k = g % 16;
    if constexpr (k == 0) {
        if constexpr (g == 16)
            sha.EndBlock();
        sha.BeginBlock(unit + (g < 16 ? 0 : 64));
    }
    constexpr int first = 5 * k / 4, last = 5 * (k + 1) / 4;
    sha.Group<first>();
    if constexpr (last - first == 2)
        sha.Group<first + 1>();
    r.template Slot<g>(unit);
}

template <bool M, bool H, size_t... G>
KV_SHA_TARGET KV_DIGEST_INLINE void NiUnit(cJointRounds<M, H>& r, cSha1NiRounds& sha, const uint8_t* unit,
                                           std::index_sequence<G...>)
{
    r.BeginUnit();
    (NiSlot<static_cast<int>(G)>(r, sha, unit), ...);
    sha.EndBlock();
    r.EndUnit();
}

template <bool M, bool H>
KV_SHA_TARGET void CompressJointNi(uint32_t* md5State, uint32_t* fingerprint, uint32_t* shaState, const uint8_t* p,
                                   size_t units)
{
    cJointRounds<M, H> r{md5State, fingerprint, {}, {}};
    cSha1NiRounds sha;
    sha.Load(shaState);
    for (; units != 0; --units, p += 128)
        NiUnit(r, sha, p, std::make_index_sequence<32>{});
    sha.Store(shaState);
}

#endif

using tJointCompress = void (*)(uint32_t*, uint32_t*, uint32_t*, const uint8_t*, size_t);

// The joint form for a set of MD5 (1), HAVAL (2) and SHA-1 (4), with the
// set it covers, or null where it would gain nothing.
tJointCompress JointFor(unsigned* set)
{
#ifdef KV_DIGEST_SHA_NI
    if ((*set & 4) && HaveShaNi()) {
        static const tJointCompress ni[4] = {nullptr, CompressJointNi<true, false>, CompressJointNi<false, true>,
                                             CompressJointNi<true, true>};
        if (ni[*set & 3])
            return ni[*set & 3];
    }
#endif
    *set &= 3;
    return *set == 3 ? CompressMd5Haval : nullptr;
}

// Feeds each given context, one after the other.
void FeedSeparately(Md5Context* md5, HavalContext* haval, Sha1Context* sha1, const uint8_t* p, size_t n)
{
    if (md5)
        Md5Update(md5, p, n);
    if (haval)
        HavalUpdate(haval, p, n);
    if (sha1)
        Sha1Update(sha1, p, n);
}

// MD5, HAVAL and SHA-1, those selected, over the same bytes. The joint form
// needs all the digests it covers at a unit boundary at once: the bytes up
// to the next boundary are fed one digest after the other, and contexts
// that were fed different amounts before (never so in the hash runner) stay
// apart.
void UpdateBlockDigests(const cDigestPass& pass, const uint8_t* p, size_t n)
{
    unsigned set = (pass.md5 ? 1 : 0) | (pass.haval ? 2 : 0) | (pass.sha1 ? 4 : 0);
    const tJointCompress joint = JointFor(&set);
    Md5Context* const md5 = (set & 1) ? pass.md5 : nullptr;
    HavalContext* const haval = (set & 2) ? pass.haval : nullptr;
    Sha1Context* const sha1 = (set & 4) ? pass.sha1 : nullptr;
    FeedSeparately(pass.md5 == md5 ? nullptr : pass.md5, pass.haval == haval ? nullptr : pass.haval,
                   pass.sha1 == sha1 ? nullptr : pass.sha1, p, n);
    if (!joint)
        return FeedSeparately(md5, haval, sha1, p, n);

    // Where each stands in its unit (128 bytes with HAVAL, else 64).
    uint32_t* const counts[3] = {md5 ? md5->bitCount : nullptr, haval ? haval->bitCount : nullptr,
                                 sha1 ? sha1->bitCount : nullptr};
    const size_t unitMask = haval ? 127 : 63;
    size_t pos = SIZE_MAX;
    for (uint32_t* count : counts) {
        if (!count)
            continue;
        const size_t here = (count[0] >> 3) & unitMask;
        if (pos != SIZE_MAX && here != pos)
            return FeedSeparately(md5, haval, sha1, p, n);
        pos = here;
    }
    const size_t lead = std::min(n, (unitMask + 1 - pos) & unitMask);
    FeedSeparately(md5, haval, sha1, p, lead);
    p += lead;
    n -= lead;
    if (const size_t units = n / 128) {
        joint(md5 ? md5->state : nullptr, haval ? haval->fingerprint : nullptr, sha1 ? sha1->state : nullptr, p,
              units);
        for (uint32_t* count : counts)
            if (count)
                AddBitCount(count, units * 128);
        p += units * 128;
        n -= units * 128;
    }
    FeedSeparately(md5, haval, sha1, p, n);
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
        UpdateBlockDigests(*this, p, n);
        p += n;
        length -= n;
    } while (length != 0);
}
