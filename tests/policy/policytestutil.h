// The policy tests' helpers over the tests' genre (tests/support/testgenre.h):
// a bucket that keeps what is posted, a fixed computer name, the notifier's
// text, and the rules of a policy as text.
#pragma once

#include "core/errorbucket.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "fco/fcospeclist.h"
#include "fco/genreswitcher.h"
#include "tests/support/scopedservices.h"
#include "tests/support/testgenre.h"

#include <string>
#include <vector>

namespace kvtest {

// Answers a fixed computer name for the life of the object.
class cScopedMachineName : public cWin32FSServices {
public:
    explicit cScopedMachineName(const TSTRING& name);
    ~cScopedMachineName() override;
    void GetMachineName(TSTRING& name) const override;

private:
    TSTRING mName;
    cScopedServices mScope{*this};
};

// Collects the notifier's text at a verbosity for the life of the object.
class cScopedNotifyCapture : public iUserNotify {
public:
    explicit cScopedNotifyCapture(int verbosity = 1);
    ~cScopedNotifyCapture() override;
    void Output(int level, const TSTRING& text) override;
    TSTRING text;

private:
    cScopedNotifier mScope{*this};
};

// One section's rules as text, one line per rule:
//   <start> [stops...] depth=<d|none> props=<indices> name=<rule name>
//   attr=<attr name> sev=<n> mail=<a;b;...>
std::string DescribeSpecList(const cFCOSpecList& list);
// "<genre id in hex>:\n" and DescribeSpecList of each pair.
std::string DescribePairs(const std::vector<cGenreSpecListPair>& pairs);


} // namespace kvtest
