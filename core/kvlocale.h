// The program's locale, and numbers and times formatted for people to read.
#pragma once

#include "platform/tchar.h"

#include <cstdint>

class cKVLocale {
public:
    // Makes the user's default locale (from LC_ALL, LC_*, LANG) the C
    // library's locale for every category and the program's global C++
    // locale. A category whose locale is not installed falls back to the
    // classic locale instead of ending the program. Called once by the core
    // package at start-up.
    static void UseSystemLocale();

    // Decimal text in the global locale, with its digit grouping and
    // thousands separator (1234567 is 1,234,567 in an English locale).
    static const TSTRING& FormatInt(int32_t value, TSTRING& out);
    // Values within the 32-bit range as FormatInt; larger values as a
    // floating-point number in general form with six significant digits
    // (3000000000 is 3e+09), the locale's decimal point; values below the
    // 32-bit range as a grouped integer.
    static const TSTRING& FormatInt64(int64_t value, TSTRING& out);
    // Lowercase hexadecimal digits, no prefix, no padding (255 is ff).
    static const TSTRING& FormatHex(TSTRING& out, uint32_t value);
    // The local date and time (seconds since 1970-01-01 UTC) in the current
    // locale's date and time representation; core string 17 "Unknown time"
    // when the time cannot be converted or formatted.
    static const TSTRING& FormatDateTime(int64_t time, TSTRING& out);
};
