#include "korvane/dbupdater.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/objectops.h"

#include "app/fcoreport.h"
#include "core/errorbucket.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcocompare.h"
#include "fco/fcopropset.h"
#include "fco/fcoset.h"
#include "fco/genreswitcher.h"

namespace korvane {

namespace {

// One report entry that does not fit the database.
template <class tError>
void PostMismatch(cErrorBucket* bucket, const cFCOName& name)
{
    if (bucket)
        bucket->Post(tError(DisplayName(name), eError::NO_CLOSING_LINE));
}

bool AddObject(cDbDataSourceIter& db, const iFCO& fco, cErrorBucket* bucket)
{
    NotifyVerboseName(STR_KV_DBUPDATE_ADDING, fco.GetName());
    db.CreateEntryPath(fco.GetName());
    if (db.HasFCOData()) {
        PostMismatch<eUpdateDbAddedFCO>(bucket, fco.GetName());
        return false;
    }
    db.SetFCOData(&fco);
    return true;
}

bool RemoveObject(cDbDataSourceIter& db, const iFCO& fco, cErrorBucket* bucket)
{
    NotifyVerboseName(STR_KV_DBUPDATE_REMOVING, fco.GetName());
    if (RemoveObjectFromDb(fco.GetName(), db))
        return true;
    PostMismatch<eUpdateDbRemovedFCO>(bucket, fco.GetName());
    return false;
}

// The change is applied only when the report's old state is what the
// database holds, compared over the properties the old state has.
bool ChangeObject(cDbDataSourceIter& db, const iFCO& oldFco, const iFCO& newFco, bool storeAsReported,
                  cErrorBucket* bucket)
{
    NotifyVerboseName(STR_KV_DBUPDATE_MODIFYING, oldFco.GetName());
    db.SeekToFCO(oldFco.GetName(), false);
    if (db.Done() || !db.HasFCOData()) {
        PostMismatch<eUpdateDbRemovedFCO>(bucket, oldFco.GetName());
        return false;
    }
    // A stored record that cannot be read was posted by the iterator; what
    // it held cannot be compared, so the entry is left as it is.
    const tRefHolder<iFCO> stored = db.CreateFCO();
    cFCOCompare compare(oldFco.GetPropSet()->GetValidVector());
    if (!stored || compare.Compare(&oldFco, stored.Get()) != cFCOCompare::EQUAL) {
        PostMismatch<eUpdateDbChangedFCO>(bucket, oldFco.GetName());
        return false;
    }
    if (storeAsReported) {
        db.SetFCOData(&newFco);
        return true;
    }
    // The new state keeps what the database knew and the check did not
    // compute.
    const tRefHolder<iFCO> merged = newFco.Clone();
    const cFCOPropVector storedValid = stored->GetPropSet()->GetValidVector();
    const cFCOPropVector newValid = merged->GetPropSet()->GetValidVector();
    merged->GetPropSet()->CopyProps(stored->GetPropSet(), (storedValid ^ newValid) & storedValid);
    db.SetFCOData(merged.Get());
    return true;
}

} // namespace

cDbUpdater::cDbUpdater(cHierDatabase& db, cFCOReport& report, cErrorBucket* bucket)
    : mDb(db), mReport(report), mBucket(bucket)
{
}

bool cDbUpdater::Execute(int flags)
{
    const int32_t genre = cGenreSwitcher::GetInstance().CurrentGenre();
    cReportSpecIter rules(mReport, genre, cReportSpecIter::ADD_GENRE);
    cDbDataSourceIter db(mDb);
    db.SetErrorBucket(mBucket);
    if (flags & FLAG_RESET_ACCESS_TIME)
        db.SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
    const bool storeAsReported = (flags & FLAG_STORE_AS_REPORTED) != 0;

    bool fitted = true;
    for (rules.SeekBegin(); !rules.Done(); rules.Next()) {
        if (rules.GetAddedSet()->IsEmpty() && rules.GetRemovedSet()->IsEmpty() && rules.GetNumChanged() == 0)
            continue;
        for (cFCOIterHolder it(rules.GetAddedSet()->GetIter()); !it->Done(); it->Next())
            fitted &= AddObject(db, *it->FCO(), mBucket);
        for (cFCOIterHolder it(rules.GetRemovedSet()->GetIter()); !it->Done(); it->Next())
            fitted &= RemoveObject(db, *it->FCO(), mBucket);
        for (cReportChangeIter change(rules); !change.Done(); change.Next())
            fitted &= ChangeObject(db, *change.GetOld(), *change.GetNew(), storeAsReported, mBucket);
    }
    return fitted;
}

} // namespace korvane
