/*
 * Two command-line modes meet here: one turns a plain text into a stored configuration file, the
 * other prints a stored one. In both, Init walks the switches that InitCmdLineParser registered
 * and leaves paths and options in members, and Execute works from those members alone, so the
 * three must run in that order. Creation is arranged so that whatever can be refused is refused
 * first: the text is parsed, the keys are loaded and compared, the passphrase is taken, and only
 * then is the target locked, backed up and written.
 */
#include "kvadmin/configmodes.h"
#include "kvadmin/kvadminerrors.h"
#include "kvadmin/kvadminpackage.h"

#include "app/apperrors.h"
#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/configkeys.h"
#include "app/datafilelock.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "app/textreportviewer.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"

// ---------------------------------------------------------------------------
// Create

void cKVAModeCreateCfg::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_CREATE_CFG, u"", u"create-cfgfile", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_SITE_PASSPHRASE, u"Q", u"site-passphrase", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_NO_ENCRYPTION, u"e", u"no-encryption", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_PARAMS, u"", u"", cCmdLineParser::OneParam);
    // -e shuts out both -S and -Q, while those two may stand together, since a key file and its
    // passphrase are both needed to sign.
    parser.AddMutEx(ID_KVA_NO_ENCRYPTION, ID_KVA_SITE_KEYFILE);
    parser.AddMutEx(ID_KVA_NO_ENCRYPTION, ID_KVA_SITE_PASSPHRASE);
}

bool cKVAModeCreateCfg::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    bool configGiven = false;
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        switch (it.ArgId()) {
        case ID_KVA_NO_ENCRYPTION:
            mNoEncryption = true;
            break;
        case ID_KVA_SITE_PASSPHRASE:
            mSitePassphrase.Take(it.ParamAt(0));
            break;
        case ID_KVA_CFGFILE:
            mConfigPath = it.ParamAt(0);
            configGiven = true;
            break;
        case ID_KVA_PARAMS:
            mPlaintextPath = it.ParamAt(0);
            break;
        default:
            break;
        }
    }
    mPlaintextPath = AbsolutePath(mPlaintextPath);
    // The flag, not an empty path, tells whether a path was given; without one the call gets null.
    mConfigPath = cKVUtil::ConfigFilePath(configGiven ? &mConfigPath : nullptr);
    return true;
}

int cKVAModeCreateCfg::Execute(cErrorBucket* errorBucket)
{
    if (mSiteKeyFile.empty() && !mNoEncryption) {
        cKVUtil::DisplayError(eBadCmdLine(KvadminString(STR_KVA_SITE_KEY_OR_NO_ENCRYPTION)));
        return 1;
    }
    iUserNotify::GetInstance()->Notify(2, RuntimeFormat(KvadminString(STR_KVA_USING_PLAINTEXT_CFG)),
                                       cKVUtil::DisplayEncode(mPlaintextPath));
    const TSTRING text = cConfigFile::ConvertText(ReadWholeFile(mPlaintextPath));

    // The text must parse and name a site key file that can be read, with
    // and without signing.
    cConfigFile scratch;
    TSTRING declaredKeyFile;
    try {
        scratch.ParseText(text);
        scratch.Lookup(kCfgSiteKeyFile, declaredKeyFile);
    } catch (const eConfigFile& e) {
        errorBucket->Post(e);
        return 1;
    }
    // A relative SITEKEYFILE gets the executable's directory as its base, unlike the plain text's
    // path above, which is made absolute without a base being named.
    declaredKeyFile = AbsolutePath(declaredKeyFile, cAppInit::GetExecutableDir());
    cKeyFile declaredKey;
    cKVUtil::LoadKeyFile(declaredKey, declaredKeyFile);

    cKeyFile siteKey;
    cPrivateKeyHandle privateKey;
    if (!mNoEncryption) {
        cKVUtil::LoadKeyFile(siteKey, mSiteKeyFile);
        // Only public halves are compared, which needs no passphrase, so a mismatch ends the run
        // before one is asked for. A copy of the declared key under another path passes.
        if (!siteKey.GetPublicKey()->IsEqual(*declaredKey.GetPublicKey())) {
            errorBucket->Post(eKVACreateCfgSitekeyMismatch(mSiteKeyFile, declaredKeyFile));
            return 1;
        }
        UnlockSiteKey(siteKey, privateKey, mSitePassphrase);
    }

    // Taken only after the passphrase step, so the lock is not held while someone types. It lasts
    // until Execute returns and so covers both the backup and the write.
    const cDataFileLock lock(mConfigPath, cDataFileLock::EXCLUSIVE);
    PrepareReplacement(mConfigPath);
    // The flag and the key must agree: true with an unlocked key, or false with null. With -e the
    // handle was never unlocked, so its key is not passed.
    cKVUtil::WriteConfigText(mConfigPath, text, !mNoEncryption, mNoEncryption ? nullptr : privateKey.GetKey());
    return 0;
}

TSTRING cKVAModeCreateCfg::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_CREATE_CFG); }

// ---------------------------------------------------------------------------
// Print

void cKVAModePrintCfg::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_PRINT_CFG, u"", u"print-cfgfile", cCmdLineParser::NoParams);
}

bool cKVAModePrintCfg::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    cCmdLineIter it(parser);
    mConfigPath = cKVUtil::ConfigFilePath(it.SeekToArg(ID_KVA_CFGFILE) ? &it.ParamAt(0) : nullptr);
    return true;
}

int cKVAModePrintCfg::Execute(cErrorBucket*)
{
    try {
        TSTRING text;
        // The text is read completely before any of it is written out, so a failed read prints
        // only the error and no part of the configuration.
        cKVUtil::ReadConfigText(mConfigPath, text);
        WriteOut(EncodeForDisplay(text) + u"\n");
        return 0;
    } catch (const eError& e) {
        cKVUtil::DisplayError(e, AppString(STR_APP_NEWLINE) + AppString(STR_ERR_CONFIG_FILE_READ));
        return 1;
    }
}

TSTRING cKVAModePrintCfg::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_PRINT_CFG); }
