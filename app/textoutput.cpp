/*
 * Sends wide text to a console stream at once, or gathers it as narrow bytes for an archive or a
 * file. The buffered streams convert in Write, pass the bytes on through WriteBytes in Drain, and
 * hold back the first error until CheckWrites. A caller must therefore finish with CheckWrites, or
 * the buffered tail is lost and a failure stays unseen.
 */
#include "app/textoutput.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/file.h"
#include "core/fsservices.h"
#include "platform/nativetext.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

} // namespace

void cConsoleTextOutput::Write(TSTRINGVIEW text) { WriteText(mStream, text); }

void cConsoleTextOutput::Flush() { FlushText(mStream); }

void cConsoleTextOutput::CheckWrites()
{
    if (!FlushTextChecked(mStream))
        throw eFileWrite(iFSServices::GetInstance().GetSystemErrorText());
}

void cBufferedTextOutput::Write(TSTRINGVIEW text)
{
    if (mFailure)
        return;
    // Every locale the C library offers writes the characters below 0x80 as
    // their own bytes; only the other runs need converting.
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && text[end] < 0x80)
            ++end;
        for (; at < end; ++at)
            mBuffer += static_cast<char>(text[at]);
        while (end < text.size() && text[end] >= 0x80)
            ++end;
        if (end > at)
            mBuffer += WideToNativeLossy(text.substr(at, end - at));
        at = end;
    }
    if (mBuffer.size() >= kBufferSize)
        Drain();
}

void cBufferedTextOutput::Drain()
{
    if (mFailure || mBuffer.empty())
        return;
    try {
        WriteBytes(mBuffer);
    } catch (const eError& e) {
        mFailure.emplace(e);
    }
    // Cleared after a failure too, so the failed bytes are not tried again.
    mBuffer.clear();
}

void cBufferedTextOutput::CheckWrites()
{
    Drain();
    if (mFailure)
        throw *mFailure;
}

void cArchiveTextOutput::WriteBytes(const std::string& bytes)
{
    mArchive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
}

void cFileTextOutput::WriteBytes(const std::string& bytes)
{
    if (mFile.Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()))
        throw eFileWrite(mFile.GetFileName(), iFSServices::GetInstance().GetSystemErrorText());
}
