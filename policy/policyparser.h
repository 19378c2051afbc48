// The front door of the policy language: turns the text of a policy into one
// rule list per section, or checks a policy's syntax and meaning alone.
#pragma once

#include "policy/yyparser.h"

#include <iosfwd>
#include <string>
#include <vector>

class cErrorBucket;
class cGenreSpecListPair;

class cPolicyParser {
public:
    // Keeps a reference to the stream (a narrow text stream holding the
    // policy itself), which must outlive the parser.
    explicit cPolicyParser(std::istream& in);
    ~cPolicyParser();
    cPolicyParser(const cPolicyParser&) = delete;
    cPolicyParser& operator=(const cPolicyParser&) = delete;

    // Parses the whole stream and appends one (genre, rule list) pair per
    // section, in ascending order of genre id; warnings (ignored sections,
    // sections without rules, empty scoped blocks in verbose runs) go to the
    // bucket. A failed parse raises its policy error (eParseFailed for
    // syntax and scanner errors and "@@error") and appends nothing; a policy
    // without any rule raises eParserNoRules after the (empty) pairs. A
    // string that does not convert in the locale raises eCharacterEncoding,
    // its message followed by a line "Line number N". Leaves the genre of
    // the last section current.
    void Execute(std::vector<cGenreSpecListPair>& out, cErrorBucket* bucket);
    // The same parse, raising the same errors, without building rule lists:
    // "@@print" and "@@error" do nothing, unknown sections are skipped
    // without a warning, and a policy without rules passes.
    void Check(cErrorBucket* bucket);

    // The whole stream, normalised (NormalizePolicyText). A stream failure
    // raises eParserBadCharacter with no text and no line.
    std::string ReadPolicyText();
    static std::string ReadPolicyText(std::istream& in);

private:
    void Parse();

    std::istream& mIn;
    yy_parser mParser;
};

// Makes the policy text fit a scanner that works on single bytes in the
// current locale. A character of several bytes that the scanner could cut
// in the wrong place (one with a backslash, quote, brace, bar or other
// punctuation among its bytes) is written as "\x" escapes of its bytes, in
// lower-case hexadecimal; one whose bytes are all ordinary string bytes (as
// in UTF-8, where every byte of such a character is 0x80 or above) is kept
// as it is, so names with such characters mean the same quoted or not (the
// escapes are decoded in quoted strings only). A byte of 0x80 or above that
// starts no character is kept too, so a string holding it fails to convert
// (eCharacterEncoding) instead of naming something else; one below 0x80
// that is no character raises eParserBadCharacter (the character and its
// line). A NUL byte ends the text.
std::string NormalizePolicyText(const std::string& text);
