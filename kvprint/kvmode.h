// The print tool's mode interface (the tool's own: the main program has
// another of the same name). The entry creates one mode from the first
// argument, lets it register its switches, parses the command line, reads
// the configuration file and hands its path to the mode, then calls Init
// and returns what Execute returns.
#pragma once

#include "platform/tchar.h"

class cCmdLineParser;
class cConfigFile;
class cErrorQueue;

namespace kvprint {

class iKVMode {
public:
    virtual ~iKVMode() = default;

    // Registers the mode's switches.
    virtual void InitCmdLineParser(cCmdLineParser& parser) = 0;
    // Takes the settings from the configuration file and the parsed command
    // line and tests them. False: the settings are unusable and the mode has
    // already printed why. Errors raised here end the run (exit 1).
    virtual bool Init(const cConfigFile& config, const cCmdLineParser& parser) = 0;
    // Runs the mode with the run's error chain; returns the exit code.
    virtual int Execute(cErrorQueue* queue) = 0;
    // The mode's usage text.
    virtual TSTRING GetModeUsage() = 0;
    virtual int GetModeID() = 0;
    // The path of the configuration file that was read.
    virtual void SetConfigFile(const TSTRING& path) = 0;
};

// Mode ids.
enum : int {
    MODE_PRINT_REPORT = 2,
    MODE_PRINT_DB = 3,
    MODE_PRINT_HELP = 4,
};

} // namespace kvprint
