/*
 * Converts names between three texts: the plain one, the escaped one a cFCOName holds, and the
 * display one, quoted or not. Showing a name unescapes its parts and then encodes them; reading a
 * quoted text decodes first and escapes after, so one escape scheme is undone before the other is
 * applied.
 */
#include "reg/regnames.h"
#include "core/displayencoder.h"
#include "fco/charescaper.h"
#include "fco/fconame.h"
#include "platform/nodestructor.h"

namespace {

// The registry name escaper, and the escape of its own that a backslash
// inside one name gets.
constexpr cCharEscaper kEscaper(u'+', u'%', u'@');
constexpr TCHAR kEscape = u'%';
constexpr TCHAR kBackslashSubstitute = u'/';

TSTRING Encoded(TSTRING text, bool quote)
{
    cDisplayEncoder::For(quote ? cEncoder::ROUND_TRIP : cEncoder::DISPLAY).Encode(text);
    return text;
}

TSTRING Decoded(TSTRING text)
{
    cDisplayEncoder::For(cEncoder::ROUND_TRIP).Decode(text);
    return text;
}

} // namespace

const cRegNameInfo& cRegNameInfo::GetInstance()
{
    static const tNoDestructor<cRegNameInfo> info;
    return *info;
}

// Example: the value name a\b+c becomes a%/b%@c, which has no backslash left to be split at.
void cRegNameEscaper::EscapeName(TSTRING& text)
{
    TSTRING out;
    out.reserve(text.size() + text.size() / 8 + 2);
    const TCHAR* end = text.data() + text.size();
    for (const TCHAR* cursor = text.data(); cursor != end; ++cursor) {
        if (*cursor == u'\\') {
            out += kEscape;
            out += kBackslashSubstitute;
        } else {
            kEscaper.EscapeChar(cursor, out);
        }
    }
    text.swap(out);
}

void cRegNameEscaper::EscapePath(TSTRING& text) { kEscaper.Escape(text); }

void cRegNameEscaper::Unescape(TSTRING& text)
{
    TSTRING out;
    out.reserve(text.size());
    const TCHAR* cursor = text.data();
    const TCHAR* end = cursor + text.size();
    while (cursor != end) {
        // "%/" is looked for before the escaper gets its turn. Whole pairs are taken from the
        // left, so "%%/" gives '%' and then '/', not a backslash.
        if (cursor[0] == kEscape && end - cursor >= 2 && cursor[1] == kBackslashSubstitute) {
            out += u'\\';
            cursor += 2;
        } else {
            out += kEscaper.UnescapeChar(cursor, end);
        }
    }
    text.swap(out);
}

cRegNameTranslator& cRegNameTranslator::GetInstance()
{
    static tNoDestructor<cRegNameTranslator> translator;
    return *translator;
}

TSTRING cRegNameTranslator::ToStringRaw(const cFCOName& name) const { return name.AsString(); }

TSTRING cRegNameTranslator::ToStringAPI(const cFCOName& name) const { return name.AsString(); }

TSTRING cRegNameTranslator::ToStringDisplay(const cFCOName& name, bool quote) const
{
    const TCHAR* shortName = name.GetShortName();
    if (shortName && shortName[0] == u'+') {
        // Pop works on a copy, so the caller's name keeps its last component. The default value,
        // "+" alone, leaves an empty value text: HKEY_USERS| or, quoted, "HKEY_USERS"|"".
        cFCOName key(name);
        key.Pop();
        TSTRING keyText = key.AsString();
        TSTRING valueText(shortName + 1);
        cRegNameEscaper::Unescape(keyText);
        cRegNameEscaper::Unescape(valueText);
        keyText = Encoded(keyText, quote);
        valueText = Encoded(valueText, quote);
        if (quote)
            return u"\"" + keyText + u"\"|\"" + valueText + u"\"";
        return keyText + u"|" + valueText;
    }
    TSTRING text = name.AsString();
    cRegNameEscaper::Unescape(text);
    text = Encoded(text, quote);
    return quote ? u"\"" + text + u"\"" : text;
}

bool cRegNameTranslator::DisplayStringToFCOName(const TSTRING& text, cFCOName& name) const
{
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() < 2 || text.front() != u'"' || text.back() != u'"')
        return false;
    const TSTRING inner = text.substr(1, text.size() - 2);
    // The first quote that is not escaped: one preceded by an even run of
    // backslashes.
    size_t quote = TSTRING::npos;
    size_t backslashes = 0;
    for (size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'"' && backslashes % 2 == 0) {
            quote = i;
            break;
        }
        // After one backslash a quote is part of the text; two are an escaped backslash, and the
        // quote after them ends the key.
        backslashes = inner[i] == u'\\' ? backslashes + 1 : 0;
    }
    if (quote == TSTRING::npos) {
        TSTRING keyText = Decoded(inner);
        cRegNameEscaper::EscapePath(keyText);
        name = keyText;
        return true;
    }
    if (inner.compare(quote, 3, u"\"|\"") != 0)
        return false;
    // For "HKEY_USERS"|"Run" the quote is found at 10 and the value text starts at 13. Both halves
    // are decoded before name is assigned, so a decoding error leaves it as it was.
    TSTRING keyText = Decoded(inner.substr(0, quote));
    TSTRING valueText = Decoded(inner.substr(quote + 3));
    cRegNameEscaper::EscapePath(keyText);
    cRegNameEscaper::EscapeName(valueText);
    name = keyText;
    name.Push(u"+" + valueText);
    return true;
}
