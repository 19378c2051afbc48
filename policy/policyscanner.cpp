/*
 * Cuts the policy bytes into tokens. NextToken asks MatchNormal or MatchGlobal, by the current
 * start condition, for a rule and a length; these look ahead through At, which pulls bytes from
 * GetChar into mPending. The matched bytes move to mText and Act runs the rule: it may switch the
 * condition, fill mValue or return a token code, and a skipping rule sends the loop round again. A
 * caller must take mValue before the next string token overwrites it. kv_yy_scan replaces only the
 * reading and the reporting, so both scanners match alike.
 */
#include "policy/policyscanner.h"
#include "core/ntmbs.h"
#include "platform/nativetext.h"
#include "platform/textout.h"
#include "policy/parsererrors.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"

#include <cstring>
#include <iostream>
#include <streambuf>

namespace {

// Rules of the normal condition (0, 12 to 37) and of the global one (1 to
// 11); the number is also the rule's priority.
enum : int {
    R_ENTER_GLOBAL = 0,
    R_G_SECTION = 1,
    R_G_PRINT = 2,
    R_G_BLANKS = 3,
    R_G_CONTINUATION = 4,
    R_G_COMMENT = 5,
    R_G_STRING = 6,
    R_G_QUOTED = 7,
    R_G_SEMICOLON = 8,
    R_G_EQUALS = 9,
    R_G_NEWLINE = 10,
    R_G_OTHER = 11,
    R_BLANKS = 12,
    R_CONTINUATION = 13,
    R_COMMENT = 14,
    R_LBRACE = 15,
    R_RBRACE = 16,
    R_BANG = 17,
    R_RARROW = 18,
    R_EQUALS = 19,
    R_SEMICOLON = 20,
    R_LPAREN = 21,
    R_RPAREN = 22,
    R_COMMA = 23,
    R_PIPE = 24,
    R_DOLLAR = 25,
    R_OROR = 26,
    R_SECTION = 27,
    R_IFHOST = 28,
    R_ELSE = 29,
    R_ENDIF = 30,
    R_ERROR = 31,
    R_PRINT = 32,
    R_END = 33,
    R_STRING = 34,
    R_QUOTED = 35,
    R_NEWLINE = 36,
    R_OTHER = 37,
};

// Act's result for a rule without a token. It must differ from 0, which tells the caller that the
// input has ended.
constexpr int kSkip = -1;

const char kGlobalOnly[] = "The global section only accepts statements of the form:\n variable = value;\n";

// A carriage return counts as a blank, so a line ending in CR LF gives a skipped blank and then a
// newline.
bool IsBlank(int c) { return c == '\t' || c == '\r' || c == ' '; }

// Every byte but TAB, LF, CR, space and ! " # $ ( ) , ; = > { | }.
bool IsStringByte(int c)
{
    // At returns -1 at the end of input. Without this test the default case would accept it and
    // StringRun would never stop.
    if (c < 0)
        return false;
    switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '!': case '"': case '#': case '$':
    case '(': case ')': case ',': case ';': case '=': case '>': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

struct cDirective {
    const char* text;
    int rule;
};

// Each text is compared with a whole string run, so "@@endif" is not taken for "@@end" and the
// order of the entries does not matter.
const cDirective kDirectives[] = {
    {"@@section", R_SECTION}, {"@@ifhost", R_IFHOST}, {"@@else", R_ELSE}, {"@@endif", R_ENDIF},
    {"@@error", R_ERROR},     {"@@print", R_PRINT},   {"@@end", R_END},
};

} // namespace

std::string FormatSyntaxError(int byte, const char* extra)
{
    std::string text = "Syntax error: '";
    text.push_back(static_cast<char>(byte));
    text += "'";
    if (extra) {
        text += ", ";
        text += extra;
    }
    return text;
}

// ---------------------------------------------------------------------------
// yy_scan

yy_scan::yy_scan(int bufferSize) : mBufferSize(bufferSize < 1 ? 1 : static_cast<size_t>(bufferSize))
{
    // At never lets mPending grow beyond mBufferSize, so after this reservation its storage does
    // not move. MatchNormal relies on that: it holds a view into the buffer while it reads further
    // bytes.
    mPending.reserve(mBufferSize + 1);
}

yy_scan::~yy_scan() = default;

int yy_scan::GetChar()
{
    std::istream* stream = mIn ? mIn : &std::cin;
    std::streambuf* in = stream->rdbuf();
    if (!in)
        return -1;
    // Reads the stream buffer directly, leaving the stream's state flags alone. A byte of 0xFF
    // comes back as 255 and stays distinct from the -1 of the end.
    const auto c = in->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
}

void yy_scan::ReportError(const char* text)
{
    std::string line;
    if (mLine != 0)
        line = std::to_string(mLine) + ": ";
    WriteText(eStream::Err, NativeToWide(line + text + "\n"), true);
}

void yy_scan::OutputChar(int byte)
{
    const char c = static_cast<char>(byte);
    if (mOut)
        mOut->put(c);
    else
        WriteText(eStream::Out, NativeToWide(std::string_view(&c, 1)));
}

void yy_scan::FatalError(const char* text)
{
    // In kv_yy_scan this call throws by itself, so the throw below serves scanners whose
    // ReportError returns.
    ReportError(text);
    throw eParseFailed(NativeToWide(text), eParserHelper::CURRENT_LINE);
}

void yy_scan::EchoToken()
{
    if (mOut)
        mOut->write(mText.data(), static_cast<std::streamsize>(mText.size()));
    else
        WriteText(eStream::Out, NativeToWide(mText));
}

int yy_scan::At(size_t i)
{
    while (i >= mPending.size()) {
        // The full buffer is tested before the end of input, and look-ahead needs room too. With a
        // size of 4, "abc;" gives the string "abc", but "abcd" fails even as the last text,
        // because StringRun asks for position 4.
        if (mPending.size() >= mBufferSize)
            FatalError("Token buffer overflow");
        if (mEnded)
            return -1;
        const int c = GetChar();
        if (c < 0) {
            // Remembered so that further look-ahead does not read the source again after its end.
            mEnded = true;
            return -1;
        }
        mPending.push_back(static_cast<char>(c));
    }
    return static_cast<unsigned char>(mPending[i]);
}

size_t yy_scan::StringRun(size_t from)
{
    size_t i = from;
    while (IsStringByte(At(i)))
        ++i;
    return i;
}

size_t yy_scan::BlankRun(size_t from)
{
    size_t i = from;
    while (IsBlank(At(i)))
        ++i;
    return i;
}

// Stops before the line feed, which is then matched by the newline rule. That rule counts the
// line, and the next token is seen as standing at a line start.
size_t yy_scan::CommentEnd(size_t from)
{
    size_t i = from;
    for (int c = At(i); c >= 0 && c != '\n'; c = At(i))
        ++i;
    return i;
}

size_t yy_scan::QuotedLength()
{
    size_t i = 1;
    for (;;) {
        const int c = At(i);
        if (c < 0 || c == '\n')
            return 0;
        if (c == '"')
            return i + 1;
        // A backslash takes the next byte with it, so an escaped quote does not close the string:
        // "a\"b" has length 6. An escape cannot carry the string over a line feed.
        if (c == '\\') {
            const int next = At(i + 1);
            if (next < 0 || next == '\n')
                return 0;
            i += 2;
        } else {
            ++i;
        }
    }
}

const yy_scan::cSharedRules yy_scan::kNormalRules{R_BLANKS,  R_NEWLINE, R_COMMENT, R_CONTINUATION,
                                                  R_STRING,  R_QUOTED,  R_OTHER};
const yy_scan::cSharedRules yy_scan::kGlobalRules{R_G_BLANKS, R_G_NEWLINE, R_G_COMMENT, R_G_CONTINUATION,
                                                  R_G_STRING, R_G_QUOTED,  R_G_OTHER};

yy_scan::cMatch yy_scan::MatchShared(int c, const cSharedRules& rules)
{
    switch (c) {
    case '\t': case '\r': case ' ': return {rules.blanks, BlankRun(0)};
    case '\n': return {rules.newline, 1};
    case '#': return {rules.comment, CommentEnd(1)};
    case '\\':
        // Two bytes beat the one-byte string that the backslash alone would make. Any other
        // backslash is an ordinary string byte.
        if (At(1) == '\n')
            return {rules.continuation, 2};
        return {rules.string, StringRun(0)};
    case '"':
        if (const size_t length = QuotedLength())
            return {rules.quoted, length};
        // An unclosed quote is matched alone as a single byte, and the text after it is left for
        // the next match.
        return {rules.other, 1};
    default: break;
    }
    if (!IsStringByte(c))
        return {rules.other, 1};
    return {rules.string, StringRun(0)};
}

yy_scan::cMatch yy_scan::MatchNormal(bool atLineStart)
{
    const int c = At(0);
    switch (c) {
    case '{': return {R_LBRACE, 1};
    case '}': return {R_RBRACE, 1};
    case '!': return {R_BANG, 1};
    case '=': return {R_EQUALS, 1};
    case ';': return {R_SEMICOLON, 1};
    case '(': return {R_LPAREN, 1};
    case ')': return {R_RPAREN, 1};
    case ',': return {R_COMMA, 1};
    case '$': return {R_DOLLAR, 1};
    case '-':
        if (At(1) == '>')
            return {R_RARROW, 2};
        // Without a following ">" the "-" is an ordinary string byte, so "-1" goes on to the
        // string rule.
        break;
    case '|':
        if (At(1) == '|')
            return {R_OROR, 2};
        return {R_PIPE, 1};
    default: break;
    }
    // Away from a line start "@@end" and the like are plain strings. A blank before the directive
    // is enough, since it becomes the previous token.
    if (!atLineStart || c != '@')
        return MatchShared(c, kNormalRules);

    const size_t run = StringRun(0);
    const std::string_view text(mPending.data(), run);
    // Written without a blank, directive and keyword form one string run, so they have to be
    // recognised here as a whole.
    if (text == "@@sectionGLOBAL" || text == "@@sectionglobal")
        return {R_ENTER_GLOBAL, run};
    if (text == "@@section") {
        // "@@section", blanks, "GLOBAL" or "global" enters the global
        // section; anything else after the blanks leaves the directive.
        const size_t word = BlankRun(run);
        if (word > run) {
            const int first = At(word);
            // The first letter selects the spelling and the other five must match it, so "Global"
            // is refused. For "@@section GLOBAL" run is 9, word is 10 and the match is 16 bytes
            // long. On a mismatch only the 9 bytes of the directive are consumed.
            const char* keyword = first == 'G' ? "GLOBAL" : first == 'g' ? "global" : nullptr;
            size_t k = 1;
            while (keyword && k < 6 && At(word + k) == keyword[k])
                ++k;
            if (keyword && k == 6)
                return {R_ENTER_GLOBAL, word + 6};
        }
    }
    for (const cDirective& directive : kDirectives)
        if (text == directive.text)
            return {directive.rule, run};
    return {R_STRING, run};
}

// Only two directives are known here, so "@@end" or "@@ifhost" at a line start is a global string.
// The condition lasts until a "@@section" at a line start.
yy_scan::cMatch yy_scan::MatchGlobal(bool atLineStart)
{
    const int c = At(0);
    if (c == ';')
        return {R_G_SEMICOLON, 1};
    if (c == '=')
        return {R_G_EQUALS, 1};
    if (atLineStart && c == '@') {
        const size_t run = StringRun(0);
        const std::string_view text(mPending.data(), run);
        if (text == "@@section")
            return {R_G_SECTION, run};
        if (text == "@@print")
            return {R_G_PRINT, run};
        return {R_G_STRING, run};
    }
    return MatchShared(c, kGlobalRules);
}

int yy_scan::NextToken()
{
    for (;;) {
        if (At(0) < 0) {
            if (IsEndOfInput())
                return 0;
            // A derived scanner whose IsEndOfInput returns false has more input to offer, so
            // reading is allowed again.
            mEnded = false;
            continue;
        }
        const cMatch match = mCondition == COND_GLOBAL ? MatchGlobal(mLastChar == '\n') : MatchNormal(mLastChar == '\n');
        if (match.length == 0) {
            const int byte = static_cast<unsigned char>(mPending[0]);
            mPending.erase(0, 1);
            OutputChar(byte);
            continue;
        }
        mText.assign(mPending, 0, match.length);
        mPending.erase(0, match.length);
        for (char c : mText)
            if (c == '\n')
                ++mLine;
        // Set for skipped tokens too, and before Act runs. It starts as a line feed, which lets a
        // directive stand on the very first line.
        mLastChar = mText.back();
        const int token = Act(match.rule);
        if (token != kSkip)
            return token;
    }
}

void yy_scan::SyntaxError(const char* extra)
{
    // The offending byte has already left mPending, so when ReportError returns, scanning goes on
    // with the byte after it.
    const std::string text = FormatSyntaxError(static_cast<unsigned char>(mText[0]), extra);
    ReportError(text.c_str());
}

int yy_scan::Act(int rule)
{
    switch (rule) {
    case R_ENTER_GLOBAL:
        // No token is returned, so the caller learns of the global section only through the
        // KVP_GLOBAL_STRING codes that follow.
        mCondition = COND_GLOBAL;
        return kSkip;
    case R_G_SECTION:
        mCondition = COND_NORMAL;
        return KVP_SECTION;
    case R_G_PRINT: return KVP_ECHO;
    case R_BLANKS: case R_COMMENT: case R_G_BLANKS: case R_G_COMMENT: return kSkip;
    case R_CONTINUATION: case R_NEWLINE: case R_G_CONTINUATION: case R_G_NEWLINE:
        // The parser helper keeps its own line count beside mLine. Every rule that consumes a line
        // feed must advance it, or the lines quoted in parse errors would drift.
        cParserHelper::IncrementLineNumber();
        return kSkip;
    case R_STRING:
        mValue = NarrowToWide(mText);
        return KVP_STRING;
    case R_G_STRING:
        mValue = NarrowToWide(mText);
        return KVP_GLOBAL_STRING;
    case R_QUOTED:
        // The substring drops the two quotes. Escapes are decoded before variables are put in, so
        // text coming from a variable is not decoded here. While the helper is ignoring, decoding
        // still runs and only the substitution is left out.
        mValue = cParserHelper::DecodeEscapes(mText.substr(1, mText.size() - 2));
        if (!cParserHelper::IsIgnoring())
            cParserHelper::SubstituteVariables(mValue);
        return KVP_STRING;
    case R_G_QUOTED:
        // Quoted strings of the global section get their escapes decoded, but no variables are
        // substituted here.
        mValue = cParserHelper::DecodeEscapes(mText.substr(1, mText.size() - 2));
        return KVP_GLOBAL_STRING;
    case R_G_SEMICOLON: case R_SEMICOLON: return KVP_SEMICOLON;
    case R_G_EQUALS: case R_EQUALS: return KVP_EQUALS;
    case R_G_OTHER:
        SyntaxError(kGlobalOnly);
        return kSkip;
    case R_OTHER:
        SyntaxError(nullptr);
        return kSkip;
    case R_LBRACE: return KVP_LBRACE;
    case R_RBRACE: return KVP_RBRACE;
    case R_BANG: return KVP_BANG;
    case R_RARROW: return KVP_RARROW;
    case R_LPAREN: return KVP_LPAREN;
    case R_RPAREN: return KVP_RPAREN;
    case R_COMMA: return KVP_COMMA;
    case R_PIPE: return KVP_PIPE;
    case R_DOLLAR: return KVP_DOLLAR;
    case R_OROR: return KVP_OROR;
    case R_SECTION: return KVP_SECTION;
    case R_IFHOST: return KVP_IFHOST;
    case R_ELSE: return KVP_ELSE;
    case R_ENDIF: return KVP_ENDIF;
    case R_ERROR: return KVP_ERROR;
    case R_PRINT: return KVP_ECHO;
    case R_END:
        // Nothing after "@@end" is read.
        mPending.clear();
        // With the buffer empty and the end recorded, later calls of NextToken return 0 again
        // without touching the stream.
        mEnded = true;
        return 0;
    default: return kSkip;
    }
}

// ---------------------------------------------------------------------------
// kv_yy_scan

kv_yy_scan::kv_yy_scan(int bufferSize, std::istream& in) : yy_scan(bufferSize), mStream(in) {}

// Reads mStream whatever SetInput was given.
int kv_yy_scan::GetChar()
{
    std::streambuf* in = mStream.rdbuf();
    if (!in)
        return -1;
    const auto c = in->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
}

// Never returns, so the first syntax error ends the scan, where the base class reports it and
// carries on.
void kv_yy_scan::ReportError(const char* text)
{
    throw eParseFailed(NarrowToWide(text), eParserHelper::CURRENT_LINE);
}

void kv_yy_scan::OutputChar(int byte)
{
    TSTRING text = ParserString(STR_PARSER_INVALID_CHAR);
    // The byte's value becomes the character code directly, without a conversion in the locale
    // that could itself fail.
    text.push_back(static_cast<TCHAR>(byte & 0xFF));
    throw eParseFailed(text, eParserHelper::CURRENT_LINE);
}
