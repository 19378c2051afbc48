/*
 * Creates the shared name information and translator on first use, and has the translator parse
 * names by that information's rules.
 */
#include "ntfs/ntfsnames.h"
#include "platform/nodestructor.h"

const cNTFSNameInfo& cNTFSNameInfo::GetInstance()
{
    static const tNoDestructor<cNTFSNameInfo> info;
    return *info;
}

cNTFSNameTranslator& cNTFSNameTranslator::GetInstance()
{
    static tNoDestructor<cNTFSNameTranslator> translator;
    return *translator;
}

void cNTFSNameTranslator::ParseName(const TSTRING& text, cFCOName& name) const
{
    name = cFCOName(text, &cNTFSNameInfo::GetInstance());
}
