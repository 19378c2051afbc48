// The serializer interface: typed objects and the archive format's integers,
// strings and bytes.
//
// Two record framings, every field a big-endian int32:
//   with type   type ID, version, -1, reference ID (0 for a plain object),
//               then the body (absent for a shared object already written
//               in this stream)
//   in place    0, version, -1, then the body
// A body is whatever the object's Write writes through the serializer,
// nested records included.
#pragma once

#include "core/coreerrors.h"
#include "core/serializable.h"
#include "platform/tchar.h"

#include <cstdint>

class cArchive;

class iSerializer {
public:
    // Starts a stream: reference IDs start again at 1.
    virtual void Begin() = 0;
    // Ends the stream.
    virtual void End() = 0;

    virtual void WriteObjectWithType(const iTypedSerializable* object) = 0;
    // Reads a record with type and creates its object from the type
    // registry. The caller owns the result: a new plain object to delete, or
    // one reference to a shared object to release (DiscardSerializable does
    // either). Use ReadAndCreateObjectAs to get a given type.
    virtual iTypedSerializable* ReadAndCreateObject() = 0;
    virtual void WriteObjectInPlace(const iTypedSerializable* object) = 0;
    // Reads a record without type into an existing object.
    virtual void ReadObjectInPlace(iTypedSerializable* object) = 0;

    // The archive format; a short integer or string raises eArchiveEOF.
    virtual void ReadInt16(int16_t& value) = 0;
    virtual void ReadInt32(int32_t& value) = 0;
    virtual void ReadInt64(int64_t& value) = 0;
    virtual void ReadString(TSTRING& value) = 0;
    // The same string record for a text kept elsewhere once read (an object
    // name, whose parts the name table holds) or one of its own in every
    // record (a rule's name): an archive reads it past the conversion cache.
    // By default, ReadString.
    virtual void ReadStringUncached(TSTRING& value) { ReadString(value); }
    // Reads up to count bytes; returns what was read, with no end check.
    virtual int ReadBytes(void* dest, int count) = 0;
    virtual void WriteInt16(int16_t value) = 0;
    virtual void WriteInt32(int32_t value) = 0;
    virtual void WriteInt64(int64_t value) = 0;
    virtual void WriteString(const TSTRING& value) = 0;
    virtual void WriteBytes(const void* src, int count) = 0;

    // The name of the stream's file, used in errors; empty by default.
    virtual TSTRING GetFileName() const { return TSTRING(); }

    // Reads exactly count bytes; fewer raise eArchiveEOF.
    void ReadExactly(void* dest, int count);

protected:
    virtual ~iSerializer() = default;
};

// Reads a record with type whose object must be a T. A record of another
// type raises eSerializerInputStreamFmt naming the stream's file, and the
// object read is given up. The caller owns the result as with
// ReadAndCreateObject.
template <class T>
T* ReadAndCreateObjectAs(iSerializer* serializer);

// Copies up to count bytes from the archive to the serializer (and the other
// way) in pieces of at most 8192 bytes; stops at a short read. Returns the
// bytes copied.
int64_t CopyToSerializer(iSerializer* dest, cArchive* source, int64_t count);
int64_t CopyFromSerializer(cArchive* dest, iSerializer* source, int64_t count);

// The error for a record that holds an object of the wrong type (found may
// be null): eSerializerInputStreamFmt naming the type found and the file.
eSerializerInputStreamFmt WrongObjectTypeError(iSerializer* serializer, const iTypedSerializable* found);

template <class T>
T* ReadAndCreateObjectAs(iSerializer* serializer)
{
    iTypedSerializable* object = serializer->ReadAndCreateObject();
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) {
        eSerializerInputStreamFmt error = WrongObjectTypeError(serializer, object);
        DiscardSerializable(object);
        throw error;
    }
    return typed;
}
