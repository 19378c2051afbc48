/*
 * Walks the stored tree and the live tree together and files each difference in the report as
 * added, removed or changed. The public methods build both iterators and set mRule and the report
 * position, which the private methods then use without being passed them. CompareObjects and
 * ProcessChildren call each other to go down one level at a time. The live side is copied for each
 * descent, but the one database iterator goes down and up again, so every helper must leave it on
 * the entry where it found it.
 */
#include "korvane/checkengine.h"
#include "korvane/dbbuilder.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "core/refcountobj.h"

#include "app/fcoreport.h"
#include "core/errorqueue.h"
#include "core/usernotify.h"
#include "db/dbdatasourceiter.h"
#include "fco/casefold.h"
#include "fco/fco.h"
#include "fco/fcocompare.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fconametranslator.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropset.h"
#include "fco/fcoset.h"
#include "fco/fcospec.h"
#include "fco/fcospeclist.h"
#include "fco/kvfactory.h"

namespace korvane {

namespace {

// While a rule is examined its error queue stands in the error path: the
// engine's bucket passes to the queue, the queue to the caller's bucket.
// The chain is put back however the examination ends.
class cRuleErrorChain {
public:
    // Both the bucket and the queue are borrowed and must outlive this object, whose destructor
    // still writes to them.
    cRuleErrorChain(cErrorBucket& passThru, cErrorQueue* queue) : mPassThru(passThru), mQueue(queue)
    {
        // The queue must take over the caller's bucket first. Were the engine's bucket redirected
        // before this, its child would already be the queue, which would then become its own
        // child.
        mQueue->SetChild(mPassThru.GetChild());
        mPassThru.SetChild(mQueue);
    }
    ~cRuleErrorChain()
    {
        // The caller's bucket is now known only through the queue, so it is read back before the
        // queue's link is cleared.
        mPassThru.SetChild(mQueue->GetChild());
        mQueue->SetChild(nullptr);
    }
    // A copy would undo the chain twice: the second destructor would find the queue's child null
    // and cut the engine off from the caller's bucket.
    cRuleErrorChain(const cRuleErrorChain&) = delete;
    cRuleErrorChain& operator=(const cRuleErrorChain&) = delete;

private:
    cErrorBucket& mPassThru;
    cErrorQueue* mQueue;
};

} // namespace

// The report iterator is built from the parameter `genre`, not from mGenre, which is declared
// later and so is not yet initialized at that point.
cCheckEngine::cCheckEngine(int32_t genre, const cFCOSpecList& specs, cHierDatabase& db, cFCOReport& report,
                           cErrorBucket* bucket)
    : mSpecs(specs),
      mDb(db),
      mReport(report),
      mCalc(iKVFactory::GetInstance()->CreatePropCalc()),
      mReportIter(std::make_unique<cReportSpecIter>(report, genre, cReportSpecIter::ADD_GENRE)),
      mGenre(genre)
{
    mBucket.SetChild(bucket);
    mCalc->SetErrorBucket(&mBucket);
}

cCheckEngine::~cCheckEngine() = default;

void cCheckEngine::MakeIterators(int flags)
{
    mLive = iKVFactory::GetInstance()->CreateDataSourceIter();
    mDbIter = std::make_unique<cDbDataSourceIter>(mDb, mGenre);
    // Both iterators post to mBucket, as the calculator does, so its count covers every source of
    // errors in a walk.
    mLive->SetErrorBucket(&mBucket);
    mDbIter->SetErrorBucket(&mBucket);
    if (flags & FLAG_RESET_ACCESS_TIME) {
        mCalc->SetCalcFlags(iFCOPropCalc::CALC_KEEP_ACCESS_TIME);
        mLive->SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
        mDbIter->SetIterFlags(iFCODataSourceIter::DO_NOT_MODIFY_OBJECTS);
    }
}

void cCheckEngine::Execute(int flags)
{
    mFlags = flags;
    MakeIterators(flags);
    // Cleared on each run, so that a mask from an earlier run does not apply when the flag is
    // absent.
    mLooseDirProps.Clear();
    if (flags & FLAG_LOOSE_DIRECTORIES)
        mLooseDirProps = iKVFactory::GetInstance()->GetLooseDirMask();

    for (cFCOSpecListSortedIter it(mSpecs); !it.Done(); it.Next()) {
        mRule = it.GetSpec();
        NotifyVerboseName(STR_KV_CHECKING_RULE, mRule->GetStartPoint());
        mReport.AddSpec(mGenre, mRule, it.GetAttr(), mReportIter.get());
        // AddSpec has to come first, as the queue is taken from the report iterator's current
        // entry. The chain ends with each pass of the loop, so one rule's errors do not land in
        // the next rule's queue.
        const cRuleErrorChain chain(mBucket, mReportIter->GetErrorQueue());

        const cFCOName start = mRule->GetStartPoint();
        mLive->SeekToFCO(start, false);
        mDbIter->SeekToFCO(start, false);
        // A start point missing on both sides matches none of the three branches and leaves the
        // rule's entry without objects.
        if (mLive->Done() && !mDbIter->Done())
            ProcessRemovedObject(*mDbIter, true);
        else if (!mLive->Done() && mDbIter->Done())
            ProcessAddedObject(*mLive, true);
        else if (!mLive->Done())
            CompareObjects(*mDbIter, *mLive, true);
    }
    mRule = nullptr;
    mLive.reset();
    mDbIter.reset();
}

void cCheckEngine::ExecuteOnObjectList(const std::vector<cFCOName>& names, int flags)
{
    // With no flags set and an empty loose mask, CompareProperties looks at properties valid on
    // either side and drops none for directories.
    mFlags = 0;
    mLooseDirProps.Clear();
    MakeIterators(flags & FLAG_RESET_ACCESS_TIME);

    for (const cFCOName& name : names) {
        NotifyVerboseName(STR_KV_CHECKING, name);
        const TSTRING shown = DisplayName(name);

        cFCOSpecListSortedIter rule(mSpecs);
        if (!rule.SeekToFirstContaining(name)) {
            // No rule entry exists to hold this error, so it goes to the report's own queue as
            // well as to the bucket.
            const eICFCONotInSpec error(shown);
            mBucket.Post(error);
            mReport.GetErrorQueue()->Post(error);
            continue;
        }
        mRule = rule.GetSpec();
        // Several names may fall under one rule; they share its entry instead of adding it again.
        if (!mReportIter->SeekToSpec(mRule))
            mReport.AddSpec(mGenre, mRule, rule.GetAttr(), mReportIter.get());
        const cRuleErrorChain chain(mBucket, mReportIter->GetErrorQueue());

        mDbIter->SeekToFCO(name, false);
        // An entry without data is only a path element of a deeper start point, so it counts as
        // missing from the database.
        if (mDbIter->Done() || !mDbIter->HasFCOData()) {
            mBucket.Post(eICFCONotInDb(shown));
            continue;
        }
        const tRefHolder<iFCO> stored = mDbIter->CreateFCO();
        mLive->SeekToFCO(name, false);
        if (mLive->Done())
            continue;
        const tRefHolder<iFCO> live = CreateLiveObject(*mLive);
        CountScanned();
        if (!live)
            mBucket.Post(eICFCOCreate(shown));
        else if (stored)
            CompareProperties(stored.Get(), live.Get());
    }
    mRule = nullptr;
    mLive.reset();
    mDbIter.reset();
}

void cCheckEngine::CountScanned()
{
    // One total for the engine, one for the current rule's entry: two rules with 3 and 4 objects
    // give 7 here and 3 and 4 in the report.
    ++mObjectsScanned;
    mReportIter->SetObjectsScanned(mReportIter->GetObjectsScanned() + 1);
}

void cCheckEngine::ProcessAddedObject(iFCODataSourceIter& live, bool recurse)
{
    if (mRule->ShouldStopDescent(live.GetName()))
        return;
    const tRefHolder<iFCO> fco = CreateLiveObject(live);
    // Counted before the null test, so an object that could not be created still counts as one the
    // engine tried.
    CountScanned();
    if (!fco)
        return;
    CalcObjectProps(*fco, *mRule, *mCalc, nullptr);
    mReportIter->GetAddedSet()->Insert(fco.Get());
    if (recurse && live.CanDescend()) {
        // The descent moves the iterator, so it runs on a copy and the caller can go on to the
        // next sibling. With no database side, ProcessChildren treats each child as added.
        const std::unique_ptr<iFCODataSourceIter> copy = live.CreateCopy();
        ProcessChildren(nullptr, copy.get());
    }
}

void cCheckEngine::ProcessRemovedObject(cDbDataSourceIter& db, bool recurse)
{
    if (mRule->ShouldStopDescent(db.GetName()))
        return;
    // A path element without data is not reported itself, but its children are still visited
    // below.
    if (db.HasFCOData()) {
        const tRefHolder<iFCO> stored = db.CreateFCO();
        if (stored)
            mReportIter->GetRemovedSet()->Insert(stored.Get());
    }
    if (recurse && db.CanDescend())
        ProcessChildren(&db, nullptr);
}

void cCheckEngine::CompareObjects(cDbDataSourceIter& db, iFCODataSourceIter& live, bool recurse)
{
    if (mRule->ShouldStopDescent(live.GetName()))
        return;
    // The object is added without recursion because the descent at the end of this method pairs
    // its children with the stored ones; recursing here would report them all as added.
    if (!db.HasFCOData()) {
        // A path element of a deeper start point: the object itself is new.
        ProcessAddedObject(live, false);
    } else {
        NotifyVerboseName(STR_KV_CHECKING, live.GetName());
        const tRefHolder<iFCO> liveFco = CreateLiveObject(live);
        const tRefHolder<iFCO> stored = db.CreateFCO();
        CountScanned();
        if (!liveFco) {
            // Gone since the listing.
            ProcessRemovedObject(db, recurse);
            return;
        }
        // A stored record that cannot be read was posted; there is nothing
        // to compare the live object with.
        if (stored) {
            // The comparison must precede the update: it computes the live properties that the
            // update may copy, and it has to see the stored ones before any are pruned.
            CompareProperties(stored.Get(), liveFco.Get());
            UpdateStoredObject(db, stored.Get(), liveFco.Get());
        }
    }
    // One side is enough: if a stored directory is now a plain file, its stored children must
    // still be reported as removed.
    if (recurse && (live.CanDescend() || db.CanDescend())) {
        const std::unique_ptr<iFCODataSourceIter> copy = live.CreateCopy();
        ProcessChildren(&db, copy.get());
    }
}

void cCheckEngine::UpdateStoredObject(cDbDataSourceIter& db, iFCO* stored, const iFCO* live)
{
    if (!(mFlags & (FLAG_PRUNE_STORED_PROPS | FLAG_ADD_STORED_PROPS)))
        return;
    iFCOPropSet* props = stored->GetPropSet();
    if (mFlags & FLAG_PRUNE_STORED_PROPS) {
        const cFCOPropVector& selected = mRule->GetPropVector(mRule->GetSpecMask(stored));
        const cFCOPropVector valid = props->GetValidVector();
        // The expression leaves what is valid but not selected: valid {1, 4, 8} with selected {4,
        // 8} gives {1}, which is dropped.
        props->InvalidateProps(valid ^ (valid & selected));
    }
    if (mFlags & FLAG_ADD_STORED_PROPS) {
        const cFCOPropVector liveValid = live->GetPropSet()->GetValidVector();
        // Only what the stored object lacks is copied, so a changed value is not overwritten: live
        // {4, 8, 15} against stored {4, 8} copies 15 alone.
        props->CopyProps(live->GetPropSet(), liveValid ^ (liveValid & props->GetValidVector()));
    }
    db.RemoveFCOData();
    db.SetFCOData(stored);
    NotifyVerboseName(STR_KV_DBUPDATE_MODIFYING, stored->GetName());
}

void cCheckEngine::CompareProperties(iFCO* stored, iFCO* live)
{
    // The live vector below is read only after this call, which computes the properties the rule
    // asks for.
    CalcObjectProps(*live, *mRule, *mCalc, nullptr);
    const cFCOPropVector storedValid = stored->GetPropSet()->GetValidVector();
    const cFCOPropVector liveValid = live->GetPropSet()->GetValidVector();
    // With stored {4, 8} and live {8, 15}, the flag leaves {8}; without it {4, 8, 15} is compared,
    // and 4 and 15 show up as not valid on both sides.
    cFCOPropVector compared = (mFlags & FLAG_VALID_IN_BOTH) ? storedValid & liveValid : storedValid | liveValid;
    compared &= mRule->GetPropVector(mRule->GetSpecMask(live));
    // Takes the loose properties out only if both sides are containers: {4, 8, 10} with a loose
    // mask of {8, 10} leaves {4}.
    if ((stored->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN) && (live->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN))
        compared ^= compared & mLooseDirProps;

    cFCOCompare compare(compared);
    if (compare.Compare(stored, live) & (cFCOCompare::UNEQUAL | cFCOCompare::PROPS_NOT_ALL_VALID))
        mReport.AddChangedFCO(*mReportIter, stored, live, compare.GetUnequalProps() | compare.GetInvalidProps());
}

namespace {

// The short name after the current one (empty at the end); the iterator is
// left where it was.
TSTRING NextShortName(iFCODataSourceIter& it)
{
    // Kept as a copy, because the iterator moves on and needs this name to find its way back.
    const TSTRING here = it.GetShortName();
    it.Next();
    TSTRING next = it.Done() ? TSTRING() : TSTRING(it.GetShortName());
    it.SeekTo(here.c_str());
    return next;
}

} // namespace

int cCheckEngine::CompareSiblings(cDbDataSourceIter& db, iFCODataSourceIter& live, const TSTRING& storedBefore,
                                  const TSTRING& listedBefore)
{
    // Both sides list siblings in the order of sibling names, so one merge
    // pairs them. Names that differ in case only are objects of their own
    // where either side holds more than one of them; a name alone of its
    // kind on each side is one object whose name changed case, as a system
    // whose names ignore case sees it.
    const cHierDatabaseIter& names = db.GetDbIter();
    const TSTRING stored = db.GetShortName();
    const TSTRING listed = live.GetShortName();
    const int order = names.CompareNames(stored, listed);
    if (order == 0 || names.IsCaseSensitive() || CompareFoldCase(stored, listed) != 0)
        return order;
    const auto alike = [](const TSTRING& a, const TSTRING& b) { return !a.empty() && CompareFoldCase(a, b) == 0; };
    // The name before counts as well as the one after: at the second of two names alike but for
    // case, the first has already been passed. A stored "Readme" facing a live "README" with no
    // such neighbour on either side gives 0, one object.
    const bool pairs = alike(storedBefore, stored) || alike(listedBefore, listed) || alike(NextShortName(db), stored)
                       || alike(NextShortName(live), listed);
    return pairs ? order : 0;
}

// A null side counts as empty, so the same loop serves added and removed subtrees.
void cCheckEngine::ProcessChildren(cDbDataSourceIter* db, iFCODataSourceIter* live)
{
    bool liveSide = live && live->CanDescend();
    bool listingFailed = false;
    if (liveSide) {
        // Only errors posted by this one descent matter, hence the count is compared around it
        // rather than tested against zero.
        const int before = mBucket.Posted();
        live->Descend();
        listingFailed = mBucket.Posted() != before;
    }
    // The stored side descends and ascends again on the caller's iterator,
    // which ends up where it was.
    const bool dbSide = db && db->CanDescend();
    TSTRING entry;
    if (dbSide) {
        entry = db->GetShortName();
        db->Descend();
    }

    TSTRING storedBefore, listedBefore; // the names just passed on each side
    // Stored a, c against live b, c runs as: a removed, b added, c compared. Each pass advances at
    // least one side, so the loop ends.
    for (;;) {
        liveSide = liveSide && !live->Done();
        const bool stored = dbSide && !db->Done();
        if (!liveSide && !stored)
            break;
        int order; // < 0 the stored name first, > 0 the live name first
        if (!stored)
            order = 1;
        else if (!liveSide)
            order = -1;
        else
            order = CompareSiblings(*db, *live, storedBefore, listedBefore);
        // Recorded before the iterators advance; when the order is 0 both names are passed.
        if (order <= 0 && stored)
            storedBefore = db->GetShortName();
        if (order >= 0 && liveSide)
            listedBefore = live->GetShortName();

        if (order < 0) {
            // The flag can be true only after the live side has descended, so `live` is not null
            // here.
            if (listingFailed)
                ProbeStoredObject(*db, *live);
            else
                ProcessRemovedObject(*db, true);
            db->Next();
        } else if (order > 0) {
            ProcessAddedObject(*live, true);
            live->Next();
        } else {
            CompareObjects(*db, *live, true);
            db->Next();
            live->Next();
        }
    }

    // Ascending alone is not relied on for the position: the saved name puts the caller's iterator
    // back on the entry it came from.
    if (dbSide) {
        db->Ascend();
        db->SeekTo(entry.c_str());
    }
}

void cCheckEngine::ProbeStoredObject(cDbDataSourceIter& db, const iFCODataSourceIter& live)
{
    // The listing that lacks this name posted an error: look the name up
    // directly. Only the lookup's outcome counts; its errors would only
    // repeat why the listing failed.
    const std::unique_ptr<iFCODataSourceIter> probe = live.CreateCopy();
    // It has no child bucket, so errors of the lookup are counted but go no further.
    cCountingBucket quiet;
    probe->SetErrorBucket(&quiet);
    probe->SeekToFCO(db.GetName(), false);
    const tRefHolder<iFCO> fco = probe->Done() ? tRefHolder<iFCO>() : probe->CreateFCO();
    if (!fco) {
        ProcessRemovedObject(db, true);
        return;
    }
    if (quiet.Posted() != 0)
        return; // there, but it cannot be read
    // From here on errors matter again and must reach the rule's queue; the quiet bucket is also
    // local to this method.
    probe->SetErrorBucket(&mBucket);
    CompareObjects(db, *probe, true);
}

} // namespace korvane
