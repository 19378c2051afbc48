/*
 * Turns configuration text into a table of variables in one pass from top to bottom. ParseText
 * takes a line, splits it, expands the value and stores it before reading the next, so a reference
 * sees only assignments above it. The line counter is shared state: GetNextLine advances it and
 * MakeErrorText reads it, so an error names the line being handled. The check for mandatory names
 * comes last and looks at expanded values.
 */
#include "app/configfile.h"
#include "app/apperrors.h"
#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configkeys.h"
#include "app/kvutil.h"

#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/ntmbs.h"
#include "core/fsservices.h"
#include "core/timeutil.h"

#include <cstdio>

namespace {

// The order here is the order in which missing names appear in the error message.
const TCHAR* const kRequired[] = {kCfgPolFile, kCfgDbFile, kCfgReportFile, kCfgSiteKeyFile, kCfgLocalKeyFile};

bool IsWhitespace(TCHAR c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsLineEnd(TCHAR c) { return c == u'\n' || c == u'\r'; }

TSTRING Trim(const TSTRING& text)
{
    // The text kept is the half-open range from first to last; for whitespace only the two meet at
    // the end and the result is empty.
    size_t first = 0, last = text.size();
    while (first < last && IsWhitespace(text[first]))
        ++first;
    while (last > first && IsWhitespace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool IsBlankOrComment(const TSTRING& line)
{
    for (TCHAR c : line)
        if (!IsWhitespace(c))
            return c == u'#';
    return true;
}

// The start time as YYYYMMDD-HHMMSS in local time.
TSTRING FormatDate(int64_t time)
{
    const std::tm* local = cTimeUtil::ToLocalTm(time);
    // Without a local time, DATE expands to nothing.
    if (!local)
        return TSTRING();
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 99 and 0 print as "199901".
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local->tm_year + 1900, local->tm_mon + 1,
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    return TSTRING(text, text + std::char_traits<char>::length(text));
}

} // namespace

cConfigFile::cConfigFile() : mVariables(17) {}
cConfigFile::~cConfigFile() = default;

const cFileHeaderID& cConfigFile::GetFileHeaderID()
{
    static const cFileHeaderID id(u"cConfigFile");
    return id;
}

TSTRING cConfigFile::ConvertText(const std::string& text)
{
    try {
        return NarrowToWide(text);
    } catch (eCharacterEncoding& e) {
        // Find the line: no byte of a character of several bytes is a line
        // feed, in any locale the programs run in.
        int32_t line = 1;
        // Each line is converted alone until one fails; the break skips the increment, so the
        // number stays on the failing line. With bad bytes after "a\nb\n", start goes 0, 2, 4 and
        // line ends at 3.
        for (size_t start = 0; start <= text.size(); ++line) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            try {
                NarrowToWide(text.substr(start, end - start));
            } catch (const eCharacterEncoding&) {
                break;
            }
            start = end + 1;
        }
        const std::string number = std::to_string(line);
        // The exception is caught by non-const reference, so the longer message travels with the
        // rethrow below, which also keeps its type.
        e.SetMsg(e.GetMsg() + u"\n" + AppString(STR_CFG_LINE_NUMBER) + TSTRING(number.begin(), number.end()));
        throw;
    }
}

bool cConfigFile::Lookup(const TSTRING& name, TSTRING& value) const { return mVariables.Lookup(name, value); }

void cConfigFile::ParseText(const TSTRING& text)
{
    size_t pos = 0;
    TSTRING line;
    while (GetNextLine(text, pos, line)) {
        if (IsBlankOrComment(line))
            continue;
        TSTRING name, value;
        SplitLine(line, name, value);
        // The value is expanded before the name is stored, so a line may build on its own earlier
        // value: "A = 1" and then "A = $(A)2" stores "12".
        mVariables.Insert(name, SubstituteVariables(value));
    }
    CheckRequiredVariables();
}

bool cConfigFile::GetNextLine(const TSTRING& text, size_t& pos, TSTRING& line)
{
    // Line ends are consumed at the start of the next call, not after the line they close, so
    // mLine still fits the line just returned. For "A=1\n\nB=2" the first call leaves mLine at 1
    // and the second skips two feeds and returns "B=2" at 3. Empty lines never come back, so an
    // empty result means the end of the text.
    for (; pos < text.size() && IsLineEnd(text[pos]); ++pos)
        if (text[pos] == u'\n')
            ++mLine;
    size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos]))
        ++pos;
    line.assign(text, start, pos - start);
    return !line.empty();
}

TSTRING cConfigFile::MakeErrorText(const TSTRING& text) const
{
    TSTRING message = text;
    if (!message.empty())
        message += u": ";
    std::string number = std::to_string(mLine);
    return message + AppString(STR_CFG_LINE_NUMBER) + TSTRING(number.begin(), number.end());
}

void cConfigFile::SplitLine(const TSTRING& line, TSTRING& name, TSTRING& value)
{
    // Only the first "=" splits, so "A=b=c" gives the value "b=c".
    size_t eq = line.find(u'=');
    if (eq == TSTRING::npos)
        throw eConfigFileNoEq(MakeErrorText(TSTRING()));
    name = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    if (name.empty())
        throw eConfigFileNoKey(MakeErrorText(TSTRING()));
    if (name == kCfgHostName || name == kCfgDate)
        throw eConfigFileAssignToPredefVar(MakeErrorText(name));
    if (value.empty())
        cKVUtil::DisplayError(eConfigFileEmptyVariable(MakeErrorText(name), eError::NON_FATAL));
}

bool cConfigFile::GetPredefinedVariable(const TSTRING& name, TSTRING& value) const
{
    if (name == kCfgHostName) {
        try {
            iFSServices::GetInstance().GetMachineName(value);
        } catch (const eFSServices&) {
            // Drops whatever the failed call may have left, so that the fallback below applies.
            value.clear();
        }
        if (value.empty())
            value = u"localhost";
        return true;
    }
    if (name == kCfgDate) {
        // Uses the run's start time, not the current time, so that repeated uses agree;
        // cAppInit::Init must have run before.
        value = FormatDate(cAppInit::GetStartTime());
        return true;
    }
    return false;
}

TSTRING cConfigFile::SubstituteVariables(const TSTRING& value)
{
    TSTRING result;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != u'$') {
            result += value[i];
            continue;
        }
        if (i + 1 >= value.size())
            break; // a final "$" is dropped
        if (value[i + 1] != u'(') {
            // Consumes the character after "$" as plain text, so "$$(A)" gives "$(A)" and looks
            // nothing up.
            result += value[++i];
            continue;
        }
        // The first ")" closes the name, so references do not nest. In "$(A)b" close is 3, the
        // name is one character long, and the loop goes on at "b".
        size_t close = value.find(u')', i + 2);
        if (close == TSTRING::npos)
            throw eConfigFileMissingRightParen(MakeErrorText(value));
        TSTRING name = value.substr(i + 2, close - i - 2);
        TSTRING found;
        if (!GetPredefinedVariable(name, found) && !mVariables.Lookup(name, found))
            throw eConfigFileUseUndefVar(MakeErrorText(name));
        result += found;
        i = close;
    }
    return result;
}

void cConfigFile::CheckRequiredVariables() const
{
    TSTRING missing;
    // Goes through the whole list before raising, so that one message names every gap; it carries
    // no line number because an absent name has no line.
    for (const TCHAR* name : kRequired) {
        TSTRING value;
        if (!mVariables.Lookup(name, value) || value.empty()) {
            missing += name;
            missing += u' ';
        }
    }
    if (!missing.empty())
        throw eConfigFileMissReqKey(missing);
}
