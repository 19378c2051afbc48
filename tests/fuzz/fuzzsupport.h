// What the libFuzzer targets share: the process started as the console
// programs start it, with TMPDIR and every setting of the layer in a
// directory of the target's own; the programs' entries run in this process
// with their standard streams thrown away; and the bytes of an input put in
// a file.
#pragma once

#include "platform/tchar.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvfuzz {

// Starts the application once; the directory of the target's own.
const std::string& StartFuzzApp();
// Writes the bytes to the named file in that directory; its path.
std::string PutInput(const std::string& name, const uint8_t* data, size_t size);
// Runs a program's wide main with the arguments (argv[1] on), standard
// output and error captured and dropped; the exit code.
using tWideMain = int (*)(int argc, TCHAR* argv[]);
int RunEntry(tWideMain entry, const char* program, const std::vector<std::string>& args);

// A site in the target's directory: a site key and a local key (256 bits,
// passphrases "site" and "local"), a configuration file signed with the
// site key naming them and pol.kvp, db.kvd and report.kvr beside it. The
// path of the configuration file.
const std::string& FuzzSite();

} // namespace kvfuzz
