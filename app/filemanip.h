// A data file seen from outside: its header alone (type ID, file version,
// encoding), read without touching the body or needing a key; and, for the
// administration tool, whether a key verifies it and the rewrite of the file
// signed with another key or not signed at all.
//
// Which key belongs to which file: configuration and policy files
// ("cConfigFile", "cPolicyFile") are signed and verified with the site key;
// databases, reports and any other kind with the local key.
#pragma once

#include "core/fileheader.h"
#include "platform/tchar.h"

#include <cstdint>

class cElGamalSigPrivateKey;
class cElGamalSigPublicKey;

class cFileManip {
public:
    // Nothing is read yet.
    explicit cFileManip(const TSTRING& fileName);
    ~cFileManip();
    cFileManip(const cFileManip&) = delete;
    cFileManip& operator=(const cFileManip&) = delete;

    // Reads the header once; a successful read is not repeated, a failed
    // one is tried again by the next accessor. Raises, each with the path as
    // its message: eFileManipFileNotFound when the path does not exist or is
    // a directory, eFileManipFileRead when it cannot be opened,
    // eFileManipHeaderNotFound when the header cannot be read.
    void LoadHeader();

    // The header's fields, reading the header first when it has not been
    // read (the errors of LoadHeader). The encoding is reported as stored:
    // 1 compressed, 2 compressed and signed, anything else unchanged.
    int GetEncoding();
    const cFileHeaderID& GetHeaderID();
    int32_t GetFileVersion();
    bool HeaderLoaded() const { return mLoaded; }
    const TSTRING& GetFileName() const { return mFileName; }

    // True for the configuration and policy files' IDs, false otherwise.
    static bool UseSiteKey(const cFileHeaderID& id);

    // Whether the whole file reads with the key: a database, report or
    // policy file read and verified with it (an unsigned one reads without a
    // key and passes); a configuration file read and verified with the key
    // in its own header, which must be the key given when it holds one.
    // False for any failure and for any other kind of file, and at once when
    // the header has not been read (one of the accessors reads it). The
    // notifier says no more than normal progress while it reads.
    bool TestKey(const cElGamalSigPublicKey& key);

    // Reads the whole file and writes it again: signed with signingKey when
    // one is given, compressed only otherwise. A signed file is read with
    // verifyKey (a configuration file with the key in its own header, which
    // must be verifyKey). With backup, the old file is first copied to its
    // name followed by ".bak"; a copy that fails raises eFileUtilBackup and
    // leaves the file as it was. The new file replaces the old one whole.
    // Raises, before anything is read: eFileManipNotEncrypted (the path) for
    // a verification key and a file that is not signed, eFileManipMissingKey
    // for a signed file and no verification key, eFileManipNotWritable (the
    // path) when the file may not be written, eFileManipUnrecognizedFileType
    // (the path) for a kind of file this system does not write. An unsigned
    // file and neither key: nothing happens. A read that fails passes its
    // error on before the backup and the write. The file is read and
    // replaced under its exclusive cDataFileLock.
    void ChangeEncryption(const cElGamalSigPublicKey* verifyKey, const cElGamalSigPrivateKey* signingKey,
                          bool backup);

    // Before a file is replaced: copies an existing regular file (with its
    // security descriptor) to its name followed by ".bak", replacing an
    // older backup only once the new one is complete. A path that names no
    // regular file is left alone. A copy that fails raises eFileUtilBackup
    // (fatal) naming both files, so that the caller stops before it
    // replaces the file.
    static void BackupFile(const TSTRING& path);

private:
    bool mLoaded = false;
    TSTRING mFileName;
    cFileHeader mHeader;
};
