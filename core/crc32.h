// CRC-32 in the form of the POSIX cksum utility: generator 0x04C11DB7, most
// significant bit first, the data's length folded in after the data (least
// significant byte first), then complemented.
//
// It is the identity of error classes and serialisable types (the CRC of the
// class name) and the CRC-32 signature of checked files, so its values are
// fixed by what stored databases and reports hold. Updates use carry-less
// multiplication folding where the processor has it and a sixteen-table
// form otherwise; the values are the same.
#pragma once

#include <cstddef>
#include <cstdint>

struct Crc32Context {
    uint32_t crc;       // running remainder; the result after Crc32Final
    uint32_t byteCount; // bytes fed so far, modulo 2^32
};

void Crc32Init(Crc32Context* ctx);
void Crc32Update(Crc32Context* ctx, const void* data, size_t length);
void Crc32Final(Crc32Context* ctx);

// The cksum CRC of one buffer.
uint32_t Crc32Of(const void* data, size_t length);
