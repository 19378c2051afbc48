// The print tool's package: its string table (ids 0 to 3) and its three
// error texts, after the application package and the packages below it.
#pragma once

#include "core/error.h"
#include "core/stringtable.h"
#include "platform/tchar.h"

namespace kvprint {

// Ids of the kvprint string table.
enum : int {
    STR_KVPRINT_USAGE = 0,        // both modes' command lines and how to get more help
    STR_KVPRINT_USAGE_REPORT = 1, // the report mode's switches
    STR_KVPRINT_USAGE_DB = 2,     // the database mode's switches
    STR_KVPRINT_BANNER = 3,       // "kvprint: Korvane database and report printer.\n"
};

// The tool's errors; the thrower's message follows the registered text.
KV_DECLARE_ERROR(eKVPrintInvalidParamHelp, eError)
KV_DECLARE_ERROR(eKVPrintInvalidReportLevel, eError)
KV_DECLARE_ERROR(eKVPrintInvalidReportLevelCfg, eError)

class cKvprintPackage : public tPackage<cKvprintPackage> {
    friend class tPackage<cKvprintPackage>;

public:
    void LoadStrings();

private:
    // Brings up the application package (which brings up the packages below
    // it), then registers the tool's errors (RegisterKvprintErrors).
    cKvprintPackage();
};

// Registers the texts of the tool's three errors; an ID already registered
// keeps its first text.
void RegisterKvprintErrors();

// A copy of a kvprint text (empty for an id without one).
TSTRING KvprintString(int id);

} // namespace kvprint
