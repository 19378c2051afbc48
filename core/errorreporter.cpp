#include "core/errorreporter.h"
#include "core/corepackage.h"
#include "core/displayencoder.h"
#include "core/errortable.h"
#include "platform/format.h"
#include "platform/textout.h"

namespace {

// The widest line that is printed whole, and the last index at which a
// longer line may be broken.
constexpr size_t kLineWidth = 76;
constexpr size_t kLastBreak = 75;

void PrintLine(const TSTRING& text) { WriteText(eStream::Err, text + u"\n", true); }

// Prints one body line with the prefix, broken at spaces as needed.
void PrintWrapped(const TSTRING& prefix, TSTRING line)
{
    while (true) {
        if (line.size() <= kLineWidth) {
            PrintLine(prefix + line);
            return;
        }
        size_t e = line.rfind(u' ', kLastBreak);
        if (e == TSTRING::npos)
            e = line.find(u' ');
        if (e == TSTRING::npos)
            e = line.size();
        PrintLine(prefix + line.substr(0, e));
        line.erase(0, e < line.size() ? e + 1 : e);
        if (line.empty())
            return;
    }
}

// The body display-encoded. The encoder ends a text at its first NUL, as
// the walk over its characters does; a NUL in a message (a name read from a
// file, say) is shown as the encoder shows the other control characters,
// and what follows it is kept.
TSTRING DisplayBody(const TSTRING& body)
{
    const cDisplayEncoder encoder(cEncoder::DISPLAY | cEncoder::WHITESPACE_PRINTABLE);
    TSTRING out;
    size_t start = 0;
    while (true) {
        const size_t nul = body.find(u'\0', start);
        TSTRING piece = body.substr(start, nul == TSTRING::npos ? TSTRING::npos : nul - start);
        encoder.Encode(piece);
        out += piece;
        if (nul == TSTRING::npos)
            return out;
        out += u"\\x0000";
        start = nul + 1;
    }
}

} // namespace

void cErrorReporter::Print(const eError& error, const TSTRING& extra)
{
    const uint32_t id = error.GetErrorId();
    if (id == 0)
        return;
    const bool nonFatal = (error.GetFlags() & eError::NON_FATAL) != 0;

    TSTRING header = CoreString(nonFatal ? STR_WARNING : STR_ERROR);
    if (header.empty())
        header = Sprintf(u"Unknown Error ID %u", id);

    const TSTRING registered = cErrorMessageTable::GetInstance().Lookup(id);
    const size_t feed = registered.find(u'\n');
    const TSTRING firstLine = registered.substr(0, feed);
    const TSTRING rest = feed == TSTRING::npos ? TSTRING() : registered.substr(feed + 1);

    if (!registered.empty())
        header += CoreString(STR_ERROR_COLON) + u" " + firstLine;
    PrintLine(header);

    const TSTRING body = DisplayBody(rest + error.GetMessageText() + extra);

    const TSTRING prefix = CoreString(STR_ERROR_PREFIX);
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find(u'\n', start);
        if (end == TSTRING::npos)
            end = body.size();
        PrintWrapped(prefix, body.substr(start, end - start));
        start = end + 1;
    }

    if ((error.GetFlags() & eError::NO_CLOSING_LINE) == 0)
        PrintLine(prefix + CoreString(nonFatal ? STR_CONTINUING : STR_EXITING));
}
