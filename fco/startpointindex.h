// Values filed under a rule's start point, found again by the names that lie
// on one line with a given name: the names at or above it and the names
// below it. A rule reaches no object outside its start point and the names
// below it, so the rules that can hold a name, or that can overlap another
// rule, are among these, and each lookup costs the name's depth times the
// logarithm of the number of values plus the values it visits (a depth that
// no filed name has is passed over).
//
// Keys are the start point's components by their case-folded nodes, so names
// that differ in case only share a key whatever their case rule: the index
// offers a superset, and the caller decides with the rules themselves. Values
// under one key are visited in the order they were filed.
#pragma once

#include "fco/fconame.h"

#include <algorithm>
#include <map>
#include <vector>

template <class T>
class tStartPointIndex {
public:
    // A name's key: its components' case-folded nodes. The operations below
    // that take a key answer as those that take the name.
    using tKey = std::vector<const cFCONameTblNode*>;

private:
    using tMap = std::multimap<tKey, T>;

public:
    using tPosition = typename tMap::iterator;

    static tKey KeyOf(const cFCOName& name)
    {
        tKey key;
        key.reserve(name.GetSize());
        for (cFCONameIter it(name); !it.Done(); it.Next())
            key.push_back(it.GetNode()->GetFoldedNode());
        return key;
    }

    tPosition Insert(const cFCOName& startPoint, T value) { return Insert(KeyOf(startPoint), std::move(value)); }
    tPosition Insert(tKey key, T value)
    {
        if (mKeysOfLength.size() <= key.size())
            mKeysOfLength.resize(key.size() + 1, 0);
        ++mKeysOfLength[key.size()];
        return mMap.emplace(std::move(key), std::move(value));
    }
    void Erase(tPosition position)
    {
        --mKeysOfLength[position->first.size()];
        mMap.erase(position);
    }
    void Clear()
    {
        mMap.clear();
        mKeysOfLength.clear();
    }

    // Calls visit(value) for the values filed at the name and at each name
    // above it, the shallowest first, until visit answers true; answers
    // whether one did.
    template <class F>
    bool VisitAtOrAbove(const cFCOName& name, F&& visit) const
    {
        return VisitAtOrAbove(KeyOf(name), visit);
    }
    template <class F>
    bool VisitAtOrAbove(const tKey& key, F&& visit) const
    {
        tKey prefix;
        prefix.reserve(key.size());
        // Only the lengths some key has are looked up.
        for (size_t length = 0; length < mKeysOfLength.size(); ++length) {
            if (mKeysOfLength[length] != 0 && VisitAt(prefix, visit))
                return true;
            if (length == key.size())
                return false;
            prefix.push_back(key[length]);
        }
        return false;
    }

    // The same for the values filed at the name itself.
    template <class F>
    bool VisitAt(const cFCOName& name, F&& visit) const
    {
        return VisitAt(KeyOf(name), visit);
    }
    template <class F>
    bool VisitAt(const tKey& key, F&& visit) const
    {
        // One descent: the values of a key follow its first one.
        for (auto it = mMap.lower_bound(key); it != mMap.end() && it->first == key; ++it)
            if (visit(it->second))
                return true;
        return false;
    }

    // The same for the values filed at the key and above it (as
    // VisitAtOrAbove), then those filed below it; the key's own place is
    // found once for both.
    template <class F>
    bool VisitOnLine(const tKey& key, F&& visit) const
    {
        tKey prefix;
        prefix.reserve(key.size());
        for (size_t length = 0; length < key.size(); ++length) {
            if (length < mKeysOfLength.size() && mKeysOfLength[length] != 0 && VisitAt(prefix, visit))
                return true;
            prefix.push_back(key[length]);
        }
        // The keys below the key follow those equal to it.
        for (auto it = mMap.lower_bound(key); it != mMap.end(); ++it) {
            const tKey& filed = it->first;
            if (filed.size() < key.size() || !std::equal(key.begin(), key.end(), filed.begin()))
                return false;
            if (visit(it->second))
                return true;
        }
        return false;
    }

private:
    tMap mMap;
    std::vector<size_t> mKeysOfLength; // per key length, the values filed under keys of it
};
