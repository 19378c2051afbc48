// Helpers of the registry genre's tests: the genre registered, current and
// its types known to the serializer; a bucket that keeps what is posted; a
// registry directory of the test's own; names and objects of the genre.
#pragma once

#include "core/errorbucket.h"
#include "fco/fconame.h"
#include "platform/win32registry.h"
#include "reg/regobject.h"
#include "tests/support/hivewriter.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <memory>
#include <string>
#include <vector>

class iTypedSerializable;

namespace kvtest {

// Creates the package, registers the genre's types (once) and makes the
// genre current.
void UseRegGenre();

// A registry directory of the test's own (KORVANE_REGISTRY), removed
// afterwards, with helpers that write keys and values through the registry
// calls, below HKEY_LOCAL_MACHINE.
class cTestRegistry {
public:
    cTestRegistry();
    std::string Directory() const { return mDir.Path() + "/registry"; }
    // Creates the key (and what is missing above it), with the class and the
    // descriptor given.
    void CreateKey(const std::u16string& path, const std::u16string& keyClass = u"",
                   const std::vector<BYTE>* descriptor = nullptr) const;
    void SetValue(const std::u16string& keyPath, const std::u16string& name, DWORD type,
                  const std::vector<BYTE>& data) const;
    // Writes a hive file as it stands.
    void WriteHive(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    cTempDir mDir;
    cScopedEnv mEnv;
};

// A registry name from its text ("HKEY_LOCAL_MACHINE\\SOFTWARE\\x"), and
// with a value name (escaped as the walk does).
cFCOName RegName(const std::u16string& keyPath);
cFCOName RegValueName(const std::u16string& keyPath, const std::u16string& valueName);

// The object of the name as the walk makes it (its type looked up), then
// visited by a new calculator with the properties (all 21 by default).
tRefHolder<cRegObject> Calculate(const cFCOName& name, cErrorBucket* bucket, const cFCOPropVector* props = nullptr);

// An object's body (WriteBody) read back in place.
void ReadBody(iTypedSerializable& object, const std::string& bytes, int32_t version);


} // namespace kvtest
