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
    using tKey = std::vector<const cFCONameTblNode*>;
    using tMap = std::multimap<tKey, T>;

public:
    using tPosition = typename tMap::iterator;

    tPosition Insert(const cFCOName& startPoint, T value) { return mMap.emplace(KeyOf(startPoint), std::move(value)); }
    void Erase(tPosition position) { mMap.erase(position); }
    void Clear() { mMap.clear(); }

    // Calls visit(value) for the values filed at the name and at each name
    // above it, the shallowest first, until visit answers true; answers
    // whether one did.
    template <class F>
    bool VisitAtOrAbove(const cFCOName& name, F&& visit) const
    {
        const tKey key = KeyOf(name);
        tKey prefix;
        prefix.reserve(key.size());
        for (size_t length = 0;; ++length) {
            const auto [first, last] = mMap.equal_range(prefix);
            for (auto it = first; it != last; ++it)
                if (visit(it->second))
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
        const auto [first, last] = mMap.equal_range(KeyOf(name));
        for (auto it = first; it != last; ++it)
            if (visit(it->second))
                return true;
        return false;
    }

    // The same for the values filed below the name.
    template <class F>
    bool VisitBelow(const cFCOName& name, F&& visit) const
    {
        const tKey key = KeyOf(name);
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
    static tKey KeyOf(const cFCOName& name)
    {
        tKey key;
        key.reserve(name.GetSize());
        for (cFCONameIter it(name); !it.Done(); it.Next())
            key.push_back(it.GetNode()->GetFoldedNode());
        return key;
    }

    tMap mMap;
};
