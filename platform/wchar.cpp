/*
 * Converts text between 16-bit units and wchar_t, joining and splitting surrogate pairs by plain
 * arithmetic and letting lone units through.
 */
#include "platform/wchar.h"

std::wstring ToWcharString(TSTRINGVIEW text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t lo = text[++i];
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

TSTRING FromWcharString(std::wstring_view text)
{
    TSTRING out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // The 20 bits left are split ten and ten: 0x1F600 leaves 0xF600, which gives 0xD83D
            // and 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}
