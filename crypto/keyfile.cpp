/*
 * Reads, writes and generates a key pair whose private half stays encrypted in mSealed; a
 * non-empty mSealed is what counts as loaded. Loading runs from LoadFromFile through
 * LoadFromArchive, which settles the errors, to ReadBody, which parses the bytes. GenerateKeys
 * builds and encrypts the plain text that AcquirePrivateKey later decrypts and checks, so the two
 * must agree on its layout. Acquisitions share one unsealed key under mUseCount, and
 * cPrivateKeyHandle pairs a successful acquisition with its release.
 */
#include "crypto/keyfile.h"
#include "crypto/cryptoerrors.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializerimpl.h"

#include <cstring>

namespace {

const TCHAR* const kNotInitialized = u"cKeyFile not initialized";

constexpr int kDigestBytes = cKeyDigest::COMPARED_SIZE;
// The literal indexes 16 and 17 used further down for the length depend on the digest taking 16
// bytes.
constexpr int kBlobOffset = kDigestBytes + 2;

// Works in place, in the direction des was keyed for. A tail shorter than 8 bytes would be left as
// it is; ReadBody and GenerateKeys both see to it that the sealed length is a multiple of 8.
void RunBlocks(cTripleDES& des, uint8_t* data, size_t length)
{
    for (size_t at = 0; at + 8 <= length; at += 8)
        des.ProcessBlock(data + at, data + at);
}

} // namespace

cKeyFile::cKeyFile() = default;
cKeyFile::~cKeyFile() { Clear(); }

const cFileHeaderID& cKeyFile::GetFileHeaderID()
{
    static const cFileHeaderID id(u"cKeyFile");
    return id;
}

void cKeyFile::Clear()
{
    mSealed.clear();
    mSealed.shrink_to_fit();
    mPrivateKey.reset();
    mPublicKey.reset();
    mUseCount = 0;
}

const cElGamalSigPublicKey* cKeyFile::GetPublicKey() const
{
    if (!IsLoaded())
        throw eKeyFileUninitialized(kNotInitialized);
    return mPublicKey.get();
}

void cKeyFile::LoadFromFile(const TCHAR* fileName)
{
    Clear();
    const TSTRING name = fileName ? fileName : u"";
    cFileArchive archive;
    try {
        archive.OpenRead(name.c_str());
    } catch (const eArchive&) {
        throw eKeyFileArchive(name);
    }
    LoadFromArchive(archive, name);
}

void cKeyFile::LoadFromArchive(cArchive& archive, const TSTRING& name)
{
    Clear();
    try {
        ReadBody(archive, name);
    } catch (eKeyFile& e) {
        Clear();
        // A name already set is kept. The bare throw passes on the same object, so the name added
        // here and the error's exact type both survive.
        if (e.GetFileName().empty())
            e.SetFileName(name);
        throw;
    } catch (const eArchive&) {
        Clear();
        throw eKeyFileArchive(name);
    } catch (...) {
        Clear();
        throw;
    }
}

void cKeyFile::ReadBody(cArchive& archive, const TSTRING& name)
{
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, name);
    serializer.Begin();
    cFileHeader header;
    try {
        header.Read(&serializer);
    } catch (const eError&) {
        throw eKeyFileInvalidFmt(name, TSTRING());
    }
    serializer.End();
    if (!header.GetId().IsEqual(GetFileHeaderID()) ||
        (header.GetVersion() != FILE_VERSION && header.GetVersion() != OLD_FILE_VERSION))
        throw eKeyFileInvalidFmt(name, TSTRING());

    int16_t publicLength = 0;
    archive.ReadInt16(publicLength);
    // Checked before the cast below: a negative length such as -1 would become an enormous size_t.
    if (publicLength < 1 || publicLength > MAX_PUBLIC_BLOB)
        throw eKeyFileInvalidFmt(name, TSTRING());
    std::vector<uint8_t> blob(static_cast<size_t>(publicLength));
    if (archive.ReadBytes(blob.data(), publicLength) != publicLength)
        throw eKeyFileInvalidFmt(name, TSTRING());
    auto publicKey = std::make_unique<cElGamalSigPublicKey>(blob.data(), publicLength);

    int16_t sealedLength = 0;
    archive.ReadInt16(sealedLength);
    // A sealed key is whole DES blocks; any other length is a damaged file.
    if (sealedLength < 1 || sealedLength > MAX_SEALED_KEY || sealedLength % 8 != 0)
        throw eKeyFileInvalidFmt(name, TSTRING());
    std::vector<uint8_t> sealed(static_cast<size_t>(sealedLength));
    if (archive.ReadBytes(sealed.data(), sealedLength) != sealedLength)
        throw eKeyFileInvalidFmt(name, TSTRING());
    uint8_t extra;
    // One more byte is asked for; getting it means the file goes on after the sealed key, which
    // the format rules out.
    if (archive.ReadBytes(&extra, 1) != 0)
        throw eKeyFileInvalidFmt(name, TSTRING());

    mPublicKey = std::move(publicKey);
    mSealed = std::move(sealed);
}

const cElGamalSigPrivateKey* cKeyFile::AcquirePrivateKey(void* passphrase, int length)
{
    // Declared ahead of the loaded check, so that the passphrase is overwritten on the throwing
    // paths too; a negative length counts as 0.
    cWipeOnExit wipe(passphrase, length > 0 ? static_cast<size_t>(length) : 0);
    if (!IsLoaded())
        throw eKeyFileUninitialized(kNotInitialized);

    cPassphraseKey key(passphrase, length);
    cTripleDES des;
    des.SetKey(cTripleDES::DECRYPT, key.GetKey());
    // Decrypts a copy: mSealed must stay encrypted for later calls and for WriteToArchive.
    cSecretBytes plain(mSealed.size());
    std::memcpy(plain.Data(), mSealed.data(), mSealed.size());
    RunBlocks(des, plain.Data(), plain.Size());

    // A wrong passphrase gives noise: a length past the end or a digest that
    // does not match.
    if (plain.Size() < static_cast<size_t>(kBlobOffset))
        return nullptr;
    // High byte first: 0x01 and 0x2C give 300. The blob then ends at 18 + 300 = 318, which a plain
    // text of 320 bytes can hold.
    const size_t blobLength = (static_cast<size_t>(plain.Data()[16]) << 8) | plain.Data()[17];
    if (kBlobOffset + blobLength > plain.Size())
        return nullptr;
    cKeyDigest digest(plain.Data() + kBlobOffset, static_cast<int>(blobLength));
    if (!digest.Matches(plain.Data()))
        return nullptr;

    if (!mPrivateKey) {
        auto privateKey = std::make_unique<cElGamalSigPrivateKey>(plain.Data() + kBlobOffset,
                                                                  static_cast<int>(blobLength));
        // A private key that does not belong to the file's public key would
        // sign files that key cannot verify.
        if (privateKey->GetKeySize() != mPublicKey->GetKeySize() ||
            !cElGamalSigPublicKey(*privateKey).IsEqual(*mPublicKey))
            throw eKeyFileInvalidFmt();
        // Stored only after the comparison, and counted after that, so a mismatch leaves neither
        // key nor count behind.
        mPrivateKey = std::move(privateKey);
    }
    ++mUseCount;
    return mPrivateKey.get();
}

void cKeyFile::ReleasePrivateKey()
{
    if (!IsLoaded())
        throw eKeyFileUninitialized(kNotInitialized);
    // With two acquisitions the first release goes from 2 to 1 and keeps the key, the second
    // reaches 0 and destroys it. A release at 0 does nothing.
    if (mUseCount > 0 && --mUseCount == 0)
        mPrivateKey.reset();
}

void cKeyFile::GenerateKeys(int keyBits, void* passphrase, int length)
{
    cWipeOnExit wipe(passphrase, length > 0 ? static_cast<size_t>(length) : 0);
    Clear();

    cElGamalSigPrivateKey* generatedPrivate = nullptr;
    cElGamalSigPublicKey* generatedPublic = nullptr;
    cElGamalSig(keyBits).GenerateKeyPair(generatedPrivate, generatedPublic);
    std::unique_ptr<cElGamalSigPrivateKey> privateKey(generatedPrivate);
    std::unique_ptr<cElGamalSigPublicKey> publicKey(generatedPublic);

    const size_t blobLength = static_cast<size_t>(privateKey->GetBlobSize());
    // Integer division, then one block more: a blob of 301 bytes gives 8 x (319 / 8 + 1) = 320
    // with 1 random byte, one of 302 gives 328 with 8.
    const size_t sealedLength = 8 * ((blobLength + kBlobOffset) / 8 + 1);
    // The blob length must fit its two bytes, and a longer sealed key would be refused by
    // ReadBody.
    if (blobLength > 0xFFFF || sealedLength > static_cast<size_t>(MAX_SEALED_KEY))
        throw eInternal(u"keyfile.cpp", __LINE__);

    cSecretBytes plain(sealedLength);
    uint8_t* p = plain.Data();
    privateKey->WriteBlob(p + kBlobOffset);
    privateKey.reset(); // from here on only the sealed form exists
    {
        cKeyDigest digest(p + kBlobOffset, static_cast<int>(blobLength));
        std::memcpy(p, digest.GetData(), kDigestBytes);
    }
    p[16] = static_cast<uint8_t>(blobLength >> 8);
    p[17] = static_cast<uint8_t>(blobLength);
    RandomizeBytes(p + kBlobOffset + blobLength, static_cast<int>(sealedLength - kBlobOffset - blobLength));

    cPassphraseKey key(passphrase, length);
    cTripleDES des;
    des.SetKey(cTripleDES::ENCRYPT, key.GetKey());
    RunBlocks(des, p, sealedLength);

    // The copy, which can run out of memory, precedes the move, which cannot fail, so a loaded key
    // file also has its public key.
    mSealed.assign(p, p + sealedLength);
    mPublicKey = std::move(publicKey);
}

void cKeyFile::WriteToArchive(cArchive& archive, const TSTRING& name) const
{
    if (!IsLoaded())
        throw eKeyFileUninitialized(kNotInitialized);
    try {
        cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE, name);
        serializer.Begin();
        cFileHeader header;
        header.SetId(GetFileHeaderID());
        header.SetVersion(FILE_VERSION);
        header.SetEncoding(ENCODING_NONE);
        header.Write(&serializer);
        serializer.End();

        std::vector<uint8_t> blob(static_cast<size_t>(mPublicKey->GetBlobSize()));
        mPublicKey->WriteBlob(blob.data());
        archive.WriteInt16(static_cast<int16_t>(blob.size()));
        archive.WriteBytes(blob.data(), static_cast<int>(blob.size()));
        archive.WriteInt16(static_cast<int16_t>(mSealed.size()));
        archive.WriteBytes(mSealed.data(), static_cast<int>(mSealed.size()));
    } catch (const eArchive&) {
        throw eKeyFileArchive(name);
    }
}

void cKeyFile::WriteFile(const TCHAR* fileName) const
{
    if (!IsLoaded())
        throw eKeyFileUninitialized(kNotInitialized);
    const TSTRING name = fileName ? fileName : u"";
    // A new file beside the old one, committed by rename on Close; on any
    // failure it is removed and the old file stays.
    cFileArchive archive;
    try {
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
        WriteToArchive(archive, name);
        // Closed inside the try, since the rename happens here and its failure must be reported as
        // well.
        archive.Close();
    } catch (const eArchive&) {
        throw eKeyFileArchive(name);
    }
}

// ---------------------------------------------------------------------------

cPrivateKeyHandle::~cPrivateKeyHandle()
{
    try {
        Release();
    } catch (const eError&) {
        // The key file was cleared under the handle: nothing to give back.
    }
}

bool cPrivateKeyHandle::AcquireKey(cKeyFile& keyFile, void* passphrase, int length)
{
    // Released first, so a wrong passphrase leaves the handle empty rather than holding the
    // earlier key.
    Release();
    mKey = keyFile.AcquirePrivateKey(passphrase, length);
    if (mKey)
        mKeyFile = &keyFile;
    return mKey != nullptr;
}

const cElGamalSigPrivateKey* cPrivateKeyHandle::GetKey() const
{
    if (!mKey)
        throw eKeyFileUninitialized(u"Private Key not initialized");
    return mKey;
}

void cPrivateKeyHandle::Release()
{
    if (!mKey)
        return;
    // The members are cleared before the call: if it throws, the handle is already empty and
    // cannot give the same acquisition back twice.
    cKeyFile* keyFile = mKeyFile;
    mKey = nullptr;
    mKeyFile = nullptr;
    keyFile->ReleasePrivateKey();
}
