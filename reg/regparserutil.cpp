#include "reg/regparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regpropset.h"

namespace {

// Tried in this order; the first exact match wins.
const cPolicyPropName kPolicyNames[] = {
    {18, cRegPropSet::PROP_OWNER},           {19, cRegPropSet::PROP_GROUP},
    {20, cRegPropSet::PROP_DACL},            {21, cRegPropSet::PROP_SACL},
    {22, cRegPropSet::PROP_CLASS},           {23, cRegPropSet::PROP_NUM_SUBKEYS},
    {24, cRegPropSet::PROP_MAX_SUBKEY_NAME}, {25, cRegPropSet::PROP_MAX_CLASS_NAME},
    {26, cRegPropSet::PROP_NUM_VALUES},      {27, cRegPropSet::PROP_MAX_VALUE_NAME},
    {28, cRegPropSet::PROP_MAX_VALUE_DATA},  {29, cRegPropSet::PROP_SD_SIZE},
    {30, cRegPropSet::PROP_SD_CONTROL},      {31, cRegPropSet::PROP_WRITE_TIME},
    {32, cRegPropSet::PROP_DATA_TYPE},       {33, cRegPropSet::PROP_DATA_LENGTH},
    {34, cRegPropSet::PROP_CRC32},           {35, cRegPropSet::PROP_MD5},
    {36, cRegPropSet::PROP_SHA},             {37, cRegPropSet::PROP_HAVAL},
};

const cPolicyVariable kVariables[] = {
    {STR_REG_VAR_READONLY, STR_REG_VAL_READONLY}, {STR_REG_VAR_DYNAMIC, STR_REG_VAL_DYNAMIC},
    {STR_REG_VAR_IGNOREALL, STR_REG_VAL_IGNOREALL}, {STR_REG_VAR_IGNORENONE, STR_REG_VAL_IGNORENONE},
    {3, 10}, {4, 11}, {5, 12}, {6, 13}, {7, 14}, {8, 15}, {9, 16},
};

} // namespace

bool cRegParserUtil::MapStringToProp(const TSTRING& text, int& index) const
{
    return FindPolicyPropName(kPolicyNames, &RegString, text, index);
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
    if (valueTexts > 0) {
        cRegNameEscaper::EscapeName(valueText);
        name.Push(u"+" + valueText);
    }
}

bool cRegParserUtil::GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const
{
    return GetPolicyVariable(kVariables, &RegString, index, name, value);
}
