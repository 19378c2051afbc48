// HAVAL with three passes and a 128-bit result, the HAVAL content signature
// of checked files. The values are stored in databases, so they must stay
// exactly these bytes: the published algorithm (version 1) except that the
// first padding byte is 0x80 rather than 0x01, which makes the results
// differ from published HAVAL values. HavalFinalPublished gives the
// published form, against which the rounds can be checked.
//
// Calling order: HavalInit, any number of HavalUpdate, one HavalFinal; after
// HavalFinal the context is all zeros and needs a new HavalInit. The context
// is a plain record owned by its user; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct HavalContext {
    uint32_t bitCount[2];    // message bits so far, low word first
    uint32_t fingerprint[8]; // chaining values
    uint8_t remainder[128];  // the current partial block
};

void HavalInit(HavalContext* ctx);
void HavalUpdate(HavalContext* ctx, const void* data, size_t length);
// Pads, appends the tail (version, passes, output length, bit count), folds
// the fingerprint to 128 bits and writes it to out (four words, each
// little-endian); then zeroes the context.
void HavalFinal(HavalContext* ctx, uint8_t out[16]);
// The same with the published padding (first byte 0x01): the value that
// published HAVAL-128 with three passes gives.
void HavalFinalPublished(HavalContext* ctx, uint8_t out[16]);
