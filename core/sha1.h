// SHA-1 (FIPS 180-1), the SHA content signature of checked files. The
// values are stored in databases and compared with values computed later, so
// they are the published algorithm's exactly. Where the processor has the
// SHA instructions they compress the blocks; the results are the same.
//
// Calling order: Sha1Init, any number of Sha1Update, one Sha1Final; a
// context is used again only after a new Sha1Init. The context is a plain
// record owned by its user; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t state[5];    // chaining values H0 to H4; the result after Sha1Final
    uint32_t bitCount[2]; // message bits so far, low word first
    uint32_t block[16];   // the current partial block, as bytes in message order
};

void Sha1Init(Sha1Context* ctx);
void Sha1Update(Sha1Context* ctx, const void* data, size_t length);
// Pads and appends the bit count (big-endian); the result is then the five
// words of ctx->state, H0 first (the usual 20-byte digest is each word
// written most significant byte first).
void Sha1Final(Sha1Context* ctx);
