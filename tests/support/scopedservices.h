// The process-wide notifier and file-system services a test puts in place:
// each holder installs one for its life and puts back the one that was in
// place before, so no test leaves its own behind. Header only: the policy
// benchmark and fuzzer use it without the test support libraries.
#pragma once

#include "core/fsservices.h"
#include "core/usernotify.h"

namespace kvtest {

class cScopedNotifier {
public:
    explicit cScopedNotifier(iUserNotify& notifier) : mPrevious(iUserNotify::GetInstance())
    {
        iUserNotify::SetInstance(&notifier);
    }
    ~cScopedNotifier() { iUserNotify::SetInstance(mPrevious); }
    cScopedNotifier(const cScopedNotifier&) = delete;
    cScopedNotifier& operator=(const cScopedNotifier&) = delete;

private:
    iUserNotify* mPrevious;
};

class cScopedServices {
public:
    explicit cScopedServices(iFSServices& services) : mPrevious(&iFSServices::GetInstance())
    {
        iFSServices::SetInstance(&services);
    }
    ~cScopedServices() { iFSServices::SetInstance(mPrevious); }
    cScopedServices(const cScopedServices&) = delete;
    cScopedServices& operator=(const cScopedServices&) = delete;

private:
    iFSServices* mPrevious;
};

} // namespace kvtest
