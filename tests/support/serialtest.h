// Records of serialisable objects as bytes, for the tests of the types that
// reach data files.
#pragma once

#include "core/refcountobj.h"
#include "core/serializable.h"

#include <memory>
#include <string>

namespace kvtest {

// The stream of one object written with type.
std::string WriteTyped(const iTypedSerializable* object);
// Reads one object with type from such a stream (named "test.dat" in
// errors); the caller owns the result as with ReadAndCreateObject.
iTypedSerializable* ReadTyped(const std::string& bytes);
// Reads a shared object that must be a T; empty (and the object given up)
// when another type came back.
template <class T>
tRefHolder<T> ReadTypedRef(const std::string& bytes)
{
    iTypedSerializable* object = ReadTyped(bytes);
    if (T* typed = dynamic_cast<T*>(object))
        return AdoptRef(typed);
    DiscardSerializable(object);
    return nullptr;
}
// The same for a plain object.
template <class T>
std::unique_ptr<T> ReadTypedPlain(const std::string& bytes)
{
    iTypedSerializable* object = ReadTyped(bytes);
    if (T* typed = dynamic_cast<T*>(object))
        return std::unique_ptr<T>(typed);
    DiscardSerializable(object);
    return nullptr;
}
// The object's body as its Write writes it, without any framing.
std::string WriteBody(const iTypedSerializable& object);

} // namespace kvtest
