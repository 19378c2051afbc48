// Helpers shared by the test programs.
#pragma once

#include "core/errorbucket.h"
#include "fco/fcopropvector.h"
#include "platform/tchar.h"
#include "platform/uniquefd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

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

// A chain of directories below a directory, each named part, levels deep:
// made, and removed with the files its last one holds, through descriptors,
// so that its path may pass the system's limit on one path.
class cDeepDirectory {
public:
    cDeepDirectory(const std::string& below, const std::string& part, int levels);
    ~cDeepDirectory();
    cDeepDirectory(const cDeepDirectory&) = delete;
    cDeepDirectory& operator=(const cDeepDirectory&) = delete;

    bool Ok() const { return mOk; }
    // The last directory's path, and a descriptor of it.
    const std::string& Path() const { return mPath; }
    int Fd() const { return mLevels.back().Get(); }
    // Writes (or rewrites) a file in the last directory; false on failure.
    bool WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::string mPart;
    std::string mPath;
    std::vector<cUniqueFd> mLevels; // the directory below which, then each level
    bool mOk = false;
};

std::string ReadFileBytes(const std::string& path);

// n pseudo-random bytes, the same for the same seed in every run.
std::string RandomBytes(size_t n, unsigned seed);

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

// Sets an environment variable (null: removes it) for the lifetime of the
// object; puts the previous value back afterwards.
class cScopedEnv {
public:
    cScopedEnv(const char* name, const char* value);
    ~cScopedEnv();
    cScopedEnv(const cScopedEnv&) = delete;
    cScopedEnv& operator=(const cScopedEnv&) = delete;

private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};

// Switches the C library's time zone (TZ, then tzset) for the lifetime of
// the object.
class cScopedTimeZone {
public:
    explicit cScopedTimeZone(const char* zone);
    ~cScopedTimeZone();

private:
    std::unique_ptr<cScopedEnv> mTz;
};

// Whether the zone database has the named zone (e.g. "America/New_York").
bool HaveTimeZone(const char* zone);

// Whether the test runs as root (some real-parts tests need it).
bool IsRoot();

// The text in the program's locale, for failure messages (what does not
// convert is replaced).
std::string Narrow(const TSTRING& text);

// The error stream with the reporter's prefixes removed and its wrapped
// lines joined again: the lines of one message read as one text, however
// long the paths in it (and so the temporary directory) are.
std::string Unwrapped(const std::string& err);

// The object model's part (defined in modelsupport.cpp, of the kvtestmodel
// library; the platform tests link without it).
//
// A 32-bit property vector of the indices given, and of every index of a
// genre's property set.
cFCOPropVector PropsOf(std::initializer_list<int> indices);
template <class PropSet>
cFCOPropVector AllPropsOf()
{
    cFCOPropVector props(32);
    for (int i = 0; i < PropSet::PROP_COUNT; ++i)
        props.AddItem(i);
    return props;
}

// Keeps every error posted to it.
class cCollectBucket : public cErrorBucket {
public:
    struct cPosted {
        uint32_t id;
        uint32_t flags;
        TSTRING msg;  // the error's own message (GetMsg)
        TSTRING text; // the message as it is shown (GetMessageText)
        bool IsFatal() const;
    };
    std::vector<cPosted> posted;

    // How many of the posted errors are of the class E, or have the id.
    template <class E>
    int Count() const
    {
        return Count(E::ErrorId());
    }
    int Count(uint32_t id) const;
    bool Has(uint32_t id) const { return Count(id) > 0; }
    bool AllNonFatal() const;
    // The messages shown, one a line, for failure messages.
    std::string Text() const;

protected:
    void Handle(const eError& error) override;
};

} // namespace kvtest

// Expects the statement to throw E whose GetMsg() is message.
#define KV_EXPECT_ERROR(statement, E, message)                                                   \
    do {                                                                                         \
        try {                                                                                    \
            statement;                                                                           \
            ADD_FAILURE() << #statement " did not throw";                                        \
        } catch (const E& error__) {                                                             \
            EXPECT_EQ(error__.GetMsg(), TSTRING(message));                                       \
        }                                                                                        \
    } while (0)

// Skips the current test when a locale is not installed.
#define KV_REQUIRE_LOCALE(name)                                                                  \
    do {                                                                                         \
        if (!kvtest::HaveLocale(name))                                                           \
            GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/install-deps generates it)"; \
    } while (0)

// Skips the current test when the zone database lacks a zone.
#define KV_REQUIRE_TIMEZONE(zone)                                                                \
    do {                                                                                         \
        if (!kvtest::HaveTimeZone(zone))                                                         \
            GTEST_SKIP() << "time zone " << (zone) << " is missing from /usr/share/zoneinfo (Debian tzdata)"; \
    } while (0)

// Switches to a time zone for the rest of the scope, or skips the test.
#define KV_USE_TIMEZONE(var, zone)                                                               \
    KV_REQUIRE_TIMEZONE(zone);                                                                   \
    kvtest::cScopedTimeZone var(zone)

// Switches to a locale for the rest of the scope, or skips the test.
#define KV_USE_LOCALE(var, name)                                                                 \
    KV_REQUIRE_LOCALE(name);                                                                     \
    kvtest::cScopedLocale var(name)
