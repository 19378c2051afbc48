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

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the UTF-8 character at p (at most left bytes) and its value;
// 0 when the bytes there are no well-formed character (overlong forms and
// surrogates included).
size_t DecodeUtf8(const unsigned char* p, size_t left, char32_t& c)
{
    const unsigned char b = p[0];
    if (b >= 0xC2 && b <= 0xDF) {
        if (left < 2 || !IsContinuation(p[1]))
            return 0;
        c = (char32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2]))
            return 0;
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F))
            return 0;
        c = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]))
            return 0;
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F))
            return 0;
        c = (char32_t(b & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

} // namespace

TSTRING FileNameToWide(std::string_view bytes)
{
    TSTRING out;
    out.resize(bytes.size()); // never more units than bytes
    char16_t* w = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            *w++ = b == '\\' ? static_cast<char16_t>(kByteMapBase + b) : b;
            ++p;
            continue;
        }
        char32_t c = 0;
        const size_t n = DecodeUtf8(p, static_cast<size_t>(end - p), c);
        if (n == 0 || IsMappedByte(c)) {
            // Not UTF-8, or a character that would read as mapped bytes:
            // its bytes, one by one.
            const size_t k = n == 0 ? 1 : n;
            for (size_t i = 0; i < k; ++i)
                *w++ = static_cast<char16_t>(kByteMapBase + p[i]);
            p += k;
        } else if (c >= 0x10000) {
            c -= 0x10000;
            *w++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *w++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            p += n;
        } else {
            *w++ = static_cast<char16_t>(c);
            p += n;
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

bool AppendWideAsFileName(TSTRINGVIEW text, std::string& out)
{
    const size_t start = out.size();
    out.resize(start + 3 * text.size()); // a unit never takes more than 3 bytes
    char* o = out.data() + start;
    bool ok = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u < 0x80) {
            if (u == 0) {
                ok = false;
                break;
            }
            *o++ = static_cast<char>(u);
        } else if (IsMappedByte(u)) {
            *o++ = static_cast<char>(u & 0xFF);
        } else if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            if (!IsHighSurrogate(u) || i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) {
                ok = false;
                break;
            }
            // The pair's four bytes take the room of its two units.
            u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
            *o++ = static_cast<char>(0xF0 | (u >> 18));
            *o++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *o++ = static_cast<char>(0xE0 | (u >> 12));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return ok;
}
