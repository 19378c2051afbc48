// The configuration-file modes of the administration tool.
//
// --create-cfgfile (-m F) turns a plain text of configuration lines into the
// configuration file the programs read: signed with the site key given with
// -S, or unsigned with -e. It signs only when -S names the very key that the
// new text declares as SITEKEYFILE (the keys are compared, not the paths),
// so a configuration is never signed with a key other than its own.
// --print-cfgfile (-m f) prints the text of a configuration file, verified
// with the key its own header carries. Neither reads a configuration file
// through the entry.
#pragma once

#include "kvadmin/modecommon.h"

class cKVAModeCreateCfg : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // Reads and checks the whole text and every key before it touches the
    // configuration file, which is backed up (a failed backup stops the run)
    // and then replaced whole. A text that does not parse is posted to the
    // bucket; keys that differ post the mismatch error; both answer 1 and
    // write nothing. Other failures leave through the entry.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_CREATE_CFG; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return true; }

    const TSTRING& GetPlaintextPath() const { return mPlaintextPath; }
    const TSTRING& GetConfigPath() const { return mConfigPath; }

private:
    TSTRING mPlaintextPath;
    TSTRING mConfigPath;
    cPassphrase mSitePassphrase;
    bool mNoEncryption = false;
};

class cKVAModePrintCfg : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // Every failure prints the error, an empty line and "Configuration file
    // could not be read." and answers 1.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_PRINT_CFG; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return true; }

    const TSTRING& GetConfigPath() const { return mConfigPath; }

private:
    TSTRING mConfigPath;
};
