#include "platform/ntrandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

BOOLEAN RtlGenRandom(void* randomBuffer, ULONG randomBufferLength)
{
    auto* out = static_cast<unsigned char*>(randomBuffer);
    size_t left = randomBufferLength;
    while (left > 0) {
        // Requests above 256 bytes may be cut short by a signal; take what came.
        ssize_t got = getrandom(out, left, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno();
            return FALSE;
        }
        out += got;
        left -= static_cast<size_t>(got);
    }
    return TRUE;
}
