// Hash values of file contents ("signatures") as property values: the cksum
// CRC-32, MD5, SHA-1 and 128-bit HAVAL.
//
// Each signature is at once the running digest (Init, Update, Finit) and,
// afterwards, a value that compares for equality, prints and is stored.
// cArchiveHashRunner reads an archive once and feeds every signature it was
// given from the same blocks.
//
// Text forms: AsString is this system's base-64 (alphabet A-Z a-z 0-9 + /,
// bits most significant first, the short group FIRST, no padding): 6
// characters for the CRC, 22 for MD5 and HAVAL, 27 for SHA-1. AsStringHex is
// lowercase hexadecimal (the CRC without leading zeros).
//
// Records (in place in the property set, version 0): the CRC as int32; MD5
// and HAVAL as 16 raw bytes; SHA-1 as five int32, first word first. A stored
// version above 1 raises eSerializerVersionMismatch.
#pragma once

#include "core/crc32.h"
#include "core/haval.h"
#include "core/md5.h"
#include "core/sha1.h"
#include "fco/fcoprop.h"

#include <cstdint>
#include <vector>

class cArchive;

// Writes ceil(bitCount / 6) characters and a terminating zero to out; the
// first character takes the top bitCount mod 6 bits of the first byte (all 6
// when that is 0). Answers out.
char* BytesToBase64(const uint8_t* bytes, char* out, int32_t bitCount);
// Each word most significant byte first, then BytesToBase64 of wordCount x
// 32 bits. At most MAX_BASE64_WORDS words; more raise eInternal.
char* WordsToBase64(const uint32_t* words, char* out, int32_t wordCount);
constexpr int32_t MAX_BASE64_WORDS = 1000;

class iSignature : public iFCOProp {
public:
    virtual void Init() = 0;
    virtual void Update(const uint8_t* data, int32_t length) = 0;
    virtual void Finit() = 0;
    virtual TSTRING AsStringHex() const = 0;
    virtual bool IsEqual(const iSignature& other) const = 0;

    // Equality only: other operations answer CMP_UNSUPPORTED, another class
    // CMP_WRONG_PROP_TYPE; against the undefined value OP_EQ is false and
    // OP_NE true.
    CmpResult Compare(const iFCOProp* other, Op op) const override;
    ~iSignature() override = default;
};

class cCRC32Signature : public iSignature {
    KV_DECLARE_TYPEDSERIALIZABLE(cCRC32Signature)
public:
    cCRC32Signature() = default;
    void Init() override;
    void Update(const uint8_t* data, int32_t length) override;
    void Finit() override;
    TSTRING AsString() const override;
    TSTRING AsStringHex() const override;
    bool IsEqual(const iSignature& other) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    uint32_t GetValue() const { return mContext.crc; }
    void SetValue(uint32_t crc) { mContext.crc = crc; }

private:
    friend class cArchiveHashRunner;
    Crc32Context mContext{0, 0};
};

class cMD5Signature : public iSignature {
    KV_DECLARE_TYPEDSERIALIZABLE(cMD5Signature)
public:
    cMD5Signature();
    void Init() override;
    void Update(const uint8_t* data, int32_t length) override;
    void Finit() override;
    TSTRING AsString() const override;
    TSTRING AsStringHex() const override;
    bool IsEqual(const iSignature& other) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    const uint8_t* GetDigest() const { return mContext.digest; }

private:
    friend class cArchiveHashRunner;
    Md5Context mContext;
};

class cSHASignature : public iSignature {
    KV_DECLARE_TYPEDSERIALIZABLE(cSHASignature)
public:
    cSHASignature();
    void Init() override;
    void Update(const uint8_t* data, int32_t length) override;
    void Finit() override;
    TSTRING AsString() const override;
    TSTRING AsStringHex() const override;
    bool IsEqual(const iSignature& other) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    const uint32_t* GetWords() const { return mContext.state; }

private:
    friend class cArchiveHashRunner;
    Sha1Context mContext;
};

class cHAVALSignature : public iSignature {
    KV_DECLARE_TYPEDSERIALIZABLE(cHAVALSignature)
public:
    cHAVALSignature();
    void Init() override;
    void Update(const uint8_t* data, int32_t length) override;
    void Finit() override;
    TSTRING AsString() const override;
    TSTRING AsStringHex() const override;
    bool IsEqual(const iSignature& other) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    const uint8_t* GetDigest() const { return mDigest; }

private:
    friend class cArchiveHashRunner;
    HavalContext mContext;
    uint8_t mDigest[16];
};

// Computes a list of signatures (borrowed, in the order added) in one pass.
class cArchiveHashRunner {
public:
    static constexpr int BLOCK_SIZE = 4096;

    // Reads blocks of blockSize bytes (BLOCK_SIZE when below 1). A block
    // larger than BLOCK_SIZE is allocated once, on the first run; a caller
    // that hashes whole files asks for one, so that a large file costs few
    // reads.
    explicit cArchiveHashRunner(int blockSize = BLOCK_SIZE) : mBlockSize(blockSize < 1 ? BLOCK_SIZE : blockSize) {}

    void AddSig(iSignature* signature) { mSignatures.push_back(signature); }
    // Init of every signature, then blocks of up to the block size from the
    // archive's position to its end, each fed to every signature (a short or
    // empty last block included), then Finit of every signature. An archive
    // error passes out unchanged, and Finit is not called.
    void CalculateSignatures(cArchive& archive);

private:
    std::vector<iSignature*> mSignatures;
    int mBlockSize;
    std::vector<uint8_t> mLargeBlock; // blocks above BLOCK_SIZE
};
