/*
 * Checks the ciphers, digests, key blobs and block signatures against known answers and against
 * damaged input. Keys are written to blobs, split into their integers, altered, joined again and
 * read back, so each rule of the format can be broken alone. The signature tests run blocks
 * through a signer and then a verifier, changing single bytes in between. Cached key pairs from
 * TestKeys are shared by the tests, so tests that need a different key alter a copy or generate
 * their own.
 */
#include "crypto/crypto.h"
#include "crypto/cryptoerrors.h"

#include "core/coreerrors.h"
#include "tests/crypto/cryptotest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace kvtest;
using CryptoPP::Integer;

// The published three-key example: distinct K1, K2, K3, so the order of the
// key thirds matters.
TEST(TripleDES, MatchesKnownAnswer)
{
    // The 24 key bytes are three 8-byte thirds, and the 24 characters of text make three blocks.
    // The odd spelling belongs to the example: correcting it would change the expected cipher
    // text.
    const tBytes key = FromHex("0123456789abcdef23456789abcdef01456789abcdef0123");
    const std::string plain = "The qufck brown fox jump";
    const std::string cipher = "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900";

    cTripleDES des;
    des.SetKey(cTripleDES::ENCRYPT, key.data());
    tBytes out(24);
    // ProcessBlock handles one 8-byte block at a time, so the caller steps through the buffers
    // itself.
    for (int i = 0; i < 3; ++i)
        des.ProcessBlock(plain.data() + 8 * i, out.data() + 8 * i);
    EXPECT_EQ(ToHex(out), cipher);

    des.SetKey(cTripleDES::DECRYPT, key.data());
    tBytes back(24);
    for (int i = 0; i < 3; ++i)
        des.ProcessBlock(out.data() + 8 * i, back.data() + 8 * i);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
}

TEST(TripleDES, WithoutKeyRaisesInternal)
{
    cTripleDES des;
    uint8_t block[8] = {};
    // The message names the source file in which the error was raised, and that is what the search
    // looks for.
    EXPECT_NE(MessageOf<eInternal>([&] { des.ProcessBlock(block, block); }).find(u"crypto.cpp"), TSTRING::npos);
}

TEST(NullCipher, CopiesEightBytes)
{
    cNullCipher cipher;
    const tBytes in = NoiseBytes(8, 1);
    tBytes out(8);
    cipher.ProcessBlock(in.data(), out.data());
    EXPECT_EQ(in, out);
    EXPECT_EQ(cipher.GetPlainBlockSize(), 8);
    EXPECT_EQ(cipher.GetCipherBlockSize(), 8);
}

// Passphrase bytes are the UTF-16 units big-endian; the key is SHA-1 of them
// and the first four bytes of SHA-1 of that digest.
TEST(PassphraseKey, IsDigestAndDigestOfDigest)
{
    // For example, "abc" becomes 00 61 00 62 00 63. Its SHA-1 gives the first 20 key bytes, and 4
    // more come from the second digest, 24 in all, as three DES keys need.
    struct tCase {
        std::string passphraseBytes;
        std::string key;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709be1bdec0"},
        {"006100620063", "af68535cb6d1af8b6e3c60305cf0bfae6c57de368d9359de"},
        {"007000e4007300730020007700f600720064", "e7b95c0a15d63e9fda25bf0245fd432263c63e65336ac8e2"},
    };
    for (const tCase& c : cases) {
        const tBytes bytes = FromHex(c.passphraseBytes);
        cPassphraseKey key(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(ToHex(key.GetKey(), cPassphraseKey::SIZE), c.key) << c.passphraseBytes;
    }
}

TEST(KeyDigest, ComparesFirstSixteenBytes)
{
    const char data[] = "abc";
    cKeyDigest digest(data, 3);
    EXPECT_EQ(ToHex(digest.GetData(), cKeyDigest::SIZE), "a9993e364706816aba3e25717850c26c9cd0d89d");
    uint8_t other[cKeyDigest::SIZE];
    std::memcpy(other, digest.GetData(), sizeof other);
    // Bytes 16 to 19 of the 20-byte digest are not compared, so changes at 19 and 16 still match.
    // Byte 15 is the last one that counts.
    other[19] ^= 1;
    other[16] ^= 1;
    EXPECT_TRUE(digest.Matches(other));
    other[15] ^= 1;
    EXPECT_FALSE(digest.Matches(other));
}

TEST(RandomizeBytes, FillsFromTheSystemGenerator)
{
    uint8_t a[32] = {}, b[32] = {};
    RandomizeBytes(a, sizeof a);
    RandomizeBytes(b, sizeof b);
    // Two equal draws of 32 random bytes are too unlikely to matter, so equality would mean the
    // generator did not fill the buffers.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    // A null pointer is accepted when the length is zero.
    RandomizeBytes(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Key blobs

TEST(KeyBlob, LayoutOfAGenerated1024BitKey)
{
    const tKeyPair& keys = TestKeys(1024);
    const tBytes pub = PublicBlob(*keys.publicKey);
    ASSERT_GE(pub.size(), 10u);
    // Numbers are stored high byte first: 04 00 is 1024, and the count 00 00 00 80 is 128.
    EXPECT_EQ(ToHex(pub.data(), 10), "04007ae2c94500000080"); // 1024 bits, tag, p of 128 bytes

    const tBlobParts parts = SplitBlob(pub);
    ASSERT_EQ(parts.integers.size(), 4u);
    size_t counts = 0;
    for (const Integer& i : parts.integers)
        counts += i.MinEncodedSize();
    // The 22 fixed bytes are 2 for the key size, 4 for the tag and a 4-byte count for each of the
    // four integers.
    EXPECT_EQ(pub.size(), 22 + counts);
    EXPECT_EQ(JoinBlob(parts), pub); // shortest encodings
    EXPECT_EQ(parts.integers[0].BitCount(), 1024u); // p
    EXPECT_EQ(parts.integers[1].BitCount(), 164u);  // q

    const tBytes priv = PrivateBlob(*keys.privateKey);
    EXPECT_EQ(ToHex(priv.data(), 6), "04000d0ffa12");
    const tBlobParts privParts = SplitBlob(priv);
    ASSERT_EQ(privParts.integers.size(), 5u);
    // A private blob repeats the four public integers and adds x, which costs one more 4-byte
    // count and its own bytes.
    EXPECT_EQ(priv.size(), 22 + counts + 4 + privParts.integers[4].MinEncodedSize());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(privParts.integers[i], parts.integers[i]) << i;
}

TEST(KeyBlob, ReadsBackToTheSameBytes)
{
    for (int bits : {256, 2048}) {
        const tKeyPair& keys = TestKeys(bits);
        const tBytes pub = PublicBlob(*keys.publicKey);
        cElGamalSigPublicKey readPub(pub.data(), static_cast<int>(pub.size()));
        EXPECT_EQ(readPub.GetKeySize(), bits);
        EXPECT_EQ(PublicBlob(readPub), pub);
        EXPECT_TRUE(readPub.IsEqual(*keys.publicKey));

        const tBytes priv = PrivateBlob(*keys.privateKey);
        cElGamalSigPrivateKey readPriv(priv.data(), static_cast<int>(priv.size()));
        EXPECT_EQ(readPriv.GetKeySize(), bits);
        EXPECT_EQ(PrivateBlob(readPriv), priv);
        // A public key can be derived from a private one, since the private blob holds all the
        // public integers.
        EXPECT_TRUE(cElGamalSigPublicKey(readPriv).IsEqual(*keys.publicKey));
    }
}

TEST(KeyBlob, IsEqualComparesTheIntegers)
{
    const tKeyPair& keys = TestKeys(256);
    cElGamalSigPublicKey copy(*keys.publicKey);
    EXPECT_TRUE(copy.IsEqual(*keys.publicKey));

    tBlobParts parts = SplitBlob(PublicBlob(*keys.publicKey));
    // The changed y is still in range, so the blob is accepted and it is the comparison that must
    // notice the difference.
    parts.integers[3] = parts.integers[3] - 1; // another public value y
    const tBytes other = JoinBlob(parts);
    EXPECT_FALSE(cElGamalSigPublicKey(other.data(), static_cast<int>(other.size())).IsEqual(*keys.publicKey));
    EXPECT_FALSE(TestKeys(512).publicKey->IsEqual(*keys.publicKey));
}

TEST(KeyBlob, WrongTagRaisesArchiveOpen)
{
    const tKeyPair& keys = TestKeys(256);
    const tBytes pub = PublicBlob(*keys.publicKey);
    const tBytes priv = PrivateBlob(*keys.privateKey);
    // Each blob is well formed for the other class, so just the tag differs from what the reader
    // expects. That raises a different exception from a malformed blob.
    EXPECT_THROW(cElGamalSigPrivateKey(pub.data(), static_cast<int>(pub.size())), eArchiveOpen);
    EXPECT_THROW(cElGamalSigPublicKey(priv.data(), static_cast<int>(priv.size())), eArchiveOpen);
}

// Every fault of a blob from outside (bad lengths, counts, integers out of
// range) is refused before the key is used.
TEST(KeyBlob, FaultsRaiseInvalidFormat)
{
    const tKeyPair& keys = TestKeys(256);
    const tBytes pub = PublicBlob(*keys.publicKey);
    const tBytes priv = PrivateBlob(*keys.privateKey);
    const tBlobParts pubParts = SplitBlob(pub);
    const tBlobParts privParts = SplitBlob(priv);
    const Integer& p = pubParts.integers[0];
    // Shifting q by 16 bits takes it from 84 to 100 bits, or from 11 to 13 bytes. A signature of
    // two such numbers needs 26 bytes, but a 256-bit key's cipher block has 4108 - 4083 = 25 bytes
    // behind the data.
    const Integer& q = pubParts.integers[1];

    // A case changes the integers before the blob is joined, the raw bytes afterwards, or both.
    // Integer changes keep the counts right, so faults in the counts themselves need the byte
    // edit.
    struct tCase {
        const char* what;
        bool isPrivate;
        std::function<void(tBlobParts&)> change; // on the integers
        std::function<void(tBytes&)> edit;       // on the bytes, afterwards
    };
    const tCase cases[] = {
        {"key size not one of the four", false, [](tBlobParts& b) { b.bits = 768; }, nullptr},
        {"key size not the modulus length", false, [](tBlobParts& b) { b.bits = 512; }, nullptr},
        {"even modulus", false, [&](tBlobParts& b) { b.integers[0] = p - 1; }, nullptr},
        {"g = 1", false, [](tBlobParts& b) { b.integers[2] = Integer::One(); }, nullptr},
        {"g = p", false, [&](tBlobParts& b) { b.integers[2] = p; }, nullptr},
        {"y = 0", false, [](tBlobParts& b) { b.integers[3] = Integer::Zero(); }, nullptr},
        {"y = p", false, [&](tBlobParts& b) { b.integers[3] = p; }, nullptr},
        {"q = 1", false, [](tBlobParts& b) { b.integers[1] = Integer::One(); }, nullptr},
        {"signature does not fit", false, [&](tBlobParts& b) { b.integers[1] = q << 16; }, nullptr},
        {"three integers", false, [](tBlobParts& b) { b.integers.pop_back(); }, nullptr},
        {"trailing byte", false, nullptr, [](tBytes& b) { b.push_back(0); }},
        {"huge count", false, nullptr, [](tBytes& b) { b[6] = 0xFF; }},
        {"zero count", false, nullptr,
         [](tBytes& b) {
             // The first integer starts at offset 10, after key size, tag and count. Its length is
             // read from the low two count bytes, its bytes are removed and the count is set to 0,
             // so the rest of the blob still lines up.
             b.erase(b.begin() + 10, b.begin() + 10 + ((b[8] << 8) | b[9]));
             b[8] = b[9] = 0;
         }},
        {"leading zero byte", false, nullptr,
         [](tBytes& b) {
             // The value of p stays the same, but its encoding is no longer the shortest. With a
             // 256-bit key the count goes from 32 to 33, so one byte is enough to hold it.
             b.insert(b.begin() + 10, 0);
             b[9] += 1;
         }},
        {"x = 0", true, [](tBlobParts& b) { b.integers[4] = Integer::Zero(); }, nullptr},
        {"x = q", true, [&](tBlobParts& b) { b.integers[4] = q; }, nullptr},
        {"y is not g^x", true, [](tBlobParts& b) { b.integers[4] = b.integers[4] + 1; }, nullptr},
    };
    for (const tCase& c : cases) {
        // Each case starts from a fresh copy, so the changes do not add up.
        tBlobParts parts = c.isPrivate ? privParts : pubParts;
        if (c.change)
            c.change(parts);
        tBytes blob = JoinBlob(parts);
        if (c.edit)
            c.edit(blob);
        const int n = static_cast<int>(blob.size());
        if (c.isPrivate)
            EXPECT_THROW(cElGamalSigPrivateKey(blob.data(), n), eKeyFileInvalidFmt) << c.what;
        else
            EXPECT_THROW(cElGamalSigPublicKey(blob.data(), n), eKeyFileInvalidFmt) << c.what;
    }

    // Every cut of a good blob is refused, also inside the head.
    for (size_t n = 0; n < priv.size(); ++n)
        EXPECT_THROW(cElGamalSigPrivateKey(priv.data(), static_cast<int>(n)), eKeyFileInvalidFmt) << n;
    // No data at all is reported as a format error too, with a null pointer.
    EXPECT_THROW(cElGamalSigPublicKey(nullptr, 0), eKeyFileInvalidFmt);
}

// ---------------------------------------------------------------------------
// Signatures

TEST(ElGamalSig, BlockSizesFollowTheKeySize)
{
    // The data part is 4083 bytes for each key size, and the space behind it grows: 25, 34, 45 and
    // 60 bytes. A size that is not one of the four falls back to 256, as 768 and 0 show.
    struct {
        int asked, bits, cipherBlock;
    } cases[] = {{256, 256, 4108}, {512, 512, 4117}, {1024, 1024, 4128}, {2048, 2048, 4143}, {768, 256, 4108}, {0, 256, 4108}};
    for (const auto& c : cases) {
        cElGamalSig sig(c.asked);
        EXPECT_EQ(sig.GetKeySize(), c.bits) << c.asked;
        EXPECT_EQ(sig.GetPlainBlockSize(), 4083);
        EXPECT_EQ(sig.GetCipherBlockSize(), c.cipherBlock) << c.asked;
    }
}

TEST(ElGamalSig, KeyOfAnotherSizeOrNoKeyIsAnInternalError)
{
    // Asking for 768 gives a 256-bit object, so a 1024-bit key does not fit it.
    cElGamalSig sig(768);
    const TSTRING mismatch = u"Signature Key length mismatch.";
    EXPECT_EQ(MessageOf<eInternal>([&] { sig.SetVerifyingKey(*TestKeys(1024).publicKey); }), mismatch);
    EXPECT_EQ(MessageOf<eInternal>([&] { sig.SetSigningKey(*TestKeys(1024).privateKey); }), mismatch);
    tBytes in(4083), out(4108);
    // Processing without a key raises the same message as a key of the wrong size.
    EXPECT_EQ(MessageOf<eInternal>([&] { sig.ProcessBlock(in.data(), out.data()); }), mismatch);
}

// Signed and verified with each key size: the signature has 2 bytes per byte
// of q behind the data; a changed data or signature byte fails, the random
// tail behind the signature does not count.
TEST(ElGamalSig, SignsAndVerifiesBlocks)
{
    // A 164-bit q takes 21 bytes, so its signature takes 42; a 226-bit q takes 29 bytes and gives
    // 58.
    struct {
        int bits, subgroupBits, signatureSize;
    } cases[] = {{256, 84, 22}, {512, 120, 30}, {1024, 164, 42}, {2048, 226, 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const tKeyPair& keys = TestKeys(c.bits);
        EXPECT_EQ(SplitBlob(PublicBlob(*keys.publicKey)).integers[1].BitCount(), static_cast<unsigned>(c.subgroupBits));
        cElGamalSig signer(*keys.privateKey);
        signer.SetSigningKey(*keys.privateKey);
        const int cipherBlock = signer.GetCipherBlockSize();
        const tBytes data = NoiseBytes(4083, c.bits);
        tBytes block(cipherBlock), again(cipherBlock);
        signer.ProcessBlock(data.data(), block.data());
        signer.ProcessBlock(data.data(), again.data());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin()));
        EXPECT_NE(block, again); // a fresh secret for every signature

        cElGamalSig verifier(*keys.publicKey);
        verifier.SetVerifyingKey(*keys.publicKey);
        // Just eArchiveCrypto counts as "does not verify"; another exception escapes and fails the
        // test. On success the data handed out must also equal what was signed.
        auto verifies = [&](const tBytes& b) {
            tBytes out(4083);
            try {
                verifier.ProcessBlock(b.data(), out.data());
            } catch (const eArchiveCrypto&) {
                return false;
            }
            EXPECT_EQ(out, data);
            return true;
        };
        EXPECT_TRUE(verifies(block));
        EXPECT_TRUE(verifies(again));

        const int signatureEnd = 4083 + c.signatureSize;
        ASSERT_LE(signatureEnd, cipherBlock);
        // The first and last byte of the data, then the first and last byte of the signature. For
        // 256 bits the signature ends at 4083 + 22 = 4105, so the last offset is 4104.
        for (int at : {0, 4082, 4083, signatureEnd - 1}) {
            tBytes changed = block;
            changed[at] ^= 0x01;
            EXPECT_FALSE(verifies(changed)) << "byte " << at;
        }
        for (int at = signatureEnd; at < cipherBlock; ++at) {
            tBytes changed = block;
            changed[at] ^= 0xFF;
            EXPECT_TRUE(verifies(changed)) << "tail byte " << at;
        }

        // Another key of the same size does not verify it.
        cElGamalSigPrivateKey* otherPrivate = nullptr;
        cElGamalSigPublicKey* otherPublic = nullptr;
        cElGamalSig(c.bits).GenerateKeyPair(otherPrivate, otherPublic);
        // GenerateKeyPair hands out raw pointers that the caller must delete, so they go into
        // owners at once.
        std::unique_ptr<cElGamalSigPrivateKey> ownPrivate(otherPrivate);
        std::unique_ptr<cElGamalSigPublicKey> ownPublic(otherPublic);
        EXPECT_EQ(ownPublic->GetKeySize(), c.bits);
        verifier.SetVerifyingKey(*ownPublic);
        EXPECT_FALSE(verifies(block));
    }
}

TEST(ElGamalSig, SettingOneDirectionDropsTheOther)
{
    const tKeyPair& keys = TestKeys(256);
    cElGamalSig sig(256);
    sig.SetSigningKey(*keys.privateKey);
    sig.SetVerifyingKey(*keys.publicKey);
    // Verifying now: a block of noise does not verify instead of being signed.
    const tBytes noise = NoiseBytes(4108, 7);
    // Sized for a whole cipher block, though verifying delivers 4083 bytes, so that signing by
    // mistake would not write past the end.
    tBytes out(4108);
    EXPECT_THROW(sig.ProcessBlock(noise.data(), out.data()), eArchiveCrypto);
}
