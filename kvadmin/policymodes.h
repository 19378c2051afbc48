// The policy-file modes of the administration tool.
//
// --create-polfile (-m P) takes the administrator's plain policy text, proves
// that it parses, and writes it as the policy file named by POLFILE (or -p),
// signed with the site key unless -e is given; the old policy file is backed
// up first. --print-polfile (-m p) reads the policy file, verifies it with
// the site key when it is signed, and prints its text.
#pragma once

#include "kvadmin/modecommon.h"

#include <string>

class cErrorBucket;

// Checks the policy text as the policy language would run it: a syntax
// error is raised (eParseFailed and the language's other errors), with the
// bucket taking the check's warnings. A text that passes the check but that
// a run of the policy would still refuse (no rules at all, "@@error") is
// printed as a warning, and the text passes.
void CheckPolicyText(const std::string& text, cErrorBucket* bucket);

class cKVAModeCreatePol : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // A text that does not parse prints the error and "The policy file was
    // not altered." and answers 1 before any key is touched. The policy file
    // is backed up (a failed backup stops the run) only after the check and
    // the passphrase, then replaced whole.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_CREATE_POL; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return true; }

    const TSTRING& GetPlaintextPath() const { return mPlaintextPath; }

private:
    TSTRING mPlaintextPath;
    bool mNoEncryption = false;
    cPassphrase mSitePassphrase;
};

class cKVAModePrintPol : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // An unsigned policy file prints a warning first. Any failure is printed
    // and answers 1.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_PRINT_POL; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return true; }
};
