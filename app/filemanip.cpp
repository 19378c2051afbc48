/*
 * Reads a data file's header once into mHeader and lets the type ID and encoding found there
 * decide how the rest of the file is handled. TestKey and ChangeEncryption branch on that ID to
 * the matching cKVUtil load and save functions, so a new kind of file needs a branch in both. The
 * accessors and ChangeEncryption fetch the header on demand, whereas TestKey relies on an earlier
 * call having done so. ChangeEncryption settles the keys first, then locks, loads, backs up and
 * saves, in that order.
 */
#include "app/filemanip.h"
#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/datafilelock.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/kvutil.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/fsservices.h"
#include "core/serializerimpl.h"
#include "core/usernotify.h"
#include "crypto/crypto.h"
#include "fco/fileutil.h"

#include <memory>
#include <string>

namespace {

// Lowers the notifier from verbose to normal while it lives.
class cNormalVerbosity {
public:
    // The level is sampled once. Just the exact value 2 is lowered, so with another setting
    // neither this constructor nor the destructor changes the notifier.
    cNormalVerbosity() : mVerbose(iUserNotify::GetInstance()->GetVerbosity() == 2)
    {
        if (mVerbose)
            iUserNotify::GetInstance()->SetVerbosity(1);
    }
    // Runs on a normal return and while an exception unwinds, so the early returns in TestKey
    // restore the level too.
    ~cNormalVerbosity()
    {
        if (mVerbose)
            iUserNotify::GetInstance()->SetVerbosity(2);
    }
    // A copy would raise the level again when it died, while the first object was still meant to
    // hold it down.
    cNormalVerbosity(const cNormalVerbosity&) = delete;
    cNormalVerbosity& operator=(const cNormalVerbosity&) = delete;

private:
    bool mVerbose;
};

// The text of a configuration file and the key its header holds (none for
// an unsigned file).
std::unique_ptr<cElGamalSigPublicKey> ReadConfigWithKey(const TSTRING& fileName, TSTRING& text)
{
    cMemoryArchive keyBlob;
    cKVUtil::ReadConfigText(fileName, text, &keyBlob);
    // ReadConfigText writes to the archive for a signed file alone, so a length of 0 means
    // unsigned.
    if (keyBlob.GetLength() == 0)
        return nullptr;
    return std::make_unique<cElGamalSigPublicKey>(keyBlob.GetBuffer(), static_cast<int>(keyBlob.GetLength()));
}

} // namespace

cFileManip::cFileManip(const TSTRING& fileName) : mFileName(fileName) {}
cFileManip::~cFileManip() = default;

void cFileManip::LoadHeader()
{
    if (mLoaded)
        return;
    // Tested ahead of the open, so that a missing file gets its own error and not the general read
    // error.
    if (!cFileUtil::FileExists(mFileName))
        throw eFileManipFileNotFound(mFileName);
    cFileArchive file;
    try {
        file.OpenRead(mFileName.c_str());
    } catch (const eArchive&) {
        throw eFileManipFileRead(mFileName);
    }
    // Archive and serializer errors become one, so the caller sees a header failure whichever
    // layer noticed it.
    try {
        cSerializerImpl serializer(&file, cSerializerImpl::S_READ, TSTRING());
        mHeader.Read(&serializer);
    } catch (const eArchive&) {
        throw eFileManipHeaderNotFound(mFileName);
    } catch (const eSerializer&) {
        throw eFileManipHeaderNotFound(mFileName);
    }
    file.Close();
    // Set last: set any earlier, a failed read would leave the accessors answering from a partly
    // filled mHeader.
    mLoaded = true;
}

int cFileManip::GetEncoding()
{
    LoadHeader();
    return mHeader.GetEncoding();
}

const cFileHeaderID& cFileManip::GetHeaderID()
{
    LoadHeader();
    return mHeader.GetId();
}

int32_t cFileManip::GetFileVersion()
{
    LoadHeader();
    return mHeader.GetVersion();
}

bool cFileManip::UseSiteKey(const cFileHeaderID& id)
{
    return id.IsEqual(cConfigFile::GetFileHeaderID()) || id.IsEqual(cPolicyFile::GetFileHeaderID());
}

bool cFileManip::TestKey(const cElGamalSigPublicKey& key)
{
    if (!mLoaded)
        return false;
    cNormalVerbosity quieter;
    const cFileHeaderID& id = mHeader.GetId();
    bool wasSigned = false;
    try {
        if (id.IsEqual(cFCODatabaseFile::GetFileHeaderID())) {
            cFCODatabaseFile db;
            cKVUtil::LoadDatabase(mFileName, db, &key, wasSigned);
        } else if (id.IsEqual(cFCOReport::GetFileHeaderID())) {
            cFCOReportHeader header;
            cFCOReport report;
            cKVUtil::LoadReport(mFileName, header, report, &key, wasSigned);
        } else if (id.IsEqual(cConfigFile::GetFileHeaderID())) {
            TSTRING text;
            // A signed configuration file is verified with the key it carries, so a successful
            // read says nothing yet about the key given. The comparison supplies that.
            std::unique_ptr<cElGamalSigPublicKey> own = ReadConfigWithKey(mFileName, text);
            if (own && !own->IsEqual(key))
                return false;
        } else if (id.IsEqual(cPolicyFile::GetFileHeaderID())) {
            std::string text;
            cKVUtil::LoadPolicyText(mFileName, text, &key);
        } else {
            return false;
        }
    } catch (const eError&) {
        // A damaged file, a vanished file and a wrong key all end here and are not told apart.
        return false;
    }
    return true;
}

void cFileManip::ChangeEncryption(const cElGamalSigPublicKey* verifyKey, const cElGamalSigPrivateKey* signingKey,
                                  bool backup)
{
    LoadHeader();
    // An unsigned file with a signing key goes on to be signed; a signed file with verifyKey and
    // no signing key goes on to be written unsigned.
    if (mHeader.GetEncoding() != ENCODING_SIGNED) {
        if (verifyKey)
            throw eFileManipNotEncrypted(mFileName);
        if (!signingKey)
            return;
    } else if (!verifyKey) {
        throw eFileManipMissingKey();
    }
    if (!cFileUtil::FileWritable(mFileName))
        throw eFileManipNotWritable(mFileName);
    // Held until the function returns, so that load, backup and save form one step for others who
    // take the lock.
    const cDataFileLock lock(mFileName, cDataFileLock::EXCLUSIVE);

    const bool sign = signingKey != nullptr;
    const cFileHeaderID& id = mHeader.GetId();
    bool wasSigned = false;
    if (id.IsEqual(cFCODatabaseFile::GetFileHeaderID())) {
        cFCODatabaseFile db;
        cKVUtil::LoadDatabase(mFileName, db, verifyKey, wasSigned);
        // The load comes first in each branch, so an unreadable file cannot push out an earlier
        // good backup.
        if (backup)
            BackupFile(mFileName);
        cKVUtil::SaveDatabase(mFileName, db, sign, signingKey);
    } else if (id.IsEqual(cFCOReport::GetFileHeaderID())) {
        // The header record travels from load to save, so the rewritten report keeps its first
        // creation data.
        cFCOReportHeader header;
        cFCOReport report;
        cKVUtil::LoadReport(mFileName, header, report, verifyKey, wasSigned);
        if (backup)
            BackupFile(mFileName);
        cKVUtil::SaveReport(mFileName, header, report, sign, signingKey);
    } else if (id.IsEqual(cConfigFile::GetFileHeaderID())) {
        TSTRING text;
        std::unique_ptr<cElGamalSigPublicKey> own = ReadConfigWithKey(mFileName, text);
        // Without a key of its own the file is unsigned and there is nothing to compare.
        if (own && verifyKey && !own->IsEqual(*verifyKey))
            throw eArchiveCrypto(mFileName, TSTRING());
        if (backup)
            BackupFile(mFileName);
        cKVUtil::WriteConfigText(mFileName, text, sign, signingKey);
    } else if (id.IsEqual(cPolicyFile::GetFileHeaderID())) {
        // Announced here because LoadPolicyText, unlike the other loaders, does not announce the
        // file it opens.
        iUserNotify::GetInstance()->Notify(2, u"%s%s\n", AppString(STR_OPEN_POLICY_FILE),
                                           cKVUtil::DisplayEncode(mFileName));
        std::string text;
        cKVUtil::LoadPolicyText(mFileName, text, verifyKey);
        if (backup)
            BackupFile(mFileName);
        cKVUtil::SavePolicyText(mFileName, text, sign, signingKey);
    } else {
        throw eFileManipUnrecognizedFileType(mFileName);
    }
}

void cFileManip::BackupFile(const TSTRING& path)
{
    if (!cFileUtil::FileExists(path) || !cFileUtil::IsRegularFile(path))
        return;
    // The extension is added to the whole name: x.cfg becomes x.cfg.bak.
    const TSTRING backup = path + iFSServices::GetInstance().GetBackupExtension();
    if (!cFileUtil::CopyFile(path, backup))
        throw eFileUtilBackup(AppString(STR_BACKUP_ERROR_TEXT) + path + AppString(STR_BACKUP_TO_TEXT) + backup
                              + AppString(STR_BACKUP_END_TEXT));
}
