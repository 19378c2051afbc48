/*
 * Checks a genre under new rules, posts what changed, applies the report to the database and then
 * drops stored objects the new rules leave out. Execute runs these steps in a fixed order: the
 * report filled by cCheckEngine feeds both PostViolations and cDbUpdater, and pruning comes last,
 * on the updated database. PruneDatabase and PruneLevel call each other to walk the tree through
 * one shared iterator, which a descent must bring back to the entry it left.
 */
#include "korvane/policyupdater.h"
#include "korvane/checkengine.h"
#include "korvane/dbupdater.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/objectops.h"

#include "app/fcoreport.h"
#include "core/errorbucket.h"
#include "core/usernotify.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcopropset.h"
#include "fco/fcoset.h"
#include "fco/fcospec.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"

namespace korvane {

namespace {

void Notify(const TSTRING& text) { iUserNotify::GetInstance()->Notify(1, u"%s", text); }

// The violations the check under the new rules found: the answer tells
// whether there was none.
bool PostViolations(cFCOReport& report, int32_t genre, const cFCOSpecList& oldSpecs, const cFCOSpecList& newSpecs,
                    uint32_t errorFlags, cErrorBucket* bucket)
{
    bool clean = true;
    const auto post = [&](const auto& error) {
        // Noted even without a bucket, so the answer does not depend on where errors go.
        clean = false;
        if (bucket)
            bucket->Post(error);
    };
    for (cReportSpecIter rule(report, genre); !rule.Done(); rule.Next()) {
        NotifyVerboseName(STR_KV_PROCESSING, rule.GetSpec()->GetStartPoint());
        // Objects new outside the old rules are what the new policy brings
        // in; objects gone outside the new rules are pruned.
        for (cFCOIterHolder it(rule.GetAddedSet()->GetIter()); !it->Done(); it->Next())
            if (SpecListContainsFCO(oldSpecs, it->FCO()->GetName()))
                post(ePolicyUpdateAddedFCO(DisplayName(it->FCO()->GetName()), errorFlags));
        for (cFCOIterHolder it(rule.GetRemovedSet()->GetIter()); !it->Done(); it->Next())
            if (SpecListContainsFCO(newSpecs, it->FCO()->GetName()))
                post(ePolicyUpdateRemovedFCO(DisplayName(it->FCO()->GetName()), errorFlags));
        for (cReportChangeIter change(rule); !change.Done(); change.Next()) {
            TSTRING text = DisplayName(change.GetNew()->GetName());
            const cFCOPropVector& changed = *change.GetChangeVector();
            // Each changed property adds a line, so an object with two of them gives one violation
            // of three lines.
            for (int i = 0; i < changed.GetSize(); ++i)
                if (changed.ContainsItem(i))
                    text += u"\n> " + change.GetNew()->GetPropSet()->GetPropName(i);
            post(ePolicyUpdateChangedFCO(text, errorFlags));
        }
    }
    return clean;
}

// One level of the database, with everything below it.
void PruneLevel(cDbDataSourceIter& db, const cFCOSpecList& specs)
{
    db.SeekBegin();
    while (!db.Done()) {
        // Children go first, because what is left of them decides below whether this entry can go
        // too.
        if (db.CanDescend())
            PruneDatabase(db, specs, false);
        if (db.HasFCOData() && !SpecListContainsFCO(specs, db.GetName())) {
            if (iUserNotify::GetInstance()->GetVerbosity() >= 2)
                iUserNotify::GetInstance()->Notify(2, u"--- %s%s\n", KorvaneString(STR_KV_DBUPDATE_REMOVING),
                                                   DisplayName(db.GetName()));
            // Only the data goes here; the entry stays for now, as kept objects may lie beneath
            // it.
            db.RemoveFCOData();
        }
        if (db.HasFCOData()) {
            db.Next();
            continue;
        }
        // A child array emptied by the descent is deleted, so that the entry no longer counts as
        // one to descend into and is itself removed below. With a child left, the entry stays
        // without data as the path to it.
        if (db.CanDescend() && db.GetDbIter().ChildArrayEmpty())
            db.DeleteChildArray();
        if (db.CanDescend())
            db.Next();
        else
            db.RemoveFCO(); // the entry that followed becomes current
    }
}

} // namespace

cPolicyUpdater::cPolicyUpdater(int32_t genre, const cFCOSpecList& oldSpecs, const cFCOSpecList& newSpecs,
                               cHierDatabase& db, cErrorBucket* bucket)
    : mGenre(genre), mOldSpecs(oldSpecs), mNewSpecs(newSpecs), mDb(db), mBucket(bucket)
{
}

bool cPolicyUpdater::Execute(int flags)
{
    const bool resetAccessTime = (flags & FLAG_RESET_ACCESS_TIME) != 0;
    const TCHAR* genreName = cGenreSwitcher::GetInstance().GenreToString(mGenre, true);
    iUserNotify::GetInstance()->Notify(1, RuntimeFormat(KorvaneString(STR_KV_PU_PROCESSING_SECTION)),
                                       TSTRING(genreName ? genreName : u""));
    Notify(KorvaneString(STR_KV_PU_STEP1));
    cFCOReport report;
    {
        // The engine's scope ends before the report is applied, so it no longer exists when
        // cDbUpdater and the pruning change the database.
        cCheckEngine engine(mGenre, mNewSpecs, mDb, report, mBucket);
        engine.Execute(cCheckEngine::FLAG_VALID_IN_BOTH | cCheckEngine::FLAG_PRUNE_STORED_PROPS
                       | cCheckEngine::FLAG_ADD_STORED_PROPS
                       | (resetAccessTime ? cCheckEngine::FLAG_RESET_ACCESS_TIME : 0));
    }
    // NON_FATAL is absent in secure mode; that is what makes the violations errors rather than
    // warnings.
    const uint32_t errorFlags = (flags & FLAG_SECURE_MODE) ? eError::NO_CLOSING_LINE : eError::NON_FATAL;
    const bool clean = PostViolations(report, mGenre, mOldSpecs, mNewSpecs, errorFlags, mBucket);

    Notify(KorvaneString(STR_KV_PU_STEP2));
    cDbUpdater(mDb, report, mBucket)
        .Execute(cDbUpdater::FLAG_STORE_AS_REPORTED | (resetAccessTime ? cDbUpdater::FLAG_RESET_ACCESS_TIME : 0));

    Notify(KorvaneString(STR_KV_PU_STEP3));
    cDbDataSourceIter db(mDb);
    db.SetErrorBucket(mBucket);
    if (resetAccessTime)
        db.SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
    PruneDatabase(db, mNewSpecs, true);
    return clean;
}

bool SpecListContainsFCO(const cFCOSpecList& specs, const cFCOName& name)
{
    return specs.ContainsFCO(name);
}

void PruneDatabase(cDbDataSourceIter& db, const cFCOSpecList& specs, bool atRoot)
{
    if (atRoot) {
        PruneLevel(db, specs);
        return;
    }
    // Down into the current entry's children and back onto the entry; the
    // level above stays loaded.
    const TSTRING entry = db.GetShortName();
    db.Descend();
    PruneLevel(db, specs);
    db.Ascend();
    // The entry is found again by the name saved before the descent, because PruneLevel goes on to
    // test and perhaps remove the current entry, which must be the same one.
    db.SeekTo(entry.c_str());
}

} // namespace korvane
