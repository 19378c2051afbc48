/*
 * Converts text between the narrow form of the current C locale, TSTRING and cUcs2String, and
 * steps through narrow and wide text one character at a time. Each Assign function fills the
 * caller's string, and its by-value partner wraps it around a local one. The locale conversions go
 * character by character through the C library, with a shift state that starts fresh in every
 * call, and raise eCharacterEncoding at the first character that fails. The way from cUcs2String
 * to TSTRING goes through the shared conversion cache.
 */
#include "core/ntmbs.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"
#include "platform/nodestructor.h"
#include "platform/wchar.h"

#include <climits>
#include <cstring>
#include <cwchar>

namespace {

[[noreturn]] void ThrowBadCharacter() { throw eCharacterEncoding(CoreString(STR_BAD_CHARACTER)); }

} // namespace

const TCHAR* AssignNarrowToWide(TSTRING& out, const std::string& in)
{
    out.clear();
    if (in.empty())
        return out.c_str();
    std::wstring chars;
    chars.reserve(in.size());
    const char* p = in.data();
    size_t left = in.size();
    std::mbstate_t st{};
    while (left > 0) {
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, p, left, &st);
        // All remaining bytes are offered, so -2, an incomplete character, means that the text
        // ends in the middle of one.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
            ThrowBadCharacter();
        // mbrtowc reports a zero character as length 0; without the step of 1 the loop would never
        // end.
        if (n == 0) // an embedded zero byte
            n = 1;
        chars.push_back(wc);
        p += n;
        left -= n;
    }
    out = FromWcharString(chars);
    return out.c_str();
}

TSTRING NarrowToWide(const std::string& in)
{
    TSTRING out;
    AssignNarrowToWide(out, in);
    return out;
}

const char* AssignWideToNarrow(std::string& out, const TSTRING& in)
{
    out.clear();
    if (in.empty())
        return out.c_str();
    out.reserve(in.size() * MB_CUR_MAX);
    std::mbstate_t st{};
    char buf[MB_LEN_MAX];
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i uses up the low
        // unit, so the loop does not meet it as a lone surrogate.
        if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        else if (IsHighSurrogate(c) || IsLowSurrogate(c))
            ThrowBadCharacter();
        size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
        if (n == static_cast<size_t>(-1))
            ThrowBadCharacter();
        out.append(buf, n);
    }
    return out.c_str();
}

std::string WideToNarrow(const TSTRING& in)
{
    std::string out;
    AssignWideToNarrow(out, in);
    return out;
}

void AssignWideToUcs2(cUcs2String& out, const TSTRING& in)
{
    out.Resize(static_cast<int>(in.size()));
    if (!in.empty())
        std::memcpy(out.begin(), in.data(), in.size() * sizeof(char16_t));
}

cUcs2String WideToUcs2(const TSTRING& in)
{
    cUcs2String out;
    AssignWideToUcs2(out, in);
    return out;
}

const TCHAR* AssignUcs2ToWide(TSTRING& out, const cUcs2String& in)
{
    if (in.GetLength() == 0) {
        out.clear();
        return out.c_str();
    }
    auto [cached, added] = GetConversionCache().Emplace(in);
    // A new entry has no text yet and is filled once; a repeated key finds it ready.
    if (added)
        cached->assign(in.begin(), in.end());
    out = *cached;
    return out.c_str();
}

TSTRING Ucs2ToWide(const cUcs2String& in)
{
    TSTRING out;
    AssignUcs2ToWide(out, in);
    return out;
}

cConversionCache& GetConversionCache()
{
    static tNoDestructor<cConversionCache> cache(6007);
    return *cache;
}

const char* NextMultibyteChar(const char* p)
{
    if (!p)
        throw eCharacter(CoreString(STR_NULL_ARGUMENT));
    if (*p == 0)
        return p;
    std::mbstate_t st{};
    size_t n = std::mbrlen(p, MB_CUR_MAX, &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        if (static_cast<unsigned char>(*p) & 0x80)
            return p + 1;
        ThrowBadCharacter();
    }
    return p + n;
}

bool PeekCharRange(const TCHAR* cursor, const TCHAR* end, const TCHAR*& first, const TCHAR*& last)
{
    if (cursor > end)
        return false;
    // The order of the tests matters: *cursor is read only once the cursor is known to lie before
    // end.
    if (cursor == end || *cursor == 0) {
        first = last = cursor;
        return false;
    }
    first = cursor;
    last = cursor + 1;
    if (IsHighSurrogate(*cursor) && last < end && IsLowSurrogate(*last))
        ++last;
    return true;
}

bool TakeCharRange(const TCHAR*& cursor, const TCHAR* end, const TCHAR*& first, const TCHAR*& last)
{
    if (!PeekCharRange(cursor, end, first, last))
        return false;
    cursor = last;
    return true;
}
