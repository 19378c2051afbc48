/*
 * Answers the policy reader from the registry's property rows and string table, and builds names
 * from policy texts.
 */
#include "reg/regparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regpropset.h"

namespace {

// The policy names in the order they are tried.
const std::vector<cPolicyPropName>& PolicyNames()
{
    static const std::vector<cPolicyPropName> names = PolicyNamesOf(cRegPropSet::Rows());
    return names;
}

// Indexes 4 (HKCR) to 10 (HKPD) pair a short hive name with the full one, so HKLM, index 6, stands
// for HKEY_LOCAL_MACHINE.
const cPolicyVariable kVariables[] = {
    {STR_REG_VAR_READONLY, STR_REG_VAL_READONLY}, {STR_REG_VAR_DYNAMIC, STR_REG_VAL_DYNAMIC},
    {STR_REG_VAR_IGNOREALL, STR_REG_VAL_IGNOREALL}, {STR_REG_VAR_IGNORENONE, STR_REG_VAL_IGNORENONE},
    {3, 10}, {4, 11}, {5, 12}, {6, 13}, {7, 14}, {8, 15}, {9, 16},
};

} // namespace

bool cRegParserUtil::MapStringToProp(const TSTRING& text, int& index) const
{
    return FindPolicyPropName(PolicyNames(), &RegString, text, index);
}

void cRegParserUtil::AddTypeProp(cFCOPropVector& props) const
{
    props.AddItemAndGrow(cRegPropSet::PROP_OBJECT_TYPE);
}

void cRegParserUtil::MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const
{
    TSTRING keyText, valueText;
    bool bar = false;
    size_t valueTexts = 0;
    for (const TSTRING& t : texts) {
        // Just the first bar divides; a later one is taken as value text.
        if (!bar && t == u"|") {
            bar = true;
        } else if (bar) {
            valueText += t;
            ++valueTexts;
        } else {
            keyText += t;
        }
    }
    cRegNameEscaper::EscapePath(keyText);
    name = keyText;
    // Counts texts instead of testing valueText: an empty text after the bar still names the
    // default value, "+", while no text at all names the key.
    if (valueTexts > 0) {
        cRegNameEscaper::EscapeName(valueText);
        name.Push(u"+" + valueText);
    }
}

bool cRegParserUtil::GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const
{
    return GetPolicyVariable(kVariables, &RegString, index, name, value);
}
