// The hash tool's package: its string table, and the packages whose texts
// and errors it prints.
#pragma once

#include "core/stringtable.h"
#include "platform/tchar.h"

// Ids of the kvdigest string table.
enum : int {
    STR_KVDIGEST_USAGE = 0,          // the switches and the file list
    STR_KVDIGEST_BANNER = 1,         // "kvdigest: Display signature function values. \n"
    STR_KVDIGEST_NOT_REGULAR = 2,    // " is not a regular file; ignoring."
    STR_KVDIGEST_DOES_NOT_EXIST = 3, // "File does not exist"
    STR_KVDIGEST_NOT_OPENED = 4,     // "File could not be opened"
};

class cKvdigestPackage : public tPackage<cKvdigestPackage> {
    friend class tPackage<cKvdigestPackage>;

public:
    void LoadStrings();

private:
    // Brings up the application package and, beside it, the core,
    // object-model, file-system genre, hierarchical database and crypto
    // packages, so that every error the tool can meet prints with its
    // registered text.
    cKvdigestPackage();
};

// A copy of a kvdigest text (empty for an id without one).
TSTRING KvdigestString(int id);
