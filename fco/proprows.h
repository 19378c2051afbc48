// A genre's facts about its properties, one row per property in index order:
// the property's index, its display name, its value object in the genre's
// property set, its name or letter in the policy language, whether loose
// directory checking leaves it out, whether the genre's displayer writes its
// text, and (NTFS) the attribute bit a flag property stands for. The genre's
// property set, factory, displayer, policy helper and calculator derive their
// tables from the rows.
#pragma once

#include "fco/fcopropvector.h"
#include "fco/parsergenreutil.h"
#include "platform/win32base.h"

#include <algorithm>
#include <span>
#include <vector>

class iFCOProp;

// A property without a name in the policy language.
constexpr int NO_POLICY_NAME = -1;

template <class PropSet>
struct tPropRow {
    int index;  // the property's index: the row's position
    int nameId; // the display name, a string of the genre
    // The set's value object; null for a name without one.
    iFCOProp* (*value)(PropSet& set) = nullptr;
    // The property's name in the policy language (a string of the genre).
    int policyNameId = NO_POLICY_NAME;
    // Policy names are tried by rank, then by string id; the first exact
    // match wins.
    int policyRank = 0;
    // The property's letter in masks written as letters; 0 for none.
    TCHAR policyLetter = 0;
    bool looseDir = false;  // left out on containers by loose directory checking
    bool converted = false; // the genre's displayer writes the text itself
    DWORD attribute = 0;    // the file attribute bit a flag property stands for
};

// Whether every row stands at its index.
template <class Row>
bool RowsInIndexOrder(std::span<const Row> rows)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].index != static_cast<int>(i))
            return false;
    return true;
}

// The indices of the rows for which the test holds, in a 32-bit vector.
template <class Row, class Test>
cFCOPropVector PropsWhere(std::span<const Row> rows, Test test)
{
    cFCOPropVector props(32);
    for (const Row& row : rows)
        if (test(row))
            props.AddItemAndGrow(row.index);
    return props;
}

// The rows' policy names in the order they are tried.
template <class Row>
std::vector<cPolicyPropName> PolicyNamesOf(std::span<const Row> rows)
{
    std::vector<const Row*> named;
    for (const Row& row : rows)
        if (row.policyNameId != NO_POLICY_NAME)
            named.push_back(&row);
    std::stable_sort(named.begin(), named.end(), [](const Row* a, const Row* b) {
        return a->policyRank != b->policyRank ? a->policyRank < b->policyRank : a->policyNameId < b->policyNameId;
    });
    std::vector<cPolicyPropName> names;
    for (const Row* row : named)
        names.push_back(cPolicyPropName{row->policyNameId, row->index});
    return names;
}

// The index of the row with the letter; false, index unchanged, when none.
template <class Row>
bool FindPropLetter(std::span<const Row> rows, TCHAR letter, int& index)
{
    for (const Row& row : rows)
        if (row.policyLetter != 0 && row.policyLetter == letter) {
            index = row.index;
            return true;
        }
    return false;
}
