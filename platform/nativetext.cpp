#include "platform/nativetext.h"
#include "platform/wchar.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace {

// Whether the locale's characters below 0x80 are the bytes of the same
// value: so in every single-byte locale and in UTF-8, whose ASCII then
// needs no conversion call per character.
bool AsciiIsItself()
{
    return MB_CUR_MAX == 1 || std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void AppendUnits(TSTRING& out, char32_t c)
{
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

void AppendMappedBytes(TSTRING& out, const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char16_t>(kByteMapBase + static_cast<unsigned char>(p[i])));
}

// Converts one character to bytes; false when it has none in the locale.
bool EncodeOne(char32_t c, std::string& out)
{
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    size_t n = std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
    if (n == static_cast<size_t>(-1))
        return false;
    out.append(buf, n);
    return true;
}

} // namespace

TSTRING NativeToWide(std::string_view bytes)
{
    TSTRING out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    size_t left = bytes.size();
    std::mbstate_t st{};
    const bool ascii = AsciiIsItself();
    while (left > 0) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x80 && ascii) {
            out.push_back(b);
            ++p;
            --left;
            continue;
        }
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, p, left, &st);
        if (n == 0) { // an embedded zero byte
            out.push_back(0);
            ++p;
            --left;
            continue;
        }
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            st = std::mbstate_t{};
            AppendMappedBytes(out, p, 1);
            ++p;
            --left;
            continue;
        }
        char32_t c = static_cast<char32_t>(wc);
        // Accept only characters that convert back to exactly these bytes.
        std::string back;
        bool exact = !IsMappedByte(c) && !IsHighSurrogate(c) && !IsLowSurrogate(c) && c <= 0x10FFFF
                     && EncodeOne(c, back) && back.size() == n && std::memcmp(back.data(), p, n) == 0;
        if (exact)
            AppendUnits(out, c);
        else
            AppendMappedBytes(out, p, n);
        p += n;
        left -= n;
    }
    return out;
}

namespace {

// The one loop behind both directions' narrow output. Lossy writes '?' for a
// unit without a narrow form; otherwise the conversion stops there.
bool ConvertToNative(TSTRINGVIEW text, std::string& out, bool lossy)
{
    out.clear();
    out.reserve(text.size());
    const bool ascii = AsciiIsItself();
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (IsMappedByte(u)) {
            out.push_back(static_cast<char>(u & 0xFF));
            continue;
        }
        if (u < 0x80 && ascii) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        bool ok = true;
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t lo = text[++i];
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            ok = false;
        }
        if (ok)
            ok = EncodeOne(u, out);
        if (!ok) {
            if (!lossy)
                return false;
            out.push_back('?');
        }
    }
    return true;
}

} // namespace

bool WideToNative(TSTRINGVIEW text, std::string& out)
{
    return ConvertToNative(text, out, false);
}

std::string WideToNativeLossy(TSTRINGVIEW text)
{
    std::string out;
    ConvertToNative(text, out, true);
    return out;
}
