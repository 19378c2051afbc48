/*
 * Computes SHA-1 by feeding whole 64-byte blocks to a compression routine that folds them into the
 * five chaining words. Sha1Init sets those words and zeroes the bit count, Sha1Update buffers
 * input through BufferedUpdate, and Sha1Final sends the padding and the length through Sha1Update
 * as well. Compress takes the processor's SHA instructions when HaveShaNi reports them and the
 * portable rounds otherwise.
 */
#include "core/sha1.h"

#include "core/digestrounds.h"

#include <cstring>

using namespace digestrounds;

namespace {

void CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t n)
{
    for (; n != 0; --n, blocks += 64) {
        cSha1Rounds r;
        r.Load(state);
        r.Steps(blocks, std::make_index_sequence<80>{});
        r.Add(state);
    }
}

#ifdef KV_DIGEST_SHA_NI
KV_SHA_TARGET void CompressShaNi(uint32_t state[5], const uint8_t* blocks, size_t n)
{
    cSha1NiRounds r;
    r.Load(state);
    for (; n != 0; --n, blocks += 64) {
        r.BeginBlock(blocks);
        r.Groups(std::make_index_sequence<20>{});
        r.EndBlock();
    }
    r.Store(state);
}
#endif

void Compress(uint32_t state[5], const uint8_t* blocks, size_t n)
{
#ifdef KV_DIGEST_SHA_NI
    if (HaveShaNi())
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
    // The length is captured before padding because Sha1Update advances bitCount. A 3-byte message
    // gives 24 bits, 53 padding bytes and 8 length bytes: one 64-byte block.
    uint8_t bits[8];
    for (int k = 0; k < 4; ++k) {
        bits[k] = static_cast<uint8_t>(ctx->bitCount[1] >> (24 - 8 * k));
        bits[4 + k] = static_cast<uint8_t>(ctx->bitCount[0] >> (24 - 8 * k));
    }
    Sha1Update(ctx, padding, PaddingLength<64>(ctx->bitCount[0]));
    Sha1Update(ctx, bits, 8);
}
