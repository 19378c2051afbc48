// The policy scanner: a longest-match automaton over the bytes of the
// normalised policy text with two start conditions, the normal one and the
// one of the global section (only "variable = value;" statements there).
//
// It skips blanks, comments and line continuations, counts lines into the
// parser helper, knows the "@@" directives only at the start of a line, and
// turns strings into wide text, decoding escapes and substituting variables
// in quoted strings. When two rules match the same longest text the one
// listed first wins.
//
// yy_scan reads standard input and reports on standard error; kv_yy_scan,
// the scanner the policy parser uses, reads a stream and turns every
// scanner error into eParseFailed.
#pragma once

#include "platform/tchar.h"

#include <iosfwd>
#include <string>

// Token codes; 0 is the end of input (or "@@end" at line start), 256 the
// parser's error token.
enum : int {
    KVP_COMMA = 257,
    KVP_LPAREN = 258,
    KVP_RPAREN = 259,
    KVP_STRING = 261,
    KVP_SEMICOLON = 262,
    KVP_LBRACE = 263,
    KVP_RBRACE = 264,
    KVP_PIPE = 266,
    KVP_DOLLAR = 267,
    KVP_BANG = 268,
    KVP_RARROW = 272,
    KVP_SECTION = 273,
    KVP_IFHOST = 274,
    KVP_ELSE = 275,
    KVP_ENDIF = 276,
    KVP_ECHO = 277,
    KVP_ERROR = 278,
    KVP_OROR = 284,
    KVP_EQUALS = 288,
    KVP_GLOBAL_STRING = 289,
};

class yy_scan {
public:
    // The token buffer holds bufferSize bytes (1024 for the policy): a
    // token, comment or run of blanks that needs more fails with "Token
    // buffer overflow". A size below 1 is taken as 1.
    explicit yy_scan(int bufferSize);
    virtual ~yy_scan();
    yy_scan(const yy_scan&) = delete;
    yy_scan& operator=(const yy_scan&) = delete;

    // The next token's code; 0 at the end. A string token leaves its text
    // in the value slot (TakeValue).
    int NextToken();
    // The text of the last string token, moved out.
    TSTRING TakeValue() { return std::move(mValue); }

    // The next input byte (0-255), or -1 at the end.
    virtual int GetChar();
    // Whether the end of input ends the scan (true).
    virtual bool IsEndOfInput() { return true; }
    // Writes "<line>: " (for a line other than 0), the text and a line feed
    // to standard error.
    virtual void ReportError(const char* text);
    // Called for input that no rule matches: writes the byte to the output.
    virtual void OutputChar(int byte);
    // ReportError, then raises eParseFailed with the text: the scan cannot
    // go on. (Nothing here ends the process.)
    virtual void FatalError(const char* text);
    // Writes the current token's text to the output.
    virtual void EchoToken();

    // Reads and writes these streams instead of standard input and output
    // (not owned; null goes back to the standard streams).
    void SetInput(std::istream* in) { mIn = in; }
    void SetOutput(std::ostream* out) { mOut = out; }
    // The scanner's own count of the line feeds consumed, from 1.
    int GetLineNumber() const { return mLine; }
    // The text of the last token matched.
    const std::string& GetTokenText() const { return mText; }

    // Start conditions.
    enum : int { COND_NORMAL = 0, COND_GLOBAL = 2 };
    int GetStartCondition() const { return mCondition; }

private:
    struct cMatch {
        int rule;
        size_t length;
    };
    // The byte at position i of the text being matched: look-ahead first,
    // then new input; -1 at the end. Fails with "Token buffer overflow" when
    // the buffer is full.
    int At(size_t i);
    // The rules that the two conditions share, by their numbers in each.
    struct cSharedRules {
        int blanks, newline, comment, continuation, string, quoted, other;
    };
    static const cSharedRules kNormalRules;
    static const cSharedRules kGlobalRules;
    cMatch MatchShared(int c, const cSharedRules& rules);
    cMatch MatchNormal(bool atLineStart);
    cMatch MatchGlobal(bool atLineStart);
    size_t StringRun(size_t from);
    size_t BlankRun(size_t from);
    size_t CommentEnd(size_t from);
    // The length of a quoted string at the start, or 0 when the quote does
    // not close on its line.
    size_t QuotedLength();
    // Runs the rule's action; a token code, or -1 for a rule that skips.
    int Act(int rule);
    void SyntaxError(const char* extra);

    size_t mBufferSize;
    std::string mPending;        // bytes read and not yet consumed
    std::string mText;           // the current token's text
    TSTRING mValue;              // the value slot
    int mCondition = COND_NORMAL;
    char mLastChar = '\n';       // the last byte of the previous token
    int mLine = 1;
    bool mEnded = false;         // the input reported its end
    std::istream* mIn = nullptr;
    std::ostream* mOut = nullptr;
};

// The policy scanner over a narrow stream (not owned).
class kv_yy_scan : public yy_scan {
public:
    kv_yy_scan(int bufferSize, std::istream& in);

    int GetChar() override;
    // Raises eParseFailed with the text (converted in the locale) and the
    // parser helper's current line; eCharacterEncoding when it does not
    // convert.
    void ReportError(const char* text) override;
    // Raises eParseFailed "Invalid character: " and the byte.
    void OutputChar(int byte) override;

private:
    std::istream& mStream;
};

// "Syntax error: '<byte>'", then ", " and the extra text when there is one.
std::string FormatSyntaxError(int byte, const char* extra = nullptr);
