// Bringing one genre's database in line with a report: the report's added
// objects are stored, its removed objects dropped and its changed objects
// stored with their new properties. The database update applies the report
// the administrator accepted; the policy update applies what it found while
// checking the system under the new rules.
#pragma once

class cErrorBucket;
class cFCOReport;
class cHierDatabase;

namespace korvane {

class cDbUpdater {
public:
    // Flags of Execute; combinations are or-ed.
    enum : int {
        FLAG_STORE_AS_REPORTED = 0x01, // a changed object's new properties are stored as they stand
        FLAG_RESET_ACCESS_TIME = 0x02, // the database iterator gets DO_NOT_MODIFY_OBJECTS
    };

    // The database, the report and the bucket (may be null) are borrowed and
    // must outlive the updater.
    cDbUpdater(cHierDatabase& db, cFCOReport& report, cErrorBucket* bucket);

    // Applies the report's entries of the genre current in the genre
    // switcher (the report gains the genre when it lacks it), rule by rule
    // in the report's order: added objects, then removed, then changed. A
    // report entry that does not fit the database is posted to the bucket
    // with the object's display name and flags NO_CLOSING_LINE, and the
    // walk goes on: eUpdateDbAddedFCO for an added object the database
    // already holds, eUpdateDbRemovedFCO for a removed or changed object it
    // does not hold, eUpdateDbChangedFCO for a changed object whose old
    // properties (those valid in the report's old object) differ from the
    // stored ones; such an entry leaves the database as it was. Without
    // FLAG_STORE_AS_REPORTED a changed object keeps the stored values of the
    // properties its new state lacks. True when every entry fitted. Errors
    // of the database (a record too large) pass on.
    bool Execute(int flags);

private:
    cHierDatabase& mDb;
    cFCOReport& mReport;
    cErrorBucket* mBucket;
};

} // namespace korvane
