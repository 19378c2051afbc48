/*
 * Computes a 128-bit, three-pass HAVAL digest over data fed in pieces of any size. Updates pass
 * whole 128-byte blocks to the round function, which chains through the fingerprint, while a
 * partial block waits in the context. Both final calls share one finishing routine and differ just
 * in the first padding byte.
 */
#include "core/haval.h"

#include "core/digestrounds.h"

#include <cstring>

using namespace digestrounds;

namespace {

constexpr unsigned kVersion = 1, kPasses = 3, kOutputBits = 128;

void Finish(HavalContext* ctx, uint8_t out[16], uint8_t firstPadByte)
{
    uint8_t tail[10];
    // With 128 output bits, 3 passes and version 1 this is 0 | 24 | 1 = 0x19; the next byte is 128
    // >> 2 = 0x20.
    tail[0] = static_cast<uint8_t>(((kOutputBits & 3) << 6) | ((kPasses & 7) << 3) | (kVersion & 7));
    tail[1] = static_cast<uint8_t>(kOutputBits >> 2);
    // Stored before any padding goes in, because HavalUpdate advances bitCount for padding too.
    StoreLittle32(tail + 2, ctx->bitCount[0]);
    StoreLittle32(tail + 6, ctx->bitCount[1]);

    uint8_t padding[128] = {firstPadByte};
    // The tail is 10 bytes, so the padding ends at 118 modulo 128.
    HavalUpdate(ctx, padding, PaddingLength<128, 118>(ctx->bitCount[0]));
    HavalUpdate(ctx, tail, sizeof tail);

    // Fold words 4 to 7 into words 0 to 3.
    uint32_t* f = ctx->fingerprint;
    // The masks use each byte of words 4 to 7 exactly once over the four sums, which wrap modulo
    // 2^32.
    f[0] += std::rotr((f[7] & 0x000000FF) | (f[6] & 0xFF000000) | (f[5] & 0x00FF0000) | (f[4] & 0x0000FF00), 8);
    f[1] += std::rotr((f[7] & 0x0000FF00) | (f[6] & 0x000000FF) | (f[5] & 0xFF000000) | (f[4] & 0x00FF0000), 16);
    f[2] += std::rotr((f[7] & 0x00FF0000) | (f[6] & 0x0000FF00) | (f[5] & 0x000000FF) | (f[4] & 0xFF000000), 24);
    f[3] += (f[7] & 0xFF000000) | (f[6] & 0x00FF0000) | (f[5] & 0x0000FF00) | (f[4] & 0x000000FF);
    for (int k = 0; k < 4; ++k)
        StoreLittle32(out + 4 * k, f[k]);
    std::memset(ctx, 0, sizeof *ctx);
}

} // namespace

void HavalInit(HavalContext* ctx)
{
    static const uint32_t initial[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                        0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
    ctx->bitCount[0] = ctx->bitCount[1] = 0;
    std::memcpy(ctx->fingerprint, initial, sizeof initial);
}

void HavalUpdate(HavalContext* ctx, const void* data, size_t length)
{
    BufferedUpdate<128>(ctx->bitCount, ctx->remainder, static_cast<const uint8_t*>(data), length,
                        [ctx](const uint8_t* blocks, size_t n) {
                            for (; n != 0; --n, blocks += 128)
                                HavalBlock(ctx->fingerprint, blocks);
                        });
}

void HavalFinal(HavalContext* ctx, uint8_t out[16]) { Finish(ctx, out, 0x80); }

void HavalFinalPublished(HavalContext* ctx, uint8_t out[16]) { Finish(ctx, out, 0x01); }
