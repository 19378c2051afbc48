/*
 * Reads the processor's features through CPUID once and keeps them; each query then removes the
 * bits in a process-wide mask, which cCpuFeatureMask objects extend and put back.
 */
#include "core/cpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

uint32_t Detect()
{
    uint32_t found = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (c & bit_SSSE3)
            found |= CPU_SSSE3;
        if (c & bit_SSE4_1)
            found |= CPU_SSE41;
        if (c & bit_PCLMUL)
            found |= CPU_PCLMUL;
    }
    // The SHA bit is in leaf 7, which has subleaves, so the subleaf is passed explicitly.
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA))
        found |= CPU_SHA;
#endif
    return found;
}

uint32_t gDisabled = 0;

} // namespace

uint32_t CpuFeatures()
{
    // A local static, so that digests computed during static initialisation
    // (type identifiers) already see the right features.
    static const uint32_t detected = Detect();
    return detected & ~gDisabled;
}

cCpuFeatureMask::cCpuFeatureMask(uint32_t disabledBits) : mOldDisabled(gDisabled) { gDisabled |= disabledBits; }

// Restoring the saved value keeps the bits of an enclosing mask, so masks must end in reverse
// order of creation.
cCpuFeatureMask::~cCpuFeatureMask() { gDisabled = mOldDisabled; }
