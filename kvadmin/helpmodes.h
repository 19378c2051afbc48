// The help and version modes. The entry chooses the help mode whenever
// "--help" or "-?" stands anywhere on the command line; the version mode
// only gives "--version" a mode object (the entry prints the banner itself).
// Neither reads the configuration file.
#pragma once

#include "kvadmin/kvamode.h"

#include <set>

class cKVAModeHelp : public iKVAMode {
public:
    // -m, -?/--help, --all and the eight mode switches, each with any number
    // of parameters; only -m may repeat. No common switch.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Gathers the names asked for: the parameters of every switch, and each
    // mode switch and --all as typed less its dashes.
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // Prints the banners, then the general usage (nothing asked for), every
    // mode's usage ("all") or that of each mode asked for by its long name
    // or letter, once each and in the order of the names' character codes;
    // a name of no mode prints a warning. Answers 1.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_HELP; }
    TSTRING GetModeUsage() const override { return TSTRING(); }

private:
    std::set<TSTRING> mRequested;
    std::set<TSTRING> mPrinted;
};

class cKVAModeVersion : public iKVAMode {
public:
    void InitCmdLineParser(cCmdLineParser&) override {}
    bool Init(const cConfigFile*, const cCmdLineParser&) override { return true; }
    int Execute(cErrorBucket*) override { return 0; }
    int GetModeID() const override { return MODE_KVA_VERSION; }
    TSTRING GetModeUsage() const override { return TSTRING(); }
};
