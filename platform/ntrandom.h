// The operating system's random-number generator, in the NT shape
// (RtlGenRandom, exported by advapi32 as SystemFunction036).
#pragma once

#include "platform/win32base.h"

using BOOLEAN = unsigned char;

// Fills the buffer with length bytes from the kernel's generator. Returns
// TRUE when every byte was filled; FALSE otherwise, with the last error set.
// Blocks only until the kernel's generator is first initialised at boot.
BOOLEAN RtlGenRandom(void* randomBuffer, ULONG randomBufferLength);
