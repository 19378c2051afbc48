#include "fs/fsparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "fs/fspackage.h"
#include "fs/fspropset.h"

namespace {

struct cLetter {
    TCHAR letter;
    int index;
};

const cLetter kLetters[] = {
    {u't', cFSPropSet::PROP_FILETYPE}, {u'd', cFSPropSet::PROP_DEV},    {u'r', cFSPropSet::PROP_RDEV},
    {u'i', cFSPropSet::PROP_INODE},    {u'p', cFSPropSet::PROP_MODE},   {u'n', cFSPropSet::PROP_NLINK},
    {u'u', cFSPropSet::PROP_UID},      {u'g', cFSPropSet::PROP_GID},    {u's', cFSPropSet::PROP_SIZE},
    {u'a', cFSPropSet::PROP_ATIME},    {u'm', cFSPropSet::PROP_MTIME},  {u'c', cFSPropSet::PROP_CTIME},
    {u'b', cFSPropSet::PROP_BLOCKS},   {u'l', cFSPropSet::PROP_GROWING_FILE},
    {u'C', cFSPropSet::PROP_CRC32},    {u'M', cFSPropSet::PROP_MD5},    {u'S', cFSPropSet::PROP_SHA},
    {u'H', cFSPropSet::PROP_HAVAL},
};

// Tried in this order; the first exact match wins.
const cPolicyPropName kLongNames[] = {
    {31, cFSPropSet::PROP_MODE},  {30, cFSPropSet::PROP_INODE},    {33, cFSPropSet::PROP_UID},
    {34, cFSPropSet::PROP_GID},   {35, cFSPropSet::PROP_SIZE},     {41, cFSPropSet::PROP_FILETYPE},
    {28, cFSPropSet::PROP_DEV},   {29, cFSPropSet::PROP_RDEV},     {40, cFSPropSet::PROP_BLOCKS},
    {36, cFSPropSet::PROP_ATIME}, {37, cFSPropSet::PROP_MTIME},    {38, cFSPropSet::PROP_CTIME},
    {43, cFSPropSet::PROP_CRC32}, {44, cFSPropSet::PROP_MD5},      {45, cFSPropSet::PROP_SHA},
    {46, cFSPropSet::PROP_HAVAL}, {42, cFSPropSet::PROP_GROWING_FILE},
};

const cPolicyVariable kVariables[] = {
    {STR_FS_VAR_READONLY, STR_FS_VAL_READONLY},     {STR_FS_VAR_DYNAMIC, STR_FS_VAL_DYNAMIC},
    {STR_FS_VAR_GROWING, STR_FS_VAL_GROWING},       {STR_FS_VAR_IGNOREALL, STR_FS_VAL_IGNOREALL},
    {STR_FS_VAR_IGNORENONE, STR_FS_VAL_IGNORENONE}, {STR_FS_VAR_DEVICE, STR_FS_VAL_DEVICE},
};

} // namespace

bool cFSParserUtil::MapStringToProp(const TSTRING& text, int& index) const
{
    if (text.size() == 1) {
        for (const cLetter& l : kLetters)
            if (l.letter == text[0]) {
                index = l.index;
                return true;
            }
        return false;
    }
    if (text.empty())
        return false;
    return FindPolicyPropName(kLongNames, &FSString, text, index);
}

void cFSParserUtil::AddTypeProp(cFCOPropVector& props) const { props.AddItemAndGrow(cFSPropSet::PROP_FILETYPE); }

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
    return !path.empty() && (path[0] == u'/' || path[0] == u'\\');
}
