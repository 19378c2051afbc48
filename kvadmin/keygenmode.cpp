/*
 * Creates the site and local key files from paths given on the command line. Execute first refuses
 * contradictory switches and two names of one file, then asks about overwriting and tests that the
 * files can be written, and only then turns to GenerateOne, site key before local key. GenerateOne
 * settles the passphrase, backs up the old file and calls GenerateKeyFile, which runs KeyGenWorker
 * on a second thread. The two threads meet in one cKeyGenParams record on the main thread's stack,
 * so the worker must be joined before that record or the passphrase buffer goes away.
 */
#include "kvadmin/keygenmode.h"
#include "kvadmin/kvadminpackage.h"

#include "app/apppackage.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "crypto/cryptoerrors.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "platform/win32file.h"
#include "platform/win32system.h"

#include <optional>
#include <thread>

namespace {

constexpr DWORD kDotInterval = 666; // milliseconds
constexpr int kPassphraseAttempts = 3;

// The identity of an existing object, through links: its volume and file
// index.
std::optional<std::pair<DWORD, ULONGLONG>> ObjectIdentity(const TSTRING& path)
{
    // Access 0 is enough to query the object's identity without reading it.
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory, which NameSameFile needs for
    // the parent directories.
    HANDLE object = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (object == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(object, &info);
    CloseHandle(object);
    if (!ok)
        return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// The directory part and the last component of a path. A POSIX path is
// separated by "/" alone (a backslash is an ordinary character in it); a
// path in drive form by either.
std::pair<TSTRING, TSTRING> SplitLastComponent(const TSTRING& path)
{
    const bool posix = !path.empty() && path[0] == u'/';
    const size_t cut = path.find_last_of(posix ? u"/" : u"/\\");
    if (cut == TSTRING::npos)
        return {u".", path};
    // A separator that is the first character stays, since it is the root: "/site.key" gives "/"
    // and "site.key", while "/keys/site.key" gives "/keys" and "site.key".
    return {cut == 0 ? path.substr(0, 1) : path.substr(0, cut), path.substr(cut + 1)};
}

// Status 3 is reported as a failed write; any other failure, a missing file name included, reads
// as an error generating the key. A null name prints as empty.
void WriteKeyGenFailure(int32_t status, const TCHAR* fileName)
{
    const TSTRING name = cKVUtil::DisplayEncode(fileName ? fileName : u"");
    if (status == KEYGEN_WRITE_FAILED)
        WriteErr(u"\n" + KvadminString(STR_KVA_NOT_WRITTEN_TO) + name + u"\n");
    WriteErr(u"\n" + KvadminString(STR_KVA_ERROR_GENERATING) + name + KvadminString(STR_KVA_NOT_WRITTEN) + u"\n");
}

} // namespace

int32_t KeyWorkerStatus(const std::function<void()>& generate, const std::function<void()>& write) noexcept
{
    // The inner handlers tell the two steps apart by which call threw. The outer one takes the
    // rest, since an exception leaving a noexcept function ends the process.
    try {
        try {
            generate();
        } catch (const eKeyFile&) {
            return KEYGEN_FAILED;
        }
        try {
            write();
        } catch (const eKeyFile&) {
            return KEYGEN_WRITE_FAILED;
        }
    } catch (...) {
        // Whatever else goes wrong on the worker stays on the worker.
        return KEYGEN_FAILED;
    }
    return KEYGEN_OK;
}

void KeyGenWorker(cKeyGenParams* params) noexcept
{
    int32_t status = KEYGEN_NO_FILE_NAME;
    if (params->fileName && params->fileName[0] != 0) {
        cKeyFile keyFile;
        status = KeyWorkerStatus(
            [&] { keyFile.GenerateKeys(params->keyBits, params->passphrase, params->passphraseLength); },
            [&] { keyFile.WriteFile(params->fileName); });
    }
    params->status = status;
    // The flag is set last: the release store pairs with the acquire load in GenerateKeyFile, so a
    // thread that sees it set also sees the status.
    params->done.store(true, std::memory_order_release);
}

bool GenerateKeyFile(const TCHAR* fileName, cUcs2String passphrase, int keyBits)
{
    passphrase.SwapBytes();
    iUserNotify& notifier = *iUserNotify::GetInstance();
    notifier.Notify(1, u"%s", KvadminString(STR_KVA_GENERATING_KEY));

    cKeyGenParams params;
    params.passphrase = passphrase.GetData();
    // The length counts bytes, two to a unit: a passphrase of 8 units gives 16. The buffer belongs
    // to this function's own copy, so neither the byte swap nor the worker's overwriting reaches
    // the caller's string.
    params.passphraseLength = 2 * passphrase.GetLength();
    params.fileName = fileName;
    params.keyBits = keyBits;
    {
        // The jthread joins at the end of this block, also when printing a dot throws, so params
        // and the passphrase outlive the worker.
        std::jthread worker(KeyGenWorker, &params);
        while (!params.done.load(std::memory_order_acquire)) {
            if (notifier.GetVerbosity() > 0)
                WriteOut(u".");
            // The flag is looked at once per interval, so a key finished just after a check is
            // noticed up to 666 ms later.
            Sleep(kDotInterval);
        }
    }
    if (params.status == KEYGEN_OK) {
        notifier.Notify(1, u"%s", KvadminString(STR_KVA_GENERATION_COMPLETE));
        return true;
    }
    WriteKeyGenFailure(params.status, fileName);
    return false;
}

bool NameSameFile(const TSTRING& first, const TSTRING& second)
{
    if (first == second)
        return true;
    const auto a = ObjectIdentity(first);
    const auto b = ObjectIdentity(second);
    // Identities decide as soon as one of the paths could be looked up; if the other could not, a
    // value compared with an empty optional gives false.
    if (a || b)
        return a == b;
    const auto [firstDir, firstName] = SplitLastComponent(first);
    const auto [secondDir, secondName] = SplitLastComponent(second);
    if (firstName != secondName)
        return false;
    const auto da = ObjectIdentity(firstDir);
    // The test of da keeps two directories that cannot be looked up, both empty optionals, from
    // comparing equal.
    return da && da == ObjectIdentity(secondDir);
}

// ---------------------------------------------------------------------------

void cKVAModeGenerateKeys::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    parser.AddArg(ID_KVA_GENERATE_KEYS, u"", u"generate-keys", cCmdLineParser::NoParams);
    AddKeySwitches(parser);
}

bool cKVAModeGenerateKeys::Init(const cConfigFile*, const cCmdLineParser& parser)
{
    ApplyCommandLine(parser);
    TakePassphrases(parser, mSitePassphrase, mLocalPassphrase);
    if (mSitePassphrase.given || mLocalPassphrase.given)
        iUserNotify::GetInstance()->Notify(2, u"%s", KvadminString(STR_KVA_USING_SUPPLIED_PASSPHRASES));
    return true;
}

int cKVAModeGenerateKeys::Execute(cErrorBucket*)
{
    const auto refuse = [](int text) {
        cKVUtil::DisplayError(eBadCmdLine(KvadminString(text)));
        return 1;
    };
    // An empty path is refused even when the other key file is named properly.
    if ((!mSiteKeyFileGiven && !mLocalKeyFileGiven) || (mSiteKeyFileGiven && mSiteKeyFile.empty())
        || (mLocalKeyFileGiven && mLocalKeyFile.empty()))
        return refuse(STR_KVA_SITE_OR_LOCAL_KEY);
    if (mSitePassphrase.given && !mSiteKeyFileGiven)
        return refuse(STR_KVA_SITE_PASS_WITHOUT_KEY);
    if (mLocalPassphrase.given && !mLocalKeyFileGiven)
        return refuse(STR_KVA_LOCAL_PASS_WITHOUT_KEY);
    // Two names of one file (the same path, a link, another path to the same
    // directory) would let the local key replace the site key.
    if (mSiteKeyFileGiven && mLocalKeyFileGiven && NameSameFile(mSiteKeyFile, mLocalKeyFile))
        return refuse(STR_KVA_KEYFILES_IDENTICAL);

    const struct {
        bool given;
        const TSTRING& path;
        int exists1, exists2;
    } keys[] = {{mSiteKeyFileGiven, mSiteKeyFile, STR_KVA_SITE_KEY_EXISTS_1, STR_KVA_SITE_KEY_EXISTS_2},
                {mLocalKeyFileGiven, mLocalKeyFile, STR_KVA_LOCAL_KEY_EXISTS_1, STR_KVA_LOCAL_KEY_EXISTS_2}};
    // Both questions come before any key is generated, so a No to the second also keeps the first
    // file from being replaced.
    for (const auto& key : keys)
        if (key.given && cFileUtil::FileExists(key.path)
            && !cKVUtil::AskYesNo(KvadminString(key.exists1) + cKVUtil::DisplayEncode(key.path)
                                  + KvadminString(key.exists2)))
            return 1;
    if (mLocalKeyFileGiven)
        cFileUtil::TestFileWritable(mLocalKeyFile);
    if (mSiteKeyFileGiven)
        cFileUtil::TestFileWritable(mSiteKeyFile);

    if (mSiteKeyFileGiven && !GenerateOne(true))
        return 1;
    if (mLocalKeyFileGiven && !GenerateOne(false))
        return 1;
    return 0;
}

bool cKVAModeGenerateKeys::AskNewPassphrase(bool site, cUcs2String& passphrase)
{
    // One run may ask for two passphrases; the flag shows the advice before the first only.
    if (!mAdviceShown) {
        iUserNotify::GetInstance()->Notify(1, u"%s", KvadminString(STR_KVA_PASSPHRASE_HINT));
        mAdviceShown = true;
    }
    const TSTRING newline = AppString(STR_APP_NEWLINE);
    for (int attempt = 0; attempt < kPassphraseAttempts; ++attempt) {
        cUcs2String confirmation;
        WriteOut(KvadminString(site ? STR_KVA_ENTER_SITE_PASS : STR_KVA_ENTER_LOCAL_PASS));
        cKVUtil::ReadHiddenLine(passphrase);
        WriteOut(newline);
        WriteOut(KvadminString(site ? STR_KVA_VERIFY_SITE_PASS : STR_KVA_VERIFY_LOCAL_PASS));
        cKVUtil::ReadHiddenLine(confirmation);
        WriteOut(newline);
        if (passphrase.Compare(confirmation) == 0)
            return true;
        WriteOut(AppString(site ? STR_ERR_WRONG_PASSPHRASE_SITE : STR_ERR_WRONG_PASSPHRASE_LOCAL) + u"\n");
    }
    // After the third mismatch the caller is not left holding the last unconfirmed entry.
    passphrase.Resize(0);
    return false;
}

bool cKVAModeGenerateKeys::GenerateOne(bool site)
{
    const cPassphrase& given = site ? mSitePassphrase : mLocalPassphrase;
    const TSTRING& path = site ? mSiteKeyFile : mLocalKeyFile;
    cUcs2String passphrase = given.text;
    // The question comes before the backup below, so after three mismatches the old key file is
    // neither backed up nor replaced.
    if (!given.given && !AskNewPassphrase(site, passphrase))
        return false;
    iUserNotify::GetInstance()->Notify(2, RuntimeFormat(KvadminString(site ? STR_KVA_GENERATING_SITE_KEY
                                                                          : STR_KVA_GENERATING_LOCAL_KEY)),
                                       cKVUtil::DisplayEncode(path));
    // The old key file is the only copy of the key that signed every file
    // before: when it cannot be backed up, it is not replaced.
    cFileManip::BackupFile(path);
    return GenerateKeyFile(path.c_str(), passphrase, kGeneratedKeyBits);
}

TSTRING cKVAModeGenerateKeys::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_GENERATE_KEYS); }
