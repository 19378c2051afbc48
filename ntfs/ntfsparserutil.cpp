/*
 * Answers the policy parser's questions about NTFS names. Name and variable lookups pass tables to
 * shared helpers with NTFSString as the source of the texts, while the path tests and slash
 * handling are done here. The methods keep no state between calls; only the name list is built
 * once and reused.
 */
#include "ntfs/ntfsparserutil.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropset.h"
#include "platform/drivemap.h"
#include "platform/nativetext.h"

namespace {

// The policy names in the order they are tried.
const std::vector<cPolicyPropName>& PolicyNames()
{
    static const std::vector<cPolicyPropName> names = PolicyNamesOf(cNTFSPropSet::Rows());
    return names;
}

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
    return FindPolicyPropName(PolicyNames(), &NTFSString, text, index);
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
    // The scan starts at position 3, so position 2 must belong to a server name: "\\a\b" passes,
    // while "\\\ab" finds no later separator and fails.
    if (path.size() >= 5 && IsSeparator(path[0]) && IsSeparator(path[1]))
        for (size_t i = 3; i < path.size(); ++i)
            if (IsSeparator(path[i]))
                return true;
    return false;
}

TSTRING cNTFSParserUtil::AbsoluteFormHint(const TSTRING& written) const
{
    // An empty result means there is no hint to give. A second leading separator, as in "//srv",
    // is not treated as a POSIX path.
    if (written.empty() || written[0] != u'/' || (written.size() > 1 && IsSeparator(written[1])))
        return TSTRING();
    std::string path;
    if (!AppendWideAsFileName(written, path))
        return TSTRING();
    TSTRING drive = PathToName(path);
    if (!HasDrivePrefix(drive))
        return NTFSString(STR_NTFS_NO_DRIVE_FORM) + written;
    // The drive form is turned back to forward slashes, matching how the path was written.
    for (TCHAR& c : drive)
        if (c == u'\\')
            c = u'/';
    return NTFSString(STR_NTFS_DRIVE_FORM) + drive;
}
