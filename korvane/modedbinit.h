// The database-init mode (--init, -m i): reads the signed policy, records
// every rule's objects in one hierarchical database per section and writes
// the database file, signed with the local key unless -e is given.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

namespace korvane {

// Switch of the mode beside the common ones.
enum : int { SW_NO_ENCRYPTION = 22 };

class cKVModeDbInit : public iKVMode {
public:
    struct cSettings : cModeSettings {
        bool sign = true; // -e clears it
    };

    // The common switches, then "--init", -e/--no-encryption and no words
    // after the switches; -e excludes -P and -L.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // False, after printing why, when the local key, site key, policy or
    // database file is not named.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // 0 when the database was written, 8 after printing the error that
    // stopped it (an older database file stays as it was).
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_DBINIT; }

    const cSettings& Settings() const { return mSettings; }

private:
    cSettings mSettings;
};

} // namespace korvane
