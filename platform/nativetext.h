// Narrow text of the operating system (file names, environment, output bytes)
// to the system's 16-bit text and back, in the C library's current locale.
//
// Linux file names are bytes. To keep every name lossless, a byte that is not
// part of a valid character of the locale becomes the private-use unit
// U+E800 plus the byte, and that unit goes back out as the byte. A valid
// character whose value itself lies in U+E800..U+E8FF is treated the same way
// (each of its bytes is mapped), so no two byte strings ever share one text.
// Characters beyond U+FFFF become surrogate pairs.
//
// File-system names are not text of the locale: like NT, which hands out
// names in UTF-16 whatever the user's code page, the layer reads and writes
// them as UTF-8 in every locale, so one tree gives the same names in C,
// C.UTF-8, en_US.UTF-8 or a double-byte locale. Bytes that are not UTF-8
// travel as U+E800 plus the byte, as above, and so does the backslash byte,
// which no NT name component can hold (U+E85C); both come back unchanged.
#pragma once

#include "platform/tchar.h"

#include <string>
#include <string_view>

constexpr char16_t kByteMapBase = 0xE800;
constexpr bool IsMappedByte(char32_t u) { return u >= 0xE800 && u <= 0xE8FF; }

// Never fails: every byte string has a text.
TSTRING NativeToWide(std::string_view bytes);

// Converts text back to bytes. Returns false when a unit has no narrow form in
// the locale (out then holds the bytes converted before it).
bool WideToNative(TSTRINGVIEW text, std::string& out);

// A file-system name (or a part of one) as text; never fails.
TSTRING FileNameToWide(std::string_view bytes);
// Appends the bytes of a file-system name: U+E800..U+E8FF as their byte,
// U+005C as the backslash byte, everything else as UTF-8. Returns false at a
// NUL unit or a surrogate that is not half of a pair (out then holds the
// bytes converted before it).
bool AppendWideAsFileName(TSTRINGVIEW text, std::string& out);

// For output only: like WideToNative, but a unit without a narrow form is
// written as '?'.
std::string WideToNativeLossy(TSTRINGVIEW text);
