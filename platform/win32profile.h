// The Windows initialization file WIN.INI, read through GetProfileIntW.
//
// The stand-in for WIN.INI is the file that KORVANE_WININI names (default
// /etc/korvane/win.ini), a text of "[section]" lines and "key=value" lines in
// the program's locale. It is read anew on each call, so a change shows at
// once. Section and key names are compared without regard to case, with the
// blanks around them trimmed; a line whose first character other than a
// blank is ";" is a comment; the first section of a name, and the first key
// of a name in it, count. Only a regular file of at most 1 MiB is read (a
// device, a FIFO or a directory is no file of settings and is never waited
// on; such a file counts as missing).
#pragma once

#include "platform/win32base.h"

#include <string>

using INT = int;

// The profile area's backend; the operation has the contract of the call of
// the same name below.
class iProfileBackend {
public:
    virtual ~iProfileBackend() = default;
    virtual UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iProfileBackend& ProfileBackend();
// The Linux backend (tests' backends forward to it).
iProfileBackend& LinuxProfileBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iProfileBackend* SetProfileBackend(iProfileBackend* backend);

// The number that the key of the section holds: the decimal digits at the
// start of its value (blanks trimmed; 0 when the value starts with anything
// else, a sign included; the largest UINT when it is larger). The default when
// the file, the section or the key is missing (or a name is null).
inline UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue)
{
    return ProfileBackend().GetProfileIntW(appName, keyName, defaultValue);
}

// The path of the WIN.INI stand-in in force: KORVANE_WININI when it is set
// and not empty, else the default.
std::string ProfileFilePath();
