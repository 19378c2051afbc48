#include "core/interpretint.h"
#include "core/kvlocale.h"

#include <climits>

bool cInterpretInt::ParseInt(const TSTRING& text, int32_t* out)
{
    // The longest text of a 32-bit number as the locale writes one:
    // 10 characters, 13 where thousands are separated.
    TSTRING longest;
    cKVLocale::FormatInt(INT32_MAX, longest);
    if (text.empty() || text.size() > longest.size())
        return false;

    const bool negative = text[0] == u'-';
    int64_t magnitude = 0;
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        magnitude = magnitude * 10 + (text[i] - u'0');
    }
    // At most 13 digits: the magnitude fits; a value outside 32 bits would
    // otherwise wrap into the limits.
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    const int32_t v = static_cast<int32_t>(value);
    if (out)
        *out = v;
    return GetLowerLimit() <= v && v <= GetUpperLimit();
}
