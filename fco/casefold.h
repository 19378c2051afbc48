// The case rule of names that compare without regard to case.
//
// One fold of single 16-bit units, the same in every locale and on every
// machine: each unit maps to its simple lower-case form when that is one
// 16-bit unit, and to itself otherwise (surrogates included). Interned names
// get their lower-case twins from it, the live iterators sort siblings with
// it, and the database keeps siblings in the order it gives, so stored files
// depend on it: the table never changes.
#pragma once

#include "platform/tchar.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kvfold_detail {
extern const std::array<char16_t, 0x10000> kFoldTable;
}

// The folded form of one unit.
inline TCHAR FoldCase(TCHAR unit) { return kvfold_detail::kFoldTable[static_cast<uint16_t>(unit)]; }

// The text with every unit folded.
TSTRING FoldCase(TSTRINGVIEW text);

// Compares two texts unit by unit after folding: negative when a sorts
// first, 0 when they are equal without regard to case, positive when b
// sorts first. A proper prefix sorts first.
int CompareFoldCase(TSTRINGVIEW a, TSTRINGVIEW b);

// Compares the code units themselves, the order of case-sensitive names:
// negative, 0 or positive as above.
int CompareCodeUnits(TSTRINGVIEW a, TSTRINGVIEW b);

// The one order of sibling names, for the live iterators, the database and
// the comparison of the two: case-sensitive names by their code units;
// others by the fold, and names that fold alike (they differ in case only)
// by their code units, so each has a place of its own. 0 only for the same
// code units. Names without such pairs sort as by the fold alone.
int CompareSiblingNames(TSTRINGVIEW a, TSTRINGVIEW b, bool caseSensitive);

// A sibling's place in a range sorted by CompareSiblingNames (nameOf gives an
// element's name): the one with the wanted code units; else, where names
// compare without regard to case, the first that folds alike (such names
// stand together); else last.
template <class It, class NameOf>
It FindSiblingName(It first, It last, TSTRINGVIEW wanted, bool caseSensitive, NameOf nameOf)
{
    const It at = std::lower_bound(first, last, wanted, [&](const auto& entry, TSTRINGVIEW key) {
        return CompareSiblingNames(nameOf(entry), key, caseSensitive) < 0;
    });
    if (at != last && CompareCodeUnits(nameOf(*at), wanted) == 0)
        return at;
    if (caseSensitive)
        return last;
    const It run = std::lower_bound(first, last, wanted, [&](const auto& entry, TSTRINGVIEW key) {
        return CompareFoldCase(nameOf(entry), key) < 0;
    });
    return run != last && CompareFoldCase(nameOf(*run), wanted) == 0 ? run : last;
}
