// The way to read and change the tree of a cHierDatabase.
//
// An iterator holds one sibling array in memory (its array info and its
// entries in name order), a position in it and the path of names from the
// top level down to it. The loaded entries are copies: changes made through
// another iterator are seen once the array is loaded again (SeekToRoot,
// Descend, Ascend).
//
// The arrays on the way down are kept when the iterator descends, so Ascend
// puts the parent array back without reading it again, unless the database
// changed through anything but this iterator since (its own changes never
// touch the arrays above the current one); then the parent is read afresh.
//
// Damage found on the way raises eArchiveFormat: an entry list out of name
// order (which includes a list that links back to an earlier entry), a child
// array whose parent is not the array it is reached from.
#pragma once

#include "db/hierdatabase.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The iterator's path: the names from the top level down.
class cHierDbPath {
public:
    void SetCaseSensitive(bool caseSensitive) { mbCaseSensitive = caseSensitive; }
    bool IsCaseSensitive() const { return mbCaseSensitive; }
    void SetDelimiter(TCHAR delimiter) { mDelimiterChar = delimiter; }
    TCHAR GetDelimiter() const { return mDelimiterChar; }

    void Push(const TSTRING& name) { mPath.push_back(name); }
    // The removed last name; empty when there is none.
    TSTRING Pop();
    void Clear() { mPath.clear(); }
    int GetSize() const { return static_cast<int>(mPath.size()); }
    const std::vector<TSTRING>& GetComponents() const { return mPath; }

    // No names: empty. One name: the name and the delimiter. More: the names
    // joined by the delimiter.
    TSTRING AsString() const;

private:
    bool mbCaseSensitive = false;
    TCHAR mDelimiterChar = u'/';
    std::vector<TSTRING> mPath;
};

class cHierDatabaseIter {
public:
    // On the top level of the database (which must stay open and outlive the
    // iterator).
    explicit cHierDatabaseIter(cHierDatabase& db);
    cHierDatabaseIter(const cHierDatabaseIter&) = default;
    cHierDatabaseIter& operator=(const cHierDatabaseIter&) = default;

    // Position.
    void SeekToRoot();
    // Loads the array whose array info is at the address, positioned on its
    // first entry; a null address raises eHierDatabase "Attempt to access null
    // address in cHierDatabaseIter::LoadArrayAt". The path is left alone.
    void LoadArrayAt(const cRecordAddr& addr);
    void SeekBegin() { mCurrent = 0; }
    bool Done() const { return mCurrent >= mEntries.size(); }
    void Next() { ++mCurrent; }
    // Whether the top level is loaded. A top level with a parent, or another
    // array without one, raises eHierDatabase.
    bool AtRoot() const;
    bool CanDescend() const { return !Done() && !mEntries[mCurrent].mChild.IsNull(); }
    // Into the current entry's child array; without one raises the null
    // address error and changes nothing.
    void Descend();
    // To the first entry of the parent array; at the top level raises the
    // null address error and changes nothing.
    void Ascend();
    // The entry of the name becomes current (true): the one with its code
    // units, else in a case-insensitive database the first that differs
    // from it in case only; otherwise the iterator is done (false).
    bool SeekTo(const TCHAR* name);
    // The current entry's name; when done raises eHierDatabase.
    const TSTRING& GetName() const;
    TSTRING GetCwd() const { return mPath.AsString(); }
    const cHierDbPath& GetPath() const { return mPath; }
    bool IsCaseSensitive() const { return mPath.IsCaseSensitive(); }

    // Structure. Every change is written through at once; a failed change
    // leaves the file as it was.
    //
    // A new entry in name order, current afterwards. An equal name raises
    // eHierDbDupeName (the name; the iterator stays on the existing entry);
    // a name too long for a record raises eHierDbRecordTooLarge.
    void CreateEntry(const TSTRING& name);
    // Removes the current entry (nothing when done; with a child array
    // raises eHierDatabase); the next entry becomes current. Its data record
    // is not removed: callers remove it first.
    void DeleteEntry();
    void CreateChildArray();
    bool ChildArrayEmpty();
    // Removes the current entry's empty child array (nothing when done or
    // there is none; one with entries raises eHierDatabase).
    void DeleteChildArray();

    // Data records.
    bool HasData() const { return !Done() && !mEntries[mCurrent].mData.IsNull(); }
    // The data's bytes, valid until the next database operation; without data
    // raises eHierDatabase.
    const uint8_t* GetData(int* length);
    // Replaces the current entry's data: the new record is added, the entry
    // rewritten, and only then the old record removed. Done raises
    // eHierDatabase; a record too large raises eHierDbRecordTooLarge.
    void SetData(const void* data, int length);
    void RemoveData();

    // Negative, 0 or positive in the order of sibling names (fco/casefold.h's
    // CompareSiblingNames with the database's case rule): 0 for the same code
    // units only, so names that differ in case only are entries of their own.
    int CompareNames(TSTRINGVIEW a, TSTRINGVIEW b) const;

    // For inspection.
    const cRecordAddr& GetArrayAddr() const { return mInfoAddr; }
    const cHierArrayInfo& GetArrayInfo() const { return mInfo; }
    // The record of the current entry; null when done.
    cRecordAddr GetCurrentAddr() const { return Done() ? cRecordAddr() : AddrOf(mCurrent); }
    // The number of arrays above the current one kept for Ascend.
    int GetKeptLevels() const { return static_cast<int>(mLevels.size()); }

private:
    // A loaded array's entries. A deque grows in blocks, never moving what
    // it holds, so a wide directory costs its entries and no spare room
    // nor a second copy while it grows.
    using tEntries = std::deque<cHierEntry>;
    // An array above the current one, as it was when the iterator left it.
    struct cLevel {
        cHierArrayInfo info;
        cRecordAddr addr;
        tEntries entries;
        uint64_t changeCount; // the database's change count then
        uint64_t ownChanges;  // this iterator's own changes then
    };
    // Counts the database changes made inside its scope as this iterator's.
    class cOwnChanges;

    // Reads an array without touching the iterator.
    void ReadArray(const cRecordAddr& addr, cHierArrayInfo& info, tEntries& entries) const;
    cRecordAddr AddrOf(size_t i) const { return i == 0 ? mInfo.mArray : mEntries[i - 1].mNext; }
    size_t LowerBound(TSTRINGVIEW name) const;
    // Whether nothing but this iterator changed the database since the level
    // was kept.
    bool IsCurrent(const cLevel& level) const;
    cHierEntry& CurrentEntry(const TCHAR* operation);
    // Removes a record just added when the change it belongs to failed.
    void UndoAdd(const cRecordAddr& addr);
    // Rewrites the current entry with the link set to value, then takes the
    // change into the loaded entry; when the rewrite fails, added (a record
    // made for the change, unless null) is removed again.
    void SetCurrentLink(cRecordAddr cHierEntry::*link, const cRecordAddr& value, const cRecordAddr& added);

    cHierDatabase* mpDb;
    tEntries mEntries;
    cHierArrayInfo mInfo;
    cRecordAddr mInfoAddr;
    size_t mCurrent = 0;
    cHierDbPath mPath;
    std::vector<std::shared_ptr<const cLevel>> mLevels; // top level first
    uint64_t mOwnChanges = 0;
};
