/*
 * Gives tests the bytes of a serialised object, with its type or as the bare body, and makes an
 * object from typed bytes. Each function uses its own archive and serializer, so calls share no
 * state.
 */
#include "tests/support/serialtest.h"
#include "core/archive.h"
#include "core/serializerimpl.h"

namespace kvtest {

namespace {

// An archive without a buffer gives an empty string, because a std::string must not be built from
// a null pointer.
std::string Bytes(const cMemoryArchive& archive)
{
    const uint8_t* data = archive.GetBuffer();
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(archive.GetLength()))
                : std::string();
}

} // namespace

std::string WriteTyped(const iTypedSerializable* object)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.Begin();
    serializer.WriteObjectWithType(object);
    serializer.End();
    return Bytes(archive);
}

iTypedSerializable* ReadTyped(const std::string& bytes)
{
    cMemoryArchive archive;
    archive.Write(bytes.data(), static_cast<int>(bytes.size()));
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"test.dat");
    serializer.Begin();
    iTypedSerializable* object = serializer.ReadAndCreateObject();
    serializer.End();
    return object;
}

std::string WriteBody(const iTypedSerializable& object)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    serializer.Begin();
    // Calling Write directly bypasses WriteObjectWithType, so ReadTyped cannot take these bytes
    // back.
    object.Write(&serializer);
    serializer.End();
    return Bytes(archive);
}

} // namespace kvtest
