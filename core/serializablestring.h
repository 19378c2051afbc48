// Serialisable strings: the narrow text payload of configuration and policy
// files, and its wide counterpart, which the system reads but never writes.
//
// Bodies (big-endian count):
//   cSerializableNString  int32 byte count, then the narrow bytes
//   cSerializableWString  int32 byte count (2 x units), then the units as
//                         2-byte little-endian values
// Reading refuses a negative count, an odd wide count and a version above 1
// with the serializer errors, and a body shorter than its count with
// eArchiveEOF. Memory grows with the bytes actually read, never with the
// count alone.
#pragma once

#include "core/serializable.h"

#include <string>

class cSerializableNString : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cSerializableNString)
public:
    cSerializableNString() = default;
    explicit cSerializableNString(std::string text) : mString(std::move(text)) {}

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    std::string mString;
};

class cSerializableWString : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cSerializableWString)
public:
    cSerializableWString() = default;
    explicit cSerializableWString(TSTRING text) : mString(std::move(text)) {}

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    TSTRING mString;
};
