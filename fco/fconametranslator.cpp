#include "fco/fconametranslator.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "fco/fconame.h"

TSTRING cFCONameTranslatorImpl::ToStringRaw(const cFCOName& name) const { return name.AsString(); }

TSTRING cFCONameTranslatorImpl::ToStringAPI(const cFCOName& name) const { return name.AsString(); }

TSTRING cFCONameTranslatorImpl::ToStringDisplay(const cFCOName& name, bool quote) const
{
    // The encoders hold no state of a call: one of each serves every call.
    static const cDisplayEncoder roundTrip(cEncoder::ROUND_TRIP);
    static const cDisplayEncoder display(cEncoder::DISPLAY);
    TSTRING text = name.AsString();
    if (!quote) {
        display.Encode(text);
        return text;
    }
    roundTrip.Encode(text);
    TSTRING quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    quoted += text;
    quoted += u'"';
    return quoted;
}

bool cFCONameTranslatorImpl::DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const
{
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    TSTRING inner = text.substr(1, text.size() - 2);
    try {
        cDisplayEncoder(cEncoder::ROUND_TRIP).Decode(inner);
    } catch (const eEncoder&) {
        return false;
    }
    ParseName(inner, name);
    return true;
}

void cFCONameTranslatorImpl::ParseName(const TSTRING& text, cFCOName& name) const { name = text; }
