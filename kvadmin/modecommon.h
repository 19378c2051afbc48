// The base of the administration tool's file modes (every mode but help and
// version): the settings they share, the switches every one of them accepts,
// the configuration keys they read, and small helpers of their runs.
//
// Settings come in three layers, each overriding the one before: the
// defaults below, the configuration file, the command line. Paths from the
// configuration file are made absolute against the directory of the running
// program, paths from the command line against the current directory.
#pragma once

#include "kvadmin/kvamode.h"

#include "core/ucs2string.h"
#include "platform/tchar.h"

#include <string>
#include <vector>

// A passphrase given on the command line. Its units are wiped when it goes.
struct cPassphrase {
    bool given = false;
    cUcs2String text;

    // Takes the switch's parameter and overwrites the program's own copy of
    // the argument (what the process listing shows).
    void Take(const TSTRING& argument);
    // The passphrase, or null when none was given (the key is then asked
    // for at the console).
    const TCHAR* Get() const { return given ? text.GetCString() : nullptr; }
};

class cKVAModeCommon : public iKVAMode {
public:
    // True for the file modes, false for key generation.
    virtual bool GetModeFlag() const = 0;

    // Registers -?/--help, -m, -v/--verbose, -s/--silent/--quiet,
    // -c/--cfgfile and -p/--polfile, none repeatable, -v excluding -s.
    static void AddCommonSwitches(cCmdLineParser& parser);
    // Registers the key files and their passphrases of the modes that may
    // need both keys: -S, -L, -Q and -P.
    static void AddKeySwitches(cCmdLineParser& parser);
    // Takes the passphrases of those switches.
    static void TakePassphrases(const cCmdLineParser& parser, cPassphrase& site, cPassphrase& local);
    // Takes POLFILE, SITEKEYFILE, LOCALKEYFILE and LATEPROMPTING ("true" in
    // any case) from the configuration and makes the paths absolute against
    // the program's directory. Null changes nothing.
    void ReadConfigValues(const cConfigFile* config);
    // Applies -v, -s, -S, -L and -p in command-line order, makes the paths
    // absolute against the current directory and sets the verbosity of the
    // process-wide notifier.
    void ApplyCommandLine(const cCmdLineParser& parser);

    int GetVerbosity() const { return mVerbosity; }
    const TSTRING& GetPolicyFile() const { return mPolicyFile; }
    const TSTRING& GetSiteKeyFile() const { return mSiteKeyFile; }
    const TSTRING& GetLocalKeyFile() const { return mLocalKeyFile; }
    bool SiteKeyFileGiven() const { return mSiteKeyFileGiven; }
    bool LocalKeyFileGiven() const { return mLocalKeyFileGiven; }
    bool GetLatePrompting() const { return mLatePrompting; }

protected:
    // When the entry read a configuration file: checks it against the site
    // key file and prints a warning when it is not signed, or signed with
    // another key; the run goes on. Other errors (the site key file cannot
    // be read) pass on.
    void WarnUnlessConfigSignedBySiteKey() const;

    int mVerbosity = 1;
    TSTRING mPolicyFile;
    TSTRING mSiteKeyFile;
    bool mSiteKeyFileGiven = false;
    TSTRING mLocalKeyFile;
    bool mLocalKeyFileGiven = false;
    bool mLatePrompting = false;
};

// The path made absolute against the base (empty: the current directory);
// the path as it was when the services cannot make it so. An empty path
// stays empty.
TSTRING AbsolutePath(const TSTRING& path, const TSTRING& base = TSTRING());

class cKeyFile;
class cPrivateKeyHandle;
// Unseals the loaded site key file's private key into the handle, with the
// passphrase given, or asked for at the console when none was.
void UnlockSiteKey(cKeyFile& keyFile, cPrivateKeyHandle& privateKey, const cPassphrase& passphrase);
// Before a file is replaced: it must be writable (eOpenWrite), and an
// existing one is backed up (eFileUtilBackup when that fails).
void PrepareReplacement(const TSTRING& path);
// Prints "No files specified." as a command-line error and answers true
// when the list is empty.
bool NoFilesNamed(const std::vector<TSTRING>& files);

// Writes the text to standard output (or standard error) and flushes.
void WriteOut(const TSTRING& text);
void WriteErr(const TSTRING& text);

// Every byte of a file, as its length reports it. Raises eArchiveOpen when
// it cannot be opened and eArchiveRead when it cannot be read whole.
std::string ReadWholeFile(const TSTRING& path);

class eError;
// Prints the error at once (cKVUtil::DisplayError) with the flags added to
// its own; by default as a warning that ends with "Continuing...".
void PrintWarning(const eError& error, uint32_t flags = 1);
// Shows finished text through the process-wide notifier at the level.
void NotifyText(int level, const TSTRING& text);
