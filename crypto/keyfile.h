// Key files: one signature key pair, the public key in the clear and the
// private key sealed with a passphrase.
//
// Key file format (the reader accepts exactly this):
//   data-file header: ID "cKeyFile", version 0x02020000 (0x02010000 is read
//                     as well), encoding 0
//   int16  n, the public blob's length, 1 to 8999; then the public blob
//   int16  m, the sealed key's length, 1 to 9000 and a multiple of 8; then
//          the sealed key
// Nothing follows.
//
// Sealed key: DES-EDE3 in electronic-codebook mode (each 8-byte block alone)
// under cPassphraseKey(passphrase) of this plain text:
//   0        16 bytes: the first 16 bytes of the private blob's SHA-1 digest
//   16       uint16 big-endian: L, the private blob's length
//   18       the private blob
//   18 + L   random bytes to the end
// The length is 8 x (floor((L + 18) / 8) + 1): always at least one random byte.
//
// Passphrases are the UTF-16 units of the passphrase, big-endian, without
// terminator. Every operation that takes one overwrites it with random bytes
// before it returns, whatever the outcome.
#pragma once

#include "crypto/crypto.h"

#include "platform/tchar.h"

#include <cstdint>
#include <memory>
#include <vector>

class cArchive;
class cFileHeaderID;

class cKeyFile {
public:
    static constexpr int32_t FILE_VERSION = 0x02020000;
    static constexpr int32_t OLD_FILE_VERSION = 0x02010000;
    static constexpr int MAX_PUBLIC_BLOB = 8999;
    static constexpr int MAX_SEALED_KEY = 9000;

    cKeyFile();
    ~cKeyFile();
    cKeyFile(const cKeyFile&) = delete;
    cKeyFile& operator=(const cKeyFile&) = delete;

    // Forgets both keys; the key file is not loaded afterwards. Keys handed
    // out before are gone.
    void Clear();
    // Whether it holds a sealed private key (and so a public key).
    bool IsLoaded() const { return !mSealed.empty(); }

    // Reads a key file. A file that cannot be opened or read, or whose public
    // blob has another tag, raises eKeyFileArchive with the file's name as
    // message; a file not of the format raises eKeyFileInvalidFmt carrying
    // the file's name. A failed load leaves the key file cleared.
    void LoadFromFile(const TCHAR* fileName);
    // The same from an archive positioned at the header; name is the name
    // used in errors.
    void LoadFromArchive(cArchive& archive, const TSTRING& name);

    // Not loaded: eKeyFileUninitialized "cKeyFile not initialized".
    const cElGamalSigPublicKey* GetPublicKey() const;

    // Unseals the private key with the passphrase: the key, or null when the
    // passphrase is wrong. The passphrase is checked on every call, also
    // while the key is unsealed; a right one raises the use count and
    // returns the same key. The key stays valid until the matching
    // ReleasePrivateKey. Not loaded: eKeyFileUninitialized "cKeyFile not
    // initialized"; a sealed key that is not the private half of the public
    // key: eKeyFileInvalidFmt. The passphrase bytes are overwritten with
    // random bytes.
    const cElGamalSigPrivateKey* AcquirePrivateKey(void* passphrase, int length);
    // Gives back one acquisition; the last one destroys the unsealed key.
    // Not loaded: eKeyFileUninitialized "cKeyFile not initialized".
    void ReleasePrivateKey();
    int GetUseCount() const { return mUseCount; }

    // Generates a key pair of the size (256, 512, 1024 or 2048; any other
    // size gives 256) and seals its private key with the passphrase, which is
    // overwritten with random bytes. Afterwards the key file is loaded with
    // no private key unsealed.
    void GenerateKeys(int keyBits, void* passphrase, int length);

    // Writes the key file. The new file (mode 0600) is written beside the old
    // one, synced and renamed over it, so a failed write leaves the old file
    // as it was. Not loaded: eKeyFileUninitialized; archive errors raise
    // eKeyFileArchive with the file's name as message.
    void WriteFile(const TCHAR* fileName) const;
    // The file's bytes into an archive; name is the name used in errors.
    void WriteToArchive(cArchive& archive, const TSTRING& name) const;

    // The data-file header ID "cKeyFile".
    static const cFileHeaderID& GetFileHeaderID();

private:
    void ReadBody(cArchive& archive, const TSTRING& name);

    std::vector<uint8_t> mSealed;
    std::unique_ptr<cElGamalSigPrivateKey> mPrivateKey; // while unsealed
    std::unique_ptr<cElGamalSigPublicKey> mPublicKey;
    int mUseCount = 0;
};

// Holds one acquisition of a key file's private key and gives it back when
// it goes away. The key file must outlive the handle.
class cPrivateKeyHandle {
public:
    cPrivateKeyHandle() = default;
    ~cPrivateKeyHandle();
    cPrivateKeyHandle(const cPrivateKeyHandle&) = delete;
    cPrivateKeyHandle& operator=(const cPrivateKeyHandle&) = delete;

    // Gives back a key it holds, then unseals the key file's private key with
    // the passphrase (overwritten afterwards). True when it did.
    bool AcquireKey(cKeyFile& keyFile, void* passphrase, int length);
    // No key held: eKeyFileUninitialized "Private Key not initialized".
    const cElGamalSigPrivateKey* GetKey() const;
    void Release();

private:
    cKeyFile* mKeyFile = nullptr;
    const cElGamalSigPrivateKey* mKey = nullptr;
};
