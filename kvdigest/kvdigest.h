// kvdigest: prints the CRC-32, MD5, SHA-1 and HAVAL values of the files
// named on its command line, all selected values of a file from one read of
// its contents.
//
//     kvdigest [-t] [-h] [-a] [-C] [-M] [-S] [-H] file1 [file2...]
//
// Without a signature switch all four are printed, always in the order
// CRC32, MD5, SHA, HAVAL. The normal form gives each file a header and one
// line per value, the name left-adjusted in 20 columns:
//
//     --------------------------------------------------------------------------------
//     Signatures for file: /etc/hosts
//
//     CRC32               BGSCWQ
//     MD5                 BnPBFQvm1KDK7q0ZmcD4qJ
//     ...
//     --------------------------------------------------------------------------------
//
// The terse form (-t) prints one line per file, each value followed by a
// blank. Values are the signatures' base-64 text, or hexadecimal with -h.
//
// Messages about single files (missing, not a regular file, not opened) go
// to standard output with the values; only errors printed by the error
// reporter go to standard error. Exit code 0 when every file was hashed,
// else 1; the usage and the help exit with 1, the version with 0.
#pragma once

#include "fco/signature.h"
#include "platform/tchar.h"

#include <memory>
#include <utility>
#include <vector>

class cCmdLineParser;

// Switch ids.
enum : int {
    ID_DIGEST_HELP = 0,
    ID_DIGEST_CRC32 = 1,
    ID_DIGEST_MD5 = 2,
    ID_DIGEST_SHA = 3,
    ID_DIGEST_HAVAL = 4,
    ID_DIGEST_ALL = 5,
    ID_DIGEST_HEX = 6,
    ID_DIGEST_TERSE = 7,
    ID_DIGEST_FILES = 8,
};

// What one run prints: made from the command line by main, which owns it.
struct cKvdigestSettings {
    bool hexadecimal = false;
    bool terse = false;
    // The selected signatures in output order, each with its display name;
    // created once and used for every file.
    std::vector<std::pair<std::unique_ptr<iSignature>, TSTRING>> signatures;
    // In command-line order.
    std::vector<TSTRING> files;
};

// Registers the tool's switches: none may repeat, none excludes another.
void AddDigestSwitches(cCmdLineParser& parser);

// Fills the settings from the parsed command line. False for the help
// switch, and when no file was named.
bool InitDigestSettings(const cCmdLineParser& parser, cKvdigestSettings& settings);

// Hashes and prints every file of the settings; 0 when each was hashed,
// else 1. A read error after a file was opened passes out (an eArchive
// error) and ends the run.
int RunDigest(cKvdigestSettings& settings);

// The tool's start-up: its package, the notifier, the error chain and the
// operating-system services, living until the process ends.
void KvdigestStartup();

// The tool's wide main; returns the exit code.
int KvdigestMain(int argc, TCHAR* argv[]);
