/*
 * Presents a hierarchical database as a source of FCOs: names are built from the iterator's path,
 * objects are read from node data, and edits go back through the same iterator. Reads and edits
 * work at the position of mDbIter, so a caller first moves it, for example with SeekToFCO or
 * CreateEntryPath. Properties pass through one scratch archive per thread on their way into a
 * record, so SerializeProps has to run just before the buffer is handed to SetData.
 */
#include "db/dbdatasourceiter.h"
#include "core/archive.h"
#include "core/errorbucket.h"
#include "core/serializerimpl.h"
#include "fco/fco.h"
#include "fco/fconameinfo.h"
#include "fco/fcopropset.h"
#include "fco/genreswitcher.h"
#include "platform/format.h"

namespace {

// The memory that property sets are serialised into before they become
// records.
cMemoryArchive& DataScratch()
{
    // Rewinding does not clear the bytes, so AddFCO and SetFCOData can serialise in one call and
    // fetch the buffer with another. The next serialisation on the same thread overwrites them.
    static thread_local cMemoryArchive archive(cMemoryArchive::DEFAULT_MAX_SIZE);
    archive.Seek(0, cBidirArchive::BEGINNING);
    return archive;
}

iKVFactory* FactoryOf(int genreId)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    return switcher.GetFactoryForGenre(genreId == -1 ? switcher.CurrentGenre() : genreId);
}

} // namespace

cDbDataSourceIter::cDbDataSourceIter(cHierDatabase& db, int genreId) : mDbIter(db)
{
    iKVFactory* factory = FactoryOf(genreId);
    mCreateFunc = factory->GetCreateFunc();
    mpNameInfo = factory->GetNameInfo();
}

std::unique_ptr<iFCODataSourceIter> cDbDataSourceIter::CreateCopy() const
{
    return std::make_unique<cDbDataSourceIter>(*this);
}

const TCHAR* cDbDataSourceIter::GetShortName() const { return mDbIter.GetName().c_str(); }

cFCOName cDbDataSourceIter::PathName() const
{
    cFCOName name(mpNameInfo);
    for (const TSTRING& component : mDbIter.GetPath().GetComponents())
        name.Push(component);
    return name;
}

cFCOName cDbDataSourceIter::GetName() const
{
    cFCOName name = PathName();
    name.Push(mDbIter.GetName());
    return name;
}

cFCOName cDbDataSourceIter::GetParentName() const { return PathName(); }

tRefHolder<iFCO> cDbDataSourceIter::CreateFCO()
{
    if (!mDbIter.HasData())
        throw eHierDatabase(u"Attempt to get data from a node when HasData() is false");
    const cFCOName name = GetName();

    tRefHolder<iFCO> fco = RefCast<iFCO>(AdoptRef(mCreateFunc()));
    if (!fco)
        throw eInternal(u"dbdatasourceiter", __LINE__);
    // An eError raised from here on becomes a null result instead of an exception, so one
    // unreadable object need not stop a walk over the others.
    try {
        fco->SetName(name);
        int length = 0;
        const uint8_t* bytes = mDbIter.GetData(&length);
        // The archive takes a writable pointer, hence the cast; the serializer on it is opened for
        // reading.
        cFixedMemArchive archive(const_cast<uint8_t*>(bytes), length);
        cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
        serializer.Begin();
        serializer.ReadObjectInPlace(fco->GetPropSet());
        serializer.End();
    } catch (const eError& error) {
        // The object is skipped; the reason, naming it, goes to the bucket.
        if (mpErrorBucket) {
            ePoly posted(error);
            posted.SetMsg(posted.GetMsg() + u"\n" + name.AsString());
            posted.SetFatality(false);
            mpErrorBucket->Post(posted);
        }
        return nullptr;
    }
    return fco;
}

// Goes up only as far as needed and then down one component at a time. On a false answer the
// iterator stays in the deepest directory reached, not where it started. With create set, missing
// entries and child arrays are made on the way down.
bool cDbDataSourceIter::SeekToDirectory(const cFCOName& parent, bool create)
{
    const cFCOName current = GetParentName();
    switch (current.GetRelationship(parent)) {
    case cFCOName::REL_BELOW:
        for (int i = current.GetSize() - parent.GetSize(); i > 0; --i)
            mDbIter.Ascend();
        break;
    case cFCOName::REL_ABOVE:
        break;
    case cFCOName::REL_EQUAL:
        mDbIter.SeekBegin();
        return true;
    default: {
        // Up to the deepest directory above both, which stays loaded, rather
        // than down again from the top: siblings in a wide directory are
        // reached without reading it again.
        cFCOName common(parent);
        // From a/b/c to a/d, common shrinks to a, two ascents lead there, and the loop further
        // down descends into d only.
        while (common.GetSize() > 0 && current.GetRelationship(common) != cFCOName::REL_BELOW)
            common.Pop();
        if (common.GetSize() == 0) {
            mDbIter.SeekToRoot();
            break;
        }
        for (int i = current.GetSize() - common.GetSize(); i > 0; --i)
            mDbIter.Ascend();
        break;
    }
    }

    const int depth = mDbIter.GetPath().GetSize();
    if (depth == parent.GetSize())
        return true;

    cFCONameIter components(parent);
    // The current directory already matches the first depth components, so the walk starts after
    // them.
    for (components.SeekTo(depth); !components.Done(); components.Next()) {
        const TCHAR* component = components.GetName();
        if (!mDbIter.SeekTo(component)) {
            if (!create)
                return false;
            mDbIter.CreateEntry(component);
        }
        if (!mDbIter.CanDescend()) {
            if (!create)
                return false;
            mDbIter.CreateChildArray();
        }
        mDbIter.Descend();
    }
    return true;
}

void cDbDataSourceIter::SeekToFCO(const cFCOName& name, bool)
{
    // An empty name has no entry to stand on, so the iterator is run to its end and Done() tells
    // the caller that nothing was found.
    if (name.GetSize() == 0) {
        mDbIter.SeekToRoot();
        while (!mDbIter.Done())
            mDbIter.Next();
        return;
    }
    cFCOName parent(name);
    const TSTRING shortName = parent.Pop();
    if (SeekToDirectory(parent, false)) {
        mDbIter.SeekTo(shortName.c_str());
        return;
    }
    while (!mDbIter.Done())
        mDbIter.Next();
}

void cDbDataSourceIter::CreateEntryPath(const cFCOName& name)
{
    if (name.GetSize() == 0)
        throw eHierDatabase(u"Attempt to create an entry path for an empty name");
    cFCOName parent(name);
    const TSTRING shortName = parent.Pop();
    SeekToDirectory(parent, true);
    if (!mDbIter.SeekTo(shortName.c_str()))
        mDbIter.CreateEntry(shortName);
}

int cDbDataSourceIter::SerializeProps(const iFCO* fco)
{
    cMemoryArchive& scratch = DataScratch();
    cSerializerImpl serializer(&scratch, cSerializerImpl::S_WRITE);
    serializer.Begin();
    serializer.WriteObjectInPlace(fco->GetPropSet());
    serializer.End();
    // The scratch archive started at 0, so the position after writing is the size of the record.
    const int length = static_cast<int>(scratch.GetPosition());
    if (length > cBlockRecordArray::MAX_SPACE)
        throw eHierDbRecordTooLarge(Sprintf(u"The properties of %s take %d bytes; a database record holds %d",
                                            fco->GetName().AsString(), length, cBlockRecordArray::MAX_SPACE));
    return length;
}

void cDbDataSourceIter::AddFCO(const TSTRING& shortName, const iFCO* fco)
{
    // Serialising comes before CreateEntry, so properties too large for a record raise their error
    // with no entry made.
    const int length = SerializeProps(fco);
    mDbIter.CreateEntry(shortName);
    try {
        mDbIter.SetData(DataScratch().GetBuffer(), length);
    } catch (...) {
        // Takes the new entry out again, as otherwise a node without its data would be left
        // behind.
        try {
            mDbIter.DeleteEntry();
        } catch (const eError&) {
            // The failure to store the data is the one reported.
        }
        throw;
    }
}

// An entry that still holds data is left alone, without an error, so RemoveFCOData has to come
// first.
void cDbDataSourceIter::RemoveFCO()
{
    if (!mDbIter.Done() && !mDbIter.HasData())
        mDbIter.DeleteEntry();
}

void cDbDataSourceIter::SetFCOData(const iFCO* fco)
{
    if (mDbIter.Done())
        throw eHierDatabase(u"Attempt to set FCO data when the iterator is done.");
    // Serialised in full before SetData is called, so a failure here leaves the node's present
    // data as it was.
    const int length = SerializeProps(fco);
    mDbIter.SetData(DataScratch().GetBuffer(), length);
}

void cDbDataSourceIter::RemoveFCOData()
{
    if (mDbIter.HasData())
        mDbIter.RemoveData();
}
