#include "app/programrun.h"

#include "app/appinit.h"
#include "app/kvutil.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/winutil.h"
#include "platform/nativetext.h"
#include "platform/textout.h"
#include "platform/win32session.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

namespace {

// The longest title kept to give back.
constexpr DWORD kTitleUnits = 1024;

// The exit code the terminate handler ends the process with; one program
// runs at a time.
int gTerminateCode = 1;

void TerminateWithCode() { TerminateProgram(gTerminateCode); }

void WriteError(const TSTRING& text)
{
    FlushText(eStream::Out);
    WriteText(eStream::Err, text, true);
}

// The body inside the handlers of the errors the routine reports itself.
int RunCaught(const cProgramStart& start, const tProgramBody& body, std::unique_ptr<cAppInit>& app)
{
    try {
        if (start.appInit)
            app = std::make_unique<cAppInit>();
        return body(app.get());
    } catch (const eError& e) {
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
    } catch (const std::bad_alloc&) {
        if (!start.outOfMemoryText)
            throw;
        WriteError(start.outOfMemoryText);
    } catch (const std::exception& e) {
        if (!start.outOfMemoryText)
            throw;
        WriteError(u"*** Fatal exception: " + NativeToWide(e.what()) + u"\n*** Exiting...\n");
    }
    return start.failureCode;
}

// The last flush of standard output, checked as the program asks.
int CheckOutput(eOutputCheck check, int result, int failureCode)
{
    if (check == eOutputCheck::kNone) {
        FlushText(eStream::Out);
        return result;
    }
    if (FlushTextChecked(eStream::Out) || (check == eOutputCheck::kOnSuccess && result != 0))
        return result;
    cKVUtil::DisplayError(eFileWrite(iFSServices::GetInstance().GetSystemErrorText()));
    return failureCode;
}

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

int RunConsoleProgram(const cProgramStart& start, const tProgramBody& body)
{
    std::unique_ptr<cConsoleTitle> title;
    if (start.title)
        title = std::make_unique<cConsoleTitle>(start.title);
    if (start.lowestPriority)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    if (IsYear2038Reached())
        return start.failureCode;
    gTerminateCode = start.failureCode;
    std::set_terminate(TerminateWithCode);
    // The start-up object lives until the last flush: a failed write is
    // reported through the services it installed.
    std::unique_ptr<cAppInit> app;
    const int result = RunCaught(start, body, app);
    return CheckOutput(start.outputCheck, result, start.failureCode);
}
