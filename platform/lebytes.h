// Little-endian integers in byte buffers, the order of every structure the
// system lays out (descriptors, SIDs, ACLs, stream headers, hive cells, key
// blobs, digest blocks): every such read and write in the code base goes
// through these. The caller has checked that the bytes are there.
#pragma once

#include "platform/win32base.h"

#include <bit>
#include <cstring>

namespace le {

// One plain load or store each on a little-endian host.
inline WORD Get16(const BYTE* p)
{
    WORD v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    return v;
}
inline DWORD Get32(const BYTE* p)
{
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
inline void Put16(BYTE* p, WORD v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    std::memcpy(p, &v, sizeof v);
}
inline void Put32(BYTE* p, DWORD v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

} // namespace le
