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

} // namespace

TSTRING FormatArgs(const char16_t* format, const cArg* args, size_t count)
{
    TSTRING out;
    if (format == nullptr)
        return out;
    size_t next = 0;
    const char16_t* s = format;
    auto takeInt = [&](int& into) -> bool {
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
    };
    for (size_t i = 0; s[i]; ++i) {
        if (s[i] != u'%') {
            out.push_back(s[i]);
            continue;
        }
        size_t start = i++;
        if (s[i] == u'%') {
            out.push_back(u'%');
            continue;
        }
        tSpec spec;
        bool bad = false;
        while (s[i] == u'-' || s[i] == u'+' || s[i] == u' ' || s[i] == u'#' || s[i] == u'0')
            spec.flags.push_back(static_cast<char>(s[i++]));
        if (s[i] == u'*') {
            ++i;
            if (!takeInt(spec.width))
                bad = true;
            if (spec.width < 0) {
                spec.flags.push_back('-');
                spec.width = -spec.width;
            }
        } else if (s[i] >= u'0' && s[i] <= u'9') {
            spec.width = 0;
            while (s[i] >= u'0' && s[i] <= u'9')
                spec.width = spec.width * 10 + (s[i++] - u'0');
        }
        if (s[i] == u'.') {
            ++i;
            spec.precision = 0;
            if (s[i] == u'*') {
                ++i;
                if (!takeInt(spec.precision))
                    bad = true;
            } else
                while (s[i] >= u'0' && s[i] <= u'9')
                    spec.precision = spec.precision * 10 + (s[i++] - u'0');
        }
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
        spec.conv = s[i];
        if (spec.conv == 0) { // a format that ends inside a conversion
            out.append(s + start);
            break;
        }
        if (bad) {
            out += u"%!(missing)";
            continue;
        }
        if (next >= count) {
            out += u"%!(missing)";
            continue;
        }
        const cArg& a = args[next++];
        if (!Accepts(spec.conv, spec.narrowString && spec.conv == u's', a.kind)) {
            out += u"%!";
            out.push_back(spec.conv);
            continue;
        }
        RenderOne(out, spec, a);
    }
    return out;
}

} // namespace kvformat
