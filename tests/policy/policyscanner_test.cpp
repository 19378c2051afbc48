/*
 * Cuts texts into tokens with the policy scanner and compares the sequence, the values and the
 * line numbers with fixed expectations. Tokens drives kv_yy_scan until it returns 0 and writes
 * each token as one word, so a whole case fits on a line. That scanner raises eParseFailed for a
 * byte it can't place, while the generic yy_scan prints a message and carries on. Line counting
 * goes through the parser helper's static state, which the loops reset before each case.
 */
#include "policy/parserhelper.h"
#include "platform/textout.h"
#include "policy/policyscanner.h"
#include "tests/policy/policytest.h"

#include <sstream>

using namespace kvtest;

namespace {

// The tokens of a text, one word each: the name of a punctuation token, or
// S(text) and G(text) for normal and global strings; "END" at the end.
std::string Tokens(const std::string& text)
{
    std::istringstream in(text);
    // The size of the token buffer; the overflow test depends on this number.
    kv_yy_scan scanner(1024, in);
    std::string out;
    for (;;) {
        const int token = scanner.NextToken();
        if (!out.empty())
            out += ' ';
        switch (token) {
        case 0: return out + "END";
        // Only the two string tokens carry a value, and it is taken before the next token is read.
        case KVP_STRING: out += "S(" + Narrow(scanner.TakeValue()) + ")"; break;
        case KVP_GLOBAL_STRING: out += "G(" + Narrow(scanner.TakeValue()) + ")"; break;
        case KVP_COMMA: out += ","; break;
        case KVP_LPAREN: out += "("; break;
        case KVP_RPAREN: out += ")"; break;
        case KVP_SEMICOLON: out += ";"; break;
        case KVP_LBRACE: out += "{"; break;
        case KVP_RBRACE: out += "}"; break;
        case KVP_PIPE: out += "|"; break;
        case KVP_DOLLAR: out += "$"; break;
        case KVP_BANG: out += "!"; break;
        case KVP_RARROW: out += "->"; break;
        case KVP_SECTION: out += "SECTION"; break;
        case KVP_IFHOST: out += "IFHOST"; break;
        case KVP_ELSE: out += "ELSE"; break;
        case KVP_ENDIF: out += "ENDIF"; break;
        case KVP_ECHO: out += "PRINT"; break;
        case KVP_ERROR: out += "ERROR"; break;
        case KVP_OROR: out += "||"; break;
        case KVP_EQUALS: out += "="; break;
        // A token without a name ends the loop and shows its number, so the comparison fails with
        // something readable.
        default: return out + "?" + std::to_string(token);
        }
    }
}

class ScannerTest : public PolicyTest {};

TEST_F(ScannerTest, CutsTextIntoTokens)
{
    // The longest match decides how "@@section" and GLOBAL combine. "@@sectionGLOBALx" is 16 bytes
    // as a plain string and only 15 as the directive, so it stays a string. With a blank,
    // "@@section GLOBAL" matches 16 bytes against 9 for a string, so the directive wins and x is
    // left over as a name. In the global section "@@end" is an ordinary string and doesn't end the
    // input.
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"C:/a -> s;", "S(C:/a) -> S(s) ; END"},
        {"a||b|c", "S(a) || S(b) | S(c) END"},
        {"!x,y=z{}", "! S(x) , S(y) = S(z) { } END"},
        {"$ ( x ) $(y)", "$ ( S(x) ) $ ( S(y) ) END"},
        {"-x ->y", "S(-x) -> S(y) END"},
        {"\"a#b c\" # comment\nd", "S(a#b c) S(d) END"},
        {"\"\" \"x\\\"y\"", "S() S(x\"y) END"},
        {"%&'*+./:<?@[\\]^_`~\x01", "S(%&'*+./:<?@[\\]^_`~\x01) END"},
        // Directives only at line start, exactly in lower case.
        {"@@section NTFS\n@@ifhost a\n@@else\n@@endif", "SECTION S(NTFS) IFHOST S(a) ELSE ENDIF END"},
        {"@@print x\n@@error y", "PRINT S(x) ERROR S(y) END"},
        {" @@section NTFS", "S(@@section) S(NTFS) END"},
        {"x @@ifhost", "S(x) S(@@ifhost) END"},
        {"@@Section @@sections @@endx", "S(@@Section) S(@@sections) S(@@endx) END"},
        {"a\n@@end\nb", "S(a) END"},
        {"@@end;b", "END"},
        // A continuation is a backslash that starts a token, before LF.
        {"a \\\n@@else", "S(a) ELSE END"},
        {"a\\\nb", "S(a\\) S(b) END"},
        {"\\\r\nx", "S(\\) S(x) END"},
        // The global section and its way out.
        {"@@section GLOBAL\nx = \"y z\";\n@@section NTFS\nq", "G(x) = G(y z) ; SECTION S(NTFS) S(q) END"},
        {"@@section \t global\na=b;", "G(a) = G(b) ; END"},
        {"@@sectionGLOBAL x", "G(x) END"},
        {"@@section GLOBALx=y;", "G(x) = G(y) ; END"},
        {"@@sectionGLOBALx", "S(@@sectionGLOBALx) END"},
        {"@@section Global", "SECTION S(Global) END"},
        {"@@section   GLOBA", "SECTION S(GLOBA) END"},
        {"@@section\n", "SECTION END"},
        {"@@section GLOBAL\n@@end @@ifhost\n@@print x", "G(@@end) G(@@ifhost) PRINT G(x) END"},
        {"@@section GLOBAL\n-x>", "G(-x) ?"},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        // The genre switcher is a singleton, so the genre is set back for each case.
        cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
        // A final "?" marks a text that must raise an error; the tokens before it are there for
        // the reader and are not compared.
        if (std::string(c.tokens).back() == '?') {
            EXPECT_EQ(RaisedBy([&] { Tokens(c.text); }).id, eParseFailed::ErrorId()) << c.text;
            continue;
        }
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    }
}

TEST_F(ScannerTest, SyntaxErrorsNameTheByteAndTheLine)
{
    // This text ends in a line break, so the line number appended to it begins a new line of the
    // message.
    const std::string global = "The global section only accepts statements of the form:\n variable = value;\n";
    // An unclosed quote is reported at the quote itself, on its own line. A string can't run over
    // a line end, not even after a backslash, as the third case shows.
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"C:/a->s;", "Syntax error: '>': Line number 1"},
        {"x\n\"abc\n", "Syntax error: '\"': Line number 2"},
        {"\"abc\\\n\"", "Syntax error: '\"': Line number 1"},
        {"# c\n\n  >", "Syntax error: '>': Line number 3"},
        {"@@section GLOBAL\n\nx (", "Syntax error: '(', " + global + ": Line number 3"},
        {"@@section GLOBAL\n!", "Syntax error: '!', " + global + ": Line number 2"},
        {"@@section GLOBAL\n{", "Syntax error: '{', " + global + ": Line number 2"},
        {"@@section GLOBAL\n\"open", "Syntax error: '\"', " + global + ": Line number 2"},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        const cRaised raised = RaisedBy([&] { Tokens(c.text); });
        EXPECT_EQ(raised, (cRaised{eParseFailed::ErrorId(), c.message})) << c.text;
    }
}

TEST_F(ScannerTest, TokenBufferHoldsAtMost1023BytesBeforeTheNext)
{
    const std::string overflow = "Token buffer overflow: Line number 1";
    // A token needs room for the byte after it, which shows where it ends: 1023 letters and a
    // blank fill the 1024 bytes, and one letter more overflows. This holds for comments and runs
    // of blanks as well. A quoted string needs no such byte, so a quote, 1022 letters and the
    // closing quote, 1024 bytes in all, still fit.
    const struct {
        std::string text;
        bool fails;
    } cases[] = {
        {std::string(1023, 'a') + " ", false},
        {std::string(1024, 'a') + " ", true},
        {std::string(1024, 'a'), true},
        {"#" + std::string(1022, 'c') + "\nx", false},
        {"#" + std::string(1023, 'c') + "\nx", true},
        {std::string(1023, ' ') + "x", false},
        {std::string(1024, ' ') + "x", true},
        // A closing quote ends the token without a look at the next byte.
        {"\"" + std::string(1022, 'q') + "\" ", false},
        {"\"" + std::string(1023, 'q') + "\" ", true},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        const cRaised raised = RaisedBy([&] { Tokens(c.text); });
        if (c.fails) {
            EXPECT_EQ(raised, (cRaised{eParseFailed::ErrorId(), overflow})) << c.text.size();
        } else {
            EXPECT_EQ(raised.id, 0u) << c.text.size() << " " << raised.message;
        }
    }
}

TEST_F(ScannerTest, CountsLinesForTheParserHelper)
{
    Tokens("a\n\\\n# c\n\"x\" \\\r\n@@section GLOBAL\nq\n");
    EXPECT_EQ(cParserHelper::GetLineNumber(), 7);
}

TEST_F(ScannerTest, GenericScannerReportsOnStandardErrorAndGoesOn)
{
    std::istringstream in("a > b");
    std::string errors;
    CaptureText(eStream::Err, &errors);
    yy_scan scanner(1024);
    scanner.SetInput(&in);
    EXPECT_EQ(scanner.NextToken(), KVP_STRING);
    // The ">" is reported and skipped within this call, which goes on to the string b.
    EXPECT_EQ(scanner.NextToken(), KVP_STRING);
    EXPECT_EQ(Narrow(scanner.TakeValue()), "b");
    EXPECT_EQ(scanner.NextToken(), 0);
    // Ends the capture while the local string it writes to still exists. The checks above use
    // EXPECT, so a failed one doesn't leave the test before this line.
    CaptureText(eStream::Err, nullptr);
    EXPECT_EQ(errors, "1: Syntax error: '>'\n");
}

} // namespace
