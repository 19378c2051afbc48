// The system's character and string types.
//
// Text inside the system is held as 16-bit units: TCHAR is char16_t and
// TSTRING is std::u16string. Counting, hashing, storing and escaping work on
// these units. Characters beyond U+FFFF travel as surrogate pairs. The C
// library's wchar_t (32 bits here) appears only at calls into the C library
// (see platform/wchar.h).
#pragma once

#include <string>
#include <string_view>

using TCHAR = char16_t;
using TSTRING = std::u16string;
using TSTRINGVIEW = std::u16string_view;

// A wide literal of the system's character type: _T("text") is u"text".
#ifndef _T
#define _T(x) u##x
#endif
