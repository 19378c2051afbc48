// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes away.
class cTempDir {
public:
    cTempDir();
    ~cTempDir();
    cTempDir(const cTempDir&) = delete;
    cTempDir& operator=(const cTempDir&) = delete;

    const std::string& Path() const { return mPath; }
    // Path() + "/" + name
    std::string Join(const std::string& name) const { return mPath + "/" + name; }
    // Writes a file with the given bytes; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::string mPath;
};

std::string ReadFileBytes(const std::string& path);

// Switches the C library's locale (all categories) and the C++ global locale
// for the lifetime of the object; puts the previous ones back afterwards.
class cScopedLocale {
public:
    explicit cScopedLocale(const char* name);
    ~cScopedLocale();
    bool Ok() const { return mOk; }

private:
    std::string mOldC;
    std::locale mOldCxx;
    bool mOk = false;
};

bool HaveLocale(const char* name);

// Whether the test runs as root (some real-parts tests need it).
bool IsRoot();

} // namespace kvtest

// Skips the current test when a locale is not installed.
#define KV_REQUIRE_LOCALE(name)                                                                  \
    do {                                                                                         \
        if (!kvtest::HaveLocale(name))                                                           \
            GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/install-deps generates it)"; \
    } while (0)

// Switches to a locale for the rest of the scope, or skips the test.
#define KV_USE_LOCALE(var, name)                                                                 \
    KV_REQUIRE_LOCALE(name);                                                                     \
    kvtest::cScopedLocale var(name)
