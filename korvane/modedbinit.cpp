/*
 * Builds a fresh database from the policy and puts it in the place of the configured database
 * file. Init merges the configuration and the switches into mSettings and Execute works from them,
 * so Init has to come first. Execute collects one genre per policy section in memory and saves
 * only at the end, which is why an error during the scan leaves the old file's content alone.
 */
#include "korvane/modedbinit.h"
#include "korvane/dbbuilder.h"
#include "korvane/eventlogentry.h"
#include "korvane/korvanepackage.h"
#include "korvane/policyselection.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/datafilelock.h"
#include "app/fcodatabasefile.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"

namespace korvane {

void cKVModeDbInit::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    static const cSwitchRow kInitSwitches[] = {
        {SW_MODE_INIT, u"", u"init", cCmdLineParser::NoParams},
        {SW_NO_ENCRYPTION, u"e", u"no-encryption", cCmdLineParser::NoParams},
        // No words after the switches.
        {SW_PARAMS, u"", u"", cCmdLineParser::NoParams},
    };
    AddSwitches(parser, kInitSwitches);
    // An unsigned database needs no private key, so a local passphrase or key file given beside -e
    // is refused instead of being ignored.
    parser.AddMutEx(SW_NO_ENCRYPTION, SW_LOCAL_PASSPHRASE);
    parser.AddMutEx(SW_NO_ENCRYPTION, SW_LOCAL_KEYFILE);
}

bool cKVModeDbInit::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    // The configuration is read first so that the switches applied after it override it.
    ReadModeConfig(mSettings, config);
    ApplyCommonSwitches(mSettings, parser);
    if (parser.ArgInList(SW_NO_ENCRYPTION))
        mSettings.sign = false;

    if (!TestRequirements(RequiredFiles(mSettings, false)))
        return false;
    TestConfigSignature(GetConfigFilePath(), mSettings.siteKeyFile);
    return true;
}

int cKVModeDbInit::Execute(cErrorQueue* queue)
{
    const cModeSettings& s = mSettings;
    iUserNotify* notify = iUserNotify::GetInstance();
    cFCODatabaseFile dbFile;
    cDbFileGenreIter genre(dbFile);
    cKeyFile localKey;
    cPrivateKeyHandle privateKey;
    bool keyHeld = false;
    try {
        dbFile.SetFileName(s.dbFile);
        cFileUtil::TestFileWritable(s.dbFile);
        if (mSettings.sign) {
            cKVUtil::LoadKeyFile(localKey, s.localKeyFile);
            // Without late prompting the key is unsealed before the scan, so a wrong passphrase
            // does not cost a long run. keyHeld records this and makes the second unlock further
            // down a no-op.
            if (!s.latePrompting) {
                UnlockLocalKey(privateKey, localKey, s);
                keyHeld = true;
            }
        }

        std::vector<cGenreSpecListPair> policy;
        LoadPolicy(policy, s.policyFile, s.siteKeyFile, queue);
        notify->Notify(1, u"%s", KorvaneString(STR_KV_GENERATING_DB));
        cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
        for (const cGenreSpecListPair& section : policy) {
            switcher.SelectGenre(section.GetGenre());
            notify->Notify(1, RuntimeFormat(KorvaneString(STR_KV_PROCESSING_GENRE)),
                           TSTRING(switcher.GenreToString(section.GetGenre(), true)));
            // AddGenre leaves the iterator on the new genre, and the next lines fill that genre
            // through it. The spec list goes in first because the builder takes its rules from
            // there.
            dbFile.AddGenre(section.GetGenre(), &genre);
            genre.GetSpecList() = section.GetSpecList();
            cDbBuilder::Execute(genre.GetSpecList(), genre.GetDb(), genre.GetGenreHeader().GetPropDisplayer(), queue,
                                s.resetAccessTime);
        }

        FillDbHeaderInfo(&dbFile.GetHeader(), s.policyFile, GetConfigFilePath(), s.dbFile, GetCmdLine(),
                         cAppInit::GetStartTime(), 0);
        if (mSettings.sign && !keyHeld) {
            UnlockLocalKey(privateKey, localKey, s);
            keyHeld = true;
        }
        // The lock is taken only here, after any prompt, and lasts until the try block ends. The
        // backup must precede the save, which replaces the file being copied.
        const cDataFileLock dbLock(s.dbFile, cDataFileLock::EXCLUSIVE);
        cFileUtil::BackupFile(s.dbFile, true);
        cKVUtil::SaveDatabase(s.dbFile, dbFile, mSettings.sign, keyHeld ? privateKey.GetKey() : nullptr);
        privateKey.Release();
    } catch (const eError& e) {
        return ReportFailedRun(s, KorvaneString(STR_KV_ELOG_INIT_FAILED), e);
    }

    notify->Notify(1, u"%s", KorvaneString(STR_KV_INIT_SUCCESS));
    if (s.syslogReporting)
        WriteEventLogEntry(EVENT_LEVEL_SUCCESS, KorvaneString(STR_KV_ELOG_INIT) + s.dbFile);
    return 0;
}

TSTRING cKVModeDbInit::GetModeUsage() { return KorvaneString(STR_KV_USAGE_DBINIT); }

} // namespace korvane
