/*
 * Tests a key file through generating, storing, loading, unsealing and releasing, and then the
 * handle that wraps an acquisition. Most tests start from one stored image, built once by
 * StoredKeyFile, which they load as it is or copy and damage at computed offsets. After the header
 * the image holds a two-byte length and the public blob, then a two-byte length and the sealed
 * private key. Loading checks the structure, while the passphrase and the match between the two
 * keys are checked only on acquiring. The use count must rise with each successful acquisition and
 * fall with each release.
 */
#include "crypto/cryptoerrors.h"
#include "crypto/cryptopackage.h"
#include "crypto/keyfile.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/errortable.h"
#include "tests/support/faultbackend.h"
#include "platform/nativetext.h"
#include "tests/crypto/cryptotest.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace kvtest;

namespace {

// The passphrase bytes of a text: its UTF-16 units, big-endian.
tBytes Passphrase(const std::u16string& text)
{
    tBytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit >> 8));
        out.push_back(static_cast<uint8_t>(unit));
    }
    return out;
}

const std::u16string kPassphrase = u"correct horse \u00e4";

// A key file generated once with kPassphrase, as stored bytes.
const tBytes& StoredKeyFile()
{
    // The static is initialized on the first call only, so the tests share one key generation and
    // compare against identical bytes. Tests that alter the file must work on a copy.
    static const tBytes bytes = [] {
        cKeyFile keyFile;
        tBytes pass = Passphrase(kPassphrase);
        keyFile.GenerateKeys(1024, pass.data(), static_cast<int>(pass.size()));
        cMemoryArchive memory;
        keyFile.WriteToArchive(memory, u"gen.key");
        return tBytes(memory.GetBuffer(), memory.GetBuffer() + memory.GetLength());
    }();
    return bytes;
}

void Load(cKeyFile& keyFile, const tBytes& bytes, const TSTRING& name = u"site.key")
{
    cMemoryArchive memory;
    // An empty vector may have a null data pointer, so nothing is written and the load sees an
    // archive of length zero.
    if (!bytes.empty())
        memory.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end; without the seek the load would find nothing to
    // read.
    memory.Seek(0, cBidirArchive::BEGINNING);
    keyFile.LoadFromArchive(memory, name);
}

const cElGamalSigPrivateKey* Acquire(cKeyFile& keyFile, const std::u16string& text)
{
    // AcquirePrivateKey overwrites the buffer it is given, so every call encodes the text anew and
    // kPassphrase stays usable. A wrong passphrase comes back as nullptr, not as an exception.
    tBytes pass = Passphrase(text);
    return keyFile.AcquirePrivateKey(pass.data(), static_cast<int>(pass.size()));
}

// The bytes 01 2c give 300. Indexing is unchecked, so the caller must make sure that at + 1 lies
// within the bytes.
uint16_t BigEndian16(const tBytes& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }

// The stored header: magic, header version, ID "cKeyFile", file version,
// encoding 0 and no baggage.
constexpr size_t kHeaderSize = 4 + 4 + 2 + 8 + 4 + 2 + 4;
} // namespace

TEST(KeyFile, StoredLayout)
{
    const tBytes& file = StoredKeyFile();
    // The four extra bytes are the two length fields, so the first length can be read below.
    ASSERT_GT(file.size(), kHeaderSize + 4);
    EXPECT_EQ(ToHex(file.data(), kHeaderSize),
              "78f9beb3" "00000001" "0008" + ToHex(reinterpret_cast<const uint8_t*>("cKeyFile"), 8) + "02020000" "0000" "00000000");

    const size_t n = BigEndian16(file, kHeaderSize);
    const tBytes publicBlob(file.begin() + kHeaderSize + 2, file.begin() + kHeaderSize + 2 + n);
    // 04 00 is the key size, 1024, high byte first; the other four bytes are the public tag as
    // stored, low byte first.
    EXPECT_EQ(ToHex(publicBlob.data(), 6), "04007ae2c945");
    // Skips the first length, the public blob and the second length, so the second length itself
    // sits at sealedAt - 2.
    const size_t sealedAt = kHeaderSize + 2 + n + 2;
    const size_t m = BigEndian16(file, sealedAt - 2);
    // The sealed key must run exactly to the end of the file. This also keeps the copy of it below
    // within bounds.
    ASSERT_EQ(file.size(), sealedAt + m);

    // Unsealed by hand: digest, length, private blob, random fill.
    tBytes pass = Passphrase(kPassphrase);
    cPassphraseKey key(pass.data(), static_cast<int>(pass.size()));
    cTripleDES des;
    des.SetKey(cTripleDES::DECRYPT, key.GetKey());
    tBytes plain(file.begin() + sealedAt, file.end());
    ASSERT_EQ(plain.size() % 8, 0u);
    // Every 8-byte block is decrypted in place and on its own, with no chaining from one block to
    // the next.
    for (size_t at = 0; at < plain.size(); at += 8)
        des.ProcessBlock(plain.data() + at, plain.data() + at);
    // The digest takes bytes 0 to 15, the private blob's length bytes 16 and 17, and the blob
    // starts at 18.
    const size_t L = BigEndian16(plain, 16);
    // There is always some fill, from 1 to 8 bytes. With L = 300 the content is 318 bytes and m is
    // 320; with L = 302 the content is already 320 bytes and m grows to 328.
    EXPECT_EQ(m, 8 * ((L + 18) / 8 + 1));
    // The digest covers the private blob alone, without its length or the fill.
    cKeyDigest digest(plain.data() + 18, static_cast<int>(L));
    EXPECT_TRUE(digest.Matches(plain.data()));
    cElGamalSigPrivateKey privateKey(plain.data() + 18, static_cast<int>(L));
    // The public key derived from the unsealed private key must equal the one stored in clear at
    // the front of the file.
    EXPECT_TRUE(cElGamalSigPublicKey(privateKey).IsEqual(cElGamalSigPublicKey(publicBlob.data(), static_cast<int>(n))));
}

TEST(KeyFile, UnsealsWithTheRightPassphraseOnly)
{
    cKeyFile keyFile;
    Load(keyFile, StoredKeyFile());
    ASSERT_TRUE(keyFile.IsLoaded());

    // Has as many units as the right passphrase and differs in the last byte only, 61 instead of
    // e4, so neither the length nor a common start is enough to unseal.
    tBytes wrong = Passphrase(u"correct horse a");
    const tBytes wrongCopy = wrong;
    EXPECT_EQ(keyFile.AcquirePrivateKey(wrong.data(), static_cast<int>(wrong.size())), nullptr);
    EXPECT_NE(wrong, wrongCopy); // overwritten
    EXPECT_TRUE(keyFile.IsLoaded());
    // A refused passphrase must not count as a use, since the caller got no key to release.
    EXPECT_EQ(keyFile.GetUseCount(), 0);

    tBytes right = Passphrase(kPassphrase);
    const tBytes rightCopy = right;
    const cElGamalSigPrivateKey* first = keyFile.AcquirePrivateKey(right.data(), static_cast<int>(right.size()));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(right, rightCopy);
    EXPECT_EQ(keyFile.GetUseCount(), 1);

    // The unsealed key signs what the public key verifies.
    cElGamalSig signer(*first);
    signer.SetSigningKey(*first);
    cElGamalSig verifier(*keyFile.GetPublicKey());
    verifier.SetVerifyingKey(*keyFile.GetPublicKey());
    const tBytes data = NoiseBytes(4083, 9);
    tBytes block(4128), out(4083);
    signer.ProcessBlock(data.data(), block.data());
    verifier.ProcessBlock(block.data(), out.data());
    EXPECT_EQ(out, data);

    // While unsealed, the passphrase is still checked.
    EXPECT_EQ(Acquire(keyFile, u"wrong"), nullptr);
    EXPECT_EQ(keyFile.GetUseCount(), 1);
    // A second acquisition returns the same key object and only raises the count, so each of the
    // two needs its own release.
    EXPECT_EQ(Acquire(keyFile, kPassphrase), first);
    EXPECT_EQ(keyFile.GetUseCount(), 2);

    keyFile.ReleasePrivateKey();
    EXPECT_EQ(keyFile.GetUseCount(), 1);
    keyFile.ReleasePrivateKey();
    EXPECT_EQ(keyFile.GetUseCount(), 0);
    // With the count back at zero the key file is still loaded and can be unsealed again from the
    // same passphrase.
    EXPECT_NE(Acquire(keyFile, kPassphrase), nullptr);
    EXPECT_EQ(keyFile.GetUseCount(), 1);
}

TEST(KeyFile, SealedKeyOfAnotherPublicKeyIsRefused)
{
    const tBytes& good = StoredKeyFile();
    const size_t n = BigEndian16(good, kHeaderSize);
    // The foreign key has the same size as the stored one, so the mismatch cannot be noticed from
    // the size.
    const tBytes otherBlob = PublicBlob(*TestKeys(1024).publicKey);
    tBytes file(good.begin(), good.begin() + kHeaderSize);
    file.push_back(static_cast<uint8_t>(otherBlob.size() >> 8));
    file.push_back(static_cast<uint8_t>(otherBlob.size()));
    file.insert(file.end(), otherBlob.begin(), otherBlob.end());
    // Copies from the second length onward, leaving the sealed key untouched and still openable
    // with kPassphrase.
    file.insert(file.end(), good.begin() + kHeaderSize + 2 + n, good.end());

    cKeyFile keyFile;
    // Loading succeeds because both parts are well formed on their own. The mismatch shows only
    // once the private key is unsealed, and then it raises an error instead of returning nullptr,
    // because the passphrase was right.
    Load(keyFile, file);
    EXPECT_THROW(Acquire(keyFile, kPassphrase), eKeyFileInvalidFmt);
    EXPECT_EQ(keyFile.GetUseCount(), 0);
}

TEST(KeyFile, GeneratedKeysAreSealedAndLoaded)
{
    // 2048 is used as asked, while 768 is expected to end up as a 256-bit key.
    for (int asked : {768, 2048}) {
        SCOPED_TRACE(asked);
        cKeyFile keyFile;
        tBytes pass = Passphrase(u"x");
        const tBytes copy = pass;
        keyFile.GenerateKeys(asked, pass.data(), static_cast<int>(pass.size()));
        EXPECT_NE(pass, copy);
        EXPECT_TRUE(keyFile.IsLoaded());
        // Generating leaves the key sealed: the file counts as loaded, but the private key must
        // still be acquired with the passphrase.
        EXPECT_EQ(keyFile.GetUseCount(), 0);
        EXPECT_EQ(keyFile.GetPublicKey()->GetKeySize(), asked == 768 ? 256 : asked);
        const cElGamalSigPrivateKey* key = Acquire(keyFile, u"x");
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(cElGamalSigPublicKey(*key).IsEqual(*keyFile.GetPublicKey()));
    }
}

TEST(KeyFile, OlderVersionLoads)
{
    tBytes file = StoredKeyFile();
    // The file version starts at offset 4 + 4 + 2 + 8 = 18, so this is its second byte.
    file[19] = 0x01; // 0x02010000
    cKeyFile keyFile;
    Load(keyFile, file);
    EXPECT_TRUE(keyFile.IsLoaded());
    EXPECT_NE(Acquire(keyFile, kPassphrase), nullptr);
}

// Damaged files are refused with the key-file errors and leave the key file
// cleared; the format errors carry the file's name, the read errors have it
// as their message.
TEST(KeyFile, DamagedFilesAreRefused)
{
    const tBytes& good = StoredKeyFile();
    const size_t n = BigEndian16(good, kHeaderSize);
    // Offset of the sealed key's length field, just behind the public blob.
    const size_t mAt = kHeaderSize + 2 + n;
    auto setLength = [](tBytes& b, size_t at, int value) {
        b[at] = static_cast<uint8_t>(value >> 8);
        b[at + 1] = static_cast<uint8_t>(value);
    };
    enum tError { InvalidFmt, ReadError, Loads };
    struct tCase {
        const char* what;
        std::function<void(tBytes&)> damage;
        tError error;
    };
    // In the header, offset 10 is the ID's first letter and 21 the version's last byte. Inside the
    // public blob, offset 2 is the tag's low byte and offset 10 the top byte of the first integer,
    // after six bytes of size and tag and a four-byte length. A file that stops within one of the
    // two-byte lengths is a read error, while one that stops in the header, the blob or the sealed
    // key is a format error.
    const tCase cases[] = {
        {"another ID", [](tBytes& b) { b[10] = 'k'; }, InvalidFmt},
        {"another version", [](tBytes& b) { b[21] = 0x01; }, InvalidFmt},
        {"bad magic", [](tBytes& b) { b[0] = 0; }, InvalidFmt},
        {"public length 0", [&](tBytes& b) { setLength(b, kHeaderSize, 0); }, InvalidFmt},
        {"public length 9000", [&](tBytes& b) { setLength(b, kHeaderSize, 9000); }, InvalidFmt},
        {"public length one short", [&](tBytes& b) { setLength(b, kHeaderSize, int(n) - 1); }, InvalidFmt},
        {"public blob's integer out of range", [&](tBytes& b) { b[kHeaderSize + 2 + 10] = 0; }, InvalidFmt},
        {"public blob with the private tag", [&](tBytes& b) { b[kHeaderSize + 2 + 2] = 0x0D; }, ReadError},
        {"sealed length 0", [&](tBytes& b) { setLength(b, mAt, 0); }, InvalidFmt},
        {"sealed length 9001", [&](tBytes& b) { setLength(b, mAt, 9001); }, InvalidFmt},
        {"sealed length not whole blocks", [&](tBytes& b) { setLength(b, mAt, BigEndian16(b, mAt) - 1); }, InvalidFmt},
        {"sealed length 9000",
         [&](tBytes& b) {
             // 9000 is 1125 whole blocks, so the length is accepted. The added 0x55 bytes are no
             // real sealed key, yet the file loads because loading does not try to unseal it.
             setLength(b, mAt, 9000);
             b.resize(mAt + 2 + 9000, 0x55);
         },
         Loads},
        {"sealed key cut short", [](tBytes& b) { b.pop_back(); }, InvalidFmt},
        {"a byte after the sealed key", [](tBytes& b) { b.push_back(0); }, InvalidFmt},
        {"ends inside the public blob", [&](tBytes& b) { b.resize(kHeaderSize + 2 + n / 2); }, InvalidFmt},
        {"ends inside the header", [&](tBytes& b) { b.resize(kHeaderSize - 3); }, InvalidFmt},
        {"ends inside the first length", [&](tBytes& b) { b.resize(kHeaderSize + 1); }, ReadError},
        {"ends inside the second length", [&](tBytes& b) { b.resize(mAt + 1); }, ReadError},
        {"empty", [](tBytes& b) { b.clear(); }, InvalidFmt},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBytes file = good;
        c.damage(file);
        cKeyFile keyFile;
        Load(keyFile, StoredKeyFile()); // a failed load also clears what was there
        try {
            Load(keyFile, file, u"damaged.key");
            EXPECT_EQ(c.error, Loads);
            EXPECT_TRUE(keyFile.IsLoaded());
            // Skips the check below, which holds only for refused files.
            continue;
        } catch (const eKeyFileInvalidFmt& e) {
            EXPECT_EQ(c.error, InvalidFmt);
            EXPECT_EQ(e.GetFileName(), u"damaged.key");
        } catch (const eKeyFileArchive& e) {
            EXPECT_EQ(c.error, ReadError);
            EXPECT_EQ(e.GetMsg(), u"damaged.key");
        }
        EXPECT_FALSE(keyFile.IsLoaded());
    }
}

TEST(KeyFile, WrittenFileReadsBack)
{
    cTempDir dir;
    const std::string path = dir.Join("local.key");
    cKeyFile written;
    Load(written, StoredKeyFile());
    written.WriteFile(NativeToWide(path).c_str());

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type; only the owner may
    // read and write the file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(path), std::string(StoredKeyFile().begin(), StoredKeyFile().end()));

    cKeyFile keyFile;
    keyFile.LoadFromFile(NativeToWide(path).c_str());
    EXPECT_TRUE(keyFile.GetPublicKey()->IsEqual(*written.GetPublicKey()));
    EXPECT_NE(Acquire(keyFile, kPassphrase), nullptr);
}

// A write that fails on the way leaves the old key file as it was and no
// other file beside it.
TEST(KeyFile, FailedWriteKeepsTheOldFile)
{
    cTempDir dir;
    const std::string path = dir.Join("site.key");
    const TSTRING name = NativeToWide(path);
    cKeyFile old;
    Load(old, StoredKeyFile());
    old.WriteFile(name.c_str());
    const std::string oldBytes = ReadFileBytes(path);

    cKeyFile fresh;
    tBytes pass = Passphrase(u"new");
    // New keys make the bytes differ from the old file, so a partial or completed overwrite would
    // show in the comparison below.
    fresh.GenerateKeys(256, pass.data(), static_cast<int>(pass.size()));
    // Fails the write, the flush and the final move in turn. The move belongs to the file system
    // backend, the other two to the file backend.
    for (const char* call : {"WriteFile", "FlushFileBuffers", "MoveFileExW"}) {
        SCOPED_TRACE(call);
        {
            // The backends are not passed to WriteFile; they act while they exist, so the block
            // ends their life before the directory is examined.
            cFaultFileBackend files;
            cFaultFsBackend fileSystem;
            if (std::string(call) == "MoveFileExW")
                fileSystem.Fail(call, ERROR_ACCESS_DENIED);
            else
                files.Fail(call, ERROR_DISK_FULL);
            EXPECT_EQ(MessageOf<eKeyFileArchive>([&] { fresh.WriteFile(name.c_str()); }), name);
        }
        EXPECT_EQ(ReadFileBytes(path), oldBytes);
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            entries += entry.is_regular_file() ? 1 : 0;
        // The one entry is the old key file; a second would be a temporary file left behind by the
        // failed write.
        EXPECT_EQ(entries, 1u);
    }
}

TEST(KeyFile, MissingFileIsAReadError)
{
    cTempDir dir;
    const TSTRING name = NativeToWide(dir.Join("none.key"));
    cKeyFile keyFile;
    // Loading a good file first shows that even a file that cannot be opened clears the earlier
    // keys.
    Load(keyFile, StoredKeyFile());
    EXPECT_EQ(MessageOf<eKeyFileArchive>([&] { keyFile.LoadFromFile(name.c_str()); }), name);
    EXPECT_FALSE(keyFile.IsLoaded());
}

TEST(KeyFile, UseBeforeLoadingIsRefused)
{
    cKeyFile keyFile;
    cMemoryArchive memory;
    // Each call on an empty key file must raise the same error with this text; none may return
    // null or do nothing.
    const TSTRING notLoaded = u"cKeyFile not initialized";
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { keyFile.GetPublicKey(); }), notLoaded);
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { Acquire(keyFile, kPassphrase); }), notLoaded);
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { keyFile.ReleasePrivateKey(); }), notLoaded);
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { keyFile.WriteToArchive(memory, u"x"); }), notLoaded);
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { keyFile.WriteFile(u"x"); }), notLoaded);
    cPrivateKeyHandle handle;
    EXPECT_EQ(MessageOf<eKeyFileUninitialized>([&] { handle.GetKey(); }), u"Private Key not initialized");
}

TEST(PrivateKeyHandle, HoldsOneAcquisition)
{
    cKeyFile keyFile;
    Load(keyFile, StoredKeyFile());
    {
        cPrivateKeyHandle handle;
        tBytes pass = Passphrase(kPassphrase);
        ASSERT_TRUE(handle.AcquireKey(keyFile, pass.data(), static_cast<int>(pass.size())));
        EXPECT_NE(handle.GetKey(), nullptr);
        // The previous call overwrote the buffer, so the passphrase is encoded again before each
        // attempt.
        pass = Passphrase(kPassphrase);
        ASSERT_TRUE(handle.AcquireKey(keyFile, pass.data(), static_cast<int>(pass.size())));
        // Still 1 after two successes, because the handle gives up its earlier acquisition when it
        // takes a new one.
        EXPECT_EQ(keyFile.GetUseCount(), 1);
        pass = Passphrase(u"wrong");
        EXPECT_FALSE(handle.AcquireKey(keyFile, pass.data(), static_cast<int>(pass.size())));
        // A failed attempt also drops the key held before, so the handle ends up empty and GetKey
        // raises.
        EXPECT_EQ(keyFile.GetUseCount(), 0);
        EXPECT_THROW(handle.GetKey(), eKeyFileUninitialized);
        pass = Passphrase(kPassphrase);
        ASSERT_TRUE(handle.AcquireKey(keyFile, pass.data(), static_cast<int>(pass.size())));
    }
    // The last acquisition inside the block was never released by hand; the handle's destructor
    // did it.
    EXPECT_EQ(keyFile.GetUseCount(), 0);
}

TEST(CryptoPackage, RegistersTheKeyFileTexts)
{
    // Called for its effect alone, before the lookups, so that the package's texts are in the
    // table.
    cCryptoPackage::GetInstance();
    const cErrorMessageTable& table = cErrorMessageTable::GetInstance();
    EXPECT_EQ(table.Lookup(eKeyFileInvalidFmt::ErrorId()), u"Invalid Keyfile format");
    EXPECT_EQ(table.Lookup(eKeyFileArchive::ErrorId()), u"Keyfile Read/Write error.");
    EXPECT_EQ(table.Lookup(eKeyFileBadPassphrase::ErrorId()), u"Keyfile passphrase incorrect.");
}
