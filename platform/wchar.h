// Conversions between the system's 16-bit text and the C library's wchar_t.
//
// A surrogate pair becomes one wchar_t and back. A lone surrogate unit is
// passed through as that unit's value, so nothing is lost in either direction.
#pragma once

#include "platform/tchar.h"

#include <string>

std::wstring ToWcharString(TSTRINGVIEW text);
TSTRING FromWcharString(std::wstring_view text);

// True for the two halves of a surrogate pair.
constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
