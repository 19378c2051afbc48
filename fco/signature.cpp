/*
 * Runs digests over archive contents and turns the resulting bytes into text, records and
 * comparisons. Init, Update and Finit work on a signature's context; Finit writes the finished
 * bytes to mValue, and the text, record and equality methods use mValue alone, so they see the
 * previous value until Finit has run. CalculateSignatures drives these calls for a whole list and
 * shares one digest pass where it can. The CRC and SHA-1 words are kept most significant byte
 * first.
 */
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

void ToBigEndian(uint32_t word, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

uint32_t FromBigEndian(const uint8_t* in)
{
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

} // namespace

char* BytesToBase64(const uint8_t* bytes, char* out, int32_t bitCount)
{
    char* cursor = out;
    if (bitCount > 0) {
        int32_t bit = 0; // the next bit to take, counted from the first byte's top
        // The short group comes first, so the last character ends on the last bit. 32 bits give
        // one group of 2 and five of 6: the bytes 00 00 00 05 become AAAAAF.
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
    // The bound keeps the words inside the local array. At the limit out needs 5335 bytes: 32000
    // bits make 5334 characters, plus the terminating zero.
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
    // The type descriptions are compared by address, and the cast below relies on this check.
    if (&other->GetTypeDesc() != &GetTypeDesc())
        return CMP_WRONG_PROP_TYPE;
    const bool equal = IsEqual(static_cast<const iSignature&>(*other));
    return (op == OP_EQ) == equal ? CMP_TRUE : CMP_FALSE;
}

// ---------------------------------------------------------------------------
// The digests' values

void cCRC32Digest::Final(tContext& context, uint8_t* value)
{
    Crc32Final(&context);
    ToBigEndian(context.crc, value);
}

void cMD5Digest::Final(tContext& context, uint8_t* value)
{
    Md5Final(&context);
    std::memcpy(value, context.digest, VALUE_BYTES);
}

void cSHADigest::Final(tContext& context, uint8_t* value)
{
    Sha1Final(&context);
    for (int i = 0; i < 5; ++i)
        ToBigEndian(context.state[i], value + 4 * i);
}

// ---------------------------------------------------------------------------
// Signatures

template <class Digest>
TSTRING tSignature<Digest>::AsString() const
{
    char text[(VALUE_BYTES * 8 + 5) / 6 + 1];
    return Widen(BytesToBase64(mValue, text, VALUE_BYTES * 8));
}

template <class Digest>
TSTRING tSignature<Digest>::AsStringHex() const
{
    TSTRING text = HexBytes(mValue, VALUE_BYTES);
    if (Digest::HEX_TRIMMED) {
        const size_t first = text.find_first_not_of(u'0');
        // A value of 0 keeps its last digit: 000000a1 becomes a1, and eight zeros become a single
        // 0.
        text.erase(0, first == TSTRING::npos ? text.size() - 1 : first);
    }
    return text;
}

template <class Digest>
bool tSignature<Digest>::IsEqual(const iSignature& other) const
{
    if (&other == this)
        return true;
    const auto* same = dynamic_cast<const tSignature*>(&other);
    return same && std::memcmp(same->mValue, mValue, VALUE_BYTES) == 0;
}

template <class Digest>
void tSignature<Digest>::Copy(const iFCOProp* other)
{
    // mContext is not copied, so a copy taken during a run gets the last finished value and cannot
    // carry on the run.
    if (const auto* same = dynamic_cast<const tSignature*>(other))
        std::memcpy(mValue, same->mValue, VALUE_BYTES);
}

template <class Digest>
void tSignature<Digest>::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(Digest::READ_NAME);
    if (!Digest::RECORD_WORDS) {
        serializer->ReadExactly(mValue, VALUE_BYTES);
        return;
    }
    // The words are gathered in a local buffer, so if a read throws part way, mValue keeps its old
    // bytes whole.
    uint8_t value[VALUE_BYTES];
    for (int at = 0; at < VALUE_BYTES; at += 4) {
        int32_t word = 0;
        serializer->ReadInt32(word);
        ToBigEndian(static_cast<uint32_t>(word), value + at);
    }
    std::memcpy(mValue, value, VALUE_BYTES);
}

template <class Digest>
void tSignature<Digest>::Write(iSerializer* serializer) const
{
    if (!Digest::RECORD_WORDS) {
        serializer->WriteBytes(mValue, VALUE_BYTES);
        return;
    }
    for (int at = 0; at < VALUE_BYTES; at += 4)
        serializer->WriteInt32(static_cast<int32_t>(FromBigEndian(mValue + at)));
}

// The template bodies are in this file and the header declares these instantiations extern, so a
// further digest needs a line both here and there.
template class tSignature<cCRC32Digest>;
template class tSignature<cMD5Digest>;
template class tSignature<cSHADigest>;
template class tSignature<cHAVALDigest>;

uint32_t cCRC32Signature::GetValue() const { return FromBigEndian(GetDigest()); }

void cCRC32Signature::SetValue(uint32_t crc) { ToBigEndian(crc, mValue); }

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
        // typeid of the dereferenced pointer gives the object's own class, which is what makes the
        // casts below valid. A second signature of a kind finds its slot taken and goes to others.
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

    // The pass already points at these contexts and Init resets them in place, so this must come
    // before the first Update.
    for (iSignature* signature : mSignatures)
        signature->Init();
    uint8_t smallBlock[BLOCK_SIZE];
    uint8_t* buffer = smallBlock;
    if (mBlockSize > BLOCK_SIZE) {
        mLargeBlock.resize(static_cast<size_t>(mBlockSize));
        buffer = mLargeBlock.data();
    }
    int read = 0;
    // A read shorter than the block ends the loop. With blocks of 4096, 10000 bytes arrive as
    // 4096, 4096 and 1808, while 8192 bytes take a third read that returns 0.
    do {
        read = archive.ReadBytes(buffer, mBlockSize);
        // A negative count would become a huge size_t below. As 0 it feeds no bytes and ends the
        // loop, since mBlockSize is at least 1.
        if (read < 0)
            read = 0;
        pass.Update(buffer, static_cast<size_t>(read));
        for (iSignature* signature : others)
            signature->Update(buffer, read);
    } while (read == mBlockSize);
    for (iSignature* signature : mSignatures)
        signature->Finit();
}
