// What a genre says about its names: the delimiter between components and
// whether components compare with regard to case.
#pragma once

#include "platform/tchar.h"

class iFCONameInfo {
public:
    // False for NTFS and registry names, true for file-system names.
    virtual bool IsCaseSensitive() const = 0;
    // Backslash for NTFS and registry names, slash for file-system names.
    virtual TCHAR GetDelimiter() const = 0;

protected:
    virtual ~iFCONameInfo() = default;
};
