// The runtime library's environment, read as wide text.
#pragma once

#include "platform/tchar.h"

// The value of the environment variable, converted from the program's locale
// (a byte that is no character of it becomes U+E800 plus the byte); null
// when the variable is not set. The text stays valid until the next
// _wgetenv of the same name; the environment is read anew on every call.
const TCHAR* _wgetenv(const TCHAR* name);
