// The chained hash table keyed by 16-bit strings.
//
// A fixed array of buckets chosen at construction, separate chaining, and one
// hash over the bytes of the key's 16-bit units (low byte of each unit first).
// The bucket count never changes; chains grow without bound. Users pick the
// count for the table's expected size: 17 for switches and configuration
// variables, 6007 for policy variables and the conversion cache, 49999 for
// the object-name table.
//
// The key type supplies its units through tStringHashKey<Key> (TSTRING,
// TSTRINGVIEW and cUcs2String are provided); two keys are equal when they
// have the same length and the same units, so case matters. Within a chain,
// nodes stand in the order in which their keys were first inserted, and
// iteration visits buckets 0 to N-1, each chain from its head.
//
// The table owns its nodes (a copy of each key and value). A TSTRINGVIEW key
// refers to text the caller keeps alive for the table's life. Each node also
// keeps a second hash of its key, compared before the units, so that a walk
// along a long chain compares texts only where that hash matches.
#pragma once

#include "core/ucs2string.h"
#include "platform/tchar.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The bucket function for one bucket count. With b0, b1, ... the key's bytes
// (b0 the low byte of the first unit), h starts as b0 (0 for an empty key)
// and then takes h = ((h << 9) XOR b) mod N for b0, b1, ..., b(2n-1) in turn,
// in unsigned 32-bit arithmetic; the bucket is h.
class cStringHash {
public:
    // Raises eInternal for a bucket count below 1.
    explicit cStringHash(int bucketCount);
    uint32_t Bucket(TSTRINGVIEW key) const;
    int GetBucketCount() const { return static_cast<int>(mCount); }

private:
    uint32_t mCount;
    uint64_t mReciprocal; // for the remainder without a division
};

// The bucket of a key in a table of the given count.
inline int StringHashBucket(TSTRINGVIEW key, int bucketCount)
{
    return static_cast<int>(cStringHash(bucketCount).Bucket(key));
}

// How a key type gives its 16-bit units.
template <class Key>
struct tStringHashKey;

template <>
struct tStringHashKey<TSTRING> {
    static TSTRINGVIEW Units(const TSTRING& key) { return key; }
};

template <>
struct tStringHashKey<TSTRINGVIEW> {
    static TSTRINGVIEW Units(TSTRINGVIEW key) { return key; }
};

template <>
struct tStringHashKey<cUcs2String> {
    static TSTRINGVIEW Units(const cUcs2String& key)
    {
        return key.GetLength() ? TSTRINGVIEW(key.begin(), static_cast<size_t>(key.GetLength())) : TSTRINGVIEW();
    }
};

template <class Key, class Value, class KeyUnits = tStringHashKey<Key>>
class tStringHashTableIter;

template <class Key, class Value, class KeyUnits = tStringHashKey<Key>>
class tStringHashTable {
public:
    // Raises eInternal for a bucket count below 1.
    explicit tStringHashTable(int bucketCount) : mHash(bucketCount), mBuckets(static_cast<size_t>(bucketCount), nullptr) {}
    ~tStringHashTable() { Clear(); }
    tStringHashTable(const tStringHashTable&) = delete;
    tStringHashTable& operator=(const tStringHashTable&) = delete;

    // Stores the pair. True when the key was already present: its value has
    // been replaced and the node keeps its place. False when a new node was
    // appended to the end of its bucket's chain.
    bool Insert(Key key, Value value)
    {
        TSTRINGVIEW units = KeyUnits::Units(key);
        const size_t check = CheckHash(units);
        cNode** link = &mBuckets[mHash.Bucket(units)];
        for (; *link; link = &(*link)->next)
            if ((*link)->check == check && KeyUnits::Units((*link)->key) == units) {
                (*link)->value = std::move(value);
                return true;
            }
        *link = new cNode{check, nullptr, std::move(key), std::move(value)};
        ++mEntryCount;
        return false;
    }

    // The stored value of the key and false when it is present; otherwise a
    // node with a default value appended to its chain, its value and true.
    // One walk of the chain either way. Valid until the table is cleared.
    std::pair<Value*, bool> Emplace(const Key& key)
    {
        TSTRINGVIEW units = KeyUnits::Units(key);
        const size_t check = CheckHash(units);
        cNode** link = &mBuckets[mHash.Bucket(units)];
        for (; *link; link = &(*link)->next)
            if ((*link)->check == check && KeyUnits::Units((*link)->key) == units)
                return {&(*link)->value, false};
        *link = new cNode{check, nullptr, key, Value()};
        ++mEntryCount;
        return {&(*link)->value, true};
    }

    // True and the value copied out when the key is present; otherwise false
    // and the output left as it was.
    bool Lookup(const Key& key, Value& out) const
    {
        const Value* found = Find(key);
        if (!found)
            return false;
        out = *found;
        return true;
    }

    // The stored value of the key, or null. Valid until the table is cleared.
    const Value* Find(const Key& key) const
    {
        TSTRINGVIEW units = KeyUnits::Units(key);
        const size_t check = CheckHash(units);
        for (const cNode* node = mBuckets[mHash.Bucket(units)]; node; node = node->next)
            if (node->check == check && KeyUnits::Units(node->key) == units)
                return &node->value;
        return nullptr;
    }
    Value* Find(const Key& key) { return const_cast<Value*>(std::as_const(*this).Find(key)); }

    // Frees every node; every bucket is empty afterwards.
    void Clear()
    {
        for (cNode*& head : mBuckets)
            while (head) {
                cNode* next = head->next;
                delete head;
                head = next;
            }
        mEntryCount = 0;
    }

    int GetEntryCount() const { return mEntryCount; }
    int GetBucketCount() const { return mHash.GetBucketCount(); }
    int BucketOf(const Key& key) const { return static_cast<int>(mHash.Bucket(KeyUnits::Units(key))); }

private:
    friend class tStringHashTableIter<Key, Value, KeyUnits>;
    // The check hash and the link first: a walk along a chain reads one
    // place of each node it passes.
    struct cNode {
        size_t check; // CheckHash of the key's units
        cNode* next;
        Key key;
        Value value;
    };

    // Independent of the bucket function: keys sharing a bucket rarely share it.
    static size_t CheckHash(TSTRINGVIEW units) { return std::hash<TSTRINGVIEW>{}(units); }

    cStringHash mHash;
    std::vector<cNode*> mBuckets;
    int mEntryCount = 0;
};

// Visits every node of a table, bucket by bucket and each chain from its
// head. The table must outlive the iterator and not change while it is used.
template <class Key, class Value, class KeyUnits>
class tStringHashTableIter {
public:
    using tTable = tStringHashTable<Key, Value, KeyUnits>;

    // Positioned on the first node.
    explicit tStringHashTableIter(const tTable& table) : mTable(table) { SeekBegin(); }

    void SeekBegin()
    {
        mBucket = 0;
        mNode = nullptr;
        SkipEmptyBuckets();
    }
    bool IsDone() const { return mNode == nullptr; }
    void Next()
    {
        if (!mNode)
            return;
        mNode = mNode->next;
        if (!mNode) {
            ++mBucket;
            SkipEmptyBuckets();
        }
    }
    // The current node's key and value; only while !IsDone().
    const Key& GetKey() const { return mNode->key; }
    const Value& GetValue() const { return mNode->value; }

private:
    void SkipEmptyBuckets()
    {
        const auto& buckets = mTable.mBuckets;
        while (mBucket < buckets.size() && !buckets[mBucket])
            ++mBucket;
        mNode = mBucket < buckets.size() ? buckets[mBucket] : nullptr;
    }

    const tTable& mTable;
    size_t mBucket = 0;
    const typename tTable::cNode* mNode = nullptr;
};

// The table keyed by TSTRING, the form most users want.
template <class Value>
using cStringHashTable = tStringHashTable<TSTRING, Value>;
template <class Value>
using cStringHashTableIter = tStringHashTableIter<TSTRING, Value>;
