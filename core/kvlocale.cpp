#include "core/kvlocale.h"
#include "core/corepackage.h"
#include "platform/wchar.h"

#include <charconv>
#include <climits>
#include <clocale>
#include <ctime>
#include <cwchar>
#include <locale>
#include <stdexcept>
#include <string>

namespace {

struct tCategory {
    int c;
    std::locale::category cxx;
};
const tCategory kCategories[] = {
    {LC_CTYPE, std::locale::ctype},       {LC_NUMERIC, std::locale::numeric},
    {LC_TIME, std::locale::time},         {LC_COLLATE, std::locale::collate},
    {LC_MONETARY, std::locale::monetary}, {LC_MESSAGES, std::locale::messages},
};

TSTRING Widen(wchar_t c) { return FromWcharString(std::wstring_view(&c, 1)); }

// Decimal digits of a magnitude, grouped as the global locale groups them.
TSTRING GroupedDigits(uint64_t magnitude)
{
    const std::string digits = std::to_string(magnitude);
    const auto& punct = std::use_facet<std::numpunct<wchar_t>>(std::locale());
    const std::string grouping = punct.grouping();
    const TSTRING sep = Widen(punct.thousands_sep());

    // Group sizes from the right: each entry in turn, the last one repeating;
    // a size of 0 or less, or CHAR_MAX, ends the grouping.
    size_t remaining = digits.size();
    size_t gi = 0;
    TSTRING tail;
    while (!grouping.empty()) {
        const char g = grouping[gi < grouping.size() ? gi : grouping.size() - 1];
        if (g <= 0 || g == CHAR_MAX || static_cast<size_t>(g) >= remaining)
            break;
        remaining -= static_cast<size_t>(g);
        tail = sep + TSTRING(digits.begin() + remaining, digits.begin() + remaining + g) + tail;
        ++gi;
    }
    return TSTRING(digits.begin(), digits.begin() + remaining) + tail;
}

TSTRING GroupedInteger(int64_t value)
{
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return (value < 0 ? TSTRING(u"-") : TSTRING()) + GroupedDigits(magnitude);
}

} // namespace

void cKVLocale::UseSystemLocale()
{
    // The C library: all categories from the environment at once, else each
    // that names an installed locale, the rest staying classic.
    if (!std::setlocale(LC_ALL, "")) {
        for (const tCategory& cat : kCategories)
            if (!std::setlocale(cat.c, ""))
                std::setlocale(cat.c, "C");
    }
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string cName = current ? current : "C";

    // The C++ global locale: the same, built category by category when the
    // whole does not construct.
    std::locale global = std::locale::classic();
    try {
        global = std::locale("");
    } catch (const std::runtime_error&) {
        for (const tCategory& cat : kCategories) {
            const char* name = std::setlocale(cat.c, nullptr);
            try {
                global = std::locale(global, name ? name : "C", cat.cxx);
            } catch (const std::runtime_error&) {
            }
        }
    }
    std::locale::global(global);
    // Installing a named global locale also sets the C library's; keep the
    // one chosen above.
    std::setlocale(LC_ALL, cName.c_str());
}

const TSTRING& cKVLocale::FormatInt(int32_t value, TSTRING& out)
{
    out = GroupedInteger(value);
    return out;
}

const TSTRING& cKVLocale::FormatInt64(int64_t value, TSTRING& out)
{
    if (value <= INT32_MAX) {
        out = GroupedInteger(value);
        return out;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
    const TSTRING point = Widen(std::use_facet<std::numpunct<wchar_t>>(std::locale()).decimal_point());
    out.clear();
    for (const char* p = buf; p < res.ptr; ++p) {
        if (*p == '.')
            out += point;
        else
            out += static_cast<TCHAR>(*p);
    }
    return out;
}

const TSTRING& cKVLocale::FormatHex(TSTRING& out, uint32_t value)
{
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, value, 16);
    out.assign(buf, res.ptr);
    return out;
}

const TSTRING& cKVLocale::FormatDateTime(int64_t time, TSTRING& out)
{
    out.clear();
    tzset();
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    wchar_t buf[256];
    if (!localtime_r(&t, &local) || std::wcsftime(buf, 256, L"%c", &local) == 0) {
        out = CoreString(STR_UNKNOWN_TIME);
        return out;
    }
    out = FromWcharString(buf);
    return out;
}
