// One pass over a stream of buffers that feeds the same bytes to any set of
// the four content digests (CRC-32, MD5, SHA-1, HAVAL): what the hash runner
// of the signatures and the hash tool call for each block they read.
//
// The contexts are borrowed, each owned by its signature or caller; a null
// one is skipped. Update gives every selected context exactly the result of
// its own Update on the same bytes, but runs the digests together: the data
// is taken in pieces that stay in the first-level cache while each digest
// reads them, and MD5 and HAVAL compress their blocks in one interleaved
// loop (their dependency chains are independent, so the processor runs
// both at the cost of about one).
#pragma once

#include "core/crc32.h"
#include "core/haval.h"
#include "core/md5.h"
#include "core/sha1.h"

#include <cstddef>

struct cDigestPass {
    Crc32Context* crc32 = nullptr;
    Md5Context* md5 = nullptr;
    Sha1Context* sha1 = nullptr;
    HavalContext* haval = nullptr;

    // Init of every selected context.
    void Init() const;
    // Feeds length bytes to every selected context.
    void Update(const void* data, size_t length) const;
};
