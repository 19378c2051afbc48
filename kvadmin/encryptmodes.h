// The modes that change how existing data files are stored.
//
// --remove-encryption (-m R) rewrites signed files unsigned once the
// administrator has proved, by the passphrase, to hold the key that signed
// them; --encrypt (-m E) signs unsigned files. Each file is treated by its
// kind, read from its header: configuration and policy files belong to the
// site key, databases and reports to the local key; key files are refused
// and directories skipped. Each file is backed up to its name followed by
// ".bak" and then replaced whole; a failed backup leaves it as it was. Both
// answer 0 unless a named file failed; a skipped directory is no failure.
#pragma once

#include "kvadmin/modecommon.h"

#include <vector>

// What both modes share: their switches but the mode's own, the file list
// and the two passphrases.
class cKVAModeChangeSigning : public cKVAModeCommon {
public:
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    int GetModeID() const override { return MODE_KVA_FILES; }
    bool GetModeFlag() const override { return true; }

    const std::vector<TSTRING>& GetFiles() const { return mFiles; }

protected:
    // Registers the common switches, the mode's own switch, the key files,
    // their passphrases and the file names.
    static void AddSwitches(cCmdLineParser& parser, int modeId, const TCHAR* modeName);
    // The key that belongs to the file's kind: its path, passphrase and
    // prompt kind.
    const TSTRING& KeyPath(bool site) const { return site ? mSiteKeyFile : mLocalKeyFile; }
    const cPassphrase& Passphrase(bool site) const { return site ? mSitePassphrase : mLocalPassphrase; }

    std::vector<TSTRING> mFiles;
    cPassphrase mSitePassphrase;
    cPassphrase mLocalPassphrase;
};

class cKVAModeRemoveEncryption : public cKVAModeChangeSigning {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // A header of a kind no table names ends the run (it raises
    // eKVAFileTypeUnknown); a wrong passphrase ends it too. Every other
    // failure is printed for its file and the next file is handled.
    int Execute(cErrorBucket* errorBucket) override;
    TSTRING GetModeUsage() const override;
};

class cKVAModeEncrypt : public cKVAModeChangeSigning {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Checks every file and loads the keys they need before any passphrase
    // is asked; then signs the files in order. A wrong passphrase ends the
    // run; every other failure is printed for its file.
    int Execute(cErrorBucket* errorBucket) override;
    TSTRING GetModeUsage() const override;
};
