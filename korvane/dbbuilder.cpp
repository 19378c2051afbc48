#include "korvane/dbbuilder.h"
#include "korvane/korvanepackage.h"
#include "core/refcountobj.h"

#include "core/errorbucket.h"
#include "core/usernotify.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fconametranslator.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropset.h"
#include "fco/fcospec.h"
#include "fco/fcospeclist.h"
#include "fco/kvfactory.h"

#include <memory>

namespace korvane {

namespace {

bool Verbose() { return iUserNotify::GetInstance()->GetVerbosity() >= 2; }

// Stores the object under the short name in the iterator's current array.
// An array that existed before the walk may already hold the name as a
// path element of another rule's start point: its entry takes the
// properties. A name that holds properties already raises eHierDbDupeName.
void StoreChild(cDbDataSourceIter& db, const TCHAR* shortName, const iFCO* fco, bool arrayExisted)
{
    if (arrayExisted && db.SeekTo(shortName) && TSTRINGVIEW(db.GetShortName()) == TSTRINGVIEW(shortName)
        && !db.HasFCOData())
        db.SetFCOData(fco);
    else
        db.AddFCO(shortName, fco);
}

// Records the children of the live iterator's current container below the
// database iterator's current entry, which gets a child array for them
// unless it has one (deleted again when it stays empty).
void RecordChildren(cDbDataSourceIter& db, iFCODataSourceIter& live, const iFCOSpec& rule, iFCOPropCalc& calc,
                    iFCOPropDisplayer* displayer)
{
    if (!db.CanDescend())
        db.CreateChildArray();
    {
        const std::unique_ptr<iFCODataSourceIter> copy = live.CreateCopy();
        cDbBuilder::ProcessDirectory(db, *copy, rule, calc, displayer);
    }
    if (db.GetDbIter().ChildArrayEmpty())
        db.DeleteChildArray();
}

} // namespace

void cDbBuilder::Execute(const cFCOSpecList& specs, cHierDatabase& database, iFCOPropDisplayer* displayer,
                         cErrorBucket* bucket, bool resetAccessTime)
{
    iKVFactory* factory = iKVFactory::GetInstance();
    const std::unique_ptr<iFCODataSourceIter> live = factory->CreateDataSourceIter();
    const std::unique_ptr<iFCOPropCalc> calc = factory->CreatePropCalc();
    cDbDataSourceIter db(database);
    live->SetErrorBucket(bucket);
    calc->SetErrorBucket(bucket);
    db.SetErrorBucket(bucket);
    if (resetAccessTime) {
        calc->SetCalcFlags(iFCOPropCalc::CALC_KEEP_ACCESS_TIME);
        live->SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
        db.SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
    }

    for (cFCOSpecListSortedIter it(specs); !it.Done(); it.Next()) {
        const iFCOSpec& rule = *it.GetSpec();
        if (Verbose())
            iUserNotify::GetInstance()->Notify(2, u"%s %s\n", KorvaneString(STR_KV_PROCESSING),
                                               DisplayName(rule.GetStartPoint()));
        live->SeekToFCO(rule.GetStartPoint(), false);
        if (live->Done())
            continue;
        const tRefHolder<iFCO> fco = CreateLiveObject(*live);
        if (!fco)
            continue;
        db.CreateEntryPath(fco->GetName());
        CalcObjectProps(*fco, rule, *calc, displayer);
        db.SetFCOData(fco.Get());
        if (live->CanDescend() && !rule.ShouldStopDescent(fco->GetName()))
            RecordChildren(db, *live, rule, *calc, displayer);
    }
}

void cDbBuilder::ProcessDirectory(cDbDataSourceIter& db, iFCODataSourceIter& live, const iFCOSpec& rule,
                                  iFCOPropCalc& calc, iFCOPropDisplayer* displayer)
{
    if (!live.CanDescend())
        return;
    const bool arrayExisted = !db.GetDbIter().ChildArrayEmpty();
    // The database side descends and ascends again on the caller's
    // iterator: the level above stays loaded, and no copy of it is made.
    const TSTRING entry = db.GetShortName();
    live.Descend();
    db.Descend();
    for (live.SeekBegin(); !live.Done(); live.Next()) {
        if (rule.ShouldStopDescent(live.GetName()))
            continue;
        const tRefHolder<iFCO> fco = CreateLiveObject(live);
        if (!fco)
            continue;
        CalcObjectProps(*fco, rule, calc, displayer);
        StoreChild(db, live.GetShortName(), fco.Get(), arrayExisted);
        if (live.CanDescend())
            RecordChildren(db, live, rule, calc, displayer);
    }
    db.Ascend();
    db.SeekTo(entry.c_str());
}

} // namespace korvane
