/*
 * Steps through the input one character at a time with the C library's multibyte functions, in the
 * current locale. Each direction converts a candidate and then converts the result back, using the
 * same two helpers in opposite order; only an identical result counts as a character. Room is
 * checked before each write, so a surrogate pair or a character's narrow sequence is written whole
 * or not at all. No shift state is carried from one character or call to the next.
 */
#include "core/codeconvert.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/wchar.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr size_t kFailed = static_cast<size_t>(-1);

[[noreturn]] void ThrowNull() { throw eConverterFatal(CoreString(STR_NULL_ARGUMENT)); }

// The bytes of one character, or kFailed when the locale has none for it.
size_t CharToBytes(char32_t c, char (&buf)[MB_LEN_MAX])
{
    // Surrogate halves are refused here, before the library sees them, so a lone one fails the
    // same way in every locale.
    if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF)
        return kFailed;
    std::mbstate_t st{};
    return std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
}

// The one character at p (at most max bytes), or kFailed; 0 at a zero byte.
size_t BytesToChar(const char* p, size_t max, char32_t& c)
{
    std::mbstate_t st{};
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, p, max, &st);
    // The library reports an incomplete character as -2 and an invalid one as -1, which already
    // equals kFailed. Folding them leaves callers one failure value to test.
    if (n == static_cast<size_t>(-2))
        return kFailed;
    c = static_cast<char32_t>(wc);
    return n;
}

} // namespace

iCodeConverter* iCodeConverter::GetInstance()
{
    static tNoDestructor<cWcharIs16BitUcs2Converterer> converter;
    return converter.get();
}

int cWcharIs16BitUcs2Converterer::ConvertToWide(TCHAR* out, int count, const char* in, int /*inCount*/)
{
    if (!in)
        ThrowNull();
    if (!out) {
        if (count != 0)
            ThrowNull();
        return 0;
    }
    const char* p = in;
    size_t left = std::strlen(in);
    const size_t maxLen = MB_CUR_MAX;
    int written = 0;
    while (left > 0) {
        // A character is taken as itself only when it converts back to
        // exactly its own bytes and is not one of the mapped-byte units.
        char32_t c = 0;
        size_t n = BytesToChar(p, left < maxLen ? left : maxLen, c);
        bool accepted = n != kFailed && n != 0 && !IsMappedByte(c);
        if (accepted) {
            char back[MB_LEN_MAX];
            accepted = CharToBytes(c, back) == n && std::memcmp(back, p, n) == 0;
        }
        if (accepted) {
            const int units = c > 0xFFFF ? 2 : 1;
            if (written + units > count)
                break;
            if (units == 2) {
                // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the
                // lower ten, 0x200, give 0xDE00.
                out[written++] = static_cast<TCHAR>(0xD800 + ((c - 0x10000) >> 10));
                out[written++] = static_cast<TCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out[written++] = static_cast<TCHAR>(c);
            }
            p += n;
            left -= n;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x80)
            throw eConverterFatal(u"mbchar_t is not high ascii!");
        if (written + 1 > count)
            break;
        // In a UTF-8 locale a stray byte 0xE9 becomes U+E8E9. Only this one byte is consumed, so
        // decoding starts afresh at the next.
        out[written++] = static_cast<TCHAR>(kByteMapBase + b);
        ++p;
        --left;
    }
    return written;
}

int cWcharIs16BitUcs2Converterer::ConvertToNarrow(char* out, int outSize, const TCHAR* in, int inCount)
{
    if (!out)
        ThrowNull();
    if (!in) {
        if (inCount != 0)
            ThrowNull();
        return 0;
    }
    const size_t room = outSize > 0 ? static_cast<size_t>(outSize) : 0;
    size_t written = 0;
    int i = 0;
    while (in[i] != 0) {
        const char32_t u = in[i];
        if (IsMappedByte(u)) {
            if (written + 1 > room)
                break;
            out[written++] = static_cast<char>(u & 0xFF);
            ++i;
            continue;
        }
        char32_t c = u;
        int units = 1;
        // Looking one unit ahead stays inside the text: in[i] is not the terminator, so in[i + 1]
        // is at worst the terminator, which is no low surrogate.
        if (IsHighSurrogate(u) && IsLowSurrogate(in[i + 1])) {
            c = 0x10000 + ((u - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            units = 2;
        }
        char buf[MB_LEN_MAX];
        size_t n = CharToBytes(c, buf);
        char32_t back = 0;
        // The way back catches a locale that substitutes a similar character. This test precedes
        // the room check, so such a unit raises even when the output is full.
        if (n == kFailed || BytesToChar(buf, n, back) != n || back != c)
            throw eConverterFatal(u"Cannot truncate dbchar_t to mbchar_t");
        if (written + n > room)
            break;
        std::memcpy(out + written, buf, n);
        written += n;
        i += units;
    }
    return i;
}
