/*
 * Looks up rows of a genre's policy tables, fetching their texts through genreString on each call,
 * and joins policy texts.
 */
#include "fco/parsergenreutil.h"

bool FindPolicyPropName(std::span<const cPolicyPropName> names, tGenreString genreString, const TSTRING& text,
                        int& index)
{
    // The first match wins, so row order decides between equal names.
    for (const cPolicyPropName& n : names)
        if (genreString(n.stringId) == text) {
            index = n.index;
            return true;
        }
    return false;
}

bool GetPolicyVariable(std::span<const cPolicyVariable> variables, tGenreString genreString, int index,
                       TSTRING& name, TSTRING& value)
{
    // Testing for negatives first matters, as the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= variables.size())
        return false;
    name = genreString(variables[static_cast<size_t>(index)].nameId);
    value = genreString(variables[static_cast<size_t>(index)].valueId);
    return true;
}

TSTRING JoinPolicyTexts(const std::list<TSTRING>& texts)
{
    TSTRING joined;
    for (const TSTRING& t : texts)
        joined += t;
    return joined;
}
