// The system's cryptographic layer: block ciphers behind one small interface,
// the holders of signature keys with their blob form, the digests that seal
// private keys, and the random bytes that pad blocks and wipe secrets.
//
// Nothing here exposes the crypto library's types; every failure of the
// library is raised as one of the system's errors.
//
// Key blob (the only stored form of a key; numbers big-endian except the tag):
//   0  uint16  key size in bits: 256, 512, 1024 or 2048
//   2  4 bytes tag: public 7A E2 C9 45, private 0D 0F FA 12 (the values
//              0x45C9E27A and 0x12FA0F0D stored little-endian)
//   6  the key's integers p, q, g, y (and x in a private blob), each as a
//      uint32 byte count and that many bytes of the unsigned integer, most
//      significant first, in its shortest form
//
// Signed block (cElGamalSig): the 4083 data bytes, the signature of the
// SHA-1 digest of the data bytes followed by the block's place in its body
// (its index from 0 as a big-endian uint64, then one byte: 1 for the last
// block, else 0), then random bytes to the end of the cipher block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Fills the buffer with bytes from the operating system's generator. A
// generator that fails raises eInternal.
void RandomizeBytes(void* buffer, int length);
// Overwrites a secret with random bytes (with zeros should the generator
// fail). Never raises.
void WipeBytes(void* buffer, size_t length) noexcept;

// Wipes a caller's secret (WipeBytes) when the scope that holds it ends,
// however it ends.
class cWipeOnExit {
public:
    cWipeOnExit(void* buffer, size_t length) : mBuffer(buffer), mLength(length) {}
    ~cWipeOnExit() { WipeBytes(mBuffer, mLength); }
    cWipeOnExit(const cWipeOnExit&) = delete;
    cWipeOnExit& operator=(const cWipeOnExit&) = delete;

private:
    void* mBuffer;
    size_t mLength;
};

// An owned buffer for a secret, wiped when it goes away.
class cSecretBytes {
public:
    explicit cSecretBytes(size_t size) : mBytes(size ? new uint8_t[size]() : nullptr), mSize(size) {}
    ~cSecretBytes()
    {
        WipeBytes(mBytes.get(), mSize);
    }
    cSecretBytes(const cSecretBytes&) = delete;
    cSecretBytes& operator=(const cSecretBytes&) = delete;

    uint8_t* Data() { return mBytes.get(); }
    const uint8_t* Data() const { return mBytes.get(); }
    size_t Size() const { return mSize; }

private:
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mSize;
};

// A block cipher: ProcessBlock reads one block of the input kind (plain when
// enciphering or signing, cipher when deciphering or verifying) and writes
// one block of the other kind.
class iCipher {
public:
    virtual ~iCipher() = default;
    virtual int GetPlainBlockSize() const = 0;
    virtual int GetCipherBlockSize() const = 0;
    virtual void ProcessBlock(const void* in, void* out) = 0;
    // The block that stands at index (from 0) in a body, last when no block
    // follows it. A cipher that binds blocks to their place (BindsPosition)
    // makes the block valid there and nowhere else; the others process it as
    // ProcessBlock does.
    virtual void ProcessBodyBlock(const void* in, void* out, uint64_t index, bool last)
    {
        (void)index;
        (void)last;
        ProcessBlock(in, out);
    }
    virtual bool BindsPosition() const { return false; }
};

// Copies 8-byte blocks unchanged: the cipher of compressed, unsigned files.
class cNullCipher : public iCipher {
public:
    int GetPlainBlockSize() const override { return 8; }
    int GetCipherBlockSize() const override { return 8; }
    void ProcessBlock(const void* in, void* out) override;
};

// DES-EDE3 on single 8-byte blocks (no chaining): E(K1), D(K2), E(K3) with
// K1, K2, K3 the key's bytes 0-7, 8-15 and 16-23.
class cTripleDES : public iCipher {
public:
    enum : int { ENCRYPT = 0, DECRYPT = 1 };
    static constexpr int KEY_SIZE = 24;

    cTripleDES();
    ~cTripleDES() override;
    cTripleDES(const cTripleDES&) = delete;
    cTripleDES& operator=(const cTripleDES&) = delete;

    // Keys the cipher for one direction; the other direction is dropped.
    void SetKey(int direction, const uint8_t key[KEY_SIZE]);

    int GetPlainBlockSize() const override { return 8; }
    int GetCipherBlockSize() const override { return 8; }
    // Before SetKey: eInternal.
    void ProcessBlock(const void* in, void* out) override;

private:
    struct tImpl;
    std::unique_ptr<tImpl> mImpl;
};

class cElGamalSigPrivateKey;

// A signature public key: key size and the integers p, q, g, y.
class cElGamalSigPublicKey {
public:
    static constexpr uint32_t BLOB_TAG = 0x45C9E27A;

    // Parses a public blob of exactly length bytes and checks its integers.
    // Another tag raises eArchiveOpen (no message, no file name); any other
    // fault (lengths, counts, key size, integers out of range) raises
    // eKeyFileInvalidFmt.
    cElGamalSigPublicKey(const uint8_t* blob, int length);
    // A deep copy.
    cElGamalSigPublicKey(const cElGamalSigPublicKey& other);
    // The public part of a private key.
    explicit cElGamalSigPublicKey(const cElGamalSigPrivateKey& privateKey);
    cElGamalSigPublicKey& operator=(const cElGamalSigPublicKey&) = delete;
    ~cElGamalSigPublicKey();

    int GetKeySize() const;
    // True when the four integers are equal; the key size is not compared.
    bool IsEqual(const cElGamalSigPublicKey& other) const;
    // 22 + the byte counts of the four integers.
    int GetBlobSize() const;
    // Writes the public blob into a buffer of GetBlobSize() bytes.
    void WriteBlob(uint8_t* out) const;

private:
    friend class cElGamalSig;
    friend class cElGamalSigPrivateKey;
    struct tImpl;
    explicit cElGamalSigPublicKey(std::unique_ptr<tImpl> impl);
    std::unique_ptr<tImpl> mImpl;
};

// A signature private key: key size, p, q, g, y and the private exponent x.
// Its integers live in memory that is wiped when it is freed.
class cElGamalSigPrivateKey {
public:
    static constexpr uint32_t BLOB_TAG = 0x12FA0F0D;

    // Parses a private blob of exactly length bytes and checks its integers
    // (also that y = g^x mod p). Faults are raised as for a public blob.
    cElGamalSigPrivateKey(const uint8_t* blob, int length);
    cElGamalSigPrivateKey(const cElGamalSigPrivateKey&) = delete;
    cElGamalSigPrivateKey& operator=(const cElGamalSigPrivateKey&) = delete;
    ~cElGamalSigPrivateKey();

    int GetKeySize() const;
    // 26 + the byte counts of the five integers.
    int GetBlobSize() const;
    // Writes the private blob into a buffer of GetBlobSize() bytes. The
    // buffer then holds the secret: the caller wipes it (WipeBytes).
    void WriteBlob(uint8_t* out) const;

private:
    friend class cElGamalSig;
    friend class cElGamalSigPublicKey;
    struct tImpl;
    explicit cElGamalSigPrivateKey(std::unique_ptr<tImpl> impl);
    std::unique_ptr<tImpl> mImpl;
};

// Signs or verifies 4083-byte blocks with a discrete-logarithm signature in
// its DSA form over a prime-order subgroup, SHA-1 as the hash. The cipher
// block is 4087 + w/2 bytes, w the work-factor estimate of the modulus size:
//   key size      256   512  1024  2048
//   cipher block 4108  4117  4128  4143
//   signature      22    30    42    58
class cElGamalSig : public iCipher {
public:
    static constexpr int PLAIN_BLOCK_SIZE = 4083;

    // Key sizes other than 256, 512, 1024 and 2048 become 256.
    explicit cElGamalSig(int keyBits);
    // A cipher for the key's size; the key itself is set by SetSigningKey or
    // SetVerifyingKey.
    explicit cElGamalSig(const cElGamalSigPublicKey& key);
    explicit cElGamalSig(const cElGamalSigPrivateKey& key);
    ~cElGamalSig() override;
    cElGamalSig(const cElGamalSig&) = delete;
    cElGamalSig& operator=(const cElGamalSig&) = delete;

    int GetKeySize() const { return mKeyBits; }
    // Selects signing (or verifying) with a copy of the key and drops the
    // other direction. A key of another size raises eInternal "Signature Key
    // length mismatch.".
    void SetSigningKey(const cElGamalSigPrivateKey& key);
    void SetVerifyingKey(const cElGamalSigPublicKey& key);

    // Generates a new key pair of the cipher's key size from the operating
    // system's generator. Both holders are new and owned by the caller.
    void GenerateKeyPair(cElGamalSigPrivateKey*& privateKey, cElGamalSigPublicKey*& publicKey);

    int GetPlainBlockSize() const override { return PLAIN_BLOCK_SIZE; }
    int GetCipherBlockSize() const override { return CipherBlockSizeFor(mKeyBits); }
    // Signing: out gets the data, the signature and random fill. Verifying:
    // a signature that does not verify raises eArchiveCrypto (no message, no
    // file name); otherwise out gets the 4083 data bytes. No key set:
    // eInternal "Signature Key length mismatch.". ProcessBlock is the block
    // of a body of one block (index 0, last).
    void ProcessBlock(const void* in, void* out) override { ProcessBodyBlock(in, out, 0, true); }
    void ProcessBodyBlock(const void* in, void* out, uint64_t index, bool last) override;
    bool BindsPosition() const override { return true; }

    // 256, 512, 1024 or 2048 unchanged; any other size 256.
    static int NormalizeKeySize(int keyBits);
    // The cipher block size for one of the four key sizes.
    static int CipherBlockSizeFor(int keyBits);

private:
    struct tImpl;
    int mKeyBits;
    std::unique_ptr<tImpl> mImpl;
};

// The SHA-1 digest of some bytes; compared on its first 16 bytes. The whole
// digest is wiped when the object goes away.
class cKeyDigest {
public:
    static constexpr int SIZE = 20;
    static constexpr int COMPARED_SIZE = 16;

    cKeyDigest(const void* data, int length);
    ~cKeyDigest();
    cKeyDigest(const cKeyDigest&) = delete;
    cKeyDigest& operator=(const cKeyDigest&) = delete;

    const uint8_t* GetData() const { return mDigest; }
    // Compares the first 16 bytes with 16 bytes at other.
    bool Matches(const uint8_t* other) const;
    bool operator==(const cKeyDigest& other) const { return Matches(other.mDigest); }

private:
    uint8_t mDigest[SIZE];
};

// The DES-EDE3 key that seals a private key: the SHA-1 digest of the
// passphrase bytes, then the first 4 bytes of the SHA-1 digest of that digest.
// Passphrase bytes are the passphrase's UTF-16 units, big-endian, no
// terminator. The key is wiped when the object goes away.
class cPassphraseKey {
public:
    static constexpr int SIZE = cTripleDES::KEY_SIZE;

    cPassphraseKey(const void* passphrase, int length);
    ~cPassphraseKey();
    cPassphraseKey(const cPassphraseKey&) = delete;
    cPassphraseKey& operator=(const cPassphraseKey&) = delete;

    const uint8_t* GetKey() const { return mKey; }

private:
    uint8_t mKey[SIZE];
};
