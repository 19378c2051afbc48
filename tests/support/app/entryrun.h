// Runs a program's wide main in this process, as its main.cpp would, with
// both standard streams captured and standard input left alone. A fake
// system backend the caller installs (tests/support/faultbackend.h) makes
// the delays before each unsealing of a key instant.
#pragma once

#include "platform/tchar.h"

#include <string>
#include <vector>

namespace kvtest {

// How one run of an entry ended.
struct cEntryResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string Describe() const;
};

using tWideMain = int (*)(int argc, TCHAR* argv[]);

// The entry called with argv[0] the program's name and the arguments
// (argv[1] on) converted in the program's locale; the exit code.
int CallEntry(tWideMain entry, const std::string& program, const std::vector<std::string>& args);
// The same with what it wrote on standard output and standard error.
cEntryResult RunEntryHere(tWideMain entry, const std::string& program, const std::vector<std::string>& args);

} // namespace kvtest
