// The entry of korvane: the first argument picks the mode, the mode
// registers its switches, the command line is parsed, the configuration
// file read, and the mode's Init and Execute run; the process returns what
// Execute returns. Every failure the entry handles itself ends with 8.
#pragma once

#include "app/modetable.h"
#include "korvane/kvmode.h"
#include "platform/tchar.h"

#include <memory>

namespace korvane {

// The program's wide main (argv[0] is the program, argv[argc] null).
int KorvaneMain(int argc, TCHAR* argv[]);

// The program's modes: letters, long words, factories and usages.
extern const tModeTable<iKVMode> kKorvaneModes;

// The mode the first argument after the program names ("-m" and a letter,
// or a long mode word), new; null when there is none, after the reason was
// printed.
std::unique_ptr<iKVMode> RunModeFactory(int argc, const TCHAR* const argv[]);

// The command line as one text, every word followed by a blank, the word
// after -P..., -Q..., --local-passphrase or --site-passphrase written as
// "***** ".
TSTRING BuildCommandLineEcho(int argc, const TCHAR* const argv[]);

// The text of the handler of an exception a function's throw list did not
// allow, kept for a runtime that has one: prints the internal error and
// ends the process with 8. (The terminate handler is the start-up's,
// app/programrun.h.)
[[noreturn]] void UnexpectedHandler();

// --version: the entry prints the banner itself and never calls Init or
// Execute.
class cKVModeVersion : public iKVMode {
public:
    void InitCmdLineParser(cCmdLineParser&) override {}
    bool Init(const cConfigFile&, const cCmdLineParser&) override { return true; }
    int Execute(cErrorQueue*) override { return 0; }
    TSTRING GetModeUsage() override { return TSTRING(); }
    int GetModeID() override { return MODE_VERSION; }
};

} // namespace korvane
