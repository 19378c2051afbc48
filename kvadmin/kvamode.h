// The mode interface of the administration tool, its mode ids and the switch
// ids all its modes share.
//
// Every mode is an object the entry creates from the command line
// (RunAdminModeFactory, kvadmin/kvadmin.h); the entry registers the mode's
// switches, parses the command line, reads the configuration file unless the
// mode needs none, hands both to Init and returns what Execute returns.
#pragma once

#include "platform/tchar.h"

class cCmdLineParser;
class cConfigFile;
class cErrorBucket;

// Mode ids. The encrypt, remove-encryption and examine modes share id 6.
enum : int {
    MODE_KVA_CREATE_CFG = 2,
    MODE_KVA_PRINT_CFG = 3,
    MODE_KVA_CREATE_POL = 4,
    MODE_KVA_PRINT_POL = 5,
    MODE_KVA_FILES = 6,
    MODE_KVA_GENERATE_KEYS = 9,
    MODE_KVA_HELP = 10,
    MODE_KVA_VERSION = 12,
};

// Switch ids: one id space for every mode.
enum : int {
    ID_KVA_HELP = 0,             // -?, --help (file modes)
    ID_KVA_MODE = 1,             // -m
    ID_KVA_CREATE_CFG = 2,       // --create-cfgfile
    ID_KVA_PRINT_CFG = 3,        // --print-cfgfile
    ID_KVA_CREATE_POL = 4,       // --create-polfile
    ID_KVA_PRINT_POL = 5,        // --print-polfile
    ID_KVA_REMOVE_ENCRYPTION = 6, // --remove-encryption
    ID_KVA_ENCRYPT = 7,          // --encrypt
    ID_KVA_EXAMINE = 8,          // --examine
    ID_KVA_GENERATE_KEYS = 9,    // --generate-keys
    ID_KVA_HELP_HELP = 10,       // -?, --help (the help mode)
    ID_KVA_HELP_ALL = 11,        // --all
    ID_KVA_VERBOSE = 13,         // -v, --verbose
    ID_KVA_SILENT = 14,          // -s, --silent, --quiet
    ID_KVA_NO_ENCRYPTION = 16,   // -e, --no-encryption
    ID_KVA_SITE_KEYFILE = 17,    // -S, --site-keyfile
    ID_KVA_LOCAL_KEYFILE = 18,   // -L, --local-keyfile
    ID_KVA_POLFILE = 20,         // -p, --polfile
    ID_KVA_SITE_PASSPHRASE = 22, // -Q, --site-passphrase (create-cfgfile, create-polfile)
    ID_KVA_CFGFILE = 23,         // -c, --cfgfile
    ID_KVA_SITE_PASSPHRASE_FILES = 24, // -Q, --site-passphrase (the other modes)
    ID_KVA_LOCAL_PASSPHRASE = 25, // -P, --local-passphrase
    ID_KVA_PARAMS = 26,          // the final parameters
};

class iKVAMode {
public:
    virtual ~iKVAMode() = default;

    // Registers the mode's switches.
    virtual void InitCmdLineParser(cCmdLineParser& parser) = 0;
    // Takes the settings from the configuration file (null when the entry
    // read none) and the parsed command line. False: the settings are
    // unusable; the mode has printed why where it has a reason of its own,
    // and the entry adds the general hint. Errors raised here end the run.
    virtual bool Init(const cConfigFile* config, const cCmdLineParser& parser) = 0;
    // Runs the mode with the run's error chain (queue, tracer, reporter: an
    // error posted to it is stored and printed); returns the exit code, 0 for
    // success and 1 for failure.
    virtual int Execute(cErrorBucket* errorBucket) = 0;
    virtual int GetModeID() const = 0;
    // The mode's usage text.
    virtual TSTRING GetModeUsage() const = 0;

    // The path of the configuration file the entry read, set after reading
    // and before Init; empty when none was read.
    void SetConfigFilePath(const TSTRING& path) { mConfigFilePath = path; }
    const TSTRING& GetConfigFilePath() const { return mConfigFilePath; }

protected:
    TSTRING mConfigFilePath;
};
