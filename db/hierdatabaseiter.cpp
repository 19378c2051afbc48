/*
 * Walks and edits the tree one sibling array at a time, holding the whole array in mEntries with
 * mCurrent as an index into it. Descend parks the array on mLevels and loads the child's; Ascend
 * takes the parked array back, or reads it again if someone else has changed the database since.
 * Edits change the records first and the copy in memory after, so a failed write leaves the two in
 * agreement. Code that alters the database here must do so under a cOwnChanges guard, or parked
 * levels will look out of date.
 */
#include "db/hierdatabaseiter.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "fco/casefold.h"
#include "platform/format.h"

#include <utility>

namespace {

eHierDatabase NullAddress() { return eHierDatabase(u"Attempt to access null address in cHierDatabaseIter::LoadArrayAt"); }

} // namespace

// --- cHierDbPath -------------------------------------------------------------

TSTRING cHierDbPath::Pop()
{
    if (mPath.empty())
        return TSTRING();
    TSTRING last = std::move(mPath.back());
    mPath.pop_back();
    return last;
}

TSTRING cHierDbPath::AsString() const
{
    TSTRING text;
    if (mPath.empty())
        return text;
    // A single component keeps a trailing delimiter: with '/', the path [a] gives "a/" but [a, b]
    // gives "a/b".
    if (mPath.size() == 1)
        return mPath[0] + mDelimiterChar;
    for (size_t i = 0; i < mPath.size(); ++i) {
        if (i)
            text += mDelimiterChar;
        text += mPath[i];
    }
    return text;
}

// --- cHierDatabaseIter -------------------------------------------------------

class cHierDatabaseIter::cOwnChanges {
public:
    // Adds the database changes made during its lifetime to the iterator's own count. The work is
    // done in the destructor, so an edit that throws halfway, and its undo, are counted too.
    explicit cOwnChanges(cHierDatabaseIter& iter) : mIter(iter), mBefore(iter.mpDb->GetChangeCount()) {}
    ~cOwnChanges() { mIter.mOwnChanges += mIter.mpDb->GetChangeCount() - mBefore; }
    cOwnChanges(const cOwnChanges&) = delete;
    cOwnChanges& operator=(const cOwnChanges&) = delete;

private:
    cHierDatabaseIter& mIter;
    uint64_t mBefore;
};

cHierDatabaseIter::cHierDatabaseIter(cHierDatabase& db) : mpDb(&db)
{
    // Case sensitivity must be set before SeekToRoot, because ReadArray checks the stored order
    // with CompareNames, which takes the flag from mPath.
    mPath.SetCaseSensitive(db.IsCaseSensitive());
    mPath.SetDelimiter(db.GetDelimitingChar());
    SeekToRoot();
}

int cHierDatabaseIter::CompareNames(TSTRINGVIEW a, TSTRINGVIEW b) const
{
    return CompareSiblingNames(a, b, mPath.IsCaseSensitive());
}

void cHierDatabaseIter::ReadArray(const cRecordAddr& addr, cHierArrayInfo& info, tEntries& entries) const
{
    if (addr.IsNull())
        throw NullAddress();
    util_ReadObject(*mpDb, info, addr);
    entries.clear();
    for (cRecordAddr next = info.mArray; !next.IsNull();) {
        cHierEntry entry;
        util_ReadObject(*mpDb, entry, next);
        // Strictly ascending names also mean that a list linking back to an
        // earlier entry ends here rather than running for ever.
        if (!entries.empty() && CompareNames(entries.back().mName, entry.mName) >= 0)
            throw eArchiveFormat(u"Invalid entry list encountered; entries out of order or linked in a loop");
        next = entry.mNext;
        entries.push_back(std::move(entry));
    }
}

void cHierDatabaseIter::LoadArrayAt(const cRecordAddr& addr)
{
    // Everything is read into locals first, so a throw leaves the iterator where it was. Parked
    // levels are dropped because they need not lead to this address; Ascend then follows
    // mInfo.mParent. The path is left to the caller.
    cHierArrayInfo info;
    tEntries entries;
    ReadArray(addr, info, entries);
    mInfo = info;
    mInfoAddr = addr;
    mEntries = std::move(entries);
    mCurrent = 0;
    mLevels.clear();
}

void cHierDatabaseIter::SeekToRoot()
{
    LoadArrayAt(mpDb->GetRootArrayAddr());
    mPath.Clear();
}

bool cHierDatabaseIter::AtRoot() const
{
    const bool top = mInfoAddr == mpDb->GetRootArrayAddr();
    if (top && !mInfo.mParent.IsNull())
        throw eHierDatabase(u"Root node of db has a non-null parent");
    if (!top && mInfo.mParent.IsNull())
        throw eHierDatabase(u"Non-root node of db has a null parent!");
    return top;
}

void cHierDatabaseIter::Descend()
{
    if (!CanDescend())
        throw NullAddress();
    const cHierEntry& entry = mEntries[mCurrent];
    const cRecordAddr childAddr = entry.mChild;
    cHierArrayInfo info;
    tEntries entries;
    ReadArray(childAddr, info, entries);
    // Checked before any member changes, so a child array linked from the wrong place leaves the
    // iterator on the current array.
    if (!(info.mParent == mInfoAddr))
        throw eArchiveFormat(u"Invalid child array encountered; its parent is not the array it is reached from");

    TSTRING name = entry.mName;
    // Levels are held by shared pointer, so copies of the iterator can share them; a parked level
    // must not be altered while another holder exists.
    auto level = std::make_shared<cLevel>();
    level->info = mInfo;
    level->addr = mInfoAddr;
    level->entries = std::move(mEntries);
    level->changeCount = mpDb->GetChangeCount();
    level->ownChanges = mOwnChanges;
    mLevels.push_back(std::move(level));

    mInfo = info;
    mInfoAddr = childAddr;
    mEntries = std::move(entries);
    mCurrent = 0;
    mPath.Push(name);
}

void cHierDatabaseIter::UndoAdd(const cRecordAddr& addr)
{
    try {
        mpDb->RemoveItem(addr);
    } catch (const eError&) {
        // The failure that made the undo necessary is the one reported.
    }
}

bool cHierDatabaseIter::IsCurrent(const cLevel& level) const
{
    // Current when all changes since parking were this iterator's own, as those touch the array it
    // stands on, not the ones above. Parked at 10 changes with 4 own, then two own edits: 12 - 10
    // equals 6 - 4. One change from elsewhere makes it 3 against 2, and Ascend reads the array
    // again.
    return mpDb->GetChangeCount() - level.changeCount == mOwnChanges - level.ownChanges;
}

void cHierDatabaseIter::Ascend()
{
    if (mInfoAddr == mpDb->GetRootArrayAddr())
        throw NullAddress();

    if (mLevels.empty()) {
        // Loaded by address: the array info names the parent.
        cHierArrayInfo info;
        tEntries entries;
        ReadArray(mInfo.mParent, info, entries);
        // The address must be taken before mInfo is overwritten, since it comes from the child's
        // info.
        mInfoAddr = mInfo.mParent;
        mInfo = info;
        mEntries = std::move(entries);
    } else {
        const std::shared_ptr<const cLevel>& level = mLevels.back();
        if (IsCurrent(*level)) {
            mInfo = level->info;
            if (level.use_count() == 1)
                mEntries = std::move(const_cast<cLevel&>(*level).entries); // no copy shares it
            else
                mEntries = level->entries;
        } else {
            cHierArrayInfo info;
            tEntries entries;
            ReadArray(level->addr, info, entries);
            mInfo = info;
            mEntries = std::move(entries);
        }
        // level refers to the pointer inside mLevels, so the pop has to come after its last use.
        mInfoAddr = level->addr;
        mLevels.pop_back();
    }
    // Ascending lands on the first entry, not on the one descended through; a caller that wants
    // that one must seek to it by name.
    mCurrent = 0;
    mPath.Pop();
}

size_t cHierDatabaseIter::LowerBound(TSTRINGVIEW name) const
{
    // Finds the first entry not ordered before name, or the entry count if there is none. In [a,
    // c, e], "d" tests c (low becomes 2), then e (high becomes 2) and gives 2, the place to insert
    // it.
    size_t low = 0, high = mEntries.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (CompareNames(mEntries[middle].mName, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool cHierDatabaseIter::SeekTo(const TCHAR* name)
{
    const auto found = FindSiblingName(mEntries.begin(), mEntries.end(), TSTRINGVIEW(name ? name : u""),
                                       IsCaseSensitive(), [](const cHierEntry& entry) { return TSTRINGVIEW(entry.mName); });
    mCurrent = static_cast<size_t>(found - mEntries.begin());
    return found != mEntries.end();
}

const TSTRING& cHierDatabaseIter::GetName() const
{
    if (Done())
        throw eHierDatabase(u"Attempt to call iter::GetName() when done is true");
    return mEntries[mCurrent].mName;
}

cHierEntry& cHierDatabaseIter::CurrentEntry(const TCHAR* operation)
{
    if (Done())
        throw eHierDatabase(TSTRING(u"Attempt to call iter::") + operation + u"() when done is true");
    return mEntries[mCurrent];
}

void cHierDatabaseIter::CreateEntry(const TSTRING& name)
{
    if (cHierEntry::SerialSizeOf(name) > cBlockRecordArray::MAX_SPACE || name.size() > cArchive::MAX_STRING_UNITS)
        throw eHierDbRecordTooLarge(Sprintf(u"A name of %d characters is too long for a database entry",
                                            static_cast<int>(name.size())));
    const size_t at = LowerBound(name);
    if (at < mEntries.size() && CompareNames(mEntries[at].mName, name) == 0) {
        // The existing entry of that name becomes current even though the call fails.
        mCurrent = at;
        throw eHierDbDupeName(name);
    }

    cOwnChanges own(*this);
    cHierEntry entry;
    entry.mName = name;
    // The new record already points onward before anything points to it. Inserting b between a and
    // c writes b to c first, then a to b; if the second write fails, b is removed and a still
    // leads to c.
    entry.mNext = at < mEntries.size() ? AddrOf(at) : cRecordAddr();
    const cRecordAddr addr = util_AddObject(*mpDb, entry);

    // Linked in from the array info or from the entry before it.
    try {
        if (at == 0) {
            cHierArrayInfo info = mInfo;
            info.mArray = addr;
            util_RewriteObject(*mpDb, info, mInfoAddr);
            mInfo = info;
        } else {
            cHierEntry previous = mEntries[at - 1];
            previous.mNext = addr;
            util_RewriteObject(*mpDb, previous, AddrOf(at - 1));
            mEntries[at - 1].mNext = addr;
        }
    } catch (...) {
        UndoAdd(addr);
        throw;
    }
    mEntries.insert(mEntries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    mCurrent = at;
}

void cHierDatabaseIter::DeleteEntry()
{
    if (Done())
        return;
    const cHierEntry& entry = mEntries[mCurrent];
    if (!entry.mChild.IsNull())
        throw eHierDatabase(u"Attempt to delete an entry that still has children.\n");

    cOwnChanges own(*this);
    // Taken before the erase, after which index mCurrent denotes the following entry.
    const cRecordAddr addr = AddrOf(mCurrent);
    if (mCurrent == 0) {
        cHierArrayInfo info = mInfo;
        info.mArray = entry.mNext;
        util_RewriteObject(*mpDb, info, mInfoAddr);
        mInfo = info;
    } else {
        cHierEntry previous = mEntries[mCurrent - 1];
        previous.mNext = entry.mNext;
        util_RewriteObject(*mpDb, previous, AddrOf(mCurrent - 1));
        mEntries[mCurrent - 1].mNext = entry.mNext;
    }
    // mCurrent stays put, so it now selects the next entry, or the end if the last was deleted; a
    // loop that deletes must not also step forward. The record goes last, when no link leads to
    // it.
    mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(mCurrent));
    mpDb->RemoveItem(addr);
}

void cHierDatabaseIter::SetCurrentLink(cRecordAddr cHierEntry::*link, const cRecordAddr& value, const cRecordAddr& added)
{
    // Works on a copy, so memory keeps the old link if the rewrite fails. added names a record
    // made just for this link, to be removed on failure; it is null when a link is only being
    // cleared.
    cHierEntry changed = mEntries[mCurrent];
    changed.*link = value;
    try {
        util_RewriteObject(*mpDb, changed, AddrOf(mCurrent));
    } catch (...) {
        if (!added.IsNull())
            UndoAdd(added);
        throw;
    }
    mEntries[mCurrent].*link = value;
}

void cHierDatabaseIter::CreateChildArray()
{
    if (!CurrentEntry(u"CreateChildArray").mChild.IsNull())
        throw eHierDatabase(u"Attempt to call iter::CreateChildArray() when child already exists");

    cOwnChanges own(*this);
    cHierArrayInfo info;
    // Descend compares this address with the array it comes from and refuses the child if they
    // differ.
    info.mParent = mInfoAddr;
    const cRecordAddr addr = util_AddObject(*mpDb, info);
    SetCurrentLink(&cHierEntry::mChild, addr, addr);
}

bool cHierDatabaseIter::ChildArrayEmpty()
{
    cHierArrayInfo info;
    util_ReadObject(*mpDb, info, CurrentEntry(u"ChildArrayEmpty").mChild);
    return info.mArray.IsNull();
}

void cHierDatabaseIter::DeleteChildArray()
{
    if (Done() || mEntries[mCurrent].mChild.IsNull())
        return;
    cHierEntry& entry = mEntries[mCurrent];
    cHierArrayInfo info;
    util_ReadObject(*mpDb, info, entry.mChild);
    if (!info.mArray.IsNull())
        throw eHierDatabase(u"Attempt to delete a child array that still has entries");

    // The entry lets go of the array before its record is removed.
    cOwnChanges own(*this);
    // Copied, because SetCurrentLink nulls entry.mChild and the removal below still needs the
    // address.
    const cRecordAddr child = entry.mChild;
    SetCurrentLink(&cHierEntry::mChild, cRecordAddr(), cRecordAddr());
    mpDb->RemoveItem(child);
}

const uint8_t* cHierDatabaseIter::GetData(int* length)
{
    if (!HasData())
        throw eHierDatabase(u"Attempt to get data from a node when HasData() is false");
    const cRecordAddr& data = mEntries[mCurrent].mData;
    return mpDb->GetItem(data.mBlock, data.mIndex, length);
}

void cHierDatabaseIter::SetData(const void* data, int length)
{
    const cRecordAddr old = CurrentEntry(u"SetData").mData;
    cOwnChanges own(*this);
    // The new record is stored and linked before the old one is removed. If the add or the link
    // fails, the entry still holds its old data.
    const cRecordAddr addr = mpDb->AddItem(data, length);
    SetCurrentLink(&cHierEntry::mData, addr, addr);
    if (!old.IsNull())
        mpDb->RemoveItem(old);
}

void cHierDatabaseIter::RemoveData()
{
    if (!HasData())
        return;
    cOwnChanges own(*this);
    // Saved by value, since the next line clears the link in the entry.
    const cRecordAddr old = mEntries[mCurrent].mData;
    SetCurrentLink(&cHierEntry::mData, cRecordAddr(), cRecordAddr());
    mpDb->RemoveItem(old);
}
