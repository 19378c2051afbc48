// Records of serialisable objects in memory, for the tests of their formats.
#pragma once

#include "core/serializer.h"

#include <string>

namespace kvtest {

// Writes the object with its type into a memory archive and reads it back;
// the caller owns what ReadTyped gives as with ReadAndCreateObject.
std::string WriteTyped(const iTypedSerializable* object);
iTypedSerializable* ReadTyped(const std::string& bytes);

// The same, for an object that must be a T (another type raises
// eSerializerInputStreamFmt).
template <class T>
T* ReadTypedAs(const std::string& bytes)
{
    iTypedSerializable* object = ReadTyped(bytes);
    T* typed = dynamic_cast<T*>(object);
    if (!typed) {
        DiscardSerializable(object);
        throw eSerializerInputStreamFmt(u"not the type expected");
    }
    return typed;
}

} // namespace kvtest
