// The test mode (--test, -m t): sends a test message to one address with
// the mail settings of the configuration file, so that the administrator
// sees that mail reaches people before relying on it.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

namespace korvane {

// Switch of the mode beside the common ones: the address.
enum : int { SW_EMAIL = 37 };

class cKVModeTest : public iKVMode {
public:
    struct cSettings : cModeSettings {
        TSTRING address;
        bool addressGiven = false;
    };

    // The common switches, then "--test" and -e/--email; "--test" requires
    // -e.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // False, after printing why, without an address, or when MAILMETHOD is
    // missing or names no method. What else the mail settings lack is for
    // the sender to report.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // Sends the test message (its progress and its failure are printed by
    // the mail code). 0 whatever the outcome.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_TEST; }

    const cSettings& Settings() const { return mSettings; }

private:
    cSettings mSettings;
};

} // namespace korvane
