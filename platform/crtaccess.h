// The runtime library's access test on a wide name: mode 0 asks whether the
// object exists, 2 whether it may be written, 4 whether it may be read (6
// both). 0 when it may, -1 with the last error set when not. A link is
// followed, as the runtime's test does; callers that must not follow one
// look at the object itself first (GetFileStatusW). It goes through the
// file-system backend (platform/win32fs.h).
#pragma once

#include "platform/win32base.h"

int _waccess(LPCWSTR name, int mode);
