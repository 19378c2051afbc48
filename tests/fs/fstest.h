// Shared set-up of the file-system genre's tests: the genre registered,
// current and its types known to the serializer; a bucket that keeps what
// is posted; names of real paths.
#pragma once

#include "core/errorbucket.h"
#include "fco/fconame.h"
#include "fs/fsobject.h"
#include "platform/tchar.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

namespace kvtest {

// Creates the package, registers the genre's types (once) and makes the
// genre current.
void UseFSGenre();

// The genre's name of a native path (bytes in the program's locale).
cFCOName FSName(const std::string& path);

} // namespace kvtest
