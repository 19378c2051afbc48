#include "core/displayencoder.h"
#include "core/codeconvert.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "platform/nodestructor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <locale>

namespace {

constexpr TCHAR kEscape = u'\\';

bool IsSingleUnit(const TCHAR* first, const TCHAR* last) { return last - first == 1; }

// Whitespace that counts as printable when the encoder is asked to: tab, line
// feed, vertical tab, carriage return and space (not form feed).
bool IsPrintableWhitespace(TCHAR c) { return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\r' || c == u' '; }

// White space as the classic locale classes it.
bool IsClassicSpace(TCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int HexDigitValue(TCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

void AppendHexEscape(TSTRING& out, TCHAR unit)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    out += kEscape;
    out += u'x';
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(unit >> shift) & 0xF];
}

} // namespace

TSTRING cHexCharEncoder::EncodeReversible(const TCHAR* first, const TCHAR* last) const
{
    TSTRING out;
    for (const TCHAR* p = first; p < last; ++p)
        AppendHexEscape(out, *p);
    return out;
}

TSTRING cHexCharEncoder::EncodeForDisplay(const TCHAR* first, const TCHAR* last) const
{
    return EncodeReversible(first, last);
}

TSTRING cHexCharEncoder::Decode(const TCHAR*& cursor, const TCHAR* end) const
{
    if (cursor >= end || *cursor != GetIdentifier())
        throw eBadDecoderInput();
    ++cursor;
    if (end - cursor < 4)
        throw eBadDecoderInput();
    const TSTRING digits(cursor, cursor + 4);
    cursor += 4;
    // Read as a formatted stream reads an unsigned number in base 16: leading
    // white space skipped, at least one digit, stop at the first non-digit.
    size_t i = 0;
    while (i < digits.size() && IsClassicSpace(digits[i]))
        ++i;
    unsigned value = 0;
    size_t start = i;
    for (int d; i < digits.size() && (d = HexDigitValue(digits[i])) >= 0; ++i)
        value = value * 16 + static_cast<unsigned>(d);
    if (i == start)
        throw eBadHexConversion(digits);
    return TSTRING(1, static_cast<TCHAR>(value));
}

bool cNonNarrowableCharEncoder::NeedsEncoding(const TCHAR* first, const TCHAR* last) const
{
    // The range (one unit, or one surrogate pair) must convert whole.
    const int units = static_cast<int>(last - first);
    // A mapped byte below 0x80 (the backslash of a file name, U+E85C) would
    // print as the character it stands beside, never as itself.
    if (units == 1 && first[0] >= 0xE800 && first[0] < 0xE880)
        return true;
    TCHAR text[3] = {first[0], units == 2 ? first[1] : TCHAR(0), 0};
    char narrow[2 * MB_LEN_MAX];
    try {
        return iCodeConverter::GetInstance()->ConvertToNarrow(narrow, sizeof narrow, text, units) != units;
    } catch (const eError&) {
        return true;
    }
}

bool cNonPrintableCharEncoder::NeedsEncoding(const TCHAR* first, const TCHAR* last) const
{
    if (!IsSingleUnit(first, last) || *first >= 256)
        return false;
    if (mWhitespacePrintable && IsPrintableWhitespace(*first))
        return false;
    return !std::isprint(static_cast<wchar_t>(*first), std::locale());
}

bool cLiteralCharEncoder::NeedsEncoding(const TCHAR* first, const TCHAR* last) const
{
    return IsSingleUnit(first, last) && *first == mChar;
}

TSTRING cLiteralCharEncoder::EncodeReversible(const TCHAR*, const TCHAR*) const { return TSTRING{kEscape, mChar}; }

TSTRING cLiteralCharEncoder::EncodeForDisplay(const TCHAR*, const TCHAR*) const { return TSTRING(1, mChar); }

TSTRING cLiteralCharEncoder::Decode(const TCHAR*& cursor, const TCHAR* end) const
{
    if (cursor >= end || *cursor != mChar)
        throw eBadDecoderInput();
    ++cursor;
    return TSTRING(1, mChar);
}

cEncoder::cEncoder(uint32_t mask, uint32_t flags) : mFlags(flags)
{
    if (mask & NON_NARROWABLE)
        mEncoders.push_back(std::make_unique<cNonNarrowableCharEncoder>());
    if (mask & NON_PRINTABLE)
        mEncoders.push_back(std::make_unique<cNonPrintableCharEncoder>((flags & WHITESPACE_PRINTABLE) != 0));
    if (mask & BACKSLASH)
        mEncoders.push_back(std::make_unique<cBackslashCharEncoder>());
    if (mask & QUOTE)
        mEncoders.push_back(std::make_unique<cQuoteCharEncoder>());
}

cEncoder::~cEncoder() = default;

void cEncoder::Encode(TSTRING& text) const
{
    const bool reversible = (mFlags & ROUND_TRIP) != 0;
    // Printable ASCII narrows to itself and prints in every locale: only the
    // backslash and quote encoders may claim it, and for display they leave
    // it as it is. Text made only of such units stays as it is.
    const auto staysAsIs = [reversible](TCHAR c) {
        return c >= u' ' && c < 0x7F && (!reversible || (c != u'\\' && c != u'"'));
    };
    const size_t plain = static_cast<size_t>(std::find_if_not(text.begin(), text.end(), staysAsIs) - text.begin());
    if (plain == text.size())
        return;
    TSTRING out;
    out.reserve(text.size());
    out.append(text, 0, plain);
    const TCHAR* cursor = text.data() + plain;
    const TCHAR* const end = text.data() + text.size();
    const TCHAR* first = nullptr;
    const TCHAR* last = nullptr;
    while (TakeCharRange(cursor, end, first, last)) {
        if (IsSingleUnit(first, last) && *first >= u' ' && *first < 0x7F && *first != u'\\' && *first != u'"') {
            out.push_back(*first);
            continue;
        }
        const iCharEncoder* claimed = nullptr;
        for (const auto& e : mEncoders) {
            if (e->NeedsEncoding(first, last)) {
                claimed = e.get();
                break;
            }
        }
        if (!claimed)
            out.append(first, last);
        else
            out += reversible ? claimed->EncodeReversible(first, last) : claimed->EncodeForDisplay(first, last);
    }
    text.swap(out);
}

bool cEncoder::Decode(TSTRING& text) const
{
    TSTRING out;
    out.reserve(text.size());
    const TCHAR* cursor = text.data();
    const TCHAR* const end = cursor + text.size();
    const TCHAR* first = nullptr;
    const TCHAR* last = nullptr;
    while (TakeCharRange(cursor, end, first, last)) {
        if (!IsSingleUnit(first, last) || *first != kEscape) {
            out.append(first, last);
            continue;
        }
        if (!PeekCharRange(cursor, end, first, last))
            throw eBadDecoderInput();
        // No escape is followed by a surrogate pair: such a character is not
        // an identifier of any encoder.
        if (!IsSingleUnit(first, last))
            throw eUnknownEscapeEncoding(TSTRING(first, last));
        const iCharEncoder* owner = nullptr;
        for (const auto& e : mEncoders) {
            if (e->GetIdentifier() == *first) {
                owner = e.get();
                break;
            }
        }
        if (!owner)
            throw eUnknownEscapeEncoding(TSTRING(1, *first));
        out += owner->Decode(cursor, end);
    }
    text.swap(out);
    return true;
}

const cDisplayEncoder& cDisplayEncoder::For(uint32_t flags)
{
    constexpr uint32_t kAllFlags = ROUND_TRIP | DISPLAY | WHITESPACE_PRINTABLE;
    static tNoDestructor<std::array<std::unique_ptr<cDisplayEncoder>, kAllFlags + 1>> encoders;
    std::unique_ptr<cDisplayEncoder>& encoder = (*encoders)[flags & kAllFlags];
    if (!encoder)
        encoder = std::make_unique<cDisplayEncoder>(flags & kAllFlags);
    return *encoder;
}
