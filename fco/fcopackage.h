// The object model's package: its string table and error texts.
#pragma once

#include "core/stringtable.h"

// Ids of the FCO string table.
enum : int {
    STR_FCO_FS = 0,         // "FS"
    STR_FCO_NTFS = 1,       // "NTFS"
    STR_FCO_NTREG = 2,      // "NTReg"
    STR_FCO_UNIX_FS = 3,    // "Unix File System"
    STR_FCO_NT_FS = 4,      // "Windows NT File System"
    STR_FCO_NT_REG = 5,     // "Windows NT Registry"
    STR_FCO_NA = 6,         // "n/a"
};

// Registers the object model's serialisable types with the serializer: the
// rule (cFCOSpecImpl) and its attributes (cFCOSpecAttr), shared; the name,
// the object set, the two rule helpers and the access-control entry
// (cNT31ACE), plain. Later calls do nothing.
void RegisterFCOTypes();

class cFCOPackage : public tPackage<cFCOPackage> {
    friend class tPackage<cFCOPackage>;

public:
    void LoadStrings();

private:
    // Creates the core package first, then registers the object model's
    // error texts.
    cFCOPackage();
};
