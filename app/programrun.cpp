#include "app/programrun.h"

#include "platform/textout.h"
#include "platform/win32session.h"

#include <cstdlib>

namespace {

// The longest title kept to give back.
constexpr DWORD kTitleUnits = 1024;

} // namespace

cConsoleTitle::cConsoleTitle(const TCHAR* title)
{
    TCHAR saved[kTitleUnits] = {};
    GetConsoleTitleW(saved, kTitleUnits);
    mSaved = saved;
    SetConsoleTitleW(title);
}

cConsoleTitle::~cConsoleTitle() { SetConsoleTitleW(mSaved.c_str()); }

void TerminateProgram(int exitCode)
{
    FlushText(eStream::Out);
    WriteText(eStream::Err, u"### Internal Error.\n### Terminate Handler called.\n### Exiting...\n", true);
    std::_Exit(exitCode);
}
