/*
 * Turns names into text through AsString, escapes that text for people, and reads the quoted form
 * back. DisplayStringToFCOName reverses only the quoted output of ToStringDisplay; it decodes into
 * a copy and hands the result to the overridable ParseName.
 */
#include "fco/fconametranslator.h"
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "fco/fconame.h"

TSTRING cFCONameTranslatorImpl::ToStringRaw(const cFCOName& name) const { return name.AsString(); }

TSTRING cFCONameTranslatorImpl::ToStringAPI(const cFCOName& name) const { return name.AsString(); }

TSTRING cFCONameTranslatorImpl::ToStringDisplay(const cFCOName& name, bool quote) const
{
    TSTRING text = name.AsString();
    if (!quote) {
        cDisplayEncoder::For(cEncoder::DISPLAY).Encode(text);
        return text;
    }
    cDisplayEncoder::For(cEncoder::ROUND_TRIP).Encode(text);
    TSTRING quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    quoted += text;
    quoted += u'"';
    return quoted;
}

bool cFCONameTranslatorImpl::DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const
{
    // The length check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    TSTRING inner = text.substr(1, text.size() - 2);
    try {
        cDisplayEncoder::For(cEncoder::ROUND_TRIP).Decode(inner);
    } catch (const eEncoder&) {
        return false;
    }
    ParseName(inner, name);
    return true;
}

void cFCONameTranslatorImpl::ParseName(const TSTRING& text, cFCOName& name) const { name = text; }
