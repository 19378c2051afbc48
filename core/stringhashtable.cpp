#include "core/stringhashtable.h"
#include "core/coreerrors.h"

namespace {

// a mod d for any 32-bit a, from the 64-bit reciprocal M = floor((2^64 - 1) / d) + 1
// (the remainder by multiplication: two multiplies instead of a division,
// which matters with two steps per unit).
inline uint32_t Remainder(uint32_t a, uint64_t reciprocal, uint32_t d)
{
    uint64_t low = reciprocal * a;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

} // namespace

cStringHash::cStringHash(int bucketCount) : mCount(static_cast<uint32_t>(bucketCount))
{
    if (bucketCount < 1)
        throw eInternal(u"stringhashtable", __LINE__);
    mReciprocal = UINT64_MAX / mCount + 1;
}

uint32_t cStringHash::Bucket(TSTRINGVIEW key) const
{
    if (key.empty())
        return 0;
    uint32_t h = key[0] & 0xFFu;
    for (char16_t unit : key) {
        h = Remainder((h << 9) ^ (unit & 0xFFu), mReciprocal, mCount);
        h = Remainder((h << 9) ^ (unit >> 8), mReciprocal, mCount);
    }
    return h;
}
