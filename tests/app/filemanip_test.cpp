// The file manipulator's administration members: which key belongs to which
// file, whether a key verifies a file, and the rewrite of a data file signed
// with another key or not signed, behind a backup that must succeed.
#include "tests/app/apptest.h"

#include "app/apperrors.h"
#include "app/configfile.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/kvutil.h"

#include "core/fileheader.h"
#include "core/serializablestring.h"
#include "core/usernotify.h"
#include "crypto/cryptoerrors.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kvtest;

namespace {

const cElGamalSigPublicKey& Public(const char* name) { return *TestKey(name).keyFile->GetPublicKey(); }
const cElGamalSigPrivateKey* Private(const char* name) { return TestKey(name).PrivateKey(); }

const std::string kPolicyText = "# rules\nC:/data -> $(ReadOnly);\n";

// The four kinds of data file, each written signed or not.
struct cDataFiles {
    cTempDir dir;
    cSampleTree tree;
    std::string database = dir.Join("db.kvd"), report = dir.Join("report.kvr"), policy = dir.Join("pol.kvp"),
                config = dir.Join("kv.cfg");

    void Write(bool sign)
    {
        cCapture quiet(eStream::Out);
        cKVUtil::SaveDatabase(W(database), *SampleDatabase(tree), sign, sign ? Private("local") : nullptr);
        cFCOReport r;
        cFCOReportHeader header;
        SampleReport(tree, r, header);
        cKVUtil::SaveReport(W(report), header, r, sign, sign ? Private("local") : nullptr);
        cKVUtil::SavePolicyText(W(policy), kPolicyText, sign, sign ? Private("site") : nullptr);
        cKVUtil::WriteConfigText(W(config), u"POLFILE=p\nDBFILE=d\nREPORTFILE=r\nSITEKEYFILE=s\nLOCALKEYFILE=l\n", sign,
                                 sign ? Private("site") : nullptr);
    }
    std::vector<std::string> All() const { return {database, report, policy, config}; }
};

bool IsSiteFile(const std::string& path) { return path.ends_with(".kvp") || path.ends_with(".cfg"); }

int Encoding(const std::string& path)
{
    cFileManip file(W(path));
    return file.GetEncoding();
}

} // namespace

TEST(FileManip, WhichKeyBelongsToWhichFile)
{
    StartApp();
    EXPECT_TRUE(cFileManip::UseSiteKey(cConfigFile::GetFileHeaderID()));
    EXPECT_TRUE(cFileManip::UseSiteKey(cPolicyFile::GetFileHeaderID()));
    EXPECT_FALSE(cFileManip::UseSiteKey(cFCODatabaseFile::GetFileHeaderID()));
    EXPECT_FALSE(cFileManip::UseSiteKey(cFCOReport::GetFileHeaderID()));
    EXPECT_FALSE(cFileManip::UseSiteKey(cKeyFile::GetFileHeaderID()));
    EXPECT_FALSE(cFileManip::UseSiteKey(cFileHeaderID(u"cSomethingElse")));
}

TEST(FileManip, TestKeyTellsTheKeyThatSignedTheFile)
{
    cDataFiles files;
    files.Write(true);
    for (const std::string& path : files.All()) {
        SCOPED_TRACE(path);
        const char* signer = IsSiteFile(path) ? "site" : "local";
        cFileManip file(W(path));
        EXPECT_FALSE(file.TestKey(Public(signer))); // the header is not read yet
        file.GetHeaderID();
        EXPECT_TRUE(file.TestKey(Public(signer)));
        EXPECT_FALSE(file.TestKey(Public("other")));
    }
    // A key file is no file a key verifies.
    cFileManip key(W(TestKey("site").path));
    key.GetHeaderID();
    EXPECT_FALSE(key.TestKey(Public("site")));
}

TEST(FileManip, TestKeyPassesUnsignedFilesAndKeepsTheNotifierQuiet)
{
    cDataFiles files;
    files.Write(false);
    iUserNotify::GetInstance()->SetVerbosity(2);
    cCapture err(eStream::Err);
    for (const std::string& path : files.All()) {
        cFileManip file(W(path));
        file.LoadHeader();
        EXPECT_TRUE(file.TestKey(Public("other"))) << path;
    }
    EXPECT_EQ(iUserNotify::GetInstance()->GetVerbosity(), 2);
    iUserNotify::GetInstance()->SetVerbosity(1);
    EXPECT_EQ(err.Text(), ""); // no "Opening ..." lines
}

TEST(FileManip, RemovingAndAddingSignaturesKeepsTheContents)
{
    cDataFiles files;
    files.Write(true);
    cCapture quiet(eStream::Out);
    for (const std::string& path : files.All()) {
        SCOPED_TRACE(path);
        const char* key = IsSiteFile(path) ? "site" : "local";
        const std::string signedBytes = ReadFileBytes(path);
        cFileManip(W(path)).ChangeEncryption(&Public(key), nullptr, true);
        EXPECT_EQ(Encoding(path), 1);
        EXPECT_EQ(ReadFileBytes(path + ".bak"), signedBytes);

        cFileManip(W(path)).ChangeEncryption(nullptr, Private("other"), false);
        EXPECT_EQ(Encoding(path), 2);
        cFileManip again(W(path));
        again.LoadHeader();
        EXPECT_TRUE(again.TestKey(Public("other")));
        EXPECT_FALSE(again.TestKey(Public(key)));
    }
    std::string text;
    cKVUtil::LoadPolicyText(W(files.policy), text, &Public("other"));
    EXPECT_EQ(text, kPolicyText);
    // The configuration's header now carries the key that signed it.
    EXPECT_TRUE(cKVUtil::CheckCfgSiteKey(W(files.config), W(TestKey("other").path)));
}

TEST(FileManip, ChangeEncryptionRefusals)
{
    cDataFiles files;
    files.Write(false);
    cCapture quiet(eStream::Out);
    const std::string unsignedBytes = ReadFileBytes(files.database);

    // Not signed, and neither key: nothing happens.
    cFileManip(W(files.database)).ChangeEncryption(nullptr, nullptr, true);
    EXPECT_EQ(ReadFileBytes(files.database), unsignedBytes);
    EXPECT_FALSE(cFileUtil::FileExists(W(files.database + ".bak")));
    // A verification key for a file that is not signed.
    EXPECT_THROW(cFileManip(W(files.database)).ChangeEncryption(&Public("local"), nullptr, true),
                 eFileManipNotEncrypted);

    // Signed, and no verification key, also when the file may not be written.
    cFileManip(W(files.database)).ChangeEncryption(nullptr, Private("local"), false);
    const std::string signedBytes = ReadFileBytes(files.database);
    EXPECT_THROW(cFileManip(W(files.database)).ChangeEncryption(nullptr, Private("other"), false),
                 eFileManipMissingKey);
    ASSERT_EQ(chmod(files.database.c_str(), 0400), 0);
    EXPECT_THROW(cFileManip(W(files.database)).ChangeEncryption(nullptr, nullptr, false), eFileManipMissingKey);
    ASSERT_EQ(chmod(files.database.c_str(), 0600), 0);

    // The wrong verification key: the read fails before any backup or write.
    EXPECT_THROW(cFileManip(W(files.database)).ChangeEncryption(&Public("other"), nullptr, true), eError);
    EXPECT_EQ(ReadFileBytes(files.database), signedBytes);
    EXPECT_FALSE(cFileUtil::FileExists(W(files.database + ".bak")));
    // A configuration file signed by one key is not unsigned with another.
    cFileManip(W(files.config)).ChangeEncryption(nullptr, Private("site"), false);
    EXPECT_THROW(cFileManip(W(files.config)).ChangeEncryption(&Public("other"), nullptr, true), eArchiveCrypto);
    EXPECT_EQ(Encoding(files.config), 2);

    // A kind of file this system does not write.
    cFileHeader header;
    header.SetId(cFileHeaderID(u"cSomethingElse"));
    const std::string odd = files.dir.Join("odd.dat");
    cSerializableNString payload("something else");
    cKVUtil::SaveObjectToFile(W(odd), nullptr, &payload, header, false, nullptr);
    EXPECT_THROW(cFileManip(W(odd)).ChangeEncryption(nullptr, Private("local"), true),
                 eFileManipUnrecognizedFileType);
}

TEST(FileManip, AFailedBackupStopsTheRewrite)
{
    cDataFiles files;
    files.Write(false);
    cCapture quiet(eStream::Out);
    const std::string before = ReadFileBytes(files.policy);
    // A directory where the backup goes: the copy cannot replace it.
    ASSERT_EQ(mkdir((files.policy + ".bak").c_str(), 0700), 0);
    EXPECT_THROW(cFileManip(W(files.policy)).ChangeEncryption(nullptr, Private("site"), true), eFileUtilBackup);
    EXPECT_EQ(ReadFileBytes(files.policy), before);
    EXPECT_THROW(cFileManip::BackupFile(W(files.policy)), eFileUtilBackup);

    // A name that holds no regular file needs no backup.
    EXPECT_NO_THROW(cFileManip::BackupFile(W(files.dir.Join("missing"))));
    EXPECT_NO_THROW(cFileManip::BackupFile(W(files.dir.Path())));
    cFileManip::BackupFile(W(files.database));
    EXPECT_EQ(ReadFileBytes(files.database + ".bak"), ReadFileBytes(files.database));
}
