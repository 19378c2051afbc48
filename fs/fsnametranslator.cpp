#include "fs/fsnametranslator.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "fco/fconame.h"

cFSNameTranslator& cFSNameTranslator::GetInstance()
{
    static cFSNameTranslator translator;
    return translator;
}

TSTRING cFSNameTranslator::ToStringRaw(const cFCOName& name) const { return name.AsString(); }

TSTRING cFSNameTranslator::ToStringAPI(const cFCOName& name) const { return name.AsString(); }

TSTRING cFSNameTranslator::ToStringDisplay(const cFCOName& name, bool quote) const
{
    TSTRING text = name.AsString();
    if (quote) {
        cDisplayEncoder(cEncoder::ROUND_TRIP).Encode(text);
        return u"\"" + text + u"\"";
    }
    cDisplayEncoder(cEncoder::DISPLAY).Encode(text);
    return text;
}

bool cFSNameTranslator::DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const
{
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    TSTRING inner = text.substr(1, text.size() - 2);
    try {
        cDisplayEncoder(cEncoder::ROUND_TRIP).Decode(inner);
    } catch (const eEncoder&) {
        return false;
    }
    name = inner;
    return true;
}
