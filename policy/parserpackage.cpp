/*
 * Supplies the fixed words and error texts of the policy language and puts line numbers into its
 * error messages. Constructing the package registers the error rows, while the string rows go in
 * through LoadStrings. An eParserHelper error passes its text through FormatMessage, which takes
 * the line label from the string table and, on request, the line from cParserHelper's process-wide
 * parse state. cPolicyParser::Parse calls FormatMessage directly to add the line to an encoding
 * error.
 */
#include "policy/parserpackage.h"
#include "core/errortable.h"
#include "fco/fcopackage.h"
#include "policy/parserhelper.h"
#include "policy/parsererrors.h"

#include <string>

namespace {

// The trailing blanks belong to the texts: FormatMessage appends the digits directly after "Line
// number ".
const cStringTable::cRow kParserStrings[] = {
    {STR_PARSER_INVALID_CHAR, u"Invalid character: "},
    {STR_PARSER_RULENAME, u"rulename"},
    {STR_PARSER_EMAILTO, u"emailto"},
    {STR_PARSER_RECURSE, u"recurse"},
    {STR_PARSER_SEVERITY, u"severity"},
    {STR_PARSER_FALSE, u"false"},
    {STR_PARSER_TRUE, u"true"},
    {STR_PARSER_GLOBAL, u"GLOBAL"},
    {STR_LINE_NUMBER, u"Line number "},
    {STR_PARSER_SECTION, u"Section: "},
};

// eParserHelper and eParseFailed share one text, so the wording alone does not tell them apart.
const cErrorRow kParserErrors[] = {
    KV_ERROR_ROW(eParserHelper, u"Policy file parsing problem."),
    KV_ERROR_ROW(eParseFailed, u"Policy file parsing problem."),
    KV_ERROR_ROW(eParserRedefineVar, u"Read only variables cannot be assigned a value."),
    KV_ERROR_ROW(eParserUnrecognizedAttr, u"Unrecognized attribute name."),
    KV_ERROR_ROW(eParserUnrecognizedAttrVal, u"Unrecognized attribute value."),
    KV_ERROR_ROW(eParserPropChar, u"Unrecognized property mask in policy file."),
    KV_ERROR_ROW(eParserNoRules, u"No rules specified in policy file."),
    KV_ERROR_ROW(eParserNoRulesInSection, u"No rules specified in section."),
    KV_ERROR_ROW(eParserUseUndefVar, u"Undefined variable used."),
    KV_ERROR_ROW(eParserBadSevVal, u"Severity value outside of allowable limits."),
    KV_ERROR_ROW(eParserBadFCONameFmt, u"Bad objectname format."),
    KV_ERROR_ROW(eParserSectionAlreadyDefined, u"Section already declared."),
    KV_ERROR_ROW(eParserPointAlreadyDefined, u"Rule already defined as a start or stop point of another rule."),
    KV_ERROR_ROW(eParserSectionInsideBlock, u"Section declaration inside another block."),
    KV_ERROR_ROW(eParserRelativePath, u"Relative paths are not allowed in the policy file."),
    KV_ERROR_ROW(eParserIgnoringSection, u"Ignoring unknown section."),
    KV_ERROR_ROW(eParserNoStatementsInScope, u"Scoped attributes section has no statements."),
    KV_ERROR_ROW(eParserBadHex, u"Bad hex value in policy file."),
    KV_ERROR_ROW(eParserBadCharacter, u"Bad character found in policy file."),
};

} // namespace

// cPolicyParser's constructor asks for the instance, so these texts are registered before a parse
// can raise an error.
cParserPackage::cParserPackage()
{
    cFCOPackage::GetInstance();
    RegisterErrors();
}

void cParserPackage::RegisterErrors() { RegisterErrorRows(kParserErrors); }

void cParserPackage::LoadStrings() { InsertRows(kParserStrings); }

// ---------------------------------------------------------------------------
// Messages of the policy errors

eParserHelper::eParserHelper(const TSTRING& text, int line) : eError(FormatMessage(text, line), 0) {}

TSTRING eParserHelper::FormatMessage(const TSTRING& text, int line)
{
    TSTRING message = text;
    // Zero means that no line applies, as when ReadPolicyText fails before scanning starts.
    if (line == 0)
        return message;
    // The line is looked up now, so the message keeps it even if the scanner's count changes
    // later.
    if (line == CURRENT_LINE)
        line = cParserHelper::GetLineNumber();
    if (!message.empty())
        message += u": ";
    message += ParserString(STR_LINE_NUMBER);
    // The digits are plain ASCII, so each can be widened by copying, without a locale conversion.
    const std::string digits = std::to_string(line);
    message.append(digits.begin(), digits.end());
    return message;
}
