// One genre's database seen as a data source: the engines walk the stored
// objects exactly as they walk the live system.
//
// An object's full name is a path of entries; the object's property set is
// the data record of its entry, in the serializer's in-place form (int32 0,
// int32 the property set's version, int32 -1, then the set's own record).
// The name and genre are not stored: the name is the path, the genre the
// database's. Entries without data only lead to stored objects.
#pragma once

#include "db/hierdatabaseiter.h"
#include "fco/fcodatasourceiter.h"
#include "fco/kvfactory.h"

class iFCONameInfo;

class cDbDataSourceIter : public iFCODataSourceIter {
public:
    // On the top level of the database (not owned; it outlives the
    // iterator). Genre -1 is the genre current in the genre switcher; an
    // unregistered genre raises eInternal.
    explicit cDbDataSourceIter(cHierDatabase& db, int genreId = -1);
    cDbDataSourceIter(const cDbDataSourceIter& other) = default;
    cDbDataSourceIter& operator=(const cDbDataSourceIter&) = delete;
    ~cDbDataSourceIter() override = default;

    // A copy at the same position with the same path.
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;
    // The current entry's name; when done raises eHierDatabase.
    const TCHAR* GetShortName() const override;
    // The path with the current name pushed on, in the genre's naming.
    cFCOName GetName() const override;
    // The path alone.
    cFCOName GetParentName() const override;
    bool AtRoot() const override { return mDbIter.AtRoot(); }
    bool CanDescend() const override { return mDbIter.CanDescend(); }
    void Descend() override { mDbIter.Descend(); }
    void Ascend() override { mDbIter.Ascend(); }
    void SeekBegin() override { mDbIter.SeekBegin(); }
    bool Done() const override { return mDbIter.Done(); }
    void Next() override { mDbIter.Next(); }
    // A new object named by the path, holding the stored properties. An
    // entry without data raises eHierDatabase. A record that cannot be read
    // is posted, non-fatal, to the error bucket and the holder is empty: one
    // damaged record never ends a walk.
    tRefHolder<iFCO> CreateFCO() override;
    // Positions on the named object, or leaves the iterator done when the
    // database does not hold it. The flag is not used.
    void SeekToFCO(const cFCOName& name, bool readPeers = true) override;
    void SetErrorBucket(cErrorBucket* bucket) override { mpErrorBucket = bucket; }
    bool SeekTo(const TCHAR* shortName) override { return mDbIter.SeekTo(shortName); }
    bool IsCaseSensitive() const override { return mDbIter.IsCaseSensitive(); }
    int GetIterFlags() const override { return mFlags; }
    void SetIterFlags(int flags) override { mFlags = flags; }

    // Storing objects.
    //
    // A new entry of that name in the current array holding the object's
    // properties; it becomes current. An existing name raises eHierDbDupeName,
    // properties too large for a record raise eHierDbRecordTooLarge; either
    // way nothing is stored.
    virtual void AddFCO(const TSTRING& shortName, const iFCO* fco);
    // Deletes the current entry when it holds no data (one with a child
    // array raises eHierDatabase); an entry with data is left alone.
    virtual void RemoveFCO();
    // Stores the object's properties as the current entry's data, replacing
    // what it held. Done raises eHierDatabase; properties too large for a
    // record raise eHierDbRecordTooLarge and the old data stays.
    virtual void SetFCOData(const iFCO* fco);
    virtual void RemoveFCOData();

    bool HasFCOData() const { return mDbIter.HasData(); }
    void CreateChildArray() { mDbIter.CreateChildArray(); }
    void DeleteChildArray() { mDbIter.DeleteChildArray(); }
    // Makes the entries (and child arrays) along the name as needed; the
    // name's entry is current afterwards.
    void CreateEntryPath(const cFCOName& name);
    // Moves to the array that holds the children of parent, making missing
    // entries and child arrays when create is set; false when the array does
    // not exist (and create is not set).
    bool SeekToDirectory(const cFCOName& parent, bool create);

    // The wrapped iterator.
    cHierDatabaseIter& GetDbIter() { return mDbIter; }
    const cHierDatabaseIter& GetDbIter() const { return mDbIter; }

private:
    cFCOName PathName() const;
    // Serialises the properties into the data scratch archive; answers the
    // byte count. Too many bytes for a record raise eHierDbRecordTooLarge.
    int SerializeProps(const iFCO* fco);

    cHierDatabaseIter mDbIter;
    iKVFactory::tCreateFunc mCreateFunc;
    const iFCONameInfo* mpNameInfo;
    int mFlags = 0;
    cErrorBucket* mpErrorBucket = nullptr;
};
