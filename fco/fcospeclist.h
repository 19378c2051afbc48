// One genre's rules: (spec, attributes) pairs in the order given, and the
// same pairs sorted by spec (SpecLessThan; equivalent specs keep the order
// in which they were added). Each pair holds one reference to its spec and
// one to its attributes. Adding, removing and finding the rules that hold a
// name cost the logarithm of the list's size (times the name's depth).
//
// Record (serial version 1): int32 number of pairs, then per pair in
// insertion order the rule and the attributes as typed objects. A stored
// version above 1 raises eSerializerVersionMismatch "FCO Spec List"; a
// negative count, or a record of another type, eSerializerInputStreamFmt.
#pragma once

#include "core/serializable.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/startpointindex.h"

#include <cstdint>
#include <list>
#include <set>


class cFCOSpecList : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSpecList)

public:
    cFCOSpecList() = default;
    cFCOSpecList(const cFCOSpecList& other);
    ~cFCOSpecList() override;
    // Clear, then Add of every pair of the other list in its insertion order.
    cFCOSpecList& operator=(const cFCOSpecList& other);

    // Takes a reference to both; without attributes the pair gets a new
    // cFCOSpecAttr ("Unnamed", severity 0).
    void Add(iFCOSpec* spec, cFCOSpecAttr* attr = nullptr);
    void Clear();
    bool IsEmpty() const { return mPairs.empty(); }
    int Size() const { return static_cast<int>(mPairs.size()); }
    // Whether a rule of the list holds the name (SpecContainsFCO).
    bool ContainsFCO(const cFCOName& name) const;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    friend class cFCOSpecListIter;
    friend class cFCOSpecListSortedIter;
    struct cPair;
    struct cSortedLess {
        bool operator()(const cPair* a, const cPair* b) const;
    };
    using tPairs = std::list<cPair>;
    // A multiset inserts behind the pairs it is equivalent to.
    using tSorted = std::multiset<cPair*, cSortedLess>;
    using tIndex = tStartPointIndex<cPair*>;
    struct cPair {
        tRefHolder<iFCOSpec> spec;
        tRefHolder<cFCOSpecAttr> attr;
        uint64_t sequence = 0; // the order of adding
        tSorted::iterator sorted;
        tIndex::tPosition filed;
    };
    // Whether a comes before b in sorted order.
    static bool SortsBefore(const cPair* a, const cPair* b);

    // Unlinks the pair from both orders (its references go with it); answers
    // the next pair in insertion order.
    tPairs::iterator Remove(tPairs::iterator pair);

    tPairs mPairs;  // insertion order
    tSorted mSorted; // sorted order
    tIndex mByStartPoint;
    uint64_t mAdded = 0;
};

// Walks a list in insertion order. The list must outlive the iterator.
class cFCOSpecListIter {
public:
    explicit cFCOSpecListIter(cFCOSpecList& list) : mList(list), mIt(list.mPairs.begin()) {}
    void SeekBegin() { mIt = mList.mPairs.begin(); }
    bool Done() const { return mIt == mList.mPairs.end(); }
    void Next() { ++mIt; }
    iFCOSpec* GetSpec() const { return mIt->spec.Get(); }
    cFCOSpecAttr* GetAttr() const { return mIt->attr.Get(); }
    // Removes the current pair from both orders and moves to the next.
    void Remove() { mIt = mList.Remove(mIt); }

private:
    cFCOSpecList& mList;
    cFCOSpecList::tPairs::iterator mIt;
};

// Walks a list in sorted order.
class cFCOSpecListSortedIter {
public:
    explicit cFCOSpecListSortedIter(const cFCOSpecList& list) : mList(list), mIt(list.mSorted.begin()) {}
    void SeekBegin() { mIt = mList.mSorted.begin(); }
    bool Done() const { return mIt == mList.mSorted.end(); }
    void Next() { ++mIt; }
    iFCOSpec* GetSpec() const { return (*mIt)->spec.Get(); }
    cFCOSpecAttr* GetAttr() const { return (*mIt)->attr.Get(); }
    // Stands on the first pair in sorted order whose spec holds the name and
    // answers true; false (done) when none does.
    bool SeekToFirstContaining(const cFCOName& name);

private:
    const cFCOSpecList& mList;
    cFCOSpecList::tSorted::const_iterator mIt;
};

// One policy section: a genre id (0 when default-constructed) with that
// genre's rules.
class cGenreSpecListPair {
public:
    cGenreSpecListPair() = default;
    cGenreSpecListPair(const cGenreSpecListPair& other) = default;
    cGenreSpecListPair& operator=(const cGenreSpecListPair& other) = default;

    int32_t GetGenre() const { return mGenre; }
    void SetGenre(int32_t genre) { mGenre = genre; }
    cFCOSpecList& GetSpecList() { return mSpecList; }
    const cFCOSpecList& GetSpecList() const { return mSpecList; }

private:
    int32_t mGenre = 0;
    cFCOSpecList mSpecList;
};
