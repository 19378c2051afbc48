// Values filed under a rule's start point, found again by the names that lie
// on one line with a given name: the names at or above it and the names
// below it. A rule reaches no object outside its start point and the names
// below it, so the rules that can hold a name, or that can overlap another
// rule, are among these, and each lookup costs the name's depth times the
// logarithm of the number of values plus the values it visits.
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
    tPosition Insert(tKey key, T value) { return mMap.emplace(std::move(key), std::move(value)); }
    void Erase(tPosition position) { mMap.erase(position); }
    void Clear() { mMap.clear(); }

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
        for (size_t length = 0;; ++length) {
            if (VisitAt(prefix, visit))
                return true;
            if (length == key.size())
                return false;
            prefix.push_back(key[length]);
        }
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

    // The same for the values filed below the name.
    template <class F>
    bool VisitBelow(const cFCOName& name, F&& visit) const
    {
        return VisitBelow(KeyOf(name), visit);
    }
    template <class F>
    bool VisitBelow(const tKey& key, F&& visit) const
    {
        for (auto it = mMap.upper_bound(key); it != mMap.end(); ++it) {
            const tKey& below = it->first;
            if (below.size() <= key.size() || !std::equal(key.begin(), key.end(), below.begin()))
                return false;
            if (visit(it->second))
                return true;
        }
        return false;
    }

private:
    tMap mMap;
};
