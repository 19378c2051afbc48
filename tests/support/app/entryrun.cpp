/*
 * Runs a program's wide main in this process: CallEntry makes sure the app is started and converts
 * the arguments, and RunEntryHere wraps it in two captures that fill the result's texts.
 */
#include "tests/support/app/entryrun.h"

#include "platform/textout.h"
#include "tests/support/app/appstart.h"
#include "tests/support/app/wideargv.h"

namespace kvtest {

namespace {

// Sends a stream to a string while it lives.
class cStreamCapture {
public:
    cStreamCapture(eStream stream, std::string& into) : mStream(stream) { CaptureText(stream, &into); }
    ~cStreamCapture() { CaptureText(mStream, nullptr); }
    cStreamCapture(const cStreamCapture&) = delete;
    cStreamCapture& operator=(const cStreamCapture&) = delete;

private:
    eStream mStream;
};

} // namespace

std::string cEntryResult::Describe() const
{
    return "exit " + std::to_string(exitCode) + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

int CallEntry(tWideMain entry, const std::string& program, const std::vector<std::string>& args)
{
    StartApp();
    // The words the entry receives live in argv, so a pointer it keeps past this call dangles.
    cWideArgv argv(program, args);
    return entry(argv.Argc(), argv.Argv());
}

cEntryResult RunEntryHere(tWideMain entry, const std::string& program, const std::vector<std::string>& args)
{
    // Declared before the captures, which are therefore destroyed first and do not outlive the
    // strings they fill.
    cEntryResult result;
    cStreamCapture out(eStream::Out, result.out);
    cStreamCapture err(eStream::Err, result.err);
    result.exitCode = CallEntry(entry, program, args);
    return result;
}

} // namespace kvtest
