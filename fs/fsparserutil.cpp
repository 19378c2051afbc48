/*
 * Answers the policy reader's questions about this genre from the property rows of cFSPropSet and
 * the strings of the FS package. Property texts are split by length into letters and long names,
 * and variables are looked up by position in a table of string ids.
 */
#include "fs/fsparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "fs/fspackage.h"
#include "fs/fspropset.h"

namespace {

// The long property names in the order they are tried.
const std::vector<cPolicyPropName>& LongNames()
{
    static const std::vector<cPolicyPropName> names = PolicyNamesOf(cFSPropSet::Rows());
    return names;
}

// The position is the index asked for: index 1 gives Dynamic and its mask.
const cPolicyVariable kVariables[] = {
    {STR_FS_VAR_READONLY, STR_FS_VAL_READONLY},     {STR_FS_VAR_DYNAMIC, STR_FS_VAL_DYNAMIC},
    {STR_FS_VAR_GROWING, STR_FS_VAL_GROWING},       {STR_FS_VAR_IGNOREALL, STR_FS_VAL_IGNOREALL},
    {STR_FS_VAR_IGNORENONE, STR_FS_VAL_IGNORENONE}, {STR_FS_VAR_DEVICE, STR_FS_VAL_DEVICE},
};

} // namespace

bool cFSParserUtil::MapStringToProp(const TSTRING& text, int& index) const
{
    // A single character is tried as a letter and nothing else; it never reaches the long names.
    if (text.size() == 1)
        return FindPropLetter(cFSPropSet::Rows(), text[0], index);
    if (text.empty())
        return false;
    return FindPolicyPropName(LongNames(), &FSString, text, index);
}

void cFSParserUtil::AddTypeProp(cFCOPropVector& props) const { props.AddItemAndGrow(cFSPropSet::PROP_OBJECT_TYPE); }

void cFSParserUtil::MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const
{
    name = JoinPolicyTexts(texts);
}

bool cFSParserUtil::GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const
{
    return GetPolicyVariable(kVariables, &FSString, index, name, value);
}

bool cFSParserUtil::IsAbsolutePath(const TSTRING& path) const
{
    // The empty test must come first, as path[0] is read after it.
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\');
}
