/*
 * Reads and writes the two serialisable strings as a byte count followed by the bytes. Both
 * classes share one pair of helpers for the count and the raw bytes; the wide class adds the step
 * between units and little-endian byte pairs. A Read replaces mString only after the whole body
 * has arrived, so a failed one leaves the old text in place.
 */
#include "core/serializablestring.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "platform/lebytes.h"

#include <algorithm>
#include <cstdint>

KV_DEFINE_TYPEDSERIALIZABLE(cSerializableNString, u"cSerializableNString", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cSerializableWString, u"cSerializableWString", 1)

namespace {

// Reads a body's byte count and then that many bytes, in pieces, so that a
// damaged count costs no more memory than the stream really holds.
std::string ReadCountedBytes(iSerializer* serializer, int32_t version, const TCHAR* record, bool wide)
{
    if (version > 1)
        throw eSerializerVersionMismatch(record);
    int32_t count;
    serializer->ReadInt32(count);
    if (count < 0 || (wide && count % 2 != 0))
        throw eSerializerInputStreamFmt(u"Invalid string length", serializer->GetFileName(), eSerializer::TY_FILE);

    // A count of 100000 is read as 65536 and then 34464 bytes; the string grows by a piece only
    // when the one before has arrived in full.
    constexpr int32_t kPiece = 0x10000;
    std::string bytes;
    bytes.reserve(std::min(count, kPiece));
    while (static_cast<int32_t>(bytes.size()) < count) {
        size_t at = bytes.size();
        int32_t piece = std::min(count - static_cast<int32_t>(at), kPiece);
        bytes.resize(at + piece);
        serializer->ReadExactly(bytes.data() + at, piece);
    }
    return bytes;
}

void WriteCountedBytes(iSerializer* serializer, const char* bytes, size_t size)
{
    // The count field is a signed 32-bit number; a larger size is refused before anything is
    // written.
    if (size > static_cast<size_t>(INT32_MAX))
        throw eSerializerOutputStreamFmt(TSTRING(), serializer->GetFileName(), eSerializer::TY_FILE);
    serializer->WriteInt32(static_cast<int32_t>(size));
    serializer->WriteBytes(bytes, static_cast<int>(size));
}

} // namespace

void cSerializableNString::Read(iSerializer* serializer, int32_t version)
{
    mString = ReadCountedBytes(serializer, version, u"Serializable NString Read", false);
}

void cSerializableNString::Write(iSerializer* serializer) const
{
    WriteCountedBytes(serializer, mString.data(), mString.size());
}

void cSerializableWString::Read(iSerializer* serializer, int32_t version)
{
    std::string bytes = ReadCountedBytes(serializer, version, u"Serializable WString Read", true);
    // The helper has refused odd counts, so the halving is exact: bytes 41 00 become the one unit
    // 0x0041.
    TSTRING text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(le::Get16(reinterpret_cast<const BYTE*>(bytes.data()) + 2 * i));
    mString = std::move(text);
}

void cSerializableWString::Write(iSerializer* serializer) const
{
    std::string bytes(2 * mString.size(), '\0');
    for (size_t i = 0; i < mString.size(); ++i)
        le::Put16(reinterpret_cast<BYTE*>(bytes.data()) + 2 * i, mString[i]);
    WriteCountedBytes(serializer, bytes.data(), bytes.size());
}
