// The integrity-check engine: compares one genre's database with the live
// system and records the differences in a report.
//
// For each rule it walks the database and the live system side by side from
// the rule's start point down to its stop points, merging the sorted
// siblings of both sides level by level: a name only on the live side is an
// added object, a name only in the database a removed one, and a name on
// both sides has its selected properties computed and compared with the
// stored ones.
//
// What cannot be read never counts as removed: when a container's listing
// posts an error, each stored child the listing lacks is looked up directly,
// and only one that is not there is reported removed; one that is there but
// cannot be read is left out. The errors posted while a rule is examined are
// kept in that rule's entry of the report and reach the caller's bucket.
#pragma once

#include "core/errorbucket.h"
#include "fco/fcopropvector.h"

#include <cstdint>
#include <memory>
#include <vector>

class cDbDataSourceIter;
class cErrorQueue;
class cFCOName;
class cFCOReport;
class cFCOSpecList;
class cHierDatabase;
class cReportSpecIter;
class iFCO;
class iFCODataSourceIter;
class iFCOPropCalc;
class iFCOSpec;

namespace korvane {

class cCheckEngine {
public:
    // Flags of Execute; combinations are or-ed.
    enum : int {
        FLAG_LOOSE_DIRECTORIES = 0x01,  // containers: leave out the genre's loose-directory properties
        FLAG_VALID_IN_BOTH = 0x02,      // compare only properties valid on both sides
        FLAG_PRUNE_STORED_PROPS = 0x04, // drop stored properties the rule no longer selects
        FLAG_ADD_STORED_PROPS = 0x08,   // store live properties the stored object lacks
        FLAG_RESET_ACCESS_TIME = 0x10,  // put back the last-access time of what is read
    };

    // The genre must be the current one; the rule list, database, report and
    // bucket (may be null) are borrowed and must outlive the engine.
    cCheckEngine(int32_t genre, const cFCOSpecList& specs, cHierDatabase& db, cFCOReport& report,
                 cErrorBucket* bucket);
    ~cCheckEngine();
    cCheckEngine(const cCheckEngine&) = delete;
    cCheckEngine& operator=(const cCheckEngine&) = delete;

    // Checks every rule of the list, in its sorted order. With
    // FLAG_PRUNE_STORED_PROPS or FLAG_ADD_STORED_PROPS the stored objects
    // examined are brought up to date in the database (in memory). Errors of
    // the report, the database and the serializer pass on.
    void Execute(int flags);
    // Checks the named objects alone (not their descendants), each under the
    // first rule that contains it; only FLAG_RESET_ACCESS_TIME counts. A name
    // outside every rule, missing from the database or that cannot be read
    // is posted (eICFCONotInSpec, eICFCONotInDb, eICFCOCreate), never thrown.
    void ExecuteOnObjectList(const std::vector<cFCOName>& names, int flags);

    // The objects the engine tried to examine.
    int GetObjectsScanned() const { return mObjectsScanned; }

private:
    // Passes errors on and counts them, so a walk can tell whether a step
    // posted any.
    class cCountingBucket : public cErrorBucketPassThru {
    public:
        int Posted() const { return mPosted; }

    protected:
        void Handle(const eError&) override { ++mPosted; }

    private:
        int mPosted = 0;
    };

    void MakeIterators(int flags);
    void CountScanned();
    void ProcessAddedObject(iFCODataSourceIter& live, bool recurse);
    void ProcessRemovedObject(cDbDataSourceIter& db, bool recurse);
    void CompareObjects(cDbDataSourceIter& db, iFCODataSourceIter& live, bool recurse);
    void CompareProperties(iFCO* stored, iFCO* live);
    void ProcessChildren(cDbDataSourceIter* db, iFCODataSourceIter* live);
    // Of the current stored and live siblings, after the ones named before
    // on each side (empty: none): < 0 the stored one comes first, > 0 the
    // live one, 0 one object.
    static int CompareSiblings(cDbDataSourceIter& db, iFCODataSourceIter& live, const TSTRING& storedBefore,
                               const TSTRING& listedBefore);
    void ProbeStoredObject(cDbDataSourceIter& db, const iFCODataSourceIter& live);
    void UpdateStoredObject(cDbDataSourceIter& db, iFCO* stored, const iFCO* live);

    const cFCOSpecList& mSpecs;
    cHierDatabase& mDb;
    cFCOReport& mReport;
    cCountingBucket mBucket;
    std::unique_ptr<iFCOPropCalc> mCalc;
    std::unique_ptr<iFCODataSourceIter> mLive;
    std::unique_ptr<cDbDataSourceIter> mDbIter;
    std::unique_ptr<cReportSpecIter> mReportIter;
    const iFCOSpec* mRule = nullptr;
    int32_t mGenre;
    cFCOPropVector mLooseDirProps{32};
    int mFlags = 0;
    int mObjectsScanned = 0;
};

} // namespace korvane
