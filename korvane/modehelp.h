// The help mode (--help, -?): the program line, the version banner and the
// usage texts of the modes asked for ("--help check init", "--help --check",
// "--help -m c", "--help all"); the general usage when none is named. It
// reads no configuration file and always exits with 8, as any usage output
// of the program does.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

#include <set>

namespace korvane {

// Switch ids of the help mode: its own table (the mode words 2 to 6 are
// the common ones).
enum : int {
    SW_HELP_EXPLORE = 7,
    SW_HELP_VERIFY = 8,
    SW_HELP_HELP = 9,
    SW_HELP_ALL = 10,
};

class cKVModeHelp : public iKVMode {
public:
    struct cSettings : cModeSettings {
        std::set<TSTRING> names;   // the names asked for, in character-code order
        std::set<TSTRING> printed; // the modes whose usage this run printed
    };

    // Only its own switches, each taking any number of words: -m (which may
    // repeat), -?/--help, --all, -i/--init, -c/--check, -u/--update,
    // -p/--update-policy, -t/--test, --explore and --verify.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Collects the names: the words after -m and -?/--help as they stand,
    // the other switches by their name without dashes ("--check" gives
    // "check", "-c" gives "c") and their words. True.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // Prints the program line and the banner, then the general usage (no
    // name), all five mode usages ("all" among the names), or the usage of
    // each mode named, in the names' order and each once; a name that is no
    // mode is reported (eKVHelpInvalidModeSwitch, non-fatal) and followed
    // by an empty line. "explore" and "verify" print nothing. 8.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override { return TSTRING(); }
    int GetModeID() override { return MODE_HELP; }

    const cSettings& Settings() const { return mSettings; }

private:
    cSettings mSettings;
};

} // namespace korvane
