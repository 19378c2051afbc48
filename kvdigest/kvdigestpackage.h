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

// The two texts of the application's table that the tool prints, under
// their ids there. They live here until the tool links the application
// package, whose table holds them under the same ids.
enum : int {
    STR_APP_USE_HELP = 11, // "Use --help to get help."
    STR_APP_VERSION = 12,  // the version banner
};

class cKvdigestPackage : public tPackage<cKvdigestPackage> {
    friend class tPackage<cKvdigestPackage>;

public:
    void LoadStrings();
    // A copy of an application text (STR_APP_*); empty for another id.
    TSTRING GetAppString(int id) const { return mAppStrings.GetString(id); }

private:
    // Brings up the core, object-model, file-system genre, hierarchical
    // database and crypto packages, so that every error the tool can meet
    // prints with its registered text.
    cKvdigestPackage();

    cStringTable mAppStrings;
};

// A copy of a kvdigest text (empty for an id without one).
TSTRING KvdigestString(int id);
// A copy of an application text the tool prints (STR_APP_*).
TSTRING KvdigestAppString(int id);
