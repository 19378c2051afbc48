// Helpers of the NTFS genre's tests.
#pragma once

#include "core/errorbucket.h"
#include "fco/fconame.h"
#include "ntfs/ntfsobject.h"
#include "platform/tchar.h"

#include <string>
#include <vector>

namespace kvtest {

// The NTFS genre, registered with its types and made current.
void UseNTFSGenre();

// The NTFS name of a path (through the drive map: "C:\tmp\...").
cFCOName NTFSName(const std::string& path);


// A new object for the path, its type read as the iterator reads it, then
// visited by a new calculator with the properties.
tRefHolder<cNTFSObject> Calculate(const std::string& path, const cFCOPropVector& props, cErrorBucket* bucket,
                       int calcFlags = 0);


// A file with a value of each kind: type, a flag, size, short name, control
// word, a write time past 32 bits, owner, DACL and MD5; SHA undefined.
tRefHolder<cNTFSObject> SampleNTFSObject();

} // namespace kvtest
