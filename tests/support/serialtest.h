// Records of serialisable objects as bytes, for the tests of the types that
// reach data files.
#pragma once

#include <string>

class iTypedSerializable;

namespace kvtest {

// The stream of one object written with type.
std::string WriteTyped(const iTypedSerializable* object);
// Reads one object with type from such a stream (named "test.dat" in
// errors); the caller owns the result as with ReadAndCreateObject.
iTypedSerializable* ReadTyped(const std::string& bytes);
// The object's body as its Write writes it, without any framing.
std::string WriteBody(const iTypedSerializable& object);

} // namespace kvtest
