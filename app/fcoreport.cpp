/*
 * Builds, stores, reloads and walks the result of a check as nested lists: genres, their rules,
 * and the changes of a rule. AddSpec and Read both append through tGenre::AppendRule, which keeps
 * the start-point index in step with the rule list; AddSpec searches that index for overlaps and
 * SeekToSpec searches it for a rule. The iterators point straight into these lists, which
 * std::list keeps valid while entries are appended. PrepareReportDisplayers covers only the
 * objects present when it runs, so it belongs after the last addition.
 */
#include "app/fcoreport.h"

#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializer.h"
#include "fco/fco.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCOReport, u"cFCOReport", 1)

namespace {

const TCHAR* const kSourceFile = u"fcoreport.cpp";
const TCHAR* const kReportRead = u"Report Read";

[[noreturn]] void RaiseBadReport(iSerializer* serializer, const TCHAR* message)
{
    throw eSerializerInputStreamFmt(message, serializer->GetFileName(), eSerializer::TY_FILE);
}

// The loops in Read count down while the number is above zero, so a negative count would pass as
// an empty list and the bytes after it would be misread.
int32_t ReadCount(iSerializer* serializer)
{
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        RaiseBadReport(serializer, kReportRead);
    return count;
}

// Takes over the reference the serializer handed out.
template <class T>
tRefHolder<T> ReadShared(iSerializer* serializer)
{
    return AdoptRef(ReadAndCreateObjectAs<T>(serializer));
}

} // namespace

// ---------------------------------------------------------------------------
// cFCOSetWS

cFCOSetWS::cFCOSetWS(iFCOSpec* spec) { SetSpec(spec); }

// The base class copies the objects only. mSpec is still null here, so SetSpec just adds this
// set's own reference.
cFCOSetWS::cFCOSetWS(const cFCOSetWS& other) : cFCOSetImpl(other) { SetSpec(other.mSpec); }

cFCOSetWS& cFCOSetWS::operator=(const cFCOSetWS& other)
{
    if (this != &other) {
        cFCOSetImpl::operator=(other);
        SetSpec(other.mSpec);
    }
    return *this;
}

cFCOSetWS::~cFCOSetWS() { SetSpec(nullptr); }

void cFCOSetWS::SetSpec(iFCOSpec* spec)
{
    // The new reference is taken before the old one is given up: if both are the same spec and
    // this set holds the last reference, releasing first would destroy it.
    if (spec)
        spec->AddReference();
    if (mSpec)
        mSpec->Release();
    mSpec = spec;
}

// ---------------------------------------------------------------------------
// Entries


cFCOReport::tRule::tRule(tRefHolder<iFCOSpec> ownSpec, tRefHolder<cFCOSpecAttr> ownAttr)
    : spec(std::move(ownSpec)), attr(std::move(ownAttr)), added(spec.Get()), removed(spec.Get())
{
}

// The caller passes the key because it derives from the spec, which is moved into the list here.
// The index can store list iterators since appending to a std::list does not invalidate them.
cFCOReport::tRule& cFCOReport::tGenre::AppendRule(tRefHolder<iFCOSpec> spec, tRefHolder<cFCOSpecAttr> attr,
                                                  tKey startKey)
{
    const auto added = rules.emplace(rules.end(), std::move(spec), std::move(attr));
    byStartPoint.Insert(std::move(startKey), added);
    return *added;
}

// Lets go of the changed objects, then the sets' objects, then the sets' references to the spec.
// The rule's own reference goes last, because spec is the first member declared and members are
// destroyed in reverse order.
cFCOReport::tRule::~tRule()
{
    changes.clear();
    added.Clear();
    removed.Clear();
    added.SetSpec(nullptr);
    removed.SetSpec(nullptr);
}

// ---------------------------------------------------------------------------
// cFCOReport

cFCOReport::cFCOReport() = default;
cFCOReport::~cFCOReport() = default;

const cFileHeaderID& cFCOReport::GetFileHeaderID()
{
    static const cFileHeaderID id(u"cFCOReport");
    return id;
}

cFCOReport::tGenre* cFCOReport::FindGenre(int32_t genre)
{
    for (tGenre& g : mGenres)
        if (g.genre == genre)
            return &g;
    return nullptr;
}

// Growing the list leaves other genres where they are, so the tGenre pointers held by rule
// iterators stay good.
cFCOReport::tGenre& cFCOReport::AddGenre(int32_t genre)
{
    if (tGenre* found = FindGenre(genre))
        return *found;
    return mGenres.emplace_back(genre);
}

void cFCOReport::AddSpec(int32_t genre, const iFCOSpec* spec, cFCOSpecAttr* attr, cReportSpecIter* iter)
{
    // The genre is added before the rule is looked at, so a null rule, or one refused below, still
    // leaves its genre in the report.
    tGenre& g = AddGenre(genre);
    if (!spec)
        return;
    // Either rule can hold the other's start point only when one start point
    // lies at or below the other.
    const cFCOName start = spec->GetStartPoint();
    // Computed once and used twice: for the overlap search and for filing the new rule.
    tGenre::tKey startKey = g.byStartPoint.KeyOf(start);
    // Both directions are needed: a new rule at /etc can contain the start point of a rule at
    // /etc/ssh, and a new rule at /etc/ssh can lie within one at /etc.
    const auto overlaps = [&](tRules::iterator rule) {
        return spec->SpecContainsFCO(rule->spec->GetStartPoint()) || rule->spec->SpecContainsFCO(start);
    };
    if (g.byStartPoint.VisitOnLine(startKey, overlaps))
        throw eInternal(kSourceFile, 664);

    // The spec is cloned, so later changes to the caller's spec do not reach the report. The
    // attribute record is shared, so changes to it do.
    g.AppendRule(spec->Clone(), attr ? ShareRef(attr) : AdoptRef(new cFCOSpecAttr), std::move(startKey));
    // An iterator over another genre is left alone, since its position must belong to that genre's
    // rule list.
    if (iter && iter->mGenre == &g)
        iter->mIt = std::prev(g.rules.end());
}

void cFCOReport::AddChangedFCO(const cReportSpecIter& iter, const iFCO* oldFCO, const iFCO* newFCO,
                               const cFCOPropVector& changed)
{
    tRule* rule = iter.Current();
    if (!rule || !oldFCO || !newFCO)
        throw eInternal(kSourceFile, __LINE__);
    // Const is cast away so that references can be counted. The report keeps these very objects,
    // not copies, while the property vector is copied.
    rule->changes.push_back({ShareRef(const_cast<iFCO*>(oldFCO)), ShareRef(const_cast<iFCO*>(newFCO)), changed});
}

// Read takes the fields in exactly this order, so the two must change together. Specs, attributes
// and objects are written with their type because Read has to create them; the parts written in
// place are members that already exist when they are read.
void cFCOReport::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mErrorQueue);
    serializer->WriteInt32(static_cast<int32_t>(mGenres.size()));
    for (const tGenre& g : mGenres) {
        serializer->WriteInt32(g.genre);
        serializer->WriteObjectInPlace(&g.header);
        serializer->WriteInt32(static_cast<int32_t>(g.rules.size()));
        for (const tRule& rule : g.rules) {
            serializer->WriteObjectWithType(rule.spec.Get());
            serializer->WriteObjectWithType(rule.attr.Get());
            serializer->WriteObjectInPlace(&rule.errors);
            serializer->WriteObjectInPlace(&rule.added);
            serializer->WriteObjectInPlace(&rule.removed);
            serializer->WriteInt32(rule.objectsScanned);
            serializer->WriteInt32(static_cast<int32_t>(rule.changes.size()));
            for (const tChange& change : rule.changes) {
                serializer->WriteObjectWithType(change.oldFCO.Get());
                serializer->WriteObjectWithType(change.newFCO.Get());
                // Written without a frame, so nothing marks its end: Read must consume exactly
                // what this call writes.
                change.changed.Write(serializer);
            }
        }
    }
}

void cFCOReport::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(kReportRead);
    // Cleared only after the version test, so a report refused for its version keeps its earlier
    // content.
    mGenres.clear();
    serializer->ReadObjectInPlace(&mErrorQueue);

    cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
    for (int32_t genreCount = ReadCount(serializer); genreCount > 0; --genreCount) {
        int32_t id = 0;
        serializer->ReadInt32(id);
        // Tested before the genre is appended, so an unknown id leaves no entry behind and the
        // factory is asked only for registered genres.
        if (!genres.IsGenreRegistered(id))
            RaiseBadReport(serializer, u"Encountered unknown genre.  Can not read report on this platform.");
        tGenre& g = mGenres.emplace_back(id);
        serializer->ReadObjectInPlace(&g.header);
        if (!g.header.GetPropDisplayer())
            g.header.SetPropDisplayer(genres.GetFactoryForGenre(id)->CreatePropDisplayer());

        for (int32_t ruleCount = ReadCount(serializer); ruleCount > 0; --ruleCount) {
            tRefHolder<iFCOSpec> spec = ReadShared<iFCOSpec>(serializer);
            tRefHolder<cFCOSpecAttr> attr = ReadShared<cFCOSpecAttr>(serializer);
            // Must come before AppendRule, which takes the spec away from the local holder.
            tGenre::tKey startKey = g.byStartPoint.KeyOf(spec->GetStartPoint());
            // The rule joins the list first and its remaining parts are read straight into it,
            // which avoids copying an entry that cannot be copied.
            tRule& rule = g.AppendRule(std::move(spec), std::move(attr), std::move(startKey));
            serializer->ReadObjectInPlace(&rule.errors);
            serializer->ReadObjectInPlace(&rule.added);
            serializer->ReadObjectInPlace(&rule.removed);
            serializer->ReadInt32(rule.objectsScanned);
            for (int32_t changeCount = ReadCount(serializer); changeCount > 0; --changeCount) {
                tRefHolder<iFCO> oldFCO = ReadShared<iFCO>(serializer);
                tRefHolder<iFCO> newFCO = ReadShared<iFCO>(serializer);
                cFCOPropVector changed(32);
                changed.Read(serializer, 0);
                rule.changes.push_back({std::move(oldFCO), std::move(newFCO), changed});
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Iterators

cReportGenreIter::cReportGenreIter(const cFCOReport& report)
    : mGenres(&const_cast<cFCOReport&>(report).mGenres), mIt(mGenres->begin())
{
}

void cReportGenreIter::SeekBegin() { mIt = mGenres->begin(); }
// Unlike the rule and change iterators, this step does not test for the end, so call it only while
// Done() is false.
void cReportGenreIter::Next() { ++mIt; }
bool cReportGenreIter::Done() const { return mIt == mGenres->end(); }

bool cReportGenreIter::SeekToGenre(int32_t genre)
{
    for (mIt = mGenres->begin(); mIt != mGenres->end(); ++mIt)
        if (mIt->genre == genre)
            return true;
    return false;
}

int32_t cReportGenreIter::GetGenre() const { return Done() ? 0 : mIt->genre; }
cFCOReportGenreHeader* cReportGenreIter::GetGenreHeader() const { return Done() ? nullptr : &mIt->header; }

cReportSpecIter::cReportSpecIter(const cFCOReport& report, int32_t genre)
    : mGenre(const_cast<cFCOReport&>(report).FindGenre(genre))
{
    // This constructor takes a const report and does not add to it; where the genre may be absent,
    // the ADD_GENRE form creates it.
    if (!mGenre)
        throw eInternal(kSourceFile, 297);
    mIt = mGenre->rules.begin();
}

cReportSpecIter::cReportSpecIter(cFCOReport& report, int32_t genre, tAddGenre) : mGenre(&report.AddGenre(genre))
{
    mIt = mGenre->rules.begin();
}

cReportSpecIter::cReportSpecIter(const cReportGenreIter& genreIter)
    : mGenre(genreIter.Done() ? nullptr : &*genreIter.mIt)
{
    if (mGenre)
        mIt = mGenre->rules.begin();
}

void cReportSpecIter::SeekBegin()
{
    if (mGenre)
        mIt = mGenre->rules.begin();
}

void cReportSpecIter::Next()
{
    if (!Done())
        ++mIt;
}

// The genre is tested first: without one, mIt was never set and must not be compared.
bool cReportSpecIter::Done() const { return !mGenre || mIt == mGenre->rules.end(); }

bool cReportSpecIter::SeekToSpec(const iFCOSpec* spec)
{
    if (!mGenre)
        return false;
    // Equal specs have equal start points.
    const bool found = mGenre->byStartPoint.VisitAt(spec->GetStartPoint(), [&](cFCOReport::tRules::iterator rule) {
        // Different specs may share a start point, so a mismatch answers false and only an equal
        // spec ends the search as found.
        if (!SpecsEqual(rule->spec.Get(), spec))
            return false;
        mIt = rule;
        return true;
    });
    // Without this, a failed search would leave the iterator on its previous rule and Done() would
    // still answer false.
    if (!found)
        mIt = mGenre->rules.end();
    return found;
}

// Null when there is no current rule; AddChangedFCO turns that into an error, and the change
// iterator into an empty walk.
cFCOReport::tRule* cReportSpecIter::Current() const { return Done() ? nullptr : &*mIt; }

const iFCOSpec* cReportSpecIter::GetSpec() const { return Done() ? nullptr : mIt->spec.Get(); }
const cFCOSpecAttr* cReportSpecIter::GetAttr() const { return Done() ? nullptr : mIt->attr.Get(); }
iFCOSet* cReportSpecIter::GetAddedSet() const { return Done() ? nullptr : &mIt->added; }
iFCOSet* cReportSpecIter::GetRemovedSet() const { return Done() ? nullptr : &mIt->removed; }
cErrorQueue* cReportSpecIter::GetErrorQueue() const { return Done() ? nullptr : &mIt->errors; }
int cReportSpecIter::GetNumChanged() const { return Done() ? 0 : static_cast<int>(mIt->changes.size()); }
int32_t cReportSpecIter::GetObjectsScanned() const { return Done() ? 0 : mIt->objectsScanned; }

void cReportSpecIter::SetObjectsScanned(int32_t count)
{
    // The getters answer null or 0 when done, but a count with no rule to hold it would be lost,
    // so this raises an error.
    if (Done())
        throw eInternal(kSourceFile, 371);
    mIt->objectsScanned = count;
}

cReportChangeIter::cReportChangeIter(const cReportSpecIter& specIter)
{
    // With a finished rule iterator mChanges stays null, which Done() reports as the end.
    if (cFCOReport::tRule* rule = specIter.Current()) {
        mChanges = &rule->changes;
        mIt = mChanges->begin();
    }
}

void cReportChangeIter::SeekBegin()
{
    if (mChanges)
        mIt = mChanges->begin();
}

void cReportChangeIter::Next()
{
    if (!Done())
        ++mIt;
}

bool cReportChangeIter::Done() const { return !mChanges || mIt == mChanges->end(); }
const iFCO* cReportChangeIter::GetOld() const { return Done() ? nullptr : mIt->oldFCO.Get(); }
const iFCO* cReportChangeIter::GetNew() const { return Done() ? nullptr : mIt->newFCO.Get(); }
const cFCOPropVector* cReportChangeIter::GetChangeVector() const { return Done() ? nullptr : &mIt->changed; }

void cReportChangeIter::Remove()
{
    // erase destroys the change, whose holders release both objects, and returns the position
    // after it. Standing on the second of three changes, the iterator ends on the former third, so
    // a loop must not call Next() after a removal.
    if (!Done())
        mIt = mChanges->erase(mIt);
}

// ---------------------------------------------------------------------------

namespace {

void InitSet(iFCOPropDisplayer* displayer, const iFCOSet* set)
{
    // The set hands out this iterator for the caller to give back through DestroyIter once the
    // walk is over.
    const iFCOIter* it = set->GetIter();
    for (it->SeekBegin(); !it->Done(); it->Next())
        displayer->InitForFCO(it->FCO());
    it->DestroyIter();
}

} // namespace

void PrepareReportDisplayers(cFCOReport& report)
{
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next()) {
        cFCOReportGenreHeader* header = genre.GetGenreHeader();
        // A displayer already in the header is kept; a missing one is built from the genre's own
        // id.
        if (!header->GetPropDisplayer()) {
            // The genre's own displayer, whichever genre is current.
            iKVFactory* factory = cGenreSwitcher::GetInstance().GetFactoryForGenre(genre.GetGenre());
            if (!factory)
                throw eInternal(kSourceFile, __LINE__);
            header->SetPropDisplayer(factory->CreatePropDisplayer());
        }
        // Fetched again from the header, so a displayer just created and one already present are
        // handled alike.
        iFCOPropDisplayer* displayer = header->GetPropDisplayer();
        for (cReportSpecIter rule(genre); !rule.Done(); rule.Next()) {
            InitSet(displayer, rule.GetAddedSet());
            InitSet(displayer, rule.GetRemovedSet());
            for (cReportChangeIter change(rule); !change.Done(); change.Next())
                displayer->InitForFCO(change.GetNew());
        }
    }
}
