// What the modes share around the policy: reading the signed policy file or
// a plain policy text into one rule list per section, narrowing a section's
// rules to what a check was asked for (-i, -R, -l), proving that the policy
// is the one the database was built from, and turning a finished report into
// the check's exit code.
//
// Every error here is thrown to the calling mode, which prints it and fails;
// the only one printed and passed over is the warning that a policy file is
// not signed.
#pragma once

#include "fco/fcospeclist.h"
#include "platform/tchar.h"

#include <string>
#include <vector>

class cErrorBucket;
class cFCODatabaseFile;
class cFCOReport;

namespace korvane {

// Bits of a check's exit code.
enum : int {
    EXIT_BIT_ADDED = 1,       // some rule has added objects
    EXIT_BIT_REMOVED = 2,     // some rule has removed objects
    EXIT_BIT_CHANGED = 4,     // some rule has changed objects
    EXIT_BIT_MAIL_FAILED = 8, // e-mail reporting was asked for and failed
    EXIT_CODE_FAILURE = 8,     // any run that failed
};

// Reads the policy file, signed with the site key (an unsigned one is
// accepted after the warning eKVPolUnencrypted), and appends one pair per
// section in the parser's order. Parser warnings go to the bucket. Raises
// what loading the key file, reading the policy file and parsing raise.
void LoadPolicy(std::vector<cGenreSpecListPair>& out, const TSTRING& policyFile, const TSTRING& siteKeyFile,
                cErrorBucket* bucket);
// The same for a plain policy text (no "#POLTXT" marker, never signed).
// A file that cannot be opened raises eOpen with the file's name. The
// file's bytes, as read, go to bytes when it is given.
void LoadPlainTextPolicy(std::vector<cGenreSpecListPair>& out, const TSTRING& textFile, cErrorBucket* bucket,
                         std::string* bytes = nullptr);

// -i: clears the listed properties in the default vector of every rule of a
// list of the current genre. The list is items separated by ','; an item
// followed by ':' names a section (long or short name, any case) whose
// properties follow; properties of other sections than the current one are
// passed over. A section that names no genre raises eKVUnknownSectionName
// (the item), a property the genre does not have eKVBadPropsToIgnore (the
// whole list); both before any rule changes.
void IgnoreProperties(cFCOSpecList& specs, const TSTRING& ignoreList);
// -R: keeps only the rules whose name is exactly the given one.
void KeepRulesNamed(cFCOSpecList& specs, const TSTRING& ruleName);
// -l: keeps only the rules of at least the severity; the names "low" (33),
// "medium" (66) and "high" (100) in any case, any other name raising
// eKVBadSeverityName.
void RemoveRulesBelowSeverity(cFCOSpecList& specs, int severity);
void RemoveRulesBelowSeverityName(cFCOSpecList& specs, const TSTRING& name);

// Returns when the policy has the database's sections in number and each
// section's rules match the database's; raises eICBadPol otherwise. Rule
// attributes (name, severity, recipients) are not compared.
void CheckPolicyAgainstDatabase(const std::vector<cGenreSpecListPair>& policy, cFCODatabaseFile& db);
void CheckSpecListsMatch(const cFCOSpecList& policy, const cFCOSpecList& db);

// Whether some rule of the report has an added, removed or changed object,
// and the exit bits EXIT_BIT_ADDED, EXIT_BIT_REMOVED and EXIT_BIT_CHANGED of those.
bool ReportHasChanges(const cFCOReport& report);
int GetExitBits(const cFCOReport& report);

} // namespace korvane
