#include "ntfs/ntfsnames.h"
#include "core/displayencoder.h"
#include "core/error.h"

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

TSTRING cNTFSNameTranslator::ToStringDisplay(const cFCOName& name, bool quote) const
{
    TSTRING text = name.AsString();
    if (quote) {
        cDisplayEncoder(cEncoder::ROUND_TRIP).Encode(text);
        return u"\"" + text + u"\"";
    }
    cDisplayEncoder(cEncoder::DISPLAY).Encode(text);
    return text;
}

bool cNTFSNameTranslator::DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const
{
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    TSTRING inner = text.substr(1, text.size() - 2);
    try {
        cDisplayEncoder(cEncoder::ROUND_TRIP).Decode(inner);
    } catch (const eError&) {
        return false;
    }
    name = cFCOName(inner, &cNTFSNameInfo::GetInstance());
    return true;
}
