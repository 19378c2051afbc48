// The policy tests' own genres, registered under the ids of the real ones
// (this test program links no real genre): an NT-like default genre 0x10001
// ("NTFS", backslash names without regard to case, drive-letter paths), a
// second NT genre 0x10002 ("NTREG") and a Unix-like one 0x20001 ("FS",
// slash names), which the policy reader skips.
//
// Their parser utility knows five properties by letter and by name:
//   0 type (t)   1 size (s)   2 owner (o)   3 md5 (m)   4 mtime (M)
// and the predefined variables SystemDrive = "C:" and SystemRoot =
// "C:\WINNT". Start and stop points join their texts, "/" standing for the
// delimiter.
#pragma once

#include "core/errorbucket.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"

#include <string>
#include <vector>

namespace kvtest {

enum : int { TPROP_TYPE = 0, TPROP_SIZE = 1, TPROP_OWNER = 2, TPROP_MD5 = 3, TPROP_MTIME = 4 };

// Registers the three genres once per process.
void RegisterPolicyTestGenres();

// Keeps every error posted to it.
class cCollectingBucket : public cErrorBucket {
public:
    struct cPosted {
        uint32_t id;
        TSTRING message;
        bool fatal;
    };
    std::vector<cPosted> posted;

protected:
    void Handle(const eError& error) override
    {
        posted.push_back({error.GetErrorId(), error.GetMsg(), error.IsFatal()});
    }
};

// Answers a fixed computer name for the life of the object.
class cScopedMachineName : public cWin32FSServices {
public:
    explicit cScopedMachineName(const TSTRING& name);
    ~cScopedMachineName() override;
    void GetMachineName(TSTRING& name) const override;

private:
    TSTRING mName;
};

// Collects the notifier's text at a verbosity for the life of the object.
class cScopedNotifyCapture : public iUserNotify {
public:
    explicit cScopedNotifyCapture(int verbosity = 1);
    ~cScopedNotifyCapture() override;
    void Output(int level, const TSTRING& text) override;
    TSTRING text;
};

// One section's rules as text, one line per rule:
//   <start> [stops...] depth=<d|none> props=<indices> name=<spec name>
//   attr=<attr name> sev=<n> mail=<a;b;...>
std::string DescribeSpecList(const cFCOSpecList& list);
// "<genre id in hex>:\n" and DescribeSpecList of each pair.
std::string DescribePairs(const std::vector<cGenreSpecListPair>& pairs);

// Narrow text of a wide one (ASCII and the locale's characters).
std::string Narrow(const TSTRING& text);

} // namespace kvtest
