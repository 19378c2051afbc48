#include "ntfs/ntfsparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropset.h"

namespace {

// Policy name (NTFS string id) to property index, in the order they are tried.
const cPolicyPropName kPolicyNames[] = {
    {1, 5},   {2, 2},   {3, 7},   {4, 8},   {5, 3},   {6, 4},   {7, 1},   {8, 22},  {9, 23},  {10, 24},
    {11, 9},  {12, 10}, {13, 6},  {14, 25}, {15, 26}, {16, 27}, {17, 28}, {18, 11}, {19, 12}, {20, 13},
    {21, 14}, {22, 15}, {23, 16}, {24, 17}, {25, 18}, {26, 19}, {27, 20}, {28, 21},
};

const cPolicyVariable kVariables[] = {
    {STR_NTFS_VAR_IGNOREALL, STR_NTFS_MASK_IGNOREALL},
    {STR_NTFS_VAR_IGNORENONE, STR_NTFS_MASK_IGNORENONE},
    {STR_NTFS_VAR_READONLY, STR_NTFS_MASK_READONLY},
    {STR_NTFS_VAR_DYNAMIC, STR_NTFS_MASK_DYNAMIC},
};

bool IsSeparator(TCHAR c) { return c == u'/' || c == u'\\'; }

} // namespace

bool cNTFSParserUtil::MapStringToProp(const TSTRING& text, int& index) const
{
    return FindPolicyPropName(kPolicyNames, &NTFSString, text, index);
}

void cNTFSParserUtil::AddTypeProp(cFCOPropVector& props) const
{
    props.AddItemAndGrow(cNTFSPropSet::PROP_OBJECT_TYPE);
}

void cNTFSParserUtil::MakeFCOName(const std::list<TSTRING>& texts, cFCOName& name) const
{
    TSTRING joined = JoinPolicyTexts(texts);
    for (TCHAR& c : joined)
        if (c == u'/')
            c = u'\\';
    name = cFCOName(joined, &cNTFSNameInfo::GetInstance());
}

bool cNTFSParserUtil::GetPredefinedVariable(int index, TSTRING& name, TSTRING& value) const
{
    return GetPolicyVariable(kVariables, &NTFSString, index, name, value);
}

bool cNTFSParserUtil::IsAbsolutePath(const TSTRING& path) const
{
    if (path.size() >= 2 && path[1] == u':'
        && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return true;
    if (path.size() >= 5 && IsSeparator(path[0]) && IsSeparator(path[1]))
        for (size_t i = 3; i < path.size(); ++i)
            if (IsSeparator(path[i]))
                return true;
    return false;
}
