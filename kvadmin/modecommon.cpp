/*
 * Turns configuration values and parsed switches into the settings that the administration modes
 * run on, and supplies their helpers for passphrases, file replacement and output. A mode's Init
 * calls ReadConfigValues first and ApplyCommandLine second: both write the same members, so the
 * later call wins. The check of the configuration's signature needs the final site key path and
 * therefore follows both. Output goes either straight to the standard streams or through the
 * process-wide notifier, whose verbosity ApplyCommandLine sets.
 */
#include "kvadmin/modecommon.h"

#include "app/apperrors.h"
#include "app/appinit.h"
#include "app/configfile.h"
#include "app/configkeys.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/archive.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "kvadmin/kvadminpackage.h"
#include "platform/textout.h"
#include "platform/winmain.h"

#include <algorithm>
#include <climits>

namespace {

// "true" in any case; the configuration's words are ASCII.
bool IsTrue(TSTRING value)
{
    // Only A to Z is folded and nothing is trimmed: "TRUE" and "True" match, "1" or "true " with a
    // trailing space do not.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](TCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<TCHAR>(c - u'A' + u'a') : c; });
    return value == u"true";
}

void MakeAbsolute(TSTRING& path, const TSTRING& base) { path = AbsolutePath(path, base); }

} // namespace

void cPassphrase::Take(const TSTRING& argument)
{
    // Kept apart from the text so that an empty passphrase still counts as given: Get then returns
    // an empty string, not null, and no prompt follows.
    given = true;
    text = WideToUcs2(argument);
    // Must come after the copy above, since it overwrites the program's argument.
    WipeProgramArgument(argument);
}

void cKVAModeCommon::AddCommonSwitches(cCmdLineParser& parser)
{
    parser.AddArg(ID_KVA_HELP, u"?", u"help", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_MODE, u"m", u"", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_VERBOSE, u"v", u"verbose", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_SILENT, u"s", u"silent", cCmdLineParser::NoParams);
    // Shares the id of --silent, so the exclusion below and ApplyCommandLine cover --quiet too.
    parser.AddArg(ID_KVA_SILENT, u"", u"quiet", cCmdLineParser::NoParams);
    parser.AddArg(ID_KVA_CFGFILE, u"c", u"cfgfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_POLFILE, u"p", u"polfile", cCmdLineParser::OneParam);
    parser.AddMutEx(ID_KVA_VERBOSE, ID_KVA_SILENT);
}

void cKVAModeCommon::AddKeySwitches(cCmdLineParser& parser)
{
    parser.AddArg(ID_KVA_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_LOCAL_KEYFILE, u"L", u"local-keyfile", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_SITE_PASSPHRASE_FILES, u"Q", u"site-passphrase", cCmdLineParser::OneParam);
    parser.AddArg(ID_KVA_LOCAL_PASSPHRASE, u"P", u"local-passphrase", cCmdLineParser::OneParam);
}

void cKVAModeCommon::TakePassphrases(const cCmdLineParser& parser, cPassphrase& site, cPassphrase& local)
{
    // Policy creation registers its -Q as ID_KVA_SITE_PASSPHRASE and takes it in its own Init;
    // this loop would not find it.
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        if (it.ArgId() == ID_KVA_SITE_PASSPHRASE_FILES)
            site.Take(it.ParamAt(0));
        else if (it.ArgId() == ID_KVA_LOCAL_PASSPHRASE)
            local.Take(it.ParamAt(0));
    }
}

void cKVAModeCommon::ReadConfigValues(const cConfigFile* config)
{
    if (!config)
        return;
    config->Lookup(kCfgPolFile, mPolicyFile);
    config->Lookup(kCfgSiteKeyFile, mSiteKeyFile);
    config->Lookup(kCfgLocalKeyFile, mLocalKeyFile);
    TSTRING late;
    if (config->Lookup(kCfgLatePrompting, late) && IsTrue(late))
        mLatePrompting = true;
    const TSTRING programDir = cAppInit::GetExecutableDir();
    // Must happen before ApplyCommandLine, which resolves against the current directory: a
    // relative "site.key" from the configuration would otherwise be sought where the tool was
    // started.
    for (TSTRING* path : {&mPolicyFile, &mSiteKeyFile, &mLocalKeyFile})
        MakeAbsolute(*path, programDir);
}

void cKVAModeCommon::ApplyCommandLine(const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        switch (it.ArgId()) {
        case ID_KVA_VERBOSE:
            mVerbosity = 2;
            break;
        case ID_KVA_SILENT:
            mVerbosity = 0;
            break;
        case ID_KVA_SITE_KEYFILE:
            mSiteKeyFile = it.ParamAt(0);
            mSiteKeyFileGiven = true;
            break;
        case ID_KVA_LOCAL_KEYFILE:
            mLocalKeyFile = it.ParamAt(0);
            mLocalKeyFileGiven = true;
            break;
        case ID_KVA_POLFILE:
            mPolicyFile = it.ParamAt(0);
            break;
        // Switches belonging to one mode are left to its own Init, which walks the parser again.
        default:
            break;
        }
    }
    for (TSTRING* path : {&mPolicyFile, &mSiteKeyFile, &mLocalKeyFile})
        MakeAbsolute(*path, TSTRING());
    // Runs without -v or -s too; the notifier then gets the default level, 1.
    iUserNotify::GetInstance()->SetVerbosity(mVerbosity);
}

void cKVAModeCommon::WarnUnlessConfigSignedBySiteKey() const
{
    if (mConfigFilePath.empty())
        return;
    try {
        // An unsigned configuration is reported by a false result, a different key by an
        // exception, so both paths are needed.
        if (!cKVUtil::CheckCfgSiteKey(mConfigFilePath, mSiteKeyFile))
            cKVUtil::DisplayError(eKVCfgUnencrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
    } catch (const eKVUtilCfgKeyMismatch& e) {
        PrintWarning(e);
    }
}

void UnlockSiteKey(cKeyFile& keyFile, cPrivateKeyHandle& privateKey, const cPassphrase& passphrase)
{
    cKVUtil::UnlockPrivateKeyHandle(privateKey, keyFile, passphrase.Get(), cKVUtil::KEY_SITE,
                                    cKVUtil::PASSPHRASE_DELAY);
}

void PrepareReplacement(const TSTRING& path)
{
    // Tested first, so that a target that cannot be written is refused before a backup is made.
    cFileUtil::TestFileWritable(path);
    cFileManip::BackupFile(path);
}

bool NoFilesNamed(const std::vector<TSTRING>& files)
{
    if (!files.empty())
        return false;
    cKVUtil::DisplayError(eBadCmdLine(KvadminString(STR_KVA_NO_FILES)));
    return true;
}

TSTRING AbsolutePath(const TSTRING& path, const TSTRING& base)
{
    TSTRING full;
    // An empty path means a setting nobody gave, and the modes test for that; resolving it could
    // turn it into the base directory.
    if (path.empty() || !iFSServices::GetInstance().MakeFullPath(full, path, base))
        return path;
    return full;
}

void WriteOut(const TSTRING& text) { WriteText(eStream::Out, text, true); }
void WriteErr(const TSTRING& text)
{
    // Flushed first so that, where both streams reach one console, the error appears after the
    // output written before it.
    FlushText(eStream::Out);
    WriteText(eStream::Err, text, true);
}

std::string ReadWholeFile(const TSTRING& path)
{
    cFileArchive file;
    file.OpenRead(path.c_str());
    const int64_t length = file.GetLength();
    // ReadBytes takes an int. A file of 2147483647 bytes still passes; one byte more would not fit
    // the cast below.
    if (length > INT32_MAX)
        throw eArchiveRead(path, TSTRING());
    std::string bytes(static_cast<size_t>(length), '\0');
    // A short read, as when the file shrinks after its length was taken, raises an error instead
    // of returning text padded with zero bytes.
    if (file.ReadBytes(bytes.data(), static_cast<int>(length)) != static_cast<int>(length))
        throw eArchiveRead(path, TSTRING());
    file.Close();
    return bytes;
}

void PrintWarning(const eError& error, uint32_t flags)
{
    // The caller's error is const, so the flags are added to a copy; OR keeps those it already
    // had.
    ePoly warning(error);
    warning.SetFlags(error.GetFlags() | flags);
    cKVUtil::DisplayError(warning);
}

// The text is an argument and not the format, so a percent sign in it is printed as it stands.
void NotifyText(int level, const TSTRING& text) { iUserNotify::GetInstance()->Notify(level, u"%s", text); }
