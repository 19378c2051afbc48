#include "fco/signature.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/digestpass.h"
#include "core/serializer.h"

#include <cstring>
#include <typeinfo>

KV_DEFINE_TYPEDSERIALIZABLE(cCRC32Signature, u"cCRC32Signature", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cMD5Signature, u"cMD5Signature", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cSHASignature, u"cSHASignature", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cHAVALSignature, u"cHAVALSignature", 1)

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char16_t kHex[] = u"0123456789abcdef";

TSTRING Widen(const char* text) { return TSTRING(text, text + std::strlen(text)); }

// Each byte as two lowercase hexadecimal digits.
TSTRING HexBytes(const uint8_t* bytes, int count)
{
    TSTRING text;
    text.reserve(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

void CheckVersion(int32_t version, const TCHAR* what)
{
    if (version > 1)
        throw eSerializerVersionMismatch(what);
}

void ToBigEndian(uint32_t word, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

template <class T>
const T* SameClass(const iFCOProp* other)
{
    return dynamic_cast<const T*>(other);
}

} // namespace

char* BytesToBase64(const uint8_t* bytes, char* out, int32_t bitCount)
{
    char* cursor = out;
    if (bitCount > 0) {
        int32_t bit = 0; // the next bit to take, counted from the first byte's top
        int group = bitCount % 6 ? bitCount % 6 : 6;
        while (bit < bitCount) {
            unsigned value = 0;
            for (int k = 0; k < group; ++k, ++bit)
                value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
            *cursor++ = kBase64[value];
            group = 6;
        }
    }
    *cursor = 0;
    return out;
}

char* WordsToBase64(const uint32_t* words, char* out, int32_t wordCount)
{
    if (wordCount < 0 || wordCount > MAX_BASE64_WORDS)
        throw eInternal(u"signature", __LINE__);
    uint8_t bytes[MAX_BASE64_WORDS * 4];
    for (int32_t i = 0; i < wordCount; ++i)
        ToBigEndian(words[i], bytes + 4 * i);
    return BytesToBase64(bytes, out, wordCount * 32);
}

iFCOProp::CmpResult iSignature::Compare(const iFCOProp* other, Op op) const
{
    if (op != OP_EQ && op != OP_NE)
        return CMP_UNSUPPORTED;
    if (other->IsUndefined())
        return op == OP_EQ ? CMP_FALSE : CMP_TRUE;
    if (&other->GetTypeDesc() != &GetTypeDesc())
        return CMP_WRONG_PROP_TYPE;
    const bool equal = IsEqual(static_cast<const iSignature&>(*other));
    return (op == OP_EQ) == equal ? CMP_TRUE : CMP_FALSE;
}

// ---------------------------------------------------------------------------
// CRC-32

void cCRC32Signature::Init() { Crc32Init(&mContext); }
void cCRC32Signature::Update(const uint8_t* data, int32_t length) { Crc32Update(&mContext, data, static_cast<size_t>(length)); }
void cCRC32Signature::Finit() { Crc32Final(&mContext); }

TSTRING cCRC32Signature::AsString() const
{
    uint8_t bytes[4];
    ToBigEndian(mContext.crc, bytes);
    char text[8];
    return Widen(BytesToBase64(bytes, text, 32));
}

TSTRING cCRC32Signature::AsStringHex() const
{
    TSTRING text;
    uint32_t value = mContext.crc;
    do {
        text.insert(text.begin(), kHex[value & 15]);
        value >>= 4;
    } while (value);
    return text;
}

bool cCRC32Signature::IsEqual(const iSignature& other) const
{
    if (&other == this)
        return true;
    const auto* same = SameClass<cCRC32Signature>(&other);
    return same && same->mContext.crc == mContext.crc;
}

void cCRC32Signature::Copy(const iFCOProp* other)
{
    if (const auto* same = SameClass<cCRC32Signature>(other))
        mContext.crc = same->mContext.crc;
}

void cCRC32Signature::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"CRC32 Read");
    int32_t crc = 0;
    serializer->ReadInt32(crc);
    mContext.crc = static_cast<uint32_t>(crc);
}

void cCRC32Signature::Write(iSerializer* serializer) const { serializer->WriteInt32(static_cast<int32_t>(mContext.crc)); }

// ---------------------------------------------------------------------------
// MD5

cMD5Signature::cMD5Signature() { std::memset(&mContext, 0, sizeof mContext); }

void cMD5Signature::Init() { Md5Init(&mContext); }
void cMD5Signature::Update(const uint8_t* data, int32_t length) { Md5Update(&mContext, data, static_cast<size_t>(length)); }
void cMD5Signature::Finit() { Md5Final(&mContext); }

TSTRING cMD5Signature::AsString() const
{
    char text[24];
    return Widen(BytesToBase64(mContext.digest, text, 128));
}

TSTRING cMD5Signature::AsStringHex() const { return HexBytes(mContext.digest, 16); }

bool cMD5Signature::IsEqual(const iSignature& other) const
{
    if (&other == this)
        return true;
    const auto* same = SameClass<cMD5Signature>(&other);
    return same && std::memcmp(same->mContext.digest, mContext.digest, 16) == 0;
}

void cMD5Signature::Copy(const iFCOProp* other)
{
    if (const auto* same = SameClass<cMD5Signature>(other))
        std::memcpy(mContext.digest, same->mContext.digest, 16);
}

void cMD5Signature::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"MD5 Read");
    serializer->ReadExactly(mContext.digest, 16);
}

void cMD5Signature::Write(iSerializer* serializer) const { serializer->WriteBytes(mContext.digest, 16); }

// ---------------------------------------------------------------------------
// SHA-1

cSHASignature::cSHASignature() { std::memset(&mContext, 0, sizeof mContext); }

void cSHASignature::Init() { Sha1Init(&mContext); }
void cSHASignature::Update(const uint8_t* data, int32_t length) { Sha1Update(&mContext, data, static_cast<size_t>(length)); }
void cSHASignature::Finit() { Sha1Final(&mContext); }

TSTRING cSHASignature::AsString() const
{
    char text[32];
    return Widen(WordsToBase64(mContext.state, text, 5));
}

TSTRING cSHASignature::AsStringHex() const
{
    uint8_t bytes[20];
    for (int i = 0; i < 5; ++i)
        ToBigEndian(mContext.state[i], bytes + 4 * i);
    return HexBytes(bytes, 20);
}

bool cSHASignature::IsEqual(const iSignature& other) const
{
    if (&other == this)
        return true;
    const auto* same = SameClass<cSHASignature>(&other);
    return same && std::memcmp(same->mContext.state, mContext.state, sizeof mContext.state) == 0;
}

void cSHASignature::Copy(const iFCOProp* other)
{
    if (const auto* same = SameClass<cSHASignature>(other))
        std::memcpy(mContext.state, same->mContext.state, sizeof mContext.state);
}

void cSHASignature::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"SHA Read");
    for (uint32_t& word : mContext.state) {
        int32_t value = 0;
        serializer->ReadInt32(value);
        word = static_cast<uint32_t>(value);
    }
}

void cSHASignature::Write(iSerializer* serializer) const
{
    for (uint32_t word : mContext.state)
        serializer->WriteInt32(static_cast<int32_t>(word));
}

// ---------------------------------------------------------------------------
// HAVAL

cHAVALSignature::cHAVALSignature()
{
    std::memset(&mContext, 0, sizeof mContext);
    std::memset(mDigest, 0, sizeof mDigest);
}

void cHAVALSignature::Init() { HavalInit(&mContext); }
void cHAVALSignature::Update(const uint8_t* data, int32_t length) { HavalUpdate(&mContext, data, static_cast<size_t>(length)); }
void cHAVALSignature::Finit() { HavalFinal(&mContext, mDigest); }

TSTRING cHAVALSignature::AsString() const
{
    char text[24];
    return Widen(BytesToBase64(mDigest, text, 128));
}

TSTRING cHAVALSignature::AsStringHex() const { return HexBytes(mDigest, 16); }

bool cHAVALSignature::IsEqual(const iSignature& other) const
{
    if (&other == this)
        return true;
    const auto* same = SameClass<cHAVALSignature>(&other);
    return same && std::memcmp(same->mDigest, mDigest, 16) == 0;
}

void cHAVALSignature::Copy(const iFCOProp* other)
{
    if (const auto* same = SameClass<cHAVALSignature>(other))
        std::memcpy(mDigest, same->mDigest, 16);
}

void cHAVALSignature::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"HAVAL Read");
    serializer->ReadExactly(mDigest, 16);
}

void cHAVALSignature::Write(iSerializer* serializer) const { serializer->WriteBytes(mDigest, 16); }

// ---------------------------------------------------------------------------
// The one-pass runner

void cArchiveHashRunner::CalculateSignatures(cArchive& archive)
{
    // The first signature of each of the four kinds rides in one digest
    // pass; any other goes through its own Update.
    cDigestPass pass;
    std::vector<iSignature*> others;
    // (Exact classes only: a subclass may feed itself differently.)
    for (iSignature* signature : mSignatures) {
        const std::type_info& type = typeid(*signature);
        if (type == typeid(cCRC32Signature) && !pass.crc32)
            pass.crc32 = &static_cast<cCRC32Signature*>(signature)->mContext;
        else if (type == typeid(cMD5Signature) && !pass.md5)
            pass.md5 = &static_cast<cMD5Signature*>(signature)->mContext;
        else if (type == typeid(cSHASignature) && !pass.sha1)
            pass.sha1 = &static_cast<cSHASignature*>(signature)->mContext;
        else if (type == typeid(cHAVALSignature) && !pass.haval)
            pass.haval = &static_cast<cHAVALSignature*>(signature)->mContext;
        else
            others.push_back(signature);
    }

    for (iSignature* signature : mSignatures)
        signature->Init();
    uint8_t smallBlock[BLOCK_SIZE];
    uint8_t* buffer = smallBlock;
    if (mBlockSize > BLOCK_SIZE) {
        mLargeBlock.resize(static_cast<size_t>(mBlockSize));
        buffer = mLargeBlock.data();
    }
    int read = 0;
    do {
        read = archive.ReadBytes(buffer, mBlockSize);
        if (read < 0)
            read = 0;
        pass.Update(buffer, static_cast<size_t>(read));
        for (iSignature* signature : others)
            signature->Update(buffer, read);
    } while (read == mBlockSize);
    for (iSignature* signature : mSignatures)
        signature->Finit();
}
