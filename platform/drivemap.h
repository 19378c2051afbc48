// The drive map: how the NT-form names of the code above the layer become the
// paths of system calls, and back.
//
// A name is one of:
//   - an NT-form name: a drive letter, a colon and the rest ("C:\dir\file",
//     "c:/dir", "C:"). The letter is looked up in the map; the rest is split at
//     backslashes and slashes, "." is dropped and ".." goes up one level but
//     never above the drive's directory. An unmapped letter fails with
//     ERROR_PATH_NOT_FOUND.
//   - a POSIX path: anything else, taken as it is (a name that begins with a
//     single "/" is absolute; a backslash is an ordinary character).
//   - a UNC name ("\\server\share"): there are no network shares here; it
//     fails with ERROR_BAD_NETPATH.
// Units become the bytes of a file-system name (UTF-8 whatever the locale,
// U+E800 plus a byte as that byte: platform/nativetext.h); a lone surrogate
// or a NUL unit fails with ERROR_INVALID_NAME, an empty name with
// ERROR_PATH_NOT_FOUND, and one of more than 32,767 units with
// ERROR_FILENAME_EXCED_RANGE. A path of PATH_MAX bytes or more, which no
// call takes, comes out as its last component below a descriptor of its
// directory (/proc/self/fd/N/name), the directory reached one component at
// a time without following a link; the thread keeps that descriptor until
// it names a path in another such directory, and the path holds until then.
//
// The map comes from the environment variable KORVANE_DRIVES, read on first
// use: entries "L=directory" separated by ";" (e.g. "C=/;D=/mnt/win"), each
// directory absolute. Unset or empty, C: is "/". Entries that are not of this
// form are ignored.
#pragma once

#include "platform/win32base.h"

#include <string>

// The system-call path of a name; false with the last error set when the name
// has none.
bool NameToPath(TSTRINGVIEW name, std::string& path);
bool NameToPath(LPCWSTR name, std::string& path);

// The name of a system-call path as the code above the layer shows it: the
// NT form under the mapped drive whose directory holds it (the longest such
// directory), else the path itself. A backslash byte of the path becomes
// U+E85C, never a separator.
TSTRING PathToName(const std::string& path);

// A name as the POSIX path it stands for: a name of drive form becomes the
// text of its system-call path; any other name, and one without a path, is
// returned as it is.
TSTRING PosixName(TSTRINGVIEW name);

// True for "X:" at the start of a name, X an ASCII letter.
bool HasDrivePrefix(TSTRINGVIEW name);

// Replaces the map (for tests): a text in the form of KORVANE_DRIVES,
// or null to read the environment again.
void SetDriveMap(const char* drives);
