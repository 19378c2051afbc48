/*
 * Turns a typed object into a string of bytes and back, through a serializer over a memory
 * archive. The length is passed to the string explicitly, so zero bytes inside a record survive.
 */
#include "tests/support/serialsupport.h"
#include "core/archive.h"
#include "core/serializerimpl.h"

namespace kvtest {

std::string WriteTyped(const iTypedSerializable* object)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.Begin();
    serializer.WriteObjectWithType(object);
    serializer.End();
    return std::string(reinterpret_cast<const char*>(archive.GetBuffer()), static_cast<size_t>(archive.GetLength()));
}

iTypedSerializable* ReadTyped(const std::string& bytes)
{
    cMemoryArchive archive;
    archive.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Reading must start at the first byte, not behind the bytes just written.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"test.dat");
    serializer.Begin();
    iTypedSerializable* object = serializer.ReadAndCreateObject();
    serializer.End();
    return object;
}

} // namespace kvtest
