// Frees one reserved character R for a structural meaning inside texts that
// may contain it: escaping writes R as E S and the escape character E as
// E E; unescaping reverses that. Malformed input is not refused: each
// malformed place gives one zero character, which callers can look for.
// R, E and S are three different characters.
#pragma once

#include "platform/tchar.h"

class cCharEscaper {
public:
    constexpr cCharEscaper(TCHAR reserved, TCHAR escape, TCHAR substitute)
        : mReserved(reserved), mEscape(escape), mSubstitute(substitute) {}

    void Escape(TSTRING& text) const;
    void Unescape(TSTRING& text) const;

    // Appends the escaped form of *cursor to out.
    void EscapeChar(const TCHAR* cursor, TSTRING& out) const;
    // The character that the escaped text at cursor stands for; advances the
    // cursor past it (never beyond end).
    TCHAR UnescapeChar(const TCHAR*& cursor, const TCHAR* end) const;

private:
    TCHAR mReserved;
    TCHAR mEscape;
    TCHAR mSubstitute;
};
