/*
 * Picks the process-wide notifier, with a message-dropping one as fallback, and prints messages to
 * the console streams.
 */
#include "core/usernotify.h"
#include "platform/nodestructor.h"
#include "platform/textout.h"

namespace {

class cUserNotifyDrop : public iUserNotify {
public:
    void Output(int, const TSTRING&) override {}
};

iUserNotify* gInstance = nullptr;

} // namespace

iUserNotify* iUserNotify::GetInstance()
{
    static tNoDestructor<cUserNotifyDrop> drop;
    return gInstance ? gInstance : drop.get();
}

void iUserNotify::SetInstance(iUserNotify* notifier) { gInstance = notifier; }

void cUserNotifyStdout::Output(int level, const TSTRING& text)
{
    // Callers may reach Output directly, without the level test in Notify.
    if (GetVerbosity() < level)
        return;
    WriteText(level >= 2 ? eStream::Err : eStream::Out, text, true);
}
