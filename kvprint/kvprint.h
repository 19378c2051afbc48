// kvprint: prints a stored report or a stored database as text on standard
// output. It reads data files only and writes nothing to disk.
//
//     kvprint -m r|--print-report [options]
//     kvprint -m d|--print-dbfile [options] [object1 [object2...]]
//     kvprint --help [mode...] | --version
//
// Exit code 0 for a printed report or database and for --version, 1 for
// everything else (help included).
#pragma once

#include "platform/tchar.h"

#include <memory>

namespace kvprint {

class iKVMode;

// The mode the first argument selects (and, after -m, the second), new;
// null after printing why there is none (no mode, an unknown
// one, or --version, which prints the version banner).
std::unique_ptr<iKVMode> RunPrintModeFactory(int argc, const TCHAR* const argv[]);

} // namespace kvprint

// The tool's wide main; returns the exit code.
int KvprintMain(int argc, TCHAR* argv[]);
