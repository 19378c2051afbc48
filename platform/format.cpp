#include "platform/format.h"
#include "platform/nativetext.h"

#include <cstdio>

namespace kvformat {

void FormatDoesNotMatchArguments() {}

namespace {

struct tSpec {
    std::string flags;
    int width = -1;
    int precision = -1;
    int bits = 32; // integer width taken from the length modifier
    bool narrowString = false;
    char16_t conv = 0;
};

void Pad(TSTRING& out, const TSTRING& body, const tSpec& spec)
{
    bool left = spec.flags.find('-') != std::string::npos;
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (!left && body.size() < width)
        out.append(width - body.size(), u' ');
    out += body;
    if (left && body.size() < width)
        out.append(width - body.size(), u' ');
}

TSTRING Widen(const char* s)
{
    TSTRING w;
    for (; *s; ++s)
        w.push_back(static_cast<unsigned char>(*s));
    return w;
}

// Integers and doubles are rendered by the C library in the classic form;
// their characters are all ASCII.
TSTRING RenderNumber(const tSpec& spec, const cArg& a)
{
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    char buf[512];
    char conv = static_cast<char>(spec.conv);
    if (conv == 'e' || conv == 'E' || conv == 'f' || conv == 'F' || conv == 'g' || conv == 'G' || conv == 'a'
        || conv == 'A') {
        f += conv;
        std::snprintf(buf, sizeof buf, f.c_str(), a.d);
        return Widen(buf);
    }
    if (conv == 'p') {
        f += 'p';
        std::snprintf(buf, sizeof buf, f.c_str(), a.p);
        return Widen(buf);
    }
    uint64_t raw = a.kind == ArgKind::Signed ? static_cast<uint64_t>(a.i) : a.u;
    if (conv == 'i')
        conv = 'd';
    if (conv == 'd') {
        int64_t v;
        switch (spec.bits) {
        case 8: v = static_cast<int8_t>(raw); break;
        case 16: v = static_cast<int16_t>(raw); break;
        case 32: v = static_cast<int32_t>(raw); break;
        default: v = static_cast<int64_t>(raw); break;
        }
        f += "lld";
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<long long>(v));
    } else {
        uint64_t v;
        switch (spec.bits) {
        case 8: v = static_cast<uint8_t>(raw); break;
        case 16: v = static_cast<uint16_t>(raw); break;
        case 32: v = static_cast<uint32_t>(raw); break;
        default: v = raw; break;
        }
        f += "ll";
        f += conv;
        std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned long long>(v));
    }
    return Widen(buf);
}

void RenderOne(TSTRING& out, const tSpec& spec, const cArg& a)
{
    switch (spec.conv) {
    case u's':
    case u'S': {
        TSTRING body;
        if (a.nullString)
            body = u"(null)";
        else if (a.kind == ArgKind::Wide)
            body = TSTRING(a.wide);
        else
            body = NativeToWide(a.narrow);
        if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision))
            body.resize(static_cast<size_t>(spec.precision));
        Pad(out, body, spec);
        return;
    }
    case u'c':
    case u'C': {
        uint64_t raw = a.kind == ArgKind::Signed ? static_cast<uint64_t>(a.i) : a.u;
        TSTRING body(1, static_cast<char16_t>(raw));
        Pad(out, body, spec);
        return;
    }
    default:
        out += RenderNumber(spec, a);
        return;
    }
}

// Where the formatting stands: the format's next character and the next
// argument to take.
struct tCursor {
    const char16_t* s;
    size_t i = 0;
    const cArg* args;
    size_t count;
    size_t next = 0;

    char16_t At() const { return s[i]; }
    bool AtDigit() const { return s[i] >= u'0' && s[i] <= u'9'; }
    int TakeNumber()
    {
        int value = 0;
        while (AtDigit())
            value = value * 10 + (s[i++] - u'0');
        return value;
    }
    // The next argument as a '*' width or precision; false when there is
    // none or it is no integer.
    bool TakeInt(int& into)
    {
        if (next >= count)
            return false;
        const cArg& a = args[next++];
        if (a.kind == ArgKind::Signed)
            into = static_cast<int>(a.i);
        else if (a.kind == ArgKind::Unsigned)
            into = static_cast<int>(a.u);
        else
            return false;
        return true;
    }
};

bool IsFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// The width, a number or '*' (a negative '*' width pads on the right);
// false when '*' finds no integer argument.
bool ParseWidth(tCursor& c, tSpec& spec)
{
    if (c.At() == u'*') {
        ++c.i;
        const bool taken = c.TakeInt(spec.width);
        if (spec.width < 0) {
            spec.flags.push_back('-');
            spec.width = -spec.width;
        }
        return taken;
    }
    if (c.AtDigit())
        spec.width = c.TakeNumber();
    return true;
}

// The precision after '.', a number or '*'; false when '*' finds no integer
// argument.
bool ParsePrecision(tCursor& c, tSpec& spec)
{
    if (c.At() != u'.')
        return true;
    ++c.i;
    spec.precision = 0;
    if (c.At() != u'*') {
        spec.precision = c.TakeNumber();
        return true;
    }
    ++c.i;
    return c.TakeInt(spec.precision);
}

// The length modifier: h, hh, l, ll, I64, z, j, t, L.
void ParseLength(tCursor& c, tSpec& spec)
{
    const char16_t* s = c.s;
    size_t& i = c.i;
    if (s[i] == u'h') {
        spec.narrowString = true;
        spec.bits = 16;
        ++i;
        if (s[i] == u'h') {
            spec.bits = 8;
            ++i;
        }
    } else if (s[i] == u'l') {
        ++i;
        if (s[i] == u'l') {
            spec.bits = 64;
            ++i;
        }
    } else if (s[i] == u'I' && s[i + 1] == u'6' && s[i + 2] == u'4') {
        spec.bits = 64;
        i += 3;
    } else if (s[i] == u'z' || s[i] == u'j' || s[i] == u't' || s[i] == u'L') {
        spec.bits = 64;
        ++i;
    }
}

// The conversion after a '%' (the cursor on the character after it), up to
// its conversion character; false when one of its '*' found no argument.
bool ParseSpec(tCursor& c, tSpec& spec)
{
    while (IsFlag(c.At()))
        spec.flags.push_back(static_cast<char>(c.s[c.i++]));
    bool good = ParseWidth(c, spec);
    good = ParsePrecision(c, spec) && good;
    ParseLength(c, spec);
    spec.conv = c.At();
    return good;
}

// One parsed conversion with its argument, or the marker of what is wrong.
void RenderConversion(TSTRING& out, tCursor& c, const tSpec& spec, bool good)
{
    if (!good || c.next >= c.count) {
        out += u"%!(missing)";
        return;
    }
    const cArg& a = c.args[c.next++];
    if (!Accepts(spec.conv, spec.narrowString && spec.conv == u's', a.kind)) {
        out += u"%!";
        out.push_back(spec.conv);
        return;
    }
    RenderOne(out, spec, a);
}

} // namespace

TSTRING FormatArgs(const char16_t* format, const cArg* args, size_t count)
{
    TSTRING out;
    if (format == nullptr)
        return out;
    tCursor c{format, 0, args, count};
    for (; c.At(); ++c.i) {
        if (c.At() != u'%') {
            out.push_back(c.At());
            continue;
        }
        const size_t start = c.i++;
        if (c.At() == u'%') {
            out.push_back(u'%');
            continue;
        }
        tSpec spec;
        const bool good = ParseSpec(c, spec);
        if (spec.conv == 0) { // a format that ends inside a conversion
            out.append(format + start);
            break;
        }
        RenderConversion(out, c, spec, good);
    }
    return out;
}

} // namespace kvformat
