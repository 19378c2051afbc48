// The base of the genres' live-system iterators: all the bookkeeping, with
// three operations left to the genre (listing a parent's children, creating
// an object for a name, filling in an object's type).
//
// A level's peers are sorted once, after they are all listed, so a level of
// n entries costs n log n comparisons, in the one order of sibling names
// (CompareSiblingNames of fco/casefold.h), the order the database keeps.
// Names that differ in case only (possible on systems whose names are
// case-sensitive) are distinct objects, side by side in code-unit order,
// even where the genre's names compare without regard to case; SeekTo finds
// a name by its code units. A name listed twice is posted once as a
// non-fatal eFCODataSourceIterDupeFCO naming it, and dropped. The outcome
// does not depend on the order in which the system listed the names.
//
// A listed peer is its interned short name and its place in the listing,
// nothing more, until its object is asked for (CreateFCO, CanDescend): it is
// made then (CreateListedObject), and the iterator gives up its own reference
// as it moves on (Next), so a level costs the same few bytes per entry
// however large it is. The genre may keep what its listing told of each
// entry, by that place, for the objects it makes.
#pragma once

#include "fco/fcodatasourceiter.h"

#include <list>
#include <vector>

class cFCODataSourceIterImpl : public iFCODataSourceIter {
public:
    // Answers of CompareNames.
    enum Relation : int { LESS = 0, EQUAL = 1, GREATER = 2 };

    // The parent name is empty, with the current genre's name information.
    cFCODataSourceIterImpl();
    ~cFCODataSourceIterImpl() override;
    cFCODataSourceIterImpl(const cFCODataSourceIterImpl&) = delete;
    cFCODataSourceIterImpl& operator=(const cFCODataSourceIterImpl&) = delete;

    const TCHAR* GetShortName() const override;
    cFCOName GetName() const override;
    cFCOName GetParentName() const override { return mParentName; }
    bool AtRoot() const override { return mParentName.GetSize() == 0; }
    bool CanDescend() const override;
    void Descend() override;
    void Ascend() override;
    void SeekBegin() override { mCurrent = 0; }
    bool Done() const override { return mCurrent >= mPeers.size(); }
    void Next() override;
    tRefHolder<iFCO> CreateFCO() override;
    void SeekToFCO(const cFCOName& name, bool readPeers = true) override;
    void SetErrorBucket(cErrorBucket* bucket) override { mBucket = bucket; }
    bool SeekTo(const TCHAR* shortName) override;
    bool IsCaseSensitive() const override { return mParentName.IsCaseSensitive(); }
    int GetIterFlags() const override { return mFlags; }
    void SetIterFlags(int flags) override { mFlags = flags; }

    // LESS, EQUAL or GREATER under the genre's case rule: code units when
    // case-sensitive, else the case fold of fco/casefold.h (the peers' order
    // then breaks ties by code units).
    int CompareNames(const TCHAR* a, const TCHAR* b) const;
    int CompareNames(TSTRINGVIEW a, TSTRINGVIEW b) const;

    virtual void TraceContents(int depth = 0) const;

protected:
    // Appends the short names of the parent's children; errors go to the
    // bucket, and a parent that cannot be listed yields none.
    virtual void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) = 0;
    // A new object for the full name. With deferTypeInfo it is made without
    // looking at the live system; without, none when the object does not
    // exist or cannot be read.
    virtual tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) = 0;
    // The object of a listed peer: entry is the place of its name among the
    // names the last GetChildrenNames appended (counting from 0). By default
    // CreateObject(name, true).
    virtual tRefHolder<iFCO> CreateListedObject(const cFCOName& name, size_t entry);
    // Fills the object's type when not yet valid; false when the object is to
    // be skipped.
    virtual bool InitializeTypeInfo(iFCO* fco) = 0;

    // For the genres' CreateCopy: takes the other's peers (each with a
    // reference of its own), parent name, bucket, flags and position.
    void CopyBaseState(const cFCODataSourceIterImpl& other);
    cErrorBucket* GetErrorBucket() const { return mBucket; }
    // Posts the error to the bucket, when there is one.
    void PostError(const eError& error) const;

private:
    struct cPeer {
        tRefHolder<cFCONameTblNode> node; // the interned short name
        tRefHolder<iFCO> fco;             // made when first asked for
        uint32_t entry = 0;               // the place in the listing; kNotListed for a sought object
        TSTRINGVIEW ShortName() const { return node->GetView(); }
    };
    static constexpr uint32_t kNotListed = 0xFFFFFFFF;

    void ReleasePeers();
    void GeneratePeers();
    // The current peer's object, made when it has none (making it changes
    // nothing the iterator answers).
    const tRefHolder<iFCO>& CurrentObject() const;
    cFCOName NameOf(const cPeer& peer) const;

    cErrorBucket* mBucket = nullptr;
    cFCOName mParentName;
    mutable std::vector<cPeer> mPeers;
    size_t mCurrent = 0;
    int mFlags = 0;
};
