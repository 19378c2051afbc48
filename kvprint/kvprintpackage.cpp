/*
 * Holds the print tool's texts and the messages of its own errors. Building the package brings up
 * the application package and then registers the errors; the strings are inserted by LoadStrings
 * and read through KvprintString.
 */
#include "kvprint/kvprintpackage.h"

#include "app/apppackage.h"
#include "core/errortable.h"

namespace kvprint {

namespace {

// The usage texts end with a blank line and are written as they stand, so several can follow one
// another. The banner ends with one newline, and its callers add a second to get the blank line
// below it. A new id in the header needs a row here.
const cStringTable::cRow kKvprintStrings[] = {
    {STR_KVPRINT_USAGE, u"Usage:\n\n"
                        u"Print Database:  kvprint [-m d|--print-dbfile] [options] [object1 [object2...]]\n"
                        u"Print Report:  kvprint [-m r|--print-report] [options]\n"
                        u"Type 'kvprint [mode] --help' OR\n"
                        u"'kvprint --help mode [mode...]' OR\n"
                        u"'kvprint --help all' for extended help\n\n"},
    {STR_KVPRINT_USAGE_REPORT, u"Print Report mode:\n"
                               u"  -m r                 --print-report\n"
                               u"  -v                   --verbose\n"
                               u"  -s                   --silent, --quiet\n"
                               u"  -c cfgfile           --cfgfile cfgfile\n"
                               u"  -r report            --kvrfile report\n"
                               u"  -L localkey\t       --local-keyfile localkey\n"
                               u"  -t { 0|1|2|3|4 }     --report-level { 0|1|2|3|4 }\n\n"
                               u"The -v and -s options are mutually exclusive.\n\n"},
    {STR_KVPRINT_USAGE_DB, u"Print Database mode:\n"
                           u"  -m d                 --print-dbfile\n"
                           u"  -v                   --verbose\n"
                           u"  -s                   --silent, --quiet\n"
                           u"  -c cfgfile           --cfgfile cfgfile\n"
                           u"  -d database          --dbfile database\n"
                           u"  -L localkey\t       --local-keyfile localkey\n"
                           u"[object1 [object2 ...]\n\n"
                           u"The -v and -s options are mutually exclusive.\n\n"},
    {STR_KVPRINT_BANNER, u"kvprint: Korvane database and report printer.\n"},
};

// The level errors are two classes so that the message tells whether the bad value came from the
// command line or from the configuration file.
const cErrorRow kKvprintErrors[] = {
    KV_ERROR_ROW(eKVPrintInvalidParamHelp, u"Invalid mode parameter to help:"),
    KV_ERROR_ROW(eKVPrintInvalidReportLevel, u"Invalid reporting level specified, valid levels: [0-4]"),
    KV_ERROR_ROW(eKVPrintInvalidReportLevelCfg, u"Invalid reporting level in configuration file, must be [0-4]"),
};

} // namespace

cKvprintPackage::cKvprintPackage()
{
    // Goes first, so the packages below are up before this one adds its errors.
    cAppLibPackage::GetInstance();
    RegisterKvprintErrors();
}

void cKvprintPackage::LoadStrings() { InsertRows(kKvprintStrings); }

void RegisterKvprintErrors() { RegisterErrorRows(kKvprintErrors); }

// Goes through GetInstance, so a caller needs no package object of its own.
TSTRING KvprintString(int id) { return cKvprintPackage::GetInstance().GetString(id); }

} // namespace kvprint
