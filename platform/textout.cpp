#include "platform/textout.h"
#include "platform/nativetext.h"

namespace {

std::string* gCapture[2] = {nullptr, nullptr};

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
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (flush)
        std::fflush(f);
}

void FlushText(eStream stream)
{
    if (!gCapture[IndexOf(stream)])
        std::fflush(FileOf(stream));
}

void CaptureText(eStream stream, std::string* capture) { gCapture[IndexOf(stream)] = capture; }
