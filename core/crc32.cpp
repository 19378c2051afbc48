#include "core/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t crc, uint8_t b) { return (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF]; }

} // namespace

void Crc32Init(Crc32Context* ctx)
{
    ctx->crc = 0;
    ctx->byteCount = 0;
}

void Crc32Update(Crc32Context* ctx, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = ctx->crc;
    for (size_t i = 0; i < length; ++i)
        crc = Step(crc, p[i]);
    ctx->crc = crc;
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
