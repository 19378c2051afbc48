#include "korvane/modepolupdate.h"
#include "korvane/dbbuilder.h"
#include "korvane/korvanepackage.h"
#include "korvane/modedbupdate.h"
#include "korvane/policyselection.h"
#include "korvane/policyupdater.h"
#include "korvane/eventlogentry.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/datafilelock.h"
#include "app/fcodatabasefile.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "platform/textout.h"
#include "platform/win32fs.h"
#include "platform/winmain.h"

#include <algorithm>

namespace korvane {

namespace {

const cSwitchRow kPolicyUpdateSwitches[] = {
    {SW_MODE_UPDATE_POLICY, u"", u"update-policy", cCmdLineParser::NoParams},
    // The local passphrase (-P) is one of the common switches.
    {SW_SITE_PASSPHRASE, u"Q", u"site-passphrase", cCmdLineParser::OneParam},
    {SW_SECURE_MODE, u"Z", u"secure-mode", cCmdLineParser::OneParam},
    {SW_POLICY_TEXT, u"", u"", cCmdLineParser::OneParam},
};

TSTRING GenreName(int32_t genre)
{
    const TCHAR* name = cGenreSwitcher::GetInstance().GenreToString(genre, true);
    return name ? TSTRING(name) : TSTRING();
}

// A staged file that is removed unless it was put in place.
class cStagedFile {
public:
    explicit cStagedFile(const TSTRING& name) : mName(name) {}
    ~cStagedFile()
    {
        if (!mPlaced)
            DeleteFileW(mName.c_str());
    }
    cStagedFile(const cStagedFile&) = delete;
    cStagedFile& operator=(const cStagedFile&) = delete;

    // One rename over the target, synced; eArchiveWrite naming the target
    // when it fails (the target is then as it was).
    void PutInPlace(const TSTRING& target)
    {
        if (!MoveFileExW(mName.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw eArchiveWrite(target, iFSServices::GetInstance().GetSystemErrorText());
        mPlaced = true;
    }

private:
    TSTRING mName;
    bool mPlaced = false;
};

void NotifyWrote(int textId, const TSTRING& fileName)
{
    iUserNotify::GetInstance()->Notify(1, u"%s%s\n", AppString(textId), cKVUtil::DisplayEncode(fileName));
}

// The key file's private key unsealed into the handle, with the passphrase
// given on the command line or asked for.
void UnlockKey(cPrivateKeyHandle& handle, cKeyFile& keyFile, const cUcs2String& passphrase, bool given, int kind)
{
    cKVUtil::UnlockPrivateKeyHandle(handle, keyFile, given ? passphrase.GetCString() : nullptr, kind,
                                    cKVUtil::PASSPHRASE_DELAY);
}

} // namespace

void ReplacePolicyAndDatabase(const TSTRING& policyFile, const TSTRING& stagedPolicy, const TSTRING& dbFile,
                              const TSTRING& stagedDb)
{
    cStagedFile newPolicy(stagedPolicy);
    cStagedFile newDb(stagedDb);
    const bool policyExisted = cFileUtil::FileExists(policyFile);
    const TSTRING policyBackup = policyFile + iFSServices::GetInstance().GetBackupExtension();
    cFileManip::BackupFile(policyFile);
    cFileUtil::BackupFile(dbFile, true);

    newPolicy.PutInPlace(policyFile);
    try {
        newDb.PutInPlace(dbFile);
    } catch (const eArchive& e) {
        // The old policy goes back beside the old database.
        const bool restored = policyExisted ? CopyFileW(policyBackup.c_str(), policyFile.c_str(), FALSE)
                                            : DeleteFileW(policyFile.c_str());
        if (restored)
            throw;
        throw eArchiveWrite(dbFile, e.GetMsg() + u"\nThe new policy file stays in place; the old one is "
                                    + (policyExisted ? policyBackup : TSTRING(u"gone")) + u".");
    }
}

void cKVModePolUpdate::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    AddSwitches(parser, kPolicyUpdateSwitches);
}

bool cKVModePolUpdate::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    cSettings& s = mSettings;
    ReadModeConfig(s, config);
    ApplyCommonSwitches(s, parser);
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        switch (it.ArgId()) {
        case SW_SECURE_MODE:
            if (!ParseSecureMode(it.ParamAt(0), s.secureModeHigh))
                return false;
            break;
        case SW_POLICY_TEXT: {
            s.policyTextFile = it.ParamAt(0);
            TSTRING full;
            if (iFSServices::GetInstance().MakeFullPath(full, s.policyTextFile, TSTRING()))
                s.policyTextFile = full;
            break;
        }
        case SW_SITE_PASSPHRASE:
            s.sitePassphrase = WideToUcs2(it.ParamAt(0));
            s.sitePassphraseGiven = true;
            WipeProgramArgument(it.ParamAt(0));
            break;
        default:
            break;
        }
    }
    if (!TestRequirements(RequiredFiles(s, false)))
        return false;
    if (s.sitePassphraseGiven)
        s.latePrompting = false;
    TestConfigSignature(GetConfigFilePath(), s.siteKeyFile);
    return true;
}

namespace {

// One policy update's steps and what they share: the new policy, the keys,
// the database and which of the files are signed.
class cPolicyUpdateRun {
public:
    cPolicyUpdateRun(const cKVModePolUpdate::cSettings& settings, const TSTRING& configPath, cErrorQueue* queue)
        : s(settings), mConfigPath(configPath), mQueue(queue)
    {
    }

    // Reads the policy text (once: what was parsed is what the policy file
    // will hold), the keys and the database, and tells whether the current
    // policy file is signed.
    void Load()
    {
        LoadPlainTextPolicy(mPolicy, s.policyTextFile, mQueue, &mPolicyText);
        cKVUtil::LoadKeyFile(mLocalKey, s.localKeyFile);
        cKVUtil::LoadKeyFile(mSiteKey, s.siteKeyFile);
        cKVUtil::LoadDatabase(s.dbFile, mDb, mLocalKey.GetPublicKey(), mDbSigned);
        TestDatabaseCreator(mDb.GetHeader().GetCreator());
        if (!mDbSigned)
            WarnUnsignedDatabase(s.localPassphraseGiven);
        // A policy file whose header cannot be read counts as signed.
        try {
            cFileManip current(s.policyFile);
            mPolicySigned = current.GetEncoding() == ENCODING_SIGNED;
        } catch (const eError&) {
        }
    }

    // The private keys the signed files need, each asked for once.
    void UnlockLocal()
    {
        if (mDbSigned && !mLocalHeld) {
            UnlockKey(mLocalPrivate, mLocalKey, s.localPassphrase, s.localPassphraseGiven, cKVUtil::KEY_LOCAL);
            mLocalHeld = true;
        }
    }
    void UnlockSite()
    {
        if (mPolicySigned && !mSiteHeld) {
            UnlockKey(mSitePrivate, mSiteKey, s.sitePassphrase, s.sitePassphraseGiven, cKVUtil::KEY_SITE);
            mSiteHeld = true;
        }
    }

    // Brings every section of the new policy into the database: a genre the
    // database has is updated under its new rules, a new one is recorded
    // whole. False when secure mode high met a violation.
    bool UpdateSections()
    {
        const int updaterFlags = (s.secureModeHigh ? cPolicyUpdater::FLAG_SECURE_MODE : 0)
                                 | (s.resetAccessTime ? cPolicyUpdater::FLAG_RESET_ACCESS_TIME : 0);
        cDbFileGenreIter genre(mDb);
        for (const cGenreSpecListPair& section : mPolicy) {
            const int32_t id = section.GetGenre();
            cGenreSwitcher::GetInstance().SelectGenre(id);
            if (genre.SeekToGenre(id)) {
                cPolicyUpdater updater(id, genre.GetSpecList(), section.GetSpecList(), genre.GetDb(), mQueue);
                if (!updater.Execute(updaterFlags) && s.secureModeHigh)
                    return false;
                genre.GetSpecList() = section.GetSpecList();
            } else {
                iUserNotify::GetInstance()->Notify(1, RuntimeFormat(KorvaneString(STR_KV_PU_ADDING_SECTION)),
                                                   GenreName(id));
                mDb.AddGenre(id, &genre);
                genre.GetSpecList() = section.GetSpecList();
                cDbBuilder::Execute(genre.GetSpecList(), genre.GetDb(), genre.GetGenreHeader().GetPropDisplayer(),
                                    mQueue, s.resetAccessTime);
            }
        }
        return true;
    }

    // Removes the genres the new policy no longer has.
    void RemoveDroppedGenres()
    {
        cDbFileGenreIter genre(mDb);
        for (genre.SeekBegin(); !genre.Done();) {
            const int32_t id = genre.GetGenre();
            if (std::any_of(mPolicy.begin(), mPolicy.end(),
                            [id](const auto& section) { return section.GetGenre() == id; }))
                genre.Next();
            else
                genre.Remove();
        }
    }

    // Stamps the database's header, writes both files beside their places
    // and puts them in place together.
    void WriteFiles()
    {
        cFCODbHeader& header = mDb.GetHeader();
        header.SetCreator(cKVUtil::GetUserName());
        header.SetPolicyFilename(s.policyFile);
        header.SetConfigFilename(mConfigPath);
        header.SetLastDBUpdateTime(cAppInit::GetStartTime());
        const TSTRING stagedPolicy = cKVUtil::StagePolicyText(s.policyFile, mPolicyText, mPolicySigned,
                                                              mSiteHeld ? mSitePrivate.GetKey() : nullptr);
        TSTRING stagedDb;
        try {
            stagedDb = cKVUtil::StageDatabase(s.dbFile, mDb, mDbSigned, mLocalHeld ? mLocalPrivate.GetKey() : nullptr);
        } catch (...) {
            DeleteFileW(stagedPolicy.c_str());
            throw;
        }
        ReplacePolicyAndDatabase(s.policyFile, stagedPolicy, s.dbFile, stagedDb);
        NotifyWrote(STR_WRITE_POLICY_FILE, s.policyFile);
        NotifyWrote(STR_WRITE_DB_FILE, s.dbFile);
        mSitePrivate.Release();
        mLocalPrivate.Release();
    }

private:
    const cKVModePolUpdate::cSettings& s;
    const TSTRING mConfigPath;
    cErrorQueue* mQueue;
    cKeyFile mLocalKey;
    cKeyFile mSiteKey;
    cPrivateKeyHandle mLocalPrivate;
    cPrivateKeyHandle mSitePrivate;
    std::vector<cGenreSpecListPair> mPolicy;
    std::string mPolicyText;
    cFCODatabaseFile mDb;
    bool mDbSigned = false;
    bool mPolicySigned = true;
    bool mLocalHeld = false;
    bool mSiteHeld = false;
};

} // namespace

int cKVModePolUpdate::Execute(cErrorQueue* queue)
{
    const cSettings& s = mSettings;
    cPolicyUpdateRun run(s, GetConfigFilePath(), queue);
    try {
        cFileUtil::TestFileWritable(s.policyFile);
        cFileUtil::TestFileWritable(s.dbFile);
        const cDataFileLock policyLock(s.policyFile, cDataFileLock::EXCLUSIVE);
        const cDataFileLock dbLock(s.dbFile, cDataFileLock::EXCLUSIVE);
        run.Load();
        if (!s.latePrompting) {
            run.UnlockLocal();
            run.UnlockSite();
        }
        if (!run.UpdateSections()) {
            WriteText(eStream::Out, KorvaneString(STR_KV_POLUPDATE_NOT_ALTERED) + u"\n", true);
            return EXIT_CODE_FAILURE;
        }
        run.RemoveDroppedGenres();
        run.UnlockSite();
        run.UnlockLocal();
        run.WriteFiles();
    } catch (const eError& e) {
        return ReportFailedRun(s, KorvaneString(STR_KV_ELOG_POLUPDATE_FAILED), e);
    }
    if (s.syslogReporting)
        WriteEventLogEntry(EVENT_LEVEL_SUCCESS, KorvaneString(STR_KV_ELOG_POLUPDATE) + s.dbFile);
    return 0;
}

TSTRING cKVModePolUpdate::GetModeUsage() { return KorvaneString(STR_KV_USAGE_POLUPDATE); }

} // namespace korvane
