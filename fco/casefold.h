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
