// Bringing one genre's database in line with a new policy section without
// losing track of violations: the live system is checked against the
// database under the new rules, what changed since the last database update
// is reported as a violation, the result is applied to the database, and
// the stored objects no new rule covers are pruned.
#pragma once

#include <cstdint>

class cDbDataSourceIter;
class cErrorBucket;
class cFCOName;
class cFCOSpecList;
class cHierDatabase;

namespace korvane {

class cPolicyUpdater {
public:
    // Flags of Execute; combinations are or-ed.
    enum : int {
        FLAG_SECURE_MODE = 0x01,       // violations are posted as errors, else as warnings
        FLAG_RESET_ACCESS_TIME = 0x02, // put back the last-access time of what is read
    };

    // The genre must be the current one. The old rules (the database's),
    // the new rules, the database and the bucket (may be null) are borrowed
    // and must outlive the updater.
    cPolicyUpdater(int32_t genre, const cFCOSpecList& oldSpecs, const cFCOSpecList& newSpecs, cHierDatabase& db,
                   cErrorBucket* bucket);

    // Checks the genre under the new rules (comparing only properties valid
    // on both sides, and bringing each stored object's properties in line
    // with its new rule), posts the violations, stores what the check found
    // and prunes what no new rule covers. Violations, each posted with the
    // object's display name (flags NO_CLOSING_LINE in secure mode, else
    // NON_FATAL): ePolicyUpdateAddedFCO for an added object an old rule
    // covers, ePolicyUpdateRemovedFCO for a removed object a new rule covers,
    // ePolicyUpdateChangedFCO for every changed object (its name followed by
    // "\n> " and the name of each changed property). True when there was no
    // violation. The database is changed in memory whatever the answer.
    bool Execute(int flags);

private:
    int32_t mGenre;
    const cFCOSpecList& mOldSpecs;
    const cFCOSpecList& mNewSpecs;
    cHierDatabase& mDb;
    cErrorBucket* mBucket;
};

// Whether a rule of the list contains the name (inside its start point and
// not cut off by a stop point).
bool SpecListContainsFCO(const cFCOSpecList& specs, const cFCOName& name);

// Drops every stored object that no rule of the list contains, and the
// entries and child arrays left holding nothing. At root the walk starts on
// the iterator's current level, otherwise on the children of its current
// entry; the iterator ends on the level it started on. Objects dropped are
// named at verbosity 2.
void PruneDatabase(cDbDataSourceIter& db, const cFCOSpecList& specs, bool atRoot);

} // namespace korvane
