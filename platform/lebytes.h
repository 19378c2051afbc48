// Little-endian integers in byte buffers, the order of every structure the
// system lays out (descriptors, SIDs, ACLs, stream headers, hive cells, key
// blobs, digest blocks): every such read and write in the code base goes
// through these. The caller has checked that the bytes are there.
#pragma once

#include "platform/win32base.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace le {

// One plain load or store on a little-endian host; the bytes reversed on a
// big-endian one.
template <class T>
T Load(const BYTE* p)
{
    BYTE bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
}
template <class T>
void Store(BYTE* p, T v)
{
    BYTE bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(p, bytes, sizeof(T));
}

inline WORD Get16(const BYTE* p) { return Load<WORD>(p); }
inline DWORD Get32(const BYTE* p) { return Load<DWORD>(p); }
inline void Put16(BYTE* p, WORD v) { Store(p, v); }
inline void Put32(BYTE* p, DWORD v) { Store(p, v); }

} // namespace le
