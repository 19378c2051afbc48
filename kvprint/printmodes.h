// The print tool's three modes: print a report, print a database (whole, or
// the objects named on the command line), and help.
//
// Settings of the two data modes come in three layers, each overriding the
// one before: the defaults, the configuration file, the command line. Paths
// from the configuration file (the key files, the report, the database) are
// made absolute against the directory that holds the program; paths given
// on the command line are used as given, so a relative one is relative to
// the current directory.
#pragma once

#include "kvprint/kvmode.h"

#include <memory>
#include <set>
#include <vector>

namespace kvprint {

// Switch ids of the print tool.
enum : int {
    SW_HELP = 0,
    SW_MODE = 1,
    SW_MODE_PRINT_DB = 2,
    SW_MODE_PRINT_REPORT = 3,
    SW_HELP_WORDS = 4,
    SW_HELP_ALL = 5,
    SW_VERBOSE = 6,
    SW_SILENT = 7,
    SW_CFGFILE = 8,
    SW_LOCAL_KEYFILE = 9,
    SW_SITE_KEYFILE = 10,
    SW_DBFILE = 11,
    SW_REPORTFILE = 12,
    SW_PASSPHRASE = 13,
    SW_REPORT_LEVEL = 14,
    SW_OBJECTS = 15,
};

// What a data mode works from; the mode owns it.
struct cPrintModeSettings {
    int verbosity = 1; // 0 silent, 1 normal, 2 verbose
    TSTRING localKeyFile;
    TSTRING siteKeyFile;
    TSTRING configFile; // the configuration file read, set through SetConfigFile
    int reportLevel = 3; // 0 to 4; report mode only
    TSTRING dataFile;    // the report or the database
    std::vector<TSTRING> objectNames; // database mode only, in command-line order
};

// Registers the switches every mode but help shares, and the exclusion of
// -v and -s. The passphrase switch (-P) is accepted and read by no mode.
void AddPrintCommonSwitches(cCmdLineParser& parser);

// LOCALKEYFILE and SITEKEYFILE, each made absolute against the program's
// directory.
void ReadPrintKeyConfig(cPrintModeSettings& settings, const cConfigFile& config);

// Overwrites a passphrase given with -P in the process's arguments (what
// ps and /proc show); the tool keeps no copy of it. The entry calls it as
// soon as the command line is parsed.
void WipePrintPassphrase(const cCmdLineParser& parser);

// Applies the common switches in command-line order and sets the
// process-wide verbosity.
void ApplyPrintCommonSwitches(cPrintModeSettings& settings, const cCmdLineParser& parser);

// The body the two data modes share: settings, the configuration file's
// path, the common part of Init.
class cKVPrintDataMode : public iKVMode {
public:
    void SetConfigFile(const TSTRING& path) override { mSettings->configFile = path; }
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    const cPrintModeSettings& GetSettings() const { return *mSettings; }

protected:
    cKVPrintDataMode() : mSettings(std::make_unique<cPrintModeSettings>()) {}

    // The mode's configuration keys, then its own switches, in command-line
    // order.
    virtual void ReadConfig(const cConfigFile& config) = 0;
    virtual void ApplyModeSwitches(const cCmdLineParser& parser) = 0;
    // The text printed when the mode's data file is not set (an
    // application string id).
    virtual int MissingFileTextId() const = 0;

    std::unique_ptr<cPrintModeSettings> mSettings;
};

class cKVPrintReportMode : public cKVPrintDataMode {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Prints the report on standard output at the report level; 0, or 1
    // after printing why it could not.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_PRINT_REPORT; }

protected:
    // REPORTFILE, and REPORTLEVEL "0" to "4" (3 when missing); another level
    // raises eKVPrintInvalidReportLevelCfg.
    void ReadConfig(const cConfigFile& config) override;
    // -r, and -t "0" to "4"; another level raises eKVPrintInvalidReportLevel.
    void ApplyModeSwitches(const cCmdLineParser& parser) override;
    int MissingFileTextId() const override;
};

class cKVPrintDBMode : public cKVPrintDataMode {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Prints the whole database, or the objects named, on standard output.
    // 0 when it was printed (warnings about named objects and sections do
    // not change that), 1 after printing why it could not be, or when a
    // stored object of a whole printout could not be read.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_PRINT_DB; }

protected:
    void ReadConfig(const cConfigFile& config) override;
    void ApplyModeSwitches(const cCmdLineParser& parser) override;
    int MissingFileTextId() const override;
};

class cKVPrintHelpMode : public iKVMode {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Gathers the words help is asked for; answers true.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // Prints the banners and the usages asked for; returns 1.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override { return TSTRING(); }
    int GetModeID() override { return MODE_PRINT_HELP; }
    void SetConfigFile(const TSTRING&) override {}

private:
    // Ascending by the characters' code units.
    std::set<TSTRING> mWords;
    std::set<TSTRING> mPrinted;
};

} // namespace kvprint
