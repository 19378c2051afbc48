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

#include <cstddef>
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

// The four digests as signatures use them: the running context and its
// calls, and the value the final call leaves, as bytes in the order the text
// forms and the records take them (the CRC and the SHA-1 words most
// significant byte first). RECORD_WORDS: the record holds the value as int32
// words rather than raw bytes; HEX_TRIMMED: the hex text drops leading zeros.
template <class Context, void (*InitCall)(Context*), void (*UpdateCall)(Context*, const void*, size_t),
          int ValueBytes, bool RecordWords, bool HexTrimmed>
struct tDigest {
    using tContext = Context;
    static constexpr int VALUE_BYTES = ValueBytes;
    static constexpr bool RECORD_WORDS = RecordWords;
    static constexpr bool HEX_TRIMMED = HexTrimmed;
    static void Init(tContext& context) { InitCall(&context); }
    static void Update(tContext& context, const uint8_t* data, size_t length) { UpdateCall(&context, data, length); }
};
struct cCRC32Digest : tDigest<Crc32Context, &Crc32Init, &Crc32Update, 4, true, true> {
    static constexpr const TCHAR* READ_NAME = u"CRC32 Read";
    static void Final(tContext& context, uint8_t* value);
};
struct cMD5Digest : tDigest<Md5Context, &Md5Init, &Md5Update, 16, false, false> {
    static constexpr const TCHAR* READ_NAME = u"MD5 Read";
    static void Final(tContext& context, uint8_t* value);
};
struct cSHADigest : tDigest<Sha1Context, &Sha1Init, &Sha1Update, 20, true, false> {
    static constexpr const TCHAR* READ_NAME = u"SHA Read";
    static void Final(tContext& context, uint8_t* value);
};
struct cHAVALDigest : tDigest<HavalContext, &HavalInit, &HavalUpdate, 16, false, false> {
    static constexpr const TCHAR* READ_NAME = u"HAVAL Read";
    static void Final(tContext& context, uint8_t* value) { HavalFinal(&context, value); }
};

// A signature over one digest: Init, Update and Finit run the digest, and the
// value Finit leaves is what compares, prints and is stored. A new signature
// holds the value 0.
template <class Digest>
class tSignature : public iSignature {
public:
    static constexpr int VALUE_BYTES = Digest::VALUE_BYTES;

    void Init() override { Digest::Init(mContext); }
    void Update(const uint8_t* data, int32_t length) override
    {
        Digest::Update(mContext, data, static_cast<size_t>(length));
    }
    void Finit() override { Digest::Final(mContext, mValue); }
    // Base-64 of the value's bits.
    TSTRING AsString() const override;
    TSTRING AsStringHex() const override;
    // The other is a signature of this digest with the same value.
    bool IsEqual(const iSignature& other) const override;
    // Takes the value of a signature of this digest; anything else changes
    // nothing.
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    // The value's bytes (VALUE_BYTES of them).
    const uint8_t* GetDigest() const { return mValue; }

protected:
    tSignature() = default;

    uint8_t mValue[VALUE_BYTES] = {};

private:
    friend class cArchiveHashRunner;
    typename Digest::tContext mContext{};
};

class cCRC32Signature : public tSignature<cCRC32Digest> {
    KV_DECLARE_TYPEDSERIALIZABLE(cCRC32Signature)
public:
    uint32_t GetValue() const;
    void SetValue(uint32_t crc);
};

class cMD5Signature : public tSignature<cMD5Digest> {
    KV_DECLARE_TYPEDSERIALIZABLE(cMD5Signature)
};

class cSHASignature : public tSignature<cSHADigest> {
    KV_DECLARE_TYPEDSERIALIZABLE(cSHASignature)
};

class cHAVALSignature : public tSignature<cHAVALDigest> {
    KV_DECLARE_TYPEDSERIALIZABLE(cHAVALSignature)
};

extern template class tSignature<cCRC32Digest>;
extern template class tSignature<cMD5Digest>;
extern template class tSignature<cSHADigest>;
extern template class tSignature<cHAVALDigest>;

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
    // Forgets the signatures added (the block stays, for the next run).
    void ClearSigs() { mSignatures.clear(); }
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
