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
void UseNtfs();

// The NTFS name of a path (through the drive map: "C:\tmp\...").
cFCOName NtfsName(const std::string& path);

// Keeps what is posted.
class cCollectBucket : public cErrorBucket {
public:
    std::vector<TSTRING> messages;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> flags;
    // How many of the posted errors are of the class.
    template <class E>
    int Count() const
    {
        int n = 0;
        for (uint32_t id : ids)
            n += id == E::ErrorId();
        return n;
    }
    bool AllNonFatal() const;
    // The messages as one text, for failure messages.
    std::string Text() const;

protected:
    void Handle(const eError& error) override;
};

// Every one of the 29 properties.
cFCOPropVector AllNtfsProps();

// A new object for the path, its type read as the iterator reads it, then
// visited by a new calculator with the properties.
tRefHolder<cNTFSObject> Calculate(const std::string& path, const cFCOPropVector& props, cErrorBucket* bucket,
                       int calcFlags = 0);


// A file with a value of each kind: type, a flag, size, short name, control
// word, a write time past 32 bits, owner, DACL and MD5; SHA undefined.
tRefHolder<cNTFSObject> SampleNTFSObject();

} // namespace kvtest
