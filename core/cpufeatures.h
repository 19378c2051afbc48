// The processor features that the digests choose their fastest code by.
//
// Detected once, on first use. Code that has a faster form for a feature asks
// CpuHas() each time it starts a piece of work and otherwise takes its
// portable form, so the binary runs on every x86-64 processor (and on other
// architectures, where no feature is ever reported).
#pragma once

#include <cstdint>

enum : uint32_t {
    CPU_SSSE3 = 1u << 0,  // byte shuffles
    CPU_SSE41 = 1u << 1,  // element inserts and extracts
    CPU_PCLMUL = 1u << 2, // carry-less multiplication (PCLMULQDQ)
    CPU_SHA = 1u << 3,    // SHA-1 and SHA-256 round instructions
};

// The features of this processor (CPU_* bits) less those masked off.
uint32_t CpuFeatures();

// Whether every feature in bits is present and not masked off.
inline bool CpuHas(uint32_t bits) { return (CpuFeatures() & bits) == bits; }

// Masks features off for the lifetime of the object, so that tests and
// benchmarks can run the portable forms on a processor that has the faster
// ones. Process-wide; nests; one thread.
class cCpuFeatureMask {
public:
    explicit cCpuFeatureMask(uint32_t disabledBits);
    ~cCpuFeatureMask();
    cCpuFeatureMask(const cCpuFeatureMask&) = delete;
    cCpuFeatureMask& operator=(const cCpuFeatureMask&) = delete;

private:
    uint32_t mOldDisabled;
};
