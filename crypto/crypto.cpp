/*
 * Turns key blobs into checked signature keys and back, signs and verifies archive blocks with
 * them, and supplies the random, wiping, cipher and digest helpers around that work. A blob passes
 * through ReadBlob, which parses and checks its integers before a key object is built. A
 * cElGamalSig is made for one key size, must then be given a signing or a verifying key, and only
 * after that can process blocks. Library exceptions caught here become eInternal, except that they
 * mean an invalid key file while a blob is read and a bad signature while a block is verified.
 */
#include "crypto/crypto.h"
#include "crypto/cryptoerrors.h"
#include "crypto/cryptolib.h"

#include "core/coreerrors.h"
#include "platform/lebytes.h"
#include "platform/ntrandom.h"

#include <cryptopp/des.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/integer.h>
#include <cryptopp/misc.h>
#include <cryptopp/rng.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <climits>
#include <cstring>

using CryptoPP::Integer;

namespace {

const TCHAR* const kSourceFile = u"crypto.cpp";

using tScheme = CryptoPP::GDSA<CryptoPP::SHA1>;

// Key sizes, their work-factor estimates and so the cipher block sizes. The
// subgroup order of a generated key has 2 w bits.
struct tKeySizeRow {
    int bits;
    int workFactor;
};
constexpr tKeySizeRow kKeySizes[] = {{256, 42}, {512, 60}, {1024, 82}, {2048, 113}};

// Only an exact match counts: 1024 finds its row, 768 gives null.
const tKeySizeRow* FindKeySize(int bits)
{
    for (const tKeySizeRow& row : kKeySizes)
        if (row.bits == bits)
            return &row;
    return nullptr;
}

[[noreturn]] void RaiseKeyLengthMismatch()
{
    throw eInternal(eInternal::tMessage{u"Signature Key length mismatch."});
}

[[noreturn]] void RaiseBadBlob() { throw eKeyFileInvalidFmt(); }

// A key's integers with the checks every key passes before it is used.
struct tKeyIntegers {
    int bits = 0;
    // x stays zero when a public blob is read.
    Integer p, q, g, y, x;
};

// Runs on integers from a blob before they reach the library, and raises the invalid key file
// error at the first one out of range.
void CheckPublicIntegers(const tKeyIntegers& k)
{
    // The size must be known to be in the table before CipherBlockSizeFor is called below, since
    // that raises an internal error for other sizes.
    if (!FindKeySize(k.bits))
        RaiseBadBlob();
    // The stated size has to be the exact bit length of p, because block sizes are worked out from
    // the stated size alone.
    if (static_cast<int>(k.p.BitCount()) != k.bits || !k.p.IsOdd())
        RaiseBadBlob();
    // The values 0 and 1 are refused for g and y, as is anything not reduced below p.
    if (k.g <= Integer::One() || k.g >= k.p || k.y <= Integer::One() || k.y >= k.p)
        RaiseBadBlob();
    if (k.q < Integer::Two())
        RaiseBadBlob();
    // The signature (two integers of q's length) fits behind the data.
    int room = cElGamalSig::CipherBlockSizeFor(k.bits) - cElGamalSig::PLAIN_BLOCK_SIZE;
    if (2 * static_cast<int>(k.q.ByteCount()) > room)
        RaiseBadBlob();
}

void CheckPrivateIntegers(const tKeyIntegers& k)
{
    // The public checks come first: they guarantee an odd p of the right length, which the modular
    // power below uses as its modulus.
    CheckPublicIntegers(k);
    if (k.x < Integer::One() || k.x >= k.q)
        RaiseBadBlob();
    // Recomputing y from x proves that the private and public halves belong together; otherwise
    // signatures made with x would not verify under y.
    if (a_exp_b_mod_c(k.g, k.x, k.p) != k.y)
        RaiseBadBlob();
}

// Blob reading, bounds-checked against the blob's length.
class cBlobReader {
public:
    cBlobReader(const uint8_t* blob, int length) : mBlob(blob), mLength(length < 0 ? 0 : length) {}

    // Key size and tag; a wrong tag raises eArchiveOpen.
    int ReadHead(uint32_t tag)
    {
        if (!mBlob || mLength < 6)
            RaiseBadBlob();
        // The key size is stored high byte first, the tag low byte first. A size of 1024 is the
        // bytes 04 00.
        int bits = (mBlob[0] << 8) | mBlob[1];
        uint32_t stored = le::Get32(mBlob + 2);
        if (stored != tag)
            throw eArchiveOpen();
        mPos = 6;
        return bits;
    }

    // One count-prefixed integer in its shortest unsigned form.
    Integer ReadInteger()
    {
        // mPos never passes mLength, so this difference is not negative and cannot wrap.
        if (mLength - mPos < 4)
            RaiseBadBlob();
        const uint8_t* c = mBlob + mPos;
        uint32_t count = (static_cast<uint32_t>(c[0]) << 24) | (static_cast<uint32_t>(c[1]) << 16) |
                         (static_cast<uint32_t>(c[2]) << 8) | c[3];
        mPos += 4;
        // The count is held against the bytes left before it is cast to int, so a huge value can
        // neither overflow mPos nor read past the blob.
        if (count == 0 || count > static_cast<uint32_t>(mLength - mPos))
            RaiseBadBlob();
        // A leading zero byte is refused, so each value has one encoding. The number zero itself
        // is the single byte 00, which passes and is also what WriteBlobInteger produces.
        if (count > 1 && mBlob[mPos] == 0)
            RaiseBadBlob();
        Integer value(mBlob + mPos, count, Integer::UNSIGNED);
        mPos += static_cast<int>(count);
        return value;
    }

    void ExpectEnd() const
    {
        if (mPos != mLength)
            RaiseBadBlob();
    }

private:
    const uint8_t* mBlob;
    int mLength;
    int mPos = 0;
};

// Reads the fields in the order in which the WriteBlob methods store them. Bytes left over after
// the last integer make the blob invalid, and the value checks run only once the whole layout has
// been accepted.
tKeyIntegers ReadBlob(const uint8_t* blob, int length, uint32_t tag, bool withPrivate)
{
    cBlobReader reader(blob, length);
    tKeyIntegers k;
    k.bits = reader.ReadHead(tag);
    k.p = reader.ReadInteger();
    k.q = reader.ReadInteger();
    k.g = reader.ReadInteger();
    k.y = reader.ReadInteger();
    if (withPrivate)
        k.x = reader.ReadInteger();
    reader.ExpectEnd();
    if (withPrivate)
        CheckPrivateIntegers(k);
    else
        CheckPublicIntegers(k);
    return k;
}

int EncodedSize(const Integer& i) { return static_cast<int>(i.MinEncodedSize(Integer::UNSIGNED)); }

uint8_t* WriteBlobHead(uint8_t* out, int bits, uint32_t tag)
{
    out[0] = static_cast<uint8_t>(bits >> 8);
    out[1] = static_cast<uint8_t>(bits);
    le::Put32(out + 2, tag);
    return out + 6;
}

// Writes a four-byte count, high byte first, then the shortest unsigned form, and returns the
// position behind it so that calls can be chained. The caller provides the room, as given by
// GetBlobSize.
uint8_t* WriteBlobInteger(uint8_t* out, const Integer& value)
{
    int size = EncodedSize(value);
    out[0] = static_cast<uint8_t>(size >> 24);
    out[1] = static_cast<uint8_t>(size >> 16);
    out[2] = static_cast<uint8_t>(size >> 8);
    out[3] = static_cast<uint8_t>(size);
    value.Encode(out + 4, static_cast<size_t>(size), Integer::UNSIGNED);
    return out + 4 + size;
}

} // namespace

// ---------------------------------------------------------------------------
// Library glue

TSTRING CryptoLibText(const std::exception& e)
{
    TSTRING text;
    // Each byte goes through unsigned char so that it is not sign-extended: 0xE9 becomes 0x00E9
    // and not 0xFFE9.
    for (const char* s = e.what(); *s; ++s)
        text.push_back(static_cast<TCHAR>(static_cast<unsigned char>(*s)));
    return text;
}

void RaiseCryptoLibError(const CryptoPP::Exception& e) { throw eInternal(eInternal::tMessage{CryptoLibText(e)}); }

void cOSRandom::GenerateBlock(CryptoPP::byte* output, size_t size)
{
    while (size > 0) {
        // RandomizeBytes takes an int length, so larger requests are served in pieces of at most
        // INT_MAX bytes.
        int piece = static_cast<int>(std::min<size_t>(size, INT_MAX));
        RandomizeBytes(output, piece);
        output += piece;
        size -= static_cast<size_t>(piece);
    }
}

// ---------------------------------------------------------------------------
// Random bytes

void RandomizeBytes(void* buffer, int length)
{
    if (length <= 0)
        return;
    // A failing system generator raises an error, so callers never go on with a buffer that was
    // not filled.
    if (!RtlGenRandom(buffer, static_cast<ULONG>(length)))
        throw eInternal(kSourceFile, __LINE__);
}

// Overwrites with random bytes, and falls back to the library's zeroing when the generator fails
// or the length is above INT_MAX. It does not throw, which lets destructors call it.
void WipeBytes(void* buffer, size_t length) noexcept
{
    if (!buffer || length == 0)
        return;
    if (length <= static_cast<size_t>(INT_MAX) && RtlGenRandom(buffer, static_cast<ULONG>(length)))
        return;
    CryptoPP::SecureWipeBuffer(static_cast<CryptoPP::byte*>(buffer), length);
}

// ---------------------------------------------------------------------------
// Ciphers

void cNullCipher::ProcessBlock(const void* in, void* out) { std::memmove(out, in, 8); }

struct cTripleDES::tImpl {
    std::unique_ptr<CryptoPP::DES_EDE3::Encryption> encryptor;
    std::unique_ptr<CryptoPP::DES_EDE3::Decryption> decryptor;
};

cTripleDES::cTripleDES() : mImpl(new tImpl) {}
cTripleDES::~cTripleDES() = default;

void cTripleDES::SetKey(int direction, const uint8_t key[KEY_SIZE])
{
    // The key schedules live in memory the library wipes when it is freed.
    mImpl->encryptor.reset();
    // Both directions are cleared before one is set, so at most one is present and ProcessBlock
    // can tell the direction from which pointer is set. Any direction other than ENCRYPT selects
    // decryption.
    mImpl->decryptor.reset();
    if (direction == ENCRYPT)
        mImpl->encryptor.reset(new CryptoPP::DES_EDE3::Encryption(key, KEY_SIZE));
    else
        mImpl->decryptor.reset(new CryptoPP::DES_EDE3::Decryption(key, KEY_SIZE));
}

void cTripleDES::ProcessBlock(const void* in, void* out)
{
    auto* src = static_cast<const CryptoPP::byte*>(in);
    auto* dst = static_cast<CryptoPP::byte*>(out);
    if (mImpl->encryptor)
        mImpl->encryptor->ProcessBlock(src, dst);
    else if (mImpl->decryptor)
        mImpl->decryptor->ProcessBlock(src, dst);
    else
        throw eInternal(kSourceFile, __LINE__);
}

// ---------------------------------------------------------------------------
// Keys

struct cElGamalSigPublicKey::tImpl {
    int bits = 0;
    tScheme::PublicKey key;

    explicit tImpl(const tKeyIntegers& k) : bits(k.bits) { key.Initialize(k.p, k.q, k.g, k.y); }
    const Integer& P() const { return key.GetGroupParameters().GetModulus(); }
    const Integer& Q() const { return key.GetGroupParameters().GetSubgroupOrder(); }
    const Integer& G() const { return key.GetGroupParameters().GetSubgroupGenerator(); }
    const Integer& Y() const { return key.GetPublicElement(); }
};

struct cElGamalSigPrivateKey::tImpl {
    int bits = 0;
    tScheme::PrivateKey key;
    // The library's private key holds x but not y, so y is kept beside it for writing blobs and
    // for deriving the public key.
    Integer y;

    explicit tImpl(const tKeyIntegers& k) : bits(k.bits), y(k.y) { key.Initialize(k.p, k.q, k.g, k.x); }
    tImpl() = default;
    const Integer& P() const { return key.GetGroupParameters().GetModulus(); }
    const Integer& Q() const { return key.GetGroupParameters().GetSubgroupOrder(); }
    const Integer& G() const { return key.GetGroupParameters().GetSubgroupGenerator(); }
    const Integer& X() const { return key.GetPrivateExponent(); }
};

cElGamalSigPublicKey::cElGamalSigPublicKey(const uint8_t* blob, int length)
{
    try {
        mImpl.reset(new tImpl(ReadBlob(blob, length, BLOB_TAG, false)));
    } catch (const CryptoPP::Exception& e) {
        // A library failure here is caused by the blob's contents, so it is reported as an invalid
        // key file, with the library's text.
        throw eKeyFileInvalidFmt(CryptoLibText(e));
    }
}

cElGamalSigPublicKey::cElGamalSigPublicKey(const cElGamalSigPublicKey& other)
{
    try {
        mImpl.reset(new tImpl(*other.mImpl));
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
}

cElGamalSigPublicKey::cElGamalSigPublicKey(const cElGamalSigPrivateKey& privateKey)
{
    const cElGamalSigPrivateKey::tImpl& k = *privateKey.mImpl;
    tKeyIntegers integers;
    integers.bits = k.bits;
    integers.p = k.P();
    integers.q = k.Q();
    integers.g = k.G();
    integers.y = k.y;
    try {
        mImpl.reset(new tImpl(integers));
    } catch (const CryptoPP::Exception& e) {
        // These integers come from a key already in use, so a failure is an internal error and not
        // a bad key file.
        RaiseCryptoLibError(e);
    }
}

cElGamalSigPublicKey::cElGamalSigPublicKey(std::unique_ptr<tImpl> impl) : mImpl(std::move(impl)) {}
cElGamalSigPublicKey::~cElGamalSigPublicKey() = default;

int cElGamalSigPublicKey::GetKeySize() const { return mImpl->bits; }

// The bits field is not compared: for keys read from a blob it equals the bit length of p, which
// is.
bool cElGamalSigPublicKey::IsEqual(const cElGamalSigPublicKey& other) const
{
    const tImpl& a = *mImpl;
    const tImpl& b = *other.mImpl;
    return a.P() == b.P() && a.Q() == b.Q() && a.G() == b.G() && a.Y() == b.Y();
}

int cElGamalSigPublicKey::GetBlobSize() const
{
    // 22 is the 6-byte head plus four 4-byte counts. This sum must follow any change to WriteBlob,
    // which does no bounds checks of its own.
    return 22 + EncodedSize(mImpl->P()) + EncodedSize(mImpl->Q()) + EncodedSize(mImpl->G()) +
           EncodedSize(mImpl->Y());
}

void cElGamalSigPublicKey::WriteBlob(uint8_t* out) const
{
    out = WriteBlobHead(out, mImpl->bits, BLOB_TAG);
    out = WriteBlobInteger(out, mImpl->P());
    out = WriteBlobInteger(out, mImpl->Q());
    out = WriteBlobInteger(out, mImpl->G());
    WriteBlobInteger(out, mImpl->Y());
}

cElGamalSigPrivateKey::cElGamalSigPrivateKey(const uint8_t* blob, int length)
{
    try {
        mImpl.reset(new tImpl(ReadBlob(blob, length, BLOB_TAG, true)));
    } catch (const CryptoPP::Exception& e) {
        throw eKeyFileInvalidFmt(CryptoLibText(e));
    }
}

cElGamalSigPrivateKey::cElGamalSigPrivateKey(std::unique_ptr<tImpl> impl) : mImpl(std::move(impl)) {}
cElGamalSigPrivateKey::~cElGamalSigPrivateKey() = default;

int cElGamalSigPrivateKey::GetKeySize() const { return mImpl->bits; }

int cElGamalSigPrivateKey::GetBlobSize() const
{
    // 26 is the 6-byte head plus five 4-byte counts, one more than in the public blob because x is
    // written too.
    return 26 + EncodedSize(mImpl->P()) + EncodedSize(mImpl->Q()) + EncodedSize(mImpl->G()) +
           EncodedSize(mImpl->y) + EncodedSize(mImpl->X());
}

void cElGamalSigPrivateKey::WriteBlob(uint8_t* out) const
{
    out = WriteBlobHead(out, mImpl->bits, BLOB_TAG);
    out = WriteBlobInteger(out, mImpl->P());
    out = WriteBlobInteger(out, mImpl->Q());
    out = WriteBlobInteger(out, mImpl->G());
    out = WriteBlobInteger(out, mImpl->y);
    WriteBlobInteger(out, mImpl->X());
}

// ---------------------------------------------------------------------------
// Signatures

struct cElGamalSig::tImpl {
    std::unique_ptr<CryptoPP::X917RNG> rng;
    std::unique_ptr<tScheme::Signer> signer;
    std::unique_ptr<tScheme::Verifier> verifier;
    CryptoPP::SHA1 hash;
};

// A size outside the table, such as 300, silently becomes 256, so mKeyBits always has a row.
int cElGamalSig::NormalizeKeySize(int keyBits) { return FindKeySize(keyBits) ? keyBits : 256; }

int cElGamalSig::CipherBlockSizeFor(int keyBits)
{
    const tKeySizeRow* row = FindKeySize(keyBits);
    if (!row)
        throw eInternal(kSourceFile, __LINE__);
    // The halving is an integer division: 1024 bits give 4087 + 41 = 4128, and 2048 bits give 4087
    // + 56 = 4143. The result sets the length of each signed block, so changing it changes the
    // stored form.
    return 4087 + row->workFactor / 2;
}

cElGamalSig::cElGamalSig(int keyBits) : mKeyBits(NormalizeKeySize(keyBits)), mImpl(new tImpl)
{
    // The X9.17 generator over DES-EDE3 that picks each signature's secret,
    // keyed and seeded from the operating system's generator.
    uint8_t key[cTripleDES::KEY_SIZE];
    uint8_t seed[8];
    uint8_t timeVector[8];
    // The guards are set up before the buffers are filled, so the secrets are also overwritten
    // when a later step throws.
    cWipeOnExit wipeKey(key, sizeof key), wipeSeed(seed, sizeof seed), wipeTime(timeVector, sizeof timeVector);
    RandomizeBytes(key, sizeof key);
    RandomizeBytes(seed, sizeof seed);
    RandomizeBytes(timeVector, sizeof timeVector);
    try {
        // The generator takes ownership of the cipher object. Since a time vector is passed in, it
        // works from that and does not read the clock.
        mImpl->rng.reset(
            new CryptoPP::X917RNG(new CryptoPP::DES_EDE3::Encryption(key, sizeof key), seed, timeVector));
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
}

cElGamalSig::cElGamalSig(const cElGamalSigPublicKey& key) : cElGamalSig(key.GetKeySize()) {}
cElGamalSig::cElGamalSig(const cElGamalSigPrivateKey& key) : cElGamalSig(key.GetKeySize()) {}
cElGamalSig::~cElGamalSig() = default;

namespace {

// The library's signer or verifier over a copy of the key. The signer
// computes the powers of the generator ahead, which pays from the first few
// blocks on; for the verifier's two bases it does not.
template <class tEngine, class tKey>
std::unique_ptr<tEngine> MakeEngine(const tKey& key, bool precompute)
{
    try {
        auto engine = std::make_unique<tEngine>(key);
        if (precompute)
            engine->AccessKey().Precompute();
        return engine;
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
}

} // namespace

void cElGamalSig::SetSigningKey(const cElGamalSigPrivateKey& key)
{
    // Block lengths follow from mKeyBits, so a key of another size would not fit the blocks this
    // object handles.
    if (key.GetKeySize() != mKeyBits)
        RaiseKeyLengthMismatch();
    // The other engine is dropped because ProcessBodyBlock chooses between signing and verifying
    // by which one exists.
    mImpl->verifier.reset();
    mImpl->signer = MakeEngine<tScheme::Signer>(key.mImpl->key, true);
}

void cElGamalSig::SetVerifyingKey(const cElGamalSigPublicKey& key)
{
    if (key.GetKeySize() != mKeyBits)
        RaiseKeyLengthMismatch();
    mImpl->signer.reset();
    mImpl->verifier = MakeEngine<tScheme::Verifier>(key.mImpl->key, false);
}

namespace {

// The digest a block's signature covers: its data and its place.
void BlockDigest(CryptoPP::SHA1& hash, const uint8_t* data, uint64_t index, bool last, uint8_t* digest)
{
    uint8_t place[9];
    // The index is stored high byte first: 258 gives six zero bytes, then 1 and 2. As index and
    // last flag are hashed with the data, a block that is moved, or an earlier block presented as
    // the last, no longer matches its signature.
    for (int i = 0; i < 8; ++i)
        place[i] = static_cast<uint8_t>(index >> (56 - 8 * i));
    place[8] = last ? 1 : 0;
    hash.Update(data, cElGamalSig::PLAIN_BLOCK_SIZE);
    hash.Update(place, sizeof place);
    // Final also restarts the hash, which lets the same object serve the next block.
    hash.Final(digest);
}

} // namespace

// With a signing key this turns a plain block into a longer signed block; with a verifying key it
// checks a signed block and gives back the data. The caller must count index and last the same way
// on both sides.
void cElGamalSig::ProcessBodyBlock(const void* in, void* out, uint64_t index, bool last)
{
    if (!mImpl->signer && !mImpl->verifier)
        RaiseKeyLengthMismatch();
    const int cipherBlock = GetCipherBlockSize();
    uint8_t digest[CryptoPP::SHA1::DIGESTSIZE];
    cWipeOnExit wipeDigest(digest, sizeof digest);

    if (mImpl->signer) {
        auto* dst = static_cast<uint8_t*>(out);
        // The data is moved first and hashed from its new place, because filling the tail could
        // overwrite the input when both buffers are the same.
        std::memmove(dst, in, PLAIN_BLOCK_SIZE);
        BlockDigest(mImpl->hash, dst, index, last, digest);
        // The whole tail gets random bytes before the signature is written over its start, so any
        // bytes the signature does not use hold random fill and not old memory.
        RandomizeBytes(dst + PLAIN_BLOCK_SIZE, cipherBlock - PLAIN_BLOCK_SIZE);
        try {
            // The signer hashes what it is given, so the 20-byte digest is itself hashed once
            // more; the verifier below does the same.
            mImpl->signer->SignMessage(*mImpl->rng, digest, sizeof digest, dst + PLAIN_BLOCK_SIZE);
        } catch (const CryptoPP::Exception& e) {
            RaiseCryptoLibError(e);
        }
        return;
    }

    auto* src = static_cast<const uint8_t*>(in);
    BlockDigest(mImpl->hash, src, index, last, digest);
    bool good = false;
    try {
        good = mImpl->verifier->VerifyMessage(digest, sizeof digest, src + PLAIN_BLOCK_SIZE,
                                              mImpl->verifier->SignatureLength());
    } catch (const CryptoPP::Exception&) {
        // An exception from the library counts as a signature that does not match.
        good = false;
    }
    if (!good)
        throw eArchiveCrypto();
    // The output is written only after the signature has matched, so a refused block leaves it
    // untouched.
    std::memmove(out, src, PLAIN_BLOCK_SIZE);
}

void cElGamalSig::GenerateKeyPair(cElGamalSigPrivateKey*& privateKey, cElGamalSigPublicKey*& publicKey)
{
    const tKeySizeRow* row = FindKeySize(mKeyBits);
    cOSRandom rng;
    auto impl = std::make_unique<cElGamalSigPrivateKey::tImpl>();
    impl->bits = mKeyBits;
    try {
        // The subgroup order gets twice the work factor in bits, for example 2 * 82 = 164 for a
        // 1024-bit key. The random numbers come straight from the operating system and not from
        // the generator used for signing.
        impl->key.GenerateRandom(rng, CryptoPP::MakeParameters("ModulusSize", mKeyBits)(
                                          "SubgroupOrderSize", 2 * row->workFactor));
        // Computes y as g to the power x, the same relation that CheckPrivateIntegers tests when
        // the key is read back.
        impl->y = impl->key.GetGroupParameters().ExponentiateBase(impl->X());
    } catch (const CryptoPP::Exception& e) {
        RaiseCryptoLibError(e);
    }
    std::unique_ptr<cElGamalSigPrivateKey> priv(new cElGamalSigPrivateKey(std::move(impl)));
    std::unique_ptr<cElGamalSigPublicKey> pub(new cElGamalSigPublicKey(*priv));
    // The caller's pointers are set only after both keys exist, so an exception leaves them
    // unchanged and frees what was built. The caller then owns both objects.
    privateKey = priv.release();
    publicKey = pub.release();
}

// ---------------------------------------------------------------------------
// Digests

cKeyDigest::cKeyDigest(const void* data, int length)
{
    // A length of zero or less gives the digest of no bytes.
    CryptoPP::SHA1().CalculateDigest(mDigest, static_cast<const CryptoPP::byte*>(data),
                                     length > 0 ? static_cast<size_t>(length) : 0);
}

cKeyDigest::~cKeyDigest() { WipeBytes(mDigest, sizeof mDigest); }

bool cKeyDigest::Matches(const uint8_t* other) const
{
    // Only the first COMPARED_SIZE bytes count, and the comparison takes the same time wherever a
    // difference lies.
    return CryptoPP::VerifyBufsEqual(mDigest, other, COMPARED_SIZE);
}

// Stretches one 20-byte SHA-1 digest to SIZE bytes: the key starts with the digest of the
// passphrase and is completed with the first SIZE - 20 bytes of the digest of that digest. The
// same passphrase bytes therefore always give the same key, and any change to these steps would
// make existing data unreadable.
cPassphraseKey::cPassphraseKey(const void* passphrase, int length)
{
    uint8_t first[CryptoPP::SHA1::DIGESTSIZE];
    uint8_t second[CryptoPP::SHA1::DIGESTSIZE];
    cWipeOnExit wipeFirst(first, sizeof first), wipeSecond(second, sizeof second);
    CryptoPP::SHA1 hash;
    hash.CalculateDigest(first, static_cast<const CryptoPP::byte*>(passphrase),
                         length > 0 ? static_cast<size_t>(length) : 0);
    hash.CalculateDigest(second, first, sizeof first);
    std::memcpy(mKey, first, sizeof first);
    std::memcpy(mKey + sizeof first, second, SIZE - sizeof first);
}

cPassphraseKey::~cPassphraseKey() { WipeBytes(mKey, sizeof mKey); }
