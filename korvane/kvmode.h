// The mode interface of the main program. Every mode (init, check, update,
// policy update, test, help, version) is an object the entry creates from
// the first argument; the entry registers its switches, parses the command
// line, reads the configuration file, hands both to Init and returns what
// Execute returns.
#pragma once

#include "platform/tchar.h"

class cCmdLineParser;
class cConfigFile;
class cErrorQueue;

namespace korvane {

class iKVMode {
public:
    virtual ~iKVMode() = default;

    // Registers the mode's switches.
    virtual void InitCmdLineParser(cCmdLineParser& parser) = 0;
    // Takes the settings from the configuration file and the parsed command
    // line and tests them. False: the settings are unusable and the mode has
    // already printed why. Errors raised here end the run (exit 8).
    virtual bool Init(const cConfigFile& config, const cCmdLineParser& parser) = 0;
    // Runs the mode with the run's error chain; returns the exit code.
    virtual int Execute(cErrorQueue* queue) = 0;
    // The mode's usage text.
    virtual TSTRING GetModeUsage() = 0;
    virtual int GetModeID() = 0;

    // Set by the entry after the configuration file is read and before
    // Init: the command line with passphrases masked, and the path of the
    // configuration file that was read (empty when none was).
    void SetCmdLine(const TSTRING& echo) { mCmdLine = echo; }
    void SetConfigFilePath(const TSTRING& path) { mConfigFilePath = path; }
    const TSTRING& GetCmdLine() const { return mCmdLine; }
    const TSTRING& GetConfigFilePath() const { return mConfigFilePath; }

protected:
    TSTRING mCmdLine;
    TSTRING mConfigFilePath;
};

// Mode ids.
enum : int {
    MODE_DBINIT = 2,
    MODE_CHECK = 3,
    MODE_UPDATE_DB = 4,
    MODE_UPDATE_POL = 5,
    MODE_TEST = 6,
    MODE_HELP = 9,
    MODE_VERSION = 11,
};

} // namespace korvane
