// MD5 (RFC 1321), the MD5 content signature of checked files. The values are
// stored in databases and compared with values computed later, so they are
// the published algorithm's bytes exactly.
//
// Calling order: Md5Init, any number of Md5Update, one Md5Final; a context is
// used again only after a new Md5Init. The context is a plain record owned
// by its user; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t bitCount[2]; // message bits so far, low word first
    uint32_t state[4];    // chaining values A, B, C, D
    uint8_t buffer[64];   // the current partial block
    uint8_t digest[16];   // the result, filled by Md5Final
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, size_t length);
// Pads, appends the bit count and writes the 16 digest bytes (each state
// word little-endian) to ctx->digest.
void Md5Final(Md5Context* ctx);
