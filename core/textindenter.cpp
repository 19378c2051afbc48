/*
 * Walks the text once, collecting each line until its line feed, then writes the first one plain
 * and later ones indented in the field.
 */
#include "core/textindenter.h"

TSTRING IndentLines(const TSTRING& text, int indent, int width)
{
    const size_t indentCount = indent > 0 ? static_cast<size_t>(indent) : 0;
    const size_t fieldWidth = width > 0 ? static_cast<size_t>(width) : 0;
    TSTRING out;
    out.reserve(text.size() + fieldWidth);
    auto writeField = [&](const TSTRING& line) {
        if (line.size() < fieldWidth)
            out.append(fieldWidth - line.size(), u' ');
        out += line;
    };

    TSTRING line;
    bool sawLineFeed = false;
    for (TCHAR c : text) {
        if (c == u'\0')
            continue;
        if (c != u'\n') {
            line += c;
            continue;
        }
        if (!sawLineFeed) {
            out += line;
        } else {
            out.append(indentCount, u' ');
            writeField(line);
        }
        out += u'\n';
        line.clear();
        sawLineFeed = true;
    }
    // The last line has no line feed to trigger its output, so it is written here. With indent 2
    // and width 3, the b after a line feed becomes four blanks and b.
    if (sawLineFeed)
        out.append(indentCount, u' ');
    writeField(line);
    return out;
}
