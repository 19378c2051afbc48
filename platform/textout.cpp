/*
 * Sends converted text to stdout or stderr, or to a capture string that takes the stream's place,
 * and remembers each stream's first write failure so that FlushTextChecked can report it later.
 * Nothing here clears that failure, so it stays reported for the rest of the run.
 */
#include "platform/textout.h"
#include "platform/nativetext.h"
#include "platform/win32base.h"

#include <cerrno>

namespace {

// Null means the real file; the string belongs to whoever called CaptureText and must outlive the
// capture.
std::string* gCapture[2] = {nullptr, nullptr};
int gFirstFailure[2] = {0, 0}; // errno of a stream's first failed write

void NoteFailure(eStream s)
{
    // Zero marks no failure yet, so a failed write with errno 0 is kept as EIO.
    int& first = gFirstFailure[s == eStream::Out ? 0 : 1];
    if (first == 0)
        first = errno != 0 ? errno : EIO;
}

FILE* FileOf(eStream s) { return s == eStream::Out ? stdout : stderr; }
int IndexOf(eStream s) { return s == eStream::Out ? 0 : 1; }

} // namespace

void WriteText(eStream stream, TSTRINGVIEW text, bool flush)
{
    std::string bytes = WideToNativeLossy(text);
    if (std::string* cap = gCapture[IndexOf(stream)]) {
        cap->append(bytes);
        return;
    }
    FILE* f = FileOf(stream);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        NoteFailure(stream);
    if (flush && std::fflush(f) != 0)
        NoteFailure(stream);
}

void FlushText(eStream stream)
{
    if (!gCapture[IndexOf(stream)] && std::fflush(FileOf(stream)) != 0)
        NoteFailure(stream);
}

bool FlushTextChecked(eStream stream)
{
    if (gCapture[IndexOf(stream)])
        return true;
    FlushText(stream);
    if (std::ferror(FileOf(stream)))
        NoteFailure(stream);
    const int failure = gFirstFailure[IndexOf(stream)];
    if (failure != 0)
        SetLastError(Win32ErrorFromErrno(failure));
    return failure == 0;
}

void CaptureText(eStream stream, std::string* capture) { gCapture[IndexOf(stream)] = capture; }
