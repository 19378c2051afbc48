/*
 * Escapes and unescapes whole texts one character at a time into a fresh string, which is then
 * swapped with the argument, so reading never meets what was already written.
 */
#include "fco/charescaper.h"

void cCharEscaper::EscapeChar(const TCHAR* cursor, TSTRING& out) const
{
    if (*cursor == mReserved) {
        out += mEscape;
        out += mSubstitute;
    } else if (*cursor == mEscape) {
        out += mEscape;
        out += mEscape;
    } else {
        out += *cursor;
    }
}

TCHAR cCharEscaper::UnescapeChar(const TCHAR*& cursor, const TCHAR* end) const
{
    const TCHAR c = *cursor++;
    if (c == mReserved)
        return 0;
    if (c != mEscape)
        return c;
    // The cursor has already passed the escape character here, so one that ends the text would
    // otherwise be followed by a read beyond end.
    if (cursor == end)
        return 0;
    const TCHAR next = *cursor++;
    if (next == mEscape)
        return mEscape;
    if (next == mSubstitute)
        return mReserved;
    return 0;
}

void cCharEscaper::Escape(TSTRING& text) const
{
    TSTRING out;
    // A first guess only: 16 characters reserve 20, and appending grows the string when more need
    // escaping.
    out.reserve(text.size() + text.size() / 8 + 2);
    const TCHAR* end = text.data() + text.size();
    for (const TCHAR* cursor = text.data(); cursor != end; ++cursor)
        EscapeChar(cursor, out);
    text.swap(out);
}

void cCharEscaper::Unescape(TSTRING& text) const
{
    TSTRING out;
    out.reserve(text.size());
    const TCHAR* cursor = text.data();
    const TCHAR* end = cursor + text.size();
    while (cursor != end)
        out += UnescapeChar(cursor, end);
    text.swap(out);
}
