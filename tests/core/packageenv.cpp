// Creates the core package before any test runs. Its constructor switches
// the program to the system's default locale; that must happen before a test
// chooses a locale of its own, not in the middle of it.
#include "core/corepackage.h"

#include <gtest/gtest.h>

namespace {

class cCorePackageEnvironment : public testing::Environment {
public:
    void SetUp() override { cFoundationPackage::GetInstance(); }
};

testing::Environment* const gCorePackage = testing::AddGlobalTestEnvironment(new cCorePackageEnvironment);

} // namespace
