/*
 * Builds a policy file from plain text and prints a stored policy back as text. Creation checks
 * the text and unlocks the site key before it locks, backs up and writes the policy file, so a
 * failure in those early steps leaves the old policy untouched. Printing first finds out whether
 * the file is signed and loads the site key file only if it is. CheckPolicyText parses the text
 * twice and works on the process-wide notifier and genre switcher, so it saves their state around
 * the second pass.
 */
#include "kvadmin/policymodes.h"
#include "kvadmin/kvadminpackage.h"

#include "app/textreportviewer.h"
#include "app/apperrors.h"
#include "app/datafilelock.h"
#include "app/apppackage.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fcospeclist.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "platform/nativetext.h"
#include "policy/policyparser.h"

#include <sstream>
#include <vector>

void CheckPolicyText(const std::string& text, cErrorBucket* bucket)
{
    {
        std::istringstream in(text);
        // An error raised here leaves the function and makes Execute refuse the text; an error
        // from the second pass below is only printed as a warning.
        cPolicyParser(in).Check(bucket);
    }
    // The check passes what a run refuses: say so now, while the text can
    // still be mended. The run's own warnings and messages were the check's
    // to give, and the check gives none.
    cGenreSwitcher& genres = cGenreSwitcher::GetInstance();
    const int32_t current = genres.CurrentGenre();
    iUserNotify& notifier = *iUserNotify::GetInstance();
    const int verbosity = notifier.GetVerbosity();
    notifier.SetVerbosity(0);
    try {
        // A new stream, because the first pass has read from its own. The sections and the bucket
        // are never looked at; only a raised error counts.
        std::istringstream in(text);
        std::vector<cGenreSpecListPair> sections;
        cErrorBucketNull quiet;
        cPolicyParser(in).Execute(sections, &quiet);
    } catch (const eError& e) {
        // Restored before the warning is printed, so that it does not come out under level 0. The
        // call after the block serves the path without an error and changes nothing here.
        notifier.SetVerbosity(verbosity);
        PrintWarning(e);
    }
    notifier.SetVerbosity(verbosity);
    // Zero is taken as no genre to go back to, so the switcher is then left as the parser left it.
    if (current != 0)
        genres.SelectGenre(current);
}

// ---------------------------------------------------------------------------
// Create

void cKVAModeCreatePol::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_CREATE_POL, u"", u"create-polfile", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_SITE_PASSPHRASE, u"Q", u"site-passphrase", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_NO_ENCRYPTION, u"e", u"no-encryption", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_PARAMS, u"", u"", cCmdLineParser::OneParam);
    // Only the switches exclude each other. With a site key file named in the configuration, -e is
    // still accepted, and Execute then leaves that key unloaded.
    parser.AddMutEx(ID_KVA_NO_ENCRYPTION, ID_KVA_SITE_KEYFILE);
    parser.AddMutEx(ID_KVA_NO_ENCRYPTION, ID_KVA_SITE_PASSPHRASE);
}

bool cKVAModeCreatePol::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    // A second walk for this mode's own switches; ApplyCommandLine has already taken the shared
    // ones and skipped these.
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        if (it.ArgId() == ID_KVA_NO_ENCRYPTION)
            mNoEncryption = true;
        else if (it.ArgId() == ID_KVA_SITE_PASSPHRASE)
            mSitePassphrase.Take(it.ParamAt(0));
        else if (it.ArgId() == ID_KVA_PARAMS)
            mPlaintextPath = it.ParamAt(0);
    }
    mPlaintextPath = AbsolutePath(mPlaintextPath);
    // AbsolutePath leaves an empty path empty, so a missing parameter is still recognised after
    // resolving.
    if (mPlaintextPath.empty()) {
        cKVUtil::DisplayError(eBadCmdLine(KvadminString(STR_KVA_NO_PLAINTEXT_POL)));
        return false;
    }
    WarnUnlessConfigSignedBySiteKey();
    return true;
}

int cKVAModeCreatePol::Execute(cErrorBucket* errorBucket)
{
    // Prints the reason and yields exit code 1, so each check below can return its result
    // directly.
    const auto refuse = [](int text) {
        cKVUtil::DisplayError(eBadCmdLine(KvadminString(text)));
        return 1;
    };
    if (mPlaintextPath.empty())
        return refuse(STR_KVA_NO_PLAINTEXT_POL);
    if (mPolicyFile.empty())
        return refuse(STR_KVA_NO_POL);
    if (mSiteKeyFile.empty() && !mNoEncryption)
        return refuse(STR_KVA_SITE_KEY_OR_NO_ENCRYPTION);

    iUserNotify::GetInstance()->Notify(2, RuntimeFormat(KvadminString(STR_KVA_USING_PLAINTEXT_POL)),
                                       cKVUtil::DisplayEncode(mPlaintextPath));
    // Read once: the bytes checked are the bytes saved, even if the plaintext file changes in
    // between. A read error is not caught here and passes to the caller.
    const std::string text = ReadWholeFile(mPlaintextPath);
    try {
        CheckPolicyText(text, errorBucket);
    } catch (const eError& e) {
        cKVUtil::DisplayError(e);
        NotifyText(1, KvadminString(STR_KVA_POL_NOT_ALTERED));
        return 1;
    }

    cKeyFile siteKey;
    cPrivateKeyHandle privateKey;
    if (!mNoEncryption) {
        // Done before the lock and the backup, so a wrong passphrase ends the run with the policy
        // file as it was.
        cKVUtil::LoadKeyFile(siteKey, mSiteKeyFile);
        UnlockSiteKey(siteKey, privateKey, mSitePassphrase);
    }
    // Held until the function returns, so it covers both the backup and the write. Taking it after
    // the unlocking means nobody waits on it while a passphrase is typed.
    const cDataFileLock lock(mPolicyFile, cDataFileLock::EXCLUSIVE);
    PrepareReplacement(mPolicyFile);
    // With -e the arguments are false and null, and the empty key handle is never asked for its
    // key.
    cKVUtil::SavePolicyText(mPolicyFile, text, !mNoEncryption, mNoEncryption ? nullptr : privateKey.GetKey());
    return 0;
}

TSTRING cKVAModeCreatePol::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_CREATE_POL); }

// ---------------------------------------------------------------------------
// Print

void cKVAModePrintPol::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_PRINT_POL, u"", u"print-polfile", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam);
}

bool cKVAModePrintPol::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    return true;
}

int cKVAModePrintPol::Execute(cErrorBucket*)
{
    // Unlike creation, printing turns every eError into a message and exit code 1 here, so none
    // reaches the caller.
    try {
        const bool isSigned =
            cKVUtil::IsFileEncrypted(mPolicyFile, cPolicyFile::GetFileHeaderID(), KvadminString(STR_KVA_POL_NOT_PRINTED));
        // Declared outside the branch because its public key is still used when the text is loaded
        // below.
        cKeyFile siteKey;
        if (isSigned) {
            // Checked only for a signed policy; an unsigned one can be printed without any site
            // key file.
            WarnUnlessConfigSignedBySiteKey();
            cKVUtil::LoadKeyFile(siteKey, mSiteKeyFile);
        } else {
            cKVUtil::DisplayError(eKVUtilPolUnencrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
        }
        iUserNotify::GetInstance()->Notify(2, u"%s%s\n", AppString(STR_OPEN_POLICY_FILE),
                                           cKVUtil::DisplayEncode(mPolicyFile));
        std::string text;
        // The public key is enough to read a signed policy, so printing never asks for a
        // passphrase.
        cKVUtil::LoadPolicyText(mPolicyFile, text, isSigned ? siteKey.GetPublicKey() : nullptr);
        // Every byte of the text comes out as it went in; only what cannot be
        // printed is escaped.
        WriteOut(EncodeForDisplay(NativeToWide(text)) + u"\n");
        return 0;
    } catch (const eError& e) {
        cKVUtil::DisplayError(e);
        return 1;
    }
}

TSTRING cKVAModePrintPol::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_PRINT_POL); }
