/*
 * Computes MD5 over data fed in pieces, chaining 64-byte blocks through the state. Finishing pads
 * through the same update path, so the context needs a new Md5Init before another message.
 */
#include "core/md5.h"

#include "core/digestrounds.h"

#include <cstring>

using namespace digestrounds;

void Md5Init(Md5Context* ctx)
{
    ctx->bitCount[0] = ctx->bitCount[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
}

void Md5Update(Md5Context* ctx, const void* data, size_t length)
{
    BufferedUpdate<64>(ctx->bitCount, ctx->buffer, static_cast<const uint8_t*>(data), length,
                       [ctx](const uint8_t* blocks, size_t n) {
                           for (; n != 0; --n, blocks += 64)
                               Md5Block(ctx->state, blocks);
                       });
}

void Md5Final(Md5Context* ctx)
{
    static const uint8_t padding[64] = {0x80};
    uint8_t bits[8];
    // Saved before padding, which Md5Update counts too. A 3-byte message gives 24 here; 53 padding
    // bytes and these 8 complete its block.
    StoreLittle32(bits, ctx->bitCount[0]);
    StoreLittle32(bits + 4, ctx->bitCount[1]);
    Md5Update(ctx, padding, PaddingLength<64>(ctx->bitCount[0]));
    Md5Update(ctx, bits, 8);
    for (int k = 0; k < 4; ++k)
        StoreLittle32(ctx->digest + 4 * k, ctx->state[k]);
}
