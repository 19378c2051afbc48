#include "ntfs/ntfsnames.h"

const cNTFSNameInfo& cNTFSNameInfo::GetInstance()
{
    static const cNTFSNameInfo* info = new cNTFSNameInfo;
    return *info;
}

cNTFSNameTranslator& cNTFSNameTranslator::GetInstance()
{
    static cNTFSNameTranslator* translator = new cNTFSNameTranslator;
    return *translator;
}

void cNTFSNameTranslator::ParseName(const TSTRING& text, cFCOName& name) const
{
    name = cFCOName(text, &cNTFSNameInfo::GetInstance());
}
