// Data files for kvprint's tests, written the way korvane writes them:
// databases recorded from real trees and registry keys and reports over real
// objects, stored through the application layer's writers, signed with the
// local key or not; configuration files signed with the site key or not.
// And the program run as a process in a sandbox of the test's own.
#pragma once

#include "core/refcountobj.h"
#include "fco/fconame.h"
#include "tests/app/apptest.h"
#include "tests/support/runprogram.h"

#include <memory>
#include <string>
#include <vector>

class cDbFileGenreIter;
class cFCODatabaseFile;

namespace kvtest {

// Records every object from the start point down into the genre entry's
// database, every property of the genre computed: the walk of the database
// builder (the entries along the start point's path, the start point, then
// each container's children in the live iterator's order). The entry's
// genre must be current.
void RecordObjects(cDbFileGenreIter& genre, const cFCOName& start);

// A new rule of the current genre over the start point, every property
// selected.
tRefHolder<iFCOSpec> GenreSpec(const TSTRING& name, const cFCOName& start);

// A registry key of the test program's registry below HKEY_LOCAL_MACHINE
// ("SOFTWARE\\name"), with a subkey, each holding the values "Number" and
// "Text"; answers the key's object name.
cFCOName MakeRegistryKey(const std::u16string& path);

// A database of the tree and the registry key as the init mode makes it:
// its header filled with fixed texts (creator "admin", host "host1", address
// "192.0.2.7", host id "HOSTID-4711", the policy, configuration and database
// files under C:\korvane, command line "korvane --init", created at
// 1000000000, last update as given), the NTFS genre with a rule over the
// tree and every object in it, then the registry genre with a rule over the
// key and every object below it.
std::unique_ptr<cFCODatabaseFile> RecordedDatabase(const cSampleTree& tree, const cFCOName& registryKey,
                                                   int64_t lastUpdate = 0);

// A report as an integrity check makes it: the sample report over the tree
// (app tests) with the header's host texts fixed as RecordedDatabase's,
// and a registry rule "registry rule" (severity 33) over the key holding
// its value "Text" as added and the key itself as changed.
void RecordedReport(const cSampleTree& tree, const cFCOName& registryKey, cFCOReport& report,
                    cFCOReportHeader& header);

// The live object of the current genre under the name, every property
// computed.
tRefHolder<iFCO> LiveObjectOf(const cFCOName& name);

// The files the tool reads, written by the application layer's writers;
// signed ones with the "local" test key (data files) or the "site" key
// (configuration).
void WriteDatabase(const std::string& path, const cFCODatabaseFile& db, bool sign);
void WriteReport(const std::string& path, const cFCOReportHeader& header, const cFCOReport& report, bool sign);
void WriteConfig(const std::string& path, const std::string& text, bool sign);
// The configuration text of the five required keys.
std::string ConfigText(const std::string& db, const std::string& report, const std::string& localKey,
                       const std::string& siteKey);

// The name the layer gives a path ("C:\\dir\\file" for "/dir/file").
std::string DriveName(const std::string& path);

// Runs kvprint with the arguments in a sandbox under dir, in the C.UTF-8
// locale and UTC.
cProgramResult RunKvprint(const std::string& dir, const std::vector<std::string>& args, cProgramOptions options = {});

// What kvprint prints first in several cases: its banner and the version
// banner, each followed by a line break.
extern const std::string kKvprintBanners;

} // namespace kvtest
