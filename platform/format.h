// The system's printf-style formatter for wide formats.
//
// Formats follow the system's own printf rules: a bare %s takes a wide string
// (TSTRING, a TCHAR pointer or view), %hs and %S a narrow one; %d %i %u %o %x
// %X %c %e %f %g %p %% with flags (- + space # 0), width, precision, '*', and
// the length modifiers h, hh, l, ll and I64. Without a modifier and with l an
// integer is taken as 32 bits (the width of int and long on the system's
// platform); h takes 16 bits, hh 8 bits, ll and I64 64 bits: "%02hx" of 0x1234F
// gives 234f.
//
// The formatter is type-checked. A literal format is checked against the
// argument types when the program is compiled:
//     TSTRING s = Sprintf(_T("%s: %d bytes"), name, count);
// A format that is only known at run time (a string-table text) is marked as
// such and checked while it is formatted; a conversion whose argument does not
// fit prints "%!" and the conversion character, a missing argument "%!(missing)":
//     TSTRING s = Sprintf(RuntimeFormat(table.GetString(id)), name);
#pragma once

#include "platform/tchar.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kvformat {

enum class ArgKind : uint8_t { Signed, Unsigned, Char, Double, Wide, Narrow, Pointer };

// One argument, as the formatter sees it.
struct cArg {
    ArgKind kind;
    union {
        int64_t i;
        uint64_t u;
        double d;
        const void* p;
    };
    std::u16string_view wide;
    std::string_view narrow;
    bool nullString = false;
};

template <class T>
constexpr ArgKind KindOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, wchar_t> || std::is_same_v<U, char>)
        return ArgKind::Char;
    else if constexpr (std::is_same_v<U, bool>)
        return ArgKind::Signed;
    else if constexpr (std::is_enum_v<U>)
        return std::is_signed_v<std::underlying_type_t<U>> ? ArgKind::Signed : ArgKind::Unsigned;
    else if constexpr (std::is_integral_v<U>)
        return std::is_signed_v<U> ? ArgKind::Signed : ArgKind::Unsigned;
    else if constexpr (std::is_floating_point_v<U>)
        return ArgKind::Double;
    else if constexpr (std::is_convertible_v<const U&, std::u16string_view> || std::is_same_v<U, char16_t*>
                       || std::is_same_v<U, const char16_t*>)
        return ArgKind::Wide;
    else if constexpr (std::is_convertible_v<const U&, std::string_view> || std::is_same_v<U, char*>
                       || std::is_same_v<U, const char*>)
        return ArgKind::Narrow;
    else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>)
        return ArgKind::Pointer;
    else
        static_assert(sizeof(U) == 0, "type cannot be formatted");
}

template <class T>
cArg MakeArg(const T& v)
{
    using U = std::remove_cvref_t<T>;
    cArg a{};
    a.kind = KindOf<T>();
    if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, wchar_t>)
        a.u = static_cast<uint64_t>(v);
    else if constexpr (std::is_same_v<U, char>)
        a.u = static_cast<unsigned char>(v);
    else if constexpr (std::is_enum_v<U>)
        a.i = static_cast<int64_t>(v);
    else if constexpr (std::is_integral_v<U>) {
        if constexpr (std::is_signed_v<U>)
            a.i = v;
        else
            a.u = v;
    } else if constexpr (std::is_floating_point_v<U>)
        a.d = v;
    else if constexpr (std::is_same_v<U, char16_t*> || std::is_same_v<U, const char16_t*>) {
        if (v)
            a.wide = std::u16string_view(v);
        else
            a.nullString = true;
    } else if constexpr (std::is_convertible_v<const U&, std::u16string_view>)
        a.wide = std::u16string_view(v);
    else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
        if (v)
            a.narrow = std::string_view(v);
        else
            a.nullString = true;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>)
        a.narrow = std::string_view(v);
    else
        a.p = static_cast<const void*>(v);
    return a;
}

// Whether a conversion character (with its narrow-string marker) accepts an
// argument kind.
constexpr bool Accepts(char16_t conv, bool narrowString, ArgKind k)
{
    switch (conv) {
    case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        return k == ArgKind::Signed || k == ArgKind::Unsigned || k == ArgKind::Char;
    case u'c': case u'C':
        return k == ArgKind::Char || k == ArgKind::Signed || k == ArgKind::Unsigned;
    case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        return k == ArgKind::Double;
    case u's':
        return narrowString ? k == ArgKind::Narrow : k == ArgKind::Wide;
    case u'S':
        return k == ArgKind::Narrow;
    case u'p':
        return k == ArgKind::Pointer;
    default:
        return false;
    }
}

// Walks a format at compile time; returns the number of problems found.
constexpr int CountFormatProblems(const char16_t* s, const ArgKind* kinds, size_t count)
{
    size_t next = 0;
    int problems = 0;
    auto take = [&](bool integer, char16_t conv, bool narrow) {
        if (next >= count) {
            ++problems;
            return;
        }
        ArgKind k = kinds[next++];
        if (integer ? !(k == ArgKind::Signed || k == ArgKind::Unsigned) : !Accepts(conv, narrow, k))
            ++problems;
    };
    for (size_t i = 0; s[i]; ++i) {
        if (s[i] != u'%')
            continue;
        ++i;
        if (s[i] == u'%')
            continue;
        while (s[i] == u'-' || s[i] == u'+' || s[i] == u' ' || s[i] == u'#' || s[i] == u'0')
            ++i;
        if (s[i] == u'*') {
            take(true, 0, false);
            ++i;
        } else
            while (s[i] >= u'0' && s[i] <= u'9')
                ++i;
        if (s[i] == u'.') {
            ++i;
            if (s[i] == u'*') {
                take(true, 0, false);
                ++i;
            } else
                while (s[i] >= u'0' && s[i] <= u'9')
                    ++i;
        }
        bool narrow = false;
        if (s[i] == u'h') {
            narrow = true;
            ++i;
            if (s[i] == u'h')
                ++i;
        } else if (s[i] == u'l') {
            ++i;
            if (s[i] == u'l')
                ++i;
        } else if (s[i] == u'I' && s[i + 1] == u'6' && s[i + 2] == u'4') {
            i += 3;
        } else if (s[i] == u'z' || s[i] == u'j' || s[i] == u't' || s[i] == u'L') {
            ++i;
        }
        char16_t conv = s[i];
        if (conv == 0 || !(Accepts(conv, narrow, ArgKind::Signed) || Accepts(conv, narrow, ArgKind::Double)
                           || Accepts(conv, narrow, ArgKind::Wide) || Accepts(conv, narrow, ArgKind::Narrow)
                           || Accepts(conv, narrow, ArgKind::Pointer))) {
            ++problems;
            if (conv == 0)
                break;
            continue;
        }
        take(false, conv, narrow && conv == u's');
    }
    if (next != count)
        ++problems;
    return problems;
}

// Called only when a literal format does not match its arguments: it is not
// constexpr, so the compiler reports the call site.
void FormatDoesNotMatchArguments();

struct cRuntimeFormat {
    const char16_t* text;
};

template <class... Args>
class tFormat {
public:
    template <size_t N>
    consteval tFormat(const char16_t (&s)[N]) : mText(s)
    {
        constexpr ArgKind kinds[sizeof...(Args) + 1] = {KindOf<Args>()..., ArgKind::Signed};
        if (CountFormatProblems(s, kinds, sizeof...(Args)) != 0)
            FormatDoesNotMatchArguments();
    }
    constexpr tFormat(cRuntimeFormat f) : mText(f.text) {}
    const char16_t* Text() const { return mText; }

private:
    const char16_t* mText;
};

// Formats with arguments that were checked at compile time or are checked now.
TSTRING FormatArgs(const char16_t* format, const cArg* args, size_t count);

} // namespace kvformat

// Marks a format known only at run time.
inline kvformat::cRuntimeFormat RuntimeFormat(const TCHAR* text) { return {text}; }
inline kvformat::cRuntimeFormat RuntimeFormat(const TSTRING& text) { return {text.c_str()}; }

template <class... Args>
TSTRING Sprintf(kvformat::tFormat<std::type_identity_t<Args>...> format, const Args&... args)
{
    const kvformat::cArg list[sizeof...(Args) + 1] = {kvformat::MakeArg(args)..., kvformat::cArg{}};
    return kvformat::FormatArgs(format.Text(), list, sizeof...(Args));
}
