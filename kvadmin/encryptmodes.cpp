/*
 * Existing data files are switched here between signed and unsigned storage. Init fills the file
 * list and the passphrases for both modes; each Execute then reads a file's header, picks the site
 * or local key from its kind, refuses unsuitable encodings and hands the rest to ChangeEncryption.
 * Key state sits in two-element arrays indexed by the bool site, so 0 is local and 1 is site.
 * Removal handles each file completely before the next, while encryption first checks the whole
 * list and then signs what passed. Failures of single files go through a local fail function,
 * which turns the final answer to 1.
 */
#include "kvadmin/encryptmodes.h"
#include "kvadmin/examinemode.h"
#include "kvadmin/kvadminerrors.h"
#include "kvadmin/kvadminpackage.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "crypto/cryptoerrors.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"

namespace {

// Every file is backed up before it is replaced.
constexpr bool kBackup = true;

int KeyKind(bool site) { return site ? cKVUtil::KEY_SITE : cKVUtil::KEY_LOCAL; }

// Judged by the header's ID, not the file's name, so LoadHeader must have run first.
bool IsKeyFile(cFileManip& file) { return file.GetHeaderID().IsEqual(cKeyFile::GetFileHeaderID()); }

void NotifyExamining(const TSTRING& name)
{
    iUserNotify::GetInstance()->Notify(1, u"%s %s\n", KvadminString(STR_KVA_EXAMINING_FILE),
                                       cKVUtil::DisplayEncode(name));
}

void NotifyDone(int text, const TSTRING& name)
{
    // The tool's text is itself the format and the name only an argument, so a percent sign in a
    // file name is printed as it stands.
    iUserNotify::GetInstance()->Notify(2, RuntimeFormat(KvadminString(text)), cKVUtil::DisplayEncode(name));
}

// "Encryption change." with one of the tool's texts and the name, as a
// warning.
eKVAEncryptionChange EncryptionChange(int text, const TSTRING& name)
{
    return eKVAEncryptionChange(KvadminString(text) + name, eError::NON_FATAL);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared

void cKVAModeChangeSigning::AddSwitches(cCmdLineParser& parser, int modeId, const TCHAR* modeName)
{
    AddCommonSwitches(parser);
    parser.AddArg(modeId, u"", modeName, cCmdLineParser::NoParams);
    AddKeySwitches(parser);
    parser.AddArg(ID_KVA_PARAMS, u"", u"", cCmdLineParser::ManyParams);
}

bool cKVAModeChangeSigning::Init(const cConfigFile* config, const cCmdLineParser& parser)
{
    // Configuration values come first and the command line second, so where both set a value the
    // command line's stands.
    ReadConfigValues(config);
    ApplyCommandLine(parser);
    TakePassphrases(parser, mSitePassphrase, mLocalPassphrase);
    mFiles = FileParameters(parser);
    WarnUnlessConfigSignedBySiteKey();
    return true;
}

// ---------------------------------------------------------------------------
// Remove encryption

void cKVAModeRemoveEncryption::InitCmdLineParser(cCmdLineParser& parser)
{
    AddSwitches(parser, ID_KVA_REMOVE_ENCRYPTION, u"remove-encryption");
}

int cKVAModeRemoveEncryption::Execute(cErrorBucket*)
{
    if (NoFilesNamed(mFiles))
        return 1;
    bool result = true;
    bool first = true;
    bool errorJustPrinted = false;
    bool notePrinted = false;
    bool accepted[2] = {false, false}; // local, site
    // Besides failing the run, this records that the last output was an error, which decides where
    // the next separator goes.
    const auto fail = [&](const eError& error) {
        PrintWarning(error);
        result = false;
        errorJustPrinted = true;
    };

    for (const TSTRING& name : mFiles) {
        // The empty line between files follows the previous output: after an error it goes to the
        // error stream, otherwise it is a level 1 notice. The first file has none before it.
        if (!first) {
            if (errorJustPrinted)
                WriteErr(u"\n");
            else
                NotifyText(1, AppString(STR_APP_NEWLINE));
        }
        first = false;
        errorJustPrinted = false;
        if (cFileUtil::IsDir(name)) {
            cKVUtil::DisplayError(eKVASkippingDirectory(name, eError::NON_FATAL));
            // Set by hand because a directory bypasses fail, which would also turn the answer to
            // 1.
            errorJustPrinted = true;
            continue;
        }
        // The handlers below take four families of errors and go on with the next file. Anything
        // else, a wrong passphrase included, leaves Execute: files already rewritten stay
        // rewritten, and the later ones are not reached.
        try {
            cFileManip file(name);
            file.LoadHeader();
            const TSTRING& fileName = file.GetFileName();
            NotifyExamining(fileName);
            if (!PrintDataFileType(file.GetHeaderID(), file.GetFileVersion(), 2))
                throw eKVAFileTypeUnknown(fileName);
            if (IsKeyFile(file)) {
                fail(EncryptionChange(STR_KVA_CANNOT_DECRYPT_KEYFILE, fileName));
                continue;
            }
            if (file.GetHeaderID().IsEqual(cConfigFile::GetFileHeaderID())) {
                try {
                    // This comes before the encoding is looked at, so an unsigned configuration
                    // file is checked as well. A failure prints two warnings: the cause without
                    // its closing line, then the outcome for the file, worded differently when the
                    // file is corrupt.
                    cKVUtil::CheckCfgSiteKey(fileName, mSiteKeyFile);
                } catch (const eKVUtil& e) {
                    PrintWarning(e, eError::NON_FATAL | eError::NO_CLOSING_LINE);
                    if (e.GetErrorId() == eKVUtilCorruptedFile::ErrorId())
                        fail(eKVADecryptCorrupt(fileName, eError::NON_FATAL));
                    else
                        fail(eKVADecrypt(fileName, eError::NON_FATAL));
                    continue;
                }
            }
            const bool site = cFileManip::UseSiteKey(file.GetHeaderID());
            if (!PrintDataFileEncoding(file.GetEncoding(), 2)) {
                fail(EncryptionChange(STR_KVA_ENCODING_UNKNOWN, fileName));
                continue;
            }
            // Only a signed file goes on. A name given twice is rewritten the first time and
            // refused here the second, so the run answers 1.
            if (file.GetEncoding() != ENCODING_SIGNED) {
                fail(EncryptionChange(STR_KVA_NOT_ENCRYPTED_SKIPPED, fileName));
                continue;
            }
            // Shown at most once, and only when a signed file is about to be handled; a run in
            // which every file is refused earlier does not print it.
            if (!notePrinted) {
                NotifyText(0, KvadminString(STR_KVA_REMOVE_ENCRYPTION_NOTE));
                WriteErr(u"\n");
                notePrinted = true;
            }
            cKeyFile keyFile;
            keyFile.LoadFromFile(KeyPath(site).c_str());
            if (!accepted[site]) {
                // The passphrase proves that the administrator holds the key
                // that signed the file; the key itself is not needed.
                cPrivateKeyHandle proof;
                // The handle lives only in this block and is gone before the file is rewritten.
                cKVUtil::UnlockPrivateKeyHandle(proof, keyFile, Passphrase(site).Get(), KeyKind(site),
                                                cKVUtil::PASSPHRASE_DELAY);
                // With late prompting the flag stays false and each file asks for proof again.
                // Otherwise two policy files and one report need two unlocks, one site and one
                // local, instead of three.
                accepted[site] = !mLatePrompting;
            }
            try {
                // The public key checks the present signature; the null private key leaves the new
                // file unsigned. Encryption below passes the two the other way round.
                file.ChangeEncryption(keyFile.GetPublicKey(), nullptr, kBackup);
            } catch (const eError& e) {
                PrintWarning(e, eError::NON_FATAL | eError::NO_CLOSING_LINE);
                if (e.GetErrorId() == eArchiveCrypto::ErrorId())
                    fail(eKVADecryptCorrupt(fileName, eError::NON_FATAL));
                else
                    fail(eKVADecrypt(fileName, eError::NON_FATAL));
                continue;
            }
            NotifyDone(STR_KVA_ENCRYPTION_REMOVED, fileName);
        } catch (const eFileManip& e) {
            fail(e);
        } catch (const eArchive& e) {
            fail(e);
        } catch (const eKeyFile& e) {
            fail(e);
        } catch (const eSerializer& e) {
            fail(e);
        }
    }
    return result ? 0 : 1;
}

TSTRING cKVAModeRemoveEncryption::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_REMOVE_ENCRYPTION); }

// ---------------------------------------------------------------------------
// Encrypt

void cKVAModeEncrypt::InitCmdLineParser(cCmdLineParser& parser)
{
    AddSwitches(parser, ID_KVA_ENCRYPT, u"encrypt");
}

int cKVAModeEncrypt::Execute(cErrorBucket*)
{
    if (NoFilesNamed(mFiles))
        return 1;
    bool result = true;
    const auto fail = [&](const eError& error) {
        PrintWarning(error);
        WriteErr(u"\n");
        result = false;
    };
    // The keys, loaded once; their private keys, unsealed once (unless the
    // passphrase is to be asked for every file) and given back when Execute
    // ends. Index 1 is the site key, 0 the local key.
    cKeyFile keyFiles[2];
    cPrivateKeyHandle privateKeys[2];
    bool unlocked[2] = {false, false};

    // First pass: every check, and every key file read, before any
    // passphrase is asked.
    std::vector<TSTRING> names;
    for (const TSTRING& name : mFiles) {
        if (cFileUtil::IsDir(name)) {
            cKVUtil::DisplayError(eKVASkippingDirectory(name, eError::NON_FATAL));
            WriteErr(u"\n");
            continue;
        }
        try {
            // Tested before opening, so that a missing file is reported as not found rather than
            // as a failed read.
            if (!cFileUtil::FileExists(name))
                throw eKVAFileNotFound(name, eError::NON_FATAL);
            cFileManip file(name);
            file.LoadHeader();
            if (IsKeyFile(file))
                throw EncryptionChange(STR_KVA_CANNOT_DECRYPT_KEYFILE, name);
            const bool site = cFileManip::UseSiteKey(file.GetHeaderID());
            // A key file is read only when a file needs it: a run over reports alone does not
            // touch the site key file. If loading throws, the file is not added to names, so a
            // listed file has had its key loaded.
            if (!keyFiles[site].IsLoaded())
                cKVUtil::LoadKeyFile(keyFiles[site], KeyPath(site));
            names.push_back(name);
        } catch (const eError& e) {
            fail(e);
        }
    }

    // Second pass: each file signed with its key.
    for (const TSTRING& name : names) {
        // The checks are repeated because files can change between the passes, for instance while
        // a passphrase is typed. A name that has become a directory is passed over; a file that
        // has vanished fails the run without a message.
        if (cFileUtil::IsDir(name))
            continue;
        if (!cFileUtil::FileExists(name)) {
            result = false;
            continue;
        }
        try {
            cFileManip file(name);
            // The header is read anew, so a file named twice is signed the first time and refused
            // as already encrypted the second, which makes the answer 1.
            file.LoadHeader();
            if (IsKeyFile(file))
                continue;
            const TSTRING& fileName = file.GetFileName();
            NotifyText(1, AppString(STR_APP_NEWLINE));
            NotifyExamining(fileName);
            if (!PrintDataFileType(file.GetHeaderID(), file.GetFileVersion(), 2)) {
                // A kind of file this system does not write cannot be signed.
                fail(eKVAFileTypeUnknown(fileName, eError::NON_FATAL));
                continue;
            }
            if (!PrintDataFileEncoding(file.GetEncoding(), 2)) {
                fail(EncryptionChange(STR_KVA_ENCODING_UNKNOWN, fileName));
                continue;
            }
            if (file.GetEncoding() == ENCODING_SIGNED) {
                fail(EncryptionChange(STR_KVA_ALREADY_ENCRYPTED, fileName));
                continue;
            }
            const bool site = cFileManip::UseSiteKey(file.GetHeaderID());
            // The unlocked handle is kept for later files of the same kind; late prompting unlocks
            // again each time.
            if (mLatePrompting || !unlocked[site]) {
                cKVUtil::UnlockPrivateKeyHandle(privateKeys[site], keyFiles[site], Passphrase(site).Get(),
                                                KeyKind(site), cKVUtil::PASSPHRASE_DELAY);
                unlocked[site] = true;
            }
            // This inner handler keeps any signing error to its own file. The unlock stands
            // outside it on purpose, since the outer handler takes only eFileManip and a wrong
            // passphrase must end the run.
            try {
                file.ChangeEncryption(nullptr, privateKeys[site].GetKey(), kBackup);
            } catch (const eError& e) {
                fail(e);
                continue;
            }
            NotifyDone(STR_KVA_ENCRYPTED, fileName);
            NotifyText(1, AppString(STR_APP_NEWLINE));
        } catch (const eFileManip& e) {
            fail(e);
        }
    }
    return result ? 0 : 1;
}

TSTRING cKVAModeEncrypt::GetModeUsage() const { return KvadminString(STR_KVA_USAGE_ENCRYPT); }
